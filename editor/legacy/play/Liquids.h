#pragma once
// Liquid surfaces: a square of water, lava or slime/oil centred on its
// entity, drawn as a plane whose material follows the liquid settings, that
// lifts, slows and drifts the rigid bodies dipping into it during play. The
// update only changes velocities; the physics step that follows moves the
// bodies. Headless.
//
//   ApplyLiquidMaterialDefaults(e)  plane mesh when missing, material from the liquid
//   LiquidUpdateAll(dt)             every enabled liquid, in scene order
//   LiquidTypeFactor(type)          buoyancy strength: water 1, lava 0.62, slime 1.35
//   SanitizeLiquid                  the values the update reads, clamped to the inspector ranges
//   LiquidMeshFootprint             side of the unscaled mesh, so the drawn square is the acting one

#include "editor/legacy/scene/Entity.h"

float LiquidTypeFactor(int32_t liquidType);
LiquidSurface SanitizeLiquid(const LiquidSurface& in);
// Side in units of the liquid's mesh at scale 1: 10 for the plane, 1 for the
// other primitives. Each update scales x and z by max(0.1, size) over it, so
// the square that is drawn is the square that lifts bodies (a plane scaled by
// the size itself would be drawn ten times wider than it acts).
float LiquidMeshFootprint(const MeshRenderer& mesh);

void ApplyLiquidMaterialDefaults(Entity& e);
void LiquidUpdateAll(float dt);
