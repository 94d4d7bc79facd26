// The undo-recording edit widgets driven through headless Dear ImGui frames:
// idle frames capture nothing, a continuous edit is one entry holding the
// state before it, a click without a change leaves no entry and a clean
// scene, discrete edits push one entry, typed input is clamped.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorTools.h"
#include "editor/ui/frame/EditorFrame.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"

using korvane::test::HeadlessUi;

namespace {

// Draws one row of each edit widget kind over a single entity and the engine settings, then
// settles the pending edit and checks for shortcuts, as one editor frame would.
class EditWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetEditWidgets();
        id = AddEnt("Box", -1)->id;
        // Starts with a clean scene, so any test can tell whether an edit has marked it dirty.
        g_sceneDirty = false;
        g_uniformScaleLock = false;
        ConfigureEditWidgetInput(ImGui::GetIO());
        // HeadlessUi calls Draw once for each simulated frame.
        ui.draw = [this] { Draw(); };
        // Two frames lay out and record every named widget before a test looks one up by name.
        ui.Frames(2);
    }
    void TearDown() override {
        ResetEditWidgets();
        korvane::test::ResetSceneModel();
    }
    // Looks the entity up by id on each call instead of keeping a reference across frames and
    // undo.
    Entity& E() { return *GetEnt(id); }
    void Draw() {
        Entity& e = E();
        EditFloat("##mass", &e.rigidBody.mass, 0.1f, 0.01f, 10000.0f, "Change Rigid Body Mass");
        // Each RecordItem names the widget drawn just before it, so tests can click, drag or find
        // its rectangle by that name; Position and Scale are not named.
        ui.RecordItem("mass");
        EditText("##name", e.name, sizeof(e.name), "Rename Entity");
        ui.RecordItem("name");
        EditCheckbox("Enabled", &e.enabled, "Toggle Entity Enabled");
        ui.RecordItem("enabled");
        EditColor4("##color", &e.light.color.x, "Change Light Color");
        ui.RecordItem("color");
        EditVec3("Position", &e.transform.position, 0.1f, -FLT_MAX, FLT_MAX, "Change Position", false);
        EditVec3("Scale", &e.transform.scale, 0.1f, 0.01f, 100.0f, "Change Scale", true);
        // An integer field edited through a float drag with a step of 10, clamped to the range 1
        // to 10000.
        EditIntAsFloat("##maxp", &e.emitter.maxParticles, 10.0f, 1.0f, 10000.0f, "Change Max Particles");
        ui.RecordItem("maxp");
        EditInt("##lights", &g_engine.maxLights, 1.0f, 1, 32, "Change Max Lights");
        ui.RecordItem("lights");
        static const char* const shapes[] = {"Box", "Sphere", "Capsule", "Mesh"};
        EditCombo("##shape", &e.collider.shape, shapes, 4, "Change Collider Shape");
        ui.RecordItem("shape");
        // Runs after every widget in the frame, so an edit that ended this frame is settled before
        // the next frame starts.
        SettlePendingEdit();
        // The shortcut decision reads the same frame's input, so a test can tell whether keys
        // typed into a field would also have fired a shortcut.
        const EditorShortcut s = DecideEditorShortcut(ReadShortcutInput());
        if (s != EditorShortcut::None) shortcuts.push_back(s);
    }
    std::vector<EditorShortcut> shortcuts;  // every shortcut the frames' keys would have run
    HeadlessUi ui;
    int32_t id = -1;
};

TEST_F(EditWidgetsTest, IdleFramesCaptureNothing) {
    // Hovering and idle frames must take no snapshot at all, not just leave the undo stack empty.
    uint64_t before = g_editSnapshotCount;
    ui.Frames(10);
    ui.MoveTo(ui.Center("mass"));  // hovering is not editing
    ui.Frames(5);
    EXPECT_EQ(g_editSnapshotCount, before);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_sceneDirty);
}

TEST_F(EditWidgetsTest, DragIsOneEntryWithThePreDragValue) {
    ASSERT_FLOAT_EQ(E().rigidBody.mass, 1.0f);
    ui.Drag("mass", ImVec2(3, 0), 30);
    EXPECT_GT(E().rigidBody.mass, 1.0f);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Change Rigid Body Mass");
    // The single entry holds the scene as it was before the drag, with the mass still 1.0, not any
    // value from partway through.
    const SceneSnapshot& s = g_undoStack.back().snapshot;
    ASSERT_EQ(s.ents.size(), 1u);
    EXPECT_FLOAT_EQ(s.ents[0].rigidBody.mass, 1.0f);
    EXPECT_FALSE(g_undoPendingActive);
    EXPECT_FALSE(EditPendingOpen());
    EXPECT_TRUE(g_sceneDirty);
    // Undo brings back the mass from before the drag.
    PerformUndo();
    EXPECT_FLOAT_EQ(E().rigidBody.mass, 1.0f);
}

