#include "editor/legacy/play/BulletPhysics.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/scene/EntityStore.h"

namespace {

constexpr float kMinExtent = 0.005f;   // half extents and radii
constexpr float kMaxExtent = 10000.0f;
constexpr float kMinMass = 0.001f;
constexpr float kMaxMass = 1.0e6f;
constexpr float kWorldLimit = 1.0e6f;  // a body past this is reset
// A contact counts as touching up to this distance: resting bodies hover a
// hair apart between steps, and an event must not fire at every flicker.
constexpr float kTouchDistance = 0.01f;
// Sleeping: a dynamic body slower than 0.1 units/s
// and 8 degrees/s for half a second sleeps until something touches, pushes or
// moves it (Bullet's own 0.8 units/s and 2 s keep a settled pile busy for two
// seconds, and stop a slow slide). Scripts and the scene wake what they write.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 8.0f * 3.14159265f / 180.0f;
constexpr float kSleepTime = 0.5f;

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 FiniteOrZero(const Vec3& v) { return FiniteVec(v) ? v : Vec3(0, 0, 0); }

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 Kv(const btVector3& v) { return Vec3(float(v.x()), float(v.y()), float(v.z())); }

Vec3 ClampSpeed(const Vec3& v) {
    if (!FiniteVec(v)) return Vec3(0, 0, 0);
    const float len = v.len();
    return len > kPhysicsMaxSpeed ? v * (kPhysicsMaxSpeed / len) : v;
}

float Extent(float v) {
    v = std::fabs(Finite(v, 0.0f));
    return std::clamp(v, kMinExtent, kMaxExtent);
}

bool ExtentOk(float v) { return std::isfinite(v) && std::fabs(v) >= kMinExtent && std::fabs(v) <= kMaxExtent; }

Vec3 AbsScale(const Vec3& s) {
    return Vec3(std::fabs(Finite(s.x, 1.0f)), std::fabs(Finite(s.y, 1.0f)), std::fabs(Finite(s.z, 1.0f)));
}

enum class BodyKind { Dynamic, Kinematic, Static };

BodyKind KindOf(const Entity& e) {
    if (!e.hasRigidBody) return BodyKind::Static;
    return e.rigidBody.isKinematic ? BodyKind::Kinematic : BodyKind::Dynamic;
}

// Which records a body was built from: a change rebuilds it.
uint32_t Signature(const Entity& e) {
    return uint32_t(e.hasRigidBody) | uint32_t(e.rigidBody.isKinematic) << 1 | uint32_t(e.hasCollider) << 2 |
           uint32_t(e.collider.isTrigger) << 3 | uint32_t(std::clamp<int32_t>(e.collider.shape, 0, 15)) << 4 |
           uint32_t(e.collider.convexHull) << 8;
}

// The entity's place in the world: position, rotation and the scale its
// shape is built with (parents included).
struct WorldPose {
    Vec3 pos;
    Quat rot;
    Vec3 scale{1, 1, 1};
};

// upright: only the turn about Y counts (the player looks up and down
// without tipping its body over).
WorldPose PoseOf(const Entity& e, bool upright = false) {
    WorldPose p;
    if (e.parent < 0) {
        p.pos = FiniteOrZero(e.transform.position);
        const Vec3 r = FiniteOrZero(e.transform.rotation);
        p.rot = upright ? QuatFromEuler(0.0f, r.y, 0.0f) : QuatFromEuler(r.x, r.y, r.z);
        p.scale = AbsScale(e.transform.scale);
        return p;
    }
    const Mat4 m = EntityModelMatrix(e);
    p.pos = FiniteOrZero(Vec3(m.m[12], m.m[13], m.m[14]));
    p.rot = QuatNormalize(EntityWorldQuat(e));
    if (!std::isfinite(p.rot.x + p.rot.y + p.rot.z + p.rot.w)) p.rot = Quat();
    p.scale = AbsScale(Vec3(Vec3(m.m[0], m.m[1], m.m[2]).len(), Vec3(m.m[4], m.m[5], m.m[6]).len(),
                            Vec3(m.m[8], m.m[9], m.m[10]).len()));
    return p;
}

btTransform BtTransform(const Vec3& pos, const Quat& q) {
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w), Bt(pos));
}

// Warnings once per entity and kind, for the whole session.
std::set<std::pair<int32_t, int>> s_warned;
void WarnOnce(const Entity& e, int what, const char* text) {
    if (s_warned.insert({e.id, what}).second) Log(3, "Physics: %s (entity %d '%s')", text, int(e.id), e.name);
}

// The model-space triangle corners of the entity's mesh, through the hook
// (the app's primitives and loaded models). Empty when there are none.
std::vector<Vec3> MeshCorners(const Entity& e) {
    std::vector<Vec3> corners;
    if (e.hasMesh && g_playHooks.meshTriangles) g_playHooks.meshTriangles(e, &corners);
    corners.erase(std::remove_if(corners.begin(), corners.end(), [](const Vec3& v) { return !FiniteVec(v); }),
                  corners.end());
    corners.resize(corners.size() / 3 * 3);
    return corners;
}

