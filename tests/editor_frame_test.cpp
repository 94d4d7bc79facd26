// The editor frame: the shortcut table, the default dock layout built in a
// headless Dear ImGui context, panel visibility, the create menus' entities
// and the hierarchy's operations (re-parenting rules, partial duplicate,
// undoable delete, deep and wide trees).

#include <cmath>
#include <functional>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_internal.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/frame/EditorFrame.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EntityPresets.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/viewport/ViewportPanel.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"

namespace {

using S = EditorShortcut;
using K = ShortcutKey;

// Builds a ShortcutInput with each listed key pressed, the modifier and shift flags as given, and
// hasScenePath set, so a plain mod+S expects Save; cases that need no path clear it afterwards, as
// noPath does.
ShortcutInput Keys(std::initializer_list<K> keys, bool mod = false, bool shift = false) {
    ShortcutInput in;
    for (K k : keys) in.Press(k);
    in.mod = mod;
    in.shift = shift;
    in.hasScenePath = true;
    return in;
}

// Each case feeds one ShortcutInput to DecideEditorShortcut; the inputs built before the table
// each differ from Keys' defaults in one flag (no scene path, a focused text field, a captured
// mouse, an active item) to show which conditions turn shortcuts off.
TEST(EditorShortcuts, Table) {
    ShortcutInput noPath = Keys({K::S}, true);
    noPath.hasScenePath = false;
    ShortcutInput typing = Keys({K::W});
    typing.textInput = true;
    ShortcutInput typingUndo = Keys({K::Z}, true);
    typingUndo.textInput = true;
    ShortcutInput typingDelete = Keys({K::Delete});
    typingDelete.textInput = true;
    ShortcutInput captured = Keys({K::Space});
    captured.mouseCaptured = true;
    ShortcutInput dragging = Keys({K::F});
    dragging.itemActive = true;
    // Takes its input by value, so play is set on a copy and the Keys result passed in stays as
    // built.
    auto playing = [](ShortcutInput in) {
        in.playing = true;
        return in;
    };
    struct Case {
        const char* what;
        ShortcutInput in;
        EditorShortcut expect;
    } cases[] = {
        {"mod+Z undoes", Keys({K::Z}, true), S::Undo},
        {"mod+Shift+Z redoes", Keys({K::Z}, true, true), S::Redo},
        {"mod+Y redoes", Keys({K::Y}, true), S::Redo},
        {"mod+S saves to the scene's path", Keys({K::S}, true), S::Save},
        {"mod+Shift+S is Save As even with a path", Keys({K::S}, true, true), S::SaveAs},
        {"mod+S without a path is Save As", noPath, S::SaveAs},
        {"mod+O opens", Keys({K::O}, true), S::Open},
        {"mod+N makes a new scene", Keys({K::N}, true), S::New},
        {"mod+B builds and runs", Keys({K::B}, true), S::BuildAndRun},
        {"mod+D duplicates", Keys({K::D}, true), S::Duplicate},
        {"mod+W does nothing (W needs no modifier)", Keys({K::W}, true), S::None},
        {"mod+F does nothing", Keys({K::F}, true), S::None},
        {"first match wins: Z before S", Keys({K::S, K::Z}, true), S::Undo},
        {"Delete deletes", Keys({K::Delete}), S::Delete},
        {"Space starts play", Keys({K::Space}), S::StartPlay},
        {"F focuses", Keys({K::F}), S::Focus},
        {"A frames all", Keys({K::A}), S::FrameAll},
        {"W move", Keys({K::W}), S::GizmoMove},
        {"E rotate", Keys({K::E}), S::GizmoRotate},
        {"R scale", Keys({K::R}), S::GizmoScale},
        {"Q no gizmo", Keys({K::Q}), S::GizmoNone},
        {"G toggles the grid", Keys({K::G}), S::ToggleGrid},
        {"Shift+G toggles snapping", Keys({K::G}, false, true), S::ToggleSnap},
        {"1 shaded", Keys({K::Key1}), S::ViewShaded},
        {"2 wireframe", Keys({K::Key2}), S::ViewWireframe},
        {"3 shaded + wire", Keys({K::Key3}), S::ViewShadedWire},
        {"Z alone does nothing", Keys({K::Z}), S::None},
        {"nothing pressed", Keys({}), S::None},
        {"typing W in a text field", typing, S::None},
        {"typing Cmd+Z in a text field", typingUndo, S::None},
        {"typing Delete in a text field", typingDelete, S::None},
        {"the game holds the mouse", captured, S::None},
        {"an item is being dragged", dragging, S::None},
        {"play: Space pauses", playing(Keys({K::Space})), S::TogglePause},
        {"play: no undo", playing(Keys({K::Z}, true)), S::None},
        {"play: no redo", playing(Keys({K::Y}, true)), S::None},
        {"play: no save", playing(Keys({K::S}, true)), S::None},
        {"play: no save as", playing(Keys({K::S}, true, true)), S::None},
        {"play: no open", playing(Keys({K::O}, true)), S::None},
        {"play: no new scene", playing(Keys({K::N}, true)), S::None},
        {"play: no duplicate", playing(Keys({K::D}, true)), S::None},
        {"play: no delete", playing(Keys({K::Delete})), S::None},
        {"play: no gizmo change", playing(Keys({K::W})), S::None},
        {"play: no grid toggle", playing(Keys({K::G})), S::None},
        {"play: focus still works", playing(Keys({K::F})), S::Focus},
        {"play: view modes still work", playing(Keys({K::Key2})), S::ViewWireframe},
        {"play: a blocked row does not fall through", playing(Keys({K::Delete, K::F})), S::None},
    };
    // The casts to int give EXPECT_EQ plain numbers to print for the scoped enum, and the case's
    // text names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(int(DecideEditorShortcut(c.in)), int(c.expect)) << c.what;
}

// Runs shortcuts directly, skipping the decision step, and checks each one's effect on the shared
// editor globals.
TEST(EditorShortcuts, RunningThemChangesTheEditorState) {
    korvane::test::ResetSceneModel();
    ResetGizmoState();
    g_viewMode = 0;
    // Grid and snap are toggles whose starting values the test does not set, so they are saved
    // here, compared as changed, then put back.
    const bool grid = g_showGrid, snap = g_snapGrid;
    RunEditorShortcut(S::GizmoScale);
    EXPECT_EQ(g_gizmoMode, kGizmoScale);
    RunEditorShortcut(S::GizmoNone);
    EXPECT_EQ(g_gizmoMode, kGizmoNone);
    RunEditorShortcut(S::ToggleGrid);
    RunEditorShortcut(S::ToggleSnap);
    EXPECT_NE(g_showGrid, grid);
    EXPECT_NE(g_snapGrid, snap);
    g_showGrid = grid;
    g_snapGrid = snap;
    // ViewShadedWire sets g_viewMode to 2, the third view mode after 0 and 1; it is reset to 0 so
    // later tests start shaded.
    RunEditorShortcut(S::ViewShadedWire);
    EXPECT_EQ(g_viewMode, 2);
    g_viewMode = 0;
    // Undo and duplicate go through the scene model.
    int id = CreatePresetEntity(EntityPreset::Cube);
    // The cube must be selected for Duplicate to have a target: one entity becomes two, Undo
    // brings back one and Redo two, so the duplicate was exactly one undo step.
    g_selId = id;
    RunEditorShortcut(S::Duplicate);
    EXPECT_EQ(g_ents.size(), 2u);
    RunEditorShortcut(S::Undo);
    EXPECT_EQ(g_ents.size(), 1u);
    RunEditorShortcut(S::Redo);
    EXPECT_EQ(g_ents.size(), 2u);
    // Play actions without play mode installed do nothing (and do not crash).
    RunEditorShortcut(S::StartPlay);
    // g_playing stays false after both, which is the only effect checked.
    RunEditorShortcut(S::BuildAndRun);
    EXPECT_FALSE(g_playing);
    ResetGizmoState();
}

// Each row gives a preset's name, component flags, mesh shape, light type, position and scale;
// only position y and z and scale x and z are compared. For example Plane must have a mesh of
// shape 5 and scale {2, 1, 2}, Dir Light a light of type 0 at y = 5.
TEST(EntityPresets, MenusCreateTheListedEntities) {
    korvane::test::ResetSceneModel();
    struct Case {
        EntityPreset p;
        const char* name;
        bool mesh, light, camera, particles, audio, collider, liquid;
        int shape, lightType;
        Vec3 pos, scale;
    } cases[] = {
        {EntityPreset::Empty, "gameEntity", 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::Cube, "Cube", 1, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::Torus, "Torus", 1, 0, 0, 0, 0, 0, 0, 4, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::Plane, "Plane", 1, 0, 0, 0, 0, 0, 0, 5, 0, {0, 0, 0}, {2, 1, 2}},
        {EntityPreset::DirectionalLight, "Dir Light", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0, 5, 0}, {1, 1, 1}},
        {EntityPreset::PointLight, "Point Light", 0, 1, 0, 0, 0, 0, 0, 0, 1, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::SpotLight, "Spot Light", 0, 1, 0, 0, 0, 0, 0, 0, 2, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::Camera, "Camera", 0, 0, 1, 0, 0, 0, 0, 0, 0, {0, 0, -5}, {1, 1, 1}},
        {EntityPreset::Canvas, "Canvas", 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::UIImage, "UI Image", 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::ParticleEmitter, "Particle Effect", 0, 0, 0, 1, 0, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::AudioSource, "Audio Source", 0, 0, 0, 0, 1, 0, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::Collider, "Collider", 0, 0, 0, 0, 0, 1, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {EntityPreset::WaterSurface, "Water Surface", 0, 0, 0, 0, 0, 0, 1, 0, 0, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Every created entity is a root, is selected and starts its rename, so g_selId and
        // g_renameEntId follow the latest case.
        int id = CreatePresetEntity(c.p);
        const Entity* e = GetEnt(id);
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->parent, -1);
        EXPECT_EQ(g_selId, id) << c.name << " is selected";
        EXPECT_EQ(g_renameEntId, id) << c.name << " starts its rename";
        EXPECT_EQ(e->hasMesh, c.mesh) << c.name;
        EXPECT_EQ(e->hasLight, c.light) << c.name;
        EXPECT_EQ(e->hasCamera, c.camera) << c.name;
        EXPECT_EQ(e->hasParticles, c.particles) << c.name;
        EXPECT_EQ(e->hasAudio, c.audio) << c.name;
        EXPECT_EQ(e->hasCollider, c.collider) << c.name;
        EXPECT_EQ(e->hasLiquid, c.liquid) << c.name;
        // Shape and light type are only meaningful when the component is present, so they are
        // checked only then.
        if (c.mesh) {
            EXPECT_EQ(e->mesh.shape, c.shape) << c.name;
        }
        if (c.light) {
            EXPECT_EQ(e->light.type, c.lightType) << c.name;
        }
        EXPECT_EQ(e->transform.position.y, c.pos.y) << c.name;
        EXPECT_EQ(e->transform.position.z, c.pos.z) << c.name;
        EXPECT_EQ(e->transform.scale.x, c.scale.x) << c.name;
        EXPECT_EQ(e->transform.scale.z, c.scale.z) << c.name;
    }
    // Every creation is its own labelled undo step.
    ASSERT_EQ(g_undoStack.size(), std::size(cases));
    // One undo entry per case, pushed in case order, so entry i carries the label PresetUndoLabel
    // gives preset i.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(g_undoStack[i].label, PresetUndoLabel(cases[i].p));
    // Any creation leaves the scene marked unsaved.
    EXPECT_TRUE(g_sceneDirty);
}

// Steps run in order and g_showPreviewPanel is read after each; a close by the user is remembered,
// so later entity or file selections leave the panel shut until the View menu reopens it or
// SetDefaultPanelVisibility drops the choice.
TEST(PreviewPanelVisibility, AClosedPreviewStaysClosedUntilTheUserOpensIt) {
    SetDefaultPanelVisibility();
    ProjectBrowserFileEntry file;
    file.name = "a.png";
    file.fullPath = "/tmp/a.png";
    struct Step {
        const char* what;
        // Stored as std::function so the file-selection step can capture the local file entry by
        // reference.
        std::function<void()> act;
        bool shown;
    } steps[] = {
        {"a selection opens it", [] { ShowPreviewForSelection(); }, true},
        {"the user closes it", [] { g_showPreviewPanel = false; NotePreviewPanelToggledByUser(true, false); }, false},
        {"another entity selected", [] { ShowPreviewForSelection(); }, false},
        {"a file selected", [&] { ProjectBrowserSelect(file); }, false},
        {"the View menu opens it", [] { g_showPreviewPanel = true; NotePreviewPanelToggledByUser(false, true); }, true},
        {"a selection keeps it open", [] { ShowPreviewForSelection(); }, true},
        {"closed again", [] { g_showPreviewPanel = false; NotePreviewPanelToggledByUser(true, false); }, false},
        {"a default layout forgets the choice", [] { SetDefaultPanelVisibility(); ShowPreviewForSelection(); }, true},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(g_showPreviewPanel, s.shown) << s.what;
    }
    // Restores default visibility and clears the selected file path that ProjectBrowserSelect set,
    // so later tests do not start with a file selected.
    SetDefaultPanelVisibility();
    g_selFilePath[0] = '\0';
}

// Each hierarchy test starts from an emptied scene model, so undo stacks and entity lists begin
// empty.
class HierarchyOps : public ::testing::Test {
protected:
    void SetUp() override { korvane::test::ResetSceneModel(); }
};

// Builds Root, Child under it, Grand under Child, and a second root Sibling;
// HierarchyDropEntity(dragged, target) returns false and changes no parent for a drop onto a
// descendant, onto itself or of an unknown id.
TEST_F(HierarchyOps, ReparentingRefusesCyclesAndMovesRows) {
    int root = AddEnt("Root", -1)->id;
    int child = AddEnt("Child", root)->id;
    int grand = AddEnt("Grand", child)->id;
    int sibling = AddEnt("Sibling", -1)->id;
    // A non-zero local position lets the check after the move show z is still 3 in the new parent.
    GetEnt(grand)->transform.position = Vec3(1, 2, 3);
    EXPECT_FALSE(HierarchyDropEntity(root, grand)) << "a parent onto its own grandchild";
    EXPECT_FALSE(HierarchyDropEntity(root, root)) << "onto itself";
    EXPECT_FALSE(HierarchyDropEntity(999, root)) << "a missing entity";
    EXPECT_EQ(GetEnt(root)->parent, -1);
    // A valid drop rewrites both sides: Grand's parent field and the children lists of its old and
    // new parents.
    EXPECT_TRUE(HierarchyDropEntity(grand, sibling));
    EXPECT_EQ(GetEnt(grand)->parent, sibling);
    EXPECT_TRUE(GetEnt(child)->children.empty()) << "removed from its old parent's list";
    ASSERT_EQ(GetEnt(sibling)->children.size(), 1u);
    EXPECT_EQ(GetEnt(grand)->transform.position.z, 3.0f) << "local transform kept";
    // Dropping on the free area makes a row a root again.
    EXPECT_TRUE(HierarchyDropEntity(grand, -1));
    // Target -1 makes Grand a root again and empties Sibling's child list.
    EXPECT_EQ(GetEnt(grand)->parent, -1);
    EXPECT_TRUE(GetEnt(sibling)->children.empty());
}

// A source with light, liquid, mesh and rigid body components and one child; the duplicate gets "
// 2" appended to the name ("Water" becomes "Water 2"), every component value, a copy of the child
// subtree and the selection.
TEST_F(HierarchyOps, DuplicateFromTheTreeCopiesEverything) {
    Entity* src = AddEnt("Water", -1);
    src->hasLight = true;
    src->hasLiquid = true;
    src->liquid.waveHeight = 0.9f;
    src->hasMesh = true;
    src->mesh.shape = 3;
    src->hasRigidBody = true;
    src->rigidBody.mass = 7;
    src->transform.position = Vec3(4, 5, 6);
    int srcId = src->id;
    AddEnt("Kid", srcId);
    int copy = DuplicateEntityWithUndo(srcId);
    const Entity* d = GetEnt(copy);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->name, "Water 2");
    EXPECT_TRUE(d->hasLight) << "every component is copied";
    EXPECT_TRUE(d->hasLiquid);
    EXPECT_EQ(d->liquid.waveHeight, 0.9f);
    EXPECT_EQ(d->mesh.shape, 3);
    EXPECT_EQ(d->rigidBody.mass, 7.0f);
    EXPECT_EQ(d->transform.position.x, 4.0f);
    ASSERT_EQ(d->children.size(), 1u) << "children are copied";
    EXPECT_STREQ(GetEnt(d->children[0])->name, "Kid");
    EXPECT_EQ(g_selId, copy);
    // An unknown id returns -1, and the selection stays on the earlier copy.
    EXPECT_EQ(DuplicateEntityWithUndo(12345), -1);
    EXPECT_EQ(g_selId, copy) << "a failed duplicate keeps the selection";
    // A child's copy stays under the same parent.
    int kid = GetEnt(srcId)->children[0];
    // A duplicated child is placed under the original's parent, srcId, rather than becoming a
    // root.
    int kidCopy = DuplicateEntityWithUndo(kid);
    EXPECT_EQ(GetEnt(kidCopy)->parent, srcId);
}

