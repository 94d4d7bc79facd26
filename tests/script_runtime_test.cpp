// The script runtime on scenes built here, with scripts the tests write into
// a temporary project: the API (each call on a real scene, writes through
// handles, spawn and destroy, then Stop), hostile scripts beside a
// well-behaved one that must keep running, the exported fields as globals,
// hot reload during play, script paths that lead out of the project, the
// callback entry for simulation steps, and the memory a stopped script gives
// back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/LuaApi.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptProblems.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScriptPlay.h"

using namespace korvane::test;

namespace {

// Fixture on the shared play-mode support. A script's `print` output is looked for in the log as
// its stored path, then ": ", then the printed text.
class ScriptRuntimeTest : public ScriptPlayTest {
protected:
    // "ok" printed by a script that reached its end.
    static bool Printed(const std::string& scriptPath, const std::string& text) {
        return LoggedLine(scriptPath + ": " + text, 2);
    }
};

// ---- the API, call by call -----------------------------------------------------

struct ApiCase {
    const char* what;
    // Pasted inside a generated update function that first binds `other` to `scene.find('Other')`.
    const char* script;  // the update function's body; `other` is the entity "Other"
    int frames;
    // Receives ids rather than pointers and reads entities through `E` after the frames have run.
    std::function<void(int32_t self, int32_t other)> check;
};

TEST_F(ScriptRuntimeTest, ApiCallsOnARealScene) {
    // Each case runs its body for the given number of 0.02-second frames. For example, the
    // self-storage case runs four frames: `count` and `seen` both reach 4, so position.x is 4 + 4
    // = 8.
    const ApiCase cases[] = {
        {"a view kept in a variable stays live and writes the entity",
         "local p = self.transform.position\n p.x = p.x + 1\n p.z = 2", 3,
         [](int32_t s, int32_t) { EXPECT_EQ(E(s).transform.position.x, 3.0f); EXPECT_EQ(E(s).transform.position.z, 2.0f); }},
        {"vec3(v) copies: writing the copy leaves the entity alone",
         "local c = vec3(self.transform.position)\n c.x = 9\n assert(self.transform.position.x == 0)", 1,
         [](int32_t s, int32_t) { EXPECT_EQ(E(s).transform.position.x, 0.0f); }},
        {"assigning a vec3 to position, rotation and scale writes all three",
         "local t = self.transform\n t.position = vec3(1, 2, 3)\n t.rotation = vec3(0, 90, 0)\n t.scale = t.position", 1,
         [](int32_t s, int32_t) {
             EXPECT_EQ(E(s).transform.position.y, 2.0f);
             EXPECT_EQ(E(s).transform.rotation.y, 90.0f);
             // Scale was assigned from the position (1, 2, 3), so its z is 3.
             EXPECT_EQ(E(s).transform.scale.z, 3.0f);
         }},
        {"vector arithmetic, comparison and methods",
         "local v = vec3(1, 2, 3) + vec3(1, 1, 1) * 2 - (-vec3(0, 0, 1))\n"
         "assert(v == vec3(3, 4, 6) and v ~= vec3(3, 4, 5))\n"
         "assert(vec3(3, 4, 0):length() == 5 and vec3(0, 0, 0):normalized() == vec3(0, 0, 0))\n"
         "assert(vec3(1, 0, 0):cross(vec3(0, 1, 0)) == vec3(0, 0, 1) and vec3(1, 2, 3):dot(vec3(1, 1, 1)) == 6)\n"
         "assert(vec3(0, 0, 0):lerp(vec3(2, 4, 6), 0.5) == vec3(1, 2, 3) and 2 * vec3(1, 1, 1) == vec3(2, 2, 2))\n"
         "assert(vec4(1, 2, 3, 4).w == 4 and vec4(vec3(1, 2, 3)).w == 1 and vec3(8, 0, 0) / 2 == vec3(4, 0, 0))\n"
         "assert(tostring(vec3(1, 2, 3)) == 'vec3(1.0, 2.0, 3.0)')\n"
         "assert(not pcall(function() return vec3(1, 1, 1) + vec4(1, 1, 1, 1) end))\n"
         "print('ok')", 1,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "ok")) << AllLog(); }},
        {"one handle per entity: find by name, id and handle give the same table",
         "local o = scene.find('Other')\n"
         "assert(o == other and scene.find(o.id) == o and scene.find(o) == o and scene.find(self.id) == self)\n"
         "assert(scene.find(nil) == nil and scene.find('Nobody') == nil and scene.find(123456) == nil)\n"
         "assert(o.valid and o.name == 'Other' and o.id > 0)\n"
         "print('ok')", 1,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "ok")) << AllLog(); }},
        {"what a script stores on self stays between frames (and on another's handle)",
         "self.count = (self.count or 0) + 1\n other.seen = (other.seen or 0) + 1\n"
         "self.transform.position.x = self.count + other.seen", 4,
         [](int32_t s, int32_t) { EXPECT_EQ(E(s).transform.position.x, 8.0f); }},
        {"name is cut to its field at a UTF-8 boundary; enabled takes a boolean",
         "other.name = string.rep('x', 62) .. '\\u{e9}'\n other.enabled = false\n"
         "assert(not pcall(function() other.enabled = 1 end))", 1,
         [](int32_t, int32_t o) {
             // Sixty-two 'x' characters followed by 'é', which takes two bytes in UTF-8. Only the
             // x's are kept, so the character was dropped whole rather than split.
             EXPECT_EQ(std::string(E(o).name), std::string(62, 'x'));
             EXPECT_FALSE(E(o).enabled);
         }},
        {"components: nil without one, live fields with one",
         "assert(self.rigidBody == nil and self.light == nil and self.audio == nil and self.ui == nil)\n"
         "other.rigidBody.velocity.y = 4\n other.light.intensity = 3\n other.light.color = vec4(1, 0, 0, 1)\n"
         "other.ui.text = 'Score: ' .. 7\n assert(other.camera.fov == 60)", 1,
         [](int32_t, int32_t o) {
             EXPECT_EQ(E(o).rigidBody.velocity.y, 4.0f);
             EXPECT_EQ(E(o).light.intensity, 3.0f);
             // The vec4 (1, 0, 0, 1) written to the light's color leaves green at 0.
             EXPECT_EQ(E(o).light.color.y, 0.0f);
             // The script joined 'Score: ' and 7 into the UI text.
             EXPECT_STREQ(E(o).ui.text, "Score: 7");
         }},
        {"a UI text is cut to its field",
         "other.ui.text = string.rep('y', 1000)", 1,
         [](int32_t, int32_t o) { EXPECT_EQ(std::string(E(o).ui.text), std::string(255, 'y')); }},
        {"input: held, pressed (one frame), released, mouse delta",
         "local m = input.mouseDelta()\n"
         "self.log = (self.log or '') .. (input.held('Jump') and 'H' or '-') .. (input.pressed('Jump') and 'P' or '-')"
         " .. (input.released('Jump') and 'R' or '-') .. m.x .. ' '\n"
         "if time.now > 0.09 then print(self.log) end", 5,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "HP-3.0 H--3.0 --R3.0 ---3.0 ---3.0 ")) << AllLog(); }},
        {"time.dt is the frame's, time.now counts play seconds",
         "assert(math.abs(time.dt - 0.02) < 1e-6)\n self.transform.position.x = time.now", 5,
         [](int32_t s, int32_t) { EXPECT_NEAR(E(s).transform.position.x, 0.1f, 1e-5); }},
        {"findScript matches the file name in any case; firstCamera skips disabled cameras",
         "assert(scene.findScript('PLAYER') == other and scene.findScript('nothing') == nil)\n"
         "assert(scene.firstCamera().name == 'Camera')\n print('ok')", 1,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "ok")) << AllLog(); }},
        {"turnTowards turns the yaw by a fraction of the wrapped difference, pitch kept",
         "self.transform.rotation = vec3(10, 170, 0)\n self:turnTowards(self.transform.position + vec3(0, 0, 5), 0.5)", 1,
         [](int32_t s, int32_t) {
             // Looking towards +z is yaw 180 (or -180): half of the 10-degree turn.
             EXPECT_NEAR(E(s).transform.rotation.y, 175.0f, 1e-4);
             // Only the yaw turns; the pitch of 10 stays.
             EXPECT_EQ(E(s).transform.rotation.x, 10.0f);
         }},
        {"print joins its values with tabs behind the script's path",
         "print('a', 1, nil, true, 2.5)", 1,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "a\t1\tnil\ttrue\t2.5")) << AllLog(); }},
        {"the math, string, table and utf8 libraries; os.clock and os.time",
         "assert(math.floor(2.5) == 2 and string.upper('a') == 'A' and ('x'):rep(3) == 'xxx')\n"
         "assert(table.concat({1, 2}, ',') == '1,2' and utf8.len('\\u{e9}') == 1)\n"
         "assert(type(os.clock()) == 'number' and type(os.time()) == 'number' and os.getenv == nil)\n"
         "assert(string.find('hello world', 'o w') == 5 and string.match('key=val', '(%w+)=(%w+)') == 'key')\n"
         "assert(string.gsub('abc', '%w', '%0%0') == 'aabbcc' and select(2, string.gsub('a,b,c', ',', ';')) == 2)\n"
         "local words = {} for w in string.gmatch('one two three', '%a+') do words[#words + 1] = w end\n"
         "assert(#words == 3 and words[3] == 'three')\n print('ok')", 1,
         [](int32_t, int32_t) { EXPECT_TRUE(Printed("Scripts/Api.fs", "ok")) << AllLog(); }},
    };
    // Every case gets a fresh scene and log, so ids, script state and printed lines cannot leak
    // between cases.
    for (const ApiCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSceneModel();
        LogClear();
        // The disabled camera is added before the enabled one, so `firstCamera` has to pass over
        // it.
        Entity* cam = AddEnt("Disabled Camera", -1);
        cam->hasCamera = true;
        cam->enabled = false;
        AddEnt("Camera", -1)->hasCamera = true;
        Entity* o = AddEnt("Other", -1);
        // Other carries the components and Self has none, which the nil checks in the components
        // case rely on.
        o->hasRigidBody = o->hasLight = o->hasUI = o->hasCamera = true;
        // Gravity is off, because the velocity case expects y to stay at the 4 it wrote.
        o->rigidBody.useGravity = false;
        o->hasScript = true;
        // Other's script file is named Player.fs, which is what `findScript('PLAYER')` must match
        // in any case.
        CopyTextField(o->script.scriptPath, Script("Player.fs", "return function(self, dt) local idle = true end").c_str());
        const int32_t other = o->id;
        const int32_t self = Scripted("Self", Script("Api.fs", std::string("return function(self, dt)\n") +
                                                                   "local other = scene.find('Other')\n" + c.script +
                                                                   "\nend\n"));
        StartPlayMode();
        SetPlayCursorCaptured(true);  // the click in the Game view
        // A mouse delta of 3 every frame shows up as the "3.0" after each frame's letters in the
        // input case.
        mouseDx = 3;
        for (int i = 0; i < c.frames; ++i) {
            // Key 32 is held in the first two frames only. The logged letters read: held and
            // pressed in frame one, held in frame two, released in frame three, nothing
            // afterwards.
            keys = i < 2 ? std::set<int>{32} : std::set<int>{};
            Frame(0.02f);
        }
        // No case may produce a script error; failures of the case's own asserts would show up
        // here.
        EXPECT_EQ(CountLines("Script error"), 0) << AllLog();
        c.check(self, other);
        // Keys and mouse delta are cleared after Stop so the next case starts without input.
        StopPlayMode();
        keys.clear();
        mouseDx = 0;
    }
}

