// The inspector: its plain decisions (sizes, search, display names, entity
// references, colour mixing, visibility, the asset scan) and whole headless
// frames of the window over a small project written by the test: every
// component without an id conflict, idle frames that capture and read
// nothing, edits that make exactly one undo step, the add-component search,
// the pickers and the material files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "editor/assets/Textures.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/inspector/AssetPickers.h"
#include "editor/ui/inspector/InspectorLogic.h"
#include "editor/ui/inspector/InspectorPanel.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"
#include "tests/support/UiClick.h"

using korvane::test::HeadlessUi;
using korvane::test::ProbeCenter;
using korvane::test::TempTree;

namespace {

// The rows pin the unit boundaries: below 1024 the size stays in bytes, 1024 becomes "1.0 KB", and
// 1048575 is 1023.999 KB, so it prints as "1024.0 KB". Only 1048576 switches to MB.
TEST(InspectorLogic, FileSizes) {
    struct Row {
        long long bytes;
        const char* text;
    } rows[] = {{0, "Size: 0 B"}, {1023, "Size: 1023 B"}, {1024, "Size: 1.0 KB"}, {1048575, "Size: 1024.0 KB"},
                {1048576, "Size: 1.0 MB"}};
    for (const Row& r : rows) EXPECT_EQ(FormatFileSize(r.bytes), r.text) << r.bytes;
}

// The rows show how field names become labels. Each uppercase letter and each run of digits starts
// a new word, and the first letter is capitalised. That is why "HP" becomes "H P" and
// "level10Boss" becomes "Level 10 Boss".
TEST(InspectorLogic, DisplayNamesAndChoices) {
    struct Row {
        const char* field;
        const char* shown;
    } rows[] = {{"moveSpeed2", "Move Speed 2"}, {"camTarget", "Cam Target"}, {"x", "X"}, {"", ""},
                {"HP", "H P"}, {"level10Boss", "Level 10 Boss"}};
    for (const Row& r : rows) EXPECT_EQ(ScriptFieldDisplayName(r.field), r.shown) << r.field;
    // A 100-character name comes back as 62 characters, so long names are cut off rather than
    // rejected.
    EXPECT_EQ(ScriptFieldDisplayName(std::string(100, 'a').c_str()).size(), 62u) << "at most 62 characters";
    // Choice options are split on ';'. Forty entries, each with a trailing ';', are capped at 32.
    auto opts = ScriptChoiceOptions("Walk;Run;Fly");
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[2], "Fly");
    std::string many;
    for (int i = 0; i < 40; ++i) many += "o" + std::to_string(i) + ";";
    EXPECT_EQ(ScriptChoiceOptions(many.c_str()).size(), 32u);
    // MixImU32 mixes each channel separately. At t = 0.5, 0 and 200 give 100, and alpha 0 and 255
    // gives 127, so the half is truncated, not rounded. A t of 7 or -1 is clamped, giving the
    // second or the first colour unchanged.
    EXPECT_EQ(MixImU32(IM_COL32(0, 0, 0, 0), IM_COL32(200, 100, 50, 255), 0.5f), IM_COL32(100, 50, 25, 127));
    EXPECT_EQ(MixImU32(IM_COL32(10, 10, 10, 10), IM_COL32(200, 100, 50, 255), 7.0f), IM_COL32(200, 100, 50, 255));
    EXPECT_EQ(MixImU32(IM_COL32(10, 10, 10, 10), IM_COL32(200, 100, 50, 255), -1.0f), IM_COL32(10, 10, 10, 10));
}

// The lambda counts the entries AddComponentListed accepts; each bool result adds 0 or 1. For an
// entity with no components, an empty search lists twelve entries.
TEST(InspectorLogic, AddComponentSearchHidesPresentComponents) {
    auto listed = [](const Entity& e, const char* search) {
        int n = 0;
        for (const AddComponentEntry& a : kAddComponentEntries) n += AddComponentListed(e, a, search);
        return n;
    };
    Entity e;
    EXPECT_EQ(listed(e, ""), 12);
    EXPECT_EQ(listed(e, "SPARK"), 1) << "tags match case-insensitively";
    // "/ water w" can only match across the end of the label and the start of the tags. That shows
    // the searched text is the label, one space, then the tags.
    EXPECT_EQ(listed(e, "/ water w"), 1) << "label and tags joined by one space";
    EXPECT_EQ(listed(e, "zzz"), 0);
    // Once particles are present, their entry is hidden even from a matching search, and the
    // unfiltered list drops from 12 to 11.
    e.hasParticles = true;
    EXPECT_EQ(listed(e, "SPARK"), 0) << "a present component is not offered";
    EXPECT_EQ(listed(e, ""), 11);
}

// Only the spot light shows the spot fields. The collider loop checks every shape below
// ColliderShape_COUNT, so only Mesh shows the convex-hull option.
TEST(InspectorLogic, VisibilityRules) {
    struct Row {
        int32_t lightType;
        bool spotFields;
    } lights[] = {{LightType_Directional, false}, {LightType_Point, false}, {LightType_Spot, true}};
    for (const Row& r : lights) {
        Light l;
        l.type = r.lightType;
        EXPECT_EQ(ShowSpotLightFields(l), r.spotFields) << r.lightType;
    }
    for (int32_t shape = 0; shape < ColliderShape_COUNT; ++shape) {
        Collider c;
        c.shape = shape;
        EXPECT_EQ(ShowConvexHull(c), shape == ColliderShape_Mesh) << shape;
    }
}

