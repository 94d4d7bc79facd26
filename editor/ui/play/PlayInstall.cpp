#include "editor/ui/play/PlayInstall.h"

#include "imgui.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/GameView.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/Liquids.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/ui/play/CanvasDraw.h"
#include "editor/ui/play/GamePanel.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/render/GL.h"
#include "editor/render/MeshGen.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/ui/common/AppWindow.h"
#include "editor/ui/common/EditorHooks.h"

namespace {

bool WindowKeyDown(int key) {
    // glfwGetKey reports a held (repeating) key as pressed.
    return g_win && key >= GLFW_KEY_SPACE && key <= GLFW_KEY_LAST && glfwGetKey(g_win, key) == GLFW_PRESS;
}

bool WindowButtonDown(int button) {
    return g_win && button >= 0 && button <= GLFW_MOUSE_BUTTON_LAST &&
           glfwGetMouseButton(g_win, button) == GLFW_PRESS;
}

void UiMouseDelta(float* dx, float* dy) {
    if (!ImGui::GetCurrentContext()) return;
    const ImGuiIO& io = ImGui::GetIO();
    *dx = io.MouseDelta.x;
    *dy = io.MouseDelta.y;
}

void SetWindowCursorCaptured(bool captured) {
    if (g_win) glfwSetInputMode(g_win, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

void StopPlayForShell() { StopPlayMode(nullptr); }

bool SetupInputStep() {
    SetupDefaultInputs();
    return true;
}

bool AudioStep() {
    AudioInit();
    return true;
}

// The editor listens from the editor camera.
void EditorAudioUpdate() {
    float eye[3] = {0, 2, 5}, target[3] = {0, 0, 0};
    if (g_gameEditorCameraHook) g_gameEditorCameraHook(eye, target);
    AudioUpdate(Vec3(eye[0], eye[1], eye[2]), Vec3(target[0], target[1], target[2]));
}

// A built game listens from the camera it renders from: the first enabled
// camera, else the fixed view the game falls back to.
void GameAudioUpdate() {
    const GameViewCamera cam = ChooseGameViewCamera(g_ents, Vec3(0, 2, 5), Vec3(0, 1, 0));
    AudioUpdate(cam.eye, cam.target);
}

void ViewportCanvases(float x, float y, float w, float h) { DrawPlayCanvases(CanvasView{x, y, w, h}); }

// A built game has no panels: the tick draws each canvas over the whole
// window, and the main loop renders the UI after the game pass.
void GameWindowCanvas(Entity& e) {
    if (!e.hasCanvas || !ImGui::GetCurrentContext()) return;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    UIRenderCanvas(e, CanvasView{0.0f, 0.0f, size.x, size.y});
}

// The mesh a collider takes its shape from: the primitive as drawn, or the
// loaded model's triangles of the node the entity draws (all of them for a
// model drawn whole). Nothing for a model that failed to load.
void EntityMeshTriangles(const Entity& e, std::vector<Vec3>* corners) {
    if (e.mesh.shape >= 0 && e.mesh.shape < kPrimitiveShapeCount) {
        std::vector<V3> verts;
        GenPrimitiveShape(verts, e.mesh.shape);
        corners->reserve(verts.size());
        for (const V3& v : verts) corners->push_back(Vec3(v.pos[0], v.pos[1], v.pos[2]));
        return;
    }
    if (e.mesh.shape != MeshShape_Custom || !e.mesh.modelPath[0]) return;
    const ImportedModel* m = GetOrLoadImportedModel(e.mesh.modelPath);
    if (!m) return;
    for (const ImportedSubmesh& sm : m->submeshes) {
        if (!m->flattened && e.mesh.importedNode >= 0 && sm.nodeIndex != e.mesh.importedNode) continue;
        for (int32_t i = 0; i < sm.indexCount; ++i) {
            const size_t at = size_t(sm.firstIndex) + size_t(i);
            if (at >= m->indices.size() || m->indices[at] >= m->vertices.size()) return;
            const V3& v = m->vertices[m->indices[at]];
            corners->push_back(Vec3(v.pos[0], v.pos[1], v.pos[2]));
        }
    }
}

}  // namespace

void InstallPlayMode(void (*editorCamera)(float eye[3], float target[3])) {
    g_gameEditorCameraHook = editorCamera;
    g_inputSource = InputSource{WindowKeyDown, WindowButtonDown, UiMouseDelta};
    // The input step of the loading table, after the render targets.
    if (!g_loadingSteps[4].work) g_loadingSteps[4].work = SetupInputStep;
    if (!g_loadingSteps[5].work) g_loadingSteps[5].work = AudioStep;
    if (g_gameBuild) {
        g_playHooks.audioUpdate = GameAudioUpdate;
        g_playHooks.uiRenderCanvas = GameWindowCanvas;
    } else {
        g_playHooks.audioUpdate = EditorAudioUpdate;
        g_editorHooks.renderCanvases = ViewportCanvases;
    }
    g_editorHooks.applyLiquidMaterialDefaults = ApplyLiquidMaterialDefaults;
    g_playHooks.setCursorCaptured = SetWindowCursorCaptured;
    g_playHooks.meshTriangles = EntityMeshTriangles;
    g_editorHooks.startPlayMode = StartPlayMode;
    g_editorHooks.togglePlayPaused = TogglePlayPaused;
    g_editorHooks.drawPlayTransportControls = DrawPlayTransportControls;
    g_editorHooks.playMouseCaptured = &g_playMouseCaptured;
    g_editorHooks.gamePanel = GamePanel;
    // A close or a project switch stops play (restoring the edited scene)
    // before anything else happens; a scene load or new scene likewise.
    g_stopPlayModeHook = StopPlayForShell;
    InstallPlayModeGuards();
}
