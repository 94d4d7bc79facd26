/*
 * Gives scripts entity handles: one Lua table per entity id per state, made once by
 * ScriptPushHandle and reused through a registry table, with a second registry table mapping
 * handles back to ids. A field read on a handle first looks in a per-entity cache holding the id,
 * the transform object and component objects. Only a miss reaches HandleComputedIndex, which finds
 * the property row by name and calls its getter on the live entity. Writes go through
 * HandleNewIndex to a setter, or are stored raw on the handle. ScriptOpenHandles must run on a
 * state before any handle is pushed there.
 */
#include "editor/legacy/play/LuaEntity.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string_view>

#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/LuaSandbox.h"
#include "editor/legacy/play/LuaVec.h"
#include "editor/legacy/play/PhysicsQueries.h"
#include "editor/legacy/scene/EntityStore.h"

namespace {

// Registry keys (their addresses) of the per-state tables.
char kHandlesKey;    // id -> handle
// ScriptToHandleId looks tables up here; a table missing from it is not a handle.
char kIdsKey;        // handle -> id (weak keys)
char kCacheMetaKey;  // the shared metatable of every handle's cache table
char kPropsKey;      // property name -> row in kHandleProperties

// Each handle is a table (the entity's `self`) whose metatable's __index is
// a per-entity cache table: the transform object lives there raw, so
// `self.transform` costs no call into C; the cache's own metatable computes
// the live properties. Index 1 of the cache holds the entity id.
constexpr int kCacheIdSlot = 1;
// Component objects sit at 2 + kind in the cache: rigid body at 2 through camera at 6.
constexpr int kCacheComponentSlot = 2;  // + ComponentKind: component objects

// ---- checked values ----------------------------------------------------------

float CheckFinite(lua_State* L, int idx, const char* what) {
    const double v = luaL_checknumber(L, idx);
    // Values beyond ±3e38 are refused too, because converting them to float would overflow to
    // infinity. luaL_error does not return.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38) luaL_error(L, "refused a number that is not finite for '%s'", what);
    return float(v);
}

bool CheckBool(lua_State* L, int idx, const char* what) {
    // Only a real boolean is accepted: nil or 0 raise an error instead of meaning false.
    if (lua_type(L, idx) != LUA_TBOOLEAN) luaL_error(L, "'%s' takes true or false", what);
    return lua_toboolean(L, idx);
}

template <size_t N>
void CheckText(lua_State* L, int idx, char (&field)[N]) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, idx, &len);
    CopyTextField(field, std::string_view(s, len));
}

void WriteVec(lua_State* L, int32_t id, ScriptViewField f, int idx) {
    ScriptVecValue v;
    // Anything ScriptToVec does not take as a vector raises a type error before the entity is
    // written.
    if (!ScriptToVec(L, idx, &v)) luaL_typeerror(L, idx, "vector");
    ScriptWriteViewField(L, id, f, v);
}

// ---- components ----------------------------------------------------------------

enum class ComponentKind : uint8_t { RigidBody, Light, Audio, UI, Camera, Count };

// slot is the entity's index in g_ents, -1 until it is first resolved. ScriptEntityAt trusts it
// only while that index still holds the same id.
struct ScriptComponent {
    int32_t id;
    int32_t slot;
    ComponentKind kind;
};

int RigidBodyAddForce(lua_State* L);
int RigidBodyAddImpulse(lua_State* L);