// Two entities share one script, yet each sees its own field values as globals. The top-level
// `print` runs when play starts, before any frame.
TEST_F(ScriptRuntimeTest, ExportedFieldsAreGlobalsOfTheEntityWithItsValues) {
    const std::string path = Script("Fields.fs",
                                    "-- @export float speed 1.5\n-- @export int lives 3\n-- @export bool armed true\n"
                                    "-- @export string title \"Hi\"\n-- @export enum mode \"Walk;Run;Fly\" 2\n"
                                    "-- @export color tint 1 0 0\n-- @export vec3 offset 1 2 3\n"
                                    "-- @export entityref target\n-- @export entityref nobody\n"
                                    "print(speed, math.type(lives), armed, title, mode, tint, offset, target and target.name, nobody)\n"
                                    "return function(self, dt) end\n");
    const int32_t a = Scripted("A", path);
    const int32_t b = Scripted("B", path);
    const int32_t t = Plain("Target");
    EnsureScriptMeta(a);
    EnsureScriptMeta(b);
    // Index 7 is `target` by export order; the entity id is stored as a float.
    g_scriptMeta[a].fields[7].fieldValue = float(t);  // A's target; B keeps none
    // B's speed of 4 prints as "4.0", while A keeps the script default 1.5.
    g_scriptMeta[b].fields[0].fieldValue = 4.0f;      // B's own speed
    StartPlayMode();
    // Expected for A: lives is an integer, mode 2 picks "Fly", the color comes back as a vec4 with
    // alpha 1, and the target prints its name.
    EXPECT_TRUE(Printed(path, "1.5\tinteger\ttrue\tHi\tFly\tvec4(1.0, 0.0, 0.0, 1.0)\tvec3(1.0, 2.0, 3.0)\tTarget\tnil"))
        << AllLog();
    EXPECT_TRUE(Printed(path, "4.0\tinteger\ttrue\tHi\tFly\tvec4(1.0, 0.0, 0.0, 1.0)\tvec3(1.0, 2.0, 3.0)\tnil\tnil"))
        << AllLog();
}

