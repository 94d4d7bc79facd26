/*
 * Draws a borderless, rounded, draggable update window. At the top is a header band with an image
 * or gradient, the logo and two centred titles. Below it is a card with the app version, an
 * editable manifest address, check and download buttons, the status text and an activity bar. The
 * window background is transparent and the rounded shape is painted on the draw list, so the
 * band's corners, fill and border share one radius. DrawUpdateWindow polls the update job before
 * checking visibility, so a finished transfer is handled even while the window is hidden.
 */
#include "editor/ui/settings/UpdateWindow.h"

#include <algorithm>
#include <cstdio>

#include "imgui.h"

#include "editor/assets/Textures.h"
#include "editor/legacy/update/UpdateJob.h"
#include "editor/legacy/update/UpdateManifest.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/common/WindowChrome.h"

namespace {

// Used for window rounding, the background fill, the border and the image's top corners, so they
// all line up.
constexpr float kRadius = 28.0f;
// Also the end colour of the band's bottom fade, so the band blends into the body.
constexpr ImU32 kBackground = IM_COL32(25, 25, 29, 255);

void DrawHeaderBand(ImDrawList* dl, ImVec2 p0, ImVec2 p1, float bandH) {
    const ImVec2 bandMax(p1.x, p0.y + bandH);
    // Clips the image, fade, logo and titles to the band, from the window top down to bandH.
    dl->PushClipRect(p0, bandMax, true);
    if (g_loaderTex) {
        dl->AddImageRounded(ImTextureRef(ImTextureID(g_loaderTex)), p0, bandMax, ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, kRadius, ImDrawFlags_RoundCornersTop);
    } else {
        // Fallback when no loader texture is loaded: a four-corner gradient fill.
        dl->AddRectFilledMultiColor(p0, bandMax, IM_COL32(34, 36, 43, 255), IM_COL32(28, 30, 37, 255),
                                    IM_COL32(22, 23, 29, 255), IM_COL32(25, 26, 32, 255));
    }
    // The fade covers the band's lowest 92 pixels, or the whole band if it is shorter. Its top
    // corners are transparent and its bottom corners are kBackground.
    const float fadeTop = std::max(p0.y, bandMax.y - 92.0f);
    dl->AddRectFilledMultiColor(ImVec2(p0.x, fadeTop), bandMax, IM_COL32(25, 25, 29, 0), IM_COL32(25, 25, 29, 0),
                                kBackground, kBackground);
    // The logo keeps clear of the title lines below it: at most 196 wide and
    // as tall as the band above them.
    const float room = std::max(40.0f, bandH - 96.0f);
    // A logo height of 0 falls back to aspect 1. With a 230 band, room is 134: a square logo is
    // drawn 134 wide, and an aspect of 2 gives 268, capped to 196.
    const float aspect = g_logoH > 0 ? float(g_logoW) / float(g_logoH) : 1.0f;
    DrawKorvaneLogoOverlay(dl, ImVec2(p0.x, p0.y + 12.0f), ImVec2(p1.x, bandMax.y - 72.0f),
                           std::min(196.0f, room * aspect), 1.0f);
    const char* title = "Software Updates";
    const char* subtitle = "Signed releases, verified before they are kept";
    const ImVec2 ts = ImGui::CalcTextSize(title);
    const ImVec2 ss = ImGui::CalcTextSize(subtitle);
    const float cx = (p0.x + p1.x) * 0.5f;
    // Each line is centred by subtracting half its measured width from the band's centre x, and
    // placed 58 and 34 pixels above the band's bottom.
    dl->AddText(ImVec2(cx - ts.x * 0.5f, bandMax.y - 58.0f), IM_COL32(238, 239, 243, 255), title);
    dl->AddText(ImVec2(cx - ss.x * 0.5f, bandMax.y - 34.0f), IM_COL32(160, 164, 174, 255), subtitle);
    dl->PopClipRect();
}

// While a transfer runs: its interim text stands in the status line, and a
// bar moves so the person sees the editor is working, not frozen.
void DrawTransferProgress(float width) {
    if (!UpdateJobRunning()) return;
    char overlay[96];
    const double elapsed = UpdateJobElapsedSeconds();
    if (UpdateJobKind() == UpdateJob::Download) {
        // Received bytes are floored at 0 before converting to MiB; 5,242,880 bytes shows "5.0
        // MB".
        const double mb = double(std::max(0LL, UpdateDownloadReceivedBytes())) / (1024.0 * 1024.0);
        std::snprintf(overlay, sizeof overlay, "%.1f MB received (%.0f s)", mb, elapsed);
    } else {
        std::snprintf(overlay, sizeof overlay, "Checking (%.0f s)", elapsed);
    }
    // No total is known ahead: the bar runs as an activity indicator.
    ImGui::ProgressBar(-1.0f * float(ImGui::GetTime()), ImVec2(width, 0), overlay);
    UiProbeLastItem("update.progress");
}

void DrawContentCard(ImDrawList* dl, ImVec2 p0, ImVec2 p1, float bandH) {
    const ImVec2 c0(p0.x + 24.0f, p0.y + bandH + 18.0f);
    const ImVec2 c1(p1.x - 24.0f, p1.y - 24.0f);
    // If the window is too small for a positive card, nothing is drawn, including the controls.
    if (c1.x <= c0.x || c1.y <= c0.y) return;
    dl->AddRectFilled(c0, c1, IM_COL32(30, 30, 34, 238), 16.0f);
    dl->AddRect(c0, c1, IM_COL32(255, 255, 255, 22), 16.0f);
    const float cardW = c1.x - c0.x;

    // Content is inset 24 horizontally and 18 from the card's top, and wraps 24 inside its right
    // edge.
    ImGui::SetCursorScreenPos(ImVec2(c0.x + 24.0f, c0.y + 18.0f));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(c1.x - 24.0f);
    ImGui::Text("App version: %s", kKorvaneAppVersion);
    // The rule sits 4 pixels below the version line; the 14-pixel Dummy pushes the next text clear
    // of it.
    const float lineY = ImGui::GetCursorScreenPos().y + 4.0f;
    dl->AddLine(ImVec2(c0.x + 18.0f, lineY), ImVec2(c1.x - 18.0f, lineY), IM_COL32(255, 255, 255, 24), 1.0f);
    ImGui::Dummy(ImVec2(1.0f, 14.0f));
    ImGui::TextUnformatted("Signed software updates");
    ImGui::SetNextItemWidth(std::max(40.0f, cardW - 48.0f));
    // Writes straight into the global buffer, bounded by its size.
    ImGui::InputText("##manifest_url", g_updateManifestUrl, sizeof g_updateManifestUrl);
    const bool busy = UpdateJobRunning();
    // Both buttons sit inside this disabled block, so neither can start a transfer here while one
    // runs.
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("Check for Updates", ImVec2(150, 30))) KorvaneCheckForUpdatesNow();
    UiProbeLastItem("update.check");
    if (g_korvaneUpdate.available) {
        ImGui::SameLine();
        if (ImGui::Button("Download Verified Update", ImVec2(200, 30))) KorvaneDownloadVerifiedUpdateNow();
        UiProbeLastItem("update.download");
    }
    ImGui::EndDisabled();
    // Passing the status through "%s" shows any % in it literally.
    ImGui::TextWrapped("%s", g_korvaneUpdate.status);
    UiProbeText("update.status", g_korvaneUpdate.status);
    DrawTransferProgress(std::max(40.0f, cardW - 48.0f));
    if (g_korvaneUpdate.checked) {
        // An empty version shows "-".
        ImGui::TextDisabled("Latest signed version: %s", g_korvaneUpdate.version[0] ? g_korvaneUpdate.version : "-");
        if (g_korvaneUpdate.notes[0]) ImGui::TextWrapped("Notes: %s", g_korvaneUpdate.notes);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

} // namespace

void DrawUpdateWindow() {
    // Runs before the visibility check, so results arrive while the window is closed.
    PollUpdateJob();
    if (!g_showUpdateWindow) return;
    EnsureLoaderImageLoaded();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Capped at 680x640 and kept 32 pixels from each viewport edge, with a floor of 200. A
    // 1280x600 viewport gives 680x536. This only applies when the window appears.
    const ImVec2 size(std::min(680.0f, vp->Size.x - 64.0f), std::min(640.0f, vp->Size.y - 64.0f));
    ImGui::SetNextWindowSize(ImVec2(std::max(200.0f, size.x), std::max(200.0f, size.y)), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kRadius);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoDocking;
    const bool open = ImGui::Begin("##KorvaneUpdateWindow", nullptr, flags);
    // The style values are read by Begin, so they are popped right after it. Zero padding, no
    // border and a transparent background leave only the painted shape visible.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (!open) {
        // End is required even when Begin returns false.
        ImGui::End();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = ImGui::GetWindowPos();
    const ImVec2 ws = ImGui::GetWindowSize();
    const ImVec2 p1(p0.x + ws.x, p0.y + ws.y);
    UiProbeRect("update.window", ImVec2(0, 0), ws);

    dl->AddRectFilled(p0, p1, kBackground, kRadius);
    dl->AddRect(ImVec2(p0.x + 0.5f, p0.y + 0.5f), ImVec2(p1.x - 0.5f, p1.y - 0.5f), IM_COL32(255, 255, 255, 28),
                kRadius, 1.0f);
    // The band is 42% of the window height, at most 230: 640 tall gives 230, and 400 tall gives
    // 168.
    const float bandH = std::min(230.0f, 0.42f * ws.y);
    DrawHeaderBand(dl, p0, p1, bandH);

    // The band is the window's handle.
    ImGui::SetCursorScreenPos(p0);
    // Covers the band except a 64-pixel strip on the right, where the close button sits from 48 to
    // 16 pixels in from the edge. A 0 drag threshold moves the window by the mouse delta from the
    // first frame.
    ImGui::InvisibleButton("##updateDrag", ImVec2(std::max(1.0f, ws.x - 64.0f), std::max(1.0f, bandH)));
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        ImGui::SetWindowPos(ImVec2(p0.x + d.x, p0.y + d.y));
    }
    if (KorvanePanelCloseButtonAt("##KorvaneLoaderCloseButton", ImVec2(p1.x - 48.0f, p0.y + 24.0f), ImVec2(32, 32),
                                  "Close"))
        g_showUpdateWindow = false;
    UiProbeLastItem("update.close");

    // Drawn after the drag button and close button; it sets its own cursor position.
    DrawContentCard(dl, p0, p1, bandH);
    ImGui::End();
}