// Candidates for an entity reference start with "None" (id -1), followed by the enabled entities
// that have the requested kind. The disabled "Off" light is left out. With an empty kind, every
// enabled entity is a candidate.
TEST(InspectorLogic, EntityReferenceCandidates) {
    korvane::test::ResetSceneModel();
    AddEnt("Plain", -1);
    Entity* lamp = AddEnt("Lamp", -1);
    lamp->hasLight = true;
    Entity* off = AddEnt("Off", -1);
    off->hasLight = true;
    off->enabled = false;
    auto c = EntityRefCandidates("light");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].name, "None");
    EXPECT_EQ(c[0].id, -1);
    EXPECT_EQ(c[1].name, "Lamp");
    // Three here: None, Plain and Lamp. Off is excluded because it is disabled.
    EXPECT_EQ(EntityRefCandidates("").size(), 3u) << "every enabled entity";
    // No entity has a camera, so only "None" is offered.
    EXPECT_EQ(EntityRefCandidates("camera").size(), 1u);
    for (int i = 0; i < 200; ++i) AddEnt("Many", -1);
    // After 200 more entities the list is capped at 128, and that count includes the "None" entry.
    EXPECT_EQ(EntityRefCandidates("").size(), 128u) << "None included";
    // The scene model is global, so it is reset again to keep these entities out of later tests.
    korvane::test::ResetSceneModel();
}

// The tree mixes files the model picker must list with ones it must skip. Skipped are hidden
// files, hidden folders, non-model extensions, files outside Assets, links to folders (including
// one back up to Assets) and anything deeper than kMaxAssetScanDepth.
TEST(InspectorLogic, AssetScanListsRealFilesAndStaysBounded) {
    TempTree t;
    t.Write("Assets/a.glb", "x");
    t.Write("Assets/Models/b.gltf", "x");
    t.Write("Assets/Models/.hidden.glb", "x");
    t.Write("Assets/.cache/c.glb", "x");
    t.Write("Assets/readme.txt", "x");
    t.Write("Outside/d.glb", "x");
    // This link points from inside Assets back to Assets itself. A scan that followed folder links
    // would recurse through it.
    ASSERT_EQ(symlink((t / "Assets").c_str(), (t / "Assets/Models/loop").c_str()), 0) << "a link back up";
    ASSERT_EQ(symlink((t / "Outside").c_str(), (t / "Assets/linkedDir").c_str()), 0);
    // A link to a single file, by contrast, is listed under its link name, "linked.glb".
    ASSERT_EQ(symlink((t / "Outside/d.glb").c_str(), (t / "Assets/linked.glb").c_str()), 0);
    std::string deep = "Assets/deep";
    // This nests kMaxAssetScanDepth + 4 folders below "deep", so e.glb lies past the depth limit.
    for (int i = 0; i < kMaxAssetScanDepth + 4; ++i) deep += "/d";
    t.Write(deep + "/e.glb", "x");

    std::vector<std::string> paths, labels;
    // This is a plain substring test on ".gl": both .glb and .gltf pass, and readme.txt does not.
    auto isModel = [](const char* n) { return std::strstr(n, ".gl") != nullptr; };
    ScanAssetFiles(t / "Assets", "", paths, labels, isModel);
    // Sorting makes the comparison independent of directory order. The expected order puts
    // "Models/b.gltf" before "a.glb", which matches byte-wise comparison (uppercase before
    // lowercase).
    SortByLabel(paths, labels);
    // With an empty prefix, both paths and labels are relative to the scanned folder, so the two
    // lists are equal.
    const std::vector<std::string> expect = {"Models/b.gltf", "a.glb", "linked.glb"};
    EXPECT_EQ(paths, expect) << "no hidden names, no links to folders, nothing too deep";
    EXPECT_EQ(labels, expect);

    paths.clear();
    labels.clear();
    // A folder that does not exist simply yields nothing.
    ScanAssetFiles(t / "Missing", "", paths, labels, isModel);
    EXPECT_TRUE(paths.empty());
}

// Hovers every point of a grid over `area` for one frame each. Dear ImGui
// counts, per frame, how many submitted items carry the id hovered the frame
// before; more than one is an id conflict. Returns the conflicting ids;
// `hovered` receives every id that was hovered.
std::set<ImGuiID> SweepForIdConflicts(HeadlessUi& ui, ImRect area, float step, std::set<ImGuiID>* hovered) {
    // The sweep reads Dear ImGui's internal context, which is why this helper depends on ImGui
    // internals.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::set<ImGuiID> conflicts;
    // Rows are 0.6 × step apart and columns one step apart. Both start 4 px inside the area so the
    // first sample lands on content rather than on the edge.
    for (float y = area.Min.y + 4; y < area.Max.y; y += step * 0.6f)
        for (float x = area.Min.x + 4; x < area.Max.x; x += step) {
            ui.MoveTo(ImVec2(x, y));
            // A count above one means the id hovered last frame was submitted more than once,
            // which is the conflict being looked for.
            if (g.HoveredIdPreviousFrameItemCount > 1) conflicts.insert(g.HoveredIdPreviousFrame);
            if (hovered && g.HoveredId) hovered->insert(g.HoveredId);
        }
    return conflicts;
}

// This checks the sweep itself. The two "Same" buttons share one id, so exactly one conflict is
// expected, and at least two distinct ids (Same and Other) must have been hovered.
TEST(InspectorSweep, FindsADuplicatedId) {
    HeadlessUi ui(ImVec2(400, 200));
    ImGui::GetIO().ConfigDebugHighlightIdConflicts = true;
    ui.draw = [] {
        ImGui::Button("Same");
        ImGui::Button("Same");
        ImGui::Button("Other");
    };
    // Two frames let the buttons' layout settle before any hover is measured.
    ui.Frames(2);
    std::set<ImGuiID> hovered;
    // The 200 × 120 area covers all three stacked buttons.
    EXPECT_EQ(SweepForIdConflicts(ui, ImRect(0, 0, 200, 120), 12, &hovered).size(), 1u);
    EXPECT_GE(hovered.size(), 2u);
}