TEST_F(ScriptRuntimeTest, TheNewScriptTemplateRuns) {
    const int32_t id = Scripted("New", Script("NewScript1.fs", kNewScriptTemplate));
    StartPlayMode();
    Frames(3);
    EXPECT_EQ(CountLines("Script error"), 0) << AllLog();
    // The template runs three frames without an error and leaves the rotation at 0.
    EXPECT_EQ(E(id).transform.rotation.y, 0.0f);
}

TEST_F(ScriptRuntimeTest, StartRunsOnceBeforeTheFirstUpdate) {
    const std::string path = Script("Start.fs",
                                    "print('chunk')\n function start(self) print('start', self.name) end\n"
                                    "return function(self, dt) print('update') end\n");
    Scripted("S", path);
    StartPlayMode();
    // The chunk runs during `StartPlayMode`; `start` does not run until the first frame.
    EXPECT_TRUE(Printed(path, "chunk"));
    EXPECT_FALSE(Printed(path, "start\tS"));
    Frames(2);
    std::vector<std::string> lines;
    for (const LogEntry& e : LogSnapshot())
        if (e.text.rfind(path, 0) == 0) lines.push_back(e.text.substr(path.size() + 2));
    // The order is chunk once, start once, then one update per frame.
    EXPECT_EQ(lines, (std::vector<std::string>{"chunk", "start\tS", "update", "update"}));
}

