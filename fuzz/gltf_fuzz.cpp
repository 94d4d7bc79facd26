// glTF/GLB models: any bytes given to the CPU half of the model loader (GLB
// or text by the magic, so one target covers both), once as the model cache
// loads them in a running game (nothing written) and once through the
// validate-only entry. A loaded model is consistent: every index names a
// vertex, every submesh lies inside the index list and names a real node and
// material slot, nodes come in pre-order, and no number is non-finite. Both
// entries agree on whether the file is usable.

#include <string>

#include "editor/assets/gltf/GltfLoader.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

void CheckModel(const ImportedModel& m) {
    const size_t nv = m.vertices.size(), ni = m.indices.size();
    KORVANE_FUZZ_CHECK(nv > 0 && ni > 0, "a loaded model without triangles");
    KORVANE_FUZZ_CHECK(ni % 3 == 0, "index count " + std::to_string(ni));
    for (uint32_t i : m.indices) KORVANE_FUZZ_CHECK(i < nv, "index " + std::to_string(i));
    for (const V3& v : m.vertices) {
        KORVANE_FUZZ_CHECK(AllFinite(v.pos, 3) && AllFinite(v.color, 3) && AllFinite(v.normal, 3) &&
                           AllFinite(v.uv, 2) && AllFinite(v.tangent, 4));
    }
    const float bounds[] = {m.boundsMin.x, m.boundsMin.y, m.boundsMin.z, m.boundsMax.x, m.boundsMax.y, m.boundsMax.z};
    KORVANE_FUZZ_CHECK(AllFinite(bounds, 6));
    KORVANE_FUZZ_CHECK(!m.materials.empty(), "no default material slot");
    for (const ImportedSubmesh& s : m.submeshes) {
        KORVANE_FUZZ_CHECK(s.firstIndex >= 0 && s.indexCount > 0 && size_t(s.firstIndex) + size_t(s.indexCount) <= ni);
        KORVANE_FUZZ_CHECK(s.materialIndex >= 0 && size_t(s.materialIndex) < m.materials.size());
        KORVANE_FUZZ_CHECK(s.nodeIndex >= 0 && size_t(s.nodeIndex) < m.nodes.size());
    }
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const ImportedNode& n = m.nodes[i];
        KORVANE_FUZZ_CHECK(n.parent >= -1 && n.parent < int32_t(i), "node " + std::to_string(i) + " parent");
        KORVANE_FUZZ_CHECK(n.name[sizeof n.name - 1] == '\0');
        const Transform& t = n.transform;
        const float trs[] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                             t.rotation.z, t.scale.x,    t.scale.y,    t.scale.z};
        KORVANE_FUZZ_CHECK(AllFinite(trs, 9), "node " + std::to_string(i) + " transform");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    // Assets-relative texture paths resolve inside the scratch folder.
    SetProjectRoot(ScratchDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    static const std::string input = ScratchPath("model.glb");
    WriteBytes(input, data, size);

    GltfLoadOptions options;
    options.writeProjectAssets = false;  // as in a running game: the fuzzer never fills the disk
    GltfMessages messages;
    ImportedModel model;
    const bool loaded = LoadImportedGLTFModelCpu(input.c_str(), model, options, messages);
    if (loaded) CheckModel(model);
    else KORVANE_FUZZ_CHECK(!messages.empty(), "a failed load says nothing");

    const GltfValidation v = ValidateImportedGLTF(input.c_str());
    KORVANE_FUZZ_CHECK(v.ok == loaded, std::string("validate-only says ") + (v.ok ? "usable" : "unusable"));
    if (loaded) {
        KORVANE_FUZZ_CHECK(v.vertices == model.vertices.size() && v.submeshes == model.submeshes.size() &&
                           v.nodes == model.nodes.size());
    } else {
        KORVANE_FUZZ_CHECK(!v.message.empty(), "validate-only failed without a message");
    }
    return 0;
}