// Deleting Child takes Grand with it (three entities become one), pushes one "Delete Entity" step
// and logs the name.
TEST_F(HierarchyOps, DeleteFromTheTreeCanBeUndone) {
    int root = AddEnt("Root", -1)->id;
    int child = AddEnt("Child", root)->id;
    AddEnt("Grand", child);
    // Emptying the log first means only this delete can produce the "Deleted Child" line searched
    // for below.
    LogClear();
    DeleteEntityWithUndo(child);
    EXPECT_EQ(g_ents.size(), 1u);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Delete Entity");
    bool logged = false;
    for (const auto& line : LogSnapshot())
        if (line.text.find("Deleted Child") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
    // Undo restores both entities and relinks Child under Root.
    PerformUndo();
    EXPECT_EQ(g_ents.size(), 3u);
    EXPECT_EQ(GetEnt(root)->children.size(), 1u);
    DeleteEntityWithUndo(4242);  // missing: nothing
    // The one step was taken off the undo stack by PerformUndo, and deleting a missing id pushed
    // nothing, so the stack stays empty.
    EXPECT_EQ(g_undoStack.size(), 0u);
    // CreateChildEntity names the new entity "Child", parents it to the given id, and returns -1
    // for a parent that does not exist.
    int c = CreateChildEntity(root);
    EXPECT_EQ(GetEnt(c)->parent, root);
    EXPECT_STREQ(GetEnt(c)->name, "Child");
    EXPECT_EQ(CreateChildEntity(4242), -1);
}

// A headless Dear ImGui context: no window, no GL.
class HeadlessEditor : public ::testing::Test {
protected:
    // Created in SetUp and destroyed in TearDown; each test gets its own context.
    ImGuiContext* ctx = nullptr;
    // Each test gets a 1600×900 headless context, an empty scene, reset camera and gizmo, g_state
    // 2 (the state in which the shortcut test expects keys to act), no play, a request for the
    // default layout and empty hooks.
    void SetUp() override {
        ctx = korvane::test::CreateHeadlessImGuiContext(ImVec2(1600, 900), true);
        korvane::test::ResetSceneModel();
        ResetEditorCamera();
        ResetGizmoState();
        g_state = 2;
        g_playing = false;
        g_useDefaultEditorLayout = true;
        g_editorHooks = EditorHooks();
    }
    void TearDown() override {
        // Hooks go back to empty before the context is destroyed, so stub panels set by a test do
        // not carry into the next one.
        g_editorHooks = EditorHooks();
        ImGui::DestroyContext(ctx);
        SetDefaultPanelVisibility();
    }
    // One full editor frame: the UI, then the global shortcuts on this frame's input, then Render
    // to close it; tests call it more than once because docking and tab order settle over frames.
    void Frame() {
        ImGui::NewFrame();
        RunEditorFrame();
        HandleGlobalEditorShortcuts();
        ImGui::Render();
    }
};

// Stand-ins for panels that live in other units: each is a plain window.
void InspectorStub() { ImGui::Begin("Inspector", &g_showInsp); ImGui::End(); }
void BrowserStub() { ImGui::Begin("Project Browser", &g_showAssets); ImGui::End(); }
void PreviewStub() { ImGui::Begin("Preview", &g_showPreviewPanel); ImGui::End(); }
void ScriptStub() { ImGui::Begin("Script Editor", &g_showScriptEditor); ImGui::End(); }
void ConsoleStub() { ImGui::Begin("Console", &g_showConsole); ImGui::End(); }
void ProfilerStub() { ImGui::Begin("Profiler", &g_showProf); ImGui::End(); }
void BuildStub() { ImGui::Begin("Build", &g_showBuild); ImGui::End(); }
void SettingsStub() { ImGui::Begin("Settings", &g_showSettings); ImGui::End(); }
void GameStub() { ImGui::Begin("Game", &g_showGame); ImGui::End(); }

// Returns a dock node's window names in tab order when it has a tab bar, else in its window list
// order; tabs without a window are skipped and an unknown node gives an empty list.
std::vector<std::string> Tabs(ImGuiID node) {
    std::vector<std::string> names;
    ImGuiDockNode* n = ImGui::DockBuilderGetNode(node);
    if (!n) return names;
    if (n->TabBar) {
        for (const ImGuiTabItem& t : n->TabBar->Tabs)
            if (t.Window) names.push_back(t.Window->Name);
    } else {
        for (ImGuiWindow* w : n->Windows) names.push_back(w->Name);
    }
    return names;
}

// Stub panels stand in for every hook, so each window the layout places can exist; the first frame
// builds the tree, clears g_useDefaultEditorLayout, sets g_forceLayoutSaveOnce and hides Profiler
// and Game.
TEST_F(HeadlessEditor, DefaultLayoutHasTheSpecifiedTreeRatiosAndTabs) {
    EditorHooks& h = g_editorHooks;
    h.inspectorPanel = InspectorStub;
    h.projectBrowserPanel = BrowserStub;
    h.previewPanel = PreviewStub;
    h.scriptEditorPanel = ScriptStub;
    h.consolePanel = ConsoleStub;
    h.profilerPanel = ProfilerStub;
    h.buildPanel = BuildStub;
    h.settingsPanel = SettingsStub;
    h.gamePanel = GameStub;
    g_showProf = g_showGame = true;  // the layout hides these again
    // Cleared first so the check after the frame shows the layout build set it.
    g_forceLayoutSaveOnce = false;
    Frame();
    EXPECT_FALSE(g_useDefaultEditorLayout);
    EXPECT_TRUE(g_forceLayoutSaveOnce);
    EXPECT_FALSE(g_showProf);
    EXPECT_FALSE(g_showGame);
    // The node ids the layout build recorded, used to find each split and tab group.
    const DefaultLayoutNodes& n = g_defaultLayoutNodes;
    ASSERT_NE(n.root, 0u);
    // Visible panels are docked in the very frame the tree was built.
    EXPECT_EQ(ImGui::FindWindowByName("Hierarchy")->DockId, n.left);
    EXPECT_EQ(ImGui::FindWindowByName("Viewport")->DockId, n.centerTop);

    // Show everything, so every tab exists.
    g_showProf = g_showBuild = g_showSettings = g_showGame = g_showPreviewPanel = g_showScriptEditor = true;
    // Two frames: the newly shown windows appear in the first and are in their nodes' tab bars by
    // the second.
    Frame();
    Frame();

    ImGuiDockNode* root = ImGui::DockBuilderGetNode(n.root);
    ASSERT_TRUE(root);
    // Each split names its parent node, the part under it, the axis of the parent's split and the
    // part's expected share along that axis; for example the left column should be 0.18 × 1600 ≈
    // 288 px of the root's width.
    struct Split {
        const char* what;
        unsigned parent, part;
        int axis;  // 0 x, 1 y
        float ratio;
    } splits[] = {
        {"left column", n.root, n.left, 0, 0.18f},
        {"right column", n.rest, n.right, 0, 0.24f},
        {"right bottom", n.right, n.rightBottom, 1, 0.34f},
        {"centre bottom", n.center, n.centerBottom, 1, 0.30f},
        {"console area", n.centerBottom, n.centerBottomRight, 0, 0.46f},
    };
    for (const Split& s : splits) {
        ImGuiDockNode* parent = ImGui::DockBuilderGetNode(s.parent);
        ImGuiDockNode* part = ImGui::DockBuilderGetNode(s.part);
        ASSERT_TRUE(parent && part) << s.what;
        EXPECT_EQ(part->ParentNode, parent) << s.what;
        EXPECT_EQ(int(parent->SplitAxis), s.axis) << s.what;
        // The share is measured along the split axis only, within 0.01 of the expected ratio.
        const float total = s.axis == 0 ? parent->Size.x : parent->Size.y;
        const float mine = s.axis == 0 ? part->Size.x : part->Size.y;
        EXPECT_NEAR(mine / total, s.ratio, 0.01f) << s.what;
    }
    // The root spans the whole 1600 px display width.
    EXPECT_NEAR(root->Size.x, 1600.0f, 0.5f);
    // The work area is the display below the main menu bar; 24 px stay free
    // at the bottom for the status bar.
    EXPECT_NEAR(root->Size.y, ImGui::GetMainViewport()->WorkSize.y - 24.0f, 0.5f);
    // Confirms the main menu bar took some height, so the root height check above is not just 900
    // − 24.
    EXPECT_LT(ImGui::GetMainViewport()->WorkSize.y, 900.0f);

    using V = std::vector<std::string>;
    EXPECT_EQ(Tabs(n.left), (V{"Hierarchy"}));
    // Tabs line up as their windows first appear (the panels' draw order).
    EXPECT_EQ(Tabs(n.centerTop), (V{"Viewport", "Script Editor", "Game"}));
    EXPECT_EQ(Tabs(n.rightTop), (V{"Inspector"}));
    EXPECT_EQ(Tabs(n.rightBottom), (V{"Preview"}));
    EXPECT_EQ(Tabs(n.centerBottomLeft), (V{"Project Browser"}));
    EXPECT_EQ(Tabs(n.centerBottomRight), (V{"Console", "Profiler", "Build", "Settings"}));
}

// The tab a dock node shows.
std::string FrontTab(ImGuiID node) {
    // VisibleWindow is the window whose tab the node shows; a missing node or one with none
    // visible gives an empty string.
    ImGuiDockNode* n = ImGui::DockBuilderGetNode(node);
    return n && n->VisibleWindow ? n->VisibleWindow->Name : "";
}

// Play brings the Game tab to the front of the centre node and stop brings Viewport back, two
// frames after each change; the second round checks the same when the Game window already exists.
TEST_F(HeadlessEditor, PlayBringsTheGameTabForwardAndStopTheViewportBack) {
    g_editorHooks.gamePanel = GameStub;
    Frame();
    Frame();
    const ImGuiID centre = g_defaultLayoutNodes.centerTop;
    EXPECT_EQ(FrontTab(centre), "Viewport");
    for (int round = 0; round < 2; ++round) {  // the second time the Game tab already exists
        g_playing = true;
        g_showGame = true;
        Frame();
        Frame();
        EXPECT_EQ(FrontTab(centre), "Game") << round;
        // Game sits in the wide centre node, so its width passes 800 px of the 1600 px display.
        EXPECT_GT(ImGui::FindWindowByName("Game")->Size.x, 800.0f) << "as wide as the scene view";
        g_playing = false;
        Frame();
        Frame();
        EXPECT_EQ(FrontTab(centre), "Viewport") << round;
    }
    // Docked elsewhere by the user: play leaves the tabs alone.
    ImGui::DockBuilderDockWindow("Game", g_defaultLayoutNodes.left);
    // Game now lives in the left node, so starting play leaves the centre node showing Viewport.
    Frame();
    g_playing = true;
    Frame();
    Frame();
    EXPECT_EQ(FrontTab(centre), "Viewport");
    g_playing = false;
    Frame();
    // Leaves Game hidden for the tests that follow.
    g_showGame = false;
}

// ResetEditorLayoutForProjectSwitch asks for the default layout again, forces a layout save, marks
// no layout as loaded for the project, brings back Hierarchy, Inspector, Project Browser and
// Console and hides the optional panels; the next frame rebuilds and docks Hierarchy in the left
// node.
TEST_F(HeadlessEditor, ResetLayoutHidesTheOptionalPanelsAndRebuilds) {
    Frame();
    g_showProf = g_showBuild = g_showSettings = g_showGame = g_showPreviewPanel = g_showScriptEditor = true;
    g_showHier = false;
    ResetEditorLayoutForProjectSwitch();
    EXPECT_TRUE(g_useDefaultEditorLayout);
    EXPECT_TRUE(g_forceLayoutSaveOnce);
    EXPECT_FALSE(g_layoutLoadedForProject);
    EXPECT_TRUE(g_showHier && g_showInsp && g_showAssets && g_showConsole);
    EXPECT_FALSE(g_showProf || g_showBuild || g_showSettings || g_showGame || g_showPreviewPanel ||
                 g_showScriptEditor);
    Frame();
    EXPECT_FALSE(g_useDefaultEditorLayout);
    EXPECT_EQ(ImGui::FindWindowByName("Hierarchy")->DockId, g_defaultLayoutNodes.left);
    SetupDefaultLayout(0);  // no dock space: nothing happens
}

// A chain of 200 nested entities, all expanded, draws exactly kHierarchyMaxDrawDepth rows, and the
// tree window's TreeDepth is back to 0, so every level pushed was popped even where the chain was
// cut off.
TEST_F(HeadlessEditor, DeepChainsStopAtTheDrawDepthLimit) {
    int parent = -1;
    // Each new entity is the previous one's child, making a chain 200 deep.
    for (int i = 0; i < 200; ++i) parent = AddEnt("Link", parent)->id;
    Frame();
    // Expanding everything after the first frame opens every row on the next one.
    g_hierarchyExpandAll = true;
    Frame();
    EXPECT_EQ(g_hierarchyRowsDrawn, kHierarchyMaxDrawDepth);
    ImGuiWindow* tree = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##htree")) tree = w;
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->DC.TreeDepth, 0) << "every level was popped";
    // Rows keep their open state; the next frame draws the same.
    Frame();
    EXPECT_EQ(g_hierarchyRowsDrawn, kHierarchyMaxDrawDepth);
}

