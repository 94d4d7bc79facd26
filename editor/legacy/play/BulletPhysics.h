#pragma once
// Play mode's "Bullet" physics: a rigid-body world made from the scene's
// records at Play (and at the built game's start) and thrown away at Stop.
// The entities stay the truth: every frame what scripts and behaviours wrote
// is pushed into the world, the world steps, and what it moved is written
// back (dynamic bodies: position, rotation as Euler degrees, velocity).
// Headless; nothing of Bullet shows outside this unit.
//
//   BulletPhysicsStart / Stop / Active      the world's life (Play, Stop)
//   BulletPhysicsSimulate(dt)               one frame: fixed steps of 1/60 s / substeps
//   BulletStepsForFrame                     how many steps a frame takes (tests)
//   PhysicsEvent BulletTakeEvents           trigger enter/exit and contacts begun
//   PhysicsRayHit BulletRaycast             the nearest solid collider on a ray
//   BulletAngularVelocity / Set...          degrees per second, world axes
//   BulletAddForce                          a force for this frame or an impulse now
//   BulletStandsOnSomething                 a contact below the body (jumping)
//   BulletBodyAsleep                        a dynamic body at rest that Bullet no longer steps
//   BulletColliderShapeInfo                 the shape a collider gets (tests)
//   kPhysicsFixedStep                       the step (the frame cap: kPlayMaxFrameDt, Physics.h)

#include <cstdint>
#include <vector>

#include "editor/legacy/play/Physics.h"
#include "editor/legacy/scene/Entity.h"

constexpr float kPhysicsFixedStep = 1.0f / 60.0f;
// Speeds beyond this (units per second) are clamped before they reach the world.
constexpr float kPhysicsMaxSpeed = 500.0f;

// Builds the world from g_ents (and g_engine's gravity and ground plane).
void BulletPhysicsStart();
void BulletPhysicsStop();
bool BulletPhysicsActive();

// One play frame; returns the number of fixed steps run. Nothing happens
// when no world is running.
int BulletPhysicsSimulate(float dt);

// Fixed steps for a frame of dt seconds with the carried-over remainder in
// *carry (updated): h = kPhysicsFixedStep / substeps (1..12), dt capped at
// kPlayMaxFrameDt. A remainder a hair short of a whole step counts as one.
int BulletStepsForFrame(float dt, int substeps, float* carry);

enum class PhysicsEventKind { TriggerEnter, TriggerExit, Collision };
struct PhysicsEvent {
    PhysicsEventKind kind;
    int32_t a, b;  // entity ids, a < b
};
// The events of the steps run since the last call, in the order they came.
std::vector<PhysicsEvent> BulletTakeEvents();

struct PhysicsRayHit {
    int32_t entity = -1;  // -1: the ground plane
    Vec3 point, normal;
    float distance = 0.0f;
};
// Triggers are ignored. direction need not be unit length (zero: no hit).
bool BulletRaycast(const Vec3& origin, const Vec3& direction, float maxDistance, PhysicsRayHit* hit);

// False when the entity has no body in the world.
bool BulletAngularVelocity(int32_t id, Vec3* degPerSecond);
bool BulletSetAngularVelocity(int32_t id, const Vec3& degPerSecond);
// impulse: the velocity changes at once by v / mass; otherwise v acts as a
// force over every step of the next frame. Only dynamic bodies.
bool BulletAddForce(int32_t id, const Vec3& v, bool impulse);
bool BulletStandsOnSomething(int32_t id);
// A dynamic body sleeps after half a second slower than 0.1 units/s and
// 8 degrees/s; it wakes when touched, pushed, written by a script or the
// scene, or when what it rests on leaves or starts to move.
bool BulletBodyAsleep(int32_t id);

// What a collider becomes in the world (no world needed).
enum class BulletShapeKind { Box, Sphere, Capsule, ConvexHull, TriangleMesh };
struct BulletShapeInfo {
    BulletShapeKind kind = BulletShapeKind::Box;
    Vec3 halfExtents;       // box
    float radius = 0.0f;    // sphere, capsule
    float height = 0.0f;    // capsule: the total height, caps included
    Vec3 offset;            // the collider's center, scaled
};
BulletShapeInfo BulletColliderShapeInfo(const Entity& e, bool isStatic);
