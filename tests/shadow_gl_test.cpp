// The shadow map: created cleared to depth 1, casters drawn only when
// enabled, visible and casting, and a straight-down sun darkening the ground
// under a floating slab at every shadow distance the inspector allows. A
// pass over unchanged casters keeps the map it drew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/RenderFixture.h"

using namespace korvane::test;

namespace {

class Shadow : public RenderGlTest {
protected:
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        // A fresh map per test, so no test sees another's casters.
        DeleteShadowFBO();
        InitShadowFBO();
        ASSERT_NE(g_shadowFBO, 0u);
    }

    // Smallest depth in a block around the map's centre, where a caster at
    // the orbit centre lands.
    static float MinCentreDepth() {
        std::vector<float> depth(128 * 128);
        glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFBO);
        glReadPixels(kShadowMapSize / 2 - 64, kShadowMapSize / 2 - 64, 128, 128, GL_DEPTH_COMPONENT, GL_FLOAT,
                     depth.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return *std::min_element(depth.begin(), depth.end());
    }

    // The ground at the origin seen from the side, under a slab floating at
    // y = 3, with the sun straight above.
    Rgba GroundUnderSlab(bool castShadows, float shadowDistance) {
        ResetScene();
        g_engine.shadowDistance = shadowDistance;
        AddMesh(MeshShape_Plane, Vec3(0, 0, 0));
        Entity& slab = AddMesh(MeshShape_Cube, Vec3(0, 3, 0), Vec3(2, 0.2f, 2));
        slab.mesh.castShadows = castShadows;
        AddLight(LightType_Directional, Vec3(0, 8, 0), Vec3(-90, 0, 0), 3.0f);
        RenderShadowPass();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        DrawScene(LookAt(Vec3(0, 2, 6), Vec3(0, 0, 0)));
        return Pixel(32, 32);
    }
};