// A script declaring one field of every kind.
constexpr const char* kAllKinds =
    "-- every kind\n"
    "-- @export float moveSpeed 4.0\n"
    "-- @export int lives 3\n"
    "-- @export string title \"Hero\"\n"
    "-- @export bool canJump true\n"
    "-- @export color tint 1 0 0\n"
    "-- @export vec3 offset 0 1 2\n"
    "-- @export enum mode \"Walk;Run;Fly\" 1\n"
    "-- @export entityref target camera\n"
    "return function(self, dt) end\n";

// A references all four texture slots it sets. B sets none and differs in colour and roughness.
// The material-switch test relies on that contrast to see that nothing of A survives.
constexpr const char* kMaterialA =
    "material {\n  color = {0.2, 0.3, 0.4, 1}\n  metallic = 0.5\n  roughness = 0.4\n"
    "  albedo = \"Textures/a.png\"\n  normal = \"Textures/a_n.png\"\n  ao = \"Textures/a_ao.png\"\n"
    "  emissive_map = \"Textures/a_e.png\"\n}\n";
constexpr const char* kMaterialB = "material {\n  color = {0.9, 0.1, 0.1, 1}\n  metallic = 0\n  roughness = 0.8\n}\n";

// Each test gets a fresh scene model, edit widgets, probes, picker caches and script-lookup
// memory. It also gets a temporary project containing one script, two materials and a few model
// files. The UI draws only InspectorPanel, at a fixed position and size.
class InspectorFrames : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetEditWidgets();
        UiProbeClear();
        InvalidatePickerCaches();
        ForgetScriptLookupFailures();
        // The previous root is kept so TearDown can restore it for the other tests.
        savedRoot = g_projectRoot;
        ASSERT_TRUE(SetProjectRoot(project.path()));
        project.Write("Assets/Scripts/all.fs", kAllKinds);
        project.Write("Assets/Materials/A.mat", kMaterialA);
        project.Write("Assets/Materials/B.mat", kMaterialB);
        project.Write("Assets/Models/a.glb", "glTF");
        project.Write("Assets/Models/sub/b.gltf", "{}");
        // The hidden model and the text file are decoys; the picker test expects exactly two
        // models.
        project.Write("Assets/Models/.hidden.glb", "glTF");
        project.Write("Assets/Models/notes.txt", "text");
        g_showInsp = true;
        ImGui::GetIO().ConfigDebugHighlightIdConflicts = true;
        // The panel opens its own window, so the harness must not wrap it in another. The draw
        // call pins that window's position and size every frame.
        ui.ownWindow = false;
        ui.draw = [] {
            ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
            // The window is tall enough for every section to fit without scrolling. The
            // id-conflict test asserts this, because the sweep cannot reach scrolled-out widgets.
            ImGui::SetNextWindowSize(ImVec2(520, 5900), ImGuiCond_Always);
            InspectorPanel();
        };
    }
    void TearDown() override {
        // The texture loader is shut down before the scene and project root are reset.
        ShutdownFastTextureLoader();
        ResetEditWidgets();
        InvalidatePickerCaches();
        korvane::test::ResetSceneModel();
        SetProjectRoot(savedRoot);
    }

    // Select sets both selection globals and draws three frames so the panel settles. It then
    // clears the dirty flag, so a test only sees changes made after the selection.
    Entity& Select(Entity* e) {
        g_selId = e->id;
        g_lastEntitySelId = e->id;
        ui.Frames(3);
        g_sceneDirty = false;
        return *e;
    }
    // Everything turns on every component flag. It picks the variants that show extra fields: spot
    // light, mesh collider, and custom mesh with an imported node and material slot. It points the
    // script at all.fs, so the eight exported fields appear.
    Entity& Everything() {
        Entity* e = AddEnt("Everything", -1);
        e->hasMesh = e->hasMaterial = e->hasRigidBody = e->hasCollider = e->hasScript = e->hasLight = true;
        e->hasCamera = e->hasParticles = e->hasAudio = e->hasCanvas = e->hasUI = e->hasLiquid = true;
        e->light.type = LightType_Spot;
        e->collider.shape = ColliderShape_Mesh;
        e->mesh.shape = MeshShape_Custom;
        e->mesh.importedNode = 2;
        e->mesh.importedMaterialSlot = 1;
        std::strcpy(e->script.scriptPath, "all.fs");
        return Select(e);
    }
    Entity& E(int32_t id) { return *GetEnt(id); }
    // This reads field i of the script metadata the panel keeps for entity id.
    const ScriptField& Field(int32_t id, int i) { return g_scriptMeta.at(id).fields[i]; }
    // A negative probe x means the widget was not drawn this run. Two frames after the click let
    // the panel act on it.
    void Click(const char* probe) {
        ASSERT_GE(ProbeCenter(probe).x, 0) << probe << " was not drawn";
        ui.Click(ProbeCenter(probe));
        ui.Frames(2);
    }
    bool Drawn(const char* probe) { return ProbeCenter(probe).x >= 0; }
    // This is a substring search over the current log snapshot.
    bool Logged(const char* text) {
        for (const LogEntry& e : LogSnapshot())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }

    TempTree project;
    std::string savedRoot;
    // The display is larger than the 520 × 5900 panel window, so that window is never clipped.
    HeadlessUi ui{ImVec2(1000, 6000)};
};