// Spawn copies a subtree with its references remapped, at once; its script
// starts next frame. Destroy takes a subtree at the end of the frame. Stop
// brings the edited scene back.
TEST_F(ScriptRuntimeTest, SpawnAndDestroyThenStopRestores) {
    // Raises y by 1 every frame the script runs, which shows when a copy's script begins.
    const std::string counter = Script("Counter.fs", "return function(self, dt) self.transform.position.y = self.transform.position.y + 1 end\n");
    // Crate at x 1 with children Lid and Canvas. Canvas has a Label child whose `canvasId` points
    // at Canvas, a reference the copy has to remap.
    const int32_t crate = Scripted("Crate", counter, Vec3(1, 0, 0));
    Entity* lid = AddEnt("Lid", crate);
    const int32_t lidId = lid->id;
    Entity* canvas = AddEnt("Canvas", crate);
    canvas->hasCanvas = true;
    const int32_t canvasId = canvas->id;
    Entity* label = AddEnt("Label", canvasId);
    label->hasUI = true;
    label->ui.canvasId = canvasId;
    // By the time case, `time.now` is 0.02 on the first frame and 0.04 on the second, so only the
    // first frame spawns and destroys.
    const std::string spawner = Script("Spawner.fs",
                                       "return function(self, dt)\n"
                                       " if time.now < 0.03 then\n"
                                       "  local c = scene.spawn(scene.find('Crate'), vec3(5, 0, 0))\n"
                                       "  assert(c.name == 'Crate' and c ~= scene.find('Crate') and c.valid)\n"
                                       "  self.copy = c\n"
                                       "  scene.destroy(scene.find('Lid'))\n"
                                       "  assert(scene.find('Lid').valid)\n"
                                       " else\n"
                                       "  print('copy at', self.copy.transform.position.y)\n"
                                       " end\n"
                                       "end\n");
    Scripted("Spawner", spawner);
    const SceneSnapshot before = CaptureSceneSnapshot();
    StartPlayMode();
    Frame(0.02f);
    // Crate, Lid, Canvas and Label are copied (+4), and the original Lid is removed at the end of
    // the frame (-1). The script's own assert saw Lid still valid during the frame.
    ASSERT_EQ(g_ents.size(), before.ents.size() + 4 - 1) << AllLog();  // 4 copied, the lid gone
    EXPECT_EQ(GetEnt(lidId), nullptr);
    const Entity& copy = g_ents[before.ents.size()];
    EXPECT_EQ(copy.transform.position.x, 5.0f);
    EXPECT_EQ(copy.transform.position.y, 0.0f) << "the copy's script starts next frame";
    // The copied Crate keeps the original's two children, the copied Lid and then the copied
    // Canvas.
    ASSERT_EQ(copy.children.size(), 2u);
    const Entity* copiedCanvas = GetEnt(copy.children[1]);
    ASSERT_TRUE(copiedCanvas && copiedCanvas->children.size() == 1);
    // The copied Label points at the copied Canvas, not at the original.
    EXPECT_EQ(GetEnt(copiedCanvas->children[0])->ui.canvasId, copiedCanvas->id) << "references inside the copy remapped";
    Frames(2, 0.02f);
    EXPECT_TRUE(Printed(spawner, "copy at\t1.0")) << AllLog();
    StopPlayMode();
    // Stop brings back the snapshot taken before play: the copies are gone and the Lid is back.
    EXPECT_TRUE(SameSnapshot(CaptureSceneSnapshot(), before));
}

