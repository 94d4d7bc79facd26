#include "editor/assets/import/ImportedEntities.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/assets/gltf/GltfFiles.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/ImportSettings.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneLimits.h"

namespace {

// A node transform from a file, with non-finite parts back at their defaults.
Transform SafeTransform(const Transform& t) {
    Transform out;
    if (IsFinite(t.position)) out.position = t.position;
    if (IsFinite(t.rotation)) out.rotation = t.rotation;
    if (IsFinite(t.scale)) out.scale = t.scale;
    return out;
}

void SetModelRenderer(Entity& e, const std::string& stored, int node, int slot) {
    e.hasMesh = true;
    e.mesh.shape = MeshShape_Custom;
    CopyPathField(e.mesh.modelPath, stored);  // checked to fit before building
    e.mesh.importedNode = node;
    e.mesh.importedMaterialSlot = slot;
}

// A camera looks the way the game looks through it (GameCameraForward of
// its rotation): the node's own -Z direction, as yaw and pitch.
Vec3 GameCameraRotation(const Vec3& nodeRotation) {
    const Vec3 f = QuatRotate(QuatFromEuler(nodeRotation.x, nodeRotation.y, nodeRotation.z), Vec3(0, 0, -1)).norm();
    if (!IsFinite(f)) return Vec3(0, 0, 0);
    return Vec3(std::asin(std::clamp(f.y, -1.0f, 1.0f)) * kRadToDeg, GameCameraYawTowards(f.x, f.z), 0.0f);
}

void AddNodeComponent(Entity& e, const ImportedNode& node) {
    if (node.component == kImportedNodeCamera) {
        e.hasCamera = true;
        e.camera = node.camera;
        e.transform.rotation = GameCameraRotation(node.transform.rotation);
    } else if (node.component == kImportedNodeLight) {
        e.hasLight = true;
        e.light = node.light;
    }
}

// The one material slot every part of a whole-model renderer uses, or -1:
// an entity material would paint over all parts.
int SoleMaterialSlot(const ImportedModel& model) {
    int slot = -1;
    for (const ImportedSubmesh& sm : model.submeshes) {
        if (slot >= 0 && sm.materialIndex != slot) return -1;
        slot = sm.materialIndex;
    }
    return slot;
}

std::string SlotEntityName(const ImportedModel& model, const ImportedNode& node, int slot) {
    const bool named = slot > 0 && slot < int(model.materials.size());
    // The entity store cuts it to the name field, at a character boundary.
    return std::string(node.name) + " / " + (named ? model.materials[size_t(slot)].name : "Material");
}

}  // namespace

