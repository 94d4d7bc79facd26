/*
 * Answers script queries about physics: when the Bullet world is active each call passes straight
 * to it. Otherwise forces change the rigid body's velocity directly, scaled by the frame time that
 * PhysicsBeginFrame stores. In that mode raycasts slab-test the box of each enabled, non-trigger
 * collider in g_ents and keep the nearest hit.
 */
#include "editor/legacy/play/PhysicsQueries.h"

#include <algorithm>
#include <cmath>

#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/Physics.h"
#include "editor/legacy/scene/EntityStore.h"

namespace {

// Stays zero until PhysicsBeginFrame runs; a continuous force then changes nothing.
float s_frameDt = 0.0f;

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsDynamic(const Entity& e) { return e.hasRigidBody && !e.rigidBody.isKinematic; }

// Entry distance of the ray into the box (slabs), or false.
bool RayBox(const Vec3& o, const Vec3& d, const ColliderBox& b, float maxT, float* t, Vec3* normal) {
    // tMin starts at 0, so a ray starting inside the box hits at t 0 with a zero normal, because
    // axis stays -1.
    float tMin = 0.0f, tMax = maxT;
    int axis = -1;
    float sign = 0.0f;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to a slab can only hit if its origin lies between that slab's faces.
        if (std::fabs(ds[k]) < 1e-12f) {
            if (os[k] < lo[k] || os[k] > hi[k]) return false;
            continue;
        }
        float t0 = (lo[k] - os[k]) / ds[k], t1 = (hi[k] - os[k]) / ds[k];
        // The normal faces against the ray: a ray along +x enters through the min face and gets
        // normal (-1,0,0).
        float s = -1.0f;
        if (t0 > t1) {
            std::swap(t0, t1);
            s = 1.0f;
        }
        if (t0 > tMin) {
            tMin = t0;
            axis = k;
            sign = s;
        }
        tMax = std::min(tMax, t1);
        if (tMin > tMax) return false;
    }
    *t = tMin;
    *normal = Vec3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
    return true;
}

}  // namespace

// A non-finite or non-positive dt stores 0.
void PhysicsBeginFrame(float dt) { s_frameDt = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f; }

Vec3 PhysicsAngularVelocity(const Entity& e) {
    Vec3 w;
    if (BulletPhysicsActive() && BulletAngularVelocity(e.id, &w)) return w;
    return Vec3(0, 0, 0);
}

bool PhysicsSetAngularVelocity(Entity& e, const Vec3& degPerSecond) {
    return BulletPhysicsActive() && BulletSetAngularVelocity(e.id, degPerSecond);
}

bool PhysicsAddForce(Entity& e, const Vec3& v, bool impulse) {
    // The dynamic and finite checks run before the Bullet call, so they apply in both engines.
    if (!IsDynamic(e) || !FiniteVec(v)) return false;
    if (BulletPhysicsActive()) return BulletAddForce(e.id, v, impulse);
    const float mass = std::max(std::isfinite(e.rigidBody.mass) ? e.rigidBody.mass : 1.0f, 0.001f);
    // A force of (10,0,0) on mass 2 over dt 0.02 adds 0.1 to x; as an impulse it adds 5.
    const Vec3 dv = v * ((impulse ? 1.0f : s_frameDt) / mass);
    Vec3 vel = e.rigidBody.velocity + dv;
    if (!FiniteVec(vel)) return false;
    const float len = vel.len();
    // Scales the velocity down to the speed cap while keeping its direction.
    if (len > kPhysicsMaxSpeed) vel = vel * (kPhysicsMaxSpeed / len);
    e.rigidBody.velocity = vel;
    return true;
}

bool PhysicsGrounded(const Entity& e) { return PlayerStandsOnSomething(e); }

bool PhysicsRaycast(const Vec3& origin, const Vec3& direction, float maxDistance, PhysicsRayHit* hit) {
    // The Bullet path returns before any of the input checks below run.
    if (BulletPhysicsActive()) return BulletRaycast(origin, direction, maxDistance, hit);
    if (!FiniteVec(origin) || !FiniteVec(direction) || !std::isfinite(maxDistance) || maxDistance <= 0.0f) return false;
    const Vec3 d = direction.norm();
    // Rejects a direction that did not normalize to unit length.
    if (d.len() < 0.5f) return false;
    bool found = false;
    float best = maxDistance;
    for (const Entity& e : g_ents) {
        if (!e.enabled || !e.hasCollider || e.collider.isTrigger) continue;
        float t = 0.0f;
        Vec3 n;
        // Passing best as the limit means only a closer box can hit; on a tie the earlier entity
        // in scene order keeps the hit.
        if (!RayBox(origin, d, ComputeColliderBox(e), best, &t, &n) || (found && t >= best)) continue;
        found = true;
        best = t;
        // hit may be null when the caller only wants to know whether something was hit.
        if (hit) {
            hit->entity = e.id;
            hit->distance = t;
            hit->point = origin + d * t;
            hit->normal = n;
        }
    }
    return found;
}
