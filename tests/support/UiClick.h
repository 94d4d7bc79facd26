#pragma once
// Clicks a probed widget in a headless Dear ImGui session: move, press and
// release on separate frames, as a person's click arrives. ProbeCenter gives
// the point to press for the other gestures of HeadlessUi.

#include <functional>

#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

namespace korvane::test {

// The centre of a probed widget, or (-1, -1) when it was not drawn.
inline ImVec2 ProbeCenter(const char* probe) {
    float x, y, w, h;
    if (!UiProbeFind(probe, &x, &y, &w, &h)) return ImVec2(-1, -1);
    return ImVec2(x + w / 2, y + h / 2);
}

// False when the probe was not drawn; frame() draws one whole UI frame.
inline bool ClickProbe(const char* probe, const std::function<void()>& frame) {
    float x, y, w, h;
    if (!UiProbeFind(probe, &x, &y, &w, &h)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x + w / 2, y + h / 2);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
    return true;
}

} // namespace korvane::test
