// Scene model costs: snapshot capture and restore (every undo step, every
// widget frame and play start take one), undo history memory, and world
// matrices through a hierarchy. Baselines measured in the same run: a full
// copy of the scene (the entity list, the script metadata and the settings,
// as a snapshot held before records were shared), a bare memcpy of the
// entity bytes, and local matrices without parent walks.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchScene.h"
#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/KorvaneMath.h"
#include "editor/legacy/scene/Undo.h"

using korvane::bench::MedianMicros;
using korvane::bench::ResetScene;

namespace {

// Entities with mesh, material and rigid body, in chains of `depth`.
void BuildScene(int count, int depth) {
    ResetScene();
    g_ents.reserve(count);
    int32_t parent = -1;
    for (int i = 0; i < count; ++i) {
        if (depth <= 1 || i % depth == 0) parent = -1;
        Entity* e = AddEnt("Crate", parent);
        e->hasMesh = e->hasMaterial = e->hasRigidBody = true;
        CopyTextField(e->material.albedoTexture, "Assets/Textures/crate_albedo.png");
        e->transform.position = {float(i % 7), 0.5f, float(i % 11)};
        e->transform.rotation = {5.0f, float(i % 360), 0.0f};
        parent = e->id;
    }
}

// Resident memory after handing freed heap pages back, so what earlier
// measurements freed does not hide what the next one allocates.
long ResidentBytes() {
    malloc_trim(0);
    return korvane::bench::StatmResidentBytes();
}

volatile float g_sink;

// The scene as a whole-copy snapshot held it: what capture and restore are
// measured against.
struct FullCopy {
    std::vector<Entity> ents;
    EntityIdMap<ScriptMeta> scriptMeta;
    EngineRenderSettings engine;
    float ambient = 0.1f, exposure = 1.15f;
    int32_t nextId = 1, selId = -1, lastSelId = -1;
    char inspectorMatPath[1024] = "";
    Material inspectorEditMat;
    char selFilePath[1024] = "";
};

FullCopy CaptureFullCopy() {
    FullCopy c;
    c.ents = g_ents;
    c.scriptMeta = g_scriptMeta;
    c.engine = g_engine;
    c.ambient = g_ambientStrength;
    c.exposure = g_lightingExposure;
    c.nextId = g_nextId;
    c.selId = g_selId;
    c.lastSelId = g_lastEntitySelId;
    CopyTextField(c.inspectorMatPath, g_inspectorMatPath);
    c.inspectorEditMat = g_inspectorEditMat;
    CopyTextField(c.selFilePath, g_selFilePath);
    return c;
}

void RestoreFullCopy(const FullCopy& c) {
    g_ents = c.ents;
    g_scriptMeta = c.scriptMeta;
    g_engine = c.engine;
    g_ambientStrength = c.ambient;
    g_lightingExposure = c.exposure;
    g_nextId = c.nextId;
    g_selId = c.selId;
    g_lastEntitySelId = c.lastSelId;
    CopyTextField(g_inspectorMatPath, c.inspectorMatPath);
    g_inspectorEditMat = c.inspectorEditMat;
    CopyTextField(g_selFilePath, c.selFilePath);
    RebuildEntityIndex();
    if (!EntityExists(g_selId)) g_selId = -1;
}

// Every tenth entity has a script with exported fields, as a level with a few
// enemies and pickups does.
void AddScriptMeta() {
    for (size_t i = 0; i < g_ents.size(); i += 10) {
        Entity& e = g_ents[i];
        e.hasScript = true;
        CopyTextField(e.script.scriptPath, "Enemy.fs");
        ScriptMeta& m = g_scriptMeta[e.id];
        CopyTextField(m.scriptPath, "Enemy.fs");
        m.parsed = true;
        m.fieldCount = 3;
        for (int k = 0; k < 3; ++k) {
            CopyTextField(m.fields[k].fieldName, k == 0 ? "patrolSpeed" : (k == 1 ? "chaseSpeed" : "detectRange"));
            m.fields[k].fieldValue = float(2 + k);
        }
    }
}

// 100 single-entity edits pushed as undo steps, as inspector drags make them.
void PushSingleEntityEdits(int steps) {
    for (int i = 0; i < steps; ++i) {
        SceneSnapshot s = CaptureSceneSnapshot();
        g_ents[size_t(i * 37) % g_ents.size()].transform.position.y += 1.0f;
        UndoPushSnapshot(s, "Change Position");
    }
}

}  // namespace

