/*
 * Builds the input, scene and physics modules and the time table that scripts see, and installs
 * them in a VM's shared API table. ScriptOpenApi first lets the vector and handle code add their
 * parts. It then creates one table per kScriptModules row and stores a read-only wrapper of it by
 * name. Time is a raw table kept in the registry, so ScriptSetTime can write dt and now each frame
 * while scripts only ever reach the wrapper. Scene functions work on g_ents and answer with
 * handles from ScriptPushHandle, and spawning checks scene limits before anything is created.
 */
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/play/LuaApi.h"

#include "editor/legacy/scene/SceneLimits.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/LuaEntity.h"
#include "editor/legacy/play/LuaSandbox.h"
#include "editor/legacy/play/LuaVec.h"
#include "editor/legacy/play/PhysicsQueries.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SubtreeCopy.h"


namespace {

// Only the variable's address is used, as the light-userdata registry key under which the writable
// time table is kept.
char kTimeKey;  // registry: the raw table behind time

// ---- input -------------------------------------------------------------------

int InputHeldFn(lua_State* L) {
    // luaL_checkstring raises a Lua error for an argument that is neither a string nor a number; a
    // number is converted to its string form.
    lua_pushboolean(L, InputHeld(luaL_checkstring(L, 1)));
    return 1;
}

int InputPressedFn(lua_State* L) {
    lua_pushboolean(L, InputDown(luaL_checkstring(L, 1)));
    return 1;
}

int InputReleasedFn(lua_State* L) {
    lua_pushboolean(L, InputReleased(luaL_checkstring(L, 1)));
    return 1;
}

int InputMouseDeltaFn(lua_State* L) {
    // The mouse delta is returned as a vec3 whose z is always 0.
    ScriptPushVec3(L, Vec3(InputMouseDX(), InputMouseDY(), 0.0f));
    return 1;
}

const luaL_Reg kInputFns[] = {{"held", InputHeldFn},
                              {"pressed", InputPressedFn},
                              {"released", InputReleasedFn},
                              {"mouseDelta", InputMouseDeltaFn},
                              {nullptr, nullptr}};

// ---- scene -------------------------------------------------------------------

void PushHandleOrNil(lua_State* L, int32_t id) {
    // Negative ids and ids no longer in the store become nil, so no handle is made for a missing
    // entity.
    if (id >= 0 && EntityExists(id)) ScriptPushHandle(L, id);
    else lua_pushnil(L);
}

int SceneFind(lua_State* L) {
    // No argument or nil gives nil. A string returns the first entity in scene order whose name
    // matches exactly. A number must be whole and in 0..2^31-1, so 3.5 or -1 give nil. A handle
    // resolves to itself, or to nil once its entity is gone. Any other value, including a table
    // that is not a handle, raises a type error.
    switch (lua_type(L, 1)) {
        case LUA_TNONE:
        case LUA_TNIL: lua_pushnil(L); return 1;
        case LUA_TSTRING: {
            const char* name = lua_tostring(L, 1);
            for (const Entity& e : g_ents) {
                if (std::strcmp(e.name, name) == 0) {
                    ScriptPushHandle(L, e.id);
                    return 1;
                }
            }
            lua_pushnil(L);
            return 1;
        }
        case LUA_TNUMBER: {
            const lua_Number n = lua_tonumber(L, 1);
            // The range check keeps the int32_t conversion defined: 2147483648.0 is 2^31, the
            // first value that does not fit.
            const bool whole = std::isfinite(n) && n == std::floor(n) && n >= 0 && n < 2147483648.0;
            PushHandleOrNil(L, whole ? int32_t(n) : -1);
            return 1;
        }
        case LUA_TTABLE: {
            const int32_t id = ScriptToHandleId(L, 1);
            if (id >= 0) {
                PushHandleOrNil(L, id);
                return 1;
            }
            break;
        }
        default: break;
    }
    return luaL_typeerror(L, 1, "entity name, id or entity");
}

// A plain byte-by-byte substring search after tolower. An empty part matches at position 0, so
// findScript("") returns the first enabled entity with a script path.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                      std::tolower(static_cast<unsigned char>(part[k])))
            ++k;
        if (k == part.size()) return true;
    }
    return false;
}

