// glTF materials as ImportedMaterial slots and project assets: textures
// copied (or written, for GLB images) under "<Assets>/Imported/<folder>/Textures"
// and one ".mat" per material under ".../Materials".
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/assets/gltf/GltfBuild.h"
#include "editor/assets/gltf/GltfFiles.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/files/MaterialFile.h"

namespace {

float Clamp01(double v, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return float(std::clamp(v, 0.0, 1.0));
}

// Like Clamp01, but only the lower end is fixed at 0: -2 gives 0, 2e7 gives the default limit 1e6,
// and infinity gives the fallback.
float NonNegative(double v, float fallback, double limit = 1e6) {
    if (!std::isfinite(v)) return fallback;
    return float(std::clamp(v, 0.0, limit));
}

std::string ProjectRelative(const std::string& path) { return ProjectRelativeAssetPath(path.c_str()); }

// The bytes of a texture's image when the file carries it (a GLB's buffer
// view, or a data: URI).
bool EmbeddedImageBytes(const GltfData& data, int textureIndex, std::string& out) {
    const tinygltf::Model& m = data.model;
    if (textureIndex < 0 || size_t(textureIndex) >= m.textures.size()) return false;
    const int imageIndex = m.textures[size_t(textureIndex)].source;
    if (imageIndex < 0 || size_t(imageIndex) >= m.images.size()) return false;
    // A decoded data: URI for this image comes before any buffer view. dataUriImages may be
    // shorter than images, hence the size check.
    if (size_t(imageIndex) < data.dataUriImages.size() && !data.dataUriImages[size_t(imageIndex)].empty()) {
        out = data.dataUriImages[size_t(imageIndex)];
        return true;
    }
    const tinygltf::Image& image = m.images[size_t(imageIndex)];
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    // An image named by a URI is an outside file, not embedded bytes. A view whose bytes cannot be
    // reached, or are empty, also gives false.
    if (!image.uri.empty() || image.bufferView < 0 || !BufferViewBytes(m, image.bufferView, bytes, size) || size == 0) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}

// A number from an extension object, or fallback when absent or unusable.
double ExtNumber(const tinygltf::Value& v, const char* key, double fallback) {
    if (!v.IsObject() || !v.Has(key)) return fallback;
    const tinygltf::Value& n = v.Get(key);
    if (!n.IsNumber()) return fallback;
    const double d = n.GetNumberAsDouble();
    // Magnitudes above 1e6 count as unusable, like NaN and infinity, so a rotation of 1e9 falls
    // back to the caller's value.
    return std::isfinite(d) && std::fabs(d) <= 1e6 ? d : fallback;
}

// Reads a two-number array such as offset or scale. out is only written once both entries pass, so
// [1, "x"], [1, 2, 3] or [1, 1e9] leave the caller's defaults in place.
bool ExtPair(const tinygltf::Value& v, const char* key, double out[2]) {
    if (!v.IsObject() || !v.Has(key)) return false;
    const tinygltf::Value& a = v.Get(key);
    if (!a.IsArray() || a.ArrayLen() != 2) return false;
    double r[2];
    for (int i = 0; i < 2; ++i) {
        const tinygltf::Value& n = a.Get(i);
        if (!n.IsNumber()) return false;
        r[i] = n.GetNumberAsDouble();
        if (!std::isfinite(r[i]) || std::fabs(r[i]) > 1e6) return false;
    }
    out[0] = r[0];
    out[1] = r[1];
    return true;
}

// Compares the six matrix entries with a 1e-6 tolerance, so transforms that differ only by float
// rounding of cos and sin count as equal.
bool SameTransform(const UvTransform& a, const UvTransform& b) {
    for (int i = 0; i < 6; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-6f) return false;
    return true;
}

// Where a magic number says what an image is, it wins over the declared type.
std::string ImageExtFromBytes(const std::string& bytes, const std::string& mime) {
    // The start of the bytes is matched against these signatures; a match picks ".png" or ".jpg",
    // and otherwise the declared MIME type decides.
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char kJpeg[3] = {0xFF, 0xD8, 0xFF};
    auto starts = [&bytes](const unsigned char* magic, size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    if (starts(kPng, sizeof kPng)) return ".png";
    if (starts(kJpeg, sizeof kJpeg)) return ".jpg";
    return ImageExtFromMime(mime);
}

}  // namespace

// Builds the 2x3 UV matrix of KHR_texture_transform. A missing or non-object extension returns a
// default UvTransform. Missing or unusable fields keep offset (0, 0), scale (1, 1) and rotation 0.
UvTransform TextureTransformOf(const tinygltf::ExtensionMap& extensions) {
    UvTransform t;
    auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject()) return t;
    const tinygltf::Value& v = it->second;
    double offset[2] = {0, 0}, scale[2] = {1, 1};
    ExtPair(v, "offset", offset);
    ExtPair(v, "scale", scale);
    const double r = ExtNumber(v, "rotation", 0.0);
    const double c = std::cos(r), s = std::sin(r);
    // uv' = translation * rotation * scale * uv.
    const double m[6] = {c * scale[0], s * scale[1], offset[0], -s * scale[0], c * scale[1], offset[1]};
    // For example, offset (0.5, 0), scale (2, 2) and rotation 0 give c = 1 and s = 0, so m = {2,
    // 0, 0.5, 0, 2, 0}, two rows of three.
    for (int i = 0; i < 6; ++i) t.m[i] = float(m[i]);
    const UvTransform identity;
    // identity records a match with a default-constructed UvTransform, so users can test the flag
    // instead of comparing six floats.
    t.identity = SameTransform(t, identity);
    return t;
}