int main() {
    BuildScene(1000, 1);
    // A widget frame: one entity changed since the previous capture.
    size_t frame = 0;
    CaptureSceneSnapshot();
    const double capture1k = MedianMicros(200, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        SceneSnapshot s = CaptureSceneSnapshot();
        g_sink = s.ents.back().transform.position.x;
    });
    const double fullCopy1k = MedianMicros(200, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        FullCopy c = CaptureFullCopy();
        g_sink = c.ents.back().transform.position.x;
    });
    const size_t rawBytes = g_ents.size() * sizeof(Entity);
    const double memcpy1k = MedianMicros(200, [&] {
        std::unique_ptr<char[]> copy(new char[rawBytes]);
        std::memcpy(copy.get(), static_cast<const void*>(g_ents.data()), rawBytes);
        g_sink = float(copy[rawBytes / 2]);
    });
    // Restore as undo does it: the scene differs from the snapshot in one
    // entity (the edit being undone).
    const SceneSnapshot keep = CaptureSceneSnapshot();
    const FullCopy keepFull = CaptureFullCopy();
    const double restore1k = MedianMicros(200, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        RestoreSceneSnapshot(keep);
    });
    const double fullRestore1k = MedianMicros(200, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        RestoreFullCopy(keepFull);
    });
    std::printf("snapshot_capture_1k_us %.1f us\n", capture1k);
    std::printf("snapshot_capture_1k_full_copy_baseline_us %.1f us\n", fullCopy1k);
    std::printf("snapshot_capture_1k_memcpy_baseline_us %.1f us\n", memcpy1k);
    std::printf("snapshot_restore_1k_us %.1f us\n", restore1k);
    std::printf("snapshot_restore_1k_full_copy_baseline_us %.1f us\n", fullRestore1k);

    // 100 undo pushes at 1,000 entities: what the history really costs, in
    // resident memory and as the history counts it.
    UndoClearHistory();
    long before = ResidentBytes();
    PushSingleEntityEdits(100);
    long after = ResidentBytes();
    std::printf("undo_memory_100_steps_1k_mb %.1f MB\n", double(after - before) / (1024.0 * 1024.0));
    std::printf("undo_accounted_100_steps_1k_mb %.1f MB\n", double(UndoHistoryBytes()) / (1024.0 * 1024.0));
    {
        // The same 100 steps held as whole copies, for scale.
        std::vector<FullCopy> copies;
        copies.reserve(100);
        before = ResidentBytes();
        for (int i = 0; i < 100; ++i) copies.push_back(CaptureFullCopy());
        after = ResidentBytes();
        std::printf("undo_memory_100_steps_1k_full_copy_baseline_mb %.1f MB\n",
                    double(after - before) / (1024.0 * 1024.0));
    }
    UndoClearHistory();

    BuildScene(10000, 1);
    const double capture10k = MedianMicros(20, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        SceneSnapshot s = CaptureSceneSnapshot();
        g_sink = s.ents.back().transform.position.x;
    });
    const double fullCopy10k = MedianMicros(20, [&] {
        g_ents[(frame++ * 37) % g_ents.size()].transform.position.x += 0.01f;
        FullCopy c = CaptureFullCopy();
        g_sink = c.ents.back().transform.position.x;
    });
    std::printf("snapshot_capture_10k_ms %.2f ms\n", capture10k / 1000.0);
    std::printf("snapshot_capture_10k_full_copy_baseline_ms %.2f ms\n", fullCopy10k / 1000.0);

    UndoClearHistory();
    before = ResidentBytes();
    PushSingleEntityEdits(100);
    after = ResidentBytes();
    std::printf("undo_memory_100_steps_10k_mb %.1f MB\n", double(after - before) / (1024.0 * 1024.0));
    std::printf("undo_accounted_100_steps_10k_mb %.1f MB\n", double(UndoHistoryBytes()) / (1024.0 * 1024.0));
    UndoClearHistory();
    PushSingleEntityEdits(256);
    std::printf("undo_steps_kept_10k %zu steps\n", g_undoStack.size());
    UndoClearHistory();
    // The same with exported fields on every tenth entity: the first step
    // holds their metadata once too.
    AddScriptMeta();
    before = ResidentBytes();
    PushSingleEntityEdits(100);
    after = ResidentBytes();
    std::printf("undo_memory_100_steps_10k_scripted_mb %.1f MB\n", double(after - before) / (1024.0 * 1024.0));
    UndoClearHistory();

    BuildScene(1000, 8);
    double world = MedianMicros(200, [] {
        float acc = 0;
        for (const Entity& e : g_ents) acc += EntityModelMatrix(e).m[12];
        g_sink = acc;
    });
    double local = MedianMicros(200, [] {
        float acc = 0;
        for (const Entity& e : g_ents) acc += EntityLocalMatrix(e).m[12];
        g_sink = acc;
    });
    std::printf("model_matrix_1k_depth8_us %.1f us\n", world);
    std::printf("local_matrix_1k_baseline_us %.1f us\n", local);
    ResetScene();
    return 0;
}