struct BodyRec {
    // Read for every collider at every frame (Sync), so together at the front:
    // a scene of thousands of static colliders costs a line or two of each.
    int32_t id = -1;
    int32_t slot = -1;  // position in g_ents last seen
    uint32_t signature = 0;
    BodyKind kind = BodyKind::Static;
    bool trigger = false;
    bool inWorld = false;
    bool movedByScene = false;  // a static collider the scene moves: driven as kinematic
    bool moving = false;        // kinematic motion over this frame's steps (from, to)
    bool wasActive = true;      // awake after the last frame (dynamic bodies)
    bool lockRotation = false;
    bool nonFiniteLogged = false;
    bool useGravity = true;
    // What the entity held after the last sync; a difference was written by
    // a script or behaviour and goes into the world.
    Vec3 seenPos, seenRot;
    // What the shape and mass were built from: a change rebuilds or re-weighs.
    Vec3 builtScale;
    Vec3 builtSize;
    Vec3 seenVel;
    float builtMass = 1.0f;
    Vec3 seenWorldPos;
    Quat seenWorldRot;
    std::unique_ptr<btCollisionShape> child;  // inside the compound when the collider has a center
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleMesh> triangles;
    // Only bodies the scene drives (kinematic) have one: Bullet takes their
    // place from it at every step. Dynamic and static bodies go without, so
    // a step does not interpolate a motion state nobody reads.
    std::unique_ptr<btDefaultMotionState> motion;
    std::unique_ptr<btRigidBody> body;
    btTransform from, to;
    btVector3 force{0, 0, 0};
    btTransform start;
};

struct World {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::unique_ptr<btStaticPlaneShape> groundShape;
    std::unique_ptr<btRigidBody> ground;
    std::vector<std::unique_ptr<BodyRec>> bodies;
    std::unordered_map<int32_t, size_t> byId;
    float carry = 0.0f;
    float gravity = 0.0f;
    std::vector<uint64_t> touching, nextTouching;  // pair keys, sorted; bit 63: trigger pair
    std::vector<PhysicsEvent> events;
    std::vector<BodyRec*> driven;
    // The bodies that can move (dynamic, kinematic, static colliders the
    // scene moves): the per-step and per-frame passes go over these only,
    // not over every static collider. Rebuilt when bodies come, go or turn.
    std::vector<BodyRec*> movers;
    bool moversStale = true;
    std::vector<size_t> slotBody;  // g_ents position -> index in bodies, as last seen
    btScalar savedDeactivationTime = 0;  // Bullet's global, given back at Stop
};

World* s_world = nullptr;

uint64_t PairKey(int32_t a, int32_t b, bool trigger) {
    if (a > b) std::swap(a, b);
    return (trigger ? (1ull << 63) : 0ull) | (uint64_t(uint32_t(a)) << 31) | uint64_t(uint32_t(b));
}

int32_t IdOf(const btCollisionObject* o) { return o ? o->getUserIndex() : -1; }

BodyRec* RecOf(int32_t id) {
    if (!s_world) return nullptr;
    auto it = s_world->byId.find(id);
    return it == s_world->byId.end() ? nullptr : s_world->bodies[it->second].get();
}

// Collision groups: triggers see everything, and everything sees triggers
// (static and kinematic colliders included, which never meet each other).
constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;

void AddToWorld(BodyRec& r) {
    if (r.inWorld) return;
    const bool fixed = r.kind != BodyKind::Dynamic;
    int group = fixed ? int(btBroadphaseProxy::StaticFilter) : int(btBroadphaseProxy::DefaultFilter);
    int mask = fixed ? int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter)
                     : int(btBroadphaseProxy::AllFilter);
    if (r.kind == BodyKind::Kinematic || r.movedByScene) group = btBroadphaseProxy::KinematicFilter;
    if (r.trigger) {
        group = kGroupTrigger;
        mask = btBroadphaseProxy::AllFilter;
    }
    s_world->world.addRigidBody(r.body.get(), group, mask);
    r.inWorld = true;
}

// Bodies asleep against one that leaves the world or starts to move wake up:
// Bullet would leave them resting on nothing (or not see the push).
void WakeAround(const btCollisionObject& o) {
    btVector3 lo, hi;
    o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
    const btVector3 pad(0.1f, 0.1f, 0.1f);
    struct Waker : btBroadphaseAabbCallback {
        const btCollisionObject* self = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (other && other != self && !other->isStaticOrKinematicObject()) other->activate();
            return true;
        }
    } waker;
    waker.self = &o;
    s_world->broadphase.aabbTest(lo - pad, hi + pad, waker);
}

// wake: false at Stop, where nothing is left to wake.
void RemoveFromWorld(BodyRec& r, bool wake = true) {
    if (!r.inWorld) return;
    if (wake) WakeAround(*r.body);
    s_world->world.removeRigidBody(r.body.get());
    r.inWorld = false;
}

