// Physics in play: the mean frame over the first 120 frames of play with
// 1,024 boxes dropped on a ground, in Bullet and (the baseline, the same
// scene) in Simple; 10,000 static colliders with 1,000 dynamic bodies in
// Bullet; and Start + Stop with 1,000 bodies in Bullet against the same in
// Simple (which builds no world). An argument picks one group: "drop",
// "field" or "startstop" (for profiling one figure alone).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchScene.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/scene/EntityStore.h"

using korvane::bench::ResetScene;

namespace {

using Clock = std::chrono::steady_clock;

void Ground() {
    Entity* g = AddEnt("Ground", -1);
    g->hasCollider = true;
    g->collider.size = Vec3(200, 1, 200);
    g->transform.position = Vec3(0, -0.5f, 0);
}

void DynamicBox(Vec3 pos) {
    Entity* e = AddEnt("Box", -1);
    e->hasRigidBody = e->hasCollider = e->hasMesh = true;
    e->transform.position = pos;
}

// A 32 x 32 grid of boxes, alternate ones two units higher (two layers),
// dropped on the ground (Bullet's ground plane, Simple's floor).
void BuildDrop(int engine) {
    ResetScene();
    g_engine.physicsEngine = engine;
    g_ents.reserve(1100);
    for (int x = 0; x < 32; ++x)
        for (int z = 0; z < 32; ++z)
            DynamicBox(Vec3(float(x) * 1.5f - 24.0f, 1.0f + 2.0f * float((x + z) % 2), float(z) * 1.5f - 24.0f));
}

// 10,000 static boxes in a 100 x 100 field and 1,000 bodies falling onto it.
void BuildField() {
    ResetScene();
    g_engine.physicsEngine = PhysicsEngine_Bullet;
    g_ents.reserve(11100);
    for (int i = 0; i < 10000; ++i) {
        Entity* e = AddEnt("Rock", -1);
        e->hasCollider = e->hasMesh = true;
        e->transform.position = Vec3(float(i % 100) * 2.0f - 100.0f, 0.5f, float(i / 100) * 2.0f - 100.0f);
    }
    for (int i = 0; i < 1000; ++i) DynamicBox(Vec3(float(i % 32) * 3.0f - 48.0f, 4.0f, float(i / 32) * 3.0f - 48.0f));
}

// Mean milliseconds of a play frame over the first `frames` frames.
double MeanPlayFrameMs(int frames) {
    StartPlayMode();
    const auto a = Clock::now();
    for (int i = 0; i < frames; ++i) {
        InputBeginFrame();
        TickPlayMode(1.0f / 60.0f);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count() / frames;
    StopPlayMode();
    LogClear();
    return ms;
}

double StartStopMs(int engine) {
    ResetScene();
    g_engine.physicsEngine = engine;
    Ground();
    for (int i = 0; i < 1000; ++i) DynamicBox(Vec3(float(i % 32) * 1.5f, 1.0f + float(i / 320), float((i / 32) % 10) * 1.5f));
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        const auto a = Clock::now();
        StartPlayMode();
        StopPlayMode("Stop");
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        LogClear();
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* only = argc > 1 ? argv[1] : nullptr;
    auto wanted = [only](const char* group) { return !only || std::strcmp(only, group) == 0; };
    LogSetStderrMirror(false);
    g_assetRoot.clear();
    g_projectRoot[0] = '\0';
    SetupDefaultInputs();

    if (wanted("drop")) {
        BuildDrop(PhysicsEngine_Bullet);
        const double bullet = MeanPlayFrameMs(120);
        BuildDrop(PhysicsEngine_Simple);
        const double simple = MeanPlayFrameMs(120);
        std::printf("physics_bullet_1000_boxes_ms %.3f ms\n", bullet);
        std::printf("physics_simple_1000_boxes_ms %.3f ms\n", simple);
    }
    if (wanted("field")) {
        BuildField();
        std::printf("physics_bullet_10k_static_1k_dynamic_ms %.3f ms\n", MeanPlayFrameMs(120));
    }
    if (wanted("startstop")) {
        std::printf("play_start_stop_1k_bullet_ms %.3f ms\n", StartStopMs(PhysicsEngine_Bullet));
        std::printf("play_start_stop_1k_simple_baseline_ms %.3f ms\n", StartStopMs(PhysicsEngine_Simple));
    }
    ResetScene();
    return 0;
}