// Each row has a name, a getter that pushes one value, and an optional setter that reads stack
// index v; a null setter makes the property read-only. The rows addForce, addImpulse, play and
// stop have getters that return C functions, so scripts call them with colon syntax and the
// component becomes argument 1.
const ScriptProperty kRigidBodyProperties[] = {
    {"angularVelocity",
     [](lua_State* L, int32_t, Entity& e) { ScriptPushVec3(L, PhysicsAngularVelocity(e)); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) {
         PhysicsSetAngularVelocity(e, ScriptCheckFiniteVec3(L, v, "angularVelocity"));
     }},
    {"grounded", [](lua_State* L, int32_t, Entity& e) { lua_pushboolean(L, PhysicsGrounded(e)); return 1; }, nullptr},
    {"addForce", [](lua_State* L, int32_t, Entity&) { lua_pushcfunction(L, RigidBodyAddForce); return 1; }, nullptr},
    {"addImpulse", [](lua_State* L, int32_t, Entity&) { lua_pushcfunction(L, RigidBodyAddImpulse); return 1; },
     nullptr},
    {"velocity", [](lua_State* L, int32_t id, Entity&) { ScriptPushView(L, id, ScriptViewField::Velocity); return 1; },
     [](lua_State* L, int32_t id, Entity&, int v) { WriteVec(L, id, ScriptViewField::Velocity, v); }},
    {"mass", [](lua_State* L, int32_t, Entity& e) { lua_pushnumber(L, e.rigidBody.mass); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.rigidBody.mass = CheckFinite(L, v, "mass"); }},
    {"useGravity", [](lua_State* L, int32_t, Entity& e) { lua_pushboolean(L, e.rigidBody.useGravity); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.rigidBody.useGravity = CheckBool(L, v, "useGravity"); }},
    {"isKinematic", [](lua_State* L, int32_t, Entity& e) { lua_pushboolean(L, e.rigidBody.isKinematic); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.rigidBody.isKinematic = CheckBool(L, v, "isKinematic"); }},
};

// Each setter writes straight into the entity's component after CheckFinite, so only finite
// numbers are stored; ranges are not checked here.
const ScriptProperty kLightProperties[] = {
    {"intensity", [](lua_State* L, int32_t, Entity& e) { lua_pushnumber(L, e.light.intensity); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.light.intensity = CheckFinite(L, v, "intensity"); }},
    {"range", [](lua_State* L, int32_t, Entity& e) { lua_pushnumber(L, e.light.range); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.light.range = CheckFinite(L, v, "range"); }},
    {"color", [](lua_State* L, int32_t id, Entity&) { ScriptPushView(L, id, ScriptViewField::LightColor); return 1; },
     [](lua_State* L, int32_t id, Entity&, int v) { WriteVec(L, id, ScriptViewField::LightColor, v); }},
};

int AudioPlay(lua_State* L);
int AudioStop(lua_State* L);

const ScriptProperty kAudioProperties[] = {
    {"volume", [](lua_State* L, int32_t, Entity& e) { lua_pushnumber(L, e.audio.volume); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.audio.volume = CheckFinite(L, v, "volume"); }},
    {"play", [](lua_State* L, int32_t, Entity&) { lua_pushcfunction(L, AudioPlay); return 1; }, nullptr},
    {"stop", [](lua_State* L, int32_t, Entity&) { lua_pushcfunction(L, AudioStop); return 1; }, nullptr},
};

const ScriptProperty kUIProperties[] = {
    {"text", [](lua_State* L, int32_t, Entity& e) { lua_pushstring(L, e.ui.text); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { CheckText(L, v, e.ui.text); }},
    {"color", [](lua_State* L, int32_t id, Entity&) { ScriptPushView(L, id, ScriptViewField::UIColor); return 1; },
     [](lua_State* L, int32_t id, Entity&, int v) { WriteVec(L, id, ScriptViewField::UIColor, v); }},
};

const ScriptProperty kCameraProperties[] = {
    {"fov", [](lua_State* L, int32_t, Entity& e) { lua_pushnumber(L, e.camera.fov); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.camera.fov = CheckFinite(L, v, "fov"); }},
};

// has is a member pointer to the entity's flag for the component, so one check serves every kind.
struct ComponentInfo {
    const char* field;  // the handle's property
    const char* noun;   // for messages
    bool Entity::*has;
    const ScriptProperty* props;
    size_t count;
};

// The array is taken by reference, so count comes from its length and cannot drift from the table.
template <size_t N>
constexpr ComponentInfo Component(const char* field, const char* noun, bool Entity::*has,
                                  const ScriptProperty (&props)[N]) {
    return {field, noun, has, props, N};
}

// One row per component a script can reach. A new component: its property
// table above, a row here, a ComponentKind.
const ComponentInfo kComponents[] = {
    Component("rigidBody", "rigid body", &Entity::hasRigidBody, kRigidBodyProperties),
    Component("light", "light", &Entity::hasLight, kLightProperties),
    Component("audio", "audio source", &Entity::hasAudio, kAudioProperties),
    Component("ui", "UI element", &Entity::hasUI, kUIProperties),
    Component("camera", "camera", &Entity::hasCamera, kCameraProperties),
};
// Both kComponents indexing and the cache slots rely on ComponentKind order, so the row count must
// equal Count.
static_assert(sizeof(kComponents) / sizeof(kComponents[0]) == size_t(ComponentKind::Count));

const char* const kComponentMeta = "korvane.component";

// A linear search by name; a non-string key matches nothing.
const ScriptProperty* FindProperty(const ScriptProperty* rows, size_t count, lua_State* L, int keyIdx) {
    if (lua_type(L, keyIdx) != LUA_TSTRING) return nullptr;
    const char* key = lua_tostring(L, keyIdx);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, key) == 0) return &rows[i];
    return nullptr;
}

