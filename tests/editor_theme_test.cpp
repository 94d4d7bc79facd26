// The editor's two looks: switching back and forth leaves nothing of the
// other behind (sizes and every colour slot), each look's text, icons and
// buttons stand out from what they are drawn on, and coloured labels (file
// types, log levels, notes) are darkened enough to read on the light look.

#include <gtest/gtest.h>

#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/ui/common/EditorTheme.h"
#include "imgui.h"
#include "tests/support/HeadlessUi.h"

namespace {

// A fresh headless UI per call, so each sequence starts from a new context's default style; the
// style is returned by value before that UI goes away.
ImGuiStyle StyleAfter(std::initializer_list<int> themes) {
    korvane::test::HeadlessUi ui;
    for (int t : themes) ApplyEditorTheme(t);
    return ImGui::GetStyle();
}

// Every colour slot, and the sizes either look sets or the toolkit keeps.
bool SameStyle(const ImGuiStyle& a, const ImGuiStyle& b) {
    // Compares the whole colour array, so any slot left over from the other look shows up.
    if (std::memcmp(a.Colors, b.Colors, sizeof a.Colors) != 0) return false;
    auto same = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
    return a.Alpha == b.Alpha && same(a.WindowPadding, b.WindowPadding) && a.WindowRounding == b.WindowRounding &&
           a.WindowBorderSize == b.WindowBorderSize && same(a.FramePadding, b.FramePadding) &&
           a.FrameRounding == b.FrameRounding && same(a.ItemSpacing, b.ItemSpacing) &&
           a.ScrollbarSize == b.ScrollbarSize && a.TabRounding == b.TabRounding && a.PopupBorderSize == b.PopupBorderSize &&
           a.GrabRounding == b.GrabRounding && same(a.WindowTitleAlign, b.WindowTitleAlign);
}

TEST(EditorTheme, SwitchingLeavesNothingOfTheOtherLookBehind) {
    const ImGuiStyle light = StyleAfter({kEditorThemeLight});
    const ImGuiStyle dark = StyleAfter({kEditorThemeDark});
    EXPECT_FALSE(SameStyle(light, dark));
    // Light after dark after light must equal plain light, and the same the other way round.
    EXPECT_TRUE(SameStyle(StyleAfter({kEditorThemeLight, kEditorThemeDark, kEditorThemeLight}), light));
    EXPECT_TRUE(SameStyle(StyleAfter({kEditorThemeDark, kEditorThemeLight, kEditorThemeDark}), dark));
    // Both start from the toolkit's base: a slot neither look sets is the
    // toolkit's own for that look, not the other look's.
    ImGuiStyle base;
    // The light look does not set the plot histogram slot, so it must hold the toolkit's light
    // value and not the dark look's.
    ImGui::StyleColorsLight(&base);
    EXPECT_EQ(light.Colors[ImGuiCol_PlotHistogram].x, base.Colors[ImGuiCol_PlotHistogram].x);
    EXPECT_EQ(light.WindowRounding, dark.WindowRounding) << "the sizes are shared";
}

TEST(EditorTheme, ApplyingKeepsTheRunningFontSize) {
    korvane::test::HeadlessUi ui;
    // Font size is set before applying the look, which must keep both values instead of resetting
    // the whole style.
    ImGui::GetStyle().FontScaleMain = 1.5f;
    ImGui::GetStyle().FontSizeBase = 16.0f;
    ApplyEditorTheme(kEditorThemeLight);
    EXPECT_EQ(ImGui::GetStyle().FontScaleMain, 1.5f);
    EXPECT_EQ(ImGui::GetStyle().FontSizeBase, 16.0f);
}

TEST(EditorTheme, TextIconsAndButtonsStandOutOnBothLooks) {
    for (int theme : {kEditorThemeDark, kEditorThemeLight}) {
        // A new UI context per look, so the second look is checked from a fresh start.
        korvane::test::HeadlessUi ui;
        ApplyEditorTheme(theme);
        const ImVec4* c = ImGui::GetStyle().Colors;
        const EditorColors& p = EditorPalette();
        // Palette entries packed as 32-bit colours are unpacked to floats; the others are compared
        // as they are.
        auto v = [](ImU32 u) { return ImGui::ColorConvertU32ToFloat4(u); };
        const struct {
            const char* what;
            ImVec4 fg, bg;
            float min;  // 4.5 for text, 3 for icons and dimmed text
        } pairs[] = {
            {"text on windows", c[ImGuiCol_Text], c[ImGuiCol_WindowBg], 4.5f},
            {"text on child areas", c[ImGuiCol_Text], c[ImGuiCol_ChildBg], 4.5f},
            {"text on popups", c[ImGuiCol_Text], c[ImGuiCol_PopupBg], 4.5f},
            {"text on fields", c[ImGuiCol_Text], c[ImGuiCol_FrameBg], 4.5f},
            {"text on buttons", c[ImGuiCol_Text], c[ImGuiCol_Button], 4.5f},
            {"text on hovered buttons", c[ImGuiCol_Text], c[ImGuiCol_ButtonHovered], 4.5f},
            {"text on selected rows", c[ImGuiCol_Text], c[ImGuiCol_Header], 4.5f},
            {"text on tabs", c[ImGuiCol_Text], c[ImGuiCol_Tab], 4.5f},
            {"text on the selected tab", c[ImGuiCol_Text], c[ImGuiCol_TabSelected], 4.5f},
            {"text on the menu bar", c[ImGuiCol_Text], c[ImGuiCol_MenuBarBg], 4.5f},
            {"dimmed text", c[ImGuiCol_TextDisabled], c[ImGuiCol_WindowBg], 3.0f},
            {"check marks", c[ImGuiCol_CheckMark], c[ImGuiCol_FrameBg], 3.0f},
            {"icons on panels", v(p.icon), c[ImGuiCol_WindowBg], 3.0f},
            {"icons on quiet buttons", v(p.icon), p.quietButton, 3.0f},
            {"icons of inactive tools", v(p.iconMuted), p.toolButton, 3.0f},
            {"folder icons on tiles", v(p.folderIcon), v(p.tile), 3.0f},
            {"text on strip fields", c[ImGuiCol_Text], p.stripFrame, 4.5f},
            {"inspector section titles", v(p.sectionText), p.sectionBase, 4.5f},
            {"inspector pills", v(p.nameCardText), v(p.nameCardBase), 4.5f},
            {"settings tabs", c[ImGuiCol_Text], p.tab, 4.5f},
            {"settings selected tab", c[ImGuiCol_Text], p.tabSelected, 4.5f},
        };
        for (const auto& pair : pairs) {
            EXPECT_GE(ContrastRatio(pair.fg, pair.bg), pair.min)
                << (theme == kEditorThemeLight ? "light: " : "dark: ") << pair.what;
        }
    }
}

TEST(EditorTheme, ColouredLabelsAreDarkenedOnlyOnTheLightLook) {
    std::vector<ImVec4> labels;
    // Label colours are gathered before any UI context exists, then judged against each look.
    for (const char* ext : {".glb", ".png", ".wav", ".fs", ".mat", ".korvane", ".txt"}) {
        const BrowserColor b = FileColor(ext);
        labels.push_back(ImVec4(b.r, b.g, b.b, b.a));
    }
    labels.push_back(ImVec4(kFolderColor.r, kFolderColor.g, kFolderColor.b, 1));
    for (int level : {kLogDebug, 2, 3, 4}) {
        const LogColor l = LogLevelColor(level);
        labels.push_back(ImVec4(l.r, l.g, l.b, l.a));
    }
    korvane::test::HeadlessUi ui;
    ApplyEditorTheme(kEditorThemeDark);
    for (const ImVec4& c : labels) {
        const ImVec4 r = ReadableTextColor(c);
        // On the dark look the readable colour is the input, unchanged.
        EXPECT_TRUE(r.x == c.x && r.y == c.y && r.z == c.z) << "the dark look keeps its colours";
    }
    ApplyEditorTheme(kEditorThemeLight);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    for (const ImVec4& c : labels) {
        // Each label as given must fail 4.5 on the light window background, so the darkening below
        // is really tested.
        EXPECT_LT(ContrastRatio(c, bg), 4.5f) << "as drawn on the dark look, it would not read on the light one";
        const ImVec4 r = ReadableTextColor(c);
        EXPECT_GE(ContrastRatio(r, bg), 4.5f);
        // The same hue: the strongest channel stays the strongest.
        const bool redFirst = c.x >= c.y && c.x >= c.z, blueFirst = c.z >= c.x && c.z >= c.y;
        // If the strongest channel was red before, it must still be red after, and the same for
        // blue.
        EXPECT_EQ(r.x >= r.y && r.x >= r.z, redFirst);
        EXPECT_EQ(r.z >= r.x && r.z >= r.y, blueFirst);
    }
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the highest ratio; equal colours give 1.
    EXPECT_NEAR(ContrastRatio(ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)), 21.0f, 0.01f);
    EXPECT_NEAR(ContrastRatio(ImVec4(0.5f, 0.5f, 0.5f, 1), ImVec4(0.5f, 0.5f, 0.5f, 1)), 1.0f, 1e-6f);
}

} // namespace