// Fills one UvTransform per glTF material, indexed like m.materials, not like model.materials,
// which is shifted by the default slot 0. Only the base colour transform is stored; the others are
// only checked.
void CollectMaterialUvTransforms(GltfBuild& b) {
    const tinygltf::Model& m = b.data.model;
    b.uvTransforms.assign(m.materials.size(), UvTransform());
    for (size_t k = 0; k < m.materials.size(); ++k) {
        const tinygltf::Material& g = m.materials[k];
        const UvTransform base = TextureTransformOf(g.pbrMetallicRoughness.baseColorTexture.extensions);
        b.uvTransforms[k] = base;
        // The geometry has one set of UVs: a texture transformed otherwise
        // than the base colour is drawn with the base colour's.
        struct Other {
            int index;
            const tinygltf::ExtensionMap* extensions;
        } const others[] = {{g.normalTexture.index, &g.normalTexture.extensions},
                            {g.pbrMetallicRoughness.metallicRoughnessTexture.index,
                             &g.pbrMetallicRoughness.metallicRoughnessTexture.extensions},
                            {g.occlusionTexture.index, &g.occlusionTexture.extensions},
                            {g.emissiveTexture.index, &g.emissiveTexture.extensions}};
        // With a base colour texture, every other texture must carry the same transform; without
        // one, the others must be untransformed. The break limits the warning to one per material.
        const bool baseTextured = g.pbrMetallicRoughness.baseColorTexture.index >= 0;
        for (const Other& o : others) {
            if (o.index < 0) continue;
            if (baseTextured && SameTransform(TextureTransformOf(*o.extensions), base)) continue;
            if (!baseTextured && TextureTransformOf(*o.extensions).identity) continue;
            b.Warn("glTF material \"" + (g.name.empty() ? std::string("Material") : g.name) +
                   "\": its textures carry different texture transforms; all use the base colour's");
            break;
        }
    }
}

