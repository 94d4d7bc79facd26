#pragma once
// The API of the scene for scripts, beside the sandboxed libraries:
//
//   vec3 vec4                                    (LuaVec)
//   entity handles                               (LuaEntity)
//   input.held(action) input.pressed(action) input.released(action) input.mouseDelta()
//   scene.find(nameOrIdOrHandle) scene.findScript(text) scene.firstCamera()
//   scene.spawn(entity [, position]) scene.destroy(entity)
//   time.dt time.now
//
// Every module is a row of kScriptModules (LuaApi.cpp): a new module is a
// luaL_Reg list and a row. Headless.
//
//   ScriptOpenApi(L)           everything above into the shared API table
//   ScriptSetTime(L, dt, now)  time.dt and time.now for the frame

#include <cstddef>

#include "editor/legacy/files/SceneFile.h"

struct lua_State;

// scene.spawn never grows the scene past what the scene loader accepts
// (SceneCanGrow, the check every way of adding entities asks), so a played
// scene can always be saved and loaded again.

void ScriptOpenApi(lua_State* L);
void ScriptSetTime(lua_State* L, double dt, double now);
