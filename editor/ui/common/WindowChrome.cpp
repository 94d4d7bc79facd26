/*
 * Applies the window shapes computed by WindowLayout to the live GLFW window, and draws the chrome
 * of the borderless screens. Each public function wraps the window in a stack-built GlfwWindowOps
 * and hands it to the matching ...With function, which makes the decisions. The globals carry
 * state between calls: the profile last applied and whether any was, the frameless drag in
 * progress, and the logo texture's size. LoadLogo sets that size and DrawKorvaneLogoOverlay reads
 * it. In a game build the centering and desktop-area functions leave the window alone.
 */
#include "editor/ui/common/WindowChrome.h"

#include <algorithm>
#include <cmath>

#include "editor/legacy/base/AppState.h"
#include "editor/ui/common/NativeWindow.h"
#include "editor/render/GL.h"
#include "imgui.h"
#include "imgui_internal.h"

#include "editor/assets/ImageCodec.h"

// Passed by reference to ApplyWindowProfileWith, which reads and updates them.
KorvaneWindowProfile g_activeWindowProfile = KorvaneWindowProfileHub;
bool g_windowProfileApplied = false;
// Drag state survives between frames only here; HandleFramelessWindowDrag copies it into a
// DragState and back each frame.
bool g_DraggingWindow = false;
double g_DragAbsStartX = 0.0, g_DragAbsStartY = 0.0;
int g_DragStartWX = 0, g_DragStartWY = 0;
uint32_t g_logoTex = 0;
int g_logoW = 0, g_logoH = 0;

namespace {

// Adapter from WindowOps to one GLFW window: each override forwards a single call. It holds a
// non-owning pointer and lives only for the call that built it.
class GlfwWindowOps : public WindowOps {
public:
    explicit GlfwWindowOps(GLFWwindow* w) : m_window(w) {}
    WorkArea PrimaryWorkArea() override {
        WorkArea a;
        GetPrimaryWorkArea(&a.x, &a.y, &a.width, &a.height);
        return a;
    }
    void SetTitle(const char* title) override { glfwSetWindowTitle(m_window, title); }
    void SetDecorated(bool d) override { glfwSetWindowAttrib(m_window, GLFW_DECORATED, d ? GLFW_TRUE : GLFW_FALSE); }
    void SetSize(int w, int h) override { glfwSetWindowSize(m_window, w, h); }
    void SetPos(int x, int y) override { glfwSetWindowPos(m_window, x, y); }
    void SetFramelessRounded(bool on) override { ::SetFramelessRounded(m_window, on); }
    void RefreshTitle() override { UpdateWindowTitle(); }

private:
    GLFWwindow* m_window;
};

} // namespace

void GetPrimaryWorkArea(int* x, int* y, int* width, int* height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    int mx = 0, my = 0, mw = 0, mh = 0;
    if (monitor) glfwGetMonitorWorkarea(monitor, &mx, &my, &mw, &mh);
    // The flag tells SanitizeWorkArea whether the queried numbers are usable; a missing primary
    // monitor or a zero-sized area counts as unusable.
    WorkArea a = SanitizeWorkArea(monitor != nullptr && mw > 0 && mh > 0, mx, my, mw, mh);
    // Each out pointer may be null, so a caller can ask for only the parts it needs.
    if (x) *x = a.x;
    if (y) *y = a.y;
    if (width) *width = a.width;
    if (height) *height = a.height;
}

void ApplyWindowProfile(GLFWwindow* window, KorvaneWindowProfile profile, bool force) {
    if (!window) return;
    GlfwWindowOps ops(window);
    ApplyWindowProfileWith(ops, g_activeWindowProfile, g_windowProfileApplied, profile, force, g_gameBuild);
}

void CenterAndSizeWindow(GLFWwindow* window, int width, int height, bool decorated, bool rounded) {
    if (!window || g_gameBuild) return;
    GlfwWindowOps ops(window);
    CenterAndSizeWindowWith(ops, width, height, decorated, rounded);
}

void ApplyEditorWindowToDesktopWorkArea(GLFWwindow* window) {
    if (!window || g_gameBuild) return;
    GlfwWindowOps ops(window);
    WindowRect r = EditorWindowRect(ops.PrimaryWorkArea());
    // Decorations are turned on before the window is moved and resized.
    ops.SetDecorated(true);
    ops.SetPos(r.x, r.y);
    ops.SetSize(r.width, r.height);
}