// Returns the slot image's project-relative path, or "" when there is nothing to name. Sources are
// tried in order: decoded data: URI bytes, a URI file beside the model, then a GLB buffer view. An
// existing destination file is reused as it is, so a re-import rewrites nothing.
std::string RegisterGLTFTextureAsProjectImage(GltfBuild& b, int textureIndex, const std::string& sourceDir,
                                              const std::string& textureDir, const std::string& materialName,
                                              const std::string& label, const GltfLoadOptions& options) {
    const tinygltf::Model& m = b.data.model;
    if (textureIndex < 0 || size_t(textureIndex) >= m.textures.size()) return {};
    const int imageIndex = m.textures[size_t(textureIndex)].source;
    if (imageIndex < 0 || size_t(imageIndex) >= m.images.size()) return {};
    const tinygltf::Image& image = m.images[size_t(imageIndex)];
    const std::string mat = SanitizeFileStem(materialName.empty() ? "Material" : materialName);
    // If the sanitised names are Brick and Albedo and the texture's image index is 3, the prefix
    // is "Brick_Albedo_3".
    const std::string lab = SanitizeFileStem(label.empty() ? "Texture" : label);
    // The image index keeps two images that reach the same name (two
    // materials that sanitise alike, equal file names in two folders) apart.
    const std::string prefix = mat + "_" + lab + "_" + std::to_string(imageIndex);

    if (size_t(imageIndex) < b.data.imageIsDataUri.size() && b.data.imageIsDataUri[size_t(imageIndex)]) {
        // Decoded from the file into bytes (bounded): written like a GLB's image.
        const std::string* bytes =
            size_t(imageIndex) < b.data.dataUriImages.size() ? &b.data.dataUriImages[size_t(imageIndex)] : nullptr;
        if (!bytes || bytes->empty()) {
            b.Warn("Embedded data-uri texture on " + mat + "/" + lab + " has no usable image; the slot is left empty");
            return {};
        }
        const std::string dst = textureDir + "/" + prefix + ImageExtFromBytes(*bytes, image.mimeType);
        // With writeProjectAssets off, no file is made, and "" sends the caller to keep the bytes
        // as an embedded image.
        if (FileExists(dst.c_str())) return ProjectRelative(dst);
        if (!options.writeProjectAssets) return {};
        MkdirP(textureDir);
        if (WriteBytesToFileEarly(dst, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()))
            return ProjectRelative(dst);
        b.Warn("Texture write failed for " + mat + "/" + lab + ": " + dst);
        return {};
    }
    if (!image.uri.empty()) {
        std::string why;
        const std::string src = ResolveImageUriInFolder(sourceDir, image.uri, &why);
        if (src.empty()) {
            b.Warn("Texture \"" + image.uri + "\" on " + mat + "/" + lab + " " + why +
                   "; nothing copied and the slot is left empty");
            return {};
        }
        // Keeps the file name after the last '/'. The source ".../tex/brick.png" with prefix
        // Brick_Albedo_3 gives "<Textures>/Brick_Albedo_3_brick.png". Without a slash, rfind's
        // npos + 1 wraps to 0 and the whole text is kept.
        const std::string file = src.substr(src.rfind('/') + 1);
        const std::string dst = textureDir + "/" + prefix + "_" + file;
        if (FileExists(dst.c_str())) return ProjectRelative(dst);
        if (!FileExists(src.c_str())) {
            b.Warn("Texture file not found for " + mat + "/" + lab + ": " + src);
            return ProjectRelative(src);
        }
        // When nothing may be written, the slot names the source file where it lies instead of a
        // copy.
        if (!options.writeProjectAssets) return ProjectRelative(src);
        if (CopyFileEarly(src, StableAssetPathEarly(textureDir, prefix + "_" + file))) return ProjectRelative(dst);
        b.Warn("Texture copy failed for " + mat + "/" + lab + ": " + src + " -> " + dst);
        return ProjectRelative(src);
    }
    if (image.bufferView >= 0) {
        const unsigned char* head = nullptr;
        size_t headSize = 0;
        // Only the first bytes, at most 8, are needed to pick the extension before checking for an
        // existing file. The full view is fetched again below, only when writing.
        BufferViewBytes(m, image.bufferView, head, headSize);
        const std::string magic = head ? std::string(reinterpret_cast<const char*>(head), std::min<size_t>(headSize, 8))
                                       : std::string();
        const std::string dst = textureDir + "/" + prefix + ImageExtFromBytes(magic, image.mimeType);
        if (FileExists(dst.c_str())) return ProjectRelative(dst);
        if (!options.writeProjectAssets) return {};
        const unsigned char* bytes = nullptr;
        size_t size = 0;
        if (!BufferViewBytes(m, image.bufferView, bytes, size) || size == 0) {
            b.Warn("Texture image " + std::to_string(imageIndex) + " on " + mat + "/" + lab +
                   " lies outside its buffer; the slot is left empty");
            return {};
        }
        MkdirP(textureDir);
        if (WriteBytesToFileEarly(dst, bytes, size)) return ProjectRelative(dst);
        b.Warn("Texture write failed for " + mat + "/" + lab + ": " + dst);
        return {};
    }
    // An image with neither a URI nor a buffer view has nothing to name.
    return {};
}