TEST_F(EditWidgetsTest, ClickWithoutChangeLeavesNoEntryAndACleanScene) {
    struct Case {
        const char* item;
        const char* why;
    } cases[] = {{"name", "click into the name field and leave"}, {"mass", "click a drag without moving"}};
    for (const Case& c : cases) {
        ui.Click(c.item);
        ui.Frames(2);
        // Leaving the widget and running two more frames lets it deactivate, which is when an
        // unchanged edit would have pushed an entry.
        ui.ClickAway();
        ui.Frames(2);
        EXPECT_TRUE(g_undoStack.empty()) << c.why;
        EXPECT_FALSE(g_undoPendingActive) << c.why;
        EXPECT_FALSE(g_sceneDirty) << c.why;
    }
}

TEST_F(EditWidgetsTest, TypingIsOneEntryPerEdit) {
    ui.Click("name");
    ui.Key(ImGuiKey_A, true);  // select all
    ui.Type("C");
    ui.Type("r");
    ui.Type("ate");
    EXPECT_STREQ(E().name, "Crate");
    // While the field keeps focus the edit stays pending, and the entry is pushed only after focus
    // leaves it.
    EXPECT_TRUE(g_undoStack.empty());  // still editing: pending
    EXPECT_TRUE(g_undoPendingActive);
    ui.ClickAway();
    ui.Frames(2);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Rename Entity");
    EXPECT_STREQ(g_undoStack.back().snapshot.ents[0].name, "Box");
    EXPECT_FALSE(g_undoPendingActive);
}

TEST_F(EditWidgetsTest, OneClickOnANumberStartsTypingAndDigitsNeverReachShortcuts) {
    // The test sets this global state and resets it to 0 at the end.
    g_state = 2;
    struct Case {
        const char* item;
        const char* typed;
        float expect;
    } cases[] = {{"mass", "120", 120.0f}, {"mass", "-3", 0.01f}, {"lights", "3", 3.0f}};
    for (const Case& c : cases) {
        shortcuts.clear();
        ui.Click(c.item);  // press and release without moving
        ui.Frames(1);
        EXPECT_TRUE(ImGui::GetIO().WantTextInput) << c.item << ": a single click starts text entry";
        ui.Key(ImGuiKey_A, true);
        for (const char* p = c.typed; *p; ++p) {
            const char one[2] = {*p, 0};
            // Maps '-' to the Minus key and each digit to the matching number key.
            ImGuiKey key = *p == '-' ? ImGuiKey_Minus : ImGuiKey(ImGuiKey_0 + (*p - '0'));
            ImGui::GetIO().AddKeyEvent(key, true);  // the key and its character, as a keyboard sends them
            ui.Type(one);
            ImGui::GetIO().AddKeyEvent(key, false);
            ui.Frames(1);
        }
        ui.Key(ImGuiKey_Enter);
        ui.Frames(2);
        EXPECT_TRUE(shortcuts.empty()) << c.typed << " reached a shortcut";
        if (c.item == std::string("mass")) EXPECT_FLOAT_EQ(E().rigidBody.mass, c.expect) << c.typed;
        else EXPECT_EQ(g_engine.maxLights, int(c.expect));
    }
    // Outside a field the same digit is a shortcut again.
    shortcuts.clear();
    // With no field active, the key for 2 runs the wireframe view shortcut.
    ui.Key(ImGuiKey_2);
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0], EditorShortcut::ViewWireframe);
    // A drag still drags.
    const float before = E().rigidBody.mass;
    ui.Drag("mass", ImVec2(3, 0), 20);
    EXPECT_GT(E().rigidBody.mass, before);
    // A drag that moves does not switch to text entry.
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    g_state = 0;
}

TEST_F(EditWidgetsTest, DiscreteEditsPushOneEntryEach) {
    ui.Click("enabled");
    ui.Frames(2);
    EXPECT_FALSE(E().enabled);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Toggle Entity Enabled");
    EXPECT_TRUE(g_undoStack.back().snapshot.ents[0].enabled);
    // The second toggle pushes its entry at once, with no extra frames needed.
    ui.Click("enabled");
    EXPECT_EQ(g_undoStack.size(), 2u);
    EXPECT_FALSE(g_undoPendingActive);
}

