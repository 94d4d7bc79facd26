/*
 * Spawns and simulates one particle pool shared by every emitter in the scene. ParticleUpdateAll
 * runs each entity's emitter in scene order and then advances the whole pool once, so particles
 * spawned this frame also move this frame. Each emitter call works on a sanitized copy of its
 * settings and spawns the whole part of rate × dt carried in a shared accumulator. That count is
 * capped by the room left under its maximum, and the room counts the pool's particles from all
 * emitters. Spawned particles copy their emitter's values, so later edits to the emitter leave
 * live particles unchanged.
 */
#include "editor/legacy/play/Particles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "editor/legacy/scene/EntityStore.h"

// Order is not stable, because ParticleAdvance moves the last particle into each removed slot.
std::vector<Particle> g_particles;
// One accumulator for all emitters, so the fraction left by one emitter counts toward the next
// emitter's spawns.
float g_particleAccum = 0.0f;

namespace {

// The built-in source: a xorshift generator. The C library's rand takes a
// lock on every call, and the step draws three numbers per live particle.
uint32_t s_xorshift = 0x9E3779B9u;
// The state must start nonzero: a zero state would stay zero forever.
inline int BuiltInRand() {
    s_xorshift ^= s_xorshift << 13;
    s_xorshift ^= s_xorshift >> 17;
    s_xorshift ^= s_xorshift << 5;
    return int(s_xorshift >> 1);  // 0..2^31-1, as rand
}

ParticleRandFn s_rand = nullptr;  // null = BuiltInRand

// Returns 0..mod-1, and mod must be positive. A negative value from an installed source turns into
// a large unsigned number, so the result still stays in range.
inline int Draw(int mod) {
    const unsigned r = s_rand ? unsigned(s_rand()) : unsigned(BuiltInRand());
    return int(r % unsigned(mod));
}

// Only non-finite values take the fallback; finite ones are clamped into lo..hi.
float Fit(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

int FitInt(int32_t v, int lo, int hi) { return std::clamp(int(v), lo, hi); }

// Replaces only non-finite colour channels and does not clamp them.
float Unit(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

constexpr float kPiApprox = 3.14159f;  // the emission cone's own constant

Particle NewParticle(const ParticleEmitter& em, const Vec3& origin, const Vec3& velocity) {
    Particle p;
    p.position = origin;
    p.velocity = velocity;
    p.lifetime = em.lifetime;
    p.age = 0.0f;
    // Draw gives 0..999, so the bracket spans -1..0.998. For example, with sizeRandomness 0.5 a
    // draw of 250 gives 1 + (-0.5)(0.5) = 0.75.
    float sizeFactor = 1.0f + (float(Draw(1000)) / 500.0f - 1.0f) * em.sizeRandomness;
    p.size = p.startSize = em.startSize * sizeFactor;
    p.endSize = em.endSize;
    p.color = em.startColor;
    p.gravity = em.gravity;
    p.drag = em.drag;
    p.turbulence = em.turbulence;
    p.collision = em.collision;
    return p;
}

Vec3 SafeOrigin(const Vec3& p) {
    // A non-finite position would poison every particle it spawns and the
    // shared vertex buffer; such an emitter spawns at the origin instead.
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) return p;
    return Vec3(0, 0, 0);
}

} // namespace

// Passing null goes back to the xorshift source without reseeding it.
void SetParticleRandomSource(ParticleRandFn fn) { s_rand = fn; }

// Non-finite fields fall back to the defaults of a fresh emitter. Integer fields are only clamped,
// and fields not listed here (flags such as playing) are copied unchanged.
ParticleEmitter SanitizeEmitter(const ParticleEmitter& in) {
    const ParticleEmitter def;
    ParticleEmitter em = in;
    em.rate = Fit(in.rate, 1.0f, 500.0f, def.rate);
    em.lifetime = Fit(in.lifetime, 0.1f, 20.0f, def.lifetime);
    em.speed = Fit(in.speed, 0.0f, 100.0f, def.speed);
    em.startSize = Fit(in.startSize, 0.001f, 5.0f, def.startSize);
    em.endSize = Fit(in.endSize, 0.0f, 5.0f, def.endSize);
    em.gravity = Fit(in.gravity, -50.0f, 50.0f, def.gravity);
    em.maxParticles = FitInt(in.maxParticles, 1, 10000);
    em.coneAngle = Fit(in.coneAngle, 0.0f, 180.0f, def.coneAngle);
    em.burstCount = FitInt(in.burstCount, 0, 10000);
    em.turbulence = Fit(in.turbulence, 0.0f, 25.0f, def.turbulence);
    em.drag = Fit(in.drag, 0.0f, 25.0f, def.drag);
    em.sizeRandomness = Fit(in.sizeRandomness, 0.0f, 2.0f, def.sizeRandomness);
    em.startColor = Vec4(Unit(in.startColor.x, 1), Unit(in.startColor.y, 1), Unit(in.startColor.z, 1),
                         Unit(in.startColor.w, 1));
    return em;
}

void ParticleUpdateEmitter(Entity& e, float dt) {
    if (!e.hasParticles || !e.enabled || !e.emitter.playing) return;
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    const ParticleEmitter em = SanitizeEmitter(e.emitter);
    const Vec3 origin = SafeOrigin(e.transform.position);
    const size_t maxCount = size_t(em.maxParticles);
    // Counts the whole pool, so other emitters' particles use up this emitter's maximum.
    auto room = [&]() -> size_t { return g_particles.size() < maxCount ? maxCount - g_particles.size() : 0; };

    if (!std::isfinite(g_particleAccum)) g_particleAccum = 0.0f;
    g_particleAccum += em.rate * dt;
    if (!std::isfinite(g_particleAccum)) g_particleAccum = 0.0f;
    // The whole backlog is consumed even when the pool cannot take it, so a
    // long frame does not turn into a flood of spawns later; and never more
    // is spawned than fits under the maximum.
    const float whole = std::floor(g_particleAccum);
    g_particleAccum -= whole;
    // Compares in float before converting, so a huge backlog cannot overflow the size_t
    // conversion.
    size_t n = whole >= float(maxCount) ? maxCount : size_t(whole);
    n = std::min(n, room());

    // Azimuth a is a whole degree from 0 to 359, and b tilts from +Y by 0..0.99 of the cone angle.
    // The velocity is a unit direction scaled by em.speed.
    const float coneRad = em.coneAngle * kPiApprox / 180.0f;
    for (size_t i = 0; i < n; ++i) {
        float a = float(Draw(360)) * kPiApprox / 180.0f;
        float b = coneRad * (float(Draw(100)) / 100.0f);
        Vec3 v(std::cos(a) * std::sin(b) * em.speed, std::cos(b) * em.speed, std::sin(a) * std::sin(b) * em.speed);
        g_particles.push_back(NewParticle(em, origin, v));
    }

    // The flag is cleared even when there is no room, so a burst that does not fit is lost, not
    // deferred.
    if (e.emitter.burstPending) {
        e.emitter.burstPending = false;
        size_t burst = std::min(size_t(em.burstCount), room());
        for (size_t i = 0; i < burst; ++i) {
            // x and z lie in -1..0.98 × speed, and y in 0.8..1.79 × speed.
            float vx = (float(Draw(100)) - 50.0f) * 0.02f * em.speed;
            float vy = 0.8f * em.speed + float(Draw(100)) * 0.01f * em.speed;
            float vz = (float(Draw(100)) - 50.0f) * 0.02f * em.speed;
            g_particles.push_back(NewParticle(em, origin, Vec3(vx, vy, vz)));
        }
    }
}

void ParticleAdvance(float dt) {
    size_t i = 0;
    while (i < g_particles.size()) {
        Particle& p = g_particles[i];
        p.age += dt;
        // The negated test also removes a particle whose age became NaN.
        if (!(p.age < p.lifetime)) {
            // Swap-remove keeps removal O(1); the moved particle is advanced
            // in this same slot next.
            p = g_particles.back();
            g_particles.pop_back();
            continue;
        }
        // Each axis gets a jitter of -0.5..0.49 × turbulence × dt.
        const float t = p.turbulence * dt;
        p.velocity.x += (float(Draw(100)) - 50.0f) * 0.01f * t;
        p.velocity.y += p.gravity * dt + (float(Draw(100)) - 50.0f) * 0.01f * t;
        p.velocity.z += (float(Draw(100)) - 50.0f) * 0.01f * t;
        // Implicit drag never reverses velocity; for example, drag 2 with dt 0.1 divides it by
        // 1.2.
        p.velocity = p.velocity * (1.0f / (1.0f + p.drag * dt));
        p.position = p.position + p.velocity * dt;
        if (p.collision && p.position.y < 0.0f) {
            p.position.y = 0.0f;
            // On hitting the ground the particle keeps 22% of its vertical speed, pointing upward,
            // and 58% of its horizontal speed.
            p.velocity.y = std::fabs(p.velocity.y) * 0.22f;
            p.velocity.x *= 0.58f;
            p.velocity.z *= 0.58f;
        }
        // Size changes linearly with age, and a sanitized lifetime of at least 0.1 keeps the
        // division away from zero.
        p.size = p.startSize + (p.endSize - p.startSize) * p.age / p.lifetime;
        ++i;
    }
}

// ParticleAdvance has no dt check of its own, so this guard also covers the pool's motion.
void ParticleUpdateAll(float dt) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    for (size_t i = 0; i < g_ents.size(); ++i) ParticleUpdateEmitter(g_ents[i], dt);
    ParticleAdvance(dt);
}
