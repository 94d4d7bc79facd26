/*
 * Keeps one ImportedModel per asset path text in g_importedModels, loading it on first use and
 * remembering failures so a broken file is not re-read every frame. Drawing binds the model's
 * vertex array and issues one indexed draw per submesh the renderer selects. Eviction takes two
 * steps. RequestImportedModelEviction queues a path under a mutex and wakes the main loop.
 * ApplyImportedModelEvictions drains the queue, releases GL objects and erases every entry that
 * resolves to the same file, so the next draw reloads it.
 */
#include "editor/assets/gltf/ImportedModelCache.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/gltf/GltfUpload.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/render/GL.h"
#include "editor/render/LitPass.h"

std::unordered_map<std::string, ImportedModel> g_importedModels;

namespace {
std::mutex s_evictMutex;
std::vector<std::string> s_evictions;  // under s_evictMutex
}  // namespace

// Entries are keyed by the path text as given, not the resolved file. Two spellings of one file
// load twice, which is why eviction compares resolved paths.
ImportedModel* GetOrLoadImportedModel(const char* path) {
    if (!path || !*path) return nullptr;
    const std::string key = path;
    auto it = g_importedModels.find(key);
    if (it != g_importedModels.end()) return &it->second;
    const std::string file = ResolveProjectAssetPath(path);
    // A model that failed is not re-read (nor logged again) until its file changes.
    if (g_failedModelLoads.KnownFailure(key, file)) return nullptr;
    ImportedModel model;
    if (!LoadImportedGLTFModel(file.c_str(), model)) {
        g_failedModelLoads.Remember(key, file);
        return nullptr;
    }
    // A success clears any failure remembered for this path text.
    g_failedModelLoads.Forget(key);
    return &g_importedModels.emplace(key, std::move(model)).first->second;
}

void DrawImportedParts(const MeshRenderer& mr, ImportedModel* model, const Material* override, bool lit) {
    if (!model || !model->vao) return;
    glBindVertexArray(model->vao);
    const int32_t slots = int32_t(model->materials.size());
    for (const ImportedSubmesh& sm : model->submeshes) {
        if (!ImportedPartMatchesRenderer(mr, sm) || sm.indexCount <= 0) continue;
        if (lit && slots > 0) {
            int32_t slot = sm.materialIndex;
            // A material index outside the slots falls back to the default slot 0.
            if (slot < 0 || slot >= slots) slot = 0;
            SetImportedMaterialUniforms(model->materials[size_t(slot)], override);
        }
        // The offset is in bytes into the bound element buffer: firstIndex 300 gives 300 * 4 =
        // 1200.
        glDrawElements(GL_TRIANGLES, sm.indexCount, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(uintptr_t(sm.firstIndex) * sizeof(uint32_t)));
    }
    glBindVertexArray(0);
}

bool DrawImportedPartsForRenderer(const MeshRenderer& mr, const Material* override, bool lit) {
    ImportedModel* model = GetOrLoadImportedModel(mr.modelPath);
    if (!model) return false;
    DrawImportedParts(mr, model, override, lit);
    return true;
}

void PreloadImportedModel(const char* path) { GetOrLoadImportedModel(path); }

bool DrawImportedModelWhole(const char* path, const Mat4& base, const Mat4& viewProj) {
    ImportedModel* model = GetOrLoadImportedModel(path);
    if (!model) return false;
    MeshRenderer mr;
    mr.shape = MeshShape_Custom;
    CopyPathField(mr.modelPath, path);
    mr.visible = true;
    mr.importedMaterialSlot = -1;
    // A flattened model, or one without nodes, takes a single draw at base with importedNode -1.
    // Otherwise each node with a mesh is drawn at base * world[n].
    if (model->flattened || model->nodes.empty()) {
        mr.importedNode = -1;
        DrawMeshRendererLit(mr, base, m_mul(viewProj, base), nullptr);
        return true;
    }
    const std::vector<Mat4> world = ImportedNodeWorldMatrices(*model);
    for (size_t n = 0; n < model->nodes.size(); ++n) {
        if (!model->nodes[n].hasMesh) continue;
        mr.importedNode = int32_t(n);
        const Mat4 m = m_mul(base, world[n]);
        DrawMeshRendererLit(mr, m, m_mul(viewProj, m), nullptr);
    }
    return true;
}

void RequestImportedModelEviction(const std::string& path) {
    if (path.empty()) return;
    {
        std::lock_guard<std::mutex> lock(s_evictMutex);
        s_evictions.push_back(path);
    }
    WakeMainLoop();  // the next frame drops the model before it draws
}

int ApplyImportedModelEvictions() {
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(s_evictMutex);
        // The swap takes the queue and empties it under the lock, so the GL release below runs
        // without holding the mutex.
        pending.swap(s_evictions);
    }
    int dropped = 0;
    for (const std::string& path : pending) {
        const std::string file = ResolveProjectAssetPath(path.c_str());
        // The same file may be cached under more than one path text.
        for (auto it = g_importedModels.begin(); it != g_importedModels.end();) {
            if (it->first == path || ResolveProjectAssetPath(it->first.c_str()) == file) {
                ReleaseImportedModelGL(it->second);
                g_failedModelLoads.Forget(it->first);
                it = g_importedModels.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        // Also forgets a failure under the requested text, so a path that failed before is tried
        // again.
        g_failedModelLoads.Forget(path);
    }
    return dropped;
}

void ReleaseImportedModels() {
    for (auto& kv : g_importedModels) ReleaseImportedModelGL(kv.second);
    g_importedModels.clear();
    // Queued evictions are cleared too, since no cached model is left for them to drop.
    std::lock_guard<std::mutex> lock(s_evictMutex);
    s_evictions.clear();
}

void InstallImportedModelCache() { g_drawImportedPartsFn = &DrawImportedPartsForRenderer; }
