#pragma once
// vec3 and vec4 for scripts. A value holds its own numbers; a view reads and
// writes a vector field of an entity (its position, rotation, scale, rigid
// body velocity, light or UI colour) every time it is used, so a view kept in
// a variable stays live. Both take + - (another vector of the same size),
// * and / (a number), unary -, ==, tostring, the fields x y z (w), and the
// methods length, normalized, lerp, dot, cross (vec3). Writes through a view
// refuse numbers that are not finite; a view of an entity that is gone
// raises an error. Headless.
//
//   ScriptVecValue                       up to four numbers and their count
//   ScriptViewField                      the entity fields a view can reach
//   ScriptOpenVec(L, api)                vec3 and vec4 into the API table
//   ScriptPushVec / ScriptPushVec3       a new value
//   ScriptToVec(L, idx, out)             a value or a view read as numbers
//   ScriptCheckVec3(L, idx)              the same, raising unless it is a vec3
//   ScriptPushView(L, id, field)         a new view

#include <cstdint>

#include "editor/legacy/scene/KorvaneMath.h"

struct lua_State;

struct ScriptVecValue {
    double v[4] = {0, 0, 0, 0};
    int n = 3;
};

enum class ScriptViewField : uint8_t { Position, Rotation, Scale, Velocity, LightColor, UIColor, Count };

void ScriptOpenVec(lua_State* L, int apiTable);

void ScriptPushVec(lua_State* L, const ScriptVecValue& v);
void ScriptPushVec3(lua_State* L, const Vec3& v);
bool ScriptToVec(lua_State* L, int idx, ScriptVecValue* out);
Vec3 ScriptCheckVec3(lua_State* L, int idx);
// A vec3 whose numbers are all finite (or a script error naming what).
Vec3 ScriptCheckFiniteVec3(lua_State* L, int idx, const char* what);

void ScriptPushView(lua_State* L, int32_t entityId, ScriptViewField field);
// Writes v into the field of the entity (checked: finite, entity present,
// component present).
void ScriptWriteViewField(lua_State* L, int32_t entityId, ScriptViewField field, const ScriptVecValue& v);
