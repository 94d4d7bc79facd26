// The in-game canvas: element rectangles over a view, packed colours, what
// each kind draws and which elements a canvas owns; then the drawing itself
// in headless UI frames, counted in foreground vertices: each canvas draws
// only its own elements, nothing while stopped or paused, and the scene's
// canvases once per frame however many views ask.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/play/Canvas.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/play/CanvasDraw.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"

namespace {

// Each test starts and ends on an empty scene, and TearDown also clears g_playing and
// g_playPaused, which the foreground test turns on, so no test starts in play mode.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override { korvane::test::ResetSceneModel(); }
    void TearDown() override {
        korvane::test::ResetSceneModel();
        g_playing = g_playPaused = false;
    }
    static int32_t Canvas(bool enabled = true) {
        Entity* e = AddEnt("Canvas", -1);
        e->hasCanvas = true;
        e->enabled = enabled;
        return e->id;
    }
    // The canvasId is stored as given, without checking that it names a canvas; the ownership test
    // relies on this to aim elements at a missing id and at a plain entity.
    static Entity& Element(int32_t canvasId, int32_t type, const char* text = "") {
        Entity* e = AddEnt("Element", -1);
        e->hasUI = true;
        e->ui.type = type;
        e->ui.canvasId = canvasId;
        CopyTextField(e->ui.text, text);
        return *e;
    }
    // Collects the draws of one canvas from every entity in g_ents into a fresh vector; the
    // default view is the one the first rectangle case measures.
    static std::vector<CanvasDraw> Draws(int32_t canvasId, CanvasView view = CanvasView{}) {
        std::vector<CanvasDraw> out;
        CollectCanvasDraws(g_ents, *GetEnt(canvasId), view, out);
        return out;
    }
};

// Each corner is checked on its own, so a failure reports exactly which side is off.
void ExpectRect(const CanvasRect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

}  // namespace

// Worked case: centred anchors on a view at x 10 of width 800 give 10 + 0.5 * 800 = 410, and
// offsets of -50 and 50 give 360 to 460; vertically 20 + 300 = 320, plus or minus 20, gives 300 to
// 340.
TEST(CanvasMaths, ElementRectangles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto ui = [](float a0x, float a0y, float a1x, float a1y, float o0x, float o0y, float o1x, float o1y) {
        UIElement u;
        u.anchorMin[0] = a0x, u.anchorMin[1] = a0y, u.anchorMax[0] = a1x, u.anchorMax[1] = a1y;
        u.offsetMin[0] = o0x, u.offsetMin[1] = o0y, u.offsetMax[0] = o1x, u.offsetMax[1] = o1y;
        return u;
    };
    const struct {
        const char* what;
        UIElement ui;
        CanvasView view;
        CanvasRect want;
    } cases[] = {
        {"default element: the view plus 100 right and 30 below", UIElement(), CanvasView{}, {0, 0, 1380, 750}},
        {"default element over a moved, smaller view", UIElement(), CanvasView{100, 50, 640, 360}, {100, 50, 840, 440}},
        {"centred anchors with offsets", ui(0.5f, 0.5f, 0.5f, 0.5f, -50, -20, 50, 20), CanvasView{10, 20, 800, 600},
         {360, 300, 460, 340}},
        {"top-right corner box", ui(1, 0, 1, 0, -110, 10, -10, 40), CanvasView{0, 0, 400, 300}, {290, 10, 390, 40}},
        {"anchors outside 0..1 are kept inside", ui(-1, 2, 3, -4, 0, 0, 0, 0), CanvasView{0, 0, 100, 100},
         {0, 100, 100, 0}},
        {"non-finite numbers take the defaults", ui(nan, 0, 1, nan, nan, 5, 7, nan), CanvasView{0, 0, 100, 100},
         {0, 5, 107, 130}},
        {"huge offsets are bounded", ui(0, 0, 0, 0, -1e30f, 0, 1e30f, 0), CanvasView{0, 0, 100, 100},
         {-100000, 0, 100000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasRect r = UIElementRect(c.ui, c.view);
        ExpectRect(r, c.want.x0, c.want.y0, c.want.x1, c.want.y1);
    }
}

// Packing puts red in the low byte and alpha in the high byte; 0.5 * 255 = 127.5 truncates to 0x7F
// and 0.25 * 255 = 63.75 to 0x3F.
TEST(CanvasMaths, ColoursAreClampedBeforePacking) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Vec4 c;
        uint32_t want;
    } cases[] = {
        {Vec4(1, 1, 1, 1), 0xFFFFFFFFu},
        {Vec4(0.5f, 0.25f, 0, 1), 0xFF003F7Fu},  // x 255, truncated
        {Vec4(2, -1, nan, 0.5f), 0x7F0000FFu},   // over 1, under 0, not a number
        {Vec4(1e30f, 0, 0, -1e30f), 0x000000FFu},
    };
    for (const auto& c : cases) EXPECT_EQ(CanvasColor(c.c), c.want) << std::hex << c.want;
}

