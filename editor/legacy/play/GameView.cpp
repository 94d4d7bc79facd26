/*
 * Derives the Game panel's view from the scene and the editor state. It chooses the camera, builds
 * its view and projection matrices, tints the clear colour from the engine's sky, and sizes the
 * off-screen target. Each function is a pure computation over its arguments, except
 * GameViewClearColor, which reads g_engine.
 */
#include "editor/legacy/play/GameView.h"

#include <algorithm>
#include <cmath>

#include "editor/legacy/play/Behaviours.h"

namespace {

bool Finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

GameViewCamera ChooseGameViewCamera(const std::vector<Entity>& ents, const Vec3& editorEye, const Vec3& editorTarget) {
    GameViewCamera cam;
    // Non-finite editor vectors fall back to a fixed eye and the origin.
    cam.eye = Finite3(editorEye) ? editorEye : Vec3(0, 2, 5);
    cam.target = Finite3(editorTarget) ? editorTarget : Vec3(0, 0, 0);
    for (const Entity& e : ents) {
        if (!e.enabled || !e.hasCamera) continue;
        const GameCameraPose pose = GameCameraWorldPose(e);
        // Only the first enabled camera counts. When its pose is not ok, the eye sits at the
        // origin.
        cam.eye = pose.ok ? pose.eye : Vec3(0, 0, 0);
        cam.target = cam.eye + pose.forward * 10.0f;
        cam.up = pose.up;
        cam.cameraId = e.id;
        break;
    }
    // Guards against eye and target coinciding, which would give the look-at no direction.
    if ((cam.target - cam.eye).len() < 1e-5f) cam.target = cam.eye + Vec3(0, 0, -1);
    return cam;
}

Mat4 GameViewMatrix(const GameViewCamera& cam) { return m_lookAt(cam.eye, cam.target, cam.up); }

Mat4 GameViewProjection(int w, int h) {
    // Clamping both sides to at least 1 keeps the aspect ratio finite for a zero-sized area.
    return m_perspective(60.0f, float(std::max(1, w)) / float(std::max(1, h)), 0.1f, 200.0f);
}

Vec3 GameViewClearColor() {
    auto c = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    const float* sky = g_engine.skyHorizonColor;
    return Vec3(c(sky[0]) * 0.2f, c(sky[1]) * 0.2f, c(sky[2]) * 0.24f);
}

const char* GamePanelStatusWord(bool playing, bool paused, bool mouseCaptured) {
    if (!playing) return "Stopped";
    if (paused) return "Paused";
    return mouseCaptured ? "Playing - Mouse Captured" : "Playing - Mouse Free";
}

void GameTargetSize(float areaW, float areaH, int* w, int* h) {
    // int() truncates. For example, 100.7 becomes 100, 10 is raised to 32, and NaN becomes 32.
    auto side = [](float v) { return std::isfinite(v) ? std::clamp(int(v), 32, 8192) : 32; };
    *w = side(areaW);
    *h = side(areaH);
}

bool GameTargetNeedsResize(int currentW, int currentH, int wantW, int wantH) {
    return currentW != wantW || currentH != wantH;
}