// Sets a body's place at once (a teleport, a re-add, a reset).
void PlaceBody(BodyRec& r, const btTransform& t) {
    r.body->setWorldTransform(t);
    r.body->setInterpolationWorldTransform(t);
    if (r.motion) r.motion->setWorldTransform(t);
}

void MakeKinematic(BodyRec& r) {
    if (!r.motion) {
        r.motion = std::make_unique<btDefaultMotionState>(r.body->getWorldTransform());
        r.body->setMotionState(r.motion.get());
    }
    r.body->setCollisionFlags(r.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    r.body->setActivationState(DISABLE_DEACTIVATION);
    s_world->moversStale = true;
}

void ApplyMaterial(BodyRec& r, const Entity& e) {
    btRigidBody& b = *r.body;
    b.setRestitution(std::clamp(Finite(e.collider.bounciness, 0.3f), 0.0f, 1.0f));
    b.setFriction(std::clamp(Finite(e.collider.friction, 0.5f), 0.0f, 1.0f));
    if (!e.hasCollider) {
        b.setRestitution(0.3f);
        b.setFriction(0.5f);
    }
}

// Bullet's damping takes the fraction of speed lost per second: exp(-drag)
// keeps what the same drag keeps in continuous time.
float DampingFor(float drag) { return 1.0f - std::exp(-std::clamp(Finite(drag, 0.0f), 0.0f, 100.0f)); }

std::unique_ptr<btCollisionShape> MakeShape(BodyRec& r, const Entity& e, const BulletShapeInfo& info,
                                            const Vec3& scale) {
    switch (info.kind) {
        case BulletShapeKind::Box: return std::make_unique<btBoxShape>(Bt(info.halfExtents));
        case BulletShapeKind::Sphere: return std::make_unique<btSphereShape>(info.radius);
        case BulletShapeKind::Capsule:
            return std::make_unique<btCapsuleShape>(info.radius, std::max(0.0f, info.height - 2.0f * info.radius));
        case BulletShapeKind::ConvexHull:
        case BulletShapeKind::TriangleMesh: break;
    }
    const std::vector<Vec3> corners = MeshCorners(e);
    if (corners.empty()) {
        WarnOnce(e, 1, "the mesh collider has no mesh to take its shape from; it collides as a box");
        return std::make_unique<btBoxShape>(Bt(Vec3(Extent(0.5f * scale.x), Extent(0.5f * scale.y),
                                                    Extent(0.5f * scale.z))));
    }
    if (info.kind == BulletShapeKind::ConvexHull) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (const Vec3& c : corners) hull->addPoint(btVector3(c.x * scale.x, c.y * scale.y, c.z * scale.z), false);
        hull->optimizeConvexHull();
        // Hulls grow by their margin: a thin one keeps the body where it is drawn.
        hull->setMargin(0.01f);
        hull->recalcLocalAabb();
        return hull;
    }
    r.triangles = std::make_unique<btTriangleMesh>();
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        auto p = [&](size_t k) { return btVector3(corners[k].x * scale.x, corners[k].y * scale.y, corners[k].z * scale.z); };
        r.triangles->addTriangle(p(i), p(i + 1), p(i + 2), true);
    }
    return std::make_unique<btBvhTriangleMeshShape>(r.triangles.get(), true);
}

void Remember(BodyRec& r, const Entity& e, const WorldPose& pose) {
    r.seenPos = e.transform.position;
    r.seenRot = e.transform.rotation;
    r.seenVel = e.rigidBody.velocity;
    r.seenWorldPos = pose.pos;
    r.seenWorldRot = pose.rot;
}