// Fills model.materials with the default in slot 0, then glTF material k in slot k + 1. When
// allowed, it also writes textures and ".mat" files under "<Assets>/Imported/<stem>". options is a
// local copy, so write access can be turned off for this call alone.
void LoadGLTFMaterials(GltfBuild& b, ImportedModel& model, const std::string& sourceDir, const std::string& stem,
                       const GltfLoadOptions& requested) {
    GltfLoadOptions options = requested;
    const tinygltf::Model& m = b.data.model;
    model.materials.clear();
    model.materials.emplace_back();  // slot 0: the default material
    const std::string root = ProjectAssetsDir() + "/Imported/" + SanitizeFileStem(stem);
    const std::string matDir = root + "/Materials";
    const std::string texDir = root + "/Textures";
    // If the import folders are not real project folders, writing stops, but textures are still
    // resolved. Existing files are reused, and GLB images fall back to embedded bytes.
    if (options.writeProjectAssets && options.registerTextures) {
        // Written into only when they are real folders of the project.
        const std::string rel = "Assets/Imported/" + SanitizeFileStem(stem);
        if (ProjectWriteFolder(rel + "/Materials").empty() || ProjectWriteFolder(rel + "/Textures").empty()) {
            b.Warn("The import folders of " + rel + " are not real folders of the project; nothing is written there");
            options.writeProjectAssets = false;
        }
    }
    model.materials.reserve(m.materials.size() + 1);
    for (size_t k = 0; k < m.materials.size(); ++k) {
        const tinygltf::Material& g = m.materials[k];
        ImportedMaterial im;
        CopyTextField(im.name, g.name.empty() ? "Material" : g.name.c_str());
        const std::vector<double>& bc = g.pbrMetallicRoughness.baseColorFactor;
        // A baseColorFactor of any length other than 4 keeps ImportedMaterial's default. Each
        // channel is clamped, with fallback 1.
        if (bc.size() == 4) im.baseColor = Vec4(Clamp01(bc[0], 1), Clamp01(bc[1], 1), Clamp01(bc[2], 1), Clamp01(bc[3], 1));
        im.metallic = Clamp01(g.pbrMetallicRoughness.metallicFactor, 1.0f);
        im.roughness = Clamp01(g.pbrMetallicRoughness.roughnessFactor, 1.0f);
        if (g.emissiveFactor.size() == 3) {
            // KHR_materials_emissive_strength scales the factor past 1.
            auto ext = g.extensions.find("KHR_materials_emissive_strength");
            // Factor (1, 0.5, 0) with strength 4 gives emissive (4, 2, 0). A missing or unusable
            // strength counts as 1, and a negative one clamps to 0.
            const double strength =
                ext == g.extensions.end() ? 1.0 : NonNegative(ExtNumber(ext->second, "emissiveStrength", 1.0), 1.0f);
            im.emissive = Vec3(NonNegative(g.emissiveFactor[0] * strength, 0), NonNegative(g.emissiveFactor[1] * strength, 0),
                               NonNegative(g.emissiveFactor[2] * strength, 0));
        }
        im.doubleSided = g.doubleSided;
        im.alphaBlend = g.alphaMode == "BLEND";
        const double ns = g.normalTexture.scale;
        // A NaN, zero or negative scale becomes 1, and anything above 100 is capped at 100.
        im.normalScale = std::isfinite(ns) && ns > 0.0 ? float(std::min(ns, 100.0)) : 1.0f;
        im.heightScale = 0.03f;

        // mat carries the same values as im for the ".mat" file; each texture path below goes into
        // both.
        Material mat;
        EnsureMaterialDefaults(mat);
        mat.baseColor = im.baseColor;
        mat.metallic = im.metallic;
        mat.roughness = im.roughness;
        mat.emissive = im.emissive;
        mat.normalScale = im.normalScale;
        mat.heightScale = 0.03f;

        if (options.registerTextures) {
            // Slots are listed in ImportedTextureSlot order. Each pairs a fixed-size char field of
            // ImportedMaterial with the matching field of Material, plus both sizes.
            struct Slot {
                int texture;
                ImportedTextureSlot kind;
                const char* label;
                char* importedPath;
                size_t importedSize;
                char* materialPath;
                size_t materialSize;
            } slots[] = {
                {g.pbrMetallicRoughness.baseColorTexture.index, kImportedAlbedo, "Albedo", im.albedoPath,
                 sizeof im.albedoPath, mat.albedoTexture, sizeof mat.albedoTexture},
                {g.normalTexture.index, kImportedNormal, "Normal", im.normalPath, sizeof im.normalPath,
                 mat.normalTexture, sizeof mat.normalTexture},
                {g.pbrMetallicRoughness.metallicRoughnessTexture.index, kImportedMetallicRoughness,
                 "MetallicRoughness", im.metallicRoughnessPath, sizeof im.metallicRoughnessPath,
                 mat.metallicRoughnessTexture, sizeof mat.metallicRoughnessTexture},
                {g.occlusionTexture.index, kImportedAO, "AO", im.aoPath, sizeof im.aoPath, mat.aoTexture,
                 sizeof mat.aoTexture},
                {g.emissiveTexture.index, kImportedEmissive, "Emissive", im.emissivePath, sizeof im.emissivePath,
                 mat.emissiveTexture, sizeof mat.emissiveTexture},
            };
            for (Slot& s : slots) {
                const std::string path =
                    RegisterGLTFTextureAsProjectImage(b, s.texture, sourceDir, texDir, im.name, s.label, options);
                if (path.empty()) {
                    // No file to name (a running game writes none): the model
                    // carries the image's bytes to the GL half instead.
                    ImportedEmbeddedImage e;
                    if (EmbeddedImageBytes(b.data, s.texture, e.bytes)) {
                        // model.materials.size() here equals k + 1, because im is pushed only
                        // after the slots. The image therefore points at the slot this material is
                        // about to take.
                        e.material = int32_t(model.materials.size());
                        e.texture = s.kind;
                        model.embeddedImages.push_back(std::move(e));
                    }
                    continue;
                }
                // A cut path would name another file: the slot stays empty.
                if (!TextFitsField(s.materialSize, path) || !TextFitsField(s.importedSize, path)) {
                    b.Warn("Texture path too long for the material (" + std::to_string(path.size()) + " bytes, limit " +
                           std::to_string(s.materialSize - 1) + "); " + std::string(im.name) + "/" + s.label +
                           " left empty: " + path);
                    continue;
                }
                CopyPathField(s.importedPath, s.importedSize, path);
                CopyPathField(s.materialPath, s.materialSize, path);
            }
        }

        // The glTF index k keeps two materials whose names sanitise alike in separate files, for
        // example "Brick_0.mat" and "Brick_2.mat".
        const std::string matPath = matDir + "/" + SanitizeFileStem(im.name) + "_" + std::to_string(k) + ".mat";
        // An existing file is the user's: edits to an imported material
        // survive every re-import.
        if (options.writeProjectAssets && options.registerTextures && !FileExists(matPath.c_str())) {
            SaveMaterialAsset(mat, matPath.c_str());
        }
        // assetPath names the ".mat" whether it was written just now or kept from earlier. It is
        // left unset when no such file exists, for example when writing is off and none was made
        // before.
        if (options.registerTextures && FileExists(matPath.c_str())) CopyPathField(im.assetPath, matPath);
        model.materials.push_back(im);
    }
}