TEST_F(ScriptRuntimeTest, SpawnTakesAPrefabPathAndStopRestores) {
    // A coin prefab made from a subtree, the subtree then removed.
    const int32_t coin = AddEnt("Coin", -1)->id;
    AddEnt("Shine", coin)->hasLight = true;
    ClearPrefabCache();
    ASSERT_TRUE(SaveEntityAsPrefab(coin, ProjectAssetsDir()));
    // With the subtree removed, only `spawn` can bring a Coin into the scene.
    RemoveEnt(coin);
    // The script checks that a path with ".." and a missing prefab both raise errors that `pcall`
    // catches, so the script keeps running to its print.
    const std::string spawner = Script("Spawner.fs",
                                       "return function(self, dt)\n"
                                       " if not self.coin then\n"
                                       "  self.coin = scene.spawn('Coin.prefab', vec3(0, 1, 0))\n"
                                       "  assert(self.coin.name == 'Coin' and self.coin.transform.position.y == 1)\n"
                                       "  assert(not pcall(scene.spawn, '../Coin.prefab'))\n"
                                       "  assert(not pcall(scene.spawn, 'Missing.prefab'))\n"
                                       "  print('spawned')\n"
                                       " end\n"
                                       "end\n");
    Scripted("Spawner", spawner);
    const SceneSnapshot before = CaptureSceneSnapshot();
    StartPlayMode();
    Frame(0.02f);
    EXPECT_TRUE(Printed(spawner, "spawned")) << AllLog();
    // The prefab brings two entities, Coin and its Shine child.
    ASSERT_EQ(g_ents.size(), before.ents.size() + 2);
    const Entity& root = g_ents[before.ents.size()];
    EXPECT_TRUE(root.hasPrefab);
    // The spawned root is marked as a prefab instance, with the path as it was given.
    EXPECT_STREQ(root.prefab.path, "Coin.prefab");
    StopPlayMode();
    EXPECT_TRUE(SameSnapshot(CaptureSceneSnapshot(), before));
}

