// glTF/GLB models: any bytes as a model file, through the CPU half of the
// loader (no GL, nothing written into a project) and the validate-only entry
// the conversion worker runs. Both agree on whether the model loads; a
// loaded model's indices, submeshes, materials and node tree hang together
// and every vertex number is finite.

#include <cstring>
#include <string>

#include "editor/assets/gltf/GltfLoader.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

void CheckModel(const ImportedModel& m) {
    KORVANE_FUZZ_CHECK(!m.vertices.empty() && !m.indices.empty());
    KORVANE_FUZZ_CHECK(!m.materials.empty(), "slot 0 is the default material");
    for (uint32_t i : m.indices) KORVANE_FUZZ_CHECK(i < m.vertices.size());
    for (const V3& v : m.vertices) {
        KORVANE_FUZZ_CHECK(AllFinite(v.pos, 3) && AllFinite(v.normal, 3) && AllFinite(v.uv, 2));
        KORVANE_FUZZ_CHECK(AllFinite(v.color, 3) && AllFinite(v.tangent, 4));
    }
    for (const ImportedSubmesh& s : m.submeshes) {
        KORVANE_FUZZ_CHECK(s.firstIndex >= 0 && s.indexCount >= 0);
        KORVANE_FUZZ_CHECK(size_t(s.firstIndex) + size_t(s.indexCount) <= m.indices.size());
        KORVANE_FUZZ_CHECK(s.materialIndex >= 0 && size_t(s.materialIndex) < m.materials.size());
        KORVANE_FUZZ_CHECK(s.nodeIndex >= -1 && s.nodeIndex < int32_t(m.nodes.size()));
    }
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const ImportedNode& n = m.nodes[i];
        // Pre-order: a parent always comes before its children.
        KORVANE_FUZZ_CHECK(n.parent >= -1 && n.parent < int32_t(i));
        KORVANE_FUZZ_CHECK(n.name[sizeof n.name - 1] == '\0');
        const Transform& t = n.transform;
        const float tr[] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                            t.rotation.z, t.scale.x,    t.scale.y,    t.scale.z};
        KORVANE_FUZZ_CHECK(AllFinite(tr, 9));
    }
    for (const ImportedMaterial& mat : m.materials) {
        const float f[] = {mat.baseColor.x, mat.baseColor.y, mat.baseColor.z, mat.baseColor.w,
                           mat.metallic,    mat.roughness,   mat.emissive.x,  mat.emissive.y, mat.emissive.z};
        KORVANE_FUZZ_CHECK(AllFinite(f, sizeof f / sizeof f[0]));
        KORVANE_FUZZ_CHECK(mat.name[sizeof mat.name - 1] == '\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    // Small models only: the budget check is what is tried, not the memory.
    g_gltfMaxVertices = size_t(1) << 18;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    static const std::string path = ScratchPath("model/input.glb");
    static const bool made = [] {
        mkdir(ScratchPath("model").c_str(), 0700);
        return true;
    }();
    (void)made;
    WriteBytes(path, data, size);

    GltfLoadOptions options;
    options.writeProjectAssets = false;
    options.registerTextures = false;
    ImportedModel model;
    GltfMessages messages;
    const bool loaded = LoadImportedGLTFModelCpu(path.c_str(), model, options, messages);
    if (loaded) CheckModel(model);
    for (const GltfMessage& m : messages) KORVANE_FUZZ_CHECK(m.level >= 2 && m.level <= 4);

    const GltfValidation v = ValidateImportedGLTF(path.c_str());
    KORVANE_FUZZ_CHECK(v.ok == loaded, v.ok ? "validation passed a model the loader refused"
                                            : "validation refused a model the loader took: " + v.message);
    if (v.ok) {
        KORVANE_FUZZ_CHECK(v.vertices == model.vertices.size() && v.indices == model.indices.size());
        KORVANE_FUZZ_CHECK(v.submeshes == model.submeshes.size() && v.nodes == model.nodes.size());
    }
    return 0;
}
