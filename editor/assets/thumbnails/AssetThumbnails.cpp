#include "editor/assets/thumbnails/AssetThumbnails.h"

#include <sys/stat.h>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/thumbnails/ThumbnailRender.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/PrefabFile.h"

uint64_t g_assetThumbnailsRendered = 0;

namespace {

struct Known {
    std::string png;
    bool onDisk = false;
    bool broken = false;
    int waitedFrames = 0;
};
// By cache file name (path, size, time): each state of a file once.
std::unordered_map<std::string, Known> s_known;
// Asked for this frame and not on disk, in the order tiles asked.
struct Wanted {
    std::string path, key;
};
std::vector<Wanted> s_wanted;
std::unordered_set<std::string> s_wantedKeys;

uint64_t Fnv64(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool HasThumbnail(const std::string& path) {
    return IsMeshAsset(path.c_str()) || IsMaterialAsset(path.c_str()) || IsPrefabAsset(path.c_str());
}

// Every texture a material slot names is uploaded, or failed for good.
bool TexturesSettled(const char* const* paths, const bool* srgb, int n) {
    for (int i = 0; i < n; ++i) {
        if (!paths[i] || !paths[i][0]) continue;
        if (!GetTextureFileForRender(paths[i], srgb[i]) && !TextureFileFailed(paths[i], srgb[i])) return false;
    }
    return true;
}

bool ModelTexturesSettled(const ImportedModel& m) {
    for (const ImportedMaterial& im : m.materials) {
        const char* paths[5] = {im.albedoPath, im.normalPath, im.metallicRoughnessPath, im.aoPath, im.emissivePath};
        const bool srgb[5] = {true, false, false, false, true};
        if (!TexturesSettled(paths, srgb, 5)) return false;
    }
    return true;
}

enum class Attempt { Rendered, Waiting, Broken, Skip };

// One try at a thumbnail: the model (or material) and its textures, then the
// render and the PNG.
Attempt Try(const Wanted& w, Known& k) {
    std::vector<uint8_t> rgba;
    const bool lastChance = k.waitedFrames >= kThumbnailTextureWaitFrames;
    if (IsPrefabAsset(w.path.c_str())) {
        const std::string rel = PrefabRelativePath(w.path);
        PrefabContentPtr prefab = rel.empty() ? nullptr : LoadPrefabContent(rel, nullptr);
        if (!prefab) return Attempt::Broken;
        if (!RenderPrefabThumbnail(*prefab, rgba)) return Attempt::Skip;
        if (ThumbnailTexturesPending() && !lastChance) return Attempt::Waiting;
    } else if (IsMaterialAsset(w.path.c_str())) {
        Material m;
        if (!LoadMaterialAsset(w.path.c_str(), m)) return Attempt::Broken;
        EnsureMaterialDefaults(m);
        const char* paths[6] = {m.albedoTexture, m.normalTexture, m.metallicRoughnessTexture,
                                m.aoTexture,     m.emissiveTexture, m.heightTexture};
        const bool srgb[6] = {true, false, false, false, true, false};
        if (!TexturesSettled(paths, srgb, 6) && !lastChance) return Attempt::Waiting;
        if (!RenderMaterialThumbnail(m, rgba)) return Attempt::Skip;
    } else {
        std::string glb;
        // Models Blender has not converted yet get their picture later.
        if (!ModelConversionCacheReady(w.path.c_str(), glb)) return Attempt::Skip;
        // A model the scene already draws is used as it is; any other is
        // loaded for the picture alone (writing nothing into the project)
        // and dropped once it is taken.
        const std::string stored = StoredModelPath(glb);
        const bool inUse = g_importedModels.count(stored) != 0;
        const std::string key = inUse ? stored : "thumbnail:" + stored;
        if (!inUse && !g_importedModels.count(key) && !LoadModelForThumbnail(ResolveProjectAssetPath(stored.c_str()), key))
            return Attempt::Broken;
        const ImportedModel* model = GetOrLoadImportedModel(key.c_str());
        if (!model) return Attempt::Broken;
        if (!ModelTexturesSettled(*model) && !lastChance) return Attempt::Waiting;
        const bool ok = RenderModelThumbnail(key.c_str(), rgba);
        if (!inUse) RequestImportedModelEviction(key);
        if (!ok) return Attempt::Broken;
    }
    const std::string dir = PathDirname(k.png);
    MkdirP(dir);
    const std::string tmp = TempSiblingName(k.png);
    if (!WritePngRGBA(tmp, kThumbnailSize, kThumbnailSize, rgba.data()) || rename(tmp.c_str(), k.png.c_str()) != 0) {
        std::remove(tmp.c_str());
        Log(3, "Thumbnail could not be written: %s", k.png.c_str());
        return Attempt::Broken;
    }
    return Attempt::Rendered;
}

}  // namespace

std::string ThumbnailCachePath(const std::string& projectRoot, const std::string& path, int64_t size, int64_t mtime) {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx.png",
                  static_cast<unsigned long long>(
                      Fnv64(path + "|" + std::to_string(size) + "|" + std::to_string(mtime))));
    return projectRoot + "/Library/Thumbnails/" + name;
}

AssetThumb AssetThumbnailFor(const std::string& path, int64_t size, int64_t mtime) {
    AssetThumb out;
    if (!g_projectRoot[0] || !HasThumbnail(path)) return out;
    const std::string png = ThumbnailCachePath(g_projectRoot, path, size, mtime);
    auto it = s_known.find(png);
    if (it == s_known.end()) {
        Known k;
        k.png = png;
        struct stat st;
        k.onDisk = stat(png.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        it = s_known.emplace(png, k).first;
    }
    Known& k = it->second;
    if (k.broken) {
        out.broken = true;
        return out;
    }
    if (k.onDisk) {
        out.tex = GetThumb(png.c_str());
        return out;
    }
    if (s_wantedKeys.insert(png).second) s_wanted.push_back({path, png});
    return out;
}

bool TickAssetThumbnails() {
    std::vector<Wanted> wanted;
    wanted.swap(s_wanted);
    s_wantedKeys.clear();
    // Pictures still to make want the next frame soon, not after an idle sleep.
    bool more = false;
    for (const Wanted& w : wanted) {
        auto it = s_known.find(w.key);
        if (it == s_known.end() || it->second.onDisk || it->second.broken) continue;
        Known& k = it->second;
        switch (Try(w, k)) {
        case Attempt::Rendered:
            k.onDisk = true;
            ++g_assetThumbnailsRendered;
            WakeMainLoop();  // the next tile (and this one's PNG) follow
            return true;  // one per frame
        case Attempt::Broken:
            k.broken = true;
            Log(3, "No thumbnail for %s: it could not be loaded", w.path.c_str());
            WakeMainLoop();
            return false;  // the load was this frame's work
        case Attempt::Waiting:
            // Its textures are on their way; the rest wait their turn.
            ++k.waitedFrames;
            more = true;
            break;
        case Attempt::Skip: continue;
        }
        if (more) break;
    }
    if (more) WakeMainLoop();
    return false;
}

void ForgetAssetThumbnails() {
    s_known.clear();
    s_wanted.clear();
    s_wantedKeys.clear();
}
