#pragma once
// Turning an imported model into entities: a root named after the file (with
// its extension when another root has that name: "spider (fbx)"), placed
// where it was dropped, scaled and turned up as its import settings say; one
// entity per node (parents before children, transforms as authored), and
// for a node drawing several material slots one child per slot ("node /
// material"). A model imported as one entity ("mode = single") is drawn
// whole by the root. Cameras and lights of the file become Camera and Light
// components. Every mesh renderer names the one shared model file and
// selects its node and slot; the slots' ".mat" assets become the entities'
// materials. Main thread only (entity store, model cache).
//
//   CreateEntityFromImportedModelAsset(path, glb, at)   the root, or null
//   BuildImportedModelEntities(source, glb, at)         the same as an id (the import job's builder)
//   ImportedRootName(path)                              the root's name
//   ImportedMaterialsForNode, FirstImportedMaterialForNode
//   AssignImportedMaterialAssetToEntity(e, model, slot)

#include <cstdint>
#include <string>
#include <vector>

#include "editor/assets/gltf/ImportedModel.h"
#include "editor/legacy/scene/Entity.h"

// path is the model as the user chose it; glb, when given, is the file
// already converted for it (the background job's output), else the model is
// prepared now (a glTF file as it is, others converted when their cache is
// stale). Entities store the model as StoredModelPath gives it. Selects the
// root. Null when the model cannot be had or loaded.
// at: where the root goes (null: the origin).
Entity* CreateEntityFromImportedModelAsset(const char* path, const char* glb = nullptr, const Vec3* at = nullptr);
int32_t BuildImportedModelEntities(const char* source, const char* glb, const Vec3* at);
std::string ImportedRootName(const char* path);

// The distinct material slots node's submeshes use, ascending.
std::vector<int> ImportedMaterialsForNode(const ImportedModel* model, int node);
// The slot of node's first submesh; -1 for none or no model.
int FirstImportedMaterialForNode(const ImportedModel* model, int node);
// For 0 < slot < materials and a slot with a ".mat" asset: the entity gets
// that material (its path stored Assets-relative; refused with a warning
// when it does not fit). Slot 0 and out-of-range slots change nothing.
void AssignImportedMaterialAssetToEntity(Entity& e, const ImportedModel* model, int slot);
