#pragma once
// An imported glTF/GLB model as the renderer, picking and the entity builder
// see it: one interleaved vertex buffer and one 32-bit index buffer split into
// submeshes that remember their node and material, the node tree in
// pre-order, the material slots, and a CPU copy of the geometry for picking.
//
// The CPU half (everything but vao/vbo/ebo and the material texture names) is
// filled without GL by LoadImportedGLTFModelCpu (GltfLoader.h); the GL half by
// UploadImportedModel (GltfUpload.h).

#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/KorvaneMath.h"
#include "editor/render/ImportedMaterial.h"
#include "editor/render/MeshGen.h"

struct ImportedSubmesh {
    int32_t firstIndex = 0;  // offset into the index buffer, in indices
    int32_t indexCount = 0;
    int32_t materialIndex = 0;  // slot in ImportedModel::materials
    int32_t nodeIndex = -1;     // index in ImportedModel::nodes
    Vec3 boundsMin{1e9f, 1e9f, 1e9f};
    Vec3 boundsMax{-1e9f, -1e9f, -1e9f};
};

// What a node carries besides geometry.
enum ImportedNodeComponent : int32_t { kImportedNodePlain = 0, kImportedNodeCamera = 1, kImportedNodeLight = 2 };

struct ImportedNode {
    char name[128] = "Node";
    int32_t parent = -1;  // index in ImportedModel::nodes; -1 for a root
    bool hasMesh = false;
    Transform transform;
    int32_t component = kImportedNodePlain;
    Camera camera;  // with kImportedNodeCamera
    Light light;    // with kImportedNodeLight
};

// Texture slots of a material, in the order the loader registers them.
enum ImportedTextureSlot : int32_t {
    kImportedAlbedo = 0,
    kImportedNormal = 1,
    kImportedMetallicRoughness = 2,
    kImportedAO = 3,
    kImportedEmissive = 4,
};

// An image stored inside a GLB that did not become a project image file (a
// running game never writes one; the editor could not): its bytes wait for
// the GL half, which decodes them into a texture the model owns and drops
// them.
struct ImportedEmbeddedImage {
    int32_t material = 0;  // slot in ImportedModel::materials
    int32_t texture = kImportedAlbedo;
    std::string bytes;
};

struct ImportedModel {
    unsigned vao = 0, vbo = 0, ebo = 0;
    int32_t indexCount = 0;
    std::vector<ImportedSubmesh> submeshes;
    std::vector<ImportedMaterial> materials;  // slot 0 default, k + 1 = glTF material k
    std::vector<ImportedNode> nodes;          // depth-first pre-order
    // Every submesh in model space (nodeIndex -1): one entity draws it all.
    // nodes then holds only the cameras and lights, as roots.
    bool flattened = false;
    Vec3 boundsMin{0, 0, 0};
    Vec3 boundsMax{0, 0, 0};
    std::vector<V3> vertices;
    std::vector<uint32_t> indices;
    std::vector<ImportedEmbeddedImage> embeddedImages;  // until RequestImportedModelTextures
    std::vector<unsigned> ownedTextures;                // made from them; deleted with the model
};

// The box of every part in model space (node transforms applied, as the
// hierarchy draws them). False for a model without geometry.
bool ImportedModelBounds(const ImportedModel& model, Vec3& lo, Vec3& hi);
// Every node's model-space matrix (parents first, as nodes are ordered).
std::vector<Mat4> ImportedNodeWorldMatrices(const ImportedModel& model);