// Every access resolves the entity again and checks the component flag again. A component object
// whose entity was deleted, or lost the component, raises an error instead of touching stale data.
Entity& ComponentEntity(lua_State* L, ScriptComponent* c) {
    Entity* e = ScriptEntityAt(L, c->id, &c->slot);
    const ComponentInfo& info = kComponents[size_t(c->kind)];
    if (!(e->*info.has)) luaL_error(L, "entity '%s' has no %s", e->name, info.noun);
    return *e;
}

int ComponentIndex(lua_State* L) {
    // luaL_checkudata raises an error unless argument 1 carries the component metatable.
    ScriptComponent* c = static_cast<ScriptComponent*>(luaL_checkudata(L, 1, kComponentMeta));
    const ComponentInfo& info = kComponents[size_t(c->kind)];
    const ScriptProperty* p = FindProperty(info.props, info.count, L, 2);
    // Unknown names read as nil rather than raising an error.
    if (!p || !p->get) return 0;
    return p->get(L, c->id, ComponentEntity(L, c));
}

int ComponentNewIndex(lua_State* L) {
    ScriptComponent* c = static_cast<ScriptComponent*>(luaL_checkudata(L, 1, kComponentMeta));
    const ComponentInfo& info = kComponents[size_t(c->kind)];
    const ScriptProperty* p = FindProperty(info.props, info.count, L, 2);
    if (!p || !p->set)
        return luaL_error(L, "%s has no assignable field '%s'", info.noun, luaL_tolstring(L, 2, nullptr));
    p->set(L, c->id, ComponentEntity(L, c), 3);
    return 0;
}

ScriptComponent* CheckComponent(lua_State* L, int idx, ComponentKind kind) {
    ScriptComponent* c = static_cast<ScriptComponent*>(luaL_checkudata(L, idx, kComponentMeta));
    // Every kind shares one metatable, so the kind is checked separately; passing an audio object
    // to addForce, say, raises a type error that names the expected component.
    if (c->kind != kind) luaL_typeerror(L, idx, kComponents[size_t(kind)].noun);
    return c;
}

int RigidBodyPush(lua_State* L, bool impulse) {
    ScriptComponent* c = CheckComponent(L, 1, ComponentKind::RigidBody);
    const Vec3 v = ScriptCheckFiniteVec3(L, 2, impulse ? "an impulse" : "a force");
    PhysicsAddForce(ComponentEntity(L, c), v, impulse);
    return 0;
}

int RigidBodyAddForce(lua_State* L) { return RigidBodyPush(L, false); }
int RigidBodyAddImpulse(lua_State* L) { return RigidBodyPush(L, true); }

int AudioPlay(lua_State* L) {
    ScriptComponent* c = CheckComponent(L, 1, ComponentKind::Audio);
    lua_pushboolean(L, AudioPlayEntity(ComponentEntity(L, c)));
    return 1;
}

int AudioStop(lua_State* L) {
    ScriptComponent* c = CheckComponent(L, 1, ComponentKind::Audio);
    ComponentEntity(L, c);
    // ComponentEntity is called only for its checks: a deleted entity or a missing audio component
    // raises an error before the stop by id.
    AudioStopEntity(c->id);
    return 0;
}