TEST_F(Shadow, TheMapStartsClearedToDepthOne) {
    EXPECT_FLOAT_EQ(MinCentreDepth(), 1.0f);
    GLint compareMode = 0;
    glBindTexture(GL_TEXTURE_2D, g_shadowTex);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &compareMode);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(compareMode, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Shadow, OnlyEnabledVisibleCastingMeshesReachTheMap) {
    struct Case {
        const char* what;
        bool enabled, hasMesh, visible, castShadows;
        bool casts;
    };
    const Case cases[] = {
        {"casting cube", true, true, true, true, true},
        {"cast shadows off", true, true, true, false, false},
        {"invisible", true, true, false, true, false},
        {"disabled entity", false, true, true, true, false},
        {"no mesh component", true, false, true, true, false},
    };
    for (const Case& c : cases) {
        DeleteShadowFBO();
        InitShadowFBO();
        ResetScene();
        Entity& cube = AddMesh(MeshShape_Cube, Vec3(0, 1, 0));
        cube.enabled = c.enabled;
        cube.hasMesh = c.hasMesh;
        cube.mesh.visible = c.visible;
        cube.mesh.castShadows = c.castShadows;
        RenderShadowPass();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
        if (c.casts) {
            EXPECT_LT(MinCentreDepth(), 0.999f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(MinCentreDepth(), 1.0f) << c.what;
        }
    }
}

TEST_F(Shadow, StraightDownSunDarkensTheGroundUnderACaster) {
    for (float distance : {10.0f, 120.0f, 300.0f, 500.0f}) {
        const Rgba lit = GroundUnderSlab(false, distance);
        const Rgba shadowed = GroundUnderSlab(true, distance);
        EXPECT_LT(Luma(shadowed) + 60, Luma(lit)) << "shadow distance " << distance;
    }
}

// A large lit receiver must not shadow itself: the 5x5 filter reaches two
// texels out, and a surface tilted to the light has a different depth there.
// Seen straight down with a narrow lens (so the plane shades evenly), the
// sunlit plane is one flat colour, the same as with shadows off; a cube on it
// still darkens the ground right beside its base.
TEST_F(Shadow, ATiltedSunLeavesNoBandsOnTheGroundButKeepsContactShadows) {
    UseTargetSize(128);
    struct Stats {
        double mean[3] = {0, 0, 0}, stddev[3] = {0, 0, 0};
    };
    auto interior = [&](const std::vector<Rgba>& px) {
        Stats s;
        int n = 0;
        for (int pass = 0; pass < 2; ++pass) {
            n = 0;
            for (int y = 16; y < size - 16; ++y) {
                for (int x = 16; x < size - 16; ++x) {
                    const Rgba p = px[size_t(y) * size_t(size) + size_t(x)];
                    const double c[3] = {double(p.r), double(p.g), double(p.b)};
                    for (int k = 0; k < 3; ++k) {
                        if (pass == 0) s.mean[k] += c[k];
                        else s.stddev[k] += (c[k] - s.mean[k]) * (c[k] - s.mean[k]);
                    }
                    ++n;
                }
            }
            for (int k = 0; k < 3; ++k) {
                if (pass == 0) s.mean[k] /= n;
                else s.stddev[k] = std::sqrt(s.stddev[k] / n);
            }
        }
        return s;
    };
    const View v = LookAt(Vec3(0, 30, 0), Vec3(0, 0, 0), Vec3(0, 0, -1), 20.0f);
    g_camTarg = Vec3(0, 0, 0);
    auto render = [&](bool shadows, bool cube) {
        ResetScene();
        g_camTarg = Vec3(0, 0, 0);
        Entity& ground = AddMesh(MeshShape_Plane, Vec3(0, 0, 0), Vec3(3, 1, 3));
        ground.hasMaterial = true;
        ground.material.roughness = 1.0f;
        ground.material.metallic = 0.0f;
        if (cube) AddMesh(MeshShape_Cube, Vec3(0, 0.5f, 0));
        // The sun 50 degrees above the horizon, from an oblique azimuth.
        AddLight(LightType_Directional, Vec3(0, 8, 0), Vec3(-50, 30, 0), 3.0f);
        if (!shadows) {
            g_engine.shadowSoftness = 0.0f;
            g_engine.contactShadowStrength = 0.0f;
        }
        RenderShadowPass();
        DrawScene(v);
        return Pixels();
    };
    const Stats on = interior(render(true, false)), off = interior(render(false, false));
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(on.stddev[k], 1.0) << "channel " << k << ": bands on an unshadowed plane";
        EXPECT_NEAR(on.mean[k], off.mean[k], 1.0) << "channel " << k;
    }

    // Beside the cube's base, on the side away from the sun.
    const Vec3 toSun = QuatRotate(QuatFromEuler(-50, 30, 0), Vec3(0, 0, 1));
    const Vec3 away = Vec3(-toSun.x, 0, -toSun.z) * (1.0f / std::sqrt(toSun.x * toSun.x + toSun.z * toSun.z));
    const Vec3 beside = away * 0.75f;
    const Vec3 ndc = m_mulPt(v.viewProj, Vec3(beside.x, 0.0f, beside.z));
    const int px = int((ndc.x * 0.5f + 0.5f) * size), py = int((ndc.y * 0.5f + 0.5f) * size);
    const std::vector<Rgba> lit = render(false, true), shadowed = render(true, true);
    const size_t at = size_t(py) * size_t(size) + size_t(px);
    EXPECT_LT(Luma(shadowed[at]) + 60, Luma(lit[at])) << "the ground beside the cube at " << px << "," << py;
}

TEST_F(Shadow, AMapBeforeItsFirstPassReadsLit) {
    // The light matrix of a real pass, but the map itself never drawn.
    ResetScene();
    AddMesh(MeshShape_Plane, Vec3(0, 0, 0));
    AddLight(LightType_Directional, Vec3(0, 8, 0), Vec3(-70, 20, 0), 3.0f);
    g_shadowMat = ShadowLightViewProj(ShadowLightDirection(g_ents), g_camTarg, g_engine.shadowDistance);
    const View v = LookAt(Vec3(0, 2, 6), Vec3(0, 0, 0));
    DrawScene(v);
    const Rgba fresh = Pixel(32, 32);
    g_engine.shadowSoftness = 0.0f;  // shadow term switched off entirely
    g_engine.contactShadowStrength = 0.0f;
    DrawScene(v);
    EXPECT_TRUE(Near(fresh, Pixel(32, 32), 1));
}

