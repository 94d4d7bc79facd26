/*
 * Gives scripts vec3 and vec4 as full userdata of two kinds, looked up by registry metatable name:
 * values, which carry a ScriptVecValue, and views, which carry an entity id, a slot and a field
 * and re-fetch the entity's floats through kViewFields on every access. ScriptOpenVec must run
 * before anything is pushed, because NewValue and ScriptPushView attach metatables by name. Every
 * operator and method first turns its operands into plain ScriptVecValue copies with ScriptToVec,
 * so a value and a view mix freely. Results are always new values, never views.
 */
#include "editor/legacy/play/LuaVec.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "editor/legacy/play/LuaEntity.h"

namespace {

const char* const kValueMeta = "korvane.vec";
const char* const kViewMeta = "korvane.vecview";

// The slot starts at -1 and is passed to ScriptEntityAt by address, so the lookup can keep the
// entity's position between uses.
struct ScriptView {
    int32_t id;
    int32_t slot;  // the entity's last known position in g_ents
    ScriptViewField field;
};

struct ViewFieldInfo {
    int dims;
    const char* component;  // what the entity lacks when the field is absent
    float* (*floats)(Entity& e);
};

// Indexed by ScriptViewField, so rows must follow the enum's order; the static_assert checks only
// the count. Each accessor returns the first of dims contiguous floats, or null when the entity
// lacks the component.
const ViewFieldInfo kViewFields[] = {
    {3, nullptr, [](Entity& e) { return &e.transform.position.x; }},
    {3, nullptr, [](Entity& e) { return &e.transform.rotation.x; }},
    {3, nullptr, [](Entity& e) { return &e.transform.scale.x; }},
    {3, "rigid body", [](Entity& e) { return e.hasRigidBody ? &e.rigidBody.velocity.x : nullptr; }},
    {4, "light", [](Entity& e) { return e.hasLight ? &e.light.color.x : nullptr; }},
    {4, "UI element", [](Entity& e) { return e.hasUI ? &e.ui.color.x : nullptr; }},
};
static_assert(sizeof(kViewFields) / sizeof(kViewFields[0]) == size_t(ScriptViewField::Count));

const ViewFieldInfo& InfoOf(ScriptViewField f) { return kViewFields[size_t(f)]; }

// luaL_error does not return, so a caller never receives a null pointer.
float* FieldFloats(lua_State* L, int32_t id, int32_t* slot, ScriptViewField field) {
    Entity* e = ScriptEntityAt(L, id, slot);
    float* f = InfoOf(field).floats(*e);
    if (!f) luaL_error(L, "entity '%s' has no %s", e->name, InfoOf(field).component);
    return f;
}

// Maps a one-character string key to 0..3, or -1. Example: "w" on a vec3 gives 3, which is not
// below 3, so -1, and the key then falls through to the methods lookup.
int AxisIndex(lua_State* L, int keyIdx, int dims) {
    if (lua_type(L, keyIdx) != LUA_TSTRING) return -1;
    size_t len = 0;
    const char* k = lua_tolstring(L, keyIdx, &len);
    if (len != 1) return -1;
    const int i = k[0] == 'x' ? 0 : k[0] == 'y' ? 1 : k[0] == 'z' ? 2 : k[0] == 'w' ? 3 : -1;
    return i < dims ? i : -1;
}

// The new userdata is zeroed before n is set, so unused components read 0. The allocation can
// raise when the state's memory cap is reached.
ScriptVecValue* NewValue(lua_State* L, int n) {
    ScriptVecValue* v = static_cast<ScriptVecValue*>(lua_newuserdatauv(L, sizeof(ScriptVecValue), 0));
    *v = ScriptVecValue();
    v->n = n;
    luaL_setmetatable(L, kValueMeta);
    return v;
}

const char* VecName(int n) { return n == 4 ? "vec4" : "vec3"; }

ScriptVecValue CheckVec(lua_State* L, int idx) {
    ScriptVecValue v;
    if (!ScriptToVec(L, idx, &v)) luaL_typeerror(L, idx, "vec3 or vec4");
    return v;
}

// ---- metamethods shared by values and views --------------------------------

int VecAdd(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1), b = CheckVec(L, 2);
    if (a.n != b.n) return luaL_error(L, "cannot add a %s and a %s", VecName(a.n), VecName(b.n));
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] + b.v[i];
    return 1;
}

int VecSub(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1), b = CheckVec(L, 2);
    if (a.n != b.n) return luaL_error(L, "cannot subtract a %s and a %s", VecName(a.n), VecName(b.n));
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] - b.v[i];
    return 1;
}

