/*
 * Turns canvas entities into ImGui foreground draw commands. Each canvas's elements are collected
 * into a reused vector and emitted as text or filled rectangles, clipped to the view.
 * DrawPlayCanvases draws only while play runs unpaused. It remembers the ImGui frame count, so a
 * second call in the same frame does nothing.
 */
#include "editor/ui/play/CanvasDraw.h"

#include <vector>

#include "imgui.h"
#include "imgui_impl_opengl3.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/Renderer.h"

namespace {

std::vector<CanvasDraw> s_draws;  // reused: no allocation per frame once grown
int s_drawnFrame = -1;

}  // namespace

void UIRenderCanvas(const Entity& canvas, const CanvasView& view) {
    // clear keeps the capacity, so the vector is refilled without reallocating.
    s_draws.clear();
    CollectCanvasDraws(g_ents, canvas, view, s_draws);
    if (s_draws.empty()) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The true argument intersects the clip with the current clip rectangle.
    dl->PushClipRect(ImVec2(view.x, view.y), ImVec2(view.x + view.w, view.y + view.h), true);
    for (const CanvasDraw& d : s_draws) {
        // Any kind other than Text is drawn as a filled, rounded rectangle.
        if (d.kind == CanvasDrawKind::Text)
            dl->AddText(ImVec2(d.rect.x0, d.rect.y0), d.color, d.text, d.textEnd);
        else
            dl->AddRectFilled(ImVec2(d.rect.x0, d.rect.y0), ImVec2(d.rect.x1, d.rect.y1), d.color, d.rounding);
    }
    dl->PopClipRect();
}

bool DrawPlayCanvases(const CanvasView& view) {
    if (!g_playing || g_playPaused) return false;
    const int frame = ImGui::GetFrameCount();
    // Same frame number as the last draw: the canvases are already on this frame's foreground
    // list.
    if (frame == s_drawnFrame) return false;
    s_drawnFrame = frame;
    for (const Entity& e : g_ents) UIRenderCanvas(e, view);
    return true;
}

void RenderGameFrameWithCanvases() {
    RenderGameFrame();
    // GetDrawData is null until ImGui::Render has run this frame; then only the game pass is
    // drawn.
    if (ImDrawData* data = ImGui::GetDrawData()) ImGui_ImplOpenGL3_RenderDrawData(data);
}
