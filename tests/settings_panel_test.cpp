// The settings window: when the style is re-applied, what each reset button
// restores, scene values edited there as undo steps that mark the scene
// dirty, preferences that record nothing, and every tab drawn in a headless
// frame without identifier conflicts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorTools.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/frame/EditorFrame.h"
#include "editor/ui/settings/SettingsPanel.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"
#include "tests/support/UiClick.h"

using korvane::test::HeadlessUi;

namespace {

// True only when the newest log entry has exactly this text and level 2, so a later message of any
// level makes the check fail.
bool LastLogIs(const char* text) {
    auto entries = LogSnapshot();
    return !entries.empty() && entries.back().text == text && entries.back().level == 2;
}

// Puts every preference a reset button or a test touches back to its starting value, including the
// record of the last applied style, so no test inherits another's edits.
void ResetPreferences() {
    g_editorTheme = 0;
    g_editorFontScale = 1.0f;
    g_editorAutoSave = true;
    g_cameraNavSpeed = 1.0f;
    g_showGrid = true;
    g_snapGrid = false;
    g_gridSnap = 1.0f;
    g_vpResScale = 0;
    g_buildPlatform = kDefaultBuildPlatform;
    g_buildConfig = kDefaultBuildConfig;
    g_editorStyleApplied = EditorStyleApplied();
}

// Each test starts with a fresh scene model, widgets, preferences, log and UI probes, with
// Settings open and play mode off; TearDown closes Settings again.
class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetEditWidgets();
        ResetPreferences();
        g_showSettings = true;
        g_playing = false;
        LogClear();
        UiProbeClear();
    }
    void TearDown() override {
        korvane::test::ResetSceneModel();
        ResetPreferences();
        g_showSettings = false;
    }
};

// EditorStyleNeedsApply clamps the scale to 0.5–2, reads a non-finite scale as 1 and themes 2 or
// unknown as 0, then compares with the last applied pair. For example, last {1, 0} with scale 3
// clamps to 2, which differs by more than 0.0001, so it applies and reports 2 and 0.
TEST(EditorStyle, AppliedOnlyWhenScaleOrThemeChanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        EditorStyleApplied last;
        float scale;
        int32_t theme;
        bool applies;
        float appliedScale;
        int32_t appliedTheme;
        const char* why;
    } rows[] = {
        {{-1.0f, -999}, 1.0f, 0, true, 1.0f, 0, "first call after start-up"},
        {{1.0f, 0}, 1.0f, 0, false, 1.0f, 0, "nothing changed"},
        {{1.0f, 0}, 1.0f, 2, false, 1.0f, 0, "System reads as Dark: no re-application"},
        {{1.0f, 0}, 1.0f, 1, true, 1.0f, 1, "Light"},
        {{1.0f, 1}, 1.0f, 2, true, 1.0f, 0, "Light to System"},
        {{1.0f, 0}, 3.0f, 0, true, 2.0f, 0, "scale clamped to 2"},
        {{2.0f, 0}, 5.0f, 0, false, 2.0f, 0, "still 2 after the clamp"},
        {{0.5f, 0}, 0.1f, 0, false, 0.5f, 0, "clamped to 0.5"},
        {{1.0f, 0}, 1.00005f, 0, false, 1.00005f, 0, "below the 0.0001 tolerance"},
        {{1.0f, 0}, nan, 0, false, 1.0f, 0, "a non-finite scale reads as 1"},
        {{1.0f, 0}, 1.0f, 7, false, 1.0f, 0, "an unknown theme reads as Dark"},
    };
    for (const Row& r : rows) {
        // The starting values 0 and -1 match no expected output, so each row also proves both
        // outputs are written when nothing is applied.
        float scale = 0;
        int32_t theme = -1;
        EXPECT_EQ(EditorStyleNeedsApply(r.last, r.scale, r.theme, &scale, &theme), r.applies) << r.why;
        EXPECT_FLOAT_EQ(scale, r.appliedScale) << r.why;
        EXPECT_EQ(theme, r.appliedTheme) << r.why;
    }
}

