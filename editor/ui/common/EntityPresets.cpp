/*
 * Creates, duplicates and deletes scene entities as undo steps, and names the built-in presets. An
 * edit either runs inside RecordUndoableEdit with a lambda that reports success, or takes a
 * SceneSnapshot before the change and pushes it afterwards with UndoPushSnapshot. Hooks in
 * g_editorHooks supply asset handling, liquid defaults and placement. An unset asset hook makes
 * the asset functions return -1 or false, and an unset liquid or placement hook is skipped. Preset
 * and child entities are selected once made.
 */
#include "editor/ui/common/EntityPresets.h"

#include <string>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/ui/common/EditorHooks.h"

// The return after the switch names an entity even for a value that matches no case, such as one
// cast from an int.
const char* PresetEntityName(EntityPreset p) {
    switch (p) {
    case EntityPreset::Empty: return "gameEntity";
    case EntityPreset::Cube: return "Cube";
    case EntityPreset::Sphere: return "Sphere";
    case EntityPreset::Cylinder: return "Cylinder";
    case EntityPreset::Cone: return "Cone";
    case EntityPreset::Torus: return "Torus";
    case EntityPreset::Plane: return "Plane";
    case EntityPreset::DirectionalLight: return "Dir Light";
    case EntityPreset::PointLight: return "Point Light";
    case EntityPreset::SpotLight: return "Spot Light";
    case EntityPreset::Camera: return "Camera";
    case EntityPreset::Canvas: return "Canvas";
    case EntityPreset::UIText: return "UI Text";
    case EntityPreset::UIButton: return "UI Button";
    case EntityPreset::UIImage: return "UI Image";
    case EntityPreset::ParticleEmitter: return "Particle Effect";
    case EntityPreset::WaterSurface: return "Water Surface";
    case EntityPreset::AudioSource: return "Audio Source";
    case EntityPreset::Collider: return "Collider";
    }
    return "gameEntity";
}

// Kept parallel to PresetEntityName; both fall back to the Empty preset's text.
const char* PresetUndoLabel(EntityPreset p) {
    switch (p) {
    case EntityPreset::Empty: return "Create Empty";
    case EntityPreset::Cube: return "Create Cube";
    case EntityPreset::Sphere: return "Create Sphere";
    case EntityPreset::Cylinder: return "Create Cylinder";
    case EntityPreset::Cone: return "Create Cone";
    case EntityPreset::Torus: return "Create Torus";
    case EntityPreset::Plane: return "Create Plane";
    case EntityPreset::DirectionalLight: return "Create Directional Light";
    case EntityPreset::PointLight: return "Create Point Light";
    case EntityPreset::SpotLight: return "Create Spot Light";
    case EntityPreset::Camera: return "Create Camera";
    case EntityPreset::Canvas: return "Create Canvas";
    case EntityPreset::UIText: return "Create UI Text";
    case EntityPreset::UIButton: return "Create UI Button";
    case EntityPreset::UIImage: return "Create UI Image";
    case EntityPreset::ParticleEmitter: return "Create Particle Emitter";
    case EntityPreset::WaterSurface: return "Create Water Surface";
    case EntityPreset::AudioSource: return "Create Audio Source";
    case EntityPreset::Collider: return "Create Collider";
    }
    return "Create Empty";
}

// Sets both the current and the last entity selection and empties the selected file path, so
// selecting an entity clears any file selection.
void SelectEntity(int32_t id) {
    g_selId = g_lastEntitySelId = id;
    g_selFilePath[0] = '\0';
}

