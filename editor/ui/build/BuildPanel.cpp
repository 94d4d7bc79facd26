/*
 * Draws the Build window, the floating Build Progress window and the build-and-run shortcut, all
 * as front ends to the background build job. The user's choices live in g_buildPanelSettings and
 * in the platform and configuration globals, and each start button hands them to StartBuildAsync.
 * Both windows read the job's status, progress and log through CopyBuildJobState every frame. The
 * popup keeps drawing while it is visible, while a build runs, or while a finished build's done
 * flag is still set. InstallBuildPanel puts the panel, the popup and the shortcut into
 * g_editorHooks and the running check into g_loadingHooks.
 */
#include "editor/ui/build/BuildPanel.h"

#include <cmath>
#include <cstdio>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/build/BuildJob.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

// Lives for the whole session. The Build window's widgets write straight into it, and
// StartFromPanel reads its output directory and flags when a build starts.
BuildPanelSettings g_buildPanelSettings;

namespace {

// The panel's dimmed notes, legible on either look.
ImVec4 Dim() { return ReadableTextColor(ImVec4(0.6f, 0.6f, 0.65f, 1.0f)); }

bool BuildRunning() { return g_buildActive.load(); }

// Platform and configuration come from the globals the combos write, not from the settings struct;
// cook, package and launch come from the caller so each button can choose its own.
void StartFromPanel(bool cook, bool package, bool launch) {
    const BuildPanelSettings& s = g_buildPanelSettings;
    StartBuildAsync(s.outputDir, g_buildPlatform, g_buildConfig, cook, package, launch, s.developmentBuild,
                    s.revealInFileBrowser);
}

// Pushes exactly three colours and pops three, so the style stack stays balanced whether or not
// the button is pressed.
bool ColouredButton(const char* label, const ImVec2& size, const ImVec4& colour, const ImVec4& hovered) {
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);  // on its own colour, on either look
    bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(3);
    return pressed;
}

} // namespace

// Ignores the panel's settings. It always builds into "Build" with cooking, launching, a
// development build and revealing the folder on and packaging off, and it opens the Build window.
void BuildAndRunFromShortcut() {
    g_showBuild = true;
    StartBuildAsync("Build", g_buildPlatform, g_buildConfig, true, false, true, true, true);
}

