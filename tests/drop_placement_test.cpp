// Where new things land: the surface a ray meets first, else the ground
// within reach, else a few units in front of the camera; and keeping the
// camera outside a model that arrives much larger than the view.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/viewport/DropPlacement.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "tests/support/SceneModel.h"

namespace {

Ray R(Vec3 o, Vec3 d) { return Ray{o, d}; }

Entity& Cube(Vec3 pos, Vec3 scale = Vec3(1, 1, 1)) {
    Entity* e = AddEnt("Cube", -1);
    e->hasMesh = true;
    e->mesh.shape = MeshShape_Cube;
    e->transform.position = pos;
    e->transform.scale = scale;
    return *e;
}

class DropPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetEditorCamera();
        RecomputeViewMatrices();
    }
    void TearDown() override {
        korvane::test::ResetSceneModel();
        ResetEditorCamera();
    }
};

TEST_F(DropPlacement, SurfaceThenGroundThenInFront) {
    const int32_t box = Cube(Vec3(0, 0.5f, 0)).id;  // top face at y = 1
    Cube(Vec3(3, 0.5f, 0)).enabled = false;          // not there
    Entity& hidden = Cube(Vec3(-3, 0.5f, 0));
    hidden.mesh.visible = false;
    const struct {
        const char* what;
        Ray ray;
        Vec3 expect;
    } cases[] = {
        {"onto the cube's top", R(Vec3(0, 10, 0), Vec3(0, -1, 0)), Vec3(0, 1, 0)},
        {"onto its side, at an angle", R(Vec3(5, 0.5f, 0), Vec3(-1, 0, 0)), Vec3(0.5f, 0.5f, 0)},
        {"a disabled cube is not a surface", R(Vec3(3, 10, 0), Vec3(0, -1, 0)), Vec3(3, 0, 0)},
        {"nor a hidden one", R(Vec3(-3, 10, 0), Vec3(0, -1, 0)), Vec3(-3, 0, 0)},
        {"the ground", R(Vec3(4, 2, 4), Vec3(0, -1, -1)), Vec3(4, 0, 2)},
        {"the sky: in front of the camera", R(Vec3(0, 2, 0), Vec3(0, 1, 0)), Vec3(0, 2 + kPlacementInFrontDistance, 0)},
        {"the ground beyond reach", R(Vec3(10, 1, 0), Vec3(0, -0.001f, 1)),
         Vec3(10, 1, 0) + Vec3(0, -0.001f, 1).norm() * kPlacementInFrontDistance},
        {"an unnormalised direction", R(Vec3(0, 10, 0), Vec3(0, -7, 0)), Vec3(0, 1, 0)},
        {"no direction at all", R(Vec3(1, 2, 3), Vec3(0, 0, 0)), Vec3(0, 0, 0)},
        {"a direction that is not a number", R(Vec3(1, 2, 3), Vec3(NAN, -1, 0)), Vec3(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec3 p = PlacementPointForRay(c.ray);
        EXPECT_NEAR(p.x, c.expect.x, 1e-3f);
        EXPECT_NEAR(p.y, c.expect.y, 1e-3f);
        EXPECT_NEAR(p.z, c.expect.z, 1e-3f);
    }
    // What the caller names (the thing being placed) is not a surface.
    const Vec3 p = PlacementPointForRay(R(Vec3(0, 10, 0), Vec3(0, -1, 0)), {box});
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
}

TEST_F(DropPlacement, NewEntitiesRestOnWhatTheyArePlacedOn) {
    struct Row {
        const char* what;
        PlacementHit hit;
        Vec3 lo, hi, scale;
        Vec3 expect;
    } rows[] = {
        {"a unit cube on the ground", {Vec3(2, 0, 3), Vec3(0, 1, 0)}, Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
         Vec3(1, 1, 1), Vec3(2, 0.5f, 3)},
        {"scaled twice as tall", {Vec3(0, 1, 0), Vec3(0, 1, 0)}, Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
         Vec3(1, 2, 1), Vec3(0, 2, 0)},
        {"against a wall facing +x", {Vec3(1, 1, 0), Vec3(1, 0, 0)}, Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
         Vec3(3, 1, 1), Vec3(2.5f, 1, 0)},
        {"a flat plane", {Vec3(0, 0, 0), Vec3(0, 1, 0)}, Vec3(-5, -0.05f, -5), Vec3(5, 0.05f, 5), Vec3(2, 1, 2),
         Vec3(0, 0.05f, 0)},
        {"in the air: nothing to rest on", {Vec3(0, 7, 0), Vec3(0, 0, 0)}, Vec3(-0.5f, -0.5f, -0.5f),
         Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 1, 1), Vec3(0, 7, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Vec3 p = RestingPosition(r.hit, r.lo, r.hi, r.scale);
        EXPECT_NEAR(p.x, r.expect.x, 1e-4f);
        EXPECT_NEAR(p.y, r.expect.y, 1e-4f);
        EXPECT_NEAR(p.z, r.expect.z, 1e-4f);
    }
    // The surface normal comes with the hit: the top of a cube faces up, its
    // side faces the ray.
    Cube(Vec3(0, 0.5f, 0));
    const PlacementHit top = PlacementHitForRay(R(Vec3(0.1f, 10, 0.1f), Vec3(0, -1, 0)));
    EXPECT_NEAR(top.normal.y, 1.0f, 1e-3f);
    const PlacementHit side = PlacementHitForRay(R(Vec3(5, 0.4f, 0.1f), Vec3(-1, 0, 0)));
    EXPECT_NEAR(side.normal.x, 1.0f, 1e-3f);
}

TEST_F(DropPlacement, CreatedEntitiesLandWhereTheViewLooksNeverInsideWhatIsThere) {
    const int32_t w = g_vpDispW, h = g_vpDispH;
    g_vpDispW = 800;
    g_vpDispH = 600;
    RecomputeViewMatrices();
    // Empty scene: the ground under the view's centre; a cube rests on it.
    Entity& first = Cube(Vec3(0, 0, 0));
    ASSERT_TRUE(PlaceNewEntityAtViewCentre(first));
    EXPECT_NEAR(first.transform.position.y, 0.5f, 1e-3f);
    // A second cube lands on or against the first, not inside it.
    const int32_t firstId = first.id;
    Entity& second = Cube(Vec3(0, 0, 0));
    ASSERT_TRUE(PlaceNewEntityAtViewCentre(second));
    const Vec3 b = second.transform.position;
    const Vec3 d = b - GetEnt(firstId)->transform.position;
    const float gap = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
    EXPECT_GE(gap, 1.0f - 1e-3f) << "boxes of size 1 do not overlap";
    EXPECT_LE(gap, 1.2f) << "and they touch";
    // A light keeps its height above the point it lands on.
    Entity* light = AddEnt("Dir Light", -1);
    light->hasLight = true;
    light->transform.position.y = 5.0f;
    ASSERT_TRUE(PlaceNewEntityAtViewCentre(*light));
    EXPECT_GE(light->transform.position.y, 5.0f - 1e-3f);
    // Without a viewport nothing moves.
    g_vpDispW = 0;
    Entity& third = Cube(Vec3(1, 2, 3));
    EXPECT_FALSE(PlaceNewEntityAtViewCentre(third));
    EXPECT_EQ(third.transform.position.y, 2.0f);
    g_vpDispW = w;
    g_vpDispH = h;
}

TEST_F(DropPlacement, TheViewsCentreLandsOnWhatTheCameraLooksAt) {
    // The default camera orbits (0, 1, 0) from above: its centre ray meets
    // the ground behind that point, or the cube placed there.
    Vec3 ground;
    ASSERT_TRUE(PlacementPointAtViewCentre(ground));
    EXPECT_NEAR(ground.y, 0.0f, 1e-3f);
    Cube(Vec3(0, 1, 0), Vec3(2, 2, 2));
    Vec3 onCube;
    ASSERT_TRUE(PlacementPointAtViewCentre(onCube));
    EXPECT_GT(onCube.y, 1.0f) << "on the cube's surface, facing the camera";
    EXPECT_LT((onCube - EditorCameraEye()).len(), (ground - EditorCameraEye()).len());
}

TEST_F(DropPlacement, AModelMuchLargerThanTheViewIsFramed) {
    const Vec3 target = g_camTarg;
    const float dist = g_camDist;
    const int32_t small = Cube(Vec3(0, 0.5f, 0)).id;
    EXPECT_FALSE(FrameEntityTreeIfLarge(small)) << "a small model leaves the camera alone";
    EXPECT_FLOAT_EQ(g_camDist, dist);
    EXPECT_FLOAT_EQ(g_camTarg.x, target.x);

    // 190 m across, the camera inside it: framed from outside.
    Entity& root = *AddEnt("spider", -1);
    const int32_t rootId = root.id;
    Entity& body = Cube(Vec3(0, 0, 0), Vec3(190, 60, 190));
    ReparentEntity(body.id, rootId);
    ASSERT_TRUE(FrameEntityTreeIfLarge(rootId));
    Vec3 lo, hi;
    ASSERT_TRUE(EntityTreeWorldBounds(rootId, lo, hi));
    const Vec3 eye = EditorCameraEye();
    const bool inside = eye.x > lo.x && eye.x < hi.x && eye.y > lo.y && eye.y < hi.y && eye.z > lo.z && eye.z < hi.z;
    EXPECT_FALSE(inside) << "the camera is never left inside it";
    EXPECT_NEAR(g_camTarg.y, 0.0f, 1e-3f) << "looking at its centre";
    EXPECT_LE(g_camDist, kCamDistMax);
    EXPECT_GT(g_camDist, 95.0f);
}

}  // namespace
