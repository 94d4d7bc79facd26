#pragma once
// Lights and cameras have no mesh, so the viewport shows them as screen-
// facing icons at their positions, as large as the circle a click picks
// them in (so what you see is what you can click). A disabled one is
// dimmed; a selected directional light also shows a short line along the
// direction it shines.
//
//   CollectViewportMarkers   where each marker goes (image pixels; pure over
//                            the store, the selection and the view matrices)
//   DrawViewportMarkers      draws them over the viewport image

#include <cstdint>
#include <vector>

#include "imgui.h"

struct ViewportMarker {
    int32_t id = -1;
    ImVec2 center;           // image-relative pixels, y down
    float radius = 0;        // half the icon's side
    bool light = false;      // the light icon (else the camera icon)
    bool dimmed = false;     // the entity is disabled
    bool selected = false;
    bool hasDirection = false;
    ImVec2 directionEnd;     // a selected directional light: where its line ends
};

std::vector<ViewportMarker> CollectViewportMarkers();
void DrawViewportMarkers(ImDrawList* dl, ImVec2 imageMin, const std::vector<ViewportMarker>& markers);