// The number may stand on either side: for 2 * v, vecAt is 2 and numAt is 1. lua_isnumber also
// accepts numeric strings. v * v fails on the second operand.
int VecMul(lua_State* L) {
    const int vecAt = lua_isnumber(L, 1) ? 2 : 1;
    const int numAt = vecAt == 1 ? 2 : 1;
    ScriptVecValue a = CheckVec(L, vecAt);
    if (!lua_isnumber(L, numAt)) return luaL_error(L, "a %s can only be multiplied by a number", VecName(a.n));
    const double s = lua_tonumber(L, numAt);
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] * s;
    return 1;
}

// Only vector / number is accepted; 1 / v fails in CheckVec. Dividing by zero yields inf or nan in
// the result, which values keep; only writes through views refuse them.
int VecDiv(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1);
    if (!lua_isnumber(L, 2)) return luaL_error(L, "a %s can only be divided by a number", VecName(a.n));
    const double s = lua_tonumber(L, 2);
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] / s;
    return 1;
}

int VecUnm(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1);
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = -a.v[i];
    return 1;
}

// Vectors of different sizes, or a non-vector operand, compare unequal rather than raising. A
// value and a view with the same numbers compare equal.
int VecEq(lua_State* L) {
    ScriptVecValue a, b;
    bool same = ScriptToVec(L, 1, &a) && ScriptToVec(L, 2, &b) && a.n == b.n;
    for (int i = 0; same && i < a.n; ++i) same = a.v[i] == b.v[i];
    lua_pushboolean(L, same);
    return 1;
}

int VecToString(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1);
    if (a.n == 4) lua_pushfstring(L, "vec4(%f, %f, %f, %f)", a.v[0], a.v[1], a.v[2], a.v[3]);
    else lua_pushfstring(L, "vec3(%f, %f, %f)", a.v[0], a.v[1], a.v[2]);
    return 1;
}

// ---- methods -----------------------------------------------------------------

double Length(const ScriptVecValue& a) {
    double s = 0;
    for (int i = 0; i < a.n; ++i) s += a.v[i] * a.v[i];
    return std::sqrt(s);
}

int VecLength(lua_State* L) {
    lua_pushnumber(L, Length(CheckVec(L, 1)));
    return 1;
}

int VecNormalized(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1);
    const double len = Length(a);
    // The result starts zeroed, so skipping the loop leaves the zero vector.
    ScriptVecValue* r = NewValue(L, a.n);
    // Like the engine's own: a vector too short to have a direction is zero.
    if (len > 1e-8)
        for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] / len;
    return 1;
}

// t is not clamped: with a = (0,0,0), b = (2,4,0), t = 0.5 gives (1,2,0), and t = 2 gives (4,8,0).
int VecLerp(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1), b = CheckVec(L, 2);
    const double t = luaL_checknumber(L, 3);
    if (a.n != b.n) return luaL_error(L, "cannot lerp a %s towards a %s", VecName(a.n), VecName(b.n));
    ScriptVecValue* r = NewValue(L, a.n);
    for (int i = 0; i < a.n; ++i) r->v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return 1;
}

int VecDot(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1), b = CheckVec(L, 2);
    if (a.n != b.n) return luaL_error(L, "cannot dot a %s with a %s", VecName(a.n), VecName(b.n));
    double s = 0;
    for (int i = 0; i < a.n; ++i) s += a.v[i] * b.v[i];
    lua_pushnumber(L, s);
    return 1;
}

int VecCross(lua_State* L) {
    ScriptVecValue a = CheckVec(L, 1), b = CheckVec(L, 2);
    if (a.n != 3 || b.n != 3) return luaL_error(L, "cross needs two vec3");
    ScriptVecValue* r = NewValue(L, 3);
    r->v[0] = a.v[1] * b.v[2] - a.v[2] * b.v[1];
    r->v[1] = a.v[2] * b.v[0] - a.v[0] * b.v[2];
    r->v[2] = a.v[0] * b.v[1] - a.v[1] * b.v[0];
    return 1;
}

// ---- values --------------------------------------------------------------------

int ValueIndex(lua_State* L) {
    // Argument 1 is used without a type check. This function is reached only as the __index of the
    // value metatable, which __metatable hides from getmetatable.
    ScriptVecValue* v = static_cast<ScriptVecValue*>(lua_touserdata(L, 1));
    const int axis = AxisIndex(L, 2, v->n);
    if (axis >= 0) {
        lua_pushnumber(L, v->v[axis]);
        return 1;
    }
    // Any other key is looked up raw in the shared methods table, so v:length() resolves and
    // unknown keys read nil.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));  // the methods
    return 1;
}