// The first enabled entity whose script's file name contains the text, in
// any case ("player" finds Player.fs, the way the enemy has always found it).
int SceneFindScript(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    for (const Entity& e : g_ents) {
        if (!e.enabled || !e.hasScript || !e.script.scriptPath[0]) continue;
        // Only the part after the last '/' is searched, so folder names never match.
        const char* slash = std::strrchr(e.script.scriptPath, '/');
        if (ContainsNoCase(slash ? slash + 1 : e.script.scriptPath, std::string_view(text, len))) {
            ScriptPushHandle(L, e.id);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int SceneFirstCamera(lua_State* L) {
    for (const Entity& e : g_ents) {
        if (e.enabled && e.hasCamera) {
            ScriptPushHandle(L, e.id);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// An instance of a prefab (its project-relative path), made at once like a
// copy below.
int SceneSpawnPrefab(lua_State* L) {
    size_t len = 0;
    // This function is only reached from SceneSpawn when argument 1 is a string, so text is never
    // null here.
    const char* text = lua_tolstring(L, 1, &len);
    const bool hasPosition = !lua_isnoneornil(L, 2);
    const Vec3 position = hasPosition ? ScriptCheckFiniteVec3(L, 2, "a spawn position") : Vec3();
    int32_t root = -1;
    {
        // As below: the message is on Lua's stack before the error unwinds.
        std::string why;
        // A path longer than 1024 bytes is refused without asking PlacePrefab; any other refusal
        // comes from PlacePrefab filling why.
        if (len > 1024) why = "the prefab path is too long";
        else root = PlacePrefab(std::string(text, len), -1, hasPosition ? &position : nullptr, &why);
        if (root < 0) {
            // luaL_where(L, 1) pushes the calling script's location, so the joined message reads
            // like any other Lua error.
            luaL_where(L, 1);
            lua_pushfstring(L, "scene.spawn refused: %s", why.c_str());
            lua_concat(L, 2);
        }
    }
    if (root < 0) return lua_error(L);
    ScriptPushHandle(L, root);
    return 1;
}

// A copy of the entity and its subtree, made at once; its scripts start
// next frame. The scene never grows past what a scene file may hold.
int SceneSpawn(lua_State* L) {
    // Any argument other than a string must be a handle whose entity still exists, or
    // ScriptEntityAt raises an error.
    if (lua_type(L, 1) == LUA_TSTRING) return SceneSpawnPrefab(L);
    const int32_t id = ScriptCheckHandle(L, 1);
    const Entity* src = ScriptEntityAt(L, id);
    const bool hasPosition = !lua_isnoneornil(L, 2);
    const Vec3 position = hasPosition ? ScriptCheckFiniteVec3(L, 2, "a spawn position") : Vec3();
    // Both the entity count and the script-metadata count cover the whole subtree, so the limit
    // check covers everything CopyEntitySubtree will add.
    const SubtreeCounts n = SubtreeCopyCounts(id);
    bool refused = false;
    {
        // The message is on Lua's stack before the error unwinds past here:
        // no C++ object may be alive then.
        std::string why;
        if (!SceneCanGrow(n.entities, n.scriptMetas, &why)) {
            luaL_where(L, 1);
            lua_pushfstring(L, "scene.spawn refused: %s", why.c_str());
            lua_concat(L, 2);
            refused = true;
        }
    }
    if (refused) return lua_error(L);
    // The copy is attached to the source's parent, as a sibling of the original. A given position
    // replaces only the copied root's position.
    const int32_t root = CopyEntitySubtree(id, src->parent);
    if (hasPosition) GetEnt(root)->transform.position = position;
    ScriptPushHandle(L, root);
    return 1;
}

int SceneDestroy(lua_State* L) {
    const int32_t id = ScriptCheckHandle(L, 1);
    // The call is made only for its check: a handle to an entity already gone raises an error.
    // Removal is queued to the script runtime rather than done during the call.
    ScriptEntityAt(L, id);
    ScriptRuntimeQueueDestroy(id);
    return 0;
}

const luaL_Reg kSceneFns[] = {{"find", SceneFind},
                              {"findScript", SceneFindScript},
                              {"firstCamera", SceneFirstCamera},
                              {"spawn", SceneSpawn},
                              {"destroy", SceneDestroy},
                              {nullptr, nullptr}};

// ---- physics -----------------------------------------------------------------

// The nearest solid collider on the ray (triggers ignored) as a table, or nil.
int PhysicsRaycastFn(lua_State* L) {
    const Vec3 origin = ScriptCheckFiniteVec3(L, 1, "a ray origin");
    const Vec3 direction = ScriptCheckFiniteVec3(L, 2, "a ray direction");
    // The distance defaults to 1000. A non-finite or non-positive distance returns nil without
    // casting a ray, and a larger one is capped at 1e6 before it is converted to float.
    const double maxDistance = luaL_optnumber(L, 3, 1000.0);
    PhysicsRayHit hit;
    if (!std::isfinite(maxDistance) || maxDistance <= 0 ||
        !PhysicsRaycast(origin, direction, float(std::min(maxDistance, 1.0e6)), &hit)) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 4);
    // The hit entity goes through PushHandleOrNil, so a hit with a negative or vanished id leaves
    // the entity field nil.
    PushHandleOrNil(L, hit.entity);
    lua_setfield(L, -2, "entity");
    ScriptPushVec3(L, hit.point);
    lua_setfield(L, -2, "point");
    ScriptPushVec3(L, hit.normal);
    lua_setfield(L, -2, "normal");
    lua_pushnumber(L, hit.distance);
    lua_setfield(L, -2, "distance");
    return 1;
}

const luaL_Reg kPhysicsFns[] = {{"raycast", PhysicsRaycastFn}, {nullptr, nullptr}};

struct ScriptModule {
    const char* name;
    const luaL_Reg* fns;
};

// The modules of the API. A new one (physics, say) is a list and a row.
const ScriptModule kScriptModules[] = {
    {"input", kInputFns},
    {"scene", kSceneFns},
    {"physics", kPhysicsFns},
};

}  // namespace

void ScriptOpenApi(lua_State* L) {
    ScriptVm* vm = ScriptVmOf(L);
    // ScriptVmPushApi leaves the API table on top. Its absolute index is kept because the loop
    // below pushes and pops around it.
    ScriptVmPushApi(vm);
    const int api = lua_gettop(L);
    ScriptOpenVec(L, api);
    ScriptOpenHandles(L, api);
    for (const ScriptModule& m : kScriptModules) {
        lua_newtable(L);
        luaL_setfuncs(L, m.fns, 0);
        // The read-only wrapper is what goes into the API table. The raw module table is popped
        // afterwards, so scripts reach the module only through the wrapper.
        ScriptVmPushReadOnly(vm, -1, m.name);
        lua_setfield(L, api, m.name);
        lua_pop(L, 1);
    }
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "dt");
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "now");
    // The raw time table is kept twice: once in the registry for ScriptSetTime, and once as a
    // wrapped copy in the API. The final pop removes the raw table and the API table, leaving the
    // stack as it was.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTimeKey);
    ScriptVmPushReadOnly(vm, -1, "time");
    lua_setfield(L, api, "time");
    lua_pop(L, 2);
}

void ScriptSetTime(lua_State* L, double dt, double now) {
    // This needs ScriptOpenApi to have run on the same state, since that call creates the registry
    // entry. Both fields start at 0 there.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTimeKey);
    lua_pushnumber(L, dt);
    lua_setfield(L, -2, "dt");
    lua_pushnumber(L, now);
    lua_setfield(L, -2, "now");
    lua_pop(L, 1);
}
