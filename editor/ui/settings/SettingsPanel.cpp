/*
 * Draws the Settings window as a tab bar of five tabs, each editing a group of globals, and turns
 * theme and font scale into the toolkit's style. Preference widgets edit a local copy and write
 * back only a finite value clamped to the widget's range. The render tab's scene values go through
 * the shared Edit helpers instead. Each tab ends in a reset button that calls the matching
 * Reset...Tab function, which restores defaults and logs one line. The panel calls
 * SettlePendingEdit every frame, whether or not the window was drawn.
 */
#include "editor/ui/settings/SettingsPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"

#include "engine/core/Version.h"

#include "editor/legacy/shell/LayoutState.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/UndoSnapshot.h"
#include "editor/legacy/update/UpdateJob.h"
#include "editor/ui/common/EditWidgets.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTools.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/settings/UpdateWindow.h"

// Starts at the sentinel values from the header; ApplyEditorSettings compares against it and
// updates it after each apply.
EditorStyleApplied g_editorStyleApplied;

namespace {

// Each combo stores an index into one of these arrays, so reordering an entry changes what an
// already stored index selects.
const char* const kThemes[] = {"Dark", "Light", "System"};
const char* const kResolutions[] = {"1x", "2x supersample", "3x supersample"};
const char* const kPlatforms[] = {"Windows", "Linux", "macOS"};
const char* const kConfigs[] = {"Debug", "Release", "Shipping"};

// A height of 0 lets the toolkit choose the height, and the remaining content width makes the
// button span the row.
bool FullWidthButton(const char* label) { return ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 0)); }

// The tab's closing reset button: spacing, separator, spacing, then a
// full-width button in the settings' muted colours.
bool ResetButton(const char* label, bool enabled = true) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Button, ThemePick(IM_COL32(44, 48, 58, 255), IM_COL32(214, 218, 228, 255)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ThemePick(IM_COL32(58, 64, 78, 255), IM_COL32(200, 206, 220, 255)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ThemePick(IM_COL32(70, 78, 96, 255), IM_COL32(186, 194, 212, 255)));
    ImGui::BeginDisabled(!enabled);
    bool clicked = FullWidthButton(label);
    ImGui::EndDisabled();
    // Pops exactly the three colours pushed above, so the style stack stays balanced whether or
    // not the button was clicked.
    ImGui::PopStyleColor(3);
    // The result is false whenever enabled is false, whatever the button reported.
    return clicked && enabled;
}

// A preference slider (not a scene value): typed input is clamped too.
bool PreferenceSlider(const char* label, float* v, float vmin, float vmax) {
    // Works on a copy, so a rejected or non-finite value never reaches *v.
    float copy = *v;
    if (!ImGui::SliderFloat(label, &copy, vmin, vmax, "%.3f", ImGuiSliderFlags_AlwaysClamp)) return false;
    // A non-finite value returns false and leaves *v untouched, so callers skip their apply step.
    if (!std::isfinite(copy)) return false;
    *v = ClampEditValue(copy, vmin, vmax);
    return true;
}

bool PreferenceCombo(const char* label, int32_t* v, const char* const* items, int count) {
    // An out-of-range stored value is shown as the nearest entry: with count 3, -3 shows item 0
    // and 7 shows item 2. *v changes only when the person picks an item.
    int copy = std::clamp(int(*v), 0, count - 1);
    if (!ImGui::Combo(label, &copy, items, count)) return false;
    *v = copy;
    return true;
}

void EditorTab() {
    // Only a committed change calls ApplyEditorSettings, which still does nothing if the effective
    // style is unchanged. For example, switching Dark to System keeps theme 0.
    if (PreferenceCombo("Theme", &g_editorTheme, kThemes, 3)) ApplyEditorSettings();
    if (PreferenceSlider("Font Scale", &g_editorFontScale, 0.5f, 2.0f)) ApplyEditorSettings();
    ImGui::Checkbox("Auto-save current scene every 30s", &g_editorAutoSave);
    ImGui::TextDisabled("Auto-save writes only when the scene already has a file path.");
    // The hook is checked first, so the button does nothing when no layout reset is installed.
    if (FullWidthButton("Reset Responsive Layout") && g_editorHooks.resetEditorLayout) g_editorHooks.resetEditorLayout();
    if (ResetButton("Reset Editor Tab To Defaults")) ResetEditorSettingsTab();
}

