/*
 * Resets the process-global scene, lighting and undo state between tests, and compares entities
 * and undo snapshots. ResetSceneModel clears every scene global that a snapshot holds, so a
 * snapshot captured right afterwards is the same in each test. RecordEdit makes an undo step the
 * way the editor does: capture first, then change, then push. SameEntity and SameSnapshot compare
 * names and paths as C strings and compare plain component records byte for byte with SameBytes.
 */
#pragma once
// Helpers for tests that touch the process-global scene: reset it to an empty
// scene with default settings, and compare entities and snapshots field by
// field (records are plain values, so byte comparison per component is exact
// for values that were copied rather than recomputed).

#include <cstring>

#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"

namespace korvane::test {

// The entity index is cleared together with the entity list so that no index entry outlives its
// entity. Setting g_nextId back to 1 means ids handed out by AddEnt start again from 1 in every
// test. The three selection and rename ids use -1 for none.
inline void ResetSceneModel() {
    g_ents.clear();
    g_entIdx.clear();
    g_nextId = 1;
    g_selId = -1;
    g_lastEntitySelId = -1;
    g_renameEntId = -1;
    g_sceneDirty = false;
    // Only the first byte is zeroed, which leaves each path buffer as an empty C string.
    g_selFilePath[0] = '\0';
    g_inspectorMatPath[0] = '\0';
    g_inspectorEditMat = Material();
    g_scriptMeta.clear();
    g_engine = EngineRenderSettings();
    g_ambientStrength = 0.1f;
    g_lightingExposure = 1.15f;
    // The byte cap is restored before the history is cleared, so the next test pushes against the
    // default cap.
    g_undoByteCap = kUndoDefaultByteCap;
    UndoClearHistory();
}

// A discrete edit the way editor widgets record one: snapshot, change, push.
template <class F>
inline void RecordEdit(const char* label, F change) {
    // The snapshot has to be taken before change() runs. The pushed "before" state is what undo
    // restores, and the label names the step in the history.
    SceneSnapshot before = CaptureSceneSnapshot();
    change();
    UndoPushSnapshot(before, label);
}

// Compares the whole object representation of T. It is used only on plain component records and
// bool arrays.
template <class T>
inline bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

inline bool SameEntity(const Entity& a, const Entity& b) {
    // The flags are gathered into two bool arrays and compared with one SameBytes call. This
    // avoids a byte comparison of the whole Entity, which would also cover the name buffer past
    // its terminator and the children member.
    const bool flagsA[] = {a.hasMesh,   a.hasRigidBody, a.hasScript, a.hasMaterial, a.hasLight,
                           a.hasCamera, a.hasParticles, a.hasAudio,  a.hasCanvas,   a.hasUI,
                           a.hasPrefab, a.hasCollider,  a.hasLiquid, a.spareFlag,   a.enabled};
    const bool flagsB[] = {b.hasMesh,   b.hasRigidBody, b.hasScript, b.hasMaterial, b.hasLight,
                           b.hasCamera, b.hasParticles, b.hasAudio,  b.hasCanvas,   b.hasUI,
                           b.hasPrefab, b.hasCollider,  b.hasLiquid, b.spareFlag,   b.enabled};
    // Names are compared only up to their terminator, and children are compared with its own
    // operator==. Every other component is compared byte for byte, whether or not its has-flag is
    // set.
    return a.id == b.id && std::strcmp(a.name, b.name) == 0 && a.parent == b.parent && a.children == b.children &&
           SameBytes(flagsA, flagsB) && SameBytes(a.transform, b.transform) && SameBytes(a.mesh, b.mesh) &&
           SameBytes(a.rigidBody, b.rigidBody) && SameBytes(a.collider, b.collider) && SameBytes(a.script, b.script) &&
           SameBytes(a.material, b.material) && SameBytes(a.light, b.light) && SameBytes(a.camera, b.camera) &&
           SameBytes(a.emitter, b.emitter) && SameBytes(a.liquid, b.liquid) && SameBytes(a.audio, b.audio) &&
           SameBytes(a.canvas, b.canvas) && SameBytes(a.ui, b.ui) && SameBytes(a.prefab, b.prefab);
}

inline bool SameSnapshot(const SceneSnapshot& a, const SceneSnapshot& b) {
    // The size check comes first so the index loop never reads past b.ents. Entities must also
    // appear in the same order to match.
    if (a.ents.size() != b.ents.size()) return false;
    for (size_t i = 0; i < a.ents.size(); ++i)
        if (!SameEntity(a.ents[i], b.ents[i])) return false;
    // With equal sizes, each entry of a has to be found in b by id with identical bytes. b then
    // has no entry that a lacks, as long as ids are unique.
    if (a.scriptMeta.size() != b.scriptMeta.size()) return false;
    for (const auto& [id, meta] : a.scriptMeta) {
        const ScriptMeta* other = b.scriptMeta.Find(id);
        if (!other || !SameBytes(meta, *other)) return false;
    }
    // The selection ids, lighting values, engine settings and inspector state are part of a
    // snapshot, so these must match as well as the entities.
    return a.nextId == b.nextId && a.selId == b.selId && a.lastSelId == b.lastSelId &&
           a.AmbientStrength() == b.AmbientStrength() && a.Exposure() == b.Exposure() &&
           SameBytes(a.Engine(), b.Engine()) &&
           std::strcmp(a.inspectorMatPath, b.inspectorMatPath) == 0 &&
           SameBytes(a.inspectorEditMat, b.inspectorEditMat) && std::strcmp(a.selFilePath, b.selFilePath) == 0;
}

}  // namespace korvane::test