// The sweep covers the full content height plus 200 px. More than 150 distinct hovered ids shows
// it actually reached the widgets. ImGui's own conflict counter must also stay at zero.
TEST_F(InspectorFrames, EveryComponentDrawsWithoutAnIdConflict) {
    Entity& e = Everything();
    ASSERT_TRUE(g_scriptMeta.count(e.id));
    EXPECT_EQ(g_scriptMeta.at(e.id).fieldCount, 8);
    for (const char* field : {"inspector.field.sf0", "inspector.field.sf7"}) EXPECT_TRUE(Drawn(field)) << field;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : g.Windows)
        if (std::strstr(w->Name, "##inspScroll")) scroll = w;
    ASSERT_NE(scroll, nullptr);
    // ScrollMax.y of zero means the content fits. Otherwise the lower sections would never be
    // hovered.
    ASSERT_EQ(scroll->ScrollMax.y, 0.0f) << "every section fits, so the sweep reaches all of them";

    std::set<ImGuiID> hovered;
    std::set<ImGuiID> conflicts = SweepForIdConflicts(ui, ImRect(0, 0, 520, scroll->ContentSize.y + 200), 22, &hovered);
    EXPECT_TRUE(conflicts.empty()) << conflicts.size() << " ids drawn more than once";
    EXPECT_GT(hovered.size(), 150u) << "the sweep reached the widgets";
    EXPECT_EQ(g.DebugDrawIdConflictsCount, 0);
}

// The snapshot and scan counters are the baseline. Twenty idle frames, including a hover over
// Position X, must not take an edit snapshot, scan a folder, push undo, leave an undo pending or
// dirty the scene.
TEST_F(InspectorFrames, IdleFramesCaptureNothingAndReadNoFolder) {
    Entity& e = Everything();
    const uint64_t snapshots = g_editSnapshotCount, scans = g_assetScanCalls;
    ui.Frames(10);
    ui.MoveTo(ProbeCenter("vec3.Position.x"));  // hovering is not editing
    ui.Frames(10);
    EXPECT_EQ(g_editSnapshotCount, snapshots);
    EXPECT_EQ(g_assetScanCalls, scans);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_undoPendingActive);
    EXPECT_FALSE(g_sceneDirty);
    // The selection is cleared but the last selection is kept. The "No selection" view must not
    // take a snapshot either.
    g_selId = -1;
    g_lastEntitySelId = e.id;
    ui.Frames(2);  // "No selection"
    EXPECT_EQ(g_editSnapshotCount, snapshots);
}

// Each case rebuilds the scene, so the undo stack starts empty and the entity starts from a known
// state. Clicking in and leaving must record nothing. A 30-frame drag or a checkbox click must
// record exactly one step that holds the pre-gesture entity.
TEST_F(InspectorFrames, EachGestureIsAtMostOneUndoStep) {
    enum class Gesture { ClickAndLeave, Drag30, Click };
    struct Case {
        const char* probe;
        Gesture gesture;
        const char* undoLabel;  // null: no entry at all
        const char* why;
    } cases[] = {
        {"inspector.name", Gesture::ClickAndLeave, nullptr, "click into the name and leave"},
        {"vec3.Position.x", Gesture::ClickAndLeave, nullptr, "click into Position X without a change"},
        {"vec3.Position.x", Gesture::Drag30, "Change Position", "drag Position X for 30 frames"},
        {"vec3.Scale.y", Gesture::Drag30, "Change Scale", "drag Scale Y for 30 frames"},
        {"inspector.enabled", Gesture::Click, "Toggle Entity Enabled", "a checkbox"},
    };
    for (const Case& c : cases) {
        korvane::test::ResetSceneModel();
        ResetEditWidgets();
        Entity* made = AddEnt("Crate", -1);
        made->transform.position = Vec3(1, 2, 3);
        const int32_t id = Select(made).id;
        const Entity before = E(id);
        switch (c.gesture) {
        case Gesture::ClickAndLeave:
            Click(c.probe);
            ui.ClickAway();
            ui.Frames(2);
            break;
        // The drag moves 3 px per frame for 30 frames, yet it must still collapse into one undo
        // entry.
        case Gesture::Drag30: ui.Drag(ProbeCenter(c.probe), ImVec2(3, 0), 30); break;
        case Gesture::Click: Click(c.probe); break;
        }
        // No edit may be left half-open after the gesture, or the next edit would merge into it.
        EXPECT_FALSE(g_undoPendingActive) << c.why;
        EXPECT_FALSE(EditPendingOpen()) << c.why;
        if (!c.undoLabel) {
            EXPECT_TRUE(g_undoStack.empty()) << c.why;
            EXPECT_FALSE(g_sceneDirty) << c.why;
            EXPECT_TRUE(korvane::test::SameEntity(E(id), before)) << c.why;
            continue;
        }
        ASSERT_EQ(g_undoStack.size(), 1u) << c.why;
        EXPECT_STREQ(g_undoStack.back().label, c.undoLabel) << c.why;
        // Snapshot entity 0 must equal the pre-gesture state, which proves the snapshot was taken
        // before the first change.
        EXPECT_TRUE(korvane::test::SameEntity(g_undoStack.back().snapshot.ents[0], before)) << c.why;
        EXPECT_FALSE(korvane::test::SameEntity(E(id), before)) << c.why;
        EXPECT_TRUE(g_sceneDirty) << c.why;
        PerformUndo();
        EXPECT_TRUE(korvane::test::SameEntity(E(id), before)) << c.why;
    }
}