std::unique_ptr<BodyRec> BuildBody(const Entity& e, size_t slot) {
    auto r = std::make_unique<BodyRec>();
    r->id = e.id;
    r->slot = int32_t(slot);
    r->signature = Signature(e);
    r->kind = KindOf(e);
    r->trigger = e.hasCollider && e.collider.isTrigger;
    // The player turns by its script, not by what it bumps into.
    r->lockRotation = r->kind == BodyKind::Dynamic && e.hasScript &&
                      BehaviourForScript(e.script.scriptPath) == BehaviourKind::Player;
    const WorldPose pose = PoseOf(e, r->lockRotation);
    const bool isStatic = r->kind == BodyKind::Static;
    BulletShapeInfo info = BulletColliderShapeInfo(e, isStatic);
    if (e.hasCollider && e.collider.shape == ColliderShape_Mesh && !isStatic && !e.collider.convexHull)
        WarnOnce(e, 2, "a moving body cannot use a triangle mesh; it collides as the mesh's convex hull");
    if (e.hasCollider && (!ExtentOk(e.collider.size.x) || (e.collider.shape != ColliderShape_Sphere &&
                                                            (!ExtentOk(e.collider.size.y) ||
                                                             !ExtentOk(e.collider.size.z)))))
        WarnOnce(e, 3, "the collider's size is zero, negative or not finite; it is clamped to a small box");
    if (!e.hasCollider) {
        // A dynamic body without a collider collides with its mesh's bounds.
        const std::vector<Vec3> corners = MeshCorners(e);
        Vec3 lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
        if (!corners.empty()) {
            lo = hi = corners[0];
            for (const Vec3& c : corners) {
                lo = MinPerAxis(lo, c);
                hi = MaxPerAxis(hi, c);
            }
        }
        info.kind = BulletShapeKind::Box;
        info.halfExtents = Vec3(Extent((hi.x - lo.x) * 0.5f * pose.scale.x), Extent((hi.y - lo.y) * 0.5f * pose.scale.y),
                                Extent((hi.z - lo.z) * 0.5f * pose.scale.z));
        const Vec3 mid = (lo + hi) * 0.5f;
        info.offset = Vec3(mid.x * pose.scale.x, mid.y * pose.scale.y, mid.z * pose.scale.z);
    }
    std::unique_ptr<btCollisionShape> shape = MakeShape(*r, e, info, pose.scale);
    if (FiniteVec(info.offset) && info.offset.len() > 1e-6f) {
        auto compound = std::make_unique<btCompoundShape>(false, 1);
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), Bt(info.offset)), shape.get());
        r->child = std::move(shape);
        shape = std::move(compound);
    }
    r->shape = std::move(shape);

    float mass = 0.0f;
    btVector3 inertia(0, 0, 0);
    if (r->kind == BodyKind::Dynamic) {
        mass = std::clamp(Finite(e.rigidBody.mass, 1.0f), kMinMass, kMaxMass);
        r->shape->calculateLocalInertia(mass, inertia);
    }
    r->start = BtTransform(pose.pos, pose.rot);
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, r->shape.get(), inertia);
    ci.m_startWorldTransform = r->start;
    r->body = std::make_unique<btRigidBody>(ci);
    btRigidBody& b = *r->body;
    b.setUserIndex(e.id);
    ApplyMaterial(*r, e);
    if (r->kind == BodyKind::Kinematic) MakeKinematic(*r);
    if (r->trigger) {
        b.setCollisionFlags(b.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // A trigger must notice sleeping and static colliders too.
        b.setActivationState(DISABLE_DEACTIVATION);
    }
    if (r->kind == BodyKind::Dynamic) {
        b.setSleepingThresholds(kSleepLinear, kSleepAngular);
        b.setDamping(DampingFor(e.rigidBody.linearDrag), DampingFor(e.rigidBody.angularDrag));
        b.setLinearVelocity(Bt(ClampSpeed(e.rigidBody.velocity)));
        r->useGravity = e.rigidBody.useGravity;
        if (!e.rigidBody.useGravity) {
            b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            b.setGravity(btVector3(0, 0, 0));
        }
        if (r->lockRotation) b.setAngularFactor(0.0f);
    }
    Remember(*r, e, pose);
    r->builtScale = e.transform.scale;
    r->builtSize = e.collider.size;
    r->builtMass = e.rigidBody.mass;
    return r;
}

void AddBody(const Entity& e, size_t slot) {
    std::unique_ptr<BodyRec> r = BuildBody(e, slot);
    BodyRec& ref = *r;
    s_world->byId[e.id] = s_world->bodies.size();
    s_world->bodies.push_back(std::move(r));
    if (slot < s_world->slotBody.size()) s_world->slotBody[slot] = s_world->bodies.size() - 1;
    if (ref.kind != BodyKind::Static) s_world->moversStale = true;
    if (e.enabled) AddToWorld(ref);
    // Gravity is set per body when it enters the world; keep what it asked.
    if (ref.kind == BodyKind::Dynamic && !e.rigidBody.useGravity) ref.body->setGravity(btVector3(0, 0, 0));
}

void DropBody(size_t index, bool wake = true) {
    BodyRec& r = *s_world->bodies[index];
    RemoveFromWorld(r, wake);
    if (r.kind != BodyKind::Static || r.movedByScene) s_world->moversStale = true;
    s_world->byId.erase(r.id);
    if (index + 1 != s_world->bodies.size()) {
        std::swap(s_world->bodies[index], s_world->bodies.back());
        s_world->byId[s_world->bodies[index]->id] = index;
    }
    s_world->bodies.pop_back();
}

