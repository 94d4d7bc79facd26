// Particle drawing: one point's colour at its pixel centre, additive
// overlap, size 0 invisible, hidden behind meshes, the GL state the caller
// had is given back, and sizes in world units (a default emitter is a visible
// puff a few metres away; the disc shrinks with distance and a narrower lens).

#include <gtest/gtest.h>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/RenderMath.h"
#include "tests/support/RenderFixture.h"

using namespace korvane::test;

namespace {

class ParticleDraw : public RenderGlTest {
protected:
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        ParticleInit();
        ASSERT_NE(g_particleShader, 0u);
        ASSERT_GE(g_particleMVP, 0);
    }

    // Orthographic view of the z = 0 plane: x and y in -1..1 fill the target.
    // Its clip w is 1, so with a focal length of 1 a particle's size is its
    // diameter in pixels.
    static Mat4 Ortho() {
        Mat4 m;
        m.m[10] = -0.1f;  // depth: z = 0 maps to the middle of the range
        return m;
    }
    void Clear(float r, float g, float b) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, size, size);
        glClearColor(r, g, b, 1);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static Particle At(float x, float y, float size, Vec4 colour) {
        Particle p;
        p.position = Vec3(x, y, 0);
        p.size = size;
        p.color = colour;
        return p;
    }
};

