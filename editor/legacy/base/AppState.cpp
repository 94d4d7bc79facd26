/*
 * Defines the process-wide shell state declared in AppState.h, with the defaults that apply before
 * any project is open. It also defines three small helpers: one guards actions while play mode
 * runs, and two track whether the user closed the Preview panel.
 */
#include "editor/legacy/base/AppState.h"

#include "editor/legacy/base/EditorLog.h"

bool g_gameBuild = false;
int32_t g_state = 0;
int32_t g_splashState = 0;
float g_splashTimer = 0.0f;
char g_scenePath[1024] = "";
char g_projName[128] = "My Game";
bool g_pendingClose = false;
char g_pendingSceneOpen[1024] = "";
bool g_editorAutoSave = true;
float g_editorAutoSaveTimer = 0.0f;
double g_nextLayoutAutosave = 0.0;
bool g_forceLayoutSaveOnce = false;
bool g_pendingEditorWindowExpand = false;
bool g_useDefaultEditorLayout = true;
bool g_layoutLoadedForProject = false;
int32_t g_editorTheme = 0;
float g_editorFontScale = 1.0f;
int32_t g_buildPlatform = kDefaultBuildPlatform;
int32_t g_buildConfig = kDefaultBuildConfig;
float g_frameTimes[300] = {};
int32_t g_frameIdx = 0;
int32_t g_swapIntervalState = -99;

bool g_playing = false;
bool g_playPaused = false;
void (*g_playStopForSceneReplaceHook)() = nullptr;

// Logs at level 3 (warning) and returns true only while g_playing is set, so callers can bail out
// early. A null action is shown as "do that".
bool RefusedWhilePlaying(const char* action) {
    if (!g_playing) return false;
    Log(3, "Cannot %s while play mode runs; press Stop first.", action ? action : "do that");
    return true;
}

char g_projectBrowserCurrentDir[1024] = "";
bool g_showHier = true, g_showInsp = true, g_showAssets = true, g_showConsole = true;
bool g_showPreviewPanel = false, g_showScriptEditor = false, g_showProf = false, g_showBuild = false,
     g_showSettings = false, g_showGame = false;
bool g_previewClosedByUser = false;

void ShowPreviewForSelection() {
    if (!g_previewClosedByUser) g_showPreviewPanel = true;
}

// Only a real change counts. Closing the panel sets g_previewClosedByUser, and reopening it clears
// the flag so ShowPreviewForSelection can open the panel again.
void NotePreviewPanelToggledByUser(bool wasOpen, bool isOpen) {
    if (wasOpen != isOpen) g_previewClosedByUser = !isOpen;
}

void (*g_updateWindowTitleHook)() = nullptr;
