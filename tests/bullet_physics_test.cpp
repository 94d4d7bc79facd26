// Play with Bullet physics on small scenes built here, run for a fixed
// number of frames: resting shapes, a ramp, a carrying platform, triggers
// and contacts reaching scripts, raycasts, Stop, the frame clock in both
// engines, the scene line, and values that must not reach the world.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/BulletPhysics.h"
#include "editor/legacy/play/Physics.h"
#include "editor/legacy/play/PhysicsQueries.h"
#include "editor/legacy/scene/Undo.h"
#include "tests/support/ScriptPlay.h"

namespace {

using korvane::test::ScriptPlayTest;

class BulletPlay : public ScriptPlayTest {
protected:
    void SetUp() override {
        ScriptPlayTest::SetUp();
        g_engine.physicsEngine = PhysicsEngine_Bullet;
    }
    static int32_t Shape(const char* name, int shape, Vec3 pos, Vec3 size = Vec3(1, 1, 1), bool body = true) {
        Entity* e = AddEnt(name, -1);
        e->transform.position = pos;
        e->hasCollider = true;
        e->collider.shape = shape;
        e->collider.size = size;
        e->hasRigidBody = body;
        return e->id;
    }
    static void Run(int frames, float dt = 1.0f / 60.0f) { Frames(frames, dt); }
    static float Deg(const Vec3& r) { return std::fabs(r.x) + std::fabs(r.y) + std::fabs(r.z); }
};

TEST_F(BulletPlay, ShapesRestSlideTurnAndGetCarried) {
    // A sphere rests with its centre one radius above the ground.
    const int32_t ball = Shape("Ball", ColliderShape_Sphere, Vec3(0, 3, 0));
    // A capsule of total height 2 stands on its cap.
    const int32_t pill = Shape("Pill", ColliderShape_Capsule, Vec3(4, 2, 0), Vec3(1, 2, 1));
    // A box dropped on a ramp tilted 30 degrees slides down and turns to lie on it.
    const int32_t ramp = Shape("Ramp", ColliderShape_Box, Vec3(-10, 2, 0), Vec3(8, 0.5f, 4), false);
    E(ramp).transform.rotation = Vec3(0, 0, 30);
    E(ramp).collider.friction = 0.0f;
    const int32_t crate = Shape("Crate", ColliderShape_Box, Vec3(-10, 4, 0), Vec3(0.6f, 0.6f, 0.6f));
    E(crate).collider.friction = 0.0f;
    // A kinematic platform carries the box standing on it.
    const int32_t lift = Shape("Lift", ColliderShape_Box, Vec3(10, 1, 0), Vec3(4, 0.5f, 4));
    E(lift).rigidBody.isKinematic = true;
    const int32_t rider = Shape("Rider", ColliderShape_Box, Vec3(10, 1.75f, 0));
    E(rider).collider.friction = 1.0f;
    E(lift).collider.friction = 1.0f;
    StartPlayMode();
    ASSERT_TRUE(BulletPhysicsActive());
    Run(60);
    // Down the slope (towards -x for a ramp turned +30 degrees about z), turned to lie on it.
    EXPECT_LT(E(crate).transform.position.x, -10.5f);
    EXPECT_NEAR(E(crate).transform.rotation.z, 30.0f, 3.0f);
    const float riderStart = E(rider).transform.position.x;
    for (int i = 0; i < 120; ++i) {
        E(lift).transform.position.x += 1.0f / 60.0f;  // one unit per second, as a script would
        Frame(1.0f / 60.0f);
    }
    EXPECT_NEAR(E(ball).transform.position.y, 0.5f, 0.001f);
    EXPECT_NEAR(E(pill).transform.position.y, 1.0f, 0.01f);
    EXPECT_LT(Deg(E(pill).transform.rotation), 1.0f);
    EXPECT_NEAR(E(rider).transform.position.x - riderStart, 2.0f, 0.15f);
    EXPECT_NEAR(E(rider).transform.position.y, 1.75f, 0.05f);
    StopPlayMode();
}

TEST_F(BulletPlay, StopRestoresTheSceneExactly) {
    const int32_t a = Shape("A", ColliderShape_Box, Vec3(0.3f, 5, 0.1f));
    E(a).transform.rotation = Vec3(12.5f, 40.25f, -7.0f);
    const int32_t b = Shape("B", ColliderShape_Sphere, Vec3(0, 7, 0));
    const Entity before[] = {E(a), E(b)};
    StartPlayMode();
    Run(90);
    EXPECT_NE(E(a).transform.position.y, before[0].transform.position.y);
    StopPlayMode();
    EXPECT_FALSE(BulletPhysicsActive());
    const int32_t ids[] = {a, b};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(&E(ids[i]).transform, &before[i].transform, sizeof(Transform)), 0);
        EXPECT_EQ(std::memcmp(&E(ids[i]).rigidBody, &before[i].rigidBody, sizeof(RigidBody)), 0);
    }
}