// The component object of the entity (one per entity and kind, kept in the
// handle's cache), or nil when the entity lacks the component.
int PushComponent(lua_State* L, int32_t id, Entity& e, ComponentKind kind) {
    if (!(e.*kComponents[size_t(kind)].has)) {
        lua_pushnil(L);
        return 1;
    }
    ScriptPushHandle(L, id);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__index");  // the cache
    const int cache = lua_gettop(L);
    // The first access creates the userdata and stores it in the cache, and later accesses return
    // that same object, so two reads of a component compare equal.
    if (lua_rawgeti(L, cache, kCacheComponentSlot + int(kind)) == LUA_TNIL) {
        lua_pop(L, 1);
        ScriptComponent* c = static_cast<ScriptComponent*>(lua_newuserdatauv(L, sizeof(ScriptComponent), 0));
        c->id = id;
        c->slot = -1;
        c->kind = kind;
        luaL_setmetatable(L, kComponentMeta);
        lua_pushvalue(L, -1);
        lua_rawseti(L, cache, kCacheComponentSlot + int(kind));
    }
    // The stack holds handle, metatable, cache and component. The component replaces the handle's
    // slot and the rest is dropped, leaving exactly one new value.
    lua_replace(L, cache - 2);
    lua_settop(L, cache - 2);
    return 1;
}

// ---- handle properties ---------------------------------------------------------

int TurnTowards(lua_State* L) {
    const int32_t id = ScriptCheckHandle(L, 1);
    const Vec3 point = ScriptCheckFiniteVec3(L, 2, "a point");
    // t is the share of the remaining yaw turned in this call: 1 faces the point at once, 0.5
    // turns half way.
    const float t = CheckFinite(L, 3, "t");
    ScriptTurnTowards(*ScriptEntityAt(L, id), point, t);
    return 0;
}

// Each instantiation is a plain function, so it fits a property row's getter pointer.
template <ComponentKind K>
int GetComponent(lua_State* L, int32_t id, Entity& e) {
    return PushComponent(L, id, e, K);
}

// The properties of every handle. "transform" is answered from the cache
// (it is listed so it cannot be assigned); "valid" needs no entity.
const ScriptProperty kHandleProperties[] = {
    {"id", [](lua_State* L, int32_t id, Entity&) { lua_pushinteger(L, id); return 1; }, nullptr},
    {"name", [](lua_State* L, int32_t, Entity& e) { lua_pushstring(L, e.name); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { CheckText(L, v, e.name); }},
    {"enabled", [](lua_State* L, int32_t, Entity& e) { lua_pushboolean(L, e.enabled); return 1; },
     [](lua_State* L, int32_t, Entity& e, int v) { e.enabled = CheckBool(L, v, "enabled"); }},
    {"valid", nullptr, nullptr},
    {"transform", nullptr, nullptr},
    {"parent", [](lua_State* L, int32_t, Entity& e) {
         // A parent equal to the entity's own id, or one that no longer exists, reads as nil.
         if (e.parent >= 0 && e.parent != e.id && EntityExists(e.parent)) ScriptPushHandle(L, e.parent);
         else lua_pushnil(L);
         return 1;
     }, nullptr},
    {"rigidBody", GetComponent<ComponentKind::RigidBody>, nullptr},
    {"light", GetComponent<ComponentKind::Light>, nullptr},
    {"audio", GetComponent<ComponentKind::Audio>, nullptr},
    {"ui", GetComponent<ComponentKind::UI>, nullptr},
    {"camera", GetComponent<ComponentKind::Camera>, nullptr},
    {"turnTowards", [](lua_State* L, int32_t, Entity&) { lua_pushcfunction(L, TurnTowards); return 1; }, nullptr},
};
constexpr size_t kHandlePropertyCount = sizeof(kHandleProperties) / sizeof(kHandleProperties[0]);

// The row of the property named by the key at keyIdx, or null.
const ScriptProperty* HandleProperty(lua_State* L, int keyIdx) {
    // Names map to row indices through a registry table built in ScriptOpenHandles, a hash lookup
    // instead of a scan of every row.
    if (lua_type(L, keyIdx) != LUA_TSTRING) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kPropsKey);
    lua_pushvalue(L, keyIdx);
    lua_rawget(L, -2);
    // An unknown name yields nil from the table, and so row -1.
    const lua_Integer row = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : -1;
    lua_pop(L, 2);
    return row >= 0 && size_t(row) < kHandlePropertyCount ? &kHandleProperties[row] : nullptr;
}