// By default, growth during play is bounded by the same maxima the scene loader accepts.
TEST_F(ScriptRuntimeTest, SpawnNeverGrowsTheScenePastTheLoadersLimits) {
    EXPECT_EQ(SceneGrowthLimits().entities, kSceneMaxEntities);
    EXPECT_EQ(SceneGrowthLimits().scripted, kSceneMaxScriptMetas);
    // Each spawn copies a scripted entity, so both counts grow by one per call. Two hundred calls
    // in one frame pass either cap.
    const std::string spawner = Script("Flood.fs", "return function(self, dt)\n for i = 1, 200 do scene.spawn(self) end\nend\n");
    struct Case {
        SceneGrowthLimits limits;
        std::string logged;
    } cases[] = {
        {{40, 1000},
         "scene.spawn refused: the scene holds 40 entities and 1 more would pass the 40 a scene may hold "
         "(it could not be opened again)."},
        {{1000, 30},
         "scene.spawn refused: the scene holds 30 entities with script fields and 1 more would pass the 30 a scene "
         "may hold (it could not be opened again)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ResetSceneModel();
        LogClear();
        // Small caps for this case only, restored at the end of each case.
        g_sceneGrowthLimits = c.limits;
        Scripted("Flood", spawner);
        StartPlayMode();
        Frame(0.02f);
        // Neither count may end above its cap.
        EXPECT_LE(g_ents.size(), c.limits.entities);
        EXPECT_LE(g_scriptMeta.size(), c.limits.scripted);
        EXPECT_EQ(CountLines("Script error in " + spawner + ":2: " + c.logged, 4), 1) << AllLog();
        StopPlayMode();
        g_sceneGrowthLimits = SceneGrowthLimits();
    }
}

// ---- hostile scripts -------------------------------------------------------------

struct HostileCase {
    const char* what;
    const char* script;  // a whole script file
    const char* logged;  // part of the one error line
};

// Each hostile script runs between two copies of a good one. A fault must stop only the bad
// script, leave its entity untouched, and yield exactly one error line, also kept as its runtime
// error and its problem list.
TEST_F(ScriptRuntimeTest, HostileScriptsStopAloneWithOneClearLine) {
    const std::string outside = project.path() + "/../korvane_outside_marker";
    const HostileCase cases[] = {
        {"an endless loop", "return function(self, dt) while true do end end", "instruction budget exceeded"},
        {"deep recursion", "local function f(n) return f(n + 1) + 1 end\nreturn function(self, dt) f(1) end",
         "stack overflow"},
        {"a string.rep bomb", "return function(self, dt) local s = string.rep('x', 100 * 1024 * 1024) end",
         "not enough memory"},
        {"a doubling string", "return function(self, dt) local s = 'x' while true do s = s .. s end end",
         "not enough memory"},
        {"os.execute", "return function(self, dt) os.execute('touch /tmp/korvane_hostile') end",
         "attempt to call a nil value (field 'execute')"},
        {"io.open", "return function(self, dt) io.open('/etc/passwd') end", "attempt to index a nil value (global 'io')"},
        {"require", "return function(self, dt) require('os') end", "attempt to call a nil value (global 'require')"},
        {"dofile", "return function(self, dt) dofile('/etc/passwd') end", "attempt to call a nil value (global 'dofile')"},
        {"load of a binary chunk", "return function(self, dt) assert(load('\\27Lua', 'x', 'b')) end",
         "binary chunks are not allowed"},
        {"load of a binary chunk in text mode", "return function(self, dt) assert(load('\\27LuaT\\0')) end",
         "attempt to load a binary chunk"},
        {"an error in start", "function start(self) error('boom in start') end\nreturn function(self, dt) end",
         ":1: boom in start"},
        {"an error in the update", "return function(self, dt)\n local x = nil\n x.y = 1\nend",
         ":3: attempt to index a nil value (local 'x')"},
        {"a write through the handle of a destroyed entity",
         "return function(self, dt)\n if not self.victim then self.victim = scene.find('Victim') scene.destroy(self.victim) return end\n"
         " assert(self.victim.valid == false)\n self.victim.transform.position.x = 1\nend",
         ":4: the entity"},
        {"a position that is not finite", "return function(self, dt) self.transform.position.x = 0 / 0 end",
         "refused a number that is not finite"},
        {"a vec3 that is not finite", "return function(self, dt) self.transform.position = vec3(1 / 0, 0, 0) end",
         "refused a vec3 with a number that is not finite"},
        {"pcall around an endless loop",
         "return function(self, dt) pcall(function() while true do end end) self.transform.position.y = 5 end",
         "instruction budget exceeded"},
        {"xpcall whose handler loops",
         "return function(self, dt) xpcall(error, function() while true do end end) self.transform.position.y = 5 end",
         "instruction budget exceeded"},
        {"an error object whose __tostring loops",
         "return function(self, dt) error(setmetatable({}, {__tostring = function() while true do end end})) end",
         "(error object is a table value)"},
        {"string.format = nil", "return function(self, dt) string.format = nil end",
         "attempt to modify read-only table 'string'"},
        {"rawset on a library", "return function(self, dt) rawset(math, 'sin', nil) end",
         "rawset is not allowed on this table"},
        {"the string metatable", "return function(self, dt) getmetatable('').__index = {} end",
         "attempt to index a string value"},
        {"a finalizer", "return function(self, dt) setmetatable({}, {__gc = function() end}) end",
         "metatables with __gc are not allowed"},
        {"collectgarbage beyond count", "return function(self, dt) collectgarbage() end",
         "collectgarbage: only \"count\" is allowed"},
        {"a costly pattern on a long subject",
         "return function(self, dt) string.find(string.rep('a', 30000), '.-.-.-.-x') end",
         "pattern too complex for its subject"},
        {"a subject beyond the pattern size limit",
         "return function(self, dt) string.match(string.rep('a', 2 * 1024 * 1024), 'b') end",
         "string subject longer than"},
        {"a syntax error", "return function(self, dt)\n  x = = 1\nend",
         "Script error in Scripts/Bad.fs:2: unexpected symbol near '='"},
        {"no update function", "return 42", "the script must return its update function"},
        {"assigning a handle's transform", "return function(self, dt) self.transform = nil end",
         "the entity field 'transform' cannot be assigned"},
    };
    // The marker is removed first, so its absence at the end shows that `os.execute` did not run.
    std::remove("/tmp/korvane_hostile");
    // The good script adds 1 to x each frame and calls `string.format`, so a case that managed to
    // change the shared string library would break it too.
    const std::string good = Script("Good.fs",
                                    "return function(self, dt) self.transform.position.x = self.transform.position.x + 1\n"
                                    " self.label = string.format('%d', self.transform.position.x) end\n");
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSceneModel();
        LogClear();
        // Good scripts sit before and after the bad one, so a fault must not stop the scripts that
        // follow it in the same frame.
        const int32_t before = Scripted("Before", good);
        const int32_t bad = Scripted("Bad", Script("Bad.fs", c.script));
        const int32_t after = Scripted("After", good);
        // Victim is the entity the destroyed-handle case destroys on its first frame and writes to
        // on its second.
        Plain("Victim");
        StartPlayMode();
        Frames(3);
        // Three frames at +1 each.
        EXPECT_EQ(E(before).transform.position.x, 3.0f);
        EXPECT_EQ(E(after).transform.position.x, 3.0f);
        EXPECT_EQ(E(bad).transform.position.x, 0.0f) << "the transform keeps its value";
        // y staying 0 shows that `pcall` and `xpcall` did not swallow the budget error, because
        // the write after them never ran.
        EXPECT_EQ(E(bad).transform.position.y, 0.0f);
        // One line means a stopped script is neither run nor reported again in later frames.
        EXPECT_EQ(CountLines("Script error in Scripts/Bad.fs", 4), 1) << AllLog();
        EXPECT_EQ(CountLines(c.logged, 4), 1) << AllLog();
        // The whole log has one error line, so the good scripts logged none.
        EXPECT_EQ(CountLines("Script error"), 1) << AllLog();
        EXPECT_NE(ScriptRuntimeErrorFor(bad).find(c.logged), std::string::npos);
        EXPECT_FALSE(ScriptRuntimeProblemsFor(project / "Assets/Scripts/Bad.fs").empty());
        StopPlayMode();
    }
    EXPECT_NE(access("/tmp/korvane_hostile", F_OK), 0);
    (void)outside;
}

