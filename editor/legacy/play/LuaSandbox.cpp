#include "editor/legacy/play/LuaSandbox.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/play/LuaPatterns.h"

namespace {

void DefaultPrint(const std::string& source, const std::string& line) {
    Log(2, "%s: %s", source.c_str(), line.c_str());
}
ScriptPrintSink s_printSink = DefaultPrint;

constexpr size_t kPrintMaxBytes = 4096;

int Panic(lua_State* L) {
    // Every entry into the state is protected; reaching this is a bug.
    std::fprintf(stderr, "script runtime: unprotected Lua error: %s\n", lua_tostring(L, -1));
    std::abort();
}

void CountHook(lua_State* L, lua_Debug*) {
    ScriptVm* vm = ScriptVmOf(L);
    vm->spent += vm->overBudget ? 1 : kScriptHookStep;
    if (!vm->overBudget && vm->spent <= vm->budget) return;
    if (!vm->overBudget) {
        // From now on every instruction raises, so a pcall in the script
        // cannot swallow the error and run on.
        vm->overBudget = true;
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "instruction budget exceeded (more than %d instructions in one call)", int(vm->budget));
}

// "prefix:digits: " where prefix is a (possibly cut) prefix of chunkName.
// Returns the line and sets rest to the text after it; 0 when absent.
int SplitPosition(std::string_view message, std::string_view chunkName, std::string_view* rest) {
    for (size_t colon = message.find(':'); colon != std::string_view::npos; colon = message.find(':', colon + 1)) {
        const std::string_view prefix = message.substr(0, colon);
        if (prefix.size() > chunkName.size()) break;
        // Long names are cut in messages: a prefix of the name counts.
        if (prefix.empty() || chunkName.substr(0, prefix.size()) != prefix) continue;
        size_t p = colon + 1;
        int line = 0;
        while (p < message.size() && message[p] >= '0' && message[p] <= '9' && line < 100000000)
            line = line * 10 + (message[p++] - '0');
        if (p == colon + 1 || p >= message.size() || message[p] != ':') continue;
        ++p;
        if (p < message.size() && message[p] == ' ') ++p;
        if (rest) *rest = message.substr(p);
        return line;
    }
    return 0;
}

// The first script frame on the stack (a Lua function of a named chunk).
bool ScriptFrame(lua_State* L, int firstLevel, lua_Debug* ar) {
    for (int level = firstLevel; lua_getstack(L, level, ar); ++level) {
        if (!lua_getinfo(L, "Sl", ar)) continue;
        if (ar->currentline > 0 && ar->source && (ar->source[0] == '=' || ar->source[0] == '@')) return true;
    }
    return false;
}

// Errors raised by the API name no line (they come from C): the handler adds
// the line of the script that was running.
int MessageHandler(lua_State* L) {
    // Lua runs a message handler with hooks off: no script code (such as
    // an error object's __tostring) may run here.
    const char* msg = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER
                          ? lua_tostring(L, 1)
                          : lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    lua_Debug ar;
    if (!ScriptFrame(L, 1, &ar)) return 1;
    const char* name = ar.source + 1;
    if (SplitPosition(msg, name, nullptr) > 0) return 1;
    lua_pushfstring(L, "%s:%d: %s", name, ar.currentline, msg);
    return 1;
}

// ---- The library as scripts see it -----------------------------------------

int ReadOnlyNewIndex(lua_State* L) {
    return luaL_error(L, "attempt to modify read-only table '%s'", lua_tostring(L, lua_upvalueindex(1)));
}

int NextOf(lua_State* L) {
    lua_settop(L, 2);
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

int ReadOnlyPairs(lua_State* L) {
    lua_pushcfunction(L, NextOf);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnil(L);
    return 3;
}

bool IsProtected(lua_State* L, int idx) {
    ScriptVm* vm = ScriptVmOf(L);
    idx = lua_absindex(L, idx);
    lua_rawgeti(L, LUA_REGISTRYINDEX, vm->protectedRef);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    const bool marked = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return marked;
}

int SafeRawset(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    if (IsProtected(L, 1)) return luaL_error(L, "rawset is not allowed on this table");
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// Lua runs a message handler before the stack unwinds and with hooks off,
// where the instruction budget cannot stop it. Here the handler runs after
// the failed call has returned, under the budget like any other code; it
// sees the same error value (scripts have no debug library to look at the
// stack with).
int SafeXpcall(lua_State* L) {
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_insert(L, 1);  // the handler below everything
    lua_remove(L, 3);  // f is now at 2, its arguments after it
    const int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0);
    if (status == LUA_OK) {
        lua_pushboolean(L, 1);
        lua_replace(L, 1);  // true in place of the handler
        return lua_gettop(L);
    }
    lua_pushvalue(L, 1);
    lua_insert(L, -2);
    lua_pcall(L, 1, 1, 0);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// Finalizers would run script code in the middle of other scripts' calls,
// outside any budget of their own: a metatable with __gc is refused.
int SafeSetmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool gc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (gc) return luaL_error(L, "metatables with __gc are not allowed");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// The environment of the function that called load: its local or upvalue
// named _ENV.
bool PushCallerEnv(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 1, &ar)) return false;
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(L, &ar, i);
        if (!name) break;
        if (std::strcmp(name, "_ENV") == 0 && lua_istable(L, -1)) return true;
        lua_pop(L, 1);
    }
    if (!lua_getinfo(L, "f", &ar)) return false;
    for (int i = 1;; ++i) {
        const char* name = lua_getupvalue(L, -1, i);
        if (!name) break;
        if (std::strcmp(name, "_ENV") == 0 && lua_istable(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

int SafeLoad(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) return luaL_error(L, "load accepts only a text chunk given as a string");
    size_t len = 0;
    const char* text = lua_tolstring(L, 1, &len);
    const char* mode = luaL_optstring(L, 3, "t");
    if (!std::strchr(mode, 't') || std::strchr(mode, 'b')) {
        lua_pushnil(L);
        lua_pushstring(L, "binary chunks are not allowed");
        return 2;
    }
    if (len > kScriptLoadMaxBytes) {
        lua_pushnil(L);
        lua_pushfstring(L, "chunk larger than the %d-byte limit", int(kScriptLoadMaxBytes));
        return 2;
    }
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    const bool hasEnv = !lua_isnone(L, 4);
    if (luaL_loadbufferx(L, text, len, chunkName, "t") != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (hasEnv) lua_pushvalue(L, 4);
    else if (!PushCallerEnv(L)) ScriptVmPushNewEnv(ScriptVmOf(L));
    if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    return 1;
}

int SafeCollectGarbage(lua_State* L) {
    const char* opt = luaL_optstring(L, 1, "collect");
    if (std::strcmp(opt, "count") != 0) return luaL_error(L, "collectgarbage: only \"count\" is allowed");
    const int kb = lua_gc(L, LUA_GCCOUNT, 0), bytes = lua_gc(L, LUA_GCCOUNTB, 0);
    lua_pushnumber(L, double(kb) + double(bytes) / 1024.0);
    return 1;
}

int SafePrint(lua_State* L) {
    const int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n && line.size() < kPrintMaxBytes; ++i) {
        size_t len = 0;
        const char* s = luaL_tolstring(L, i, &len);
        if (i > 1) line += '\t';
        line.append(s, std::min(len, kPrintMaxBytes - std::min(line.size(), kPrintMaxBytes)));
        lua_pop(L, 1);
    }
    lua_Debug ar;
    const std::string source = ScriptFrame(L, 1, &ar) ? std::string(ar.source + 1) : std::string("script");
    if (s_printSink) s_printSink(source, line);
    return 0;
}

int SafeSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (luaL_len(L, 1) > lua_Integer(kScriptMaxSortLength))
        return luaL_error(L, "table.sort: lists longer than %d elements are refused", int(kScriptMaxSortLength));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

// Pushes a fresh table with the named fields of the table at src.
void CopyFields(lua_State* L, int src, const char* const* names) {
    src = lua_absindex(L, src);
    lua_newtable(L);
    for (const char* const* n = names; *n; ++n) {
        lua_getfield(L, src, *n);
        lua_setfield(L, -2, *n);
    }
}

int OpenSandbox(lua_State* L) {
    ScriptVm* vm = static_cast<ScriptVm*>(lua_touserdata(L, 1));
    lua_settop(L, 0);

    lua_newtable(L);  // the protected set, weak keys
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    vm->protectedRef = luaL_ref(L, LUA_REGISTRYINDEX);

    luaL_requiref(L, "_G", luaopen_base, 0);  // 1: the base library
    static const char* const kBase[] = {"assert", "error",  "getmetatable", "ipairs",   "next",         "pairs",
                                        "pcall",  "rawequal", "rawget",     "rawlen",   "select",       "tonumber",
                                        "tostring", "type",     nullptr};
    CopyFields(L, 1, kBase);  // 2: the API table
    const int api = 2;
    lua_pushcfunction(L, SafeRawset);
    lua_setfield(L, api, "rawset");
    lua_getfield(L, 1, "setmetatable");
    lua_pushcclosure(L, SafeSetmetatable, 1);
    lua_setfield(L, api, "setmetatable");
    lua_pushcfunction(L, SafeLoad);
    lua_setfield(L, api, "load");
    lua_pushcfunction(L, SafeXpcall);
    lua_setfield(L, api, "xpcall");
    lua_pushcfunction(L, SafeCollectGarbage);
    lua_setfield(L, api, "collectgarbage");
    lua_pushcfunction(L, SafePrint);
    lua_setfield(L, api, "print");
    lua_pushvalue(L, api);
    vm->apiRef = luaL_ref(L, LUA_REGISTRYINDEX);

    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 0);
    // Scripts written before (and copies seeded into projects) call atan2;
    // Lua 5.4's two-argument atan is the same function.
    lua_getfield(L, -1, "atan");
    lua_setfield(L, -2, "atan2");
    ScriptVmPushReadOnly(vm, -1, "math");
    lua_setfield(L, api, "math");
    lua_pop(L, 1);

    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 0);
    const int str = lua_gettop(L);
    lua_pushnil(L);
    lua_setfield(L, str, "dump");
    ScriptInstallPatternFunctions(L, str);
    // The string metatable's __index is the library itself: hiding the
    // metatable keeps one script from changing strings for all.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushliteral(L, "protected");
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    ScriptVmPushReadOnly(vm, str, "string");
    lua_setfield(L, api, "string");
    lua_pop(L, 1);

    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 0);
    lua_getfield(L, -1, "sort");
    lua_pushcclosure(L, SafeSort, 1);
    lua_setfield(L, -2, "sort");
    ScriptVmPushReadOnly(vm, -1, "table");
    lua_setfield(L, api, "table");
    lua_pop(L, 1);

    luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 0);
    ScriptVmPushReadOnly(vm, -1, "utf8");
    lua_setfield(L, api, "utf8");
    lua_pop(L, 1);

    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    static const char* const kOs[] = {"clock", "time", nullptr};
    CopyFields(L, -1, kOs);
    ScriptVmPushReadOnly(vm, -1, "os");
    lua_setfield(L, api, "os");
    lua_pop(L, 2);

    lua_newtable(L);  // the metatable of every environment
    lua_pushvalue(L, api);
    lua_setfield(L, -2, "__index");
    lua_pushliteral(L, "environment");
    lua_setfield(L, -2, "__metatable");
    vm->envMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Nothing should reach the real globals; if anything does, it finds
    // the API and cannot change it.
    ScriptVmPushReadOnly(vm, api, "_G");
    lua_rawseti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    // The library entries requiref left in the registry's loaded table.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    return 0;
}

// Feeds the compiler the environment line first, then the script, so the
// script's line numbers stay as they are.
struct ChunkReader {
    std::string_view parts[2];
    int next = 0;
};

const char* ReadChunk(lua_State*, void* ud, size_t* size) {
    ChunkReader* r = static_cast<ChunkReader*>(ud);
    while (r->next < 2) {
        std::string_view part = r->parts[r->next++];
        if (part.empty()) continue;
        *size = part.size();
        return part.data();
    }
    *size = 0;
    return nullptr;
}

}  // namespace

