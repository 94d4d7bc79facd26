/*
 * Runs the play session's Lua scripts. ScriptRuntimeStart opens one VM and loads the API. For each
 * enabled scripted entity it resolves the stored path once per session, compiles each file once
 * into a shared chunk, and runs that chunk in a new per-entity environment to get update and an
 * optional start. ScriptRuntimeTick advances play time, polls file stamps for hot reload, and
 * calls start once and then update every frame through registry refs held on each ScriptInstance;
 * a built-in behaviour runs instead where a script is missing or has an empty update. Every error
 * goes through Fail, which drops the instance's refs, records the message for the inspector and
 * logs each distinct line once; destroys queued during the frame are carried out in
 * ScriptRuntimeEndFrame.
 */
#include "editor/legacy/play/ScriptRuntime.h"

#include <lua.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/ScriptPaths.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/LuaApi.h"
#include "editor/legacy/play/LuaEntity.h"
#include "editor/legacy/play/LuaSandbox.h"
#include "editor/legacy/play/LuaVec.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SubtreeCopy.h"
#include "editor/legacy/scripting/ScriptChunk.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/legacy/scripting/ScriptProblems.h"
#include "engine/platform/FileSystem.h"

// Wall-clock seconds between stamp checks. It is read at session start and after each check, so a
// new value applies from the next check.
double g_scriptReloadCheckSeconds = 0.25;
// Read only by ScriptRuntimeStart when it opens the VM, so a change applies to the next session.
ScriptRuntimeLimits g_scriptRuntimeLimits;