void ViewportTab() {
    // Camera speed and viewport resolution are written directly, with no extra call. Show Grid and
    // Snap call ViewPreferenceChanged on each toggle.
    PreferenceSlider("Camera Speed", &g_cameraNavSpeed, 0.1f, 10.0f);
    UiProbeLastItem("settings.viewport.speed");
    if (ImGui::Checkbox("Show Grid", &g_showGrid)) ViewPreferenceChanged();
    if (ImGui::Checkbox("Snap", &g_snapGrid)) ViewPreferenceChanged();
    // Same copy-then-commit pattern as PreferenceSlider: a non-finite drag result is dropped and
    // the rest is clamped to [0.1, 100].
    float grid = g_gridSnap;
    if (ImGui::DragFloat("Grid Size", &grid, 0.1f, 0.1f, 100.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp) &&
        std::isfinite(grid))
        g_gridSnap = ClampEditValue(grid, 0.1f, 100.0f);
    PreferenceCombo("Viewport Resolution", &g_vpResScale, kResolutions, 3);
    if (ResetButton("Reset Viewport Tab To Defaults")) ResetViewportSettingsTab();
}

void RenderTab() {
    // The last argument of each Edit helper names the step that helper records for the change.
    EditColor3("Sky Top", g_engine.skyTopColor, "Change Sky Top Color");
    EditColor3("Sky Horizon", g_engine.skyHorizonColor, "Change Sky Horizon Color");
    EditColor3("Fog Color", g_engine.fogColor, "Change Fog Color");
    EditFloat("Fog Density", &g_engine.fogDensity, 0.0005f, 0.0f, 0.2f, "Change Fog Density");
    EditSliderFloat("Exposure", &g_lightingExposure, 0.1f, 5.0f, "Change Lighting Exposure");
    UiProbeLastItem("settings.render.exposure");
    EditSliderFloat("Ambient", &g_ambientStrength, 0.0f, 2.0f, "Change Ambient Strength");
    EditSliderFloat("Ambient Occlusion", &g_engine.ambientOcclusion, 0.0f, 1.0f, "Change Ambient Occlusion");
    EditSliderFloat("Bloom", &g_engine.bloomIntensity, 0.0f, 2.0f, "Change Bloom");
    EditSliderFloat("Shadow Softness", &g_engine.shadowSoftness, 0.0f, 1.0f, "Change Shadow Softness");
    // No scene file stores the contact shadows: a preference, not a scene edit.
    PreferenceSlider("Contact Shadows", &g_engine.contactShadowStrength, 0.0f, 1.0f);
    EditFloat("Shadow Distance", &g_engine.shadowDistance, 1.0f, 10.0f, 500.0f, "Change Shadow Distance");
    // The light count is limited to 1..32, with a drag speed of 1 per pixel.
    EditInt("Max Realtime Lights", &g_engine.maxLights, 1.0f, 1, 32, "Change Max Lights");
    if (ResetButton("Reset Render Tab To Defaults")) ResetRenderSettingsTab();
}

void BuildTab() {
    PreferenceCombo("Platform", &g_buildPlatform, kPlatforms, 3);
    PreferenceCombo("Config", &g_buildConfig, kConfigs, 3);
    ImGui::TextDisabled("These defaults are shared with the Build panel.");
    if (ResetButton("Reset Build Tab To Defaults")) ResetBuildSettingsTab();
}

void AboutTab() {
    ImGui::TextColored(ReadableTextColor(ImVec4(0.0f, 0.48f, 1.0f, 1.0f)), "Korvane SDK v" KORVANE_VERSION " - Korvane Render Engine");
    ImGui::TextUnformatted("Realtime PBR | GLB/.blend canonical importer | ImGui");
    ImGui::TextUnformatted("Linux x86_64 | June 2026");
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextDisabled("This tab has no configurable settings to reset.");
    // Drawn disabled, so it never reports a click and its result is ignored.
    ResetButton("Reset About Tab To Defaults", false);
}

// Byte-for-byte comparison of the two records; used only to decide whether the render reset
// changes anything.
bool SameSettings(const EngineRenderSettings& a, const EngineRenderSettings& b) {
    return std::memcmp(&a, &b, sizeof(EngineRenderSettings)) == 0;
}

} // namespace

bool EditorStyleNeedsApply(const EditorStyleApplied& last, float fontScale, int32_t theme, float* scaleOut,
                           int32_t* themeOut) {
    // A non-finite scale becomes 1; a finite one is clamped, so 3.0 gives 2.0 and 0.2 gives 0.5.
    const float scale = std::isfinite(fontScale) ? std::clamp(fontScale, 0.5f, 2.0f) : 1.0f;
    // Only 1 selects light; 0, 2 and any other value give 0.
    const int32_t effective = theme == 1 ? 1 : 0;
    *scaleOut = scale;
    *themeOut = effective;
    // Scales within 0.0001 count as equal. The -1 sentinel scale can never match a clamped value
    // in [0.5, 2], so the first call after start-up returns true.
    return !(std::fabs(last.scale - scale) < 0.0001f && last.theme == effective);
}

