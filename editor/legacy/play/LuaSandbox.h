#pragma once
// The Lua state of one play session, closed to everything outside the scene:
// a memory cap for the whole state, an instruction budget for every call,
// and a standard library cut down to what cannot reach files, programs or
// other scripts. Headless; the API of the scene is added by LuaApi.
//
//   ScriptVm                      the state with its cap, budget and shared tables
//   ScriptVmOpen / ScriptVmClose  one per session
//   ScriptVmOf(L)                 the ScriptVm a lua_State belongs to
//   ScriptVmCompile               text (never binary) as a chunk run in an environment given to it
//   ScriptVmCall                  a protected call under a fresh budget; the error with its line
//   ScriptVmProtected             engine work on the state under pcall (memory may run out)
//   ScriptVmPushNewEnv            an entity's environment: its own globals over the shared API
//   ScriptVmProtect               makes a table read-only for scripts (rawset refused too)
//   ScriptSetPrintSink            where print() lines go
//
// What scripts get: assert error getmetatable ipairs next pairs pcall
// rawequal rawget rawlen rawset select setmetatable tonumber tostring type
// xpcall print (rawset refuses library tables and entity handles,
// setmetatable refuses metatables with __gc); load (text chunks only, at most kScriptLoadMaxBytes, in the
// caller's environment unless one is given); collectgarbage("count") only;
// the math, string, table and utf8 libraries as read-only tables (the
// string library's pattern functions limited as LuaPatterns.h says, no
// string.dump; table.sort refuses lists longer than kScriptMaxSortLength);
// os.clock and os.time. The string metatable cannot be read or changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/legacy/scripting/ScriptChunk.h"

struct lua_State;

constexpr size_t kScriptMemoryCap = 64u << 20;
constexpr uint64_t kScriptInstructionBudget = 10'000'000;
constexpr size_t kScriptLoadMaxBytes = 1u << 20;
constexpr size_t kScriptMaxSortLength = 1u << 20;
// How often (in VM instructions) the budget is counted.
constexpr int kScriptHookStep = 1000;

struct ScriptVm {
    lua_State* L = nullptr;
    ScriptMemoryCap memory{0, kScriptMemoryCap};  // the allocator's count and cap
    uint64_t budget = kScriptInstructionBudget;
    uint64_t spent = 0;
    bool overBudget = false;  // set by the hook; it raises until the call returns
    int apiRef = -1;          // registry: the shared API table (env fallback)
    int envMetaRef = -1;      // registry: the metatable of every environment
    int protectedRef = -1;    // registry: weak set of tables rawset refuses
};

struct ScriptError {
    std::string message;  // "Scripts/Mover.fs:12: attempt to index a nil value"
    int line = 0;         // 0 when the message names no line of a script
};

// Null when the state cannot be created.
ScriptVm* ScriptVmOpen(size_t memoryCap = kScriptMemoryCap, uint64_t budget = kScriptInstructionBudget);
void ScriptVmClose(ScriptVm* vm);
ScriptVm* ScriptVmOf(lua_State* L);

// Compiles text in text mode as a chunk named chunkName (messages read
// "chunkName:line: ..."). The chunk takes its environment as its first
// argument, so one compiled chunk serves every entity. On success the
// function is pushed; on failure nothing is pushed and err is filled.
bool ScriptVmCompile(ScriptVm* vm, std::string_view text, const std::string& chunkName, ScriptError* err);

// lua_pcall of the function below its nargs arguments, with a fresh
// instruction budget and a message handler that adds the script line to
// errors raised by the API. On failure the stack is as before the function
// was pushed and err is filled.
bool ScriptVmCall(ScriptVm* vm, int nargs, int nresults, ScriptError* err);

// Runs fn(L) with ud as its only argument (a light userdata) under pcall,
// so work that allocates cannot escape as an unprotected error when the cap
// is reached. fn returns nothing on the stack.
bool ScriptVmProtected(ScriptVm* vm, int (*fn)(lua_State*), void* ud, ScriptError* err);

// Pushes a new environment table: globals of its own, misses fall back to the
// shared API, its metatable hidden.
void ScriptVmPushNewEnv(ScriptVm* vm);
// Pushes the shared API table, for the API units to fill at start.
void ScriptVmPushApi(ScriptVm* vm);

// Marks the table at idx as one rawset refuses (library tables, handles).
void ScriptVmMarkProtected(ScriptVm* vm, int idx);
// Replaces the table at idx by a read-only view of it named name: reads go
// through, writes (also rawset) raise "attempt to modify read-only table".
void ScriptVmPushReadOnly(ScriptVm* vm, int idx, const char* name);

// Where print() goes: source is the chunk name of the calling script
// ("Scripts/Mover.fs"), line the values joined by tabs.
using ScriptPrintSink = void (*)(const std::string& source, const std::string& line);
void ScriptSetPrintSink(ScriptPrintSink sink);

// The script line an error message starts with ("name:12: ...", the name
// possibly cut as Lua cuts long chunk names), 0 if none; rest, when given,
// receives the text after the position.
int ScriptSplitError(std::string_view message, std::string_view chunkName, std::string_view* rest);