TEST_F(BulletPlay, TriggersAndContactsReachScripts) {
    // Each callback counts into a field of the entity's own name.
    const std::string counter = Script("count.fs", R"(
function onTriggerEnter(self, other) self.enter = (self.enter or 0) + 1; self.name = "e" .. self.enter .. " x" .. (self.exit or 0) .. " c" .. (self.hit or 0) end
function onTriggerExit(self, other) self.exit = (self.exit or 0) + 1; self.name = "e" .. (self.enter or 0) .. " x" .. self.exit .. " c" .. (self.hit or 0) end
function onCollision(self, other) self.hit = (self.hit or 0) + 1; self.name = "e" .. (self.enter or 0) .. " x" .. (self.exit or 0) .. " c" .. self.hit end
return function(self, dt) end
)");
    g_engine.groundPlane = 0;
    // A static trigger crossed once by a body flying through it without gravity.
    const int32_t gate = Shape("Gate", ColliderShape_Box, Vec3(0, 5, 0), Vec3(1, 1, 1), false);
    E(gate).collider.isTrigger = true;
    E(gate).hasScript = true;
    CopyTextField(E(gate).script.scriptPath, counter.c_str());
    const int32_t flyer = Shape("Flyer", ColliderShape_Sphere, Vec3(-4, 5, 0), Vec3(0.5f, 0.5f, 0.5f));
    E(flyer).rigidBody.useGravity = false;
    E(flyer).rigidBody.velocity = Vec3(4, 0, 0);
    E(flyer).hasScript = true;
    CopyTextField(E(flyer).script.scriptPath, counter.c_str());
    // A box dropped on a floor without bounce touches it once.
    const int32_t floor = Shape("Floor", ColliderShape_Box, Vec3(20, 0, 0), Vec3(6, 1, 6), false);
    E(floor).hasScript = true;
    CopyTextField(E(floor).script.scriptPath, counter.c_str());
    const int32_t drop = Shape("Drop", ColliderShape_Box, Vec3(20, 3, 0));
    E(drop).collider.bounciness = 0.0f;
    E(floor).collider.bounciness = 0.0f;
    StartPlayMode();
    Run(150);
    EXPECT_STREQ(E(gate).name, "e1 x1 c0") << AllLog();
    EXPECT_STREQ(E(flyer).name, "e1 x1 c0");
    EXPECT_STREQ(E(floor).name, "e0 x0 c1");
    EXPECT_GT(E(flyer).transform.position.x, 4.0f);  // a trigger stops nothing
    StopPlayMode();
}

TEST_F(BulletPlay, RaycastHitsTheNearestSolidColliderInBothEngines) {
    for (int engine : {PhysicsEngine_Bullet, PhysicsEngine_Simple}) {
        SCOPED_TRACE(engine);
        korvane::test::ResetSceneModel();
        g_engine.physicsEngine = engine;
        g_engine.groundPlane = 0;
        const int32_t far = Shape("Far", ColliderShape_Box, Vec3(0, 1, -10), Vec3(2, 2, 1), false);
        const int32_t near = Shape("Near", ColliderShape_Box, Vec3(0, 1, -5), Vec3(2, 2, 1), false);
        const int32_t ghost = Shape("Ghost", ColliderShape_Box, Vec3(0, 1, -2), Vec3(2, 2, 1), false);
        E(ghost).collider.isTrigger = true;
        (void)far;
        StartPlayMode();
        PhysicsRayHit hit;
        ASSERT_TRUE(PhysicsRaycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 100.0f, &hit));
        EXPECT_EQ(hit.entity, near);
        EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
        EXPECT_NEAR(hit.normal.z, 1.0f, 1e-3f);
        EXPECT_NEAR(hit.point.z, -4.5f, 1e-3f);
        EXPECT_FALSE(PhysicsRaycast(Vec3(0, 1, 0), Vec3(0, 0, -1), 3.0f, &hit));  // too short
        EXPECT_FALSE(PhysicsRaycast(Vec3(0, 1, 0), Vec3(0, 0, 0), 100.0f, &hit));  // no direction
        StopPlayMode();
    }
}

