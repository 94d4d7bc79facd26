/*
 * Turns the UI elements bound to one canvas entity into a flat list of filled rectangles and text
 * runs for a renderer to replay. CollectCanvasDraws walks the scene in order, lays out each
 * element with UIElementRect, packs its colour with CanvasColor and hands the result to the
 * private AddRect and AddText helpers. Every input number is passed through ClampFinite first, so
 * out-of-range or non-finite fields still produce bounded geometry.
 */
#include "editor/legacy/play/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bound on element offsets, in pixels.
constexpr float kMaxOffset = 100000.0f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// View sizes are kept in [0, 1e6], and origins are kept within +-1e6. A non-finite value becomes
// 0.
float ViewSide(float v) { return ClampFinite(v, 0.0f, 1e6f, 0.0f); }
float ViewOrigin(float v) { return ClampFinite(v, -1e6f, 1e6f, 0.0f); }

// Truncates rather than rounds, so 0.5 gives 127.
uint32_t Channel(float v) { return uint32_t(ClampFinite(v, 0.0f, 1.0f, 0.0f) * 255.0f); }

// strnlen with the field's size stops at the end of the buffer even when no terminator is found
// there. Empty text adds nothing, and the rect collapses to the start point.
void AddText(std::vector<CanvasDraw>& out, const char* text, size_t cap, float x, float y, uint32_t color) {
    const size_t n = strnlen(text, cap);
    if (n == 0) return;
    CanvasDraw d;
    d.kind = CanvasDrawKind::Text;
    d.rect = {x, y, x, y};
    d.color = color;
    d.text = text;
    d.textEnd = text + n;
    out.push_back(d);
}

void AddRect(std::vector<CanvasDraw>& out, const CanvasRect& r, float rounding, uint32_t color) {
    CanvasDraw d;
    // Orders the corners so that swapped anchors or offsets still fill an area. For example, x0 =
    // 300 and x1 = 100 becomes 100..300.
    d.rect = {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
    d.rounding = rounding;
    d.color = color;
    out.push_back(d);
}

}  // namespace

CanvasRect UIElementRect(const UIElement& ui, const CanvasView& view) {
    // A default element supplies the fallback for every anchor or offset that is non-finite.
    const UIElement def;
    const float X = ViewOrigin(view.x), Y = ViewOrigin(view.y);
    const float W = ViewSide(view.w), H = ViewSide(view.h);
    auto anchor = [](float v, float fallback) { return ClampFinite(v, 0.0f, 1.0f, fallback); };
    auto offset = [](float v, float fallback) { return ClampFinite(v, -kMaxOffset, kMaxOffset, fallback); };
    CanvasRect r;
    // For example, with a view 1280 wide at X = 0, anchorMin.x 0.5 and offsetMin.x -50, x0 = 0 +
    // 640 - 50 = 590.
    r.x0 = X + anchor(ui.anchorMin[0], def.anchorMin[0]) * W + offset(ui.offsetMin[0], def.offsetMin[0]);
    r.y0 = Y + anchor(ui.anchorMin[1], def.anchorMin[1]) * H + offset(ui.offsetMin[1], def.offsetMin[1]);
    r.x1 = X + anchor(ui.anchorMax[0], def.anchorMax[0]) * W + offset(ui.offsetMax[0], def.offsetMax[0]);
    r.y1 = Y + anchor(ui.anchorMax[1], def.anchorMax[1]) * H + offset(ui.offsetMax[1], def.offsetMax[1]);
    return r;
}

uint32_t CanvasColor(const Vec4& c) {
    // For example, (1, 0, 0, 1) packs to 0xFF0000FF: red in the low byte, alpha in the high byte.
    return Channel(c.x) | Channel(c.y) << 8 | Channel(c.z) << 16 | Channel(c.w) << 24;
}

void CollectCanvasDraws(const std::vector<Entity>& ents, const Entity& canvas, const CanvasView& view,
                        std::vector<CanvasDraw>& out) {
    if (!canvas.hasCanvas || !canvas.enabled) return;
    for (const Entity& e : ents) {
        if (!e.enabled || !e.hasUI || e.ui.canvasId != canvas.id) continue;
        const UIElement& ui = e.ui;
        const CanvasRect r = UIElementRect(ui, view);
        const uint32_t color = CanvasColor(ui.color);
        switch (ui.type) {
            case UIElementType_Text: AddText(out, ui.text, sizeof ui.text, r.x0, r.y0, color); break;
            case UIElementType_Image: AddRect(out, r, 0.0f, color); break;
            case UIElementType_Button:
                // The rectangle is pushed before the label so that the label is drawn over it.
                AddRect(out, r, 4.0f, color);
                AddText(out, ui.text, sizeof ui.text, r.x0 + 4.0f, r.y0 + 2.0f, kWhite);
                break;
            case UIElementType_Panel: AddRect(out, r, 4.0f, color); break;
            default: break;  // "Slider" and unknown kinds draw nothing
        }
    }
}
