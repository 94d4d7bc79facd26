#pragma once
// Undoes InstallPlayMode for tests that install play mode as the application
// does: every hook it fills and the loading table go back to their empty
// state. Header only.

#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/play/GamePanel.h"

namespace korvane::test {

inline void ResetInstalledPlayMode() {
    g_playHooks = PlayHooks();
    g_editorHooks = EditorHooks();
    g_inputSource = InputSource();
    g_stopPlayModeHook = nullptr;
    g_playStopForSceneReplaceHook = nullptr;
    g_gameEditorCameraHook = nullptr;
    ResetLoadingSteps();
}

}  // namespace korvane::test
