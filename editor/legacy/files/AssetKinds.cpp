/*
 * Decides an asset kind from a path's extension alone: each Is...Asset function hands its own
 * fixed extension list to ExtIn, and one path can fit several kinds, as ".mat" is both a material
 * and preview text.
 */
#include "editor/legacy/files/AssetKinds.h"

#include <string>

#include "editor/legacy/base/ProjectPaths.h"

namespace {

// Null or empty paths never match; otherwise the string Ext returns must equal a list entry
// exactly.
bool ExtIn(const char* path, std::initializer_list<const char*> exts) {
    if (!path || !path[0]) return false;
    std::string e = Ext(path);
    for (const char* x : exts)
        if (e == x) return true;
    return false;
}

} // namespace

bool IsMeshAsset(const char* path) { return ExtIn(path, {".obj", ".glb", ".fbx", ".gltf", ".blend"}); }
bool IsMaterialAsset(const char* path) { return ExtIn(path, {".mat"}); }
bool IsImageAsset(const char* path) {
    return ExtIn(path, {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".hdr", ".exr", ".webp"});
}
bool IsAudioAsset(const char* path) { return ExtIn(path, {".wav", ".ogg", ".mp3"}); }
bool IsPdfAsset(const char* path) { return ExtIn(path, {".pdf"}); }
bool IsPreviewTextAsset(const char* path) {
    return ExtIn(path, {".fs", ".lua", ".py", ".cs", ".md", ".txt", ".json", ".xml", ".csv", ".mat", ".korvane",
                        ".scene", ".cpp", ".h", ".hpp", ".c", ".shader", ".glsl"});
}
