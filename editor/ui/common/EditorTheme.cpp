/*
 * Builds the editor's dark and light styles and the panels' own palettes, and measures colour
 * contrast. ApplyEditorTheme starts from a fresh toolkit style with its stock dark or light
 * colours. It carries over the running frame's font size and scales, applies the shared sizes,
 * overwrites the slots from the chosen table, then replaces the live style whole. s_light records
 * the look last applied, and EditorPalette, ReadableTextColor and ThemePick all read it, so they
 * follow the latest ApplyEditorTheme call.
 */
#include "editor/ui/common/EditorTheme.h"

#include <algorithm>
#include <cmath>

namespace {

// Starts false, so before any ApplyEditorTheme call the palette and ReadableTextColor behave as on
// the dark look.
bool s_light = false;

// One style colour slot and the straight RGBA value written into it.
struct Slot {
    ImGuiCol col;
    float r, g, b, a;
};

// Both looks set the same slots, so a switch replaces every one of them.
const Slot kDarkSlots[] = {
    {ImGuiCol_Text, 0.90f, 0.90f, 0.92f, 1.0f},
    {ImGuiCol_TextDisabled, 0.45f, 0.45f, 0.47f, 1.0f},
    {ImGuiCol_WindowBg, 0.11f, 0.11f, 0.12f, 1.0f},
    {ImGuiCol_ChildBg, 0.09f, 0.09f, 0.10f, 1.0f},
    {ImGuiCol_PopupBg, 0.14f, 0.14f, 0.15f, 0.96f},
    {ImGuiCol_Border, 0.22f, 0.22f, 0.24f, 0.50f},
    {ImGuiCol_FrameBg, 0.16f, 0.16f, 0.18f, 1.0f},
    {ImGuiCol_FrameBgHovered, 0.20f, 0.20f, 0.22f, 1.0f},
    {ImGuiCol_FrameBgActive, 0.24f, 0.24f, 0.26f, 1.0f},
    {ImGuiCol_TitleBg, 0.08f, 0.08f, 0.09f, 1.0f},
    {ImGuiCol_TitleBgActive, 0.08f, 0.08f, 0.09f, 1.0f},
    {ImGuiCol_MenuBarBg, 0.08f, 0.08f, 0.09f, 1.0f},
    {ImGuiCol_ScrollbarBg, 0.08f, 0.08f, 0.09f, 0.0f},
    {ImGuiCol_ScrollbarGrab, 0.25f, 0.25f, 0.27f, 1.0f},
    {ImGuiCol_ScrollbarGrabHovered, 0.35f, 0.35f, 0.37f, 1.0f},
    {ImGuiCol_ScrollbarGrabActive, 0.45f, 0.45f, 0.47f, 1.0f},
    {ImGuiCol_CheckMark, 0.82f, 0.84f, 0.88f, 1.0f},
    {ImGuiCol_SliderGrab, 0.74f, 0.76f, 0.80f, 1.0f},
    {ImGuiCol_Button, 0.16f, 0.16f, 0.18f, 1.0f},
    {ImGuiCol_ButtonHovered, 0.22f, 0.22f, 0.24f, 1.0f},
    {ImGuiCol_ButtonActive, 0.32f, 0.33f, 0.36f, 1.0f},
    {ImGuiCol_Header, 0.16f, 0.16f, 0.18f, 1.0f},
    {ImGuiCol_HeaderHovered, 0.20f, 0.20f, 0.22f, 1.0f},
    {ImGuiCol_HeaderActive, 0.22f, 0.22f, 0.24f, 1.0f},
    {ImGuiCol_Separator, 0.20f, 0.20f, 0.22f, 0.50f},
    {ImGuiCol_ResizeGrip, 0.25f, 0.25f, 0.27f, 0.0f},
    {ImGuiCol_ResizeGripHovered, 0.35f, 0.35f, 0.37f, 1.0f},
    {ImGuiCol_ResizeGripActive, 0.72f, 0.74f, 0.78f, 1.0f},
    {ImGuiCol_Tab, 0.11f, 0.11f, 0.12f, 1.0f},
    {ImGuiCol_TabHovered, 0.18f, 0.18f, 0.20f, 1.0f},
    {ImGuiCol_TabSelected, 0.14f, 0.14f, 0.15f, 1.0f},
    {ImGuiCol_TabDimmed, 0.09f, 0.09f, 0.10f, 1.0f},
    {ImGuiCol_TabDimmedSelected, 0.11f, 0.11f, 0.12f, 1.0f},
    {ImGuiCol_DockingPreview, 0.74f, 0.76f, 0.80f, 0.28f},
    {ImGuiCol_DockingEmptyBg, 0.06f, 0.06f, 0.07f, 1.0f},
    {ImGuiCol_DragDropTarget, 0.74f, 0.76f, 0.80f, 0.42f},
    {ImGuiCol_TextSelectedBg, 0.55f, 0.57f, 0.62f, 0.34f},
    {ImGuiCol_NavCursor, 0.72f, 0.74f, 0.78f, 0.32f},
};

// A slot missing from this table keeps the toolkit's stock light colour, not the dark table's
// value, because each apply starts from a fresh style.
const Slot kLightSlots[] = {
    {ImGuiCol_Text, 0.10f, 0.10f, 0.12f, 1.0f},
    {ImGuiCol_TextDisabled, 0.40f, 0.40f, 0.43f, 1.0f},
    {ImGuiCol_WindowBg, 0.95f, 0.95f, 0.96f, 1.0f},
    {ImGuiCol_ChildBg, 0.97f, 0.97f, 0.98f, 1.0f},
    {ImGuiCol_PopupBg, 0.99f, 0.99f, 1.00f, 0.98f},
    {ImGuiCol_Border, 0.72f, 0.72f, 0.76f, 0.60f},
    {ImGuiCol_FrameBg, 0.88f, 0.88f, 0.90f, 1.0f},
    {ImGuiCol_FrameBgHovered, 0.84f, 0.85f, 0.88f, 1.0f},
    {ImGuiCol_FrameBgActive, 0.80f, 0.81f, 0.85f, 1.0f},
    {ImGuiCol_TitleBg, 0.90f, 0.90f, 0.92f, 1.0f},
    {ImGuiCol_TitleBgActive, 0.90f, 0.90f, 0.92f, 1.0f},
    {ImGuiCol_MenuBarBg, 0.90f, 0.90f, 0.92f, 1.0f},
    {ImGuiCol_ScrollbarBg, 0.90f, 0.90f, 0.92f, 0.0f},
    {ImGuiCol_ScrollbarGrab, 0.72f, 0.72f, 0.75f, 1.0f},
    {ImGuiCol_ScrollbarGrabHovered, 0.62f, 0.62f, 0.66f, 1.0f},
    {ImGuiCol_ScrollbarGrabActive, 0.52f, 0.52f, 0.56f, 1.0f},
    {ImGuiCol_CheckMark, 0.10f, 0.38f, 0.80f, 1.0f},
    {ImGuiCol_SliderGrab, 0.30f, 0.45f, 0.75f, 1.0f},
    {ImGuiCol_Button, 0.86f, 0.86f, 0.89f, 1.0f},
    {ImGuiCol_ButtonHovered, 0.80f, 0.81f, 0.85f, 1.0f},
    {ImGuiCol_ButtonActive, 0.72f, 0.74f, 0.80f, 1.0f},
    {ImGuiCol_Header, 0.84f, 0.86f, 0.91f, 1.0f},
    {ImGuiCol_HeaderHovered, 0.80f, 0.83f, 0.89f, 1.0f},
    {ImGuiCol_HeaderActive, 0.74f, 0.79f, 0.88f, 1.0f},
    {ImGuiCol_Separator, 0.70f, 0.70f, 0.74f, 0.60f},
    {ImGuiCol_ResizeGrip, 0.70f, 0.70f, 0.74f, 0.0f},
    {ImGuiCol_ResizeGripHovered, 0.55f, 0.60f, 0.70f, 1.0f},
    {ImGuiCol_ResizeGripActive, 0.30f, 0.45f, 0.75f, 1.0f},
    {ImGuiCol_Tab, 0.90f, 0.90f, 0.92f, 1.0f},
    {ImGuiCol_TabHovered, 0.82f, 0.84f, 0.88f, 1.0f},
    {ImGuiCol_TabSelected, 0.97f, 0.97f, 0.98f, 1.0f},
    {ImGuiCol_TabDimmed, 0.88f, 0.88f, 0.90f, 1.0f},
    {ImGuiCol_TabDimmedSelected, 0.93f, 0.93f, 0.95f, 1.0f},
    {ImGuiCol_DockingPreview, 0.30f, 0.45f, 0.75f, 0.28f},
    {ImGuiCol_DockingEmptyBg, 0.85f, 0.85f, 0.87f, 1.0f},
    {ImGuiCol_DragDropTarget, 0.20f, 0.45f, 0.85f, 0.60f},
    {ImGuiCol_TextSelectedBg, 0.30f, 0.50f, 0.85f, 0.30f},
    {ImGuiCol_NavCursor, 0.30f, 0.45f, 0.75f, 0.40f},
};

// Converts 0..255 channels to the 0..1 floats that ImVec4 colours use, always opaque; Rgb(35, 35,
// 40) gives about (0.137, 0.137, 0.157, 1).
ImVec4 Rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// Aggregate-initialised in the order of EditorColors' fields, so a new or reordered field there
// must be mirrored here and in kLightColors.
const EditorColors kDarkColors = {
    IM_COL32(255, 255, 255, 255), IM_COL32(200, 205, 215, 255), IM_COL32(100, 100, 105, 255),
    ImVec4(0.22f, 0.22f, 0.24f, 1.0f), ImVec4(0.27f, 0.27f, 0.31f, 1.0f), ImVec4(0.0f, 0.4f, 0.85f, 1.0f),
    ImVec4(0.16f, 0.16f, 0.19f, 1.0f), ImVec4(0.22f, 0.22f, 0.26f, 1.0f),
    IM_COL32(18, 18, 24, 210), IM_COL32(255, 255, 255, 10),
    ImVec4(0.07f, 0.07f, 0.09f, 1.0f),
    Rgb(35, 35, 40), Rgb(45, 45, 52),
    IM_COL32(40, 40, 46, 255), IM_COL32(50, 50, 58, 255), IM_COL32(255, 255, 255, 16),
    IM_COL32(100, 160, 255, 255),
    Rgb(31, 32, 38), Rgb(42, 43, 50), Rgb(46, 48, 56),
    IM_COL32(242, 244, 248, 255),
    IM_COL32(28, 29, 34, 255), IM_COL32(230, 234, 242, 255),
    Rgb(34, 37, 45), Rgb(56, 70, 94), Rgb(45, 61, 90),
};

const EditorColors kLightColors = {
    IM_COL32(52, 56, 66, 255), IM_COL32(72, 76, 88, 255), IM_COL32(160, 162, 170, 255),
    ImVec4(0.86f, 0.86f, 0.89f, 1.0f), ImVec4(0.80f, 0.81f, 0.85f, 1.0f), ImVec4(0.0f, 0.4f, 0.85f, 1.0f),
    ImVec4(0.88f, 0.88f, 0.91f, 1.0f), ImVec4(0.82f, 0.83f, 0.87f, 1.0f),
    IM_COL32(226, 227, 232, 235), IM_COL32(0, 0, 0, 28),
    ImVec4(0.93f, 0.93f, 0.95f, 1.0f),
    ImVec4(0.86f, 0.86f, 0.89f, 1.0f), ImVec4(0.82f, 0.83f, 0.87f, 1.0f),
    IM_COL32(228, 229, 234, 255), IM_COL32(214, 217, 225, 255), IM_COL32(0, 0, 0, 24),
    IM_COL32(40, 100, 210, 255),
    Rgb(222, 224, 230), Rgb(210, 213, 222), Rgb(200, 204, 215),
    IM_COL32(20, 22, 28, 255),
    IM_COL32(226, 228, 234, 255), IM_COL32(20, 22, 28, 255),
    Rgb(222, 225, 232), Rgb(204, 214, 234), Rgb(188, 204, 236),
};

// The spacing, rounding and border sizes that both looks share. They are reapplied on every switch
// because each switch starts from a fresh style.
void ApplySizes(ImGuiStyle& s) {
    s.WindowPadding = ImVec2(10, 10);
    s.WindowRounding = 10;
    s.WindowBorderSize = 0;
    s.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    s.ChildRounding = 8;
    s.ChildBorderSize = 0;
    s.PopupRounding = 8;
    s.PopupBorderSize = 1;
    s.FramePadding = ImVec2(8, 5);
    s.FrameRounding = 6;
    s.FrameBorderSize = 0;
    s.ItemSpacing = ImVec2(8, 6);
    s.ItemInnerSpacing = ImVec2(6, 4);
    s.IndentSpacing = 20;
    s.ScrollbarSize = 8;
    s.ScrollbarRounding = 4;
    s.GrabMinSize = 8;
    s.GrabRounding = 6;
    s.TabRounding = 8;
    s.TabBorderSize = 0;
}

float Linear(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Relative luminance with weights that sum to 1, so white gives 1 and black gives 0; alpha is
// ignored.
float Luminance(const ImVec4& c) { return 0.2126f * Linear(c.x) + 0.7152f * Linear(c.y) + 0.0722f * Linear(c.z); }

} // namespace

// Any value other than kEditorThemeLight gives the dark look.
void ApplyEditorTheme(int theme) {
    ImGuiStyle& s = ImGui::GetStyle();
    // The toolkit's base style (its own dark or light colours), keeping the
    // font sizes and scales that belong to the running frame.
    ImGuiStyle base;
    // Copied because a default-constructed style holds default font settings, and the whole-style
    // assignment at the end would otherwise reset the frame's font size and DPI scale.
    base.FontSizeBase = s.FontSizeBase;
    base.FontScaleMain = s.FontScaleMain;
    base.FontScaleDpi = s.FontScaleDpi;
    base._NextFrameFontSizeBase = s._NextFrameFontSizeBase;
    // Set before any colours are chosen, so the palette and ReadableTextColor switch in the same
    // call.
    s_light = theme == kEditorThemeLight;
    if (s_light) ImGui::StyleColorsLight(&base);
    else ImGui::StyleColorsDark(&base);
    ApplySizes(base);
    if (s_light) {
        for (const Slot& slot : kLightSlots) base.Colors[slot.col] = ImVec4(slot.r, slot.g, slot.b, slot.a);
    } else {
        for (const Slot& slot : kDarkSlots) base.Colors[slot.col] = ImVec4(slot.r, slot.g, slot.b, slot.a);
    }
    // The assignment replaces the whole style, so anything set on the live style since the last
    // apply is overwritten.
    s = base;
}

void ApplyAppleTheme() { ApplyEditorTheme(kEditorThemeDark); }

bool EditorThemeIsLight() { return s_light; }

// Returns a reference to a constant table; it changes only when ApplyEditorTheme runs again.
const EditorColors& EditorPalette() { return s_light ? kLightColors : kDarkColors; }

// Ordering the two luminances by max and min makes the result independent of argument order and
// never below 1. White text on the dark WindowBg (0.11, 0.11, 0.12), with luminance about 0.012,
// gives 1.05 / 0.062 ≈ 17.
float ContrastRatio(const ImVec4& a, const ImVec4& b) {
    const float la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Returns c unchanged on the dark look, or when no toolkit context exists, since the check reads
// the live style's window background. Alpha is never altered.
ImVec4 ReadableTextColor(const ImVec4& c) {
    if (!s_light || !ImGui::GetCurrentContext()) return c;
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ImVec4 out = c;
    // Darken the same hue in small steps (a handful at most).
    for (int i = 0; i < 40 && ContrastRatio(out, bg) < 4.5f; ++i) {
        out.x *= 0.9f;
        out.y *= 0.9f;
        out.z *= 0.9f;
    }
    return out;
}