// With 10000 root rows only those in the view are drawn: more than 5 and fewer than 200.
TEST_F(HeadlessEditor, WideScenesDrawOnlyVisibleRows) {
    for (int i = 0; i < 10000; ++i) AddEnt("Row", -1);
    Frame();
    Frame();
    EXPECT_GT(g_hierarchyRowsDrawn, 5);
    EXPECT_LT(g_hierarchyRowsDrawn, 200) << "rows outside the view are skipped";
    // The skipped rows still take their space: the tree scrolls to the end.
    ImGuiWindow* tree = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##htree")) tree = w;
    ASSERT_TRUE(tree);
    // Skipped rows still reserve their height, so the content is close to 10000 × the line height
    // with spacing, within 40 px.
    EXPECT_NEAR(tree->ContentSize.y, 10000 * ImGui::GetTextLineHeightWithSpacing(), 40.0f);
}

// Synthetic mouse input on the viewport image: a left click picks, a right
// click opens "VpCtx", a right drag orbits without opening it.
class HeadlessViewport : public HeadlessEditor {
protected:
    // Mouse and Button queue one event each and run a frame, so every move, press and release is
    // seen in a frame of its own.
    void Mouse(ImVec2 p) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        Frame();
    }
    void Button(int b, bool down) {
        ImGui::GetIO().AddMouseButtonEvent(b, down);
        Frame();
    }
    // Looks the popup up by the id "VpCtx" gets inside the Viewport window; a missing Viewport
    // window counts as closed.
    bool ContextMenuOpen() {
        ImGuiWindow* vp = ImGui::FindWindowByName("Viewport");
        return vp && ImGui::IsPopupOpen(vp->GetID("VpCtx"), ImGuiPopupFlags_None);
    }
    // WorldToScreen gives a point on the viewport image; adding g_vpImageMin moves it to display
    // coordinates. A failed projection is recorded as a test failure and the point is still
    // returned.
    ImVec2 OnImage(Vec3 world) {
        ImVec2 s;
        EXPECT_TRUE(WorldToScreen(world, s));
        return ImVec2(g_vpImageMin.x + s.x, g_vpImageMin.y + s.y);
    }
};