// Eight elements give six draws in entity order: a button with text adds a rounded rectangle and
// then its label, while the slider, the empty text and the unknown kind add nothing.
TEST_F(CanvasTest, EachKindDrawsWhatItShould) {
    const int32_t cv = Canvas();
    Entity& text = Element(cv, UIElementType_Text, "Score");
    text.ui.color = Vec4(1, 0, 0, 1);
    Element(cv, UIElementType_Image);
    Element(cv, UIElementType_Button, "Go");
    Element(cv, UIElementType_Button);
    Element(cv, UIElementType_Panel);
    Element(cv, UIElementType_Slider, "ignored");
    Element(cv, UIElementType_Text);  // empty text: nothing
    Element(cv, 42);                  // unknown kind: nothing

    const CanvasView view{10, 20, 200, 100};
    const std::vector<CanvasDraw> d = Draws(cv, view);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].kind, CanvasDrawKind::Text);
    EXPECT_EQ(std::string(d[0].text, d[0].textEnd), "Score");
    EXPECT_FLOAT_EQ(d[0].rect.x0, 10);
    EXPECT_FLOAT_EQ(d[0].rect.y0, 20);
    EXPECT_EQ(d[0].color, 0xFF0000FFu);

    EXPECT_EQ(d[1].kind, CanvasDrawKind::Rect);  // image: square corners
    EXPECT_EQ(d[1].rounding, 0.0f);
    // The default element spans the view plus 100 and 30: 10 + 200 + 100 = 310 and 20 + 100 + 30 =
    // 150.
    ExpectRect(d[1].rect, 10, 20, 310, 150);

    EXPECT_EQ(d[2].kind, CanvasDrawKind::Rect);  // button: rounded, then its label in white
    EXPECT_EQ(d[2].rounding, 4.0f);
    EXPECT_EQ(d[3].kind, CanvasDrawKind::Text);
    EXPECT_EQ(std::string(d[3].text, d[3].textEnd), "Go");
    // The label is placed 4 right of and 2 below the button's corner at (10, 20).
    EXPECT_FLOAT_EQ(d[3].rect.x0, 14);
    EXPECT_FLOAT_EQ(d[3].rect.y0, 22);
    EXPECT_EQ(d[3].color, 0xFFFFFFFFu);

    EXPECT_EQ(d[4].kind, CanvasDrawKind::Rect);  // the button without text: only its rectangle
    EXPECT_EQ(d[4].rounding, 4.0f);
    EXPECT_EQ(d[5].kind, CanvasDrawKind::Rect);  // the panel, rounded
    EXPECT_EQ(d[5].rounding, 4.0f);
    ExpectRect(d[5].rect, 10, 20, 310, 150);
}