std::vector<int> ImportedMaterialsForNode(const ImportedModel* model, int node) {
    std::vector<int> out;
    if (!model) return out;
    for (const ImportedSubmesh& sm : model->submeshes)
        if (sm.nodeIndex == node) out.push_back(sm.materialIndex);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int FirstImportedMaterialForNode(const ImportedModel* model, int node) {
    if (!model) return -1;
    for (const ImportedSubmesh& sm : model->submeshes)
        if (sm.nodeIndex == node) return sm.materialIndex;
    return -1;
}

void AssignImportedMaterialAssetToEntity(Entity& e, const ImportedModel* model, int slot) {
    if (!model || slot <= 0 || slot >= int(model->materials.size())) return;
    const char* asset = model->materials[size_t(slot)].assetPath;
    if (!asset[0]) return;
    Material m;
    if (!LoadMaterialAsset(asset, m)) {
        Log(3, "Imported material could not be read: %s", asset);
        return;
    }
    const std::string rel = ProjectRelativeAssetPath(asset);
    if (!CopyPathField(m.path, rel)) {
        Log(3, "Imported material path too long for %s (limit %zu bytes): %s", e.name, sizeof m.path - 1,
            rel.c_str());
        return;
    }
    EnsureMaterialDefaults(m);
    e.material = m;
    e.hasMaterial = true;
}

std::string ImportedRootName(const char* path) {
    const std::string stem = BaseNameNoExt(path ? path : "");
    for (const Entity& e : g_ents) {
        if (e.parent >= 0 || stem != e.name) continue;
        // Another root already has the plain name: say which file this is.
        std::string ext = Ext(path ? path : "");
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        return ext.empty() ? stem : stem + " (" + ext + ")";
    }
    return stem;
}

Entity* CreateEntityFromImportedModelAsset(const char* path, const char* glb, const Vec3* at) {
    if (!path || !*path) return nullptr;
    std::string file;
    if (glb && *glb) {
        file = glb;
    } else {
        char prepared[4096];
        if (!PrepareMeshAsset(ModelSourcePath(path).c_str(), prepared, sizeof prepared)) return nullptr;
        file = prepared;
    }
    const std::string stored = StoredModelPath(file);
    if (!TextFitsField(sizeof(MeshRenderer::modelPath), stored)) {
        Log(3, "Model path too long for a mesh renderer (limit %zu bytes): %s", sizeof(MeshRenderer::modelPath) - 1,
            stored.c_str());
        return nullptr;
    }
    ImportedModel* model = GetOrLoadImportedModel(stored.c_str());
    if (!model) return nullptr;
    // The whole hierarchy fits, or nothing of it is made.
    size_t count = 1;
    for (size_t n = 0; n < model->nodes.size(); ++n) {
        ++count;
        if (!model->nodes[n].hasMesh) continue;
        const size_t slots = ImportedMaterialsForNode(model, int(n)).size();
        if (slots > 1) count += slots;
    }
    if (!SceneRoomFor(count, 0)) return nullptr;
    // Scale and up axis apply to the root only, so the nodes keep their
    // authored transforms (the loader logged settings it refused).
    ImportSettings settings = ReadImportSettingsFile(ImportSettingsFileFor(ResolveProjectAssetPath(stored.c_str())));
    if (settings.refused) settings = ImportSettings();

    // Ids, not pointers: every AddEnt may move the entities.
    const int32_t rootId = AddEnt(ImportedRootName(path).c_str(), -1)->id;
    {
        Entity* root = GetEnt(rootId);
        if (at && IsFinite(*at)) root->transform.position = *at;
        const float scale = float(settings.options.EffectiveScale());
        root->transform.scale = Vec3(scale, scale, scale);
        // A file authored with Z up: its +Z becomes +Y.
        if (settings.options.zUp) root->transform.rotation = Vec3(-90.0f, 0.0f, 0.0f);
    }
    const bool whole = model->flattened || model->nodes.empty();
    if (whole) {
        Entity* root = GetEnt(rootId);
        SetModelRenderer(*root, stored, -1, -1);
        AssignImportedMaterialAssetToEntity(*root, model, SoleMaterialSlot(*model));
    }
    std::vector<int32_t> ids(model->nodes.size(), -1);
    for (size_t n = 0; n < model->nodes.size(); ++n) {
        const ImportedNode& node = model->nodes[n];
        // Pre-order: a valid parent comes earlier and already has its entity.
        const int32_t parentId = node.parent >= 0 && size_t(node.parent) < n ? ids[size_t(node.parent)] : rootId;
        const int32_t id = AddEnt(node.name, parentId)->id;
        ids[n] = id;
        GetEnt(id)->transform = SafeTransform(node.transform);
        AddNodeComponent(*GetEnt(id), node);
        if (!node.hasMesh || whole) continue;
        const std::vector<int> slots = ImportedMaterialsForNode(model, int(n));
        if (slots.size() > 1) {
            for (int s : slots) {
                const int32_t childId = AddEnt(SlotEntityName(*model, node, s).c_str(), id)->id;
                Entity* child = GetEnt(childId);
                SetModelRenderer(*child, stored, int(n), s);
                AssignImportedMaterialAssetToEntity(*child, model, s);
            }
        } else {
            const int slot = slots.empty() ? -1 : slots[0];
            Entity* e = GetEnt(id);
            SetModelRenderer(*e, stored, int(n), slot);
            AssignImportedMaterialAssetToEntity(*e, model, slot);
        }
    }
    Log(2, "Imported hierarchy: %s (%zu child nodes, %zu material assets)", path, model->nodes.size(),
        model->materials.empty() ? size_t(0) : model->materials.size() - 1);
    // An import is not a new name to type.
    g_renameEntId = -1;
    g_selId = rootId;
    g_lastEntitySelId = rootId;
    g_selFilePath[0] = '\0';
    return GetEnt(rootId);
}

int32_t BuildImportedModelEntities(const char* source, const char* glb, const Vec3* at) {
    const Entity* root = CreateEntityFromImportedModelAsset(source, glb, at);
    return root ? root->id : -1;
}
