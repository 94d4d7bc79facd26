// The script runtime's costs on 1,000 entities running the bundled
// spinner.fs: one frame of the scripts against the built-in spinner on the
// same entities, play start against play start of the same scene without
// scripts, and the Lua state's memory after that start. Both baselines are
// measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"

using korvane::bench::MedianMicros;
using korvane::bench::ResetScene;

namespace {

using Clock = std::chrono::steady_clock;

// 1,000 spinners in a grid, their fields parsed as a saved scene holds them.
void BuildSpinners(bool scripted) {
    ResetScene();
    g_ents.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        Entity* e = AddEnt("Coin", -1);
        e->hasMesh = e->hasMaterial = true;
        e->hasScript = scripted;
        CopyTextField(e->script.scriptPath, "spinner.fs");
        e->transform.position = Vec3(float(i % 40) * 2.0f, 1.5f, float(i / 40) * 2.0f);
    }
    for (const Entity& e : std::vector<Entity>(g_ents)) EnsureScriptMeta(e.id);
}

double StartMs(int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        StartPlayMode();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        StopPlayMode();
        LogClear();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    LogSetStderrMirror(false);
    g_assetRoot = std::string(KORVANE_SOURCE_DIR) + "/resources";
    g_projectRoot[0] = '\0';
    SetupDefaultInputs();
    const float dt = 1.0f / 60.0f;

    BuildSpinners(true);
    StartPlayMode();
    if (ScriptRuntimeErrorFor(g_ents.front().id) != "") {
        std::fprintf(stderr, "spinner.fs did not run: %s\n", ScriptRuntimeErrorFor(g_ents.front().id).c_str());
        return 1;
    }
    const double memoryMb = double(ScriptRuntimeMemoryBytes()) / (1024.0 * 1024.0);
    for (int i = 0; i < 30; ++i) ScriptRuntimeTick(dt);  // warm: handles and views made, caches hot
    const double scripts = MedianMicros(300, [&] { ScriptRuntimeTick(dt); });
    StopPlayMode();
    const double builtin = MedianMicros(300, [&] { RunBehaviours(dt); });

    const double start = StartMs(15);
    BuildSpinners(false);
    const double startBare = StartMs(15);

    std::printf("script_tick_1k_entities_us %.1f us\n", scripts);
    std::printf("script_tick_1k_builtin_baseline_us %.1f us\n", builtin);
    std::printf("script_start_1k_entities_ms %.2f ms\n", start);
    std::printf("script_start_no_scripts_baseline_ms %.2f ms\n", startBare);
    std::printf("script_memory_1k_entities_mb %.2f MB\n", memoryMb);
    return 0;
}
