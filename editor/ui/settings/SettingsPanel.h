#pragma once
// The "Settings" window: editor appearance and auto-save, viewport
// navigation and grid, the scene's render values, the default build target,
// and an about page; and the style that theme and font scale select.
//
//   SettingsPanel()          the window, drawn while g_showSettings is set
//   ApplyEditorSettings()    theme and font scale into the toolkit's style,
//                            only when either changed since the last call
//   EditorStyleNeedsApply    that decision as a plain function
//   ResetEditorSettingsTab / ResetViewportSettingsTab /
//   ResetRenderSettingsTab / ResetBuildSettingsTab    the reset buttons
//   InstallSettingsPanel()   the panel and "Check for Updates" into the hooks
//
// Editor preferences are not undoable (the layout state keeps them). Values
// the scene file stores (render values, "Show Grid", "Snap") are scene edits:
// each change marks the scene dirty and is one undo step, like the
// inspector's Scene Lighting section.

#include <cstdint>

// The style last applied; a scale of -1 and a theme of -999 mean "never", so
// the first call after start-up always applies it.
struct EditorStyleApplied {
    float scale = -1.0f;
    int32_t theme = -999;
};
extern EditorStyleApplied g_editorStyleApplied;

// Scale clamped to [0.5, 2] (non-finite reads as 1); theme 2 ("System") and
// anything but 1 read as 0 (dark). True, with the values to apply, when they
// differ from `last`.
bool EditorStyleNeedsApply(const EditorStyleApplied& last, float fontScale, int32_t theme, float* scaleOut,
                           int32_t* themeOut);
void ApplyEditorSettings();

// Each logs its "... settings reset to defaults." line. The viewport and
// render resets record one undo step when they change a scene value.
void ResetEditorSettingsTab();
void ResetViewportSettingsTab();
void ResetRenderSettingsTab();
void ResetBuildSettingsTab();

void SettingsPanel();
void InstallSettingsPanel();