void ApplyEditorSettings() {
    float scale = 1.0f;
    int32_t theme = 0;
    // The out-parameters are always written by EditorStyleNeedsApply, so the defaults above are
    // never used after this line.
    if (!EditorStyleNeedsApply(g_editorStyleApplied, g_editorFontScale, g_editorTheme, &scale, &theme)) return;
    // The theme is applied before FontScaleMain is written, so the scale set here is what remains
    // in the style after this call.
    ApplyEditorTheme(theme == 1 ? kEditorThemeLight : kEditorThemeDark);
    ImGui::GetStyle().FontScaleMain = scale;
    // Recorded only after applying, so a later call with the same effective values returns early.
    g_editorStyleApplied.scale = scale;
    g_editorStyleApplied.theme = theme;
}

void ResetEditorSettingsTab() {
    g_editorTheme = 0;
    g_editorFontScale = 1.0f;
    g_editorAutoSave = true;
    // The style is applied only when a toolkit context exists; otherwise the globals hold the
    // defaults until the next ApplyEditorSettings.
    if (ImGui::GetCurrentContext()) ApplyEditorSettings();
    Log(2, "Editor settings reset to defaults.");
}

void ResetViewportSettingsTab() {
    g_cameraNavSpeed = 1.0f;
    g_showGrid = true;
    g_snapGrid = false;
    g_gridSnap = 1.0f;
    g_vpResScale = 0;
    Log(2, "Viewport settings reset to defaults.");
}

void ResetRenderSettingsTab() {
    // The scene's lighting defaults are those of a fresh settings record.
    const SceneSettingsRecord defaults;
    // A step is recorded only if some value differs, so resetting settings that are already at
    // their defaults adds no step. The call comes before the assignments, so it sees the values
    // being replaced.
    if (!SameSettings(g_engine, defaults.engine) || g_ambientStrength != defaults.ambientStrength ||
        g_lightingExposure != defaults.exposure)
        RecordDiscreteEdit("Reset Render Settings");
    g_engine = defaults.engine;
    g_ambientStrength = defaults.ambientStrength;
    g_lightingExposure = defaults.exposure;
    Log(2, "Render settings reset to defaults.");
}

void ResetBuildSettingsTab() {
    g_buildPlatform = kDefaultBuildPlatform;
    g_buildConfig = kDefaultBuildConfig;
    Log(2, "Build settings reset to defaults.");
}

void SettingsPanel() {
    // End must follow Begin even when the window is collapsed or hidden, and a pending edit is
    // still settled on this path.
    if (!ImGui::Begin("Settings", &g_showSettings)) {
        ImGui::End();
        SettlePendingEdit();
        return;
    }
    // These three colours are popped after the tab bar, whether or not BeginTabBar succeeded.
    ImGui::PushStyleColor(ImGuiCol_Tab, EditorPalette().tab);
    ImGui::PushStyleColor(ImGuiCol_TabHovered, EditorPalette().tabHovered);
    ImGui::PushStyleColor(ImGuiCol_TabSelected, EditorPalette().tabSelected);
    if (ImGui::BeginTabBar("##st")) {
        struct Tab {
            const char* label;
            void (*draw)();
        };
        // Built once; array order is the tab order shown.
        static const Tab tabs[] = {
            {"Editor", EditorTab}, {"Viewport", ViewportTab}, {"Render", RenderTab},
            {"Build", BuildTab},   {"About", AboutTab},
        };
        for (const Tab& t : tabs) {
            const bool open = ImGui::BeginTabItem(t.label);
            char probe[48];
            // "settings.tab." takes 13 of the 48 bytes, so a label longer than 34 characters is
            // truncated in the probe name.
            std::snprintf(probe, sizeof probe, "settings.tab.%s", t.label);
            // Registered for every tab header, open or not, because BeginTabItem has just made the
            // header the last item.
            UiProbeLastItem(probe);
            // EndTabItem is called only when BeginTabItem returned true.
            if (!open) continue;
            t.draw();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::PopStyleColor(3);
    ImGui::End();
    // A drag whose widget was not drawn again (tab switched, window closed)
    // still ends as one step.
    SettlePendingEdit();
}

void InstallSettingsPanel() {
    // Must run before anything reads these hooks; it also calls ApplyUpdateUrlFromEnvironment once
    // at install time.
    g_editorHooks.settingsPanel = SettingsPanel;
    g_editorHooks.checkForUpdatesNow = KorvaneCheckForUpdatesNow;
    ApplyUpdateUrlFromEnvironment();
}
