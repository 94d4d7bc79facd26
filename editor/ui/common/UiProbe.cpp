/*
 * Records the screen rectangles and texts of named UI elements so scripted sessions can find them.
 * When KORVANE_UI_PROBE is set to anything but empty or "0", changes are also printed to stderr as
 * "[probe] ..." lines. Rectangles are stored even with printing off, so UiProbeFind always works,
 * while texts and frame states are tracked only when enabled. A line is printed only when its
 * value changes, and layout passes record nothing.
 */
#include "editor/ui/common/UiProbe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "editor/legacy/base/MainLoopWake.h"
#include "editor/render/GL.h"
#include "editor/ui/common/AppWindow.h"
#include "imgui.h"

namespace {
// Integer screen rectangle, compared as a whole to tell whether a probe moved or resized.
struct ProbeRect {
    int x, y, w, h;
    bool operator==(const ProbeRect&) const = default;
};
// std::less<> lets find take a string_view without building a std::string per lookup.
std::map<std::string, ProbeRect, std::less<>> s_rects;
std::map<std::string, std::string, std::less<>> s_texts;
// Last printed frame state; starting at -1 makes any other first state print.
int s_lastFrameState = -1;
}

bool UiProbeEnabled() {
    // The environment is read once, on the first call; later changes to it are not seen.
    static const bool enabled = [] {
        const char* v = std::getenv("KORVANE_UI_PROBE");
        return v && v[0] && std::strcmp(v, "0") != 0;
    }();
    return enabled;
}

// The window's screen position, asked once a frame: on X11 each question is
// a round trip to the server, and panels record many probes a frame.
static void WindowOrigin(int* wx, int* wy) {
    // Cached per ImGui frame number; with no ImGui context the frame is -1 and the position is
    // queried on every call.
    static int s_frame = -1, s_x = 0, s_y = 0;
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
    if (frame < 0 || frame != s_frame) {
        s_x = s_y = 0;
        if (g_win) glfwGetWindowPos(g_win, &s_x, &s_y);
        s_frame = frame;
    }
    *wx = s_x;
    *wy = s_y;
}

void UiProbeRect(const char* name, const ImVec2& min, const ImVec2& max) {
    // A layout pass is never shown: where things stand is told by the pass that is.
    if (!name || MainLoopIsLayoutPass()) return;
    int wx = 0, wy = 0;
    WindowOrigin(&wx, &wy);
    // Window position plus ImGui's window-relative coordinates, truncated by int(). A window at
    // (100,50) with min (10.7,20.2) gives x 110, y 70.
    ProbeRect r{wx + int(min.x), wy + int(min.y), int(max.x - min.x), int(max.y - min.y)};
    auto it = s_rects.find(std::string_view(name));
    if (it != s_rects.end()) {
        // An unchanged rectangle is neither rewritten nor printed.
        if (it->second == r) return;
        it->second = r;
    } else {
        s_rects.emplace(name, r);
    }
    // The map is updated before this check, so lookups work with printing off.
    if (!UiProbeEnabled()) return;
    std::fprintf(stderr, "[probe] rect %s %d %d %d %d\n", name, r.x, r.y, r.w, r.h);
    std::fflush(stderr);
}

void UiProbeLastItem(const char* name) {
    UiProbeRect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

bool UiProbeFind(const char* name, float* x, float* y, float* w, float* h) {
    auto it = name ? s_rects.find(std::string_view(name)) : s_rects.end();
    if (it == s_rects.end()) return false;
    if (x) *x = float(it->second.x);
    if (y) *y = float(it->second.y);
    if (w) *w = float(it->second.w);
    if (h) *h = float(it->second.h);
    return true;
}

// Only rectangles are cleared. Remembered texts and the frame state remain, so an unchanged text
// is not printed again.
void UiProbeClear() { s_rects.clear(); }

void UiProbeText(const char* name, const char* text) {
    if (!UiProbeEnabled() || !name || !text || MainLoopIsLayoutPass()) return;
    auto it = s_texts.find(std::string_view(name));
    // The same text as last time prints nothing.
    if (it != s_texts.end() && it->second == text) return;
    s_texts[std::string(name)] = text;
    std::fprintf(stderr, "[probe] text %s %s\n", name, text);
    std::fflush(stderr);
}

void UiProbeFramePresented(int state) {
    if (!UiProbeEnabled() || state == s_lastFrameState) return;
    s_lastFrameState = state;
    std::fprintf(stderr, "[probe] frame state=%d\n", state);
    std::fflush(stderr);
}
