#pragma once
// Material assets (".mat"). They are written through WriteTextIfChangedAtomic
// (editor/legacy/base/AtomicFile.h), which layout and script files share.
//
//   SaveMaterialAsset(m, path)   the text below through WriteTextIfChangedAtomic
//   LoadMaterialAsset(path, m)   tolerant line reader (spaced and compact forms)
//   MaterialAssetText(m)         the text a save writes
//   kMaterialTemplateText        the project browser's "Material (.mat)" file

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/scene/Entity.h"

// A material file is a few hundred bytes; anything beyond this is not one.
constexpr uint64_t kMaterialMaxBytes = 1u << 20;

constexpr const char* kMaterialTemplateText =
    "material {\n  color = {1,1,1,1}\n  metallic = 0\n  roughness = 0.55\n}";

// Numbers in fixed-point with six decimals (C locale), or "%.9g" for one that
// six decimals would not give back exactly; texture paths escaped like scene
// texts; the material's own path is not stored.
std::string MaterialAssetText(const Material& m);
// Logs "Material saved: %s" or "Material save failed: %s".
bool SaveMaterialAsset(const Material& m, const char* path);
// Reads the file into a default Material that keeps only m.path = path, so
// nothing of a previously loaded material leaks in; on success m becomes it
// (normalised with EnsureMaterialDefaults). On failure (empty path, a path
// too long for the field, a missing or unreadable file, one that is not a
// regular file or is over kMaterialMaxBytes) m keeps its values; only a
// path that fits still sets m.path. Unknown and malformed lines are ignored.
bool LoadMaterialAsset(const char* path, Material& m);
// Applies one line of a material file to m; false when no key matched.
bool ApplyMaterialLine(std::string_view line, Material& m);

// A texture path of a material file's text: its key ("albedo", "normal",
// "metallic_roughness", "ao", "emissive_map", "height") and its line
// (counted from 0, lines split at "\n").
struct MaterialTextureLine {
    size_t line = 0;
    std::string key;
    std::string value;
};
std::vector<MaterialTextureLine> MaterialTextureLines(std::string_view text);
// text with line `line` replaced by the texture line `  key = "value"`;
// every other byte stays as it was (a user's comments and layout too).
std::string WithMaterialTextureLine(std::string_view text, size_t line, const std::string& key,
                                    const std::string& value);