int ValueNewIndex(lua_State* L) {
    ScriptVecValue* v = static_cast<ScriptVecValue*>(lua_touserdata(L, 1));
    const int axis = AxisIndex(L, 2, v->n);
    if (axis < 0) return luaL_error(L, "a %s has no field '%s'", VecName(v->n), luaL_tolstring(L, 2, nullptr));
    // Values are mutable in place and take any number, non-finite included.
    v->v[axis] = luaL_checknumber(L, 3);
    return 0;
}

// ---- views ---------------------------------------------------------------------

int ViewIndex(lua_State* L) {
    ScriptView* view = static_cast<ScriptView*>(lua_touserdata(L, 1));
    const int axis = AxisIndex(L, 2, InfoOf(view->field).dims);
    if (axis >= 0) {
        // The entity is fetched on every read, so a stored view follows the entity, and reading it
        // after the entity or component is gone raises.
        lua_pushnumber(L, FieldFloats(L, view->id, &view->slot, view->field)[axis]);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

int ViewNewIndex(lua_State* L) {
    ScriptView* view = static_cast<ScriptView*>(lua_touserdata(L, 1));
    const int axis = AxisIndex(L, 2, InfoOf(view->field).dims);
    if (axis < 0) return luaL_error(L, "a vector has no field '%s'", luaL_tolstring(L, 2, nullptr));
    const double v = luaL_checknumber(L, 3);
    // 3.0e38 stays below the float maximum, so float(v) cannot overflow to infinity. The number is
    // checked before the entity is fetched.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return luaL_error(L, "refused a number that is not finite (%f)", v);
    FieldFloats(L, view->id, &view->slot, view->field)[axis] = float(v);
    return 0;
}

// ---- constructors ----------------------------------------------------------------

int NewVec3(lua_State* L) {
    ScriptVecValue src;
    // Only a lone vector argument is copied, keeping its first three numbers, so vec3(v4) drops w.
    // vec3(v, 5) takes the number path and fails on argument 1. vec3() is (0,0,0).
    if (lua_gettop(L) == 1 && ScriptToVec(L, 1, &src)) {
        ScriptVecValue* r = NewValue(L, 3);
        for (int i = 0; i < 3; ++i) r->v[i] = src.v[i];
        return 1;
    }
    const double x = luaL_optnumber(L, 1, 0), y = luaL_optnumber(L, 2, 0), z = luaL_optnumber(L, 3, 0);
    ScriptVecValue* r = NewValue(L, 3);
    r->v[0] = x;
    r->v[1] = y;
    r->v[2] = z;
    return 1;
}

int NewVec4(lua_State* L) {
    ScriptVecValue src;
    if (ScriptToVec(L, 1, &src)) {
        // vec4(v4) copies; vec4(v3 [, w]) takes w, 1 by default (colours).
        const double w = src.n == 4 ? src.v[3] : luaL_optnumber(L, 2, 1.0);
        ScriptVecValue* r = NewValue(L, 4);
        for (int i = 0; i < 3; ++i) r->v[i] = src.v[i];
        r->v[3] = w;
        return 1;
    }
    // Missing numbers default to 0: vec4(1, 2) is (1,2,0,0), unlike the w of 1 given to a
    // converted vec3.
    double c[4];
    for (int i = 0; i < 4; ++i) c[i] = luaL_optnumber(L, i + 1, 0);
    ScriptVecValue* r = NewValue(L, 4);
    for (int i = 0; i < 4; ++i) r->v[i] = c[i];
    return 1;
}

// The metatable of values or of views: the shared operators, its own field
// access, the methods behind the fields.
void MakeMetatable(lua_State* L, const char* name, lua_CFunction index, lua_CFunction newIndex, int methods) {
    luaL_newmetatable(L, name);
    const luaL_Reg ops[] = {{"__add", VecAdd}, {"__sub", VecSub},           {"__mul", VecMul},
                            {"__div", VecDiv}, {"__unm", VecUnm},           {"__eq", VecEq},
                            {"__tostring", VecToString}, {nullptr, nullptr}};
    luaL_setfuncs(L, ops, 0);
    lua_pushliteral(L, "vector");
    lua_setfield(L, -2, "__metatable");
    // The methods table becomes an upvalue of __index, so ValueIndex and ViewIndex can rawget it
    // through lua_upvalueindex(1).
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
}

}  // namespace

void ScriptOpenVec(lua_State* L, int apiTable) {
    // Made absolute because the tables pushed below would shift a relative index.
    apiTable = lua_absindex(L, apiTable);
    lua_newtable(L);  // methods
    const int methods = lua_gettop(L);
    const luaL_Reg fns[] = {{"length", VecLength}, {"normalized", VecNormalized}, {"lerp", VecLerp},
                            {"dot", VecDot},       {"cross", VecCross},           {nullptr, nullptr}};
    luaL_setfuncs(L, fns, 0);

    MakeMetatable(L, kValueMeta, ValueIndex, ValueNewIndex, methods);
    MakeMetatable(L, kViewMeta, ViewIndex, ViewNewIndex, methods);
    // Pops the methods table, which lives on only as the upvalue of both __index closures.
    lua_pop(L, 1);

    lua_pushcfunction(L, NewVec3);
    lua_setfield(L, apiTable, "vec3");
    lua_pushcfunction(L, NewVec4);
    lua_setfield(L, apiTable, "vec4");
}

// Copies n and all four numbers, so a vec3 stays a vec3.
void ScriptPushVec(lua_State* L, const ScriptVecValue& v) { *NewValue(L, v.n) = v; }

void ScriptPushVec3(lua_State* L, const Vec3& v) {
    ScriptVecValue* r = NewValue(L, 3);
    r->v[0] = v.x;
    r->v[1] = v.y;
    r->v[2] = v.z;
}

// Reading a view can raise when its entity or component is gone. Anything that is not one of the
// two userdata kinds, tables and numbers included, returns false.
bool ScriptToVec(lua_State* L, int idx, ScriptVecValue* out) {
    if (void* p = luaL_testudata(L, idx, kValueMeta)) {
        *out = *static_cast<ScriptVecValue*>(p);
        return true;
    }
    if (void* p = luaL_testudata(L, idx, kViewMeta)) {
        ScriptView* view = static_cast<ScriptView*>(p);
        const int dims = InfoOf(view->field).dims;
        const float* f = FieldFloats(L, view->id, &view->slot, view->field);
        *out = ScriptVecValue();
        out->n = dims;
        for (int i = 0; i < dims; ++i) out->v[i] = f[i];
        return true;
    }
    return false;
}

// A vec4 is rejected. Doubles are narrowed to float without a range check.
Vec3 ScriptCheckVec3(lua_State* L, int idx) {
    ScriptVecValue v;
    if (!ScriptToVec(L, idx, &v) || v.n != 3) luaL_typeerror(L, idx, "vec3");
    return Vec3(float(v.v[0]), float(v.v[1]), float(v.v[2]));
}

Vec3 ScriptCheckFiniteVec3(lua_State* L, int idx, const char* what) {
    ScriptVecValue v;
    if (!ScriptToVec(L, idx, &v) || v.n != 3) luaL_typeerror(L, idx, "vec3");
    // Every component is checked before any is narrowed, so a refused vector yields no partial
    // result.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v.v[i]) || std::fabs(v.v[i]) > 3.0e38)
            luaL_error(L, "refused %s with a number that is not finite", what);
    return Vec3(float(v.v[0]), float(v.v[1]), float(v.v[2]));
}

void ScriptPushView(lua_State* L, int32_t entityId, ScriptViewField field) {
    ScriptView* v = static_cast<ScriptView*>(lua_newuserdatauv(L, sizeof(ScriptView), 0));
    v->id = entityId;
    // -1 marks that no position in the entity list is known yet.
    v->slot = -1;
    v->field = field;
    luaL_setmetatable(L, kViewMeta);
}

void ScriptWriteViewField(lua_State* L, int32_t entityId, ScriptViewField field, const ScriptVecValue& v) {
    // The size and finiteness checks come before the entity is fetched and before any float is
    // written, so a refused vector leaves the field unchanged. A null slot means no cached
    // position is used.
    const int dims = InfoOf(field).dims;
    if (v.n != dims) luaL_error(L, "expected a %s", VecName(dims));
    for (int i = 0; i < dims; ++i)
        if (!std::isfinite(v.v[i]) || std::fabs(v.v[i]) > 3.0e38)
            luaL_error(L, "refused a %s with a number that is not finite", VecName(dims));
    float* f = FieldFloats(L, entityId, nullptr, field);
    for (int i = 0; i < dims; ++i) f[i] = float(v.v[i]);
}
