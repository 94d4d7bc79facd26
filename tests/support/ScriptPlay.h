/*
 * Fixture for play-mode tests that run scripts. SetUp saves the asset root and project root,
 * points them at the bundled resources and a temporary project, and clears the scene, play flags
 * and behaviour timers. It then installs an input source that reads the static key set and mouse
 * deltas. Tests write scripts with Script, create entities with Scripted or Plain, and advance
 * with Frame or Frames, then read the log with CountLines or AllLog. TearDown stops play and the
 * script runtime before it resets the scene and puts back the saved roots.
 */
#pragma once
// Play-mode scenes with scripts for tests: a temporary project whose
// Assets/Scripts the test writes, the engine's asset root (for the bundled
// scripts), a scripted key source, and helpers to add scripted entities and
// step frames as the main loop does. Header only.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace korvane::test {

class ScriptPlayTest : public ::testing::Test {
protected:
    TempTree project;
    std::string savedAssetRoot;
    // Sized from g_projectRoot so the memcpy calls copy the whole buffer in both directions.
    char savedProjectRoot[sizeof g_projectRoot] = {};
    // These are static because the lambdas installed as g_inputSource capture nothing; a test
    // presses a key by inserting its code here.
    static inline std::set<int> keys;
    static inline float mouseDx = 0, mouseDy = 0;

    void SetUp() override {
        savedAssetRoot = g_assetRoot;
        std::memcpy(savedProjectRoot, g_projectRoot, sizeof g_projectRoot);
        g_assetRoot = KORVANE_RESOURCES_DIR;
        SetProjectRoot(project.path());
        project.Mkdir("Assets/Scripts");
        ResetSceneModel();
        ForgetScriptLookupFailures();
        g_playing = g_playPaused = g_playSnapshotValid = g_playMouseCaptured = g_showGame = false;
        g_playSnapshot = SceneSnapshot();
        g_behaviourTimers.clear();
        // A zero interval is set for the duration of each test; TearDown sets it back to 0.25.
        g_scriptReloadCheckSeconds = 0.0;
        keys.clear();
        mouseDx = mouseDy = 0;
        // There are three callbacks. The first reports a key as held when it is in keys. The
        // second always reports false. The third copies mouseDx and mouseDy out through its
        // pointers.
        g_inputSource = InputSource{[](int k) { return keys.count(k) != 0; }, [](int) { return false; },
                                    [](float* dx, float* dy) {
                                        *dx = mouseDx;
                                        *dy = mouseDy;
                                    }};
        SetupDefaultInputs();
        InputClearStates();
        g_playHooks = PlayHooks{};
        InstallPlayModeGuards();
        LogClear();
    }
    void TearDown() override {
        // Play mode and the script runtime are stopped before ResetSceneModel, while the entities
        // they were running still exist.
        StopPlayMode();
        ScriptRuntimeStop();
        g_inputSource = InputSource{};
        g_playHooks = PlayHooks{};
        g_playStopForSceneReplaceHook = nullptr;
        g_scriptReloadCheckSeconds = 0.25;
        ResetSceneModel();
        g_assetRoot = savedAssetRoot;
        std::memcpy(g_projectRoot, savedProjectRoot, sizeof g_projectRoot);
        // Lookup failures are forgotten again so that none recorded in this test carries into the
        // next one.
        ForgetScriptLookupFailures();
    }

    // Writes Assets/Scripts/<name> and returns the path to store on an
    // entity ("Scripts/<name>", relative to Assets).
    std::string Script(const std::string& name, const std::string& text) {
        project.Write("Assets/Scripts/" + name, text);
        // The returned path is relative to Assets, which is the form a script path on an entity
        // takes here.
        return "Scripts/" + name;
    }
    static int32_t Scripted(const char* name, const std::string& scriptPath, Vec3 pos = Vec3(0, 0, 0)) {
        Entity* e = AddEnt(name, -1);
        e->hasScript = true;
        CopyTextField(e->script.scriptPath, scriptPath.c_str());
        e->transform.position = pos;
        return e->id;
    }
    static int32_t Plain(const char* name, Vec3 pos = Vec3(0, 0, 0)) {
        Entity* e = AddEnt(name, -1);
        e->transform.position = pos;
        return e->id;
    }
    // The id must name a live entity, because GetEnt's result is dereferenced without a check.
    static Entity& E(int32_t id) { return *GetEnt(id); }
    // One frame as the main loop runs it.
    static void Frame(float dt = 0.02f) {
        // InputBeginFrame runs before TickPlayMode so scripts see this frame's input state, the
        // same order as the main loop. For example, Frames(50) with the default dt advances 1
        // second of play time.
        InputBeginFrame();
        TickPlayMode(dt);
    }
    static void Frames(int n, float dt = 0.02f) {
        for (int i = 0; i < n; ++i) Frame(dt);
    }
    static int CountLines(const std::string& part, int level = -1) {
        int n = 0;
        for (const LogEntry& e : LogSnapshot())
            n += e.text.find(part) != std::string::npos && (level < 0 || e.level == level);
        return n;
    }
    static std::string AllLog() {
        std::string all;
        // Each entry is written as "<level> <text>" on its own line.
        for (const LogEntry& e : LogSnapshot()) all += std::to_string(e.level) + " " + e.text + "\n";
        return all;
    }
};

}  // namespace korvane::test
