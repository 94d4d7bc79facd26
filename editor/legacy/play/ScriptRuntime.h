#pragma once
// The scripts of a play session. One Lua state (LuaSandbox) is opened at
// Play and at the built game's start and closed at Stop. A script file is a
// chunk that returns its update function(self, dt); for every enabled entity
// with a script it runs once in an environment of the entity's own, whose
// globals are the script's exported fields with this entity's values. If the
// environment defines start(self), it is called once before the first
// update; the update then runs every play frame in scene order, in the slot
// of the built-in behaviours. An error (syntax, runtime, budget, memory)
// stops that script on that entity only, with one log line. Headless.
//
//   ScriptRuntimeStart / ScriptRuntimeStop   the session (Play, Stop)
//   ScriptRuntimeActive
//   ScriptRuntimeTick(dt)                    start() and update of every script, scene order
//   ScriptRuntimeEndFrame()                  what scene.destroy queued goes, with subtrees
//   ScriptRuntimeCall(id, name, args)        another callback of an entity's script
//   ScriptRuntimeErrorFor(id)                the error that stopped an entity's script
//   ScriptRuntimeMemoryBytes                 the state's memory (benchmarks, tests)
//   ScriptRuntimeTime                        time.now: seconds of play
//   g_scriptReloadCheckSeconds               how often files are checked for hot reload
//   g_scriptRuntimeLimits                    memory cap and instruction budget
//
// The API scripts see is in LuaApi (scene, input, time), LuaEntity (handles)
// and LuaVec (vec3, vec4).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "editor/legacy/scene/KorvaneMath.h"

void ScriptRuntimeStart();
void ScriptRuntimeStop();
bool ScriptRuntimeActive();

void ScriptRuntimeTick(float dt);
void ScriptRuntimeEndFrame();

// An argument of a callback: a number, a boolean, an entity (its handle, or
// nil when it is gone), a vec3 or a text.
struct ScriptArg {
    enum class Kind { Nil, Number, Bool, Entity, Vec3, Text } kind = Kind::Nil;
    double number = 0;
    int32_t entity = -1;
    Vec3 vec;
    std::string text;

    static ScriptArg Num(double v) { ScriptArg a; a.kind = Kind::Number; a.number = v; return a; }
    static ScriptArg Flag(bool v) { ScriptArg a; a.kind = Kind::Bool; a.number = v ? 1 : 0; return a; }
    static ScriptArg Ent(int32_t id) { ScriptArg a; a.kind = Kind::Entity; a.entity = id; return a; }
    static ScriptArg V3(const Vec3& v) { ScriptArg a; a.kind = Kind::Vec3; a.vec = v; return a; }
    static ScriptArg Str(std::string v) { ScriptArg a; a.kind = Kind::Text; a.text = std::move(v); return a; }
};

enum class ScriptCallResult {
    NoScript,    // no running script on the entity (none, stopped by an error, a built-in)
    NoCallback,  // the script's environment does not define the function
    Called,
    Failed,      // it raised: the script is stopped, as for an error in update
};

// Calls name(self, args...) from the entity's script environment under the
// same budget and fault rules as update. For simulation steps that report
// to scripts (collisions and triggers).
ScriptCallResult ScriptRuntimeCall(int32_t entityId, const char* name, std::initializer_list<ScriptArg> args = {});

// "" when the entity's script runs (or has none). Kept after Stop until the
// next Play, so the inspector can still show why a script stopped.
std::string ScriptRuntimeErrorFor(int32_t entityId);
// A scene replacement: its ids name other entities, so old errors go.
void ScriptRuntimeForgetErrors();

// collectFirst: a full garbage collection first (what is still held).
size_t ScriptRuntimeMemoryBytes(bool collectFirst = false);
double ScriptRuntimeTime();

// Scripts queued by scene.destroy this frame (cleared by EndFrame).
void ScriptRuntimeQueueDestroy(int32_t entityId);

extern double g_scriptReloadCheckSeconds;

// The memory cap of the session's state and the instruction budget of one
// call (the fuzz target runs with a smaller budget to try more inputs).
struct ScriptRuntimeLimits {
    size_t memoryCap = 64u << 20;
    uint64_t instructionBudget = 10'000'000;
};
extern ScriptRuntimeLimits g_scriptRuntimeLimits;
