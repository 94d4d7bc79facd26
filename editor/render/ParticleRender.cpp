/*
 * Turns the particle pool into point vertices each frame and draws them with one streamed upload.
 * ParticleInit links the program, reads its three uniform locations and creates a vertex array
 * whose attributes match ParticleVertex. ParticleRender filters g_particles into the reused
 * s_scratch vector through BuildParticleVertices. It then saves the GL state it changes, draws
 * GL_POINTS with additive blending and depth writes off, and restores that state. ParticleShutdown
 * frees the names, resets the locations to -1 and releases the scratch memory, after which
 * ParticleInit can build everything again.
 */
#include "editor/render/ParticleRender.h"

#include <cmath>

#include "editor/legacy/play/Particles.h"
#include "editor/render/GL.h"
#include "editor/render/Programs.h"
#include "editor/render/ShaderSources.h"

unsigned g_particleShader = 0;
// A location stays -1 when the link failed or the program lacks that uniform, and ParticleRender
// skips every -1 upload.
int g_particleMVP = -1;
int g_particleFocal = -1;
int g_particleMaxSize = -1;
unsigned g_particleVAO = 0;
unsigned g_particleVBO = 0;

namespace {

// Kept between frames so its capacity is reused; once the pool stops growing, each rebuild no
// longer reallocates.
std::vector<ParticleVertex> s_scratch;

bool Finite(const Particle& p) {
    return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z) &&
           std::isfinite(p.color.x) && std::isfinite(p.color.y) && std::isfinite(p.color.z) &&
           std::isfinite(p.color.w) && std::isfinite(p.size);
}

} // namespace

void BuildParticleVertices(const std::vector<Particle>& pool, std::vector<ParticleVertex>& out) {
    out.clear();
    // Reserving the pool size covers the worst case, where every particle is kept.
    if (out.capacity() < pool.size()) out.reserve(pool.size());
    // The test !(p.size > 0) also skips a NaN size, not just 0 or a negative one. Finite then
    // rejects any other non-finite number, so a kept vertex never carries NaN or infinity.
    for (const Particle& p : pool) {
        // A zero-sized point would still be rasterised at the minimum point
        // size; such particles are meant to be invisible.
        if (!(p.size > 0.0f) || !Finite(p)) continue;
        out.push_back({{p.position.x, p.position.y, p.position.z}, {p.color.x, p.color.y, p.color.z, p.color.w}, p.size});
    }
}

// Each half runs only while its name is 0. Repeated calls are harmless, and a program that failed
// to link is tried again on the next call.
void ParticleInit() {
    if (!g_particleShader) {
        const AttribBinding attribs[] = {{0, "aPos"}, {1, "aColor"}, {2, "aSize"}};
        g_particleShader = LinkProgramWithAttribs(g_particleVert, g_particleFrag, attribs, 3, "Particle link:");
        g_particleMVP = g_particleShader ? glGetUniformLocation(g_particleShader, "uMVP") : -1;
        g_particleFocal = g_particleShader ? glGetUniformLocation(g_particleShader, "uFocalPixels") : -1;
        g_particleMaxSize = g_particleShader ? glGetUniformLocation(g_particleShader, "uMaxPointSize") : -1;
    }
    if (!g_particleVAO) {
        glGenVertexArrays(1, &g_particleVAO);
        glGenBuffers(1, &g_particleVBO);
        glBindVertexArray(g_particleVAO);
        glBindBuffer(GL_ARRAY_BUFFER, g_particleVBO);
        const GLsizei stride = sizeof(ParticleVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        // The offsets follow ParticleVertex: pos is 3 floats at byte 0, color is 4 floats at byte
        // 12 (3 × 4), and size is 1 float at byte 28 (12 + 4 × 4), all inside the 32-byte stride.
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void ParticleShutdown() {
    if (g_particleVBO) glDeleteBuffers(1, &g_particleVBO);
    if (g_particleVAO) glDeleteVertexArrays(1, &g_particleVAO);
    if (g_particleShader) glDeleteProgram(g_particleShader);
    // Names go back to 0 so that a later ParticleInit rebuilds them instead of reusing freed ones.
    g_particleVBO = g_particleVAO = g_particleShader = 0;
    g_particleMVP = g_particleFocal = g_particleMaxSize = -1;
    s_scratch.clear();
    s_scratch.shrink_to_fit();
}

// The range is cached per context pointer, so only a different current context triggers a new
// query. An upper end that is non-finite or below 1 is replaced by 1.
float MaxParticlePointSize() {
    static GLFWwindow* s_context = nullptr;
    static float s_max = 1.0f;
    GLFWwindow* current = glfwGetCurrentContext();
    if (current != s_context) {
        s_context = current;
        GLfloat range[2] = {1.0f, 1.0f};
        glGetFloatv(GL_POINT_SIZE_RANGE, range);
        s_max = std::isfinite(range[1]) && range[1] >= 1.0f ? range[1] : 1.0f;
    }
    return s_max;
}

void ParticleRender(const Mat4& viewProjection, float focalPixels) {
    // Returns before any GL state is read when there is nothing to draw or nothing to draw with. A
    // pool whose particles are all filtered out returns after the rebuild, also before touching
    // state.
    if (g_particles.empty() || !g_particleShader || !g_particleVAO) return;
    BuildParticleVertices(g_particles, s_scratch);
    if (s_scratch.empty()) return;

    // The callers (viewport, game, UI) keep their own state; give back
    // exactly what was there instead of assuming defaults.
    GLint prevProgram = 0, prevVAO = 0, prevBuffer = 0, srcRGB = 0, dstRGB = 0, srcA = 0, dstA = 0;
    GLboolean prevBlend = glIsEnabled(GL_BLEND);
    GLboolean prevPointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
    GLboolean prevDepthMask = GL_TRUE;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prevProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVAO);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuffer);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRGB);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &prevDepthMask);

    glUseProgram(g_particleShader);
    if (g_particleMVP >= 0) glUniformMatrix4fv(g_particleMVP, 1, GL_FALSE, viewProjection.m);
    // A non-finite focal length is uploaded as 0 rather than as NaN.
    if (g_particleFocal >= 0) glUniform1f(g_particleFocal, std::isfinite(focalPixels) ? focalPixels : 0.0f);
    if (g_particleMaxSize >= 0) glUniform1f(g_particleMaxSize, MaxParticlePointSize());
    glEnable(GL_BLEND);
    // Each point adds its colour weighted by its alpha, so overlapping particles brighten. With
    // depth writes off, they do not hide one another through the depth buffer.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glEnable(GL_PROGRAM_POINT_SIZE);

    glBindVertexArray(g_particleVAO);
    glBindBuffer(GL_ARRAY_BUFFER, g_particleVBO);
    // Uses a full upload with GL_STREAM_DRAW on every call, because the vertex count and contents
    // change each frame.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s_scratch.size() * sizeof(ParticleVertex)), s_scratch.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_POINTS, 0, GLsizei(s_scratch.size()));

    if (!prevPointSize) glDisable(GL_PROGRAM_POINT_SIZE);
    glDepthMask(prevDepthMask);
    // Restores all four blend factors, so a caller's separate RGB and alpha functions survive the
    // draw.
    glBlendFuncSeparate(GLenum(srcRGB), GLenum(dstRGB), GLenum(srcA), GLenum(dstA));
    if (!prevBlend) glDisable(GL_BLEND);
    glBindVertexArray(GLuint(prevVAO));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(prevBuffer));
    glUseProgram(GLuint(prevProgram));
}