TEST_F(BulletPlay, ScriptApiActsOnBodies) {
    const std::string api = Script("api.fs", R"(
function start(self)
    self.rigidBody:addImpulse(vec3(0, 0, -2))
    self.rigidBody.angularVelocity = vec3(0, 90, 0)
    local hit = physics.raycast(vec3(1.8, 5, 0), vec3(0, -1, 0), 50)
    self.hitName = hit and hit.entity and hit.entity.name or "none"
end
return function(self, dt)
    self.name = self.hitName .. (self.rigidBody.grounded and " grounded" or " air")
end
)");
    const int32_t slab = Shape("Slab", ColliderShape_Box, Vec3(0, 0.5f, 0), Vec3(4, 1, 4), false);
    (void)slab;
    const int32_t spinner = Shape("Top", ColliderShape_Box, Vec3(0, 1.5f, 0));
    E(spinner).rigidBody.useGravity = true;
    E(spinner).collider.friction = 0.0f;
    E(slab).collider.friction = 0.0f;
    E(spinner).hasScript = true;
    CopyTextField(E(spinner).script.scriptPath, api.c_str());
    StartPlayMode();
    Run(30);
    EXPECT_EQ(std::string(E(spinner).name), "Slab grounded") << AllLog();
    EXPECT_LT(E(spinner).transform.position.z, -0.5f);  // 2 units/s for half a second, no friction
    EXPECT_GT(std::fabs(E(spinner).transform.rotation.y), 10.0f);
    StopPlayMode();
}

TEST_F(BulletPlay, FrameTimeScriptsRealSimpleClampedBulletFixedSteps) {
    // Twelve fixed steps for 0.2 s at one substep; the rest carries over.
    float carry = 0.0f;
    EXPECT_EQ(BulletStepsForFrame(0.2f, 1, &carry), 12);
    EXPECT_EQ(BulletStepsForFrame(0.2f, 3, &carry), 36);
    EXPECT_EQ(BulletStepsForFrame(1.0f, 1, &carry), 15);  // capped at 0.25 s
    carry = 0.0f;
    int total = 0;
    for (int i = 0; i < 60; ++i) total += BulletStepsForFrame(1.0f / 120.0f, 1, &carry);
    EXPECT_EQ(total, 30);
    EXPECT_EQ(BulletStepsForFrame(std::numeric_limits<float>::quiet_NaN(), 1, &carry), 0);

    for (int engine : {PhysicsEngine_Simple, PhysicsEngine_Bullet}) {
        SCOPED_TRACE(engine);
        korvane::test::ResetSceneModel();
        g_engine.physicsEngine = engine;
        g_engine.physicsSubsteps = 1;
        g_engine.groundPlane = 0;
        const int32_t plat = Scripted("Lift", "myplatform.fs", Vec3(0, 50, 0));
        Entity* faller = AddEnt("Faller", -1);
        faller->hasRigidBody = true;
        faller->hasCollider = true;
        faller->transform.position = Vec3(20, 100, 0);
        const int32_t f = faller->id;
        StartPlayMode();
        Frame(0.2f);
        EXPECT_FLOAT_EQ(g_behaviourTimers[plat].platT, 0.2f);
        // Simple: one step of 0.05 s; Bullet: twelve of 1/60 s, 0.2 s in all.
        const float simulated = engine == PhysicsEngine_Simple ? 0.05f : 0.2f;
        EXPECT_NEAR(E(f).rigidBody.velocity.y, -15.0f * simulated, 1e-3f);
        StopPlayMode();
    }
}

