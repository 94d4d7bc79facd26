// The viewport drawn with batched (instanced) draws and drawn entity by
// entity gives the same picture, read back pixel for pixel: several shapes
// and materials, shadows from a sun, a selected entity in the middle of the
// scene, entities that cannot batch (alone in their group, a copy in place
// with another material, a mirrored one), hidden and disabled ones, a
// hierarchy, in every view mode.

#include <gtest/gtest.h>

#include <vector>

#include "editor/render/DrawBatches.h"
#include "tests/support/ViewportFixture.h"

using namespace korvane::test;

namespace {

class BatchedDrawsGl : public ViewportGlTest {
protected:
    void SetUp() override {
        ViewportGlTest::SetUp();
        if (IsSkipped()) return;
        DeleteShadowFBO();  // a map of this test's casters only
        InitShadowFBO();
        g_camYaw = 0.6f;
        g_camPitch = 0.55f;
        g_camDist = 11.0f;
        RecomputeViewMatrices();
    }
    void TearDown() override {
        g_batchSceneDraws = true;
        ViewportGlTest::TearDown();
    }

    std::vector<Rgba> Render(bool batched) {
        g_batchSceneDraws = batched;
        InvalidateShadowMap();  // each way draws its own shadow map
        return ViewportGlTest::Render();
    }

    static Material Coloured(float r, float g, float b, float roughness) {
        Material m;
        m.baseColor = Vec4(r, g, b, 1);
        m.roughness = roughness;
        return m;
    }

    // Returns the id of the entity to select (a cube in the middle).
    static int BuildScene() {
        const Material mats[3] = {Coloured(0.9f, 0.3f, 0.2f, 0.4f), Coloured(0.2f, 0.7f, 0.3f, 0.8f),
                                  Coloured(0.3f, 0.4f, 0.9f, 0.2f)};
        AddLight(LightType_Directional, Vec3(0, 5, 0), Vec3(-60, 35, 0), 2.5f);
        AddLight(LightType_Point, Vec3(2, 2, -2), Vec3(0, 0, 0), 3.0f);
        Entity& ground = AddMesh(MeshShape_Plane, Vec3(0, 0, 0), Vec3(12, 1, 12));
        ground.hasMaterial = true;
        ground.material = Coloured(0.8f, 0.8f, 0.75f, 0.9f);
        int selected = -1;
        for (int i = 0; i < 16; ++i) {
            const Vec3 at(float(i % 4) * 1.6f - 2.4f, 0.5f, float(i / 4) * 1.6f - 2.4f);
            Entity& e = AddMesh(i % 5 == 4 ? MeshShape_Sphere : MeshShape_Cube, at, Vec3(0.8f, 0.8f, 0.8f),
                                Vec3(0, float(i * 23 % 90), 0));
            if (i % 4 != 3) {
                e.hasMaterial = true;
                e.material = mats[i % 3];
            }
            if (i == 7) selected = e.id;
        }
        // Alone in its group, mirrored, and a copy of a batched cube in
        // place with another material.
        AddMesh(MeshShape_Torus, Vec3(0, 1.6f, 0), Vec3(0.6f, 0.6f, 0.6f), Vec3(30, 0, 0));
        Entity& mirrored = AddMesh(MeshShape_Cube, Vec3(2.6f, 0.4f, 2.6f), Vec3(-0.7f, 0.7f, 0.7f));
        mirrored.hasMaterial = true;
        mirrored.material = mats[0];
        const Entity first = g_ents[3];  // the first cube (after two lights and the ground)
        Entity& copy = AddMesh(first.mesh.shape, first.transform.position, first.transform.scale,
                               first.transform.rotation);
        copy.hasMaterial = true;
        copy.material = mats[2];
        // A small hierarchy: children follow a rotated parent.
        Entity& parent = AddMesh(MeshShape_Cylinder, Vec3(-2.6f, 0.5f, 2.6f), Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 40, 0));
        for (int k = 0; k < 3; ++k) {
            Entity* child = AddEnt("Child", parent.id);
            child->hasMesh = true;
            child->mesh.shape = MeshShape_Cube;
            child->transform.position = Vec3(1.2f, float(k) * 0.9f, 0);
            child->transform.scale = Vec3(0.6f, 0.6f, 0.6f);
            child->hasMaterial = true;
            child->material = mats[1];
        }
        AddMesh(MeshShape_Cube, Vec3(0, 3, 0)).mesh.visible = false;
        AddMesh(MeshShape_Cube, Vec3(0, 3.5f, 0)).enabled = false;
        return selected;
    }
};