// Paths that lead outside the project are refused before anything is read.
TEST_F(ScriptRuntimeTest, ScriptPathsOutsideTheProjectAreRefused) {
    TempTree elsewhere;
    const std::string evil = elsewhere.Write("Evil.fs", "print('escaped') return function(self, dt) end");
    symlink(evil.c_str(), (project / "Assets/Scripts/Link.fs").c_str());
    // Library sits inside the project but outside Assets; the two ".." cases lead to this file.
    project.Write("Library/Escape.fs", "print('escaped') return function(self, dt) end");
    struct Case {
        std::string path, logged;
    } cases[] = {
        {evil, "absolute script paths are not run"},
        {"../Library/Escape.fs", "script paths must not contain \"..\""},
        {"Scripts/../../Library/Escape.fs", "script paths must not contain \"..\""},
        {"Scripts/Link.fs", "the script file lies outside the project"},
        {"Scripts/Missing.fs", "script file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResetSceneModel();
        LogClear();
        const int32_t id = Scripted("E", c.path);
        StartPlayMode();
        Frame();
        EXPECT_EQ(CountLines("Script error in " + c.path + ": " + c.logged, 4), 1) << AllLog();
        // No "escaped" line shows that the refused files were never run.
        EXPECT_EQ(CountLines("escaped"), 0);
        EXPECT_FALSE(ScriptRuntimeErrorFor(id).empty());
        StopPlayMode();
    }
}

// A scene made before scripts ran keeps its behaviours: a script whose name
// picks one and whose update is empty (or that is missing) runs it.
TEST_F(ScriptRuntimeTest, EmptyUpdateUnderABehavioursNameKeepsTheBehaviour) {
    // An empty update under a name that picks the spinner lets the behaviour run with the exported
    // speed: 90 degrees a second for 10 frames gives 18, which matches the 0.02-second default
    // frame.
    const int32_t spinner = Scripted("Coin", Script("MySpinner.fs", "-- @export float spinSpeed 90\nreturn function(self, dt)\n    -- update\nend\n"));
    // The missing file under a platform name still moves the entity and logs no error.
    const int32_t missing = Scripted("Platform", "Scripts/old_platform.fs");
    // A name that picks no behaviour leaves the entity still.
    const int32_t plain = Scripted("Other", Script("Nothing.fs", "return function(self, dt) end"));
    StartPlayMode();
    Frames(10);
    EXPECT_NEAR(E(spinner).transform.rotation.y, 18.0f, 1e-4);
    EXPECT_NE(E(missing).transform.position.x, 0.0f);
    EXPECT_EQ(E(plain).transform.position.x, 0.0f);
    EXPECT_EQ(CountLines("Script error"), 0) << AllLog();
}

// Hot has hot reload on and Cold has it off. After three frames both have `n` = 3 and x = 3.
TEST_F(ScriptRuntimeTest, HotReloadKeepsSelfAndSkipsEntitiesWithoutIt) {
    const std::string path = Script("Live.fs", "return function(self, dt) self.n = (self.n or 0) + 1 self.transform.position.x = self.n end\n");
    const int32_t hot = Scripted("Hot", path);
    const int32_t cold = Scripted("Cold", path);
    E(cold).script.hotReload = false;
    StartPlayMode();
    Frames(3);
    // A new text with a new size: the change is seen whatever the clock's grain.
    project.Write("Assets/Scripts/Live.fs",
                  "return function(self, dt) self.n = (self.n or 0) + 1 self.transform.position.x = self.n * 100 end\n");
    // Frame four: Hot runs the new text with `n` at 4 (x = 400), while Cold keeps the old function
    // (x = 4).
    Frame();
    EXPECT_EQ(CountLines("Script reloaded: " + path, 2), 1) << AllLog();
    EXPECT_EQ(E(hot).transform.position.x, 400.0f) << "self.n kept counting";
    EXPECT_EQ(E(cold).transform.position.x, 4.0f);
    // A broken save stops the script with one error; fixing it brings it back.
    project.Write("Assets/Scripts/Live.fs", "return function(self, dt) self.n = = 1 end\n");
    // The broken text logs one error and stops Hot; Cold runs on. Hot's `n` stays 4 through the
    // next frame.
    Frame();
    EXPECT_EQ(CountLines("Script error in " + path + ":1:", 4), 1) << AllLog();
    Frame();
    project.Write("Assets/Scripts/Live.fs", "return function(self, dt) self.n = self.n + 1 self.transform.position.x = -self.n end\n");
    // Frame seven: Hot's kept `n` of 4 becomes 5, so x is -5. Cold has run every frame, so x is 7.
    Frame();
    EXPECT_EQ(E(hot).transform.position.x, -5.0f) << AllLog();
    EXPECT_EQ(E(cold).transform.position.x, 7.0f);
}

// A direct call reports its own outcome: Called, NoCallback for a function the script lacks,
// NoScript for an entity without a running script, or Failed when the callback raises an error.
TEST_F(ScriptRuntimeTest, CallbacksRunThroughTheSameFaultRules) {
    const std::string path = Script("Touch.fs",
                                    "function onTouch(self, other, where, strength)\n"
                                    "  print(other.name, where, strength)\n"
                                    "  if strength > 1 then error('too hard') end\n"
                                    "end\n"
                                    "return function(self, dt) end\n");
    const int32_t a = Scripted("A", path);
    const int32_t b = Plain("B");
    StartPlayMode();
    EXPECT_EQ(ScriptRuntimeCall(a, "onTouch", {ScriptArg::Ent(b), ScriptArg::V3(Vec3(1, 2, 3)), ScriptArg::Num(0.5)}),
              ScriptCallResult::Called);
    EXPECT_TRUE(Printed(path, "B\tvec3(1.0, 2.0, 3.0)\t0.5")) << AllLog();
    EXPECT_EQ(ScriptRuntimeCall(a, "onOther"), ScriptCallResult::NoCallback);
    EXPECT_EQ(ScriptRuntimeCall(b, "onTouch"), ScriptCallResult::NoScript);
    EXPECT_EQ(ScriptRuntimeCall(a, "onTouch", {ScriptArg::Ent(b), ScriptArg::V3(Vec3()), ScriptArg::Num(2)}),
              ScriptCallResult::Failed);
    EXPECT_EQ(CountLines("Script error in " + path + ":3: too hard", 4), 1) << AllLog();
    // The failed callback stopped the script, so later calls find no script.
    EXPECT_EQ(ScriptRuntimeCall(a, "onTouch"), ScriptCallResult::NoScript);
    // The error outlives Stop (the inspector shows it) until another scene comes.
    StopPlayMode();
    EXPECT_NE(ScriptRuntimeErrorFor(a), "");
    // The hook has to be set, because it is what clears errors kept past Stop when another scene
    // replaces this one.
    ASSERT_NE(g_playStopForSceneReplaceHook, nullptr);
    g_playStopForSceneReplaceHook();
    EXPECT_EQ(ScriptRuntimeErrorFor(a), "");
}

TEST_F(ScriptRuntimeTest, AStoppedScriptGivesItsMemoryBack) {
    // The chunk fills a global table with 200000 integers when play starts, and the first update
    // then raises an error.
    const std::string path = Script("Hoard.fs",
                                    "big = {}\n for i = 1, 200000 do big[i] = i end\n"
                                    "return function(self, dt) error('stop') end\n");
    Scripted("Hoard", path);
    StartPlayMode();
    const size_t held = ScriptRuntimeMemoryBytes(true);
    Frame();
    const size_t after = ScriptRuntimeMemoryBytes(true);
    // After the failing frame, the reported use has to drop by more than 2 MiB, so the stopped
    // script's table is no longer counted.
    EXPECT_GT(held, after + 2u * 1024 * 1024) << held << " " << after;
}

}  // namespace