ScriptVm* ScriptVmOf(lua_State* L) { return *static_cast<ScriptVm**>(lua_getextraspace(L)); }

ScriptVm* ScriptVmOpen(size_t memoryCap, uint64_t budget) {
    ScriptVm* vm = new ScriptVm;
    vm->memory.cap = memoryCap;
    vm->budget = budget;
    vm->L = lua_newstate(ScriptCappedAlloc, &vm->memory);
    if (!vm->L) {
        delete vm;
        return nullptr;
    }
    *static_cast<ScriptVm**>(lua_getextraspace(vm->L)) = vm;
    lua_atpanic(vm->L, Panic);
    ScriptError err;
    if (!ScriptVmProtected(vm, OpenSandbox, vm, &err)) {
        Log(4, "The script runtime could not start: %s", err.message.c_str());
        ScriptVmClose(vm);
        return nullptr;
    }
    lua_sethook(vm->L, CountHook, LUA_MASKCOUNT, kScriptHookStep);
    return vm;
}

void ScriptVmClose(ScriptVm* vm) {
    if (!vm) return;
    if (vm->L) lua_close(vm->L);
    delete vm;
}

bool ScriptVmCompile(ScriptVm* vm, std::string_view text, const std::string& chunkName, ScriptError* err) {
    lua_State* L = vm->L;
    ChunkReader reader;
    reader.parts[0] = "local _ENV = ...; ";
    reader.parts[1] = text;
    const std::string name = "=" + chunkName;
    const int status = lua_load(L, ReadChunk, &reader, name.c_str(), "t");
    if (status == LUA_OK) return true;
    if (err) {
        const char* msg = lua_tostring(L, -1);
        err->message = status == LUA_ERRMEM ? "not enough memory (the scripts' memory limit was reached)"
                                            : (msg ? msg : "could not compile");
        err->line = ScriptSplitError(err->message, chunkName, nullptr);
    }
    lua_pop(L, 1);
    return false;
}