void HandleFramelessWindowDrag(GLFWwindow* window, const ImVec2& rectMin, const ImVec2& rectMax) {
    if (!window) return;
    DragInput in;
    // Clipping is off, so the test uses the given rect alone, not the current clip rect.
    in.mouseInRect = ImGui::IsMouseHoveringRect(rectMin, rectMax, false);
    in.leftPressedThisFrame = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    in.leftDown = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // An active item counts too, so dragging a slider inside the drag area keeps control of the
    // mouse instead of moving the window.
    in.anyItemHovered = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive();
    glfwGetWindowPos(window, &in.windowX, &in.windowY);
    // GLFW's own cursor position stays valid outside the window during a drag.
    glfwGetCursorPos(window, &in.cursorX, &in.cursorY);
    // The whole drag state round-trips each frame: copied out of the globals, advanced by
    // FramelessDragStep, then written back field by field.
    DragState drag{g_DraggingWindow, g_DragAbsStartX, g_DragAbsStartY, g_DragStartWX, g_DragStartWY};
    int nx = 0, ny = 0;
    bool move = FramelessDragStep(drag, in, &nx, &ny);
    g_DraggingWindow = drag.dragging;
    g_DragAbsStartX = drag.absStartX;
    g_DragAbsStartY = drag.absStartY;
    g_DragStartWX = drag.startWX;
    g_DragStartWY = drag.startWY;
    // GLFW is told to move only when the computed position differs from the current one.
    if (move && (nx != in.windowX || ny != in.windowY)) glfwSetWindowPos(window, nx, ny);
}

bool KorvanePanelCloseButtonAt(const char* id, const ImVec2& pos, const ImVec2& size, const char* tooltip) {
    ImGui::SetCursorScreenPos(pos);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Sizes scale with the shorter side but have floors. At 20×20 the radius is 6, the inset 8 and
    // the stroke 1.8; at 40×40 they are 12, 13.2 and 3.
    const float side = std::min(size.x, size.y);
    const float radius = std::max(6.0f, 0.3f * side);
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    // Drop shadow: the same shape offset by (1,2) in translucent black, under the face.
    dl->AddRectFilled(ImVec2(pos.x + 1, pos.y + 2), ImVec2(max.x + 1, max.y + 2), IM_COL32(0, 0, 0, 78), radius);
    ImU32 face = held ? IM_COL32(62, 66, 80, 255) : hovered ? IM_COL32(54, 58, 70, 255) : IM_COL32(42, 45, 55, 238);
    dl->AddRectFilled(pos, max, face, radius);
    dl->AddRect(pos, max, IM_COL32(255, 255, 255, hovered ? 118 : 54), radius);
    const float inset = std::max(8.0f, 0.33f * side);
    const float thick = std::max(1.8f, 0.075f * side);
    const ImU32 cross = hovered ? IM_COL32(255, 255, 255, 255) : IM_COL32(218, 224, 236, 245);
    dl->AddLine(ImVec2(pos.x + inset, pos.y + inset), ImVec2(max.x - inset, max.y - inset), cross, thick);
    dl->AddLine(ImVec2(max.x - inset, pos.y + inset), ImVec2(pos.x + inset, max.y - inset), cross, thick);
    if (hovered && tooltip && tooltip[0]) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

bool KorvaneNativePanelCloseButtonAt(const char* id, const ImVec2& pos, const char* tooltip) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Returns false without submitting anything when the current window skips its items.
    if (!window || window->SkipItems) return false;
    // The ID comes from the current window's ID stack, so comparing it with GetHoveredID shows
    // whether this button is the one hovered.
    const ImGuiID bid = window->GetID(id);
    const bool pressed = ImGui::CloseButton(bid, pos);
    if (tooltip && tooltip[0] && ImGui::GetHoveredID() == bid) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

void DrawKorvaneLogoOverlay(ImDrawList* list, const ImVec2& rectMin, const ImVec2& rectMax, float maxWidth,
                            float alpha) {
    // Nothing is drawn until a logo texture with a positive size exists.
    if (!list || !g_logoTex || g_logoW <= 0 || g_logoH <= 0) return;
    // A NaN or infinite alpha draws nothing; any finite alpha is clamped to 0–1.
    if (!std::isfinite(alpha)) return;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    const float rectW = rectMax.x - rectMin.x;
    // Width is 42% of the rect but at least 80, and maxWidth overrides both. A 1000-wide rect
    // gives 420, cut to 300 by a maxWidth of 300; a 600×200 logo is then 100 high.
    const float w = std::min(maxWidth, std::max(80.0f, 0.42f * rectW));
    const float h = w * float(g_logoH) / float(g_logoW);
    const ImVec2 c((rectMin.x + rectMax.x) * 0.5f, (rectMin.y + rectMax.y) * 0.5f);
    const ImVec2 a(c.x - w * 0.5f, c.y - h * 0.5f);
    const ImVec2 b(c.x + w * 0.5f, c.y + h * 0.5f);
    // Backing plate padded 18 on the sides and 14 above and below, fading with alpha.
    list->AddRectFilled(ImVec2(a.x - 18, a.y - 14), ImVec2(b.x + 18, b.y + 14),
                        IM_COL32(10, 12, 18, int(112 * alpha)), 18.0f);
    list->AddImage(ImTextureRef(ImTextureID(g_logoTex)), a, b, ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, int(245 * alpha)));
}

// The returned texture is not stored in g_logoTex here; only the width and height globals are
// updated.
uint32_t LoadLogo(const char* path) {
    if (!path || !path[0]) return 0;
    DecodedImage image;
    if (!image.Load(path)) return 0;
    const int w = image.Width(), h = image.Height();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack alignment 1 lets rows of any width upload without row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.Pixels());
    // Unbinding keeps later texture calls from changing the logo.
    glBindTexture(GL_TEXTURE_2D, 0);
    g_logoW = w;
    g_logoH = h;
    return tex;
}

