/*
 * Draws the console, profiler and status bar, and puts them into the editor hook table. The
 * console keeps a copy of the log and refreshes it only when LogGeneration changes. It filters the
 * copy by four level checkboxes and draws through a list clipper, so only rows on screen cost text
 * calls. The profiler and status bar build their text with helper functions and draw it as given.
 */
#include "editor/ui/shell/LogPanels.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTools.h"
#include "imgui.h"

namespace {

// The console's copy of the log, refreshed only when the log changed.
std::vector<LogEntry> s_logCopy;
// Unless LogGeneration returns UINT64_MAX, the first drawn frame takes a snapshot.
uint64_t s_logCopyGeneration = UINT64_MAX;

ImVec4 ToImVec4(const LogColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void ConsolePanel() {
    // While hidden or collapsed the log copy is not refreshed; it catches up on the next drawn
    // frame.
    if (!ImGui::Begin("Console", &g_showConsole)) {
        ImGui::End();
        return;
    }
    ImGui::Checkbox("Info", &g_consoleShowInfo);
    UiProbeLastItem("console.info");
    ImGui::SameLine();
    ImGui::Checkbox("Warn", &g_consoleShowWarn);
    UiProbeLastItem("console.warn");
    ImGui::SameLine();
    ImGui::Checkbox("Error", &g_consoleShowError);
    UiProbeLastItem("console.error");
    ImGui::SameLine();
    ImGui::Checkbox("Debug", &g_consoleShowDebug);
    UiProbeLastItem("console.debug");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Developer traces (what a click hit, and where)");
    ImGui::SameLine();
    // Clearing changes the log, so the copy is refreshed later in this same frame if its
    // generation moved.
    if (ImGui::Button("Clear")) LogClear();
    UiProbeLastItem("console.clear");

    const uint64_t gen = LogGeneration();
    if (gen != s_logCopyGeneration) {
        s_logCopy = LogSnapshot();
        s_logCopyGeneration = gen;
    }
    // Holds indices into s_logCopy, so it must be computed from the copy it indexes, after any
    // refresh above.
    const std::vector<size_t> visible =
        ConsoleVisibleEntries(s_logCopy, g_consoleShowInfo, g_consoleShowWarn, g_consoleShowError, g_consoleShowDebug);

    // One pixel of vertical spacing packs the log lines closely; popped after EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 1.0f));
    if (ImGui::BeginChild("##logscroll", ImVec2(0, 0))) {
        // Follow new lines while the view sits at the bottom.
        const bool atBottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(visible.size()));
        while (clipper.Step()) {
            // Only rows the clipper reports as visible are drawn; the rest are skipped.
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const LogEntry& e = s_logCopy[visible[static_cast<size_t>(i)]];
                ImGui::PushStyleColor(ImGuiCol_Text, ReadableTextColor(ToImVec4(LogLevelColor(e.level))));
                // The explicit end pointer draws the whole string as plain text, with no format
                // parsing.
                ImGui::TextUnformatted(e.text.c_str(), e.text.c_str() + e.text.size());
                ImGui::PopStyleColor();
            }
        }
        if (atBottom) ImGui::SetScrollHereY(1.0f);
    }
    // EndChild must follow BeginChild whether or not it returned true.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::End();
}

void ProfilerPanel() {
    if (!ImGui::Begin("Profiler", &g_showProf)) {
        ImGui::End();
        return;
    }
    const float fps = ImGui::GetIO().Framerate;
    const std::string stats = ProfilerStatsText(fps, g_ents.size());
    ImGui::TextUnformatted(stats.c_str());
    const std::vector<float> series = ProfilerFrameSeriesMs(g_frameTimes, g_frameIdx);
    const std::string overlay = ProfilerOverlayText(g_frameTimes, g_frameIdx);
    // Fixed 0 to 33 ms scale, full width and 70 pixels high; slower frames clip at the top.
    ImGui::PlotLines("##ft", series.data(), static_cast<int>(series.size()), 0, overlay.c_str(), 0.0f, 33.0f,
                     ImVec2(ImGui::GetContentRegionAvail().x, 70.0f));
    UiProbeLastItem("profiler.graph");
    ImGui::End();
}

void StatusBar() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Pinned at StatusBarTop and sized to the full viewport width and kStatusBarHeight every
    // frame.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, StatusBarTop(vp->Pos.y, vp->Size.y)));
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, kStatusBarHeight));
    ImGui::SetNextWindowViewport(vp->ID);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoDocking | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav;
    // The default minimum window size (32) would make the bar taller than 24.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 4.0f));
    const bool open = ImGui::Begin("##Status", nullptr, flags);
    // Both style values are read by Begin, so they are popped right after it.
    ImGui::PopStyleVar(2);
    if (open) {
        // GetEnt, not GetSel: drawing the bar must not change the selection state.
        const Entity* sel = GetEnt(g_selId);
        // With nothing selected, sel is null and a null name is passed.
        const std::string text = StatusBarText(ImGui::GetIO().Framerate, g_ents.size(), sel ? sel->name : nullptr,
                                               g_selFilePath, g_gizmoMode, g_showPreviewPanel);
        ImGui::TextUnformatted(text.c_str());
        UiProbeText("status.text", text.c_str());
        // A passing note (the recovery autosave) at the bar's right end.
        const std::string notice = CurrentStatusNotice();
        if (!notice.empty()) {
            const float w = ImGui::CalcTextSize(notice.c_str()).x;
            // Right-aligned 12 pixels from the edge, but never left of the cursor, so it cannot
            // overlap the status text. In a 1280-wide bar, a 200-wide note starts at 1068 unless
            // the status text ends further right.
            ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowWidth() - w - 12.0f));
            ImGui::TextDisabled("%s", notice.c_str());
            UiProbeText("status.notice", notice.c_str());
        }
    }
    // End always follows Begin, even when the window is not open.
    ImGui::End();
}

void InstallLogPanels() {
    // Must run before the shell reads these hooks.
    g_editorHooks.consolePanel = ConsolePanel;
    g_editorHooks.profilerPanel = ProfilerPanel;
    g_editorHooks.statusBar = StatusBar;
}