// Each exported field is dragged 2 px per frame for 60 frames. Each drag must add exactly one
// "Change Script Field" entry, and that entry's snapshot must hold the field's bytes from before
// the drag.
TEST_F(InspectorFrames, ExportedFieldDragsAreOneStepEach) {
    const int32_t id = Everything().id;
    struct Case {
        const char* probe;
        int field;
        const char* why;
    } cases[] = {{"inspector.field.sf0", 0, "float"}, {"inspector.field.sf1", 1, "integer"},
                 {"inspector.field.sf5", 5, "vector (its Z drag)"}};
    size_t entries = 0;
    for (const Case& c : cases) {
        const ScriptField before = Field(id, c.field);
        ui.Drag(ProbeCenter(c.probe), ImVec2(2, 0), 60);
        ++entries;
        ASSERT_EQ(g_undoStack.size(), entries) << c.why;
        EXPECT_STREQ(g_undoStack.back().label, "Change Script Field") << c.why;
        const ScriptMeta* saved = g_undoStack.back().snapshot.scriptMeta.Find(id);
        ASSERT_NE(saved, nullptr);
        EXPECT_TRUE(korvane::test::SameBytes(saved->fields[c.field], before)) << c.why << ": the pre-drag value";
        EXPECT_FALSE(korvane::test::SameBytes(Field(id, c.field), before)) << c.why;
    }
    EXPECT_GT(Field(id, 0).fieldValue, 4.0f);
    // The integer field is stored as a float. It must stay whole after the drag, e.g. 3 → 5, never
    // 4.6.
    EXPECT_EQ(Field(id, 1).fieldValue, float(int(Field(id, 1).fieldValue))) << "integers stay whole";
    // Three undos, one per drag, bring back the defaults declared in kAllKinds: 4.0, 3 and Z = 2.
    PerformUndo();
    PerformUndo();
    PerformUndo();
    EXPECT_FLOAT_EQ(Field(id, 0).fieldValue, 4.0f);
    EXPECT_FLOAT_EQ(Field(id, 1).fieldValue, 3.0f);
    EXPECT_FLOAT_EQ(Field(id, 5).vectorValue[2], 2.0f);
}

// For each search, the popup must open and exactly one entry must be listed. Clicking that entry
// closes the menu, sets the component flag and adds one undo step whose snapshot still has the
// flag off.
TEST_F(InspectorFrames, AddComponentThroughTheSearch) {
    struct Case {
        const char* typed;
        const char* probe;  // the one entry listed
        const char* undoLabel;
        bool Entity::*flag;
    } cases[] = {
        {"SPARK", "inspector.add.Particle Emitter", "Add Particle Emitter", &Entity::hasParticles},
        {"pbr", "inspector.add.Material", "Add Material", &Entity::hasMaterial},
        {"lava", "inspector.add.Liquid / Water", "Add Liquid Component", &Entity::hasLiquid},
    };
    const int32_t id = Select(AddEnt("Empty", -1)).id;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    size_t entries = 0;
    for (const auto& c : cases) {
        Click("inspector.addComponent");
        ASSERT_FALSE(g.OpenPopupStack.empty()) << c.typed;
        // Probes are cleared after opening the popup, so only entries drawn for the typed search
        // are counted.
        UiProbeClear();
        ui.Type(c.typed);
        ui.Frames(2);
        int listed = 0;
        for (const AddComponentEntry& a : kAddComponentEntries)
            listed += Drawn(("inspector.add." + std::string(a.label)).c_str());
        EXPECT_EQ(listed, 1) << c.typed;
        Click(c.probe);
        EXPECT_TRUE(g.OpenPopupStack.empty()) << "the menu closes";
        EXPECT_TRUE(E(id).*c.flag) << c.typed;
        ASSERT_EQ(g_undoStack.size(), ++entries);
        EXPECT_STREQ(g_undoStack.back().label, c.undoLabel);
        EXPECT_FALSE(g_undoStack.back().snapshot.ents[0].*c.flag);
    }
    // The liquid brought its plane and material; the material its defaults.
    EXPECT_TRUE(E(id).hasMesh);
    EXPECT_EQ(E(id).mesh.shape, MeshShape_Plane);
    EXPECT_FLOAT_EQ(E(id).material.baseColor.w, E(id).liquid.liquidColor.w);

    // A search matching nothing still shows the search field but no entries. Escape then closes
    // the menu without adding a step.
    Click("inspector.addComponent");
    UiProbeClear();
    ui.Type("zzz");
    ui.Frames(2);
    EXPECT_TRUE(Drawn("inspector.componentSearch"));
    for (const AddComponentEntry& a : kAddComponentEntries)
        EXPECT_FALSE(Drawn(("inspector.add." + std::string(a.label)).c_str())) << a.label;
    ui.Key(ImGuiKey_Escape);
    EXPECT_EQ(g_undoStack.size(), entries);
}

// Switching the selection between a small entity, the full one and none must never dirty the scene
// or record undo. History and the dirty flag are cleared first so setup edits do not count.
TEST_F(InspectorFrames, ChangingTheSelectionLeavesTheSceneClean) {
    Entity* a = AddEnt("Plain", -1);
    a->hasMesh = a->hasLight = a->hasRigidBody = true;
    const int32_t plain = a->id;
    const int32_t every = Everything().id;
    UndoClearHistory();
    g_sceneDirty = false;
    for (int32_t id : {plain, every, -1, plain, every}) {
        g_selId = g_lastEntitySelId = id;
        ui.Frames(4);
        EXPECT_FALSE(g_sceneDirty) << "selecting " << id;
        EXPECT_TRUE(g_undoStack.empty()) << "selecting " << id;
    }
}

// Enter adds the highlighted entry, or the only match. With an empty search the first listed entry
// is used. After Mesh is added it drops from the list, so one Down moves from Material to Light.
TEST_F(InspectorFrames, EnterAddsTheHighlightedOrOnlyMatch) {
    const int32_t id = Select(AddEnt("Empty", -1)).id;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    struct Case {
        const char* typed;
        int downs;  // Down presses before Enter
        bool Entity::*flag;
    } cases[] = {
        {"spark", 0, &Entity::hasParticles},  // the only match
        {"", 0, &Entity::hasMesh},            // the first listed
        {"", 1, &Entity::hasLight},           // Material, Light (Mesh is there now): the second
    };
    for (const Case& c : cases) {
        Click("inspector.addComponent");
        ASSERT_FALSE(g.OpenPopupStack.empty()) << c.typed;
        if (c.typed[0]) ui.Type(c.typed);
        for (int i = 0; i < c.downs; ++i) ui.Key(ImGuiKey_DownArrow);
        ui.Key(ImGuiKey_Enter);
        ui.Frames(2);
        EXPECT_TRUE(E(id).*c.flag) << c.typed << " + " << c.downs;
        EXPECT_TRUE(g.OpenPopupStack.empty()) << "the menu closes";
    }
    // No match: Enter adds nothing.
    const size_t entries = g_undoStack.size();
    Click("inspector.addComponent");
    ui.Type("zzz");
    ui.Key(ImGuiKey_Enter);
    ui.Frames(2);
    EXPECT_EQ(g_undoStack.size(), entries);
    ui.Key(ImGuiKey_Escape);
    // The headless rule: clamped into the listed entries.
    Entity bare;
    // AddComponentEnterChoice clamps the highlight into the listed order: 99 gives the last entry,
    // -5 the first. With no match it returns -1.
    EXPECT_EQ(AddComponentEnterChoice(bare, "", 99), AddComponentListedOrder(bare, "").back());
    EXPECT_EQ(AddComponentEnterChoice(bare, "", -5), AddComponentListedOrder(bare, "").front());
    EXPECT_EQ(AddComponentEnterChoice(bare, "zzz", 0), -1);
}