// Bit for bit, so a value that is not a number still equals itself.
bool SameVec(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }
bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// What scripts and behaviours wrote since the last frame goes into the world.
void PushEntity(BodyRec& r, Entity& e) {
    btRigidBody& b = *r.body;
    if (r.moving) r.moving = false;  // a static collider's record stays unwritten
    bool moved;
    WorldPose pose;
    if (e.parent < 0) {
        moved = !SameVec(e.transform.position, r.seenPos) || !SameVec(e.transform.rotation, r.seenRot);
        if (moved) pose = PoseOf(e, r.lockRotation);
    } else {
        pose = PoseOf(e, r.lockRotation);
        moved = !SameVec(pose.pos, r.seenWorldPos) || !SameQuat(pose.rot, r.seenWorldRot);
    }
    if (r.kind == BodyKind::Dynamic) {
        if (e.rigidBody.mass != r.builtMass) {
            r.builtMass = e.rigidBody.mass;
            const float mass = std::clamp(Finite(e.rigidBody.mass, 1.0f), kMinMass, kMaxMass);
            btVector3 inertia(0, 0, 0);
            r.shape->calculateLocalInertia(mass, inertia);
            b.setMassProps(mass, inertia);
            b.updateInertiaTensor();
            if (r.lockRotation) b.setAngularFactor(0.0f);
            b.activate(true);
        }
        if (e.rigidBody.useGravity != r.useGravity) {
            r.useGravity = e.rigidBody.useGravity;
            if (r.useGravity) {
                b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
                b.setGravity(s_world->world.getGravity());
            } else {
                b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
                b.setGravity(btVector3(0, 0, 0));
            }
            b.activate(true);
        }
        if (!SameVec(e.rigidBody.velocity, r.seenVel)) {
            b.setLinearVelocity(Bt(ClampSpeed(e.rigidBody.velocity)));
            b.activate(true);
        }
        if (moved) {
            // Moved there, keeping its velocity.
            PlaceBody(r, BtTransform(pose.pos, pose.rot));
            b.activate(true);
        }
    } else if (moved) {
        if (r.kind == BodyKind::Static && !r.movedByScene) {
            // A collider the scene moves during play carries what stands on it.
            RemoveFromWorld(r);
            r.movedByScene = true;
            MakeKinematic(r);
            if (e.enabled) AddToWorld(r);
        }
        r.from = b.getWorldTransform();
        r.to = BtTransform(pose.pos, pose.rot);
        r.moving = true;
    }
    if (moved) Remember(r, e, pose);
    if (r.kind == BodyKind::Dynamic) r.seenVel = e.rigidBody.velocity;
}

// A kinematic body needs a collider; a dynamic one falls back to its mesh's bounds.
bool NeedsBody(const Entity& e) { return e.hasCollider || (e.hasRigidBody && !e.rigidBody.isKinematic); }

void Sync() {
    World& w = *s_world;
    if (w.slotBody.size() < g_ents.size()) w.slotBody.resize(g_ents.size(), SIZE_MAX);
    size_t seen = 0;  // bodies met this frame: all of them, unless an entity went away
    for (size_t i = 0; i < g_ents.size(); ++i) {
        Entity& e = g_ents[i];
        if (!NeedsBody(e)) continue;
        // The body found at this place last frame, else by id.
        BodyRec* r = nullptr;
        if (w.slotBody[i] < w.bodies.size() && w.bodies[w.slotBody[i]]->id == e.id) {
            r = w.bodies[w.slotBody[i]].get();
        } else if ((r = RecOf(e.id))) {
            w.slotBody[i] = w.byId[e.id];
        }
        ++seen;
        // A new shape (the collider's kind, size or the entity's scale
        // changed) means a new body, built from the entity as it is now.
        if (r && (r->signature != Signature(e) || !SameVec(r->builtScale, e.transform.scale) ||
                  (e.hasCollider && !SameVec(r->builtSize, e.collider.size)))) {
            DropBody(w.byId[e.id]);
            r = nullptr;
        }
        if (!r) {
            AddBody(e, i);
            continue;
        }
        if (r->slot != int32_t(i)) r->slot = int32_t(i);
        if (!e.enabled) {
            RemoveFromWorld(*r);
            continue;
        }
        if (!r->inWorld) {
            Remember(*r, e, PoseOf(e, r->lockRotation));
            PlaceBody(*r, BtTransform(r->seenWorldPos, r->seenWorldRot));
            AddToWorld(*r);
            r->body->activate(true);
        }
        PushEntity(*r, e);
    }
    if (seen != w.bodies.size()) {
        // Some entity went away or no longer needs a body.
        for (size_t i = w.bodies.size(); i-- > 0;) {
            const int32_t id = w.bodies[i]->id;
            const auto it = g_entIdx.find(id);
            const bool kept = it != g_entIdx.end() && size_t(it->second) < g_ents.size() &&
                              g_ents[size_t(it->second)].id == id && NeedsBody(g_ents[size_t(it->second)]);
            if (!kept) DropBody(i);
        }
    }
    if (w.moversStale) {
        w.movers.clear();
        for (auto& rp : w.bodies) {
            if (rp->kind != BodyKind::Static || rp->movedByScene) w.movers.push_back(rp.get());
        }
        w.moversStale = false;
    }
}

