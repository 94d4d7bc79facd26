// Light and camera markers in the viewport: one per light or camera entity
// in view, at its projected position, as large as its pick circle, dimmed
// when disabled; a selected directional light shows the way it shines. In a
// headless Dear ImGui frame the icons land where the entities are.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/EditorIcons.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Picking.h"
#include "editor/ui/viewport/ViewportMarkers.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"

using namespace korvane::test;

namespace {

// Builds a small scene for each test: a directional light at the origin, a camera at x = 2, a
// disabled point light at y = 2, a light behind the view, and a mesh. The editor camera is fixed
// ten units from the origin, so every marker's screen position can be worked out by hand with
// Expected. CollectViewportMarkers is checked for the marker list it returns, and
// DrawViewportMarkers for the image quads it puts into a real draw list, which IconsIn reads back.
// kW and kH are the viewport size in pixels, a 4:3 image.
constexpr int kW = 400, kH = 300;

class ViewportMarkers : public ::testing::Test {
protected:
    int32_t sun = -1, cam = -1, lamp = -1;
    void SetUp() override {
        ResetSceneModel();
        ResetEditorCamera();
        g_vpDispW = kW;
        g_vpDispH = kH;
        // Ten units in front of the origin, looking down -Z.
        g_camYaw = 0.0f;
        g_camPitch = 0.0f;
        g_camDist = 10.0f;
        g_camTarg = Vec3(0, 0, 0);
        RecomputeViewMatrices();

        // Only Lamp changes its light type, so Sun keeps the default type, which the direction
        // test treats as directional.
        Entity* e = AddEnt("Sun", -1);
        e->hasLight = true;
        e->transform.rotation = Vec3(0, -90, 0);  // shines along +X
        sun = e->id;
        e = AddEnt("Camera", -1);
        e->hasCamera = true;
        e->transform.position = Vec3(2, 0, 0);
        cam = e->id;
        e = AddEnt("Lamp", -1);
        e->hasLight = true;
        e->light.type = LightType_Point;
        e->transform.position = Vec3(0, 2, 0);
        e->enabled = false;
        lamp = e->id;
        // At z = 20 this light is behind a camera that sits at z = 10 looking down -Z, so it must
        // not get a marker.
        AddEnt("Behind", -1)->transform.position = Vec3(0, 0, 20);
        // AddEnt's pointer is used only to set the position, so the new entity is found again
        // through the last entry of g_ents.
        GetEnt(g_ents.back().id)->hasLight = true;
        AddEnt("Crate", -1)->hasMesh = true;
    }
    void TearDown() override {
        // The fake texture ids set by the icon test are cleared so they cannot leak into other
        // tests.
        g_icoLight = g_icoCam = 0;
        ResetEditorCamera();
    }
    // Where a point at (x, y, 0) lands: 60 degree lens, 4:3 image.
    static ImVec2 Expected(float x, float y) {
        // t is the half-height of the view at distance 10, about 5.774, and the half-width is t *
        // 4 / 3, about 7.698. Expected(2, 0) then gives x ≈ (2 / 7.698 * 0.5 + 0.5) * 400 ≈ 252,
        // and Expected(0, 2) gives y ≈ (0.5 - 2 / 5.774 * 0.5) * 300 ≈ 98.
        const float t = std::tan(30.0f * 3.14159265f / 180.0f) * 10.0f;
        return ImVec2((x / (t * float(kW) / float(kH)) * 0.5f + 0.5f) * kW, (0.5f - y / t * 0.5f) * kH);
    }
};

// Returns null when no marker has the id, so callers assert before dereferencing.
const ViewportMarker* Find(const std::vector<ViewportMarker>& all, int32_t id) {
    for (const ViewportMarker& m : all)
        if (m.id == id) return &m;
    return nullptr;
}

TEST_F(ViewportMarkers, OnePerLightOrCameraInViewWhereItProjects) {
    g_selId = cam;
    const std::vector<ViewportMarker> all = CollectViewportMarkers();
    ASSERT_EQ(all.size(), 3u) << "not the mesh, not the light behind the camera";
    struct Case {
        int32_t id;
        ImVec2 at;
        bool light, dimmed, selected;
    } const cases[] = {
        {sun, Expected(0, 0), true, false, false},
        {cam, Expected(2, 0), false, false, true},
        {lamp, Expected(0, 2), true, true, false},
    };
    for (const Case& c : cases) {
        const ViewportMarker* m = Find(all, c.id);
        ASSERT_TRUE(m) << c.id;
        EXPECT_NEAR(m->center.x, c.at.x, 0.5f) << c.id;
        EXPECT_NEAR(m->center.y, c.at.y, 0.5f) << c.id;
        // A marker is exactly as large as the circle used to pick the entity, so what is shown is
        // what can be clicked.
        EXPECT_FLOAT_EQ(m->radius, kPickRadiusOther) << "as large as the pick circle";
        EXPECT_EQ(m->light, c.light) << c.id;
        EXPECT_EQ(m->dimmed, c.dimmed) << c.id;
        EXPECT_EQ(m->selected, c.selected) << c.id;
        EXPECT_FALSE(m->hasDirection) << "only a selected directional light";
    }
}

TEST_F(ViewportMarkers, ASelectedDirectionalLightShowsItsDirection) {
    g_selId = sun;
    const std::vector<ViewportMarker> all = CollectViewportMarkers();
    const ViewportMarker* m = Find(all, sun);
    ASSERT_TRUE(m && m->hasDirection);
    // The sun points along +X, so its direction line must run at least 20 pixels to the right on
    // the same row.
    EXPECT_GT(m->directionEnd.x - m->center.x, 20.0f) << "along +X: to the right";
    EXPECT_NEAR(m->directionEnd.y, m->center.y, 0.5f);

    g_selId = lamp;  // a point light has no direction
    const std::vector<ViewportMarker> again = CollectViewportMarkers();
    ASSERT_TRUE(Find(again, lamp));
    EXPECT_FALSE(Find(again, lamp)->hasDirection);
}

// The icons drawn in a frame: texture, centre and size of each image quad.
struct DrawnIcon {
    ImTextureID tex;
    ImVec2 center, size;
    int alpha;
};
std::vector<DrawnIcon> IconsIn(const ImDrawList* dl) {
    std::vector<DrawnIcon> out;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        const ImTextureID tex = cmd.GetTexID();
        // Only the two texture ids given to the icons in the drawing test are counted; text and
        // shapes drawn with other textures are skipped.
        if (tex != ImTextureID(7) && tex != ImTextureID(9)) continue;
        // Each image is one quad: six indices.
        for (unsigned q = 0; q + 6 <= cmd.ElemCount; q += 6) {
            ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
            int alpha = 0;
            for (unsigned k = 0; k < 6; ++k) {
                // Indices are relative to the command's vertex offset, and the command's index
                // offset picks its slice of the index buffer.
                const ImDrawVert& v = dl->VtxBuffer[int(cmd.VtxOffset + dl->IdxBuffer[int(cmd.IdxOffset + q + k)])];
                lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
                hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
                // An image quad carries one colour on all its corners, so the alpha of the last
                // vertex read stands for the whole icon.
                alpha = int(v.col >> IM_COL32_A_SHIFT) & 0xFF;
            }
            out.push_back({tex, ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), ImVec2(hi.x - lo.x, hi.y - lo.y), alpha});
        }
    }
    return out;
}