// The statue references a model file that does not exist. While the picker is closed, no folder
// may be read.
TEST_F(InspectorFrames, PickersListTheProjectsFilesAndReadOnlyWhileOpen) {
    Entity* made = AddEnt("Statue", -1);
    made->hasMesh = true;
    made->mesh.shape = MeshShape_Custom;
    made->mesh.importedNode = 3;
    std::strcpy(made->mesh.modelPath, "Models/gone.glb");
    const int32_t id = Select(made).id;
    const uint64_t closed = g_assetScanCalls;
    ui.Frames(5);
    EXPECT_EQ(g_assetScanCalls, closed) << "a closed picker reads no folder";

    // Probes are cleared and redrawn before clicking, so the click uses this frame's picker
    // position.
    UiProbeClear();
    ui.Frames(1);
    Click("picker.model");
    // Opening the picker scans once. The following 20 frames must reuse that list, so the scan
    // counter does not move.
    const uint64_t opened = g_assetScanCalls;
    EXPECT_GT(opened, closed);
    ui.Frames(20);
    EXPECT_EQ(g_assetScanCalls, opened) << "an open picker reuses its list within the second";
    EXPECT_TRUE(Drawn("picker.model.none"));
    EXPECT_TRUE(Drawn("picker.model.0"));
    EXPECT_TRUE(Drawn("picker.model.1"));
    // Entries 0 and 1 are a.glb and sub/b.gltf. The hidden .glb and notes.txt are not listed.
    EXPECT_FALSE(Drawn("picker.model.2")) << "only a.glb and sub/b.gltf: no hidden file, no text file";
    EXPECT_TRUE(g_undoStack.empty());

    // Choosing the model keeps the custom shape but resets importedNode to -1. It also records one
    // "Change Mesh Model" step that still holds the old path.
    Click("picker.model.1");
    EXPECT_STREQ(E(id).mesh.modelPath, "Models/sub/b.gltf");
    EXPECT_EQ(E(id).mesh.shape, MeshShape_Custom);
    EXPECT_EQ(E(id).mesh.importedNode, -1) << "a new model starts from its root";
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Change Mesh Model");
    EXPECT_STREQ(g_undoStack.back().snapshot.ents[0].mesh.modelPath, "Models/gone.glb");

    // After a choice, the next frames must not rescan either.
    const uint64_t after = g_assetScanCalls;
    ui.Frames(5);
    EXPECT_EQ(g_assetScanCalls, after);
}

// Material A is applied directly, not through the UI, so no undo step exists yet. Entry 1 of the
// material picker is B.mat, with A.mat at 0.
TEST_F(InspectorFrames, ChoosingAnotherMaterialKeepsNoTextureOfTheFirst) {
    Entity* made = AddEnt("Crate", -1);
    made->hasMaterial = true;
    ASSERT_TRUE(ApplyMaterialAssetChoice(made->material, "Materials/A.mat"));
    ASSERT_STREQ(made->material.albedoTexture, "Textures/a.png");
    const int32_t id = Select(made).id;
    const Material a = E(id).material;

    Click("picker.mat_asset");
    Click("picker.mat_asset.1");
    const Material& m = E(id).material;
    EXPECT_STREQ(m.path, "Materials/B.mat");
    // Switching to B must empty all six texture slots, because B names none of them.
    for (const char* tex : {m.albedoTexture, m.normalTexture, m.metallicRoughnessTexture, m.aoTexture,
                            m.emissiveTexture, m.heightTexture})
        EXPECT_STREQ(tex, "") << "nothing of A stays";
    EXPECT_FLOAT_EQ(m.baseColor.x, 0.9f);
    EXPECT_FLOAT_EQ(m.roughness, 0.8f);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Change Material");
    // Undo restores A's material byte for byte, textures included.
    PerformUndo();
    EXPECT_TRUE(korvane::test::SameBytes(E(id).material, a));
}