TEST_F(BatchedDrawsGl, BatchedPictureEqualsTheOneByOnePictureInEveryViewMode) {
    g_selId = BuildScene();
    for (int mode : {0, 2, 1}) {
        g_viewMode = mode;
        const uint64_t before = g_instancedDrawCount;
        const std::vector<Rgba> batched = Render(true);
        const uint64_t instanced = g_instancedDrawCount - before;
        const std::vector<Rgba> single = Render(false);
        EXPECT_EQ(g_instancedDrawCount - before, instanced) << "switched off, nothing is instanced";
        // The shadow pass batches in every mode; shaded mode also the lit pass.
        EXPECT_GE(instanced, mode == 0 ? 4u : 2u) << "mode " << mode;
        EXPECT_FALSE(GlHarness::AllSame(batched));
        EXPECT_EQ(Differences(batched, single), 0u) << "mode " << mode;
    }
}

TEST_F(BatchedDrawsGl, ShadowsAndTheSelectionOutlineAreInThePicture) {
    const int selected = BuildScene();
    const std::vector<Rgba> lit = Render(true);
    g_selId = selected;
    const std::vector<Rgba> outlined = Render(true);
    EXPECT_GT(Differences(lit, outlined), 10u) << "the outline is drawn";
    EXPECT_EQ(Differences(outlined, Render(false)), 0u);
    for (Entity& e : g_ents) e.mesh.castShadows = false;
    const std::vector<Rgba> unshadowed = Render(true);
    EXPECT_GT(Differences(outlined, unshadowed), 100u) << "the casters darken the ground";
    EXPECT_EQ(Differences(unshadowed, Render(false)), 0u);
}

TEST_F(BatchedDrawsGl, ACopyInPlaceWithAnotherMaterialStaysBehindTheFirst) {
    // Two cubes through one matrix: the first drawn wins every depth tie,
    // batched or not. The copy's material is batched first (its group
    // starts earlier in the scene).
    const Material red = Coloured(0.9f, 0.1f, 0.1f, 0.5f), blue = Coloured(0.1f, 0.1f, 0.9f, 0.5f);
    AddLight(LightType_Directional, Vec3(0, 5, 0), Vec3(-50, 20, 0), 2.0f);
    const Material order[4] = {red, blue, red, blue};
    const Vec3 at[4] = {Vec3(3, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(-3, 0, 0)};
    for (int i = 0; i < 4; ++i) {
        Entity& e = AddMesh(MeshShape_Cube, at[i], Vec3(1.5f, 1.5f, 1.5f));
        e.hasMaterial = true;
        e.material = order[i];
    }
    const std::vector<Rgba> batched = Render(true);
    EXPECT_EQ(Differences(batched, Render(false)), 0u);
    const Rgba centre = batched[size_t(kVp / 2) * kVp + kVp / 2];
    EXPECT_GT(centre.b, centre.r) << "the first cube (blue) shows, not its red copy";
}

TEST_F(BatchedDrawsGl, TheOutlineGoesBetweenTheEntitiesBeforeAndAfterTheSelectedOne) {
    // A selected cube in front of a large dark one that comes later in the
    // scene: where the outline passes beyond the cube's edge, it adds to the
    // background (the dark cube behind fails the depth test against it), not
    // to the dark cube, in both ways of drawing.
    AddLight(LightType_Directional, Vec3(0, 5, 0), Vec3(-50, 20, 0), 2.0f);
    const Material light = Coloured(0.8f, 0.8f, 0.7f, 0.5f), dark = Coloured(0.05f, 0.08f, 0.1f, 0.9f);
    const Vec3 front = g_camTarg + (g_camEye - g_camTarg) * 0.35f;
    struct Placed {
        Vec3 at;
        float size;
        const Material* m;
    } placed[] = {{front, 0.6f, &light}, {Vec3(4, 0, -4), 0.5f, &light}, {g_camTarg, 3.0f, &dark},
                  {Vec3(-4, 0, 4), 0.5f, &dark}};
    int selected = -1;
    for (const Placed& p : placed) {
        Entity& e = AddMesh(MeshShape_Cube, p.at, Vec3(p.size, p.size, p.size), Vec3(0, 20, 0));
        e.hasMaterial = true;
        e.material = *p.m;
        if (selected < 0) selected = e.id;
    }
    g_selId = selected;
    const uint64_t before = g_instancedDrawCount;
    const std::vector<Rgba> batched = Render(true);
    EXPECT_GT(g_instancedDrawCount, before);
    EXPECT_EQ(Differences(batched, Render(false)), 0u);
}

} // namespace