TEST_F(Shadow, WithoutAnyShadowMapThePassStillReadsLit) {
    DeleteShadowFBO();
    ResetScene();
    AddMesh(MeshShape_Plane, Vec3(0, 0, 0));
    AddLight(LightType_Directional, Vec3(0, 8, 0), Vec3(-70, 20, 0), 3.0f);
    const View v = LookAt(Vec3(0, 2, 6), Vec3(0, 0, 0));
    DrawScene(v);
    const Rgba noMap = Pixel(32, 32);
    g_engine.shadowSoftness = 0.0f;
    g_engine.contactShadowStrength = 0.0f;
    DrawScene(v);
    EXPECT_TRUE(Near(noMap, Pixel(32, 32), 1));
    RenderShadowPass();  // no framebuffer: nothing happens
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

// A pass over the same casters keeps the map it drew; any change to what the
// map depends on draws it again, and the kept map always equals a fresh one.
TEST_F(Shadow, AnUnchangedPassKeepsTheMapAndEveryChangeDrawsItAgain) {
    auto depths = [] {
        std::vector<float> d(256 * 256);
        glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFBO);
        glReadPixels(kShadowMapSize / 2 - 128, kShadowMapSize / 2 - 128, 256, 256, GL_DEPTH_COMPONENT, GL_FLOAT,
                     d.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return d;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool draws;
    };
    const auto first = [] { return &g_ents[0]; };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"caster moved", [&] { first()->transform.position.x += 0.5f; }, true},
        {"caster scaled", [&] { first()->transform.scale.y = 2.0f; }, true},
        {"caster turned", [&] { first()->transform.rotation.y = 30.0f; }, true},
        {"shape changed", [&] { first()->mesh.shape = MeshShape_Sphere; }, true},
        {"casting off", [&] { first()->mesh.castShadows = false; }, true},
        {"caster hidden", [&] { first()->mesh.visible = false; }, true},
        {"caster disabled", [&] { first()->enabled = false; }, true},
        {"caster added", [] { AddMesh(MeshShape_Cylinder, Vec3(1, 1, 1)); }, true},
        {"caster deleted", [] { RemoveEnt(g_ents[0].id); }, true},
        {"sun turned", [] { g_ents.back().transform.rotation.x = -60.0f; }, true},
        {"shadow distance", [] { g_engine.shadowDistance = 20.0f; }, true},
        {"orbit centre moved", [] { g_camTarg = Vec3(0.5f, 1, 0); }, true},
        {"map written elsewhere", [] { InvalidateShadowMap(); }, true},
    };
    for (const Case& c : cases) {
        ResetScene();
        g_camTarg = Vec3(0, 1, 0);
        AddMesh(MeshShape_Cube, Vec3(0, 1, 0));
        AddMesh(MeshShape_Cube, Vec3(-1, 2, 0.5f), Vec3(0.5f, 0.5f, 0.5f));
        AddLight(LightType_Directional, Vec3(0, 8, 0), Vec3(-70, 20, 0), 3.0f);
        RenderShadowPass();
        const uint64_t drawn = ShadowMapDrawCount();
        c.change();
        RenderShadowPass();
        EXPECT_EQ(ShadowMapDrawCount() - drawn, c.draws ? 1u : 0u) << c.what;
        const std::vector<float> kept = depths();
        const Mat4 keptMat = g_shadowMat;
        InvalidateShadowMap();
        RenderShadowPass();
        EXPECT_TRUE(kept == depths()) << c.what << ": the map differs from a fresh pass";
        EXPECT_EQ(std::memcmp(keptMat.m, g_shadowMat.m, sizeof keptMat.m), 0) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
}