TEST_F(SettingsPanelTest, ResetButtonsRestoreTheirDefaults) {
    g_editorTheme = 1;
    g_editorFontScale = 1.7f;
    g_editorAutoSave = false;
    ResetEditorSettingsTab();
    EXPECT_EQ(g_editorTheme, 0);
    EXPECT_EQ(g_editorFontScale, 1.0f);
    EXPECT_TRUE(g_editorAutoSave);
    EXPECT_TRUE(LastLogIs("Editor settings reset to defaults."));

    g_cameraNavSpeed = 7.0f;
    g_gridSnap = 25.0f;
    g_vpResScale = 2;
    ResetViewportSettingsTab();
    EXPECT_EQ(g_cameraNavSpeed, 1.0f);
    EXPECT_EQ(g_gridSnap, 1.0f);
    EXPECT_EQ(g_vpResScale, 0);
    // Preference resets must leave the undo history alone.
    EXPECT_TRUE(g_undoStack.empty()) << "only preferences changed: nothing to undo";
    EXPECT_TRUE(LastLogIs("Viewport settings reset to defaults."));

    g_engine.fogDensity = 0.15f;
    g_engine.contactShadowStrength = 0.1f;
    g_engine.spareInt = 99;
    g_ambientStrength = 1.5f;
    g_lightingExposure = 3.0f;
    ResetRenderSettingsTab();
    // Comparing every byte with a default-built EngineRenderSettings also catches fields the tab
    // never shows, such as spareInt.
    EXPECT_TRUE(korvane::test::SameBytes(g_engine, EngineRenderSettings())) << "contact shadows and the spare too";
    EXPECT_EQ(g_ambientStrength, 0.1f);
    EXPECT_EQ(g_lightingExposure, 1.15f);
    EXPECT_TRUE(LastLogIs("Render settings reset to defaults."));

    g_buildPlatform = 2;
    g_buildConfig = 0;
    ResetBuildSettingsTab();
    EXPECT_EQ(g_buildPlatform, 1) << "the host's platform: Linux";
    EXPECT_EQ(g_buildConfig, 1);
    EXPECT_TRUE(LastLogIs("Build settings reset to defaults."));
}

// Render values belong to the scene, so their reset is one labelled undo step that marks the scene
// dirty, and undoing it restores every value at once.
TEST_F(SettingsPanelTest, ResetsOfSceneValuesAreOneUndoStep) {
    g_lightingExposure = 3.0f;
    g_engine.bloomIntensity = 1.5f;
    ResetRenderSettingsTab();
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Reset Render Settings");
    EXPECT_TRUE(g_sceneDirty);
    PerformUndo();
    EXPECT_EQ(g_lightingExposure, 3.0f);
    EXPECT_EQ(g_engine.bloomIntensity, 1.5f);

    // Two resets in a row leave exactly one entry, because the second finds every value already at
    // its default and records nothing.
    UndoClearHistory();
    ResetRenderSettingsTab();  // already the defaults
    ResetRenderSettingsTab();
    EXPECT_EQ(g_undoStack.size(), 1u) << "a reset that changes nothing records nothing";

    UndoClearHistory();
    // Cleared here so the later check shows this viewport reset did not dirty the scene, whatever
    // the render resets above did.
    g_sceneDirty = false;
    g_showGrid = false;
    g_snapGrid = true;
    ResetViewportSettingsTab();
    EXPECT_TRUE(g_showGrid);
    EXPECT_FALSE(g_snapGrid);
    EXPECT_TRUE(g_undoStack.empty()) << "the grid toggles are view preferences, not scene edits";
    EXPECT_FALSE(g_sceneDirty);
}

struct SettingsUi {
    HeadlessUi ui;
    SettingsUi() {
        // With conflict highlighting on, ImGui counts identifier conflicts in
        // DebugDrawIdConflictsCount, which OpenTab and the tab test read.
        ImGui::GetIO().ConfigDebugHighlightIdConflicts = true;
        // SettingsPanel opens its own window, so the draw only pins that window to a fixed 620 by
        // 760 area where probe positions stay stable.
        ui.ownWindow = false;
        ui.draw = [] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(620, 760));
            SettingsPanel();
        };
        // Three frames let the layout settle before any probe is looked up.
        ui.Frames(3);
    }
    bool OpenTab(const char* label) {
        std::string probe = std::string("settings.tab.") + label;
        // False when the tab's probe cannot be clicked; each frame the click needs comes from
        // ui.Frame.
        if (!korvane::test::ClickProbe(probe.c_str(), [this] { ui.Frame(); })) return false;
        ui.Frames(2);
        // Two more frames draw the opened tab before its conflicts are counted.
        return ImGui::GetCurrentContext()->DebugDrawIdConflictsCount == 0;
    }
};