// Trigger overlaps and solid contacts after a step, compared with the last.
void CollectContacts() {
    World& w = *s_world;
    w.nextTouching.clear();
    const int n = w.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        // The nearest point first (the manifold's own data), the bodies only
        // for pairs that may touch: most pairs are near, not touching.
        const int contacts = m->getNumContacts();
        if (contacts == 0) continue;
        btScalar nearest = m->getContactPoint(0).getDistance();
        for (int k = 1; k < contacts; ++k) nearest = std::min(nearest, m->getContactPoint(k).getDistance());
        if (nearest >= kTouchDistance) continue;
        const int32_t a = IdOf(m->getBody0()), b = IdOf(m->getBody1());
        if (a < 0 || b < 0 || a == b) continue;  // the ground plane reports nothing
        const bool trigger = (m->getBody0()->getCollisionFlags() | m->getBody1()->getCollisionFlags()) &
                             btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (nearest < (trigger ? 0.0f : kTouchDistance)) w.nextTouching.push_back(PairKey(a, b, trigger));
    }
    std::sort(w.nextTouching.begin(), w.nextTouching.end());
    w.nextTouching.erase(std::unique(w.nextTouching.begin(), w.nextTouching.end()), w.nextTouching.end());
    auto decode = [](uint64_t key, int32_t* a, int32_t* b) {
        *a = int32_t((key >> 31) & 0xffffffffu);
        *b = int32_t(key & 0x7fffffffu);
    };
    size_t i = 0, k = 0;
    const auto& before = w.touching;
    const auto& now = w.nextTouching;
    while (i < before.size() || k < now.size()) {
        int32_t a, b;
        if (k == now.size() || (i < before.size() && before[i] < now[k])) {
            // Ended. A pair whose entity went away ends without an event.
            decode(before[i], &a, &b);
            if ((before[i] >> 63) && RecOf(a) && RecOf(b)) w.events.push_back({PhysicsEventKind::TriggerExit, a, b});
            ++i;
        } else if (i == before.size() || now[k] < before[i]) {
            decode(now[k], &a, &b);
            w.events.push_back({(now[k] >> 63) ? PhysicsEventKind::TriggerEnter : PhysicsEventKind::Collision, a, b});
            ++k;
        } else {
            ++i;
            ++k;
        }
    }
    std::swap(w.touching, w.nextTouching);
}

void WriteBack(BodyRec& r, Entity& e) {
    btRigidBody& b = *r.body;
    const btTransform& t = b.getWorldTransform();
    const Vec3 pos = Kv(t.getOrigin());
    const btQuaternion bq = t.getRotation();
    const Quat q(float(bq.x()), float(bq.y()), float(bq.z()), float(bq.w()));
    const Vec3 vel = Kv(b.getLinearVelocity());
    if (!FiniteVec(pos) || !FiniteVec(vel) || !std::isfinite(q.x + q.y + q.z + q.w) ||
        std::fabs(pos.x) > kWorldLimit || std::fabs(pos.y) > kWorldLimit || std::fabs(pos.z) > kWorldLimit) {
        if (!r.nonFiniteLogged) {
            r.nonFiniteLogged = true;
            Log(3, "Physics: entity %d '%s' left the world's finite range; it goes back to its start", int(e.id), e.name);
        }
        PlaceBody(r, r.start);
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        b.clearForces();
        r.seenWorldPos = Vec3(1e30f, 0, 0);  // written below from the start
        return WriteBack(r, e);
    }
    e.rigidBody.velocity = vel;
    r.seenVel = vel;
    if (SameVec(pos, r.seenWorldPos) && SameQuat(q, r.seenWorldRot)) return;
    if (e.parent < 0) {
        e.transform.position = pos;
        if (!SameQuat(q, r.seenWorldRot)) e.transform.rotation = QuatToEulerDeg(q.x, q.y, q.z, q.w);
    } else {
        const Entity* parent = GetEnt(e.parent);
        if (parent) {
            const Mat4 inv = m_inverse(EntityModelMatrix(*parent));
            const Vec3 local = m_mulPt(inv, pos);
            if (FiniteVec(local)) e.transform.position = local;
            if (!SameQuat(q, r.seenWorldRot)) {
                const Quat lq = QuatMul(QuatInverse(EntityWorldQuat(*parent)), q);
                const Vec3 euler = QuatToEulerDeg(lq.x, lq.y, lq.z, lq.w);
                if (FiniteVec(euler)) e.transform.rotation = euler;
            }
        }
    }
    r.seenPos = e.transform.position;
    r.seenRot = e.transform.rotation;
    r.seenWorldPos = pos;
    r.seenWorldRot = q;
}

Entity* EntityOf(BodyRec& r) {
    if (r.slot >= 0 && size_t(r.slot) < g_ents.size() && g_ents[size_t(r.slot)].id == r.id) return &g_ents[size_t(r.slot)];
    Entity* e = GetEnt(r.id);
    if (e) r.slot = g_entIdx[r.id];
    return e;
}

}  // namespace

BulletShapeInfo BulletColliderShapeInfo(const Entity& e, bool isStatic) {
    BulletShapeInfo info;
    const Collider& c = e.collider;
    const Vec3 s = AbsScale(e.transform.scale);
    info.offset = Vec3(Finite(c.center.x, 0.0f) * s.x, Finite(c.center.y, 0.0f) * s.y, Finite(c.center.z, 0.0f) * s.z);
    switch (c.shape) {
        case ColliderShape_Sphere:
            info.kind = BulletShapeKind::Sphere;
            info.radius = Extent(std::fabs(Finite(c.size.x, 0.0f)) * 0.5f * std::max({s.x, s.y, s.z}));
            break;
        case ColliderShape_Capsule: {
            info.kind = BulletShapeKind::Capsule;
            info.radius = Extent(std::fabs(Finite(c.size.x, 0.0f)) * 0.5f * std::max(s.x, s.z));
            const float h = std::fabs(Finite(c.size.y, 0.0f)) * s.y;
            info.height = std::min(std::max(h, 2.0f * info.radius), 2.0f * kMaxExtent);
            break;
        }
        case ColliderShape_Mesh:
            info.kind = (c.convexHull || !isStatic) ? BulletShapeKind::ConvexHull : BulletShapeKind::TriangleMesh;
            break;
        default:
            info.kind = BulletShapeKind::Box;
            info.halfExtents = Vec3(Extent(Finite(c.size.x, 0.0f) * 0.5f * s.x), Extent(Finite(c.size.y, 0.0f) * 0.5f * s.y),
                                    Extent(Finite(c.size.z, 0.0f) * 0.5f * s.z));
            break;
    }
    return info;
}

