#pragma once
// Headless panel frames the editor and scaling figures share: the median of
// a run of hierarchy frames (wall time) and of viewport frames (CPU time of
// this thread, the rasteriser's work excluded), the pick camera, and the GL
// set-up the viewport figures run in.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"

#include "bench/BenchSupport.h"
#include "editor/render/GL.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ShadowMap.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/ViewportPanel.h"

namespace korvane::bench {

// Medians over `frames` frames, the first `skip` left out.
inline double HierarchyFrameMs(int frames, int skip) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        const auto a = Clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 900));
        HierarchyPanel();
        ImGui::Render();
        if (i >= skip) t.push_back(MsSince(a));
    }
    return Median(t);
}

// `beforeFrame` (untimed) runs ahead of each frame.
inline double ViewportFrameCpuMs(int frames, int skip, const std::function<void()>& beforeFrame = {}) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        if (beforeFrame) beforeFrame();
        const double a = ThreadCpuMs();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1332, 800));
        ViewportPanel();
        ImGui::Render();
        const double b = ThreadCpuMs();
        glFinish();  // the rasteriser's work is not part of the figure
        if (i >= skip) t.push_back(b - a);
    }
    return Median(t);
}

// A 1280x720 view of the origin from `dist` away, looking down a little.
inline void SetPickCamera(float dist) {
    ResetEditorCamera();
    g_vpDispW = 1280;
    g_vpDispH = 720;
    g_camTarg = Vec3(0, 0, 0);
    g_camDist = dist;
    g_camPitch = 0.5f;
    RecomputeViewMatrices();
}

// Runs `figures` in a hidden window with the scene programs, shapes and the
// viewport and shadow targets, then releases them; false (noted on stderr)
// without a display or a GL 3.2 context.
inline bool WithViewportGl(const char* title, const std::function<void()>& figures) {
    GLFWwindow* window = OpenHiddenGlWindow(64, 64, title);
    if (!window) {
        std::fprintf(stderr, "no display or no GL 3.2 context: viewport figure skipped\n");
        return false;
    }
    InitScenePrograms();
    InitShapes();
    InitViewportFBO();
    InitShadowFBO();
    figures();
    DeleteRenderTargets();
    DeleteShadowFBO();
    DeleteScenePrograms();
    CloseHiddenGlWindow(window, std::string());
    return true;
}

}  // namespace korvane::bench