// Setting the selected file path makes the inspector load that material into its edit buffer. The
// test then edits the buffer directly, without the UI.
TEST_F(InspectorFrames, MaterialFileEditSavesIntoTheProjectAndReloads) {
    const std::string file = project / "Assets/Materials/B.mat";
    std::strcpy(g_selFilePath, file.c_str());
    ui.Frames(2);
    ASSERT_STREQ(g_inspectorMatPath, file.c_str());
    EXPECT_FLOAT_EQ(g_inspectorEditMat.roughness, 0.8f);

    g_inspectorEditMat.metallic = 0.75f;
    std::strcpy(g_inspectorEditMat.normalTexture, "Textures/b_n.png");
    // Filling the normal slot moves the save button, so one frame is drawn before its probe is
    // used.
    ui.Frames(1);  // the slot now shows its path: the button moved down
    Click("inspector.file.save");
    Material reread;
    ASSERT_TRUE(LoadMaterialAsset(file.c_str(), reread));
    EXPECT_FLOAT_EQ(reread.metallic, 0.75f);
    EXPECT_STREQ(reread.normalTexture, "Textures/b_n.png");

    // Showing another file and coming back reads the saved file afresh.
    std::strcpy(g_selFilePath, (project / "Assets/Materials/A.mat").c_str());
    ui.Frames(2);
    EXPECT_STREQ(g_inspectorEditMat.albedoTexture, "Textures/a.png");
    std::strcpy(g_selFilePath, file.c_str());
    ui.Frames(2);
    EXPECT_FLOAT_EQ(g_inspectorEditMat.metallic, 0.75f);
    EXPECT_STREQ(g_inspectorEditMat.albedoTexture, "") << "nothing of A stays in the buffer";
    EXPECT_STREQ(g_inspectorEditMat.normalTexture, "Textures/b_n.png");

    // "Assign To Selected Object": nothing selected, the last selection still exists.
    Entity* crate = AddEnt("Crate", -1);
    const int32_t id = crate->id;
    g_selId = -1;
    g_lastEntitySelId = id;
    ui.Frames(2);
    Click("inspector.file.assign");
    EXPECT_TRUE(E(id).hasMaterial);
    EXPECT_STREQ(E(id).material.path, "Materials/B.mat");
    EXPECT_FLOAT_EQ(E(id).material.metallic, 0.75f);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Assign Material Asset");
}

// The relative material path "Materials/B.mat" is saved under the project's Assets folder, not the
// working directory, and saving marks the scene dirty.
TEST_F(InspectorFrames, SaveMaterialFileWritesOnlyProjectMaterials) {
    Entity* made = AddEnt("Crate", -1);
    made->hasMaterial = true;
    ASSERT_TRUE(ApplyMaterialAssetChoice(made->material, "Materials/B.mat"));
    made->material.roughness = 0.3f;
    const int32_t id = Select(made).id;
    Click("inspector.material.saveFile");
    Material reread;
    ASSERT_TRUE(LoadMaterialAsset((project / "Assets/Materials/B.mat").c_str(), reread));
    EXPECT_FLOAT_EQ(reread.roughness, 0.3f) << "written under the project's Assets";
    EXPECT_FALSE(std::filesystem::exists("Materials/B.mat")) << "nothing in the working directory";
    EXPECT_TRUE(g_sceneDirty);

    // "../notes.txt" is refused: the failure is logged and the existing file keeps "keep".
    std::strcpy(E(id).material.path, "../notes.txt");
    project.Write("notes.txt", "keep");
    LogClear();
    ui.Frames(1);
    Click("inspector.material.saveFile");
    EXPECT_TRUE(Logged("Material save failed: ../notes.txt"));
    std::ifstream in(project / "notes.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep") << "a path that is not a material is never written";

    // A material path from a received scene that leads out of the project.
    const std::string outside = project / "../outside";
    std::filesystem::create_directories(outside);
    // Assets/Linked is a link to a folder outside the project. A path through it looks inside
    // Assets but leads out.
    ASSERT_EQ(symlink(outside.c_str(), (project / "Assets/Linked").c_str()), 0);
    // Allowed are the in-project relative path and the same file given as an absolute path.
    // Rejected are the ".." escapes, an absolute path outside, and the path through the link.
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {"Materials/B.mat", true},
        {"../../outside/x.mat", false},
        {"Materials/../../../outside/x.mat", false},
        {outside + "/x.mat", false},
        {"Linked/x.mat", false},
        {project / "Assets/Materials/B.mat", true},
    };
    for (const Case& c : cases) {
        std::string target;
        EXPECT_EQ(MaterialSaveTarget(c.path.c_str(), target), c.allowed) << c.path << " -> " << target;
        // snprintf bounds the copy to the size of the path buffer.
        std::snprintf(E(id).material.path, sizeof E(id).material.path, "%s", c.path.c_str());
        // One frame is drawn before each click so the save uses the path just set.
        ui.Frames(1);
        Click("inspector.material.saveFile");
    }
    // Each case was also clicked through the UI; the outside folder must still be empty.
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing was written outside the project";
}

// A reference to a file that is not there shows as missing in its slot, and
// is said once in the console however many frames draw it.
TEST_F(InspectorFrames, MissingFilesAreShownAndSaidOnce) {
    // The audio clip, albedo texture and script are absent; the material and model exist.
    Entity* made = AddEnt("Orb", -1);
    made->hasAudio = made->hasMaterial = made->hasScript = made->hasMesh = true;
    made->mesh.shape = MeshShape_Custom;
    std::strcpy(made->audio.clip, "Audio/OrbChime.wav");
    std::strcpy(made->material.albedoTexture, "Textures/gone.png");
    std::strcpy(made->material.path, "Materials/A.mat");  // there
    std::strcpy(made->script.scriptPath, "vanished.fs");
    std::strcpy(made->mesh.modelPath, "Models/a.glb");  // there
    LogClear();
    Select(made);
    ui.Frames(5);
    struct Case {
        const char* stored;
        bool missing;
    } cases[] = {{"Audio/OrbChime.wav", true}, {"Textures/gone.png", true}, {"vanished.fs", true},
                 {"Materials/A.mat", false}, {"Models/a.glb", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Drawn(("inspector.missing." + std::string(c.stored)).c_str()), c.missing) << c.stored;
        // The second argument is true only for the script path, the one ending in ".fs". Missing
        // entries read "Missing: " plus the stored path, and present ones read empty.
        EXPECT_EQ(MissingReferenceText(c.stored, std::string(c.stored).find(".fs") != std::string::npos),
                  c.missing ? "Missing: " + std::string(c.stored) : "");
    }
    // Over eight drawn frames, the audio warning must appear in the log exactly once.
    size_t said = 0;
    for (const LogEntry& e : LogSnapshot())
        if (e.text == "Missing: Audio/OrbChime.wav (used by Orb)") ++said;
    EXPECT_EQ(said, 1u);
    // It comes back: the warning goes.
    project.Write("Assets/Audio/OrbChime.wav", "RIFF");
    UiProbeClear();
    ui.Frames(2);
    EXPECT_FALSE(Drawn("inspector.missing.Audio/OrbChime.wav"));
    EXPECT_TRUE(Drawn("inspector.missing.vanished.fs"));
}