TEST_F(HeadlessViewport, ClickPicksRightClickOpensTheMenuRightDragOrbits) {
    // A cube at the origin, deselected; two frames give the viewport its size before any clicks.
    int cube = CreatePresetEntity(EntityPreset::Cube);
    g_selId = -1;
    Frame();
    Frame();
    ASSERT_GT(g_vpDispW, 200);
    Mouse(OnImage(Vec3(0, 0, 0)));
    Button(0, true);
    Button(0, false);
    EXPECT_EQ(g_selId, cube);

    // Empty sky above the cube: a right drag orbits and opens nothing...
    const ImVec2 sky(g_vpImageMin.x + g_vpDispW * 0.5f, g_vpImageMin.y + 30);
    const float yaw = g_camYaw;
    Mouse(sky);
    Button(1, true);
    // Six steps of 5 px move the mouse 30 px while the right button is held, enough to count as a
    // drag and turn the camera rather than open the menu.
    for (int i = 1; i <= 6; ++i) Mouse(ImVec2(sky.x + 5.0f * i, sky.y));
    Button(1, false);
    EXPECT_FALSE(ContextMenuOpen());
    EXPECT_NE(g_camYaw, yaw);

    // ... a left click there clears the selection ...
    Mouse(sky);
    Button(0, true);
    Button(0, false);
    EXPECT_EQ(g_selId, -1);

    // ... and a still right click opens the menu.
    Button(1, true);
    // No move between press and release, so the right click opens the context menu.
    Button(1, false);
    EXPECT_TRUE(ContextMenuOpen());
}

