#pragma once
// The in-game UI canvas as plain numbers: which elements a canvas entity
// draws, each element's rectangle over a view, its packed colour and what
// to draw for its kind. The drawing itself (editor/ui/play) only replays
// the list. Headless.
//
//   CanvasView                    the view the canvas covers (origin, size in pixels)
//   UIElementRect(ui, view)       anchors x view size + offsets, from the origin
//   CanvasColor(c)                RGBA clamped to [0, 1], x 255 truncated, packed
//   CollectCanvasDraws(ents, canvas, view, out)   the canvas's draw list, scene order

#include <cstdint>
#include <vector>

#include "editor/legacy/scene/Entity.h"

struct CanvasView {
    float x = 0, y = 0;
    float w = 1280, h = 720;
};

struct CanvasRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// x0 = X + anchorMin.x W + offsetMin.x, y0 likewise; x1, y1 from the max
// anchor and offset. Anchors are fractions of the view (kept in [0, 1]),
// offsets pixels (kept within +-100000); non-finite numbers count as the
// element's defaults.
CanvasRect UIElementRect(const UIElement& ui, const CanvasView& view);

// Packed as the UI library packs colours: red in the low byte, alpha high.
uint32_t CanvasColor(const Vec4& c);

enum class CanvasDrawKind { Rect, Text };

struct CanvasDraw {
    CanvasDrawKind kind = CanvasDrawKind::Rect;
    CanvasRect rect;        // Rect: the filled corners (ordered); Text: x0, y0 is where it starts
    float rounding = 0.0f;  // Rect only
    uint32_t color = 0;
    const char* text = nullptr;  // Text only: points into the element (valid while it lives)
    const char* textEnd = nullptr;
};

// Nothing unless canvas has a Canvas and is enabled; then for every enabled
// entity with a UIElement whose canvasId is canvas's id, in scene order:
// "Text" its text at the top-left corner; "Image" a filled rectangle;
// "Button" a rectangle with corners of 4 and its text (when any) in white
// at (x0 + 4, y0 + 2); "Panel" a rectangle with corners of 4; "Slider" and
// unknown kinds nothing. Empty texts draw nothing.
void CollectCanvasDraws(const std::vector<Entity>& ents, const Entity& canvas, const CanvasView& view,
                        std::vector<CanvasDraw>& out);
