/*
 * Draws a square toggle button with a padlock on it. The button body is an ordinary styled ImGui
 * button; the padlock is painted over the button's rect afterwards. It uses the closed or open
 * icon texture when one is set, and otherwise falls back to the vector glyph from
 * DrawFallbackLockGlyph. A click flips the bool the caller passes in. Both icon globals start at
 * 0, so the vector glyph is used until something assigns them a texture.
 */
#include "editor/ui/common/LockIconButton.h"

#include "editor/ui/common/EditorTheme.h"

// A value of 0 means no texture; LockIconButton then draws the fallback glyph for that state.
uint32_t g_icoLockClosed = 0, g_icoLockOpen = 0;

// Every length here is a fraction of the rect, so the glyph scales with the button. For a 20×20
// rect the body is 8.4 wide and 6.8 high, and its top edge sits at the rect's vertical middle (y +
// 10).
void DrawFallbackLockGlyph(ImDrawList* dl, ImVec2 min, ImVec2 max, bool locked, ImU32 colour) {
    const float w = max.x - min.x, h = max.y - min.y;
    const float cx = min.x + w * 0.5f;
    const float bodyW = w * 0.42f, bodyH = h * 0.34f;
    const ImVec2 bodyMin(cx - bodyW * 0.5f, min.y + h * 0.5f);
    const ImVec2 bodyMax(cx + bodyW * 0.5f, bodyMin.y + bodyH);
    dl->AddRect(bodyMin, bodyMax, colour, 2.0f, 1.6f);
    // Shackle: two legs and an arc above the body; open padlocks swing right.
    const float shift = locked ? 0.0f : w * 0.16f;
    // The legs sit 18% of the body width in from each body edge. When open, both legs move right
    // by 16% of the rect width.
    const float legL = bodyMin.x + bodyW * 0.18f + shift, legR = bodyMax.x - bodyW * 0.18f + shift;
    // The arc's apex lands near `top`. A cubic whose two inner control points rise 1.33·r peaks
    // about 0.75 of that (≈ r) above legTop, and legTop was placed r below top.
    const float top = min.y + h * 0.22f, legTop = top + (legR - legL) * 0.5f;
    // An open lock's left leg stops 8% of the height short of the body, leaving the visible gap;
    // the right leg always reaches the body.
    const float legBottom = locked ? bodyMin.y : bodyMin.y - h * 0.08f;
    dl->AddLine(ImVec2(legL, legBottom), ImVec2(legL, legTop), colour, 1.7f);
    dl->AddLine(ImVec2(legR, bodyMin.y), ImVec2(legR, legTop), colour, 1.7f);
    const float r = (legR - legL) * 0.5f;
    dl->AddBezierCubic(ImVec2(legL, legTop), ImVec2(legL, legTop - r * 1.33f), ImVec2(legR, legTop - r * 1.33f),
                       ImVec2(legR, legTop), colour, 1.7f);
}

// value may be null: the lock then draws unlocked and clicks are only returned. overlay picks the
// rounder, darker look used over the scene image.
bool LockIconButton(const char* id, bool* value, const char* tooltip, ImVec2 size, bool overlay) {
    const bool locked = value && *value;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, overlay ? 8.0f : 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    if (locked) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.16f, 0.34f, 0.62f, 0.96f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.22f, 0.43f, 0.76f, 1.0f));
    } else {
        // Over the scene image it stays dark; in a panel it follows the look.
        ImGui::PushStyleColor(ImGuiCol_Button, overlay ? ImVec4(0.06f, 0.07f, 0.09f, 0.84f)
                                                       : ThemePick(ImVec4(0.12f, 0.13f, 0.16f, 1.0f), EditorPalette().quietButton));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, overlay ? ImVec4(0.19f, 0.2f, 0.24f, 1.0f)
                                                              : ThemePick(ImVec4(0.19f, 0.2f, 0.24f, 1.0f),
                                                                          EditorPalette().quietButtonHovered));
    }
    // Exactly three colours and two style vars are pushed on every path, which is what the pops
    // below rely on; a new push must change those counts.
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.1f, 0.27f, 0.5f, 1.0f));
    const bool clicked = ImGui::Button(id, size);
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);

    // The icon rect is the button's item rect shrunk by the inset, so it must be read right after
    // ImGui::Button and before any other item.
    const float inset = overlay ? 6.0f : 5.0f;
    const ImVec2 min(ImGui::GetItemRectMin().x + inset, ImGui::GetItemRectMin().y + inset);
    const ImVec2 max(ImGui::GetItemRectMax().x - inset, ImGui::GetItemRectMax().y - inset);
    // Tint: white when locked, a fixed light grey over the scene, and the theme's icon colour in a
    // panel when unlocked.
    const ImU32 tint = locked || overlay ? (locked ? IM_COL32(255, 255, 255, 255) : IM_COL32(210, 218, 230, 255))
                                         : ThemePick(IM_COL32(210, 218, 230, 255), EditorPalette().icon);
    const uint32_t icon = locked ? g_icoLockClosed : g_icoLockOpen;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (icon) dl->AddImage(ImTextureID(icon), min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
    else DrawFallbackLockGlyph(dl, min, max, locked, tint);

    if (tooltip && tooltip[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    // The flip comes after drawing, so the frame of the click still shows the old state.
    if (clicked && value) *value = !*value;
    return clicked;
}
