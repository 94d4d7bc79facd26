#pragma once
// The editor's two looks over the toolkit's style, and the colours panels
// draw with themselves (icons, strips, tiles, coloured labels).
//
//   ApplyEditorTheme(theme)   the toolkit's base style first, then our sizes
//                             and the theme's colours: switching leaves no
//                             slot of the other theme behind
//   ApplyAppleTheme()         the dark look (ApplyEditorTheme(kEditorThemeDark))
//   EditorThemeIsLight()      the look last applied
//   EditorPalette()           the panels' own colours for that look
//   ReadableTextColor(c)      a label colour kept legible on the window
//                             background (darkened on the light look)
//   ContrastRatio(a, b)       relative-luminance contrast of two colours
//   ThemePick(dark, light)    one colour of a panel's own, per look
//
// Areas that show the scene (viewport image, game picture, previews) stay
// dark in both looks; text drawn over them is light in both.

#include <cstdint>

#include "imgui.h"

constexpr int kEditorThemeDark = 0;
constexpr int kEditorThemeLight = 1;

void ApplyEditorTheme(int theme);
void ApplyAppleTheme();
bool EditorThemeIsLight();

struct EditorColors {
    ImU32 icon;          // monochrome icons on panel backgrounds and quiet buttons
    ImU32 iconMuted;     // icons of inactive tool buttons
    ImU32 iconDisabled;  // icons of disabled buttons
    ImVec4 quietButton, quietButtonHovered, quietButtonActive;  // tool and reset buttons
    ImVec4 toolButton, toolButtonHovered;                      // the viewport's tool strip
    ImU32 strip, stripOutline;                                 // toolbars drawn behind buttons
    ImVec4 viewportWindow;                                     // around the scene image
    ImVec4 stripFrame, stripFrameHovered;                      // combos on a strip
    ImU32 tile, tileHovered, tileOutline;                      // the browser's grid tiles
    ImU32 folderIcon;                                          // folder tiles' tint
    ImVec4 sectionBase, sectionHovered, sectionActive;         // inspector section headers (mixed with their accent)
    ImU32 sectionText;                                         // their titles
    ImU32 nameCardBase, nameCardText;                          // the inspector's entity name card
    ImVec4 tab, tabHovered, tabSelected;                       // the settings' tab bar
};
const EditorColors& EditorPalette();

// c itself on the dark look; on the light look, the same hue darkened until
// it reaches a 4.5:1 contrast with the window background.
ImVec4 ReadableTextColor(const ImVec4& c);

// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances (sRGB),
// lighter over darker: 1 for equal colours, 21 for black on white.
float ContrastRatio(const ImVec4& a, const ImVec4& b);

inline ImVec4 ThemePick(const ImVec4& dark, const ImVec4& light) { return EditorThemeIsLight() ? light : dark; }
inline ImU32 ThemePick(ImU32 dark, ImU32 light) { return EditorThemeIsLight() ? light : dark; }