TEST_F(ViewportMarkers, IconsAreDrawnAtTheirEntitiesOverTheImage) {
    g_icoLight = 7;
    g_icoCam = 9;
    // The markers are drawn relative to imageMin, so every expected centre is shifted by (20, 30).
    HeadlessUi ui(ImVec2(kW + 100, kH + 100));
    ui.windowSize = ImVec2(kW + 60, kH + 60);
    const ImVec2 imageMin(20, 30);
    const ImDrawList* list = nullptr;
    ui.draw = [&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        DrawViewportMarkers(dl, imageMin, CollectViewportMarkers());
        list = dl;
    };
    ui.Frame();
    ASSERT_TRUE(list);
    const std::vector<DrawnIcon> icons = IconsIn(list);
    ASSERT_EQ(icons.size(), 3u);
    struct Case {
        ImTextureID tex;
        ImVec2 at;
        bool dimmed;
    } const cases[] = {
        {ImTextureID(7), Expected(0, 0), false},
        {ImTextureID(9), Expected(2, 0), false},
        {ImTextureID(7), Expected(0, 2), true},
    };
    for (const Case& c : cases) {
        bool found = false;
        for (const DrawnIcon& d : icons) {
            if (d.tex != c.tex || std::fabs(d.center.x - (imageMin.x + c.at.x)) > 0.5f ||
                std::fabs(d.center.y - (imageMin.y + c.at.y)) > 0.5f)
                continue;
            found = true;
            // The icon is drawn at 1.5 times the pick radius across.
            EXPECT_NEAR(d.size.x, 1.5f * kPickRadiusOther, 0.5f);
            // A dimmed icon is drawn below half opacity, and an enabled one at or above it.
            EXPECT_EQ(d.alpha < 128, c.dimmed) << "alpha " << d.alpha;
        }
        EXPECT_TRUE(found) << "an icon at " << c.at.x << "," << c.at.y;
    }
}

} // namespace
