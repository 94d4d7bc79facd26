/*
 * Draws the Script Editor window each frame: a tool strip, an optional inline find bar, an
 * optional side panel (files, find, outline, problems), either the text surface with a numbered
 * gutter or an empty-state surface, a status strip, a command palette and the unsaved-changes
 * prompt. Every part reads and writes the shared g_scriptEditor* globals. Opening, reloading and
 * closing go through ScriptEditorRequest, so a pending action is settled by the prompt drawn after
 * the window ends. The text field reports its caret byte offset through a callback, and
 * ScriptCaretLineCol turns that offset into the line the gutter highlights and the line and column
 * the status strip shows. InstallScriptEditorPanel registers the panel, the open hook, the
 * unsaved-edits check and the focus flag with the editor hooks.
 */
#include "editor/ui/script/ScriptEditorPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/assets/EditorIcons.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptGutter.h"
#include "editor/legacy/scripting/ScriptProblems.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "misc/cpp/imgui_stdlib.h"

namespace {

// Reset to false at the start of every ScriptEditorPanel call, then set only when the window is
// shown and it or a child holds focus, so a closed or hidden panel reports unfocused.
bool s_focused = false;
// A one-shot request set by Ctrl+P and consumed by CommandPalette, which opens the popup in the
// same window that later begins it, so the popup IDs match.
bool s_openPalette = false;
// Reset to 0 whenever nothing is pending; the first frame of a question asks for window focus, and
// from the fourth frame on the prompt is drawn even if the window is hidden.
int s_askingFrames = 0;  // frames the waiting question has been waiting to be asked

ImVec4 Rgb(float r, float g, float b) { return ImVec4(r, g, b, 1.0f); }
// A colour of the editor's panes on the dark look, and its light-look twin.
ImVec4 Pane(float r, float g, float b, float lr, float lg, float lb) { return ThemePick(Rgb(r, g, b), Rgb(lr, lg, lb)); }
// Severity colours (and others drawn as text), legible on either look.
ImVec4 Ink(float r, float g, float b) { return ReadableTextColor(Rgb(r, g, b)); }
// Takes 0-255 channels and scales them to 0-1 before the readability adjustment, e.g. (255, 90,
// 85) becomes about (1.0, 0.35, 0.33); the packed result suits draw-list calls.
ImU32 InkU32(int r, int g, int b) { return ImGui::GetColorU32(ReadableTextColor(Rgb(r / 255.0f, g / 255.0f, b / 255.0f))); }

// Returns a pointer into path just past the last '/', so it lives only as long as path does;
// "scripts/ai/enemy.fs" gives "enemy.fs", a trailing slash gives an empty name and null or empty
// gives "Untitled".
const char* FileNameOf(const char* path) {
    if (!path || !path[0]) return "Untitled";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// 26 x 24 with the icon inset, or the letter when there is no icon.
bool IconButtonCompact(const char* id, uint32_t icon, const char* letter, const char* tooltip, bool enabled,
                       bool highlighted) {
    // The two style vars and three colours are popped right after the button, before the overlay
    // is drawn, so the icon or letter uses the caller's style; the button's label is only a hidden
    // ID.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Button,
                          highlighted ? Rgb(0.16f, 0.34f, 0.62f) : Pane(0.12f, 0.13f, 0.16f, 0.86f, 0.87f, 0.90f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                          highlighted ? Rgb(0.2f, 0.4f, 0.72f) : Pane(0.18f, 0.19f, 0.23f, 0.80f, 0.82f, 0.86f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, Rgb(0.1f, 0.27f, 0.5f));
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(id, ImVec2(26, 24));
    // The item rect is read before EndDisabled, while the button is still the last item, and is
    // used to place the overlay.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::EndDisabled();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // Disabled buttons get the palette's disabled tint; highlighted ones always get the light tint
    // because their fill is a saturated blue on either look.
    const ImU32 tint = !enabled      ? EditorPalette().iconDisabled
                       : highlighted ? IM_COL32(230, 235, 245, 255)
                                     : ThemePick(IM_COL32(230, 235, 245, 255), EditorPalette().icon);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (icon) {
        // Insets of 5 and 4 pixels turn the 26 x 24 button into a 16 x 16 icon area.
        dl->AddImage(ImTextureID(icon), ImVec2(min.x + 5, min.y + 4), ImVec2(max.x - 5, max.y - 4), ImVec2(0, 0),
                     ImVec2(1, 1), tint);
    } else {
        const ImVec2 ts = ImGui::CalcTextSize(letter);
        // Centres the letter on the button rectangle using its measured text size.
        dl->AddText(ImVec2((min.x + max.x - ts.x) * 0.5f, (min.y + max.y - ts.y) * 0.5f), tint, letter);
    }
    // AllowWhenDisabled keeps the tooltip working on greyed-out buttons, so they still say what
    // they would do.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    UiProbeRect(id, min, max);
    // True only for a click on an enabled button.
    return pressed && enabled;
}

// Flips the inline find bar but always leaves the side panel on its Find page, whether the bar is
// opening or closing.
void ToggleFind() {
    g_scriptEditorSearchOpen = !g_scriptEditorSearchOpen;
    g_scriptEditorSideMode = 1;
}

void ToolStrip() {
    // A script counts as open when its path is non-empty; Save, Reload and Analyze are disabled
    // otherwise.
    const bool open = g_scriptEditorPath[0] != '\0';
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Pane(0.05f, 0.054f, 0.067f, 0.93f, 0.93f, 0.95f));
    ImGui::BeginChild("##scriptTop", ImVec2(0, 31), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // The child captures its background colour at BeginChild, so the colour is popped at once and
    // does not leak into the buttons inside.
    ImGui::PopStyleColor();
    auto same = [](float gap) { ImGui::SameLine(0, gap); };
    if (IconButtonCompact("##scOpen", g_icoOpen, "O", "Open selected script", true, false)) ScriptEditorOpenSelected();
    same(3);
    if (IconButtonCompact("##scNew", g_icoNew, "N", "New script", true, false)) ScriptEditorCreateNew();
    same(3);
    if (IconButtonCompact("##scSave", g_icoSave, "S", "Save script", open, false)) SaveScriptEditor();
    same(3);
    // Reload is a request rather than a direct reload, so unsaved edits raise the prompt first.
    if (IconButtonCompact("##scReload", g_icoReload, "R", "Reload from disk", open, false))
        ScriptEditorRequest(ScriptEditorAction::Reload);
    same(7);
    if (IconButtonCompact("##scSearch", g_icoSearch, "F", "Find / replace", true, g_scriptEditorSearchOpen)) ToggleFind();
    same(3);
    if (IconButtonCompact("##scAnalyze", g_icoAnalyze, "A", "Analyze diagnostics", open, false)) AnalyzeScriptEditor();
    same(3);
    // Highlighted only while the sidebar shows the Problems page; a click always shows that page
    // and never hides the sidebar.
    if (IconButtonCompact("##scProblems", g_icoProblems, "!", "Problems panel", true,
                          g_scriptEditorShowSidebar && g_scriptEditorSideMode == 3)) {
        g_scriptEditorShowSidebar = true;
        g_scriptEditorSideMode = 3;
    }
    same(3);
    if (IconButtonCompact("##scPanel", g_icoPanel, "P", "Side panel", true, g_scriptEditorShowSidebar))
        g_scriptEditorShowSidebar = !g_scriptEditorShowSidebar;
    same(3);
    if (IconButtonCompact("##scWrap", g_icoWrap, "W", "Word wrap", true, g_scriptEditorSoftWrap))
        g_scriptEditorSoftWrap = !g_scriptEditorSoftWrap;
    same(8);
    ImGui::AlignTextToFramePadding();
    // Shows the file name with " *" when dirty and " (read-only)" when read-only, e.g. "enemy.fs
    // *".
    ImGui::TextDisabled("%s%s%s", FileNameOf(g_scriptEditorPath), g_scriptEditorDirty ? " *" : "",
                        g_scriptEditorReadOnly ? " (read-only)" : "");
    ImGui::EndChild();
}

void FindBar() {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Pane(0.047f, 0.05f, 0.061f, 0.93f, 0.93f, 0.95f));
    ImGui::BeginChild("##scriptSearchBar", ImVec2(0, 30), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Find");
    ImGui::SameLine();
    // Each field takes at most 220 px or 34% of the width left at that point, e.g. 170 px with 500
    // px remaining.
    ImGui::SetNextItemWidth(std::min(220.0f, 0.34f * ImGui::GetContentRegionAvail().x));
    // The same buffer backs the side panel's Find field, so both fields always show the same text.
    ImGui::InputTextWithHint("##scriptFindInline", "text", g_scriptEditorSearch, sizeof g_scriptEditorSearch);
    ImGui::SameLine();
    ImGui::TextUnformatted("Replace");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(220.0f, 0.34f * ImGui::GetContentRegionAvail().x));
    ImGui::InputTextWithHint("##scriptReplaceInline", "text", g_scriptEditorReplace, sizeof g_scriptEditorReplace);
    ImGui::SameLine();
    // Replace all is disabled while the search text is empty.
    if (IconButtonCompact("##scReplace", g_icoReplace, "=", "Replace all", g_scriptEditorSearch[0] != '\0', false))
        ScriptEditorReplaceAll();
    ImGui::SameLine();
    // The match count is recomputed over the whole text every frame the bar is drawn.
    ImGui::Text("%zu", CountOccurrences(g_scriptEditorText, g_scriptEditorSearch));
    ImGui::EndChild();
}

void SidePanel(float w, float h) {
    // A width of 1 px or less draws nothing, not even an empty child.
    if (w <= 1.0f) return;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Pane(0.055f, 0.06f, 0.075f, 0.94f, 0.94f, 0.96f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
    ImGui::BeginChild("##scriptSide", ImVec2(w, h), ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The page index equals g_scriptEditorSideMode; the switch's default case draws Problems for 3
    // and for any other value.
    static const char* pages[] = {"Files", "Find", "Outline", "Problems"};
    for (int i = 0; i < 4; ++i) {
        if (i) ImGui::SameLine(0, 4);
        const bool current = g_scriptEditorSideMode == i;
        if (current) ImGui::PushStyleColor(ImGuiCol_Button, Pane(0.15f, 0.19f, 0.28f, 0.76f, 0.82f, 0.93f));
        if (ImGui::SmallButton(pages[i])) {
            g_scriptEditorSideMode = i;
            // Choosing the Find page also opens the inline find bar.
            if (i == 1) g_scriptEditorSearchOpen = true;
        }
        if (current) ImGui::PopStyleColor();
    }
    ImGui::Separator();
    switch (g_scriptEditorSideMode) {
        case 0:
            ImGui::TextDisabled("Current script");
            if (!g_scriptEditorPath[0]) {
                ImGui::TextUnformatted("No script open.");
            } else {
                // Always drawn as selected; clicking it does nothing.
                ImGui::Selectable(FileNameOf(g_scriptEditorPath), true);
                ImGui::TextWrapped("%s", g_scriptEditorPath);
            }
            if (ImGui::Button("Open Selected", ImVec2(-1, 0))) ScriptEditorOpenSelected();
            if (ImGui::Button("New Script", ImVec2(-1, 0))) ScriptEditorCreateNew();
            break;
        case 1: {
            ImGui::TextDisabled("Find / replace");
            ImGui::SetNextItemWidth(-1);
            ImGui::InputTextWithHint("##scriptFindSide", "Find", g_scriptEditorSearch, sizeof g_scriptEditorSearch);
            ImGui::SetNextItemWidth(-1);
            ImGui::InputTextWithHint("##scriptReplaceSide", "Replace", g_scriptEditorReplace,
                                     sizeof g_scriptEditorReplace);
            const size_t n = CountOccurrences(g_scriptEditorText, g_scriptEditorSearch);
            ImGui::Text("%zu match%s", n, n == 1 ? "" : "es");
            if (ImGui::Button("Replace All", ImVec2(-1, 0))) ScriptEditorReplaceAll();
            break;
        }
        case 2:
            ImGui::TextDisabled("Outline");
            if (g_scriptEditorOutline.empty()) ImGui::TextUnformatted("No functions or exports.");
            for (size_t i = 0; i < g_scriptEditorOutline.size(); ++i) {
                const ScriptOutlineItem& it = g_scriptEditorOutline[i];
                char label[160];
                // The "##ol" index suffix keeps IDs unique when two outline entries share text;
                // labels longer than 160 bytes are cut off. Choosing an entry only sets the status
                // text and does not move the caret.
                std::snprintf(label, sizeof label, "%4d  %s##ol%zu", it.line, it.text, i);
                if (ImGui::Selectable(label)) g_scriptEditorStatus = "Outline line " + std::to_string(it.line);
            }
            break;
        default: {
            ImGui::TextDisabled("Problems");
            // What stopped this script while it ran, beside what the analyser finds.
            const std::vector<ScriptRuntimeProblem> running =
                g_scriptEditorPath[0] ? ScriptRuntimeProblemsFor(g_scriptEditorPath) : std::vector<ScriptRuntimeProblem>();
            for (size_t i = 0; i < running.size(); ++i) {
                char label[400];
                // Runtime problems carry only a line, so the column is always shown as 1.
                std::snprintf(label, sizeof label, "E %d:1  while playing: %s##run%zu", running[i].line,
                              running[i].message.c_str(), i);
                ImGui::PushStyleColor(ImGuiCol_Text, Ink(1, 0.34f, 0.3f));
                ImGui::Selectable(label);
                ImGui::PopStyleColor();
                UiProbeLastItem("script.problem.runtime");
            }
            if (g_scriptEditorDiagnostics.empty() && running.empty())
                ImGui::TextColored(Ink(0.55f, 0.85f, 0.55f), "No issues found.");
            // The clipper submits only rows in view, so a long diagnostics list costs only its
            // visible rows per frame.
            ImGuiListClipper clip;
            clip.Begin(int(g_scriptEditorDiagnostics.size()));
            while (clip.Step()) {
                for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
                    const ScriptDiagnostic& d = g_scriptEditorDiagnostics[size_t(i)];
                    // Severity above 3 is an error (red, "E"), exactly 3 a warning (amber, "W"),
                    // anything lower information (blue, "I").
                    const ImVec4 c = d.severity > 3    ? Ink(1, 0.34f, 0.3f)
                                     : d.severity == 3 ? Ink(1, 0.76f, 0.24f)
                                                       : Ink(0.55f, 0.7f, 1);
                    const char* sev = d.severity > 3 ? "E" : d.severity == 3 ? "W" : "I";
                    char label[320];
                    std::snprintf(label, sizeof label, "%s %d:%d  %s##pr%d", sev, d.line, d.column, d.message, i);
                    ImGui::PushStyleColor(ImGuiCol_Text, c);
                    ImGui::Selectable(label);
                    ImGui::PopStyleColor();
                }
            }
            break;
        }
    }
    ImGui::EndChild();
}

void EmptySurface(float width, float height) {
    ImGui::BeginChild("##scriptEmpty", ImVec2(width, height), ImGuiChildFlags_Borders);
    const float w = ImGui::GetContentRegionAvail().x, h = ImGui::GetContentRegionAvail().y;
    // The content column is the width less 48, clamped to 260..560: 400 px gives 352, 1000 px
    // gives 560, and 200 px gives 260, wider than the area.
    const float c = std::min(560.0f, std::max(260.0f, w - 48.0f));
    const size_t shown = std::min<size_t>(5, g_recentScriptFiles.size());
    float block = 128.0f;
    // Estimated block height for vertical centring: 128 px, plus 30 per recent file and 34 for
    // their heading, e.g. 3 files give 252.
    if (shown > 0) block += float(shown) * 30.0f + 34.0f;
    const float x0 = std::max(0.0f, (w - c) * 0.5f);
    // The block starts 46% of the way down the spare height, never less than 16 px from the top.
    ImGui::SetCursorPos(ImVec2(x0, std::max(16.0f, 0.46f * (h - block))));
    ImGui::BeginGroup();
    auto centred = [&](const char* text, bool dim) {
        const float tw = ImGui::CalcTextSize(text).x;
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (c - tw) * 0.5f));
        if (dim) ImGui::TextDisabled("%s", text);
        else ImGui::TextUnformatted(text);
    };
    centred("Script Editor", false);
    centred("Open a script from the Project Browser, Inspector, or this panel.", true);
    ImGui::Dummy(ImVec2(0, 10));
    // 388 is the two 190 px buttons plus their 8 px gap, so this centres the pair.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (c - 388.0f) * 0.5f));
    if (ImGui::Button("Open Selected Script", ImVec2(190, 0))) ScriptEditorOpenSelected();
    ImGui::SameLine(0, 8);
    if (ImGui::Button("Create New .fs Script", ImVec2(190, 0))) ScriptEditorCreateNew();
    if (shown > 0) {
        ImGui::Dummy(ImVec2(0, 18));
        centred("Recent scripts", true);
        ImGui::Dummy(ImVec2(0, 4));
        // The clicked path is copied and requested after the loop, not while p still refers into
        // g_recentScriptFiles.
        std::string chosen;
        for (size_t i = 0; i < shown; ++i) {
            const std::string& p = g_recentScriptFiles[i];
            ImGui::SetCursorPosX(x0 + std::max(0.0f, (c - 360.0f) * 0.5f));
            // The index ID keeps apart recent files that share a file name.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(FileNameOf(p.c_str()), false, 0, ImVec2(360, 24))) chosen = p;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.c_str());
            ImGui::PopID();
        }
        if (!chosen.empty()) ScriptEditorRequest(ScriptEditorAction::Open, chosen.c_str());
    }
    ImGui::EndGroup();
    ImGui::EndChild();
}

// Filled by TextCallback; valid stays false on frames where the callback did not run, and then the
// previous caret line and column are kept.
struct CaretReport {
    size_t offset = 0;
    bool valid = false;
};

// With CallbackAlways this runs every frame the field is active; CursorPos is a byte offset into
// the buffer, clamped to at least 0.
int TextCallback(ImGuiInputTextCallbackData* data) {
    auto* report = static_cast<CaretReport*>(data->UserData);
    if (report) {
        report->offset = size_t(std::max(0, data->CursorPos));
        report->valid = true;
    }
    return 0;
}

void TextSurface(float width, float height) {
    // One more than the number of newlines, so an empty text still has one line.
    const int lines = ScriptLineCount(g_scriptEditorText);
    const float gutter = ScriptGutterWidth(lines, ImGui::CalcTextSize("0").x);
    ImGui::BeginChild("##scriptScrollSurface", ImVec2(width, height), ImGuiChildFlags_Borders,
                      g_scriptEditorSoftWrap ? 0 : ImGuiWindowFlags_HorizontalScrollbar);
    const float lineH = ImGui::GetTextLineHeight();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The field is at least as tall as the child, or tall enough for every line plus 3 px padding
    // above and below and 12 spare, so the child scrolls rather than the field: 200 lines at 16 px
    // give 3218.
    const float areaH = std::max(avail.y - 4.0f, lineH * float(lines) + 2.0f * 3.0f + 12.0f);
    // Width left after the gutter and a 6 px gap, never below 180 px.
    const float areaW = std::max(180.0f, avail.x - gutter - 6.0f);

    // Gutter: only the visible rows are numbered.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // origin moves with the child's scroll, so the gutter rows drawn from it scroll together with
    // the text.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float scrollY = ImGui::GetScrollY();
    const float childH = ImGui::GetWindowHeight();
    const float textTop = origin.y + 3.0f;  // the field's vertical inner margin
    dl->AddRectFilled(origin, ImVec2(origin.x + gutter, origin.y + areaH),
                      ThemePick(IM_COL32(18, 20, 25, 255), IM_COL32(232, 233, 237, 255)));
    dl->AddLine(ImVec2(origin.x + gutter - 1, origin.y), ImVec2(origin.x + gutter - 1, origin.y + areaH),
                ThemePick(IM_COL32(48, 52, 62, 255), IM_COL32(200, 203, 210, 255)));
    const int first = std::max(1, int(scrollY / std::max(1.0f, lineH)));
    const int last = std::min(lines, first + int(childH / std::max(1.0f, lineH)) + 8);
    // One mark per line from first to last, looked up below at ln - first.
    const std::vector<uint8_t> marks = ScriptGutterMarks(g_scriptEditorDiagnostics, first, last);
    char num[16];
    for (int ln = first; ln <= last; ++ln) {
        const float y = textTop + float(ln - 1) * lineH;
        const uint8_t mark = marks[size_t(ln - first)];
        const bool caret = ln == g_scriptEditorCursorLine;
        if (caret)
            dl->AddRectFilled(ImVec2(origin.x, y), ImVec2(origin.x + gutter - 1, y + lineH),
                              ThemePick(IM_COL32(40, 45, 56, 210), IM_COL32(208, 214, 228, 230)));
        // Error marks (4) colour the number red and warnings (3) amber; otherwise the caret's line
        // uses normal text colour and the rest dim text.
        ImU32 col = mark == 4 ? InkU32(255, 90, 85)
                    : mark == 3 ? InkU32(255, 205, 90)
                    : caret ? ImGui::GetColorU32(ImGuiCol_Text)
                            : ImGui::GetColorU32(ImGuiCol_TextDisabled);
        std::snprintf(num, sizeof num, "%d", ln);
        const float tw = ImGui::CalcTextSize(num).x;
        // Numbers are right-aligned 8 px inside the gutter's right edge.
        dl->AddText(ImVec2(origin.x + gutter - 8.0f - tw, y), col, num);
        // A dot at the gutter's left edge repeats the mark so it stays visible beside the number.
        if (mark) dl->AddCircleFilled(ImVec2(origin.x + 7.0f, y + 0.45f * lineH), 3.0f, mark == 4 ? IM_COL32(255, 90, 85, 255) : IM_COL32(255, 205, 90, 255));
    }

    // The field starts 4 px right of the gutter at the same top, so with the 3 px frame padding
    // below its rows line up with textTop.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + gutter + 4.0f, origin.y));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, Pane(0.03f, 0.033f, 0.043f, 0.99f, 0.99f, 1.0f));
    // The vertical padding of 3 must match the 3 used in textTop and areaH, or numbers and text
    // rows drift apart.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    // AllowTabInput makes Tab insert a tab instead of moving focus; CallbackAlways feeds the caret
    // report.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_CallbackAlways;
    if (g_scriptEditorSoftWrap) flags |= ImGuiInputTextFlags_NoHorizontalScroll;
    if (g_scriptEditorReadOnly) flags |= ImGuiInputTextFlags_ReadOnly;
    CaretReport report;
    const bool changed =
        ImGui::InputTextMultiline("##scriptText", &g_scriptEditorText, ImVec2(areaW, areaH), flags, TextCallback, &report);
    UiProbeLastItem("script.text");
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // Converts the caret's byte offset into the shared line and column only when the field
    // reported one this frame.
    if (report.valid) ScriptCaretLineCol(g_scriptEditorText, report.offset, g_scriptEditorCursorLine, g_scriptEditorCursorCol);
    if (changed) ScriptEditorNoteEdit();
    ImGui::EndChild();
}

void StatusStrip() {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Pane(0.04f, 0.045f, 0.055f, 0.92f, 0.92f, 0.94f));
    // The 22 px height matches the 22 px reserved for this strip in ScriptEditorPanel's editorH.
    ImGui::BeginChild("##scriptCompactStatus", ImVec2(0, 22), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    const ImVec4 green = Ink(0.6f, 0.85f, 0.6f);
    ImGui::TextUnformatted(g_scriptEditorDirty ? "Unsaved" : "Saved");
    ImGui::SameLine();
    // Error and warning counts turn green when zero, red or amber otherwise.
    ImGui::TextColored(g_scriptEditorErrors > 0 ? Ink(1, 0.34f, 0.3f) : green, "E:%d", g_scriptEditorErrors);
    ImGui::SameLine();
    ImGui::TextColored(g_scriptEditorWarnings > 0 ? Ink(1, 0.76f, 0.24f) : green, "W:%d", g_scriptEditorWarnings);
    ImGui::SameLine();
    ImGui::Text("Ln %d, Col %d", g_scriptEditorCursorLine, g_scriptEditorCursorCol);
    ImGui::SameLine();
    ImGui::TextUnformatted(g_scriptEditorStatus.c_str());
    UiProbeText("script.status", g_scriptEditorStatus.c_str());
    ImGui::EndChild();
}

void CommandPalette() {
    if (s_openPalette) {
        ImGui::OpenPopup("Command Palette##ScriptEditor");
        s_openPalette = false;
    }
    // When the modal is not showing, whether closed by a command or never opened, the shared
    // palette flag is cleared.
    if (!ImGui::BeginPopupModal("Command Palette##ScriptEditor", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        g_scriptEditorCommandPalette = false;
        return;
    }
    const bool open = g_scriptEditorPath[0] != '\0';
    ImGui::TextDisabled("Commands");
    bool close = false;
    if (open) {
        // The comma expression runs the command and marks the palette for closing in one
        // statement.
        if (ImGui::Selectable("Save Script")) SaveScriptEditor(), close = true;
        // Puts the shortcut hint at x 200 on the Save line.
        ImGui::SameLine(200);
        ImGui::TextDisabled("Ctrl+S");
        if (ImGui::Selectable("Reload Script")) ScriptEditorRequest(ScriptEditorAction::Reload), close = true;
        if (ImGui::Selectable("Analyze Diagnostics")) AnalyzeScriptEditor(), close = true;
    }
    // The toggles are offered even with no script open; file commands above appear only with one.
    if (ImGui::Selectable("Toggle Side Panel")) g_scriptEditorShowSidebar = !g_scriptEditorShowSidebar, close = true;
    if (ImGui::Selectable("Toggle Search")) ToggleFind(), close = true;
    if (ImGui::Selectable("Toggle Word Wrap")) g_scriptEditorSoftWrap = !g_scriptEditorSoftWrap, close = true;
    if (ImGui::Button("Close", ImVec2(120, 0))) close = true;
    if (close) {
        g_scriptEditorCommandPalette = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Opening another file, reloading or closing with unsaved edits asks first.
void UnsavedScriptPrompt() {
    // With nothing pending there is no prompt at all.
    if (ScriptEditorPendingAction() == ScriptEditorAction::None) return;
    // Opened only when not already open, so calling this every frame keeps one modal instead of
    // reopening it.
    if (!ImGui::IsPopupOpen("Unsaved Script Changes")) ImGui::OpenPopup("Unsaved Script Changes");
    if (!ImGui::BeginPopupModal("Unsaved Script Changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("%s has unsaved changes.", FileNameOf(g_scriptEditorPath));
    ImGui::TextUnformatted("Save them before continuing?");
    ImGui::Separator();
    int answer = -1;
    if (ImGui::Button("Save", ImVec2(110, 0))) answer = 0;
    UiProbeLastItem("script.unsaved.save");
    ImGui::SameLine();
    if (ImGui::Button("Discard", ImVec2(110, 0))) answer = 1;
    UiProbeLastItem("script.unsaved.discard");
    ImGui::SameLine();
    // Escape counts as Cancel; the false argument ignores key repeat.
    if (ImGui::Button("Cancel", ImVec2(110, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) answer = 2;
    UiProbeLastItem("script.unsaved.cancel");
    if (answer >= 0) {
        // The popup is closed before the answer is passed on, whatever ScriptEditorResolvePending
        // then does.
        ImGui::CloseCurrentPopup();
        ScriptEditorResolvePending(answer == 0   ? ScriptEditorAnswer::Save
                                   : answer == 1 ? ScriptEditorAnswer::Discard
                                                 : ScriptEditorAnswer::Cancel);
    }
    ImGui::EndPopup();
}

// Opens from other panels go through the request path, so unsaved edits here are asked about
// first.
void OpenScriptHook(const char* path) { ScriptEditorRequest(ScriptEditorAction::Open, path); }

}  // namespace

// Counts newlines plus one: empty text gives 1, and "a\nb\n" gives 3, a trailing newline starting
// an empty last line.
int ScriptLineCount(std::string_view text) {
    return 1 + int(std::count(text.begin(), text.end(), '\n'));
}

// Width fits the digit count of the line count plus 22 px, at least 38: 1234 lines at 7 px per
// digit give 50, while 2-digit files give 36 and are raised to 38.
float ScriptGutterWidth(int lineCount, float digitWidth) {
    int digits = 1;
    for (int n = std::max(1, lineCount); n >= 10; n /= 10) ++digits;
    return std::max(38.0f, float(digits) * digitWidth + 22.0f);
}

void ScriptCaretLineCol(std::string_view text, size_t offset, int& line, int& col) {
    offset = std::min(offset, text.size());
    line = 1;
    size_t lineStart = 0;
    for (size_t pos = text.find('\n'); pos != std::string_view::npos && pos < offset; pos = text.find('\n', pos + 1)) {
        ++line;
        lineStart = pos + 1;
    }
    col = int(offset - lineStart) + 1;
}

// Reports the value from the most recent ScriptEditorPanel call.
bool ScriptEditorPanelFocused() { return s_focused; }

void ScriptEditorPanel() {
    s_focused = false;
    // A close request hides the panel and skips drawing this frame; the flag is cleared so it acts
    // once.
    if (g_scriptEditorCloseRequested) {
        g_scriptEditorCloseRequested = false;
        g_showScriptEditor = false;
        return;
    }
    // A question about unsaved edits waits: the panel comes to the front
    // first (its tab may be behind another one in the dock), then asks.
    const bool asking = ScriptEditorPendingAction() != ScriptEditorAction::None;
    if (asking && s_askingFrames == 0) ImGui::SetNextWindowFocus();
    s_askingFrames = asking ? s_askingFrames + 1 : 0;
    // Applies only when no saved layout gives the window a size.
    ImGui::SetNextWindowSize(ImVec2(940, 640), ImGuiCond_FirstUseEver);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    bool visible = true;
    // visible turns false when the window's close button is clicked; shown is false when the
    // window is collapsed or its tab is hidden.
    const bool shown = ImGui::Begin("Script Editor", &visible, ImGuiWindowFlags_NoCollapse);
    ImGui::PopStyleVar();
    if (!visible) {
        // The window's close button: unsaved edits are asked about first.
        if (g_scriptEditorDirty) ScriptEditorRequest(ScriptEditorAction::Close);
        else g_showScriptEditor = false;
    }
    // End must be called even when Begin reports nothing to draw.
    if (!shown) {
        ImGui::End();
        // Should the tab never come forward, the question is asked anyway.
        if (s_askingFrames > 3) UnsavedScriptPrompt();
        return;
    }
    // RootAndChildWindows counts focus in the text field, side panel or strips as panel focus.
    s_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl or Super both work; shortcuts act only while the panel has focus, and the false
    // argument ignores key repeat.
    if (s_focused && (io.KeyCtrl || io.KeySuper)) {
        if (ImGui::IsKeyPressed(ImGuiKey_S, false)) SaveScriptEditor();
        if (ImGui::IsKeyPressed(ImGuiKey_F, false)) {
            g_scriptEditorSearchOpen = true;
            g_scriptEditorSideMode = 1;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_P, false)) {
            g_scriptEditorCommandPalette = true;
            s_openPalette = true;
        }
    }
    // Passes ImGui's clock in seconds for timing automatic analysis.
    ScriptEditorAutoAnalyzeTick(ImGui::GetTime());

    ToolStrip();
    if (g_scriptEditorSearchOpen) FindBar();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Height left for the editor after the 22 px status strip and one item spacing, at least 100
    // px.
    const float editorH = std::max(100.0f, avail.y - 22.0f - ImGui::GetStyle().ItemSpacing.y);
    float surfaceW = avail.x;
    if (g_scriptEditorShowSidebar) {
        // The sidebar takes 22% of the width clamped to 170..230: 1000 px gives 220, and 600 px
        // gives 132, raised to 170.
        const float sideW = std::min(230.0f, std::max(170.0f, 0.22f * avail.x));
        SidePanel(sideW, editorH);
        ImGui::SameLine(0, 4);
        surfaceW = std::max(1.0f, avail.x - sideW - 4.0f);
    }
    // The text surface appears only while a script path is set; otherwise the empty-state surface
    // with recent scripts.
    if (g_scriptEditorPath[0]) TextSurface(surfaceW, editorH);
    else EmptySurface(surfaceW, editorH);
    StatusStrip();
    // Drawn inside the window, before End, so the popup opened and begun here shares the window's
    // ID stack.
    CommandPalette();
    ImGui::End();
    // Drawn after End, as on the hidden-window path, so the prompt's popup ID is the same
    // whichever path draws it.
    UnsavedScriptPrompt();
}

// Hands the host a pointer to s_focused, so the host reads the flag ScriptEditorPanel updates each
// frame.
void InstallScriptEditorPanel() {
    g_unsavedScriptEditsHook = ScriptEditorHasUnsavedEdits;
    g_editorHooks.scriptEditorPanel = ScriptEditorPanel;
    g_editorHooks.openScriptInEditor = OpenScriptHook;
    g_editorHooks.scriptEditorFocused = &s_focused;
}