bool ScriptVmCall(ScriptVm* vm, int nargs, int nresults, ScriptError* err) {
    lua_State* L = vm->L;
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, MessageHandler);
    lua_insert(L, base);
    vm->spent = 0;
    vm->overBudget = false;
    const int status = lua_pcall(L, nargs, nresults, base);
    if (vm->overBudget) lua_sethook(L, CountHook, LUA_MASKCOUNT, kScriptHookStep);
    vm->overBudget = false;
    lua_remove(L, base);
    if (status == LUA_OK) return true;
    if (err) {
        const char* msg = lua_tostring(L, -1);
        if (status == LUA_ERRMEM) err->message = "not enough memory (the scripts' memory limit was reached)";
        else err->message = msg ? msg : "unknown error";
        err->line = 0;  // the caller knows which chunk: ScriptSplitError
    }
    lua_pop(L, 1);
    return false;
}

bool ScriptVmProtected(ScriptVm* vm, int (*fn)(lua_State*), void* ud, ScriptError* err) {
    lua_pushcfunction(vm->L, fn);
    lua_pushlightuserdata(vm->L, ud);
    return ScriptVmCall(vm, 1, 0, err);
}

void ScriptVmPushNewEnv(ScriptVm* vm) {
    lua_newtable(vm->L);
    lua_rawgeti(vm->L, LUA_REGISTRYINDEX, vm->envMetaRef);
    lua_setmetatable(vm->L, -2);
}

void ScriptVmPushApi(ScriptVm* vm) { lua_rawgeti(vm->L, LUA_REGISTRYINDEX, vm->apiRef); }

void ScriptVmMarkProtected(ScriptVm* vm, int idx) {
    lua_State* L = vm->L;
    idx = lua_absindex(L, idx);
    lua_rawgeti(L, LUA_REGISTRYINDEX, vm->protectedRef);
    lua_pushvalue(L, idx);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void ScriptVmPushReadOnly(ScriptVm* vm, int idx, const char* name) {
    lua_State* L = vm->L;
    idx = lua_absindex(L, idx);
    lua_newtable(L);  // the view
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, idx);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, ReadOnlyNewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, idx);
    lua_pushcclosure(L, ReadOnlyPairs, 1);
    lua_setfield(L, -2, "__pairs");
    lua_pushliteral(L, "read-only");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    ScriptVmMarkProtected(vm, -1);
}

void ScriptSetPrintSink(ScriptPrintSink sink) { s_printSink = sink ? sink : DefaultPrint; }

int ScriptSplitError(std::string_view message, std::string_view chunkName, std::string_view* rest) {
    return SplitPosition(message, chunkName, rest);
}