TEST_F(BulletPlay, ChildBodiesAndMovedCollidersAndJumping) {
    // A body on a child falls in the world and is written back in its parent's space.
    Entity* parent = AddEnt("Parent", -1);
    parent->transform.position = Vec3(10, 2, 0);
    const int32_t pid = parent->id;
    Entity* child = AddEnt("Child", pid);
    child->transform.position = Vec3(1, 3, 0);
    child->hasCollider = true;
    child->collider.shape = ColliderShape_Sphere;
    child->hasRigidBody = true;
    const int32_t cid = child->id;
    // A collider without a rigid body that the scene moves carries what stands on it.
    const int32_t sway = Shape("Sway", ColliderShape_Box, Vec3(-10, 1, 0), Vec3(4, 0.5f, 4), false);
    const int32_t box = Shape("Box", ColliderShape_Box, Vec3(-10, 1.75f, 0));
    E(sway).collider.friction = E(box).collider.friction = 1.0f;
    // A player cube resting on the ground stands on something at y = 0.5.
    const int32_t player = Scripted("Player", "player.fs", Vec3(5, 0.5f, 5));
    E(player).hasRigidBody = E(player).hasCollider = true;
    StartPlayMode();
    Run(60);
    EXPECT_NEAR(E(cid).transform.position.y, -1.5f, 0.002f);  // world y 0.5
    EXPECT_NEAR(E(cid).transform.position.x, 1.0f, 0.01f);
    EXPECT_TRUE(PlayerStandsOnSomething(E(player)));
    keys.insert(32);  // Space: Jump
    Frame(1.0f / 60.0f);
    keys.clear();
    Run(10);
    EXPECT_GT(E(player).transform.position.y, 1.0f);
    EXPECT_FALSE(PlayerStandsOnSomething(E(player)));
    const float boxStart = E(box).transform.position.x;
    for (int i = 0; i < 60; ++i) {
        E(sway).transform.position.z += 1.0f / 60.0f;
        Frame(1.0f / 60.0f);
    }
    EXPECT_NEAR(E(box).transform.position.z, 1.0f, 0.1f);
    EXPECT_NEAR(E(box).transform.position.x, boxStart, 0.05f);
    StopPlayMode();
}

TEST_F(BulletPlay, BodiesAtRestSleepAndWakeWhenSomethingChanges) {
    // Each case: a box resting on something, asleep after a while, then one
    // change that must wake it.
    const int32_t shelf = Shape("Shelf", ColliderShape_Box, Vec3(0, 0, 0), Vec3(4, 1, 4), false);
    const int32_t onShelf = Shape("OnShelf", ColliderShape_Box, Vec3(0, 1, 0));
    const int32_t plank = Shape("Plank", ColliderShape_Box, Vec3(0, 0, 10), Vec3(4, 1, 4), false);
    const int32_t onPlank = Shape("OnPlank", ColliderShape_Box, Vec3(0, 1, 10));
    const int32_t sway = Shape("Sway", ColliderShape_Box, Vec3(10, 1, 0), Vec3(4, 0.5f, 4), false);
    const int32_t onSway = Shape("OnSway", ColliderShape_Box, Vec3(10, 1.75f, 0));
    const int32_t lift = Shape("Lift", ColliderShape_Box, Vec3(-10, 1, 0), Vec3(4, 0.5f, 4));
    E(lift).rigidBody.isKinematic = true;
    const int32_t onLift = Shape("OnLift", ColliderShape_Box, Vec3(-10, 1.75f, 0));
    for (int32_t id : {sway, onSway, lift, onLift}) E(id).collider.friction = 1.0f;
    const int32_t target = Shape("Target", ColliderShape_Box, Vec3(20, 0.5f, 0));
    const int32_t ball = Shape("Ball", ColliderShape_Sphere, Vec3(15, 0.5f, 0));
    E(ball).rigidBody.useGravity = false;
    const int32_t tossed = Shape("Tossed", ColliderShape_Box, Vec3(30, 0.5f, 0));
    StartPlayMode();
    Run(90);
    for (int32_t id : {onShelf, onPlank, onSway, target, ball, tossed}) {
        EXPECT_TRUE(BulletBodyAsleep(id)) << E(id).name;
        // Bullet stops a sleeper dead; the entity says so.
        EXPECT_EQ(E(id).rigidBody.velocity.len(), 0.0f) << E(id).name;
    }
    // What rests on a kinematic body stays awake (Bullet wakes whatever
    // touches one), ready for the lift to move.
    EXPECT_FALSE(BulletBodyAsleep(onLift));
    const Vec3 atRest = E(onShelf).transform.position;
    Run(30);  // asleep, nothing moves
    EXPECT_EQ(std::memcmp(&E(onShelf).transform.position, &atRest, sizeof(Vec3)), 0);

    // The shelf is switched off and the plank loses its collider: the boxes fall to the ground plane.
    E(shelf).enabled = false;
    E(plank).hasCollider = false;
    // The static collider starts to sway and the kinematic lift to move: both carry their riders.
    const float swayStart = E(onSway).transform.position.z, liftStart = E(onLift).transform.position.z;
    // The ball is sent at the target; the tossed box is thrown up by a script.
    E(ball).rigidBody.velocity = Vec3(6, 0, 0);
    E(tossed).rigidBody.velocity = Vec3(0, 5, 0);
    Frame(1.0f / 60.0f);
    EXPECT_FALSE(BulletBodyAsleep(tossed));
    EXPECT_GT(E(tossed).transform.position.y, 0.55f);
    for (int i = 0; i < 60; ++i) {
        E(sway).transform.position.z += 1.0f / 60.0f;
        E(lift).transform.position.z += 1.0f / 60.0f;
        Frame(1.0f / 60.0f);
    }
    EXPECT_NEAR(E(onShelf).transform.position.y, 0.5f, 0.01f);
    EXPECT_NEAR(E(onPlank).transform.position.y, 0.5f, 0.01f);
    EXPECT_NEAR(E(onSway).transform.position.z - swayStart, 1.0f, 0.1f);
    EXPECT_NEAR(E(onLift).transform.position.z - liftStart, 1.0f, 0.1f);
    EXPECT_GT(E(target).transform.position.x, 20.3f);  // knocked along
    StopPlayMode();
}

