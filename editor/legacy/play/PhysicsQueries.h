#pragma once
// What scripts ask of physics, the same calls in both engines. With a Bullet
// world running they act on its bodies; in Simple mode they act on the
// point masses of the small step (no rotation, so no spin). Headless.
//
//   PhysicsBeginFrame(dt)          the frame time forces act over (Simple)
//   PhysicsAngularVelocity         degrees per second (Simple: always zero)
//   PhysicsSetAngularVelocity      Bullet: the body spins; Simple: ignored (false)
//   PhysicsAddForce                Bullet: a force over the next frame's steps or an
//                                  impulse; Simple: velocity += v / mass (impulse)
//                                  or v / mass * frame time (force)
//   PhysicsGrounded                standing on something (PlayerStandsOnSomething)
//   PhysicsRaycast                 the nearest solid collider; Simple: collider boxes

#include "editor/legacy/play/BulletPhysics.h"
#include "editor/legacy/scene/Entity.h"

void PhysicsBeginFrame(float dt);
Vec3 PhysicsAngularVelocity(const Entity& e);
bool PhysicsSetAngularVelocity(Entity& e, const Vec3& degPerSecond);
// False when the entity has no dynamic rigid body or v is not finite.
bool PhysicsAddForce(Entity& e, const Vec3& v, bool impulse);
bool PhysicsGrounded(const Entity& e);
bool PhysicsRaycast(const Vec3& origin, const Vec3& direction, float maxDistance, PhysicsRayHit* hit);
