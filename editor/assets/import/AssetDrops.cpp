/*
 * Turns dropped files into scene changes or project copies. Project assets dropped into the scene
 * go through CreateEntityFromAssetAt, which picks a path by asset kind: prefabs are instantiated,
 * meshes are converted or handed to a background import, and scripts and materials become a new
 * entity carrying that component. AttachAssetToEntity applies the same kinds to an existing
 * entity. Desktop drops are queued from the window callback and copied on the main loop, each item
 * claiming a fresh name through UniqueDestinationPath so nothing already in the project is
 * overwritten.
 */
#include "editor/assets/import/AssetDrops.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/assets/gltf/GltfFiles.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ImportedEntities.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/build/FileSync.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"

// Cleared at the start of each HandleExternalFileDrop and given one destination path per added
// file or folder, so it lists only the latest drop's items.
std::vector<std::string> g_lastExternalDropItems;
// Called only by CreateEntityFromAsset; when it is missing or returns false, null is passed on and
// the entity keeps its default position.
bool (*g_defaultDropPoint)(Vec3& out) = nullptr;

namespace {

// Bounds CopyFolderTree's recursion: the dropped folder is depth 0, so anything nested more than
// 64 levels below it is refused with a warning.
constexpr int kMaxFolderDepth = 64;
// Filled by QueueExternalFileDrop and swapped out whole by HandleQueuedExternalFileDrops.
std::vector<std::string> s_dropQueue;

// The stored form of an asset path, or false (warned) when it does not fit.
template <size_t N>
bool StoreAssetPath(char (&field)[N], const char* path, const char* what, const char* entity) {
    // The reported limit is N - 1 because one byte of the field is left for the terminating zero.
    const std::string rel = ProjectRelativeAssetPath(path);
    if (CopyPathField(field, rel)) return true;
    Log(3, "%s path too long for %s (limit %zu bytes): %s", what, entity, N - 1, rel.c_str());
    return false;
}

// Loads a material asset into the entity's material, its path stored
// Assets-relative. Nothing changes when it cannot be read or stored.
bool LoadMaterialOnto(Entity& e, const char* path) {
    // Loaded into a local first, so a read or storage failure leaves e.material and e.hasMaterial
    // as they were.
    Material m;
    if (!LoadMaterialAsset(ResolveProjectAssetPath(path).c_str(), m)) {
        Log(3, "Material asset could not be read: %s", path);
        return false;
    }
    if (!StoreAssetPath(m.path, path, "Material", e.name)) return false;
    EnsureMaterialDefaults(m);
    e.material = m;
    e.hasMaterial = true;
    return true;
}

bool SetScriptOn(Entity& e, const char* path) {
    // The path is stored before hasScript is set, so a path too long for the field leaves the
    // entity's script state untouched.
    if (!StoreAssetPath(e.script.scriptPath, path, "Script", e.name)) return false;
    e.hasScript = true;
    g_scriptMeta.erase(e.id);  // parsed again from the new file
    return true;
}

// Trailing slashes are stripped first, so "a/b/" gives "b"; a path with no slash comes back whole.
std::string LastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A complete copy published under dst without replacing anything there
// (link refuses an existing name); errno is EEXIST when dst was taken.
bool CopyFileNoReplace(const std::string& src, const std::string& dst, unsigned mode) {
    // The copy is written under a temporary sibling name, so dst only ever appears as a finished
    // file; a failed copy removes the partial temporary.
    const std::string tmp = TempSiblingName(dst);
    if (!CopyFileToPathFast(src, tmp, mode)) {
        unlink(tmp.c_str());
        return false;
    }
    // link gives the finished temporary the name dst and fails if dst exists; the temporary name
    // is then removed either way. errno is saved around that unlink so the caller still sees
    // link's error, such as EEXIST.
    const bool ok = link(tmp.c_str(), dst.c_str()) == 0;
    const int err = errno;
    unlink(tmp.c_str());
    errno = err;
    return ok;
}

// Copies a folder's tree: hidden names skipped, symbolic links skipped with
// a warning (never followed), depth bounded. False when anything failed.
bool CopyFolderTree(const std::string& src, const std::string& dst, int depth) {
    if (depth > kMaxFolderDepth) {
        Log(3, "Folder too deep, not copied further: %s", src.c_str());
        return false;
    }
    DIR* d = opendir(src.c_str());
    if (!d) {
        Log(4, "Failed to add external folder: %s", src.c_str());
        return false;
    }
    bool ok = true;
    while (dirent* ent = readdir(d)) {
        const char* name = ent->d_name;
        // Skipping every dot-prefixed name also skips the "." and ".." entries, which would
        // otherwise recurse without end.
        if (name[0] == '.') continue;
        const std::string from = src + "/" + name, to = dst + "/" + name;
        struct stat st;
        // lstat sees a symbolic link as a link rather than its target; an entry that cannot be
        // examined marks the copy failed while the rest continue.
        if (lstat(from.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            Log(3, "Skipped symbolic link: %s", from.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            // mkdir fails on an existing name, so a copied folder never merges into one already
            // there; either failure marks the tree failed but siblings are still copied.
            if (mkdir(to.c_str(), 0755) != 0 || !CopyFolderTree(from, to, depth + 1)) ok = false;
        } else if (S_ISREG(st.st_mode)) {
            // Only permission bits are carried over; entries that are neither link, folder nor
            // regular file fall through every branch and are skipped.
            if (!CopyFileNoReplace(from, to, st.st_mode & 0777)) {
                Log(4, "Failed to add external file: %s", from.c_str());
                ok = false;
            }
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

bool IsSceneAsset(const char* path) {
    return IsMeshAsset(path) || IsScriptAsset(path) || IsMaterialAsset(path) || IsPrefabAsset(path);
}

Entity* CreateEntityFromAsset(const char* path) {
    Vec3 at;
    const bool placed = g_defaultDropPoint && g_defaultDropPoint(at);
    return CreateEntityFromAssetAt(path, placed ? &at : nullptr);
}

Entity* CreateEntityFromAssetAt(const char* path, const Vec3* at) {
    if (!path || !*path) return nullptr;
    if (IsPrefabAsset(path)) return GetEnt(InstantiatePrefab(path, -1, at));
    if (IsMeshAsset(path)) {
        // A heavy source is queued for background conversion with the drop point, so its entities
        // appear there later; the caller gets null for now.
        if (HeavyMeshNeedsAsyncImport(ModelSourcePath(path).c_str())) {
            // The entities arrive, at this point, when the background
            // conversion finishes.
            StartAsyncModelImport(path, true, at);
            return nullptr;
        }
        return CreateEntityFromImportedModelAsset(path, nullptr, at);
    }
    // Room for one entity, plus one script when the asset is a script, is checked before anything
    // is added, so a full scene gains nothing.
    if (!SceneRoomFor(1, IsScriptAsset(path) ? 1 : 0)) return nullptr;
    const int32_t id = AddEnt(BaseNameNoExt(path).c_str(), -1)->id;
    Entity* e = GetEnt(id);
    // A drop point with a NaN or infinite coordinate is ignored and the default position kept.
    if (at && IsFinite(*at)) e->transform.position = *at;
    if (IsScriptAsset(path)) {
        // A path too long to store is warned about inside; the entity is still created and
        // selected, just without the script.
        SetScriptOn(*e, path);
    } else if (IsMaterialAsset(path)) {
        LoadMaterialOnto(*e, path);
    } else {
        // Reached only for a path that is none of the kinds handled above; the entity is then
        // named "Asset".
        CopyTextField(e->name, "Asset");
    }
    // The new entity becomes the selection and any selected file is cleared.
    g_selId = id;
    g_lastEntitySelId = id;
    g_selFilePath[0] = '\0';
    return e;
}

bool AttachAssetToEntity(Entity& e, const char* path) {
    if (!path || !*path) return false;
    if (IsScriptAsset(path)) {
        // An entity that already has script metadata needs no new script room; otherwise room for
        // one more script is required before linking.
        if (!g_scriptMeta.count(e.id) && !SceneRoomFor(0, 1)) return false;
        if (!SetScriptOn(e, path)) return false;
        Log(2, "Script linked to %s: %s", e.name, path);
        return true;
    }
    if (IsMaterialAsset(path)) {
        if (!LoadMaterialOnto(e, path)) return false;
        Log(2, "Material linked to %s: %s", e.name, path);
        return true;
    }
    if (!IsMeshAsset(path)) return false;
    const std::string src = ModelSourcePath(path);
    // Attachment does not wait: it starts the background import, reports failure, and the asset
    // must be attached again once the import finishes.
    if (HeavyMeshNeedsAsyncImport(src.c_str())) {
        StartAsyncModelImport(path, false);
        Log(2, "Mesh import is running in background. Attach after it finishes: %s", path);
        return false;
    }
    char glb[4096];
    if (!PrepareMeshAsset(src.c_str(), glb, sizeof glb)) return false;
    // The stored form can differ from glb; a converted model is stored as the Library-relative
    // canonical path.
    const std::string stored = StoredModelPath(glb);
    if (!CopyPathField(e.mesh.modelPath, stored)) {
        Log(3, "Model path too long for %s (limit %zu bytes): %s", e.name, sizeof e.mesh.modelPath - 1,
            stored.c_str());
        return false;
    }
    e.hasMesh = true;
    e.mesh.shape = MeshShape_Custom;
    // Node and material slot are reset to -1 so no part selection from the previous model carries
    // over.
    e.mesh.importedNode = -1;
    e.mesh.importedMaterialSlot = -1;
    Log(2, "Mesh linked to %s: %s", e.name, glb);
    return true;
}

bool UniqueDestinationPath(const char* dir, const char* name, char* out, size_t outSize) {
    // out is emptied first, so every later false return leaves an empty string.
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    const std::string folder = dir ? dir : "";
    // An empty name, "." or ".." becomes "ImportedAsset" so a candidate never names the folder
    // itself or its parent.
    std::string base = name && *name ? name : "ImportedAsset";
    if (base == "." || base == "..") base = "ImportedAsset";
    std::string stem = base, ext;
    const size_t dot = base.rfind('.');
    // dot > 0 keeps a leading-dot name such as ".env" whole as the stem; "model.tar.gz" splits at
    // the last dot, giving "model.tar_1.gz" on a clash.
    if (dot != std::string::npos && dot > 0) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    for (int n = 0; n <= kMaxUniqueNameSuffix; ++n) {
        const std::string candidate =
            n == 0 ? folder + "/" + stem + ext : folder + "/" + stem + "_" + std::to_string(n) + ext;
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0) continue;
        // A candidate too long for out ends the search at once; numbered candidates would only be
        // longer.
        if (candidate.size() + 1 > outSize) return false;
        std::memcpy(out, candidate.c_str(), candidate.size() + 1);
        return true;
    }
    return false;
}

bool CopyExternalPathIntoProject(const char* src, const char* destDir) {
    if (!src || !*src || !destDir || !*destDir) return false;
    struct stat st;
    // stat follows links, so a dropped link is copied as the file or folder it points to.
    if (stat(src, &st) != 0) {
        Log(4, "External drop missing: %s", src);
        return false;
    }
    MkdirP(destDir);
    const std::string name = LastComponent(src);
    const bool folder = S_ISDIR(st.st_mode);
    auto failed = [&] {
        Log(4, folder ? "Failed to add external folder: %s" : "Failed to add external file: %s", src);
        return false;
    };
    // Anything but a regular file or a folder is refused.
    if (!folder && !S_ISREG(st.st_mode)) return failed();
    // A folder dropped into itself would copy its own copy forever.
    if (folder && PathInsideRoot(NormalizePathBestEffort(destDir), NormalizePathBestEffort(src))) {
        Log(4, "Cannot copy a folder into itself: %s", src);
        return false;
    }
    // Creating the folder, or linking the finished copy, claims the name
    // without replacing anything; a name taken meanwhile moves on.
    char dst[4096];
    // Choosing a free name and claiming it are separate steps, so another process can take the
    // name in between; EEXIST retries with a fresh name, nine claims at most, and any other error
    // gives up.
    for (int attempt = 0;; ++attempt) {
        if (!UniqueDestinationPath(destDir, name.c_str(), dst, sizeof dst)) {
            Log(4, "No free name for %s in %s (tried up to _%d)", name.c_str(), destDir, kMaxUniqueNameSuffix);
            return failed();
        }
        if (folder ? mkdir(dst, 0755) == 0 : CopyFileNoReplace(src, dst, st.st_mode & 0777)) break;
        if (errno != EEXIST || attempt >= 8) return failed();
    }
    if (folder) {
        // The contents are copied after the folder's name is claimed; items that fail are logged
        // inside, and the folder still counts as added.
        CopyFolderTree(src, dst, 0);
        Log(2, "Added folder to project: %s", dst);
        g_lastExternalDropItems.push_back(dst);
        return true;
    }
    Log(2, "Added file to project: %s", dst);
    g_lastExternalDropItems.push_back(dst);
    return true;
}

void HandleExternalFileDrop(int count, const char** paths) {
    // A running game's project is its own bundle: nothing is added to it.
    if (g_gameBuild || !g_projectRoot[0] || count <= 0 || !paths) return;
    // Drops land in the folder the Project Browser shows, or in the project's Assets folder when
    // none is set.
    const std::string dest = g_projectBrowserCurrentDir[0] ? std::string(g_projectBrowserCurrentDir) : ProjectAssetsDir();
    MkdirP(dest);
    g_lastExternalDropItems.clear();
    int added = 0;
    for (int i = 0; i < count; ++i)
        if (paths[i] && CopyExternalPathIntoProject(paths[i], dest.c_str())) ++added;
    if (added > 0) {
        g_showAssets = true;
        Log(2, "Imported %d external item%s into Project Browser", added, added == 1 ? "" : "s");
    }
}

void QueueExternalFileDrop(int count, const char** paths) {
    // Null and empty entries are skipped, and the strings are copied so the caller's array need
    // not outlive the callback.
    if (count <= 0 || !paths) return;
    for (int i = 0; i < count; ++i)
        if (paths[i] && paths[i][0]) s_dropQueue.emplace_back(paths[i]);
}

bool HandleQueuedExternalFileDrops() {
    if (s_dropQueue.empty()) return false;
    std::vector<std::string> pending;
    // Swapping out the queue first means paths queued while this batch is copied wait for the next
    // call instead of being handled twice.
    pending.swap(s_dropQueue);
    std::vector<const char*> list;
    list.reserve(pending.size());
    // The pointers stay valid because pending is not changed until HandleExternalFileDrop returns.
    for (const std::string& p : pending) list.push_back(p.c_str());
    HandleExternalFileDrop(int(list.size()), list.data());
    return true;
}
