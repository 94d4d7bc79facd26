/*
 * Each play frame, LiquidUpdateAll walks the scene for enabled liquid entities. For each one it
 * refreshes the mesh and material, rescales x and z so the drawn square matches the sanitized
 * size, and hands every other enabled, non-kinematic rigid body to ActOnBody. ActOnBody only
 * changes velocities: an upward push scaled by the submerged fraction, gravity, liquid type and
 * mass, then horizontal damping plus flow drift, then vertical damping. Every setting passes
 * through SanitizeLiquid before it is read, so a non-finite value takes its default and an
 * out-of-range one is clamped.
 */
#include "editor/legacy/play/Liquids.h"

#include <algorithm>
#include <cmath>

#include "editor/legacy/play/Physics.h"
#include "editor/legacy/scene/EntityStore.h"

namespace {

// A non-finite value takes the fallback instead of going to std::clamp, which would pass a NaN
// straight through.
float Fit(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

void ActOnBody(const Entity& liquid, const LiquidSurface& L, Entity& b, float dt) {
    const float half = L.size * 0.5f;
    const Vec3& lp = liquid.transform.position;
    const Vec3& bp = b.transform.position;
    // The tests are written as a negated <= so that a NaN position counts as outside and the body
    // is skipped. A body is over the square when its centre lies within half the size of the
    // liquid's centre on both x and z.
    if (!(std::fabs(bp.x - lp.x) <= half) || !(std::fabs(bp.z - lp.z) <= half)) return;
    // h is half the body's height: half of |scale.y|, or with a collider half the collider height
    // times |scale.y|, never under 0.05.
    float h = 0.5f * std::fabs(Finite(b.transform.scale.y, 1.0f));
    if (b.hasCollider) h = std::max(0.05f, std::fabs(Finite(b.collider.size.y, 1.0f)) * 0.5f * std::fabs(Finite(b.transform.scale.y, 1.0f)));
    const float d = std::max(0.05f, L.depth);
    // f is the submerged fraction: 0 with the body's bottom at or above the surface, reaching 1
    // over body height plus depth. Example: surface y 0, body centre y 0, h 0.5, depth 1 gives 0.5
    // / 2 = 0.25.
    const float f = std::clamp((lp.y - (bp.y - h)) / (2.0f * h + d), 0.0f, 1.0f);
    if (!(f > 0.0f)) return;
    RigidBody& rb = b.rigidBody;
    if (L.buoyancy) {
        const float gravity = Fit(g_engine.gravity, 0.0f, 100.0f, 15.0f);
        const float mass = std::max(Finite(rb.mass, 1.0f), 0.001f);
        // Example: gravity 15, water, f 1, dt 0.02 and mass 1 add 15 * 1.05 * 0.02 = 0.315 to the
        // upward velocity in this frame.
        rb.velocity.y += gravity * 1.05f * LiquidTypeFactor(L.liquidType) * f * dt / mass;
    }
    // Viscosity, foam, f and dt are all non-negative here, so c lies in (0, 1]: damping slows a
    // body but never reverses it.
    const float c = 1.0f / (1.0f + (0.85f * L.viscosity + 0.35f * L.foam) * f * dt);
    rb.velocity.x = rb.velocity.x * c + L.flowX * f * dt * 3.0f;
    rb.velocity.z = rb.velocity.z * c + L.flowZ * f * dt * 3.0f;
    rb.velocity.y = rb.velocity.y / (1.0f + L.viscosity * f * dt * 0.45f);
}

}  // namespace

float LiquidTypeFactor(int32_t liquidType) {
    switch (liquidType) {
    case LiquidType_Lava: return 0.62f;
    case LiquidType_SlimeOil: return 1.35f;
    default: return 1.0f;
    }
}

float LiquidMeshFootprint(const MeshRenderer& mesh) {
    // The plane primitive spans 10 x 10 units; the other primitives span 1.
    return mesh.shape == MeshShape_Plane ? 10.0f : 1.0f;
}

LiquidSurface SanitizeLiquid(const LiquidSurface& in) {
    const LiquidSurface def;
    LiquidSurface L = in;
    // An unknown type index becomes water. Each float is clamped to its range, and a non-finite
    // one takes the value of a default-constructed LiquidSurface.
    if (L.liquidType < 0 || L.liquidType >= LiquidType_COUNT) L.liquidType = LiquidType_Water;
    L.size = Fit(in.size, 0.1f, 500.0f, def.size);
    L.depth = Fit(in.depth, 0.05f, 100.0f, def.depth);
    L.flowX = Fit(in.flowX, -10.0f, 10.0f, def.flowX);
    L.flowZ = Fit(in.flowZ, -10.0f, 10.0f, def.flowZ);
    L.foam = Fit(in.foam, 0.0f, 1.0f, def.foam);
    L.viscosity = Fit(in.viscosity, 0.0f, 20.0f, def.viscosity);
    L.liquidColor = Vec4(Fit(in.liquidColor.x, 0.0f, 1.0f, def.liquidColor.x), Fit(in.liquidColor.y, 0.0f, 1.0f, def.liquidColor.y),
                         Fit(in.liquidColor.z, 0.0f, 1.0f, def.liquidColor.z), Fit(in.liquidColor.w, 0.0f, 1.0f, def.liquidColor.w));
    return L;
}

void ApplyLiquidMaterialDefaults(Entity& e) {
    // A mesh is created only when the entity has none, so an existing shape is kept; the material
    // is rewritten on every call.
    if (!e.hasMesh) {
        e.hasMesh = true;
        e.mesh = MeshRenderer();
        e.mesh.shape = MeshShape_Plane;
    }
    const LiquidSurface L = SanitizeLiquid(e.liquid);
    e.hasMaterial = true;
    e.material.baseColor = L.liquidColor;
    if (L.liquidType == LiquidType_Lava) {
        e.material.metallic = 0.3f;
        e.material.roughness = 0.6f;
    } else {
        e.material.metallic = 0.0f;
        e.material.roughness = 0.12f;
    }
}

void LiquidUpdateAll(float dt) {
    // The real frame time, capped like every play step but Simple physics.
    dt = PlayFrameDt(dt);
    // A non-positive step leaves both the scales and the velocities untouched.
    if (dt <= 0.0f) return;
    for (Entity& liquid : g_ents) {
        if (!liquid.enabled || !liquid.hasLiquid) continue;
        ApplyLiquidMaterialDefaults(liquid);
        const LiquidSurface L = SanitizeLiquid(liquid.liquid);
        const float footprint = LiquidMeshFootprint(liquid.mesh);
        // Example: size 20 on the plane (footprint 10) gives scale 2, so the drawn plane spans 20
        // units, the same square ActOnBody tests with half = 10.
        liquid.transform.scale.x = std::max(0.1f, L.size) / footprint;
        liquid.transform.scale.z = std::max(0.1f, L.size) / footprint;
        for (Entity& b : g_ents) {
            // The liquid never acts on itself. A body inside several liquids is acted on once by
            // each, in scene order.
            if (b.id == liquid.id || !b.enabled || !b.hasRigidBody || b.rigidBody.isKinematic) continue;
            ActOnBody(liquid, L, b, dt);
        }
    }
}
