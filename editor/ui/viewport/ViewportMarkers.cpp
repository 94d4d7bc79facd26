/*
 * Builds screen markers for lights and cameras from the entity store and the current view, then
 * draws each as a dark disc with its icon. A selected entity gets a blue ring, and a selected
 * directional light also gets a yellow direction line.
 */
#include "editor/ui/viewport/ViewportMarkers.h"

#include "editor/assets/EditorIcons.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/RenderMath.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/ui/viewport/Picking.h"

std::vector<ViewportMarker> CollectViewportMarkers() {
    std::vector<ViewportMarker> out;
    for (const Entity& e : g_ents) {
        if (!e.hasLight && !e.hasCamera) continue;
        const Vec3 p = EntityWorldPos(e);
        ImVec2 s;
        if (!WorldToScreen(p, s)) continue;
        ViewportMarker m;
        m.id = e.id;
        m.center = s;
        // Same radius as the screen circle that picks these entities.
        m.radius = kPickRadiusOther;
        m.light = e.hasLight;
        // Disabled entities still get a marker, only dimmed.
        m.dimmed = !e.enabled;
        m.selected = e.id == g_selId;
        if (m.selected && e.hasLight && e.light.type == LightType_Directional) {
            // As long on screen as the move gizmo's arrows, wherever it is.
            const Vec3 end = p + LightForward(e) * (1.2f * GizmoWorldScale(p));
            m.hasDirection = WorldToScreen(end, m.directionEnd);
        }
        out.push_back(m);
    }
    return out;
}

void DrawViewportMarkers(ImDrawList* dl, ImVec2 imageMin, const std::vector<ViewportMarker>& markers) {
    for (const ViewportMarker& m : markers) {
        const ImVec2 c(imageMin.x + m.center.x, imageMin.y + m.center.y);
        // Alpha 90 for a disabled entity and 235 otherwise. It applies to the line, the icon and
        // the fallback dot.
        const int alpha = m.dimmed ? 90 : 235;
        // The line is drawn first, so the disc covers its start at the centre.
        if (m.hasDirection) {
            const ImVec2 end(imageMin.x + m.directionEnd.x, imageMin.y + m.directionEnd.y);
            dl->AddLine(c, end, IM_COL32(255, 214, 90, alpha), 2.0f);
            dl->AddCircleFilled(end, 3.0f, IM_COL32(255, 214, 90, alpha));
        }
        // A dark disc keeps the white glyph readable over any background.
        dl->AddCircleFilled(c, m.radius, IM_COL32(18, 18, 24, m.dimmed ? 70 : 150));
        if (m.selected) dl->AddCircle(c, m.radius, IM_COL32(0, 122, 255, 255), 0, 2.0f);
        const uint32_t icon = m.light ? g_icoLight : g_icoCam;
        const float h = m.radius * 0.75f;
        // When the icon texture id is 0, a plain white dot of half the icon size stands in.
        if (icon) {
            dl->AddImage(ImTextureID(icon), ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h), ImVec2(0, 0),
                         ImVec2(1, 1), IM_COL32(255, 255, 255, alpha));
        } else {
            dl->AddCircleFilled(c, h * 0.5f, IM_COL32(255, 255, 255, alpha));
        }
    }
}