namespace {

// Script files are read whole; nothing a person writes comes near this.
constexpr uint64_t kScriptMaxBytes = 1u << 20;

// Running has live refs to call. Builtin runs the entity's built-in behaviour instead of Lua.
// Failed calls nothing until the entity's script path changes or a hot reload succeeds.
enum class InstanceState { Running, Builtin, Failed };

struct ScriptInstance {
    int32_t id = -1;
    std::string scriptPath;  // as stored on the entity when it was loaded
    std::string file;        // the file it runs ("" when none was found)
    InstanceState state = InstanceState::Failed;
    BehaviourKind builtin = BehaviourKind::None;
    // Registry references into the session's state, LUA_NOREF when not held; they are released by
    // Fail, by ReleaseInstance and, on a successful reload, by LoadInEnvironment.
    int envRef = LUA_NOREF;
    int updateRef = LUA_NOREF;
    int startRef = LUA_NOREF;
    // Set before start is called, so a start that fails is not tried again; LoadScript leaves it
    // alone, so a reload does not run start a second time.
    bool started = false;
    std::string error;
};

// One compiled chunk per file, shared by every entity that runs it.
struct ScriptFile {
    // Each entity calls this same chunk with its own environment.
    int chunkRef = LUA_NOREF;
    bool ok = false;
    // When true and the entity's path names a built-in behaviour, the behaviour runs and no Lua
    // environment is made.
    bool emptyUpdate = false;
    ScriptError error;
    // FileStamp at compile time, compared in CheckHotReload.
    int64_t stamp = 0;
    std::string scriptPath;  // the stored path it was first loaded for (messages)
};

struct Session {
    ScriptVm* vm = nullptr;
    std::vector<ScriptInstance> instances;
    // Maps entity id to an index into instances, not a pointer, because instances grows as
    // entities appear.
    EntityIdMap<size_t> byId;
    // Keyed by the resolved file path, so different stored paths that lead to one file share a
    // chunk.
    std::map<std::string, ScriptFile> files;
    // Stored path -> where it leads, looked up once per session (a scene
    // of 1,000 coins names one script).
    struct Resolved {
        bool ok = false;
        RunnableScript script;
        std::string why;
    };
    // Keyed by stored path; failed resolutions are cached too, so a missing script is not looked
    // up again for every entity that names it.
    std::map<std::string, Resolved> resolved;
    std::vector<int32_t> destroyQueue;
    std::set<std::string> logged;  // error lines already logged this session
    // Sum of the tick's dt values, not wall time.
    double now = 0.0;
    double nextReloadCheck = 0.0;
};

// Null outside a session; the helpers in this namespace expect it to be set.
Session* s_session = nullptr;
// Lives outside Session so Stop does not clear it.
EntityIdMap<std::string> s_lastErrors;  // kept from the last session until the next

double WallSeconds() {
    using namespace std::chrono;
    // A steady clock, so system clock changes do not disturb the reload interval.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t FileStamp(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    // Combines the modification time in nanoseconds with the size shifted left by 40 bits, so a
    // change in either gives a different stamp. A file that cannot be stat'ed gives -1, so a file
    // that disappears after loading counts as changed.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + (int64_t(st.st_size) << 40);
}

// Resetting ref to LUA_NOREF makes a repeated call harmless, so callers can release an instance in
// any state.
void Unref(lua_State* L, int& ref) {
    if (ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

// Stops the script on this entity: its environment and functions are let go
// (their memory returns to the cap), its handle stays for other scripts.
void Fail(ScriptInstance& inst, const std::string& scriptPath, const ScriptError& err) {
    lua_State* L = s_session->vm->L;
    Unref(L, inst.envRef);
    Unref(L, inst.updateRef);
    Unref(L, inst.startRef);
    inst.state = InstanceState::Failed;
    std::string_view rest = err.message;
    // ScriptSplitError may take a line number from the message and narrow rest to the text after
    // it. A positive result wins over err.line, giving for example "Script error in coin.lua:12:
    // attempt to index nil".
    const int split = ScriptSplitError(err.message, scriptPath, &rest);
    const int line = split > 0 ? split : err.line;
    std::string text = "Script error in " + scriptPath;
    // A line of 0 or less adds no ":line" part.
    if (line > 0) text += ":" + std::to_string(line);
    text += ": " + std::string(rest);
    inst.error = text;
    s_lastErrors[inst.id] = text;
    // Problems are reported only when the stored path resolved to a file.
    if (!inst.file.empty()) ReportScriptRuntimeProblem(inst.file, line, std::string(rest));
    // One line per distinct error, however many entities share the script.
    if (s_session->logged.insert(text).second) Log(4, "%s", text.c_str());
}

void Fail(ScriptInstance& inst, const std::string& reason) {
    ScriptError err;
    err.message = reason;
    Fail(inst, inst.scriptPath, err);
}

// Returns the cached entry unless force is set. An entry that failed to read or compile is cached
// as well, so a broken file is not retried for each entity until a hot reload forces it;
// scriptPath keeps the stored path of the first loader.
ScriptFile& CompileFile(const std::string& path, const std::string& scriptPath, bool force) {
    ScriptFile& f = s_session->files[path];
    // A new entry has neither ok nor an error message, so only a file that was never tried goes
    // on.
    if (!force && (f.ok || !f.error.message.empty())) return f;
    lua_State* L = s_session->vm->L;
    Unref(L, f.chunkRef);
    f.ok = false;
    f.error = ScriptError();
    if (f.scriptPath.empty()) f.scriptPath = scriptPath;
    // The stamp is taken before the read, so an edit made while reading makes the file look
    // changed at the next check.
    f.stamp = FileStamp(path);
    std::string text;
    int sysErr = 0;
    const auto r = korvane::platform::ReadRegularFile(path, kScriptMaxBytes, text, &sysErr);
    if (r != korvane::platform::FileReadError::None) {
        f.error.message = "cannot read the script: " + korvane::platform::DescribeFileReadError(r, sysErr, kScriptMaxBytes);
        return f;
    }
    f.emptyUpdate = ScriptUpdateFunctionIsEmpty(text);
    if (!ScriptVmCompile(s_session->vm, text, scriptPath, &f.error)) return f;
    // luaL_ref pops the stack top, which is the chunk ScriptVmCompile pushed, and keeps it in the
    // registry.
    f.chunkRef = luaL_ref(L, LUA_REGISTRYINDEX);
    f.ok = true;
    return f;
}

// Converts one exported field into the Lua value that becomes a global of the entity's
// environment.
void PushFieldValue(lua_State* L, const ScriptField& f) {
    switch (f.fieldType) {
        case ScriptFieldType_Float: lua_pushnumber(L, f.fieldValue); break;
        case ScriptFieldType_Int:
            // Whole finite values below 9e15 in size become Lua integers, so 3.0 is pushed as 3;
            // values such as 2.5 or NaN stay numbers.
            if (std::isfinite(f.fieldValue) && f.fieldValue == std::floor(f.fieldValue) && std::fabs(f.fieldValue) < 9.0e15f)
                lua_pushinteger(L, lua_Integer(f.fieldValue));
            else lua_pushnumber(L, f.fieldValue);
            break;
        // Booleans are stored as floats; only values above 0.5 are true.
        case ScriptFieldType_Bool: lua_pushboolean(L, f.fieldValue > 0.5f); break;
        case ScriptFieldType_Text: lua_pushstring(L, f.stringValue); break;
        case ScriptFieldType_Choice: {
            // The option text at the stored index.
            const int index = ScriptFieldChoiceIndex(f);
            const char* p = f.extraText;
            for (int i = 0; i < index && p; ++i) {
                p = std::strchr(p, ';');
                if (p) ++p;
            }
            if (!p) p = "";
            const char* end = std::strchr(p, ';');
            lua_pushlstring(L, p, end ? size_t(end - p) : std::strlen(p));
            break;
        }
        case ScriptFieldType_Color: {
            ScriptVecValue v;
            // A colour is pushed as a four-component vector.
            v.n = 4;
            for (int i = 0; i < 4; ++i) v.v[i] = f.vectorValue[i];
            ScriptPushVec(L, v);
            break;
        }
        case ScriptFieldType_Vector:
            ScriptPushVec3(L, Vec3(f.vectorValue[0], f.vectorValue[1], f.vectorValue[2]));
            break;
        case ScriptFieldType_Entity: {
            const int32_t id = ScriptFieldEntityId(f);
            // An unset or deleted referent becomes nil.
            if (id >= 0 && EntityExists(id)) ScriptPushHandle(L, id);
            else lua_pushnil(L);
            break;
        }
        default: lua_pushnil(L); break;
    }
}

// Runs inside the protected call of LoadScript: the environment with the
// exported fields, the chunk run in it, the functions kept.
struct LoadJob {
    // Reaches LoadInEnvironment as the first argument of the protected call.
    ScriptInstance* inst;
    int chunkRef;
};

// Sets the field globals before the chunk runs, so its top-level code sees them. The chunk gets
// env as its only argument and must return the update function. Errors propagate to
// ScriptVmProtected, which reports them to LoadScript.
int LoadInEnvironment(lua_State* L) {
    LoadJob* job = static_cast<LoadJob*>(lua_touserdata(L, 1));
    ScriptInstance& inst = *job->inst;
    ScriptVm* vm = ScriptVmOf(L);
    ScriptPushHandle(L, inst.id);  // made before the script can ask for it
    lua_pop(L, 1);
    ScriptVmPushNewEnv(vm);
    const int env = lua_gettop(L);
    auto meta = g_scriptMeta.find(inst.id);
    if (meta != g_scriptMeta.end()) {
        const ScriptMeta& m = meta->second;
        // fieldCount is clamped to 0..kMaxScriptFields, so -1 reads no fields.
        const int n = m.fieldCount < 0 ? 0 : (m.fieldCount > kMaxScriptFields ? kMaxScriptFields : m.fieldCount);
        for (int i = 0; i < n; ++i) {
            // Fields without a name are skipped.
            if (!m.fields[i].fieldName[0]) continue;
            PushFieldValue(L, m.fields[i]);
            lua_setfield(L, env, m.fields[i].fieldName);
        }
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, job->chunkRef);
    lua_pushvalue(L, env);
    lua_call(L, 1, 1);
    if (!lua_isfunction(L, -1))
        return luaL_error(L, "the script must return its update function: return function(self, dt) ... end");
    const int update = luaL_ref(L, LUA_REGISTRYINDEX);
    // start is read from the environment after the chunk has run, so a start defined by its
    // top-level code is found.
    lua_getfield(L, env, "start");
    // A start that is not a function is popped and leaves no ref.
    const int start = lua_isfunction(L, -1) ? luaL_ref(L, LUA_REGISTRYINDEX) : (lua_pop(L, 1), LUA_NOREF);
    lua_pushvalue(L, env);
    const int envRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Only now, when nothing can fail: the old functions go.
    Unref(L, inst.updateRef);
    Unref(L, inst.startRef);
    Unref(L, inst.envRef);
    inst.updateRef = update;
    inst.startRef = start;
    inst.envRef = envRef;
    return 0;
}

// Loads (or reloads, keeping self and whether start ran) the entity's
// script from its current path.
void LoadScript(ScriptInstance& inst, const Entity& e, bool forceCompile) {
    // The new path is stored before anything can fail, so the tick's path comparison does not
    // reload again on every frame after a failure.
    inst.scriptPath = e.script.scriptPath;
    inst.builtin = BehaviourForScript(e.script.scriptPath);
    inst.error.clear();
    // Clears the entity's previous error before this attempt.
    s_lastErrors.erase(inst.id);
    auto [found, fresh] = s_session->resolved.try_emplace(inst.scriptPath);
    Session::Resolved& r = found->second;
    // Only the first entity with this stored path resolves it; later ones reuse the result and
    // reason.
    if (fresh) r.ok = ResolveRunnableScript(e.script.scriptPath, g_projectRoot, g_assetRoot, &r.script, &r.why);
    const RunnableScript& rs = r.script;
    const std::string& why = r.why;
    if (!r.ok) {
        inst.file.clear();
        // A scene from before scripts ran may name a behaviour's script that
        // is not there: the behaviour still runs.
        if (inst.builtin != BehaviourKind::None && why == kScriptNotFound) {
            inst.state = InstanceState::Builtin;
            return;
        }
        Fail(inst, why);
        return;
    }
    // Setting file lets CheckHotReload find this instance and lets Fail report problems against
    // the file.
    inst.file = rs.path;
    ScriptFile& f = CompileFile(rs.path, inst.scriptPath, forceCompile);
    if (!f.ok) {
        Fail(inst, inst.scriptPath, f.error);
        return;
    }
    // With an empty update, a path that names a built-in behaviour gets that behaviour instead of
    // the script.
    if (inst.builtin != BehaviourKind::None && f.emptyUpdate) {
        inst.state = InstanceState::Builtin;
        return;
    }
    // Called before the protected load, which reads the entity's entry in g_scriptMeta for its
    // field values.
    EnsureScriptMeta(inst.id);
    LoadJob job{&inst, f.chunkRef};
    ScriptError err;
    if (!ScriptVmProtected(s_session->vm, LoadInEnvironment, &job, &err)) {
        Fail(inst, inst.scriptPath, err);
        return;
    }
    // Running is reached only after a successful load.
    inst.state = InstanceState::Running;
}

// The pointer stays valid only until instances grows.
ScriptInstance* FindInstance(int32_t id) {
    auto it = s_session->byId.find(id);
    return it == s_session->byId.end() ? nullptr : &s_session->instances[it->second];
}

ScriptInstance& InstanceFor(const Entity& e) {
    if (ScriptInstance* inst = FindInstance(e.id)) return *inst;
    // A new instance starts Failed with an empty scriptPath, so the tick's path comparison loads
    // it the first time the entity is seen; any earlier reference into instances may be invalid
    // after emplace_back.
    s_session->byId[e.id] = s_session->instances.size();
    s_session->instances.emplace_back();
    s_session->instances.back().id = e.id;
    return s_session->instances.back();
}

// Calls the function at ref as fn(self, extra) with a fresh budget.
bool CallWithSelf(ScriptInstance& inst, int fnRef, bool passDt, double dt) {
    lua_State* L = s_session->vm->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
    ScriptPushHandle(L, inst.id);
    if (passDt) lua_pushnumber(L, dt);
    ScriptError err;
    // Two arguments (self, dt) or one (self).
    if (ScriptVmCall(s_session->vm, passDt ? 2 : 1, 0, &err)) return true;
    Fail(inst, inst.scriptPath, err);
    return false;
}

void CheckHotReload() {
    const double wall = WallSeconds();
    // The reload interval uses wall time, so reloads happen even while play time is scaled or
    // paused.
    if (wall < s_session->nextReloadCheck) return;
    s_session->nextReloadCheck = wall + g_scriptReloadCheckSeconds;
    std::vector<std::string> changed;
    // Changed paths are collected first, because reloading may add entries to files while it is
    // being walked.
    for (const auto& [path, f] : s_session->files)
        if (FileStamp(path) != f.stamp) changed.push_back(path);
    for (const std::string& path : changed) {
        ClearScriptRuntimeProblems(path);
        // Fields added or renamed in the new text become globals too.
        RefreshScriptMetaAfterSave(path);
        // Copied before the loop, which can insert into files.
        const std::string shown = s_session->files[path].scriptPath;
        bool reloaded = false, compiled = false;
        for (ScriptInstance& inst : s_session->instances) {
            if (inst.file != path) continue;
            const Entity* e = GetEnt(inst.id);
            if (!e || !e->hasScript || !e->script.hotReload) continue;
            // The first entity compiles the new text; the rest reuse it.
            LoadScript(inst, *e, !compiled);
            compiled = true;
            reloaded = reloaded || inst.state != InstanceState::Failed;
        }
        // Entities that do not hot reload keep their loaded code; the file's
        // stamp moves on so the change is not seen again.
        s_session->files[path].stamp = FileStamp(path);
        if (reloaded) Log(2, "Script reloaded: %s", shown.c_str());
    }
}

// Unlike Fail, this records no error; the instance stays in byId marked Failed, so lookups for its
// id find nothing to run.
void ReleaseInstance(lua_State* L, ScriptInstance& inst) {
    Unref(L, inst.envRef);
    Unref(L, inst.updateRef);
    Unref(L, inst.startRef);
    inst.state = InstanceState::Failed;
}

// Receives {dt, now} as its first argument.
int SetTimeProtected(lua_State* L) {
    const double* t = static_cast<const double*>(lua_touserdata(L, 1));
    ScriptSetTime(L, t[0], t[1]);
    return 0;
}

int OpenApiProtected(lua_State* L) {
    ScriptOpenApi(L);
    return 0;
}

template <class Fn>
void ForEachScripted(size_t count, Fn fn) {
    for (size_t i = 0; i < count && i < g_ents.size(); ++i) {
        const Entity& e = g_ents[i];
        if (!e.enabled || !e.hasScript || !e.script.scriptPath[0]) continue;
        fn(e.id);
    }
}

}  // namespace

void ScriptRuntimeStart() {
    // Stopping first makes a second Start a restart; errors from the previous session are cleared
    // only here.
    ScriptRuntimeStop();
    s_lastErrors.clear();
    ClearScriptRuntimeProblems();
    ScriptVm* vm = ScriptVmOpen(g_scriptRuntimeLimits.memoryCap, g_scriptRuntimeLimits.instructionBudget);
    if (!vm) {
        Log(4, "Scripts will not run: the script runtime could not start");
        return;
    }
    ScriptError err;
    // The API is opened under protection, so a raise while loading it is caught and the VM is
    // closed.
    if (!ScriptVmProtected(vm, OpenApiProtected, nullptr, &err)) {
        Log(4, "Scripts will not run: %s", err.message.c_str());
        ScriptVmClose(vm);
        return;
    }
    s_session = new Session;
    s_session->vm = vm;
    // The first stamp check comes one interval after start.
    s_session->nextReloadCheck = WallSeconds() + g_scriptReloadCheckSeconds;
    // Every script's chunk runs once now; start() comes before the first update.
    ForEachScripted(g_ents.size(), [](int32_t id) {
        const Entity* e = GetEnt(id);
        LoadScript(InstanceFor(*e), *e, false);
    });
}

void ScriptRuntimeStop() {
    if (!s_session) return;
    // Closing the VM frees every registry ref, so instances are not released one by one.
    ScriptVmClose(s_session->vm);
    delete s_session;
    s_session = nullptr;
}

bool ScriptRuntimeActive() { return s_session != nullptr; }

void ScriptRuntimeTick(float dt) {
    // Without a session, for example when the VM failed to open, the built-in behaviours still
    // run.
    if (!s_session) {
        RunBehaviours(dt);
        return;
    }
    s_session->now += dt;
    const double times[2] = {dt, s_session->now};
    // The result is ignored; the scripts then see the previous time values.
    ScriptVmProtected(s_session->vm, SetTimeProtected, const_cast<double*>(times), nullptr);
    CheckHotReload();
    // Shared by every built-in behaviour in this frame, starting as not looked up.
    int32_t player = kPlayerNotLookedUp;
    // Entities spawned during the frame are appended past `count`: their
    // scripts start next frame.
    ForEachScripted(g_ents.size(), [&](int32_t id) {
        Entity* e = GetEnt(id);
        // Checked again because an earlier script this frame may have disabled the entity or
        // removed its script.
        if (!e || !e->enabled || !e->hasScript) return;
        ScriptInstance& inst = InstanceFor(*e);
        // A path changed by the editor or by a script reloads that entity only.
        if (inst.scriptPath != e->script.scriptPath) LoadScript(inst, *e, false);
        switch (inst.state) {
            case InstanceState::Builtin:
                // Looked up again because LoadScript runs script code that may grow g_ents and
                // invalidate e.
                if ((e = GetEnt(id))) RunBuiltinBehaviour(*e, inst.builtin, &player, dt);
                break;
            case InstanceState::Running:
                if (!inst.started) {
                    inst.started = true;
                    // If start fails, update is skipped for this frame and later frames, since the
                    // instance is now Failed.
                    if (inst.startRef != LUA_NOREF && !CallWithSelf(inst, inst.startRef, false, 0)) return;
                }
                // Scripts may have spawned entities: the instance list may
                // have grown, so look the instance up again.
                if (ScriptInstance* again = FindInstance(id); again && again->state == InstanceState::Running)
                    CallWithSelf(*again, again->updateRef, true, dt);
                break;
            case InstanceState::Failed: break;
        }
    });
}

void ScriptRuntimeQueueDestroy(int32_t entityId) {
    // Ignored when no session is running.
    if (s_session) s_session->destroyQueue.push_back(entityId);
}

void ScriptRuntimeEndFrame() {
    if (!s_session || s_session->destroyQueue.empty()) return;
    std::vector<int32_t> queue;
    // Taken out of the session, leaving the queue empty for the next frame.
    queue.swap(s_session->destroyQueue);
    lua_State* L = s_session->vm->L;
    for (int32_t id : queue) {
        // Skips an id queued twice or already removed inside an earlier subtree.
        if (!EntityExists(id)) continue;
        // Field data and Lua refs for every entity in the subtree are dropped before RemoveEnt
        // removes it.
        for (const SubtreeEntry& s : CollectSubtree(id)) {
            g_scriptMeta.erase(s.id);
            if (ScriptInstance* inst = FindInstance(s.id)) ReleaseInstance(L, *inst);
        }
        RemoveEnt(id);
    }
}

ScriptCallResult ScriptRuntimeCall(int32_t entityId, const char* name, std::initializer_list<ScriptArg> args) {
    if (!s_session || !name) return ScriptCallResult::NoScript;
    ScriptInstance* inst = FindInstance(entityId);
    // Built-in, failed and released instances, and entities already removed, all give NoScript.
    if (!inst || inst->state != InstanceState::Running || !EntityExists(entityId)) return ScriptCallResult::NoScript;
    struct CallJob {
        ScriptInstance* inst;
        const char* name;
        std::initializer_list<ScriptArg> args;
        bool found = false;
    } job{inst, name, args};
    ScriptError err;
    const bool ok = ScriptVmProtected(
        s_session->vm,
        [](lua_State* L) -> int {
            CallJob* j = static_cast<CallJob*>(lua_touserdata(L, 1));
            lua_rawgeti(L, LUA_REGISTRYINDEX, j->inst->envRef);
            lua_getfield(L, -1, j->name);
            // A missing callback is not an error; found stays false and the result is NoCallback.
            if (!lua_isfunction(L, -1)) return 0;
            j->found = true;
            ScriptPushHandle(L, j->inst->id);
            for (const ScriptArg& a : j->args) {
                switch (a.kind) {
                    case ScriptArg::Kind::Nil: lua_pushnil(L); break;
                    case ScriptArg::Kind::Number: lua_pushnumber(L, a.number); break;
                    // Booleans are carried in number; any nonzero value is true.
                    case ScriptArg::Kind::Bool: lua_pushboolean(L, a.number != 0); break;
                    case ScriptArg::Kind::Entity:
                        // An entity that no longer exists is passed as nil.
                        if (EntityExists(a.entity)) ScriptPushHandle(L, a.entity);
                        else lua_pushnil(L);
                        break;
                    case ScriptArg::Kind::Vec3: ScriptPushVec3(L, a.vec); break;
                    case ScriptArg::Kind::Text: lua_pushlstring(L, a.text.data(), a.text.size()); break;
                }
            }
            // Plus one for self.
            lua_call(L, int(j->args.size()) + 1, 0);
            return 0;
        },
        &job, &err);
    if (ok) return job.found ? ScriptCallResult::Called : ScriptCallResult::NoCallback;
    // A raise stops the script just as an error in update does.
    Fail(*inst, inst->scriptPath, err);
    return ScriptCallResult::Failed;
}

void ScriptRuntimeForgetErrors() {
    s_lastErrors.clear();
    ClearScriptRuntimeProblems();
}

std::string ScriptRuntimeErrorFor(int32_t entityId) {
    auto it = s_lastErrors.find(entityId);
    return it == s_lastErrors.end() ? std::string() : it->second;
}

// With collectFirst, a full collection runs first, so the figure counts only memory that is still
// held.
size_t ScriptRuntimeMemoryBytes(bool collectFirst) {
    if (!s_session) return 0;
    if (collectFirst) lua_gc(s_session->vm->L, LUA_GCCOLLECT);
    return s_session->vm->memory.used;
}

// Seconds of play, or 0 when no session is running.
double ScriptRuntimeTime() { return s_session ? s_session->now : 0.0; }