TEST_F(BulletPlay, HostileValuesNeverReachTheWorld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        void (*set)(Entity&);
    } cases[] = {
        {"NaN mass", [](Entity& e) { e.rigidBody.mass = std::numeric_limits<float>::quiet_NaN(); }},
        {"negative mass", [](Entity& e) { e.rigidBody.mass = -5; }},
        {"zero size", [](Entity& e) { e.collider.size = Vec3(0, 0, 0); }},
        {"infinite size", [](Entity& e) { e.collider.size = Vec3(std::numeric_limits<float>::infinity(), 1, 1); }},
        {"infinite velocity", [](Entity& e) { e.rigidBody.velocity = Vec3(std::numeric_limits<float>::infinity(), 0, 0); }},
        {"huge velocity", [](Entity& e) { e.rigidBody.velocity = Vec3(0, 1e30f, 0); }},
        {"NaN position", [](Entity& e) { e.transform.position.x = std::numeric_limits<float>::quiet_NaN(); }},
        {"NaN scale", [](Entity& e) { e.transform.scale = Vec3(std::numeric_limits<float>::quiet_NaN(), 0, -2); }},
        {"bounciness and friction out of range", [](Entity& e) { e.collider.bounciness = 50; e.collider.friction = -3; }},
        {"mesh collider without a mesh", [](Entity& e) { e.collider.shape = ColliderShape_Mesh; e.collider.convexHull = false; }},
        {"unknown shape", [](Entity& e) { e.collider.shape = 99; }},
        {"capsule shorter than its caps", [](Entity& e) { e.collider.shape = ColliderShape_Capsule; e.collider.size = Vec3(2, 0.1f, 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::test::ResetSceneModel();
        g_engine.physicsEngine = PhysicsEngine_Bullet;
        const int32_t id = Shape("Odd", ColliderShape_Box, Vec3(0, 2, 0));
        c.set(E(id));
        StartPlayMode();
        Run(30);
        // Script writes that slip past the handles' checks are caught too.
        E(id).rigidBody.velocity = Vec3(nan, inf, 0);
        Run(5);
        const Entity& e = E(id);
        EXPECT_TRUE(IsFinite(e.transform.rotation));
        EXPECT_TRUE(IsFinite(e.rigidBody.velocity));
        EXPECT_TRUE(IsFinite(e.transform.position));
        EXPECT_LE(e.rigidBody.velocity.len(), kPhysicsMaxSpeed * 1.01f);
        StopPlayMode();
    }
    EXPECT_GE(CountLines("Physics: the collider's size"), 1);
    EXPECT_GE(CountLines("Physics: the mesh collider has no mesh"), 1);

    // Hundreds of bodies in one place push apart without a crash.
    korvane::test::ResetSceneModel();
    g_engine.physicsEngine = PhysicsEngine_Bullet;
    for (int i = 0; i < 400; ++i) Shape("Heap", ColliderShape_Box, Vec3(0, 1, 0));
    StartPlayMode();
    Run(20);
    for (const Entity& e : g_ents) EXPECT_TRUE(IsFinite(e.transform.position));
    StopPlayMode();
}

TEST_F(BulletPlay, ShapesFollowTheColliderAndScale) {
    const struct {
        const char* what;
        int shape;
        Vec3 size, scale;
        BulletShapeKind kind;
        Vec3 half;
        float radius, height;
    } cases[] = {
        {"box: size times |scale|", ColliderShape_Box, Vec3(1, 2, 3), Vec3(2, -1, 1), BulletShapeKind::Box,
         Vec3(1, 1, 1.5f), 0, 0},
        {"sphere: the largest |scale|", ColliderShape_Sphere, Vec3(1, 9, 9), Vec3(1, 3, 1), BulletShapeKind::Sphere,
         Vec3(), 1.5f, 0},
        {"capsule: radius from x and z, height from y", ColliderShape_Capsule, Vec3(1, 2, 1), Vec3(2, 3, 1),
         BulletShapeKind::Capsule, Vec3(), 1.0f, 6.0f},
        {"capsule never shorter than its caps", ColliderShape_Capsule, Vec3(2, 0.5f, 2), Vec3(1, 1, 1),
         BulletShapeKind::Capsule, Vec3(), 1.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entity e;
        e.hasCollider = true;
        e.collider.shape = c.shape;
        e.collider.size = c.size;
        e.transform.scale = c.scale;
        const BulletShapeInfo info = BulletColliderShapeInfo(e, false);
        EXPECT_EQ(int(info.kind), int(c.kind));
        if (c.kind == BulletShapeKind::Box) {
            EXPECT_FLOAT_EQ(info.halfExtents.x, c.half.x);
            EXPECT_FLOAT_EQ(info.halfExtents.y, c.half.y);
            EXPECT_FLOAT_EQ(info.halfExtents.z, c.half.z);
        } else {
            EXPECT_FLOAT_EQ(info.radius, c.radius);
            EXPECT_FLOAT_EQ(info.height, c.height);
        }
    }
    Entity mesh;
    mesh.hasCollider = true;
    mesh.collider.shape = ColliderShape_Mesh;
    mesh.collider.convexHull = false;
    EXPECT_EQ(int(BulletColliderShapeInfo(mesh, true).kind), int(BulletShapeKind::TriangleMesh));
    EXPECT_EQ(int(BulletColliderShapeInfo(mesh, false).kind), int(BulletShapeKind::ConvexHull));
}

TEST_F(BulletPlay, SceneLineRoundTripsAndOldFilesPlaySimple) {
    const struct {
        const char* what;
        const char* line;  // after scene_state; null: none
        int engine, ground;
        bool warns;
    } cases[] = {
        {"no line: Simple, as stored scenes always played", nullptr, PhysicsEngine_Simple, 1, false},
        {"Bullet without the ground", "physics 1 0", PhysicsEngine_Bullet, 0, false},
        {"Bullet, ground missing means on", "physics 1", PhysicsEngine_Bullet, 1, false},
        {"unknown engine loads as Simple", "physics 7 1", PhysicsEngine_Simple, 1, true},
        {"words load as Simple", "physics fast", PhysicsEngine_Simple, 1, true},
        {"unknown ground loads as on", "physics 1 5", PhysicsEngine_Bullet, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::test::ResetSceneModel();
        LogClear();
        g_engine.physicsEngine = PhysicsEngine_Bullet;  // what the open scene had
        g_engine.groundPlane = 0;
        std::string text = "# Korvane Scene v3\nscene 0.1 1.15 0 1 0\nscene_state 1 -1 2\n";
        if (c.line) text += std::string(c.line) + "\n";
        text += "entity 1 \"a\" -1 1 1\nend\n";
        project.Write("Assets/Scenes/s.korvane", text);
        const std::string path = project.path() + "/Assets/Scenes/s.korvane";
        ASSERT_TRUE(LoadScene(path.c_str()));
        EXPECT_EQ(g_engine.physicsEngine, c.engine);
        EXPECT_EQ(g_engine.groundPlane, c.ground);
        EXPECT_EQ(CountLines("physics", 3) + CountLines("ground plane", 3) > 0, c.warns) << AllLog();
        // Saved and read again: the same settings, written as one line after scene_state.
        ASSERT_TRUE(SaveScene(path.c_str()));
        const std::string saved = korvane::test::ReadAll(path);
        const std::string expect = "\nscene_state 1 -1 2\nphysics " + std::to_string(c.engine) + " " +
                                   std::to_string(c.ground) + "\n";
        EXPECT_NE(saved.find(expect), std::string::npos) << saved;
        g_engine.physicsEngine = 1 - c.engine;
        ASSERT_TRUE(LoadScene(path.c_str()));
        EXPECT_EQ(g_engine.physicsEngine, c.engine);
    }
    NewScene();
    EXPECT_EQ(g_engine.physicsEngine, PhysicsEngine_Bullet);
    EXPECT_EQ(g_engine.groundPlane, 1);
    // The inspector's edit is one undo step.
    korvane::test::RecordEdit("Change Physics Engine", [] { g_engine.physicsEngine = PhysicsEngine_Simple; });
    PerformUndo();
    EXPECT_EQ(g_engine.physicsEngine, PhysicsEngine_Bullet);
}

TEST_F(BulletPlay, MeshCollidersTakeTheMeshesShape) {
    // The mesh: a unit square at y = 0 (two triangles) for the floor, and
    // an octahedron of radius 0.5 for the falling body (its hull).
    g_playHooks.meshTriangles = [](const Entity& e, std::vector<Vec3>* c) {
        if (std::strcmp(e.name, "Floor") == 0) {
            *c = {Vec3(-0.5f, 0, -0.5f), Vec3(-0.5f, 0, 0.5f), Vec3(0.5f, 0, 0.5f),
                  Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 0, 0.5f), Vec3(0.5f, 0, -0.5f)};
            return;
        }
        const Vec3 p[6] = {Vec3(0.5f, 0, 0), Vec3(-0.5f, 0, 0), Vec3(0, 0.5f, 0),
                           Vec3(0, -0.5f, 0), Vec3(0, 0, 0.5f), Vec3(0, 0, -0.5f)};
        for (int x : {0, 1})
            for (int y : {2, 3})
                for (int z : {4, 5}) c->insert(c->end(), {p[x], p[y], p[z]});
    };
    g_engine.groundPlane = 0;
    const int32_t floor = Shape("Floor", ColliderShape_Mesh, Vec3(0, 2, 0), Vec3(1, 1, 1), false);
    E(floor).hasMesh = true;
    E(floor).collider.convexHull = false;
    E(floor).transform.scale = Vec3(10, 1, 10);
    const int32_t gem = Shape("Gem", ColliderShape_Mesh, Vec3(0, 4, 0));
    E(gem).hasMesh = true;
    E(gem).collider.convexHull = false;  // moving: falls back to the hull, with a warning
    StartPlayMode();
    Run(120);
    // It stands on a tip of the octahedron on the triangles at y = 2 (or
    // rests on a face once tipped over: between 0.29 and 0.5 above).
    const float above = E(gem).transform.position.y - 2.0f;
    EXPECT_GT(above, 0.25f);
    EXPECT_LT(above, 0.52f);
    EXPECT_EQ(CountLines("cannot use a triangle mesh"), 1);
    StopPlayMode();
}

TEST_F(BulletPlay, ScriptsReshapeAndReweighBodies) {
    const int32_t ball = Shape("Ball", ColliderShape_Sphere, Vec3(0, 3, 0));
    const int32_t crate = Shape("Crate", ColliderShape_Box, Vec3(5, 0.5f, 0));
    StartPlayMode();
    Run(60);
    EXPECT_NEAR(E(ball).transform.position.y, 0.5f, 0.002f);
    // Twice the scale: it rests on its new radius.
    E(ball).transform.scale = Vec3(2, 2, 2);
    Run(60);
    EXPECT_NEAR(E(ball).transform.position.y, 1.0f, 0.002f);
    // A heavier crate gets less from the same impulse.
    E(crate).rigidBody.mass = 4.0f;
    Frame(1.0f / 60.0f);
    ASSERT_TRUE(BulletAddForce(crate, Vec3(8, 0, 0), true));
    EXPECT_NEAR(E(crate).rigidBody.velocity.x, 2.0f, 1e-4f);
    StopPlayMode();
}

}  // namespace