// Project files dragged from a source window (as the project browser
// drags them) onto the inspector's drop targets.
TEST_F(InspectorFrames, DropTargetsLinkWhatTheyAcceptAndWarnOtherwise) {
    std::string payload;
    ui.draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(520, 5900), ImGuiCond_Always);
        InspectorPanel();
        ImGui::SetNextWindowPos(ImVec2(600, 0), ImGuiCond_Always);
        ImGui::Begin("Source", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("file", ImVec2(120, 40));
        ui.RecordItem("source");
        if (ImGui::BeginDragDropSource()) {
            ImGui::SetDragDropPayload("PROJ_FILE", payload.c_str(), payload.size() + 1);
            ImGui::EndDragDropSource();
        }
        ImGui::End();
    };
    Entity* made = AddEnt("Crate", -1);
    made->hasMaterial = true;
    const int32_t id = Select(made).id;
    // drop presses at the source, moves to the target in ten steps, releases, and draws two frames
    // for the drop to take effect.
    auto drop = [&](const std::string& file, const char* target) {
        payload = file;
        ImVec2 from = ui.Center("source"), to = ProbeCenter(target);
        ASSERT_GE(to.x, 0) << target;
        ui.MoveTo(from);
        ui.Press(true);
        for (int i = 1; i <= 10; ++i)
            ui.MoveTo(ImVec2(from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10));
        ui.Press(false);
        ui.Frames(2);
    };
    struct Case {
        std::string file;
        const char* target;
        const char* warning;  // null: accepted
        const char* why;
    } cases[] = {
        {project / "Assets/Scripts/all.fs", "inspector.drop", nullptr, "a script links to the entity"},
        {project / "Assets/Models/notes.txt", "inspector.drop", "Unsupported inspector drop: ", "a text file"},
        {project / "Assets/Textures/h.png", "picker.image_picker", nullptr, "an image into the height slot"},
        {project / "Assets/Models/a.glb", "picker.image_picker", "Drop an image texture here", "a model is no image"},
    };
    size_t entries = 0;
    for (const Case& c : cases) {
        LogClear();
        drop(c.file, c.target);
        if (c.warning) {
            EXPECT_TRUE(Logged(c.warning)) << c.why;
            EXPECT_EQ(g_undoStack.size(), entries) << c.why;
            continue;
        }
        EXPECT_EQ(g_undoStack.size(), ++entries) << c.why;
    }
    EXPECT_TRUE(E(id).hasScript);
    EXPECT_STREQ(E(id).script.scriptPath, "all.fs") << "stored as the script picker stores it";
    EXPECT_STREQ(E(id).material.heightTexture, "Textures/h.png") << "stored relative to Assets";
    ASSERT_EQ(g_undoStack.size(), 2u);
    EXPECT_STREQ(g_undoStack[0].label, "Assign Asset From Inspector");
    EXPECT_STREQ(g_undoStack[1].label, "Change Material Height Texture");
}

}  // namespace

// This builds a Lamp with a light child, saves it as a prefab in the project's Assets and
// instantiates it. It then changes the bulb through an undoable edit, which sets exactly the Light
// override bit.
TEST_F(InspectorFrames, ThePrefabSectionRevertsAndUnpacksAsOneStepEach) {
    Entity* lamp = AddEnt("Lamp", -1);
    const int32_t source = lamp->id;
    AddEnt("Bulb", source)->hasLight = true;
    ClearPrefabCache();
    ASSERT_TRUE(SaveEntityAsPrefab(source, ProjectAssetsDir()));
    const int32_t inst = InstantiatePrefab("Lamp.prefab", -1, nullptr);
    ASSERT_GE(inst, 0);
    // The instance's first child is the Bulb copy.
    const int32_t bulb = E(inst).children.at(0);
    RecordUndoableEdit("Inspector Change", [&] {
        E(bulb).light.intensity = 9.0f;
        return true;
    });
    ASSERT_EQ(E(bulb).prefab.overrides, uint32_t(PrefabField_Light));

    // On an ordinary entity there is no section; on a member, its instance's.
    Entity* plain = AddEnt("Plain", -1);
    // No entity is left in rename mode before the selections.
    g_renameEntId = -1;
    Select(plain);
    EXPECT_FALSE(Drawn("inspector.prefab.path"));
    Select(&E(bulb));
    // A plain entity has no prefab section. The bulb, as a member, shows its instance's section.
    EXPECT_TRUE(Drawn("inspector.prefab.path"));

    const size_t steps = g_undoStack.size();
    // Revert restores the saved intensity (2.0 here), clears the override bits and adds one step.
    Click("inspector.prefab.revert");
    EXPECT_EQ(E(bulb).light.intensity, 2.0f);
    EXPECT_EQ(E(bulb).prefab.overrides, 0u);
    EXPECT_EQ(g_undoStack.size(), steps + 1);

    // Unpack removes hasPrefab from the instance root in one more step. After a redraw the section
    // is gone.
    Click("inspector.prefab.unpack");
    EXPECT_FALSE(E(inst).hasPrefab);
    EXPECT_EQ(g_undoStack.size(), steps + 2);
    UiProbeClear();
    ui.Frames(2);
    EXPECT_FALSE(Drawn("inspector.prefab.path"));
    // The prefab cache is cleared so this prefab does not leak into later tests.
    ClearPrefabCache();
}