void DrawBuildProgressPopup() {
    const bool active = g_buildActive.load();
    if (active) g_buildPopupVisible = true;
    const bool done = g_buildDone.load();
    if (!g_buildPopupVisible && !active && !done) return;
    JoinFinishedBuildThread();
    const BuildJobState state = CopyBuildJobState();
    const bool success = g_buildSuccess.load();

    // Size and position are forced only until the window has been shown once, so the user can move
    // or resize it afterwards; with ImGuiCond_Always every frame it would be pinned.
    static bool s_wasShown = false;
    if (!s_wasShown) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowSize(ImVec2(560, 390), ImGuiCond_Always);
        // The pivot (0.5, 0) centres the window horizontally and hangs its top edge 72 pixels
        // below the viewport's top.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + 72.0f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.0f));
    }
    // Begin writes false through closeBox when the title-bar X is pressed; the result is stored
    // back into g_buildPopupVisible after End.
    bool open = g_buildPopupVisible;
    bool* closeBox = &open;
    if (ImGui::Begin("Build Progress", closeBox, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        s_wasShown = true;
        ImGui::TextColored(ReadableTextColor(ImVec4(0.88f, 0.92f, 1.0f, 1.0f)), "Korvane Build Pipeline");
        ImGui::SameLine();
        ImGui::TextColored(Dim(), "%s", active ? "Running" : (done && success ? "Done" : "Idle"));
        ImGui::Separator();
        ImGui::TextUnformatted(state.status.c_str());
        UiProbeText("build.status", state.status.c_str());
        ImGui::ProgressBar(state.progress, ImVec2(-1.0f, 18.0f), "");
        // Progress is a 0..1 fraction, as the ProgressBar above reads it; lround turns 0.337 into
        // 34 rather than truncating it to 33.
        ImGui::TextColored(Dim(), "%d%%", static_cast<int>(std::lround(state.progress * 100.0f)));
        ImGui::Separator();
        // The negative height of -38 leaves room below the log for the button row.
        ImGui::BeginChild("##build_live_log", ImVec2(0, -38.0f), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::TextUnformatted(state.log.empty() ? "Waiting for build output..." : state.log.c_str());
        // Pinning the scroll to the bottom only while building follows new output, but lets the
        // user scroll back once the job ends.
        if (active) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
        if (active) {
            ImGui::BeginDisabled();
            ImGui::Button("Building...", ImVec2(120, 0));
            ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::TextColored(Dim(), "The editor remains responsive while files are copied and packaged.");
        } else {
            if (ImGui::Button("Close", ImVec2(120, 0))) {
                open = false;
                // Clearing the done flag, together with open being false, lets the early return
                // hide the popup next frame and the reset below restore the forced placement.
                g_buildDone.store(false);
            }
            UiProbeLastItem("build.close");
            if (done && success) {
                ImGui::SameLine();
                ImGui::TextColored(ReadableTextColor(ImVec4(0.55f, 0.95f, 0.55f, 1.0f)), "Completed successfully");
            } else if (done) {
                ImGui::SameLine();
                ImGui::TextColored(ReadableTextColor(ImVec4(1.0f, 0.45f, 0.35f, 1.0f)), "Build failed");
            }
        }
    } else {
        // A Begin that returns false still counts as shown, so the forced size and position are
        // not reapplied while it stays hidden.
        s_wasShown = true;
    }
    ImGui::End();
    g_buildPopupVisible = open;
    // Size and place it again whenever it comes back.
    if (!open && !g_buildActive.load() && !g_buildDone.load()) s_wasShown = false;
}

void BuildPanel() {
    if (!ImGui::Begin("Build", &g_showBuild)) {
        ImGui::End();
        return;
    }
    BuildPanelSettings& s = g_buildPanelSettings;
    ImGui::TextColored(ReadableTextColor(ImVec4(0.9f, 0.9f, 0.92f, 1.0f)), "Build Configuration");
    ImGui::Separator();
    static const char* kPlatforms[] = {"Windows", "Linux", "macOS"};
    static const char* kConfigs[] = {"Debug", "Release", "Shipping"};
    // An out-of-range global shows as index 1 (Linux, and Release below) but is written back only
    // when the user picks an entry.
    int platform = g_buildPlatform < 0 || g_buildPlatform > 2 ? 1 : g_buildPlatform;
    if (ImGui::Combo("Target Platform", &platform, kPlatforms, 3)) g_buildPlatform = platform;
    int config = g_buildConfig < 0 || g_buildConfig > 2 ? 1 : g_buildConfig;
    if (ImGui::Combo("Configuration", &config, kConfigs, 3)) g_buildConfig = config;
    ImGui::InputText("Output Directory", s.outputDir, sizeof s.outputDir);
    ImGui::Separator();
    ImGui::Checkbox("Cook Assets", &s.cook);
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::Checkbox("Package .fpkg", &s.package);
    if (!s.package)
        ImGui::TextColored(Dim(), "Fast app builds skip packaging; enable .fpkg only for distributable archives.");
    ImGui::Checkbox("Run After Build", &s.runAfterBuild);
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::Checkbox("Development Build", &s.developmentBuild);
    ImGui::Checkbox("Reveal in Folder", &s.revealInFileBrowser);
    ImGui::Separator();

    const bool running = BuildRunning();
    // Only the three start buttons are disabled while a build runs; Show Progress and Clear stay
    // usable.
    ImGui::BeginDisabled(running);
    // Build & Run always launches, whatever the Run After Build box says.
    if (ColouredButton("Build & Run", ImVec2(140, 32), ImVec4(0.12f, 0.55f, 0.12f, 1.0f),
                       ImVec4(0.15f, 0.62f, 0.15f, 1.0f)))
        StartFromPanel(s.cook, s.package, true);
    UiProbeLastItem("build.buildAndRun");
    ImGui::SameLine();
    if (ColouredButton("Build", ImVec2(100, 32), ImVec4(0.1f, 0.35f, 0.6f, 1.0f), ImVec4(0.13f, 0.4f, 0.68f, 1.0f)))
        StartFromPanel(s.cook, s.package, s.runAfterBuild);
    UiProbeLastItem("build.build");
    ImGui::SameLine();
    // Package always skips cooking and launching, regardless of the checkboxes.
    if (ImGui::Button("Package", ImVec2(100, 32))) StartFromPanel(false, true, false);
    UiProbeLastItem("build.package");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Show Progress")) g_buildPopupVisible = true;
    ImGui::SameLine();
    if (ImGui::Button("Clear")) ClearBuildJobLog();
    ImGui::Separator();

    // The log is drawn from a copy taken this frame.
    const BuildJobState state = CopyBuildJobState();
    ImGui::BeginChild("##blog", ImVec2(0, 0), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::TextUnformatted(state.log.empty()
                               ? "Ready to build.\n\nBuild now runs in the background with a live progress popup, so "
                                 "the editor no longer appears frozen while copying assets or packaging."
                               : state.log.c_str());
    ImGui::EndChild();
    ImGui::End();
}

void InstallBuildPanel() {
    g_editorHooks.buildPanel = BuildPanel;
    g_editorHooks.buildProgressPopup = DrawBuildProgressPopup;
    g_editorHooks.buildAndRun = BuildAndRunFromShortcut;
    g_loadingHooks.buildRunning = BuildJobRunning;
}