int BulletStepsForFrame(float dt, int substeps, float* carry) {
    if (!std::isfinite(dt) || dt <= 0.0f) return 0;
    dt = std::min(dt, kPlayMaxFrameDt);
    const float h = kPhysicsFixedStep / float(std::clamp(substeps, 1, 12));
    float acc = (std::isfinite(*carry) ? std::max(0.0f, *carry) : 0.0f) + dt;
    const int steps = int(std::floor(acc / h + 1e-3f));
    acc -= float(steps) * h;
    *carry = std::max(0.0f, acc);
    return steps;
}

void BulletPhysicsStart() {
    BulletPhysicsStop();
    s_warned.clear();
    s_world = new World;
    World& w = *s_world;
    // Only bodies that move need new bounds each step (statics are many).
    w.world.setForceUpdateAllAabbs(false);
    w.savedDeactivationTime = gDeactivationTime;
    gDeactivationTime = kSleepTime;
    w.gravity = std::clamp(Finite(g_engine.gravity, 15.0f), 0.0f, 100.0f);
    w.world.setGravity(btVector3(0, -w.gravity, 0));
    if (g_engine.groundPlane) {
        w.groundShape = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0);
        btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, w.groundShape.get());
        w.ground = std::make_unique<btRigidBody>(ci);
        w.ground->setUserIndex(-1);
        w.ground->setFriction(0.5f);
        w.ground->setRestitution(0.3f);
        w.world.addRigidBody(w.ground.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
    w.bodies.reserve(g_ents.size());
    Sync();
    // Bullet's broadphase moves every collider that has stayed put for two
    // of its passes into its tree of fixed ones, one at a time. Two passes
    // now do that at Start (about 10 ms for 10,000 colliders) instead of in
    // the first frame of play, which otherwise stalls for some 20 ms.
    // Nothing moves and no contact is computed here.
    for (int pass = 0; pass < 2; ++pass) w.broadphase.calculateOverlappingPairs(&w.dispatcher);
}

void BulletPhysicsStop() {
    if (!s_world) return;
    while (!s_world->bodies.empty()) DropBody(s_world->bodies.size() - 1, false);
    if (s_world->ground) s_world->world.removeRigidBody(s_world->ground.get());
    gDeactivationTime = s_world->savedDeactivationTime;
    delete s_world;
    s_world = nullptr;
}

bool BulletPhysicsActive() { return s_world != nullptr; }

int BulletPhysicsSimulate(float dt) {
    if (!s_world) return 0;
    World& w = *s_world;
    const int substeps = std::clamp<int>(g_engine.physicsSubsteps, 1, 12);
    const int steps = BulletStepsForFrame(dt, substeps, &w.carry);
    bool gravityChanged = false;
    // Gravity may have been changed by a script or the inspector.
    const float gravity = std::clamp(Finite(g_engine.gravity, 15.0f), 0.0f, 100.0f);
    if (gravity != w.gravity) {
        w.gravity = gravity;
        w.world.setGravity(btVector3(0, -gravity, 0));
        gravityChanged = true;
    }
    Sync();
    if (gravityChanged) {
        // Bodies asleep on the ground would not notice that it pulls differently.
        for (BodyRec* r : w.movers) {
            if (r->kind == BodyKind::Dynamic) r->body->activate();
        }
    }
    if (steps == 0) return 0;
    const btScalar h = kPhysicsFixedStep / btScalar(substeps);
    // Substeps share the solver's work: a frame of 1/60 s gets about ten
    // iterations however finely it is divided (each shorter step needs fewer).
    w.world.getSolverInfo().m_numIterations = std::max(4, (10 + substeps - 1) / substeps);
    // Only bodies the scene moves or pushes need a hand at every step.
    w.driven.clear();
    for (BodyRec* rp : w.movers) {
        if (rp->inWorld && (rp->moving || !rp->force.isZero())) w.driven.push_back(rp);
    }
    for (int s = 0; s < steps; ++s) {
        const btScalar f = btScalar(s + 1) / btScalar(steps);
        for (BodyRec* rp : w.driven) {
            BodyRec& r = *rp;
            if (r.moving) {
                // Kinematic motion spread over the frame's steps, so what it
                // carries gets its speed, not one jump.
                btTransform t;
                t.setOrigin(r.from.getOrigin().lerp(r.to.getOrigin(), f));
                t.setRotation(r.from.getRotation().slerp(r.to.getRotation(), f));
                r.motion->setWorldTransform(t);
            }
            if (r.kind == BodyKind::Dynamic && !r.force.isZero()) {
                r.body->applyCentralForce(r.force);
                r.body->activate(true);
            }
        }
        w.world.stepSimulation(h, 0, h);
        CollectContacts();
    }
    for (BodyRec* rp : w.movers) {
        BodyRec& r = *rp;
        r.force.setZero();
        if (r.moving) r.body->setWorldTransform(r.to);
        r.moving = false;
        if (r.kind != BodyKind::Dynamic || !r.inWorld) continue;
        // A body that fell asleep in this frame is written once more: its
        // last step's place, and the zero velocity Bullet gives a sleeper.
        const bool active = r.body->isActive();
        if (!active && !r.wasActive) continue;
        r.wasActive = active;
        if (Entity* e = EntityOf(r)) WriteBack(r, *e);
    }
    return steps;
}