namespace {

// Adds a root entity (parent -1) named after the preset and turns on the preset's component. It
// relies on the caller having checked SceneRoomFor, because AddEnt's result is dereferenced
// directly.
int32_t AddPresetEntity(EntityPreset p) {
    Entity* e = AddEnt(PresetEntityName(p), -1);
    switch (p) {
    case EntityPreset::Cube: e->hasMesh = true; e->mesh.shape = MeshShape_Cube; break;
    case EntityPreset::Sphere: e->hasMesh = true; e->mesh.shape = MeshShape_Sphere; break;
    case EntityPreset::Cylinder: e->hasMesh = true; e->mesh.shape = MeshShape_Cylinder; break;
    case EntityPreset::Cone: e->hasMesh = true; e->mesh.shape = MeshShape_Cone; break;
    case EntityPreset::Torus: e->hasMesh = true; e->mesh.shape = MeshShape_Torus; break;
    // Scaled by 2 in X and Z; Y keeps its default.
    case EntityPreset::Plane:
        e->hasMesh = true;
        e->mesh.shape = MeshShape_Plane;
        e->transform.scale.x = 2.0f;
        e->transform.scale.z = 2.0f;
        break;
    // Raised to y = 5; its light type stays at the component's default.
    case EntityPreset::DirectionalLight:
        e->hasLight = true;
        e->transform.position.y = 5.0f;
        break;
    case EntityPreset::PointLight: e->hasLight = true; e->light.type = LightType_Point; break;
    case EntityPreset::SpotLight: e->hasLight = true; e->light.type = LightType_Spot; break;
    case EntityPreset::Camera:
        e->hasCamera = true;
        e->transform.position.z = -5.0f;
        break;
    case EntityPreset::ParticleEmitter: e->hasParticles = true; break;
    case EntityPreset::WaterSurface: e->hasLiquid = true; break;
    case EntityPreset::AudioSource: e->hasAudio = true; break;
    case EntityPreset::Collider: e->hasCollider = true; break;
    default: break;  // empty and the plain UI entities carry no component
    }
    // Runs before placeNewEntity, so placement works on the entity with its liquid material
    // already set.
    if (p == EntityPreset::WaterSurface && g_editorHooks.applyLiquidMaterialDefaults)
        g_editorHooks.applyLiquidMaterialDefaults(*e);
    // Without this hook the entity keeps the position AddEnt and the preset gave it.
    if (g_editorHooks.placeNewEntity) g_editorHooks.placeNewEntity(*e);
    int32_t id = e->id;
    SelectEntity(id);
    return id;
}

} // namespace

// Returns -1 when the scene has no room for one more entity, before anything is recorded. id stays
// -1 unless the lambda ran and made an entity, and the lambda's result tells the edit whether it
// succeeded.
int32_t CreatePresetEntity(EntityPreset p) {
    if (!SceneRoomFor(1, 0)) return -1;
    int32_t id = -1;
    RecordUndoableEdit(PresetUndoLabel(p), [&] {
        id = AddPresetEntity(p);
        return id >= 0;
    });
    return id;
}

// Returns -1 when DuplicateEntityAsUndoStep yields null, otherwise the copy's id.
int32_t DuplicateEntityWithUndo(int32_t sourceId) {
    const Entity* copy = DuplicateEntityAsUndoStep(sourceId);
    return copy ? copy->id : -1;
}

// An unknown id changes nothing and records nothing. The snapshot is taken before RemoveEnt so the
// entry holds the scene with the entity. The name is copied first so the log line does not read
// through e after removal.
void DeleteEntityWithUndo(int32_t id) {
    const Entity* e = GetEnt(id);
    if (!e) return;
    SceneSnapshot before = CaptureSceneSnapshot();
    std::string name = e->name;
    RemoveEnt(id);
    UndoPushSnapshot(before, "Delete Entity");
    Log(2, "Deleted %s", name.c_str());
}

// Returns -1 for an unknown parent or a full scene. The snapshot is taken before AddEnt and pushed
// after selecting, so undoing returns to the scene without the child.
int32_t CreateChildEntity(int32_t parentId) {
    if (!GetEnt(parentId) || !SceneRoomFor(1, 0)) return -1;
    SceneSnapshot before = CaptureSceneSnapshot();
    int32_t id = AddEnt("Child", parentId)->id;
    SelectEntity(id);
    UndoPushSnapshot(before, "Create Child");
    return id;
}

// Needs a non-empty path and the createEntityFromAsset hook, otherwise it returns -1 without
// recording anything. A -1 from the hook counts as a failed edit.
int32_t CreateEntityFromAssetWithUndo(const char* path) {
    if (!path || !path[0] || !g_editorHooks.createEntityFromAsset) return -1;
    int32_t id = -1;
    RecordUndoableEdit("Import Asset To Scene", [&] {
        id = g_editorHooks.createEntityFromAsset(path);
        return id >= 0;
    });
    return id;
}

// The entity is looked up inside the edit, so a missing id or a refused attach makes the lambda
// return false. The function returns RecordUndoableEdit's result.
bool AttachAssetWithUndo(int32_t id, const char* path) {
    if (!path || !path[0] || !g_editorHooks.attachAssetToEntity) return false;
    return RecordUndoableEdit("Attach Asset To Entity", [&] {
        Entity* e = GetEnt(id);
        return e && g_editorHooks.attachAssetToEntity(*e, path);
    });
}