// With no camera the frame closes the preview and leaves the id at -1; with a stale id and one
// camera present, the preview stays open, takes that camera and shows its overlay window.
TEST_F(HeadlessEditor, CameraPreviewClosesWithoutACamera) {
    g_showPreview = true;
    g_pvCamId = -1;
    Frame();
    EXPECT_FALSE(g_showPreview);
    EXPECT_EQ(g_pvCamId, -1);
    int cam = CreatePresetEntity(EntityPreset::Camera);
    g_showPreview = true;
    g_pvCamId = 9999;  // a camera that is gone: the first one takes over
    Frame();
    EXPECT_TRUE(g_showPreview);
    EXPECT_EQ(g_pvCamId, cam);
    EXPECT_TRUE(ImGui::FindWindowByName("##CameraPreviewOverlay"));
    // Turned off so later tests do not draw the camera preview.
    g_showPreview = false;
}

// Each key is pressed and released in separate frames. With g_state 1, R leaves the gizmo in move
// mode; with g_state 2 it switches to scale.
TEST_F(HeadlessEditor, ShortcutsActOnlyInTheEditorState) {
    Frame();
    ImGuiIO& io = ImGui::GetIO();
    g_state = 1;
    io.AddKeyEvent(ImGuiKey_R, true);
    Frame();
    io.AddKeyEvent(ImGuiKey_R, false);
    Frame();
    EXPECT_EQ(g_gizmoMode, kGizmoMove);
    g_state = 2;
    io.AddKeyEvent(ImGuiKey_R, true);
    Frame();
    io.AddKeyEvent(ImGuiKey_R, false);
    Frame();
    EXPECT_EQ(g_gizmoMode, kGizmoScale);
    // With Ctrl held, R does nothing.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    // The Ctrl modifier and the LeftCtrl key are both sent so the modifier state and the key state
    // agree; W with Ctrl held leaves the gizmo in scale.
    io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
    io.AddKeyEvent(ImGuiKey_W, true);
    Frame();
    io.AddKeyEvent(ImGuiKey_W, false);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    Frame();
    EXPECT_EQ(g_gizmoMode, kGizmoScale);
}

} // namespace