// __index of a handle's cache: the live properties.
int HandleComputedIndex(lua_State* L) {
    const ScriptProperty* p = HandleProperty(L, 2);
    if (!p) return 0;
    // Argument 1 is the cache table, since this is its metatable's __index; the id sits there raw
    // at slot 1.
    lua_rawgeti(L, 1, kCacheIdSlot);
    const int32_t id = int32_t(lua_tointeger(L, -1));
    // valid is answered before the entity is looked up, because ScriptEntityAt raises for a
    // deleted entity; any other property of a deleted entity raises. transform never reaches here,
    // because it is found raw in the cache.
    if (std::strcmp(p->name, "valid") == 0) {
        lua_pushboolean(L, EntityExists(id));
        return 1;
    }
    if (!p->get) return 0;
    return p->get(L, id, *ScriptEntityAt(L, id));
}

int HandleNewIndex(lua_State* L) {
    const int32_t id = ScriptCheckHandle(L, 1);
    const ScriptProperty* p = HandleProperty(L, 2);
    if (!p) {
        // A name that is not a property is stored raw on the handle, so scripts keep their own
        // fields on self. The handle is shared per id, so every holder sees those fields.
        lua_settop(L, 3);
        lua_rawset(L, 1);  // the script's own state on self
        return 0;
    }
    // Read-only names such as id, valid, transform or a component raise an error here, instead of
    // being shadowed by a raw field.
    if (!p->set) return luaL_error(L, "the entity field '%s' cannot be assigned", p->name);
    p->set(L, id, *ScriptEntityAt(L, id), 3);
    return 0;
}

int HandleToString(lua_State* L) {
    const int32_t id = ScriptCheckHandle(L, 1);
    // GetEnt is used instead of ScriptEntityAt, so a handle to a deleted entity still prints
    // rather than raising.
    const Entity* e = GetEnt(id);
    if (e) lua_pushfstring(L, "entity %d (%s)", int(id), e->name);
    else lua_pushfstring(L, "entity %d (gone)", int(id));
    return 1;
}

// `t.position = v` and friends: all components at once.
int TransformNewIndex(lua_State* L) {
    // The transform's __index is its views table, which holds the id at slot 1 like a handle's
    // cache.
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__index");
    lua_rawgeti(L, -1, kCacheIdSlot);
    const int32_t id = int32_t(lua_tointeger(L, -1));
    lua_pop(L, 3);
    // A non-string key becomes the empty string and falls through to the error.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    ScriptViewField f;
    if (std::strcmp(key, "position") == 0) f = ScriptViewField::Position;
    else if (std::strcmp(key, "rotation") == 0) f = ScriptViewField::Rotation;
    else if (std::strcmp(key, "scale") == 0) f = ScriptViewField::Scale;
    else return luaL_error(L, "a transform has no field '%s'", luaL_tolstring(L, 2, nullptr));
    WriteVec(L, id, f, 3);
    return 0;
}

