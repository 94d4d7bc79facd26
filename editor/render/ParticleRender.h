#pragma once
// Draws the particle pool (g_particles) as soft round point sprites with
// additive blending, in one upload and one draw call. Main thread only.
//
//   ParticleInit / ParticleShutdown   program, vertex array and buffer
//   ParticleRender(viewProjection, focalPixels)
//                                     draw the pool; restores the GL state
//                                     it touches
//   BuildParticleVertices             the streamed vertices (pure)

#include <vector>

#include "editor/legacy/scene/KorvaneMath.h"

struct Particle;

extern unsigned g_particleShader;
extern int g_particleMVP;
extern int g_particleFocal;
extern int g_particleMaxSize;
extern unsigned g_particleVAO;
extern unsigned g_particleVBO;

struct ParticleVertex {
    float pos[3];
    float color[4];
    float size;
};
static_assert(sizeof(ParticleVertex) == 32, "particle vertices are streamed with a 32-byte stride");

void ParticleInit();
void ParticleShutdown();
// A particle's size is its diameter in world units: on screen it takes
// size x focalPixels / distance pixels (FocalPixels of the pass's
// projection and target height), clamped to the driver's point size range.
void ParticleRender(const Mat4& viewProjection, float focalPixels);
// The largest point the current context draws (queried once per context).
float MaxParticlePointSize();

// One vertex per drawable particle in pool order. Particles whose size is
// not above 0 or whose numbers are not finite are left out.
void BuildParticleVertices(const std::vector<Particle>& pool, std::vector<ParticleVertex>& out);