TEST_F(EditWidgetsTest, ColourThroughThePickerPopupIsOneEntry) {
    // The swatch at the right end of the colour edit opens the picker.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    float frameH = ImGui::GetFrameHeight();
    ImVec2 itemMax = ui.Rect("color").Max;
    // The centre of the square swatch, one frame-height wide, at the right end of the colour
    // widget.
    ImVec2 swatch(itemMax.x - frameH * 0.5f, itemMax.y - frameH * 0.5f);
    ui.Click(swatch);
    ui.Frames(2);
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "picker did not open";
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_TRUE(popup);
    // A point inside the open picker, offset from where its content starts, from which the drag
    // runs.
    ImVec2 sv(popup->DC.CursorStartPos.x + 30, popup->DC.CursorStartPos.y + 60);
    ui.Drag(sv, ImVec2(2, 1), 20);
    ui.Frames(2);
    EXPECT_NE(E().light.color.y, 1.0f);
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Change Light Color");
    // The entry keeps the green value from before the picker changed it.
    EXPECT_FLOAT_EQ(g_undoStack.back().snapshot.ents[0].light.color.y, 1.0f);
    EXPECT_FALSE(g_undoPendingActive);
    EXPECT_FALSE(EditPendingOpen());
}

TEST_F(EditWidgetsTest, TypedInputIsClamped) {
    struct Case {
        const char* item;
        const char* typed;
        const char* why;
    } cases[] = {{"mass", "0", "mass never 0"}, {"mass", "-5", "negative mass"}, {"lights", "99", "max lights"},
                 {"maxp", "0", "max particles"}, {"mass", "nan", "not a number"}};
    for (const Case& c : cases) {
        // Ctrl-click puts a numeric field straight into text entry.
        ui.CtrlClick(c.item);
        ui.Key(ImGuiKey_A, true);
        ui.Type(c.typed);
        ui.Key(ImGuiKey_Enter);
        ui.Frames(2);
        EXPECT_GE(E().rigidBody.mass, 0.01f) << c.why;
        EXPECT_LE(g_engine.maxLights, 32) << c.why;
        EXPECT_GE(g_engine.maxLights, 1) << c.why;
        EXPECT_GE(E().emitter.maxParticles, 1) << c.why;
        EXPECT_TRUE(std::isfinite(E().rigidBody.mass)) << c.why;
    }
    // The last mass inputs are -5 and nan; -5 clamps to 0.01, and nan leaves a finite mass of
    // 0.01. 99 clamps lights to 32, and 0 clamps particles to 1.
    EXPECT_FLOAT_EQ(E().rigidBody.mass, 0.01f);
    EXPECT_EQ(g_engine.maxLights, 32);
    EXPECT_EQ(E().emitter.maxParticles, 1);
    EXPECT_FALSE(g_undoPendingActive);
}

TEST_F(EditWidgetsTest, IntegerFieldsMoveInWholeSteps) {
    ui.Drag("maxp", ImVec2(1, 0), 5);
    int v = E().emitter.maxParticles;
    // With a step of 10 the value stays a multiple of 10.
    EXPECT_GT(v, 500);
    EXPECT_EQ(v % 10, 0);
    EXPECT_EQ(g_undoStack.size(), 1u);
    ui.Drag("lights", ImVec2(-4, 0), 40);
    EXPECT_EQ(g_engine.maxLights, 1);
    ASSERT_EQ(g_undoStack.size(), 2u);  // one per drag, not per frame
    // One entry per drag, holding the value from before it: 32, before the drag pulled it down to
    // the minimum of 1.
    EXPECT_EQ(g_undoStack.back().snapshot.Engine().maxLights, 32);
}

TEST(UniformScale, KeepsTheRatioWithinTheRange) {
    struct Row {
        Vec3 old, now;
        int k;
        Vec3 expect;
        const char* why;
    } rows[] = {
        {{2, 3, 5}, {4, 3, 5}, 0, {4, 6, 10}, "X doubled"},
        {{2, 3, 60}, {4, 3, 60}, 0, {4, 6, 100}, "clamped at the top"},
        {{1, 0.02f, 1}, {1, 0.02f, 0.1f}, 2, {0.1f, 0.01f, 0.1f}, "clamped at the bottom"},
        {{0, 2, 3}, {0.5f, 2, 3}, 0, {0.5f, 1, 1.5f}, "old zero counts as one"},
    };
    for (const Row& r : rows) {
        Vec3 v = r.now;
        // Axis k was edited from old to v, and the other axes scale by the same ratio, clamped to
        // the range 0.01 to 100. For example, x going from 2 to 4 doubles y from 3 to 6 and z from
        // 5 to 10, while a z of 60 would reach 120 and stops at 100. An old value of 0 counts as
        // 1, so x going from 0 to 0.5 halves y to 1 and z to 1.5.
        ApplyUniformScaleRatio(r.old, v, r.k, 0.01f, 100.0f);
        EXPECT_FLOAT_EQ(v.x, r.expect.x) << r.why;
        EXPECT_FLOAT_EQ(v.y, r.expect.y) << r.why;
        EXPECT_FLOAT_EQ(v.z, r.expect.z) << r.why;
    }
}

}  // namespace
