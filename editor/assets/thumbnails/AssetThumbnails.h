#pragma once
// Rendered thumbnails of models and materials for the project browser,
// cached as PNG files under "<project>/Library/Thumbnails", named by the
// file's path, size and modification time (a changed file gets a new one).
// Tiles ask every frame; a missing thumbnail is rendered on the main thread,
// at most one per frame, once the model (converted, or glTF) and its
// textures are there. A model that cannot be rendered is remembered as
// broken (for that state of the file) and not tried again. Main thread.
//
//   AssetThumbnailFor(path, size, mtime)   the texture (0 while missing), or broken
//   TickAssetThumbnails()                  renders at most one wanted thumbnail
//   ThumbnailCachePath(root, path, size, mtime)   where its PNG goes
//   ForgetAssetThumbnails()                 project switch, tests

#include <cstdint>
#include <string>

struct AssetThumb {
    uint32_t tex = 0;     // 0: not ready (or broken)
    bool broken = false;  // the file could not be rendered
};

// Only model, material and prefab files have one; anything else gives {}.
AssetThumb AssetThumbnailFor(const std::string& path, int64_t size, int64_t mtime);
// True when it rendered one this call.
bool TickAssetThumbnails();
std::string ThumbnailCachePath(const std::string& projectRoot, const std::string& path, int64_t size, int64_t mtime);
void ForgetAssetThumbnails();

// Frames a render may wait for its textures before it goes ahead without them.
constexpr int kThumbnailTextureWaitFrames = 120;
extern uint64_t g_assetThumbnailsRendered;  // tests, benchmarks