TEST_F(SettingsPanelTest, EveryTabDrawsWithoutIdConflictsAndIdleFramesRecordNothing) {
    SettingsUi s;
    // Drawing a tab without input must take no edit snapshot, add no undo step and leave the scene
    // clean.
    const uint64_t before = g_editSnapshotCount;
    for (const char* tab : {"Editor", "Viewport", "Render", "Build", "About"}) {
        EXPECT_TRUE(s.OpenTab(tab)) << tab;
        s.ui.Frames(3);
        EXPECT_EQ(ImGui::GetCurrentContext()->DebugDrawIdConflictsCount, 0) << tab;
    }
    EXPECT_EQ(g_editSnapshotCount, before);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_sceneDirty);
}

TEST_F(SettingsPanelTest, RenderTabDragMarksTheSceneDirtyAndUndoesAsOneStep) {
    SettingsUi s;
    ASSERT_TRUE(s.OpenTab("Render"));
    float x, y, w, h;
    ASSERT_TRUE(UiProbeFind("settings.render.exposure", &x, &y, &w, &h));
    // The drag starts 20% into the field and halfway down it, so it grabs the widget and drags it
    // to the right.
    s.ui.Drag(ImVec2(x + w * 0.2f, y + h / 2), ImVec2(6, 0), 30);
    EXPECT_NE(g_lightingExposure, 1.15f);
    // The dragged exposure must stay within 0.1 to 5.
    EXPECT_GE(g_lightingExposure, 0.1f);
    EXPECT_LE(g_lightingExposure, 5.0f);
    EXPECT_TRUE(g_sceneDirty);
    // The whole drag, however many frames it spans, becomes one undo step.
    ASSERT_EQ(g_undoStack.size(), 1u) << "one step for the whole drag";
    EXPECT_STREQ(g_undoStack.back().label, "Change Lighting Exposure");
    // No edit may still be pending once the drag has ended.
    EXPECT_FALSE(g_undoPendingActive);
    PerformUndo();
    EXPECT_EQ(g_lightingExposure, 1.15f);
}

TEST_F(SettingsPanelTest, PreferencesRecordNothingAndLeaveTheSceneClean) {
    SettingsUi s;
    ASSERT_TRUE(s.OpenTab("Viewport"));
    float x, y, w, h;
    ASSERT_TRUE(UiProbeFind("settings.viewport.speed", &x, &y, &w, &h));
    // Camera speed is a preference: it rises, stays at or below 10, and records no undo step.
    s.ui.Drag(ImVec2(x + w * 0.1f, y + h / 2), ImVec2(8, 0), 20);
    EXPECT_GT(g_cameraNavSpeed, 1.0f);
    EXPECT_LE(g_cameraNavSpeed, 10.0f);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_FALSE(g_sceneDirty);
}

TEST_F(SettingsPanelTest, ResetResponsiveLayoutKeepsSavingToTheProjectsLayout) {
    g_layoutLoadedForProject = true;
    g_useDefaultEditorLayout = false;
    g_forceLayoutSaveOnce = false;
    g_showSettings = true;
    g_showGame = true;
    // Resetting the layout switches to the default layout and forces one save, but keeps the
    // project's layout loaded; its default visibility hides Settings and Game.
    ResetEditorLayoutToDefault();
    EXPECT_TRUE(g_layoutLoadedForProject) << "later saves still go to this project's files";
    EXPECT_TRUE(g_useDefaultEditorLayout);
    EXPECT_TRUE(g_forceLayoutSaveOnce);
    EXPECT_FALSE(g_showSettings) << "the default visibility closes Settings itself";
    EXPECT_FALSE(g_showGame);
    // A project switch clears the loaded flag so the next project's layout is read again.
    ResetEditorLayoutForProjectSwitch();
    EXPECT_FALSE(g_layoutLoadedForProject) << "a switch reads the next project's layout afresh";
    // TearDown does not reset these two flags, so the test puts them back itself.
    g_useDefaultEditorLayout = false;
    g_forceLayoutSaveOnce = false;
}

} // namespace
