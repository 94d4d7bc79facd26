#pragma once
// Entity handles for scripts. There is one handle per entity: a table that
// is also the `self` of the entity's script (what a script stores on it
// stays), so handles compare with ==. Handles hold ids, never pointers: a
// handle whose entity is gone reads .valid == false and any other use
// raises a script error. Properties are read live from the entity and every
// value written is checked where it enters the scene (finite numbers, texts
// cut to their field at a UTF-8 boundary). Headless.
//
//   ScriptProperty                  one readable/writable name of a handle or component
//   kHandleProperties ...           the tables to extend (a new component, a method)
//   ScriptOpenHandles(L, api)       the handle machinery, before any script runs
//   ScriptPushHandle(L, id)         the entity's handle (made on first use)
//   ScriptCheckHandle(L, idx)       the id behind a handle argument, raising otherwise
//   ScriptToHandleId(L, idx)        the same, -1 when the value is no handle
//   ScriptEntityAt(L, id, slot)     the live entity, or a script error when it is gone
//   ScriptTurnTowards               the yaw rule of :turnTowards (shared with tests)

#include <cstdint>

#include "editor/legacy/scene/Entity.h"

struct lua_State;

// get pushes one value; set reads the value at valueIdx. Either may be null
// (write-only, read-only). Both run with the entity present.
struct ScriptProperty {
    const char* name;
    int (*get)(lua_State* L, int32_t id, Entity& e);
    void (*set)(lua_State* L, int32_t id, Entity& e, int valueIdx);
};

void ScriptOpenHandles(lua_State* L, int apiTable);
void ScriptPushHandle(lua_State* L, int32_t id);
int32_t ScriptCheckHandle(lua_State* L, int idx);
int32_t ScriptToHandleId(lua_State* L, int idx);

// slot (may be null) caches the entity's position in g_ents between calls.
Entity* ScriptEntityAt(lua_State* L, int32_t id, int32_t* slot = nullptr);

// Turns e's yaw (rotation.y) towards point by the fraction t of the wrapped
// angle difference, with the game camera's view convention; pitch unchanged.
void ScriptTurnTowards(Entity& e, const Vec3& point, float t);
