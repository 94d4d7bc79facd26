#pragma once
// The loader's steps over a parsed file (gltf/ units only): the node walk,
// primitives, transforms, materials and texture registration.

#include <string>
#include <vector>

#include "editor/assets/gltf/GltfDocument.h"
#include "editor/assets/gltf/GltfLoader.h"

// A texture transform as the 2 x 3 matrix uv' = m * (u, v, 1).
struct UvTransform {
    float m[6] = {1, 0, 0, 0, 1, 0};  // row 0: m[0..2], row 1: m[3..5]
    bool identity = true;
};
// KHR_texture_transform of a texture slot (identity without one, or when its
// numbers are not usable).
UvTransform TextureTransformOf(const tinygltf::ExtensionMap& extensions);

// What one load carries through its steps.
struct GltfBuild {
    const GltfData& data;
    GltfMessages& messages;
    std::vector<char> visited;  // per node: already walked (cycles, shared children)
    size_t nonFinite = 0;       // positions replaced by 0
    bool budgetWarned = false;
    size_t pointLinePrimitives = 0;  // left undrawn
    std::vector<UvTransform> uvTransforms;  // per glTF material: baked into its primitives' UVs
    bool camerasAndLights = true;           // GltfLoadOptions::camerasAndLights
    explicit GltfBuild(const GltfData& d, GltfMessages& m) : data(d), messages(m), visited(d.model.nodes.size(), 0) {}
    void Warn(std::string text) { messages.push_back({3, std::move(text)}); }
};

// The UV transform of every material: its base colour texture's. A material
// whose other textures carry a different one keeps the base colour's (one
// warning per material).
void CollectMaterialUvTransforms(GltfBuild& b);

// The triangles of a primitive mode as corner positions into `sequence`
// (the primitive's indices, or 0..n-1): lists as they are, strips and fans
// unrolled. Triangles with a repeated vertex (strip restarts) are left out.
// Other modes give nothing.
std::vector<uint32_t> TriangleCorners(int mode, const std::vector<uint32_t>& sequence);

void RegisterGLTFNode(GltfBuild& b, int node, int parentIndex, std::vector<V3>& vertices,
                      std::vector<uint32_t>& indices, ImportedModel& model);
Transform NodeLocalTransform(const tinygltf::Node& node);
// Position, rotation and scale of a column-major affine matrix (a mirror
// becomes one negative scale on the largest axis).
Transform TransformFromMatrix(const float m[16]);
// Applies every node's model-space matrix to its submeshes' vertices (and
// bounds), marks them nodeIndex -1 and keeps only the camera and light
// nodes, as roots at their model-space places.
void FlattenImportedModel(ImportedModel& model, std::vector<V3>& vertices);
void AppendGLTFPrimitive(GltfBuild& b, const tinygltf::Primitive& prim, int nodeIndex, std::vector<V3>& vertices,
                         std::vector<uint32_t>& indices, ImportedModel& model);
int MaterialIndex(const tinygltf::Model& model, int material);

void LoadGLTFMaterials(GltfBuild& b, ImportedModel& model, const std::string& sourceDir, const std::string& stem,
                       const GltfLoadOptions& options);
std::string RegisterGLTFTextureAsProjectImage(GltfBuild& b, int textureIndex, const std::string& sourceDir,
                                              const std::string& textureDir, const std::string& materialName,
                                              const std::string& label, const GltfLoadOptions& options);
