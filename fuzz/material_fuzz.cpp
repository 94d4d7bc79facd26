// Material files: any bytes given to LoadMaterialAsset. A loaded material
// holds finite, normalised numbers, and its text reloads to the same text.
// The texture lines a reference rewrite finds are the loader's, and
// rewriting one changes that line alone.

#include <string>
#include <vector>

#include "editor/legacy/files/MaterialFile.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

// Aborts unless every sampled number is finite, roughness and normal scale are above zero, and
// height scale is zero or more. It also requires the byte at index 255 of each text field to be
// zero, so each one read as a C string ends within 256 bytes.
void CheckMaterial(const Material& m) {
    const float v[] = {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.baseColor.w, m.metallic, m.roughness,
                       m.emissive.x,  m.emissive.y,  m.emissive.z,  m.normalScale, m.heightScale};
    KORVANE_FUZZ_CHECK(AllFinite(v, sizeof v / sizeof v[0]));
    KORVANE_FUZZ_CHECK(m.roughness > 0.0f && m.normalScale > 0.0f && m.heightScale >= 0.0f);
    const char* texts[] = {m.path, m.albedoTexture, m.normalTexture, m.metallicRoughnessTexture,
                           m.aoTexture, m.emissiveTexture, m.heightTexture};
    for (const char* t : texts) KORVANE_FUZZ_CHECK(t[255] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    static const std::string input = ScratchPath("input.mat");
    static const std::string saved = ScratchPath("saved.mat");
    WriteBytes(input, data, size);

    const std::string text(reinterpret_cast<const char*>(data), size);
    // Texture lines are taken from the raw bytes whether or not the material later loads, so the
    // reference rewrite is tried on inputs the loader refuses too.
    const std::vector<MaterialTextureLine> lines = MaterialTextureLines(text);
    if (!lines.empty()) {
        const MaterialTextureLine& t = lines.front();
        // Only the first found line is rewritten. The loop then requires the same count, the same
        // line numbers and keys, the new path in entry 0 and every other value unchanged. For
        // example, lines found at 3 and 7 must still be found at 3 and 7.
        const std::string rewritten = WithMaterialTextureLine(text, t.line, t.key, "Textures/moved.png");
        const std::vector<MaterialTextureLine> after = MaterialTextureLines(rewritten);
        KORVANE_FUZZ_CHECK(after.size() == lines.size(), "a rewrite added or lost a texture line");
        for (size_t i = 0; i < after.size(); ++i) {
            KORVANE_FUZZ_CHECK(after[i].line == lines[i].line && after[i].key == lines[i].key);
            KORVANE_FUZZ_CHECK(after[i].value == (i == 0 ? std::string("Textures/moved.png") : lines[i].value));
        }
    }

    Material m;
    // A refused input ends the run here. Only a loaded material has to pass the number checks and
    // the round trip.
    if (!LoadMaterialAsset(input.c_str(), m)) return 0;
    CheckMaterial(m);

    // The loaded material's text goes to a separate file and must load again. It must then pass
    // the same checks and give identical text, and a mismatch reports the first differing line.
    const std::string first = MaterialAssetText(m);
    WriteBytes(saved, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    Material again;
    KORVANE_FUZZ_CHECK(LoadMaterialAsset(saved.c_str(), again), "a saved material does not load");
    CheckMaterial(again);
    const std::string second = MaterialAssetText(again);
    KORVANE_FUZZ_CHECK(first == second, FirstDifference(first, second));
    return 0;
}