std::vector<PhysicsEvent> BulletTakeEvents() {
    std::vector<PhysicsEvent> out;
    if (s_world) out.swap(s_world->events);
    return out;
}

bool BulletRaycast(const Vec3& origin, const Vec3& direction, float maxDistance, PhysicsRayHit* hit) {
    if (!s_world || !FiniteVec(origin) || !FiniteVec(direction) || !std::isfinite(maxDistance) || maxDistance <= 0.0f)
        return false;
    const Vec3 dir = direction.norm();
    if (dir.len() < 0.5f) return false;
    maxDistance = std::min(maxDistance, kWorldLimit);
    const btVector3 from = Bt(origin), to = Bt(origin + dir * maxDistance);
    struct SolidOnly : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o && (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) return false;
            return ClosestRayResultCallback::needsCollision(proxy);
        }
    } cb(from, to);
    s_world->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    if (hit) {
        hit->entity = IdOf(cb.m_collisionObject);
        hit->point = Kv(cb.m_hitPointWorld);
        hit->normal = Kv(cb.m_hitNormalWorld.normalized());
        hit->distance = float(cb.m_closestHitFraction) * maxDistance;
    }
    return true;
}

bool BulletAngularVelocity(int32_t id, Vec3* degPerSecond) {
    BodyRec* r = RecOf(id);
    if (!r) return false;
    *degPerSecond = Kv(r->body->getAngularVelocity()) * (180.0f / kPi);
    return true;
}

bool BulletSetAngularVelocity(int32_t id, const Vec3& degPerSecond) {
    BodyRec* r = RecOf(id);
    if (!r || r->kind != BodyKind::Dynamic || !FiniteVec(degPerSecond)) return false;
    Vec3 w = degPerSecond * (kPi / 180.0f);
    const float len = w.len();
    constexpr float kMaxSpin = 100.0f;  // radians per second
    if (len > kMaxSpin) w = w * (kMaxSpin / len);
    r->body->setAngularVelocity(Bt(w));
    r->body->activate(true);
    return true;
}

bool BulletAddForce(int32_t id, const Vec3& v, bool impulse) {
    BodyRec* r = RecOf(id);
    if (!r || r->kind != BodyKind::Dynamic || !FiniteVec(v)) return false;
    const float mass = 1.0f / std::max(r->body->getInvMass(), 1e-9f);
    constexpr float kMaxForce = 1.0e7f;
    const Vec3 f = v.len() > kMaxForce ? v * (kMaxForce / v.len()) : v;
    if (impulse) {
        const Vec3 vel = ClampSpeed(Kv(r->body->getLinearVelocity()) + f * (1.0f / mass));
        r->body->setLinearVelocity(Bt(vel));
        if (Entity* e = EntityOf(*r)) {
            e->rigidBody.velocity = vel;
            r->seenVel = vel;
        }
    } else {
        r->force += Bt(f);
    }
    r->body->activate(true);
    return true;
}

bool BulletBodyAsleep(int32_t id) {
    BodyRec* r = RecOf(id);
    return r && r->inWorld && r->kind == BodyKind::Dynamic && !r->body->isActive();
}

bool BulletStandsOnSomething(int32_t id) {
    BodyRec* r = RecOf(id);
    if (!r || !r->inWorld) return false;
    const btCollisionObject* self = r->body.get();
    const int n = s_world->dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = s_world->dispatcher.getManifoldByIndexInternal(i);
        const bool isA = m->getBody0() == self, isB = m->getBody1() == self;
        if (!isA && !isB) continue;
        const btCollisionObject* other = isA ? m->getBody1() : m->getBody0();
        if (other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) continue;
        for (int k = 0; k < m->getNumContacts(); ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            if (p.getDistance() > 0.05f) continue;
            // The normal points from body 1 towards body 0.
            const float up = float(isA ? p.m_normalWorldOnB.y() : -p.m_normalWorldOnB.y());
            if (up > 0.5f) return true;
        }
    }
    return false;
}