// The transform object: an empty userdata whose metatable's __index holds
// the three views, so reading them costs no call into C.
void PushTransform(lua_State* L, int32_t id) {
    // The zero-size userdata carries nothing but its metatable. __metatable makes getmetatable
    // answer "transform" and stops scripts from replacing the metatable.
    lua_newuserdatauv(L, 0, 0);
    lua_createtable(L, 0, 3);  // metatable
    lua_createtable(L, 1, 3);  // views
    lua_pushinteger(L, id);
    lua_rawseti(L, -2, kCacheIdSlot);
    const std::pair<const char*, ScriptViewField> views[] = {{"position", ScriptViewField::Position},
                                                             {"rotation", ScriptViewField::Rotation},
                                                             {"scale", ScriptViewField::Scale}};
    for (const auto& [name, field] : views) {
        ScriptPushView(L, id, field);
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, TransformNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushliteral(L, "transform");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

}  // namespace

void ScriptOpenHandles(lua_State* L, int apiTable) {
    (void)apiTable;
    // Each of the five registry entries below must exist before ScriptPushHandle runs on this
    // state, because every handle it builds uses them.
    lua_newtable(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHandlesKey);

    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kIdsKey);

    lua_newtable(L);
    lua_pushcfunction(L, HandleComputedIndex);
    lua_setfield(L, -2, "__index");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCacheMetaKey);

    // Each handle property name maps to its index in kHandleProperties, which HandleProperty
    // reads.
    lua_createtable(L, 0, int(kHandlePropertyCount));
    for (size_t i = 0; i < kHandlePropertyCount; ++i) {
        lua_pushinteger(L, lua_Integer(i));
        lua_setfield(L, -2, kHandleProperties[i].name);
    }
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kPropsKey);

    luaL_newmetatable(L, kComponentMeta);
    lua_pushcfunction(L, ComponentIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, ComponentNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushliteral(L, "component");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

void ScriptPushHandle(lua_State* L, int32_t id) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kHandlesKey);
    // Reuse: each id has one handle per state, so the same entity always compares equal and keeps
    // its raw script fields.
    if (lua_rawgeti(L, -1, id) != LUA_TNIL) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    const int handles = lua_gettop(L);

    lua_createtable(L, 0, 4);  // the handle: the script's self
    const int h = lua_gettop(L);
    lua_createtable(L, 0, 4);  // its metatable
    // The cache holds the id at slot 1 and the transform object. Its shared metatable sends any
    // other key to HandleComputedIndex.
    lua_createtable(L, 1, 1);  // the cache
    lua_pushinteger(L, id);
    lua_rawseti(L, -2, kCacheIdSlot);
    PushTransform(L, id);
    lua_setfield(L, -2, "transform");
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCacheMetaKey);
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, HandleNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, HandleToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushliteral(L, "entity");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, h);

    // The handle is registered both ways: id to handle for reuse, and handle to id for
    // ScriptToHandleId.
    lua_pushvalue(L, h);
    lua_rawseti(L, handles, id);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdsKey);
    lua_pushvalue(L, h);
    lua_pushinteger(L, id);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // rawset cannot replace what the handle answers for everyone.
    ScriptVmMarkProtected(ScriptVmOf(L), h);
    // Removing the handles table leaves only the handle on the stack, the same result as the reuse
    // path.
    lua_remove(L, handles);
}

int32_t ScriptToHandleId(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE) return -1;
    idx = lua_absindex(L, idx);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kIdsKey);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    const int32_t id = lua_isinteger(L, -1) ? int32_t(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 2);
    return id;
}

int32_t ScriptCheckHandle(lua_State* L, int idx) {
    const int32_t id = ScriptToHandleId(L, idx);
    if (id < 0) luaL_typeerror(L, idx, "entity");
    return id;
}

Entity* ScriptEntityAt(lua_State* L, int32_t id, int32_t* slot) {
    // Fast path while the cached slot still holds this id. Otherwise the index comes from g_entIdx
    // and the slot is refreshed.
    if (slot && *slot >= 0 && size_t(*slot) < g_ents.size() && g_ents[size_t(*slot)].id == id)
        return &g_ents[size_t(*slot)];
    auto it = g_entIdx.find(id);
    if (it == g_entIdx.end() || size_t(it->second) >= g_ents.size()) {
        // A missing id, or an index past the end of the store, raises a Lua error.
        luaL_error(L, "the entity %d no longer exists", int(id));
        return nullptr;
    }
    if (slot) *slot = it->second;
    return &g_ents[size_t(it->second)];
}

void ScriptTurnTowards(Entity& e, const Vec3& point, float t) {
    const Vec3& c = e.transform.position;
    const Vec3 d(point.x - c.x, point.y - c.y, point.z - c.z);
    // A point within 0.001 of the entity gives no direction and leaves the yaw unchanged.
    if (d.len() <= 0.001f) return;
    float& yaw = e.transform.rotation.y;
    // Only yaw changes. A non-finite yaw is reset to 0 first, and a non-finite result is dropped,
    // so the rotation stays finite.
    yaw = std::isfinite(yaw) ? yaw : 0.0f;
    const float turned = yaw + WrapDegrees(GameCameraYawTowards(d.x, d.z) - yaw) * t;
    if (std::isfinite(turned)) yaw = turned;
}