// Only enabled elements whose canvasId names this enabled canvas count; an id with no entity, or
// one naming an entity without a Canvas, draws nowhere.
TEST_F(CanvasTest, ACanvasDrawsOnlyItsOwnEnabledElements) {
    const int32_t a = Canvas(), b = Canvas(), off = Canvas(false);
    Element(a, UIElementType_Panel);
    Element(b, UIElementType_Panel);
    Element(b, UIElementType_Image);
    Element(off, UIElementType_Panel);
    Element(a, UIElementType_Image).enabled = false;
    Element(99, UIElementType_Image);  // names no entity
    Entity& plain = *AddEnt("Not a canvas", -1);
    Element(plain.id, UIElementType_Image);

    EXPECT_EQ(Draws(a).size(), 1u);
    EXPECT_EQ(Draws(b).size(), 2u);
    EXPECT_TRUE(Draws(off).empty()) << "a disabled canvas draws nothing";
    EXPECT_TRUE(Draws(plain.id).empty()) << "an entity without a Canvas draws nothing";
    // A reversed rectangle still fills the same area.
    Entity& flipped = Element(a, UIElementType_Image);
    flipped.ui.offsetMin[0] = 50;
    flipped.ui.anchorMax[0] = 0;
    flipped.ui.offsetMax[0] = 10;
    const std::vector<CanvasDraw> d = Draws(a);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[1].rect.x0, 10);
    EXPECT_FLOAT_EQ(d[1].rect.x1, 50);
}

// Every element here is a square-cornered image of four vertices: canvas a gives 4, b gives 8, and
// one DrawPlayCanvases pass over both gives 12.
TEST_F(CanvasTest, DrawsOnTheForegroundOncePerFrameOnlyWhilePlayRuns) {
    const int32_t a = Canvas(), b = Canvas();
    Element(a, UIElementType_Image);
    Element(b, UIElementType_Image);
    Element(b, UIElementType_Image);
    Element(99, UIElementType_Image);  // a missing canvas draws nothing
    const CanvasView view{0, 0, 640, 480};

    korvane::test::HeadlessUi ui;
    ui.ownWindow = false;
    // A filled rectangle with square corners is four vertices.
    int own[2] = {0, 0}, first = 0, second = 0;
    bool drewFirst = false, drewSecond = false;
    ui.draw = [&] {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        int before = fg->VtxBuffer.Size;
        UIRenderCanvas(*GetEnt(a), view);
        own[0] = fg->VtxBuffer.Size - before;
        before = fg->VtxBuffer.Size;
        UIRenderCanvas(*GetEnt(b), view);
        own[1] = fg->VtxBuffer.Size - before;
        before = fg->VtxBuffer.Size;
        drewFirst = DrawPlayCanvases(view);  // the Game panel's image
        first = fg->VtxBuffer.Size - before;
        before = fg->VtxBuffer.Size;
        // A second call in the same UI frame returns false and adds no vertices, so views that ask
        // later get nothing.
        drewSecond = DrawPlayCanvases(view);  // the viewport's, later in the same frame
        second = fg->VtxBuffer.Size - before;
    };

    g_playing = true;
    ui.Frame();
    EXPECT_EQ(own[0], 4);
    EXPECT_EQ(own[1], 8);
    EXPECT_TRUE(drewFirst);
    EXPECT_EQ(first, 12);
    EXPECT_FALSE(drewSecond);
    EXPECT_EQ(second, 0) << "never twice in one frame";
    ui.Frame();
    EXPECT_TRUE(drewFirst) << "and again in the next frame";
    EXPECT_EQ(first, 12);

    // Paused play draws nothing, and neither does stopped play.
    g_playPaused = true;
    ui.Frame();
    EXPECT_FALSE(drewFirst);
    EXPECT_EQ(first, 0);
    g_playPaused = false;
    g_playing = false;
    ui.Frame();
    EXPECT_FALSE(drewFirst);
    EXPECT_EQ(first, 0);
}