TEST_F(ParticleDraw, OnePointShowsItsColourAtItsCentre) {
    Clear(0, 0, 0);
    // Centre of pixel (16, 48): x = (16.5 / 64) * 2 - 1, y = (48.5 / 64) * 2 - 1.
    g_particles = {At(16.5f / 32 - 1, 48.5f / 32 - 1, 9.0f, Vec4(0.8f, 0.4f, 0.2f, 1))};
    ParticleRender(Ortho(), 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // At the very centre the disc's alpha is 1: additive blend of colour * 1.
    EXPECT_TRUE(Near(Pixel(16, 48), (Rgba{204, 102, 51, 255}), 2));
    // Beyond the disc's rim nothing is drawn.
    EXPECT_EQ(Pixel(16 + 6, 48), (Rgba{0, 0, 0, 255}));
    // Half way out the disc has faded: alpha = 1 - smoothstep(0, 1, d).
    const Rgba mid = Pixel(16 + 2, 48);
    EXPECT_LT(mid.r, 204);
    EXPECT_GT(mid.r, 60);
}

TEST_F(ParticleDraw, OverlappingParticlesAddUp) {
    Clear(0.1f, 0.1f, 0.1f);
    g_particles = {At(0.5f / 32, 0.5f / 32, 8.0f, Vec4(0.3f, 0, 0, 1)),
                   At(0.5f / 32, 0.5f / 32, 8.0f, Vec4(0, 0.4f, 0, 1))};
    ParticleRender(Ortho(), 1.0f);
    EXPECT_TRUE(Near(Pixel(32, 32), (Rgba{102, 128, 26, 255}), 2));
}

TEST_F(ParticleDraw, SizeZeroAndNonFiniteParticlesAreNotDrawn) {
    Clear(0, 0, 0);
    Particle nan = At(0.5f / 32, 0.5f / 32, 8.0f, Vec4(1, 1, 1, 1));
    nan.position.x = std::numeric_limits<float>::quiet_NaN();
    g_particles = {At(0.5f / 32, 0.5f / 32, 0.0f, Vec4(1, 1, 1, 1)),
                   At(0.5f / 32, 0.5f / 32, -3.0f, Vec4(1, 1, 1, 1)), nan};
    ParticleRender(Ortho(), 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Pixel(32, 32), (Rgba{0, 0, 0, 255}));
    std::vector<ParticleVertex> verts;
    BuildParticleVertices(g_particles, verts);
    EXPECT_TRUE(verts.empty());
}

TEST_F(ParticleDraw, HiddenBehindMeshesButNeverWritingDepth) {
    Clear(0, 0, 0);
    // A near occluder covers the left half of the target (depth 0.25).
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize / 2, kSize);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    g_particles = {At(-0.5f + 0.5f / 32, 0.5f / 32, 8.0f, Vec4(1, 1, 1, 1)),
                   At(0.5f + 0.5f / 32, 0.5f / 32, 8.0f, Vec4(1, 1, 1, 1))};
    ParticleRender(Ortho(), 1.0f);
    EXPECT_EQ(Pixel(16, 32), (Rgba{0, 0, 0, 255}));  // behind the occluder
    EXPECT_GT(Pixel(48, 32).r, 240);                  // in front of the far plane
    float depth = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(48, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(ParticleDraw, CallerStateIsRestored) {
    Clear(0, 0, 0);
    glUseProgram(g_shader);
    glBindVertexArray(g_shapes[0].vao);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthMask(GL_TRUE);
    glDisable(GL_PROGRAM_POINT_SIZE);
    g_particles = {At(0, 0, 4.0f, Vec4(1, 1, 1, 1))};
    ParticleRender(Ortho(), 1.0f);

    GLint program = 0, vao = 0, src = 0, dst = 0;
    GLboolean depthMask = GL_FALSE;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(GLuint(program), g_shader);
    EXPECT_EQ(GLuint(vao), g_shapes[0].vao);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ZERO);
    EXPECT_TRUE(depthMask);
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ParticleDraw, EmptyPoolOrNoProgramDrawsNothing) {
    Clear(0, 0, 0);
    g_particles.clear();
    ParticleRender(Ortho(), 1.0f);
    EXPECT_EQ(Pixel(32, 32), (Rgba{0, 0, 0, 255}));
    const unsigned saved = g_particleShader;
    g_particleShader = 0;
    g_particles = {At(0.5f / 32, 0.5f / 32, 8.0f, Vec4(1, 1, 1, 1))};
    ParticleRender(Ortho(), 1.0f);
    g_particleShader = saved;
    EXPECT_EQ(Pixel(32, 32), (Rgba{0, 0, 0, 255}));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The width, in pixels, of the lit run through the target's middle row.
int LitWidthOfMiddleRow(const std::vector<Rgba>& pixels, int size) {
    int n = 0;
    for (int x = 0; x < size; ++x) n += pixels[size_t(size / 2) * size_t(size) + size_t(x)].r > 8 ? 1 : 0;
    return n;
}

TEST_F(ParticleDraw, SizeIsWorldUnitsSeenThroughThePassCamera) {
    UseTargetSize(128);
    struct Case {
        const char* what;
        float size, distance, fov;
    };
    // Diameter in pixels = size x (128 / 2) / tan(fov / 2) / distance; the
    // disc fades to nothing at its rim, so the lit run is a little narrower.
    const Case cases[] = {
        {"half a metre at 2 m", 0.5f, 2.0f, 60.0f},
        {"twice as far, half as wide", 0.5f, 4.0f, 60.0f},
        {"a narrower lens makes it bigger", 0.5f, 4.0f, 30.0f},
        {"a bigger particle", 1.0f, 4.0f, 60.0f},
    };
    for (const Case& c : cases) {
        Clear(0, 0, 0);
        const Mat4 proj = m_perspective(c.fov, 1.0f, 0.1f, 100.0f);
        const Mat4 vp = m_mul(proj, m_lookAt(Vec3(0, 0, c.distance), Vec3(0, 0, 0), Vec3(0, 1, 0)));
        g_particles = {At(0, 0, c.size, Vec4(1, 1, 1, 1))};
        ParticleRender(vp, FocalPixels(proj, size));
        const float want = c.size * 64.0f / std::tan(c.fov * 0.5f * 3.14159265f / 180.0f) / c.distance;
        const int lit = LitWidthOfMiddleRow(Pixels(), size);
        EXPECT_LE(lit, int(want) + 1) << c.what << " (diameter " << want << ")";
        EXPECT_GE(lit, int(want * 0.6f)) << c.what << " (diameter " << want << ")";
    }
    EXPECT_GE(MaxParticlePointSize(), 1.0f);
}

// A repeatable spread of draws (a small linear congruential sequence).
unsigned g_draw = 1;
int SpreadDraw() {
    g_draw = g_draw * 1103515245u + 12345u;
    return int((g_draw >> 16) & 0x7fffu);
}

TEST_F(ParticleDraw, DefaultEmitterAtFiveMetresIsAVisiblePuff) {
    // The emitter as the inspector adds it, run for a second of play and seen
    // from 5 m through a 60-degree lens into 256 x 256 pixels.
    UseTargetSize(256);
    Entity* e = AddEnt("Sparks", -1);
    e->hasParticles = true;
    g_particles.clear();
    g_particleAccum = 0.0f;
    g_draw = 1;
    SetParticleRandomSource(&SpreadDraw);
    for (int i = 0; i < 60; ++i) ParticleUpdateAll(1.0f / 60.0f);
    SetParticleRandomSource(nullptr);
    ASSERT_FALSE(g_particles.empty());

    Clear(0, 0, 0);
    const Mat4 proj = m_perspective(60.0f, 1.0f, 0.1f, 100.0f);
    const Mat4 vp = m_mul(proj, m_lookAt(Vec3(0, 0.5f, 5), Vec3(0, 0.5f, 0), Vec3(0, 1, 0)));
    ParticleRender(vp, FocalPixels(proj, size));
    int covered = 0;
    for (const Rgba& p : Pixels()) covered += Luma(p) > 40 ? 1 : 0;
    EXPECT_GT(covered, 48) << g_particles.size() << " particles";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace
