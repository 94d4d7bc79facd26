/*
 * Loads ".prefab" files into shared, read-only PrefabContent and caches them by project-relative
 * path. Resolve first checks the chain of prefabs being read for a cycle. It then serves a cache
 * entry while every file stamp it recorded still matches; otherwise ReadEntry reads the file,
 * brings each nested instance up to date through a recursive Resolve, and adopts the nested reads'
 * stamps as its own dependencies. The cache and the version counter are file-scope state shared by
 * all calls. StalePrefabPaths, ForgetPrefabContent and ClearPrefabCache drop entries so the next
 * load rereads them.
 */
#include "editor/legacy/files/PrefabFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/files/SceneFile.h"

bool IsPrefabAsset(const char* path) { return path && Ext(path) == ".prefab"; }

// An absolute path must start with the Assets folder plus a slash: with assets "/p/Assets",
// "/p/Assets/a/b.prefab" gives "a/b.prefab", while "/p/AssetsX/b.prefab" fails the compare. A path
// not starting with '/' is taken as already relative and only checked for being plain.
std::string PrefabRelativePath(const std::string& path) {
    if (path.empty() || !IsPrefabAsset(path.c_str())) return std::string();
    std::string rel = path;
    const std::string assets = ProjectAssetsDir();
    if (path[0] == '/') {
        if (path.compare(0, assets.size() + 1, assets + "/") != 0) return std::string();
        rel = path.substr(assets.size() + 1);
    }
    if (!RelativePathIsPlain(rel)) return std::string();
    return rel;
}

namespace {

// Equality ignores abs. A missing file's stamp is all zeros, so two reads of a missing file match,
// and a file that later appears differs through exists.
struct FileStamp {
    std::string abs;
    bool exists = false;
    int64_t mtimeNs = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && mtimeNs == o.mtimeNs && size == o.size && inode == o.inode;
    }
};

FileStamp StampOf(const std::string& abs) {
    FileStamp s;
    s.abs = abs;
    struct stat st;
    if (stat(abs.c_str(), &st) == 0) {
        s.exists = true;
        // Seconds and nanoseconds folded into one count, e.g. 2 s and 5 ns give 2000000005.
        s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.size = int64_t(st.st_size);
        s.inode = uint64_t(st.st_ino);
    }
    return s;
}

// Failed reads are cached too, with their reason and stamps, so a broken or missing file is not
// reread until one of its stamps changes.
struct CacheEntry {
    PrefabContentPtr content;  // null: the file could not be used (why says so)
    std::string why;
    bool cycle = false;
    std::vector<FileStamp> deps;
};

std::map<std::string, CacheEntry> s_cache;
// Incremented by each successful ReadEntry and never reset, so every read's content gets a version
// no earlier read had.
uint64_t s_versions = 0;

struct ResolveContext {
    std::vector<std::string> stack;  // the prefabs being read, outermost first
    std::vector<FileStamp> deps;
};

PrefabContentPtr Resolve(const std::string& rel, ResolveContext& ctx, std::string* why, bool* cycle);

// Reads rel's file and brings its nested instances up to date.
CacheEntry ReadEntry(const std::string& rel, ResolveContext& outer) {
    CacheEntry entry;
    const std::string assets = ProjectAssetsDir();
    const std::string abs = assets + "/" + rel;
    // The file's own stamp is taken first, before any check, so even an entry for a missing file
    // goes stale once the file appears.
    entry.deps.push_back(StampOf(abs));
    if (!RealPathInside(abs, assets)) {
        entry.why = entry.deps[0].exists ? "it leads outside the project" : "no such file";
        return entry;
    }
    SceneDocument doc;
    if (!ReadSceneDocumentWithHeader(abs.c_str(), kPrefabHeader, doc, &entry.why)) return entry;
    // The first parentless entity is the root; any other parentless ones are dropped below.
    const auto root = std::find_if(doc.ents.begin(), doc.ents.end(), [](const Entity& e) { return e.parent < 0; });
    if (root == doc.ents.end()) {
        entry.why = "it holds no entity";
        return entry;
    }
    const int32_t rootId = root->id;

    // A fresh context per file: its stack extends the outer chain with rel so nested reads can
    // detect a cycle, while its deps gather only this file's nested reads and are appended to the
    // entry at the end.
    ResolveContext ctx;
    ctx.stack = outer.stack;
    ctx.stack.push_back(rel);
    PrefabDocumentSpace space(doc);
    for (int32_t nestedRoot : PrefabInstanceRoots(space.space)) {
        const Entity* n = space.Get(nestedRoot);
        if (!n) continue;
        const std::string nestedPath = n->prefab.path;
        std::string nestedWhy;
        bool nestedCycle = false;
        PrefabContentPtr nested = Resolve(nestedPath, ctx, &nestedWhy, &nestedCycle);
        if (!nested) {
            // A cycle fails the whole prefab, but a nested prefab that is merely unreadable leaves
            // its instance as stored.
            if (nestedCycle) {
                entry.why = nestedWhy;
                entry.cycle = true;
                return entry;
            }
            Log(3, "Prefab %s: nested prefab %s cannot be read (%s); its instance stays as stored", rel.c_str(),
                nestedPath.c_str(), nestedWhy.c_str());
            continue;
        }
        std::string refused;
        // A refused update means the nested content would push the document past its limits; the
        // whole file is then unusable.
        if (UpdatePrefabInstance(space.space, nestedRoot, *nested, &refused) == InstanceUpdate::Refused) {
            entry.why = refused;
            return entry;
        }
    }
    // Finish drops the children lists this space built; the size check must come after the nested
    // updates, since they can add entities.
    space.Finish();
    if (doc.ents.size() > kSceneMaxEntities) {
        entry.why = "it holds more than the " + std::to_string(kSceneMaxEntities) + " entities a scene may hold";
        return entry;
    }

    // Pre-order from the root; other roots a hand-edited file may hold are left out.
    auto content = std::make_shared<PrefabContent>();
    content->path = rel;
    {
        PrefabDocumentSpace walk(doc);
        const std::vector<int32_t> order = PrefabSubtreeIds(walk.space, rootId);
        if (order.size() != doc.ents.size())
            Log(3, "Prefab %s: %zu entities outside its root are left out", rel.c_str(), doc.ents.size() - order.size());
        content->ents.reserve(order.size());
        for (int32_t id : order) {
            // Content copies keep only parent ids; children are cleared and rebuilt by any space
            // later opened over the content.
            Entity e = *walk.Get(id);
            e.children.clear();
            // at maps file id to index, so the root maps to 0.
            content->at[id] = content->ents.size();
            content->ents.push_back(std::move(e));
            auto m = doc.metas.find(id);
            if (m != doc.metas.end()) content->metas[id] = m->second;
        }
        walk.Finish();
    }
    // Any negative parent marked the root; it is stored as exactly -1.
    content->ents.front().parent = -1;
    // A reread gets a new version even when the text did not change.
    content->version = ++s_versions;
    entry.content = std::move(content);
    entry.deps.insert(entry.deps.end(), ctx.deps.begin(), ctx.deps.end());
    return entry;
}

// Restats every recorded file; a changed, appeared or vanished file makes the entry stale.
bool EntryFresh(const CacheEntry& e) {
    for (const FileStamp& d : e.deps) {
        if (!(StampOf(d.abs) == d)) return false;
    }
    return true;
}

PrefabContentPtr Resolve(const std::string& rel, ResolveContext& ctx, std::string* why, bool* cycle) {
    // Checked before the cache, because a cached entry cannot know the current chain: with stack
    // [a, b] and rel a the reason reads "it would contain itself (a -> b -> a)".
    if (std::find(ctx.stack.begin(), ctx.stack.end(), rel) != ctx.stack.end()) {
        std::string chain;
        for (const std::string& s : ctx.stack) chain += s + " -> ";
        if (why) *why = "it would contain itself (" + chain + rel + ")";
        if (cycle) *cycle = true;
        return nullptr;
    }
    if (!IsPrefabAsset(rel.c_str()) || !RelativePathIsPlain(rel)) {
        if (why) *why = "not a prefab path inside the project";
        return nullptr;
    }
    auto it = s_cache.find(rel);
    if (it == s_cache.end() || !EntryFresh(it->second)) {
        // ReadEntry may insert other paths into s_cache through nested Resolve calls; std::map
        // keeps the lookup valid, and the iterator is taken afresh from insert_or_assign.
        CacheEntry entry = ReadEntry(rel, ctx);
        it = s_cache.insert_or_assign(rel, std::move(entry)).first;
    }
    const CacheEntry& e = it->second;
    // The entry's stamps, including a failed entry's, go to the caller's context, so an outer
    // prefab goes stale when any nested file changes.
    ctx.deps.insert(ctx.deps.end(), e.deps.begin(), e.deps.end());
    if (!e.content) {
        if (why) *why = e.why;
        if (cycle) *cycle = e.cycle;
    }
    return e.content;
}

}  // namespace

PrefabContentPtr LoadPrefabContent(const std::string& rel, std::string* why, bool* cycle) {
    // Resolve sets *cycle only on failure, so it is cleared here first.
    if (cycle) *cycle = false;
    ResolveContext ctx;
    return Resolve(rel, ctx, why, cycle);
}

std::vector<std::string> StalePrefabPaths() {
    std::vector<std::string> stale;
    // Stale entries are erased during the walk through erase's returned iterator.
    for (auto it = s_cache.begin(); it != s_cache.end();) {
        if (EntryFresh(it->second)) {
            ++it;
            continue;
        }
        stale.push_back(it->first);
        it = s_cache.erase(it);
    }
    return stale;
}

void ForgetPrefabContent(const std::string& rel) { s_cache.erase(rel); }
void ClearPrefabCache() { s_cache.clear(); }

bool WritePrefabText(const std::string& abs, const std::string& text, std::string* why) {
    if (!EnsureParentDir(abs) || !WriteFileAtomic(abs, TempSiblingName(abs), text, -1, SaveEnvSwitchSet("KORVANE_SAVE_FSYNC"))) {
        // The reason comes from errno, with EIO standing in when errno is zero.
        if (why) *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// A cycle counts as a dependency. Otherwise the loaded entry's stamps, which cover nested prefabs
// at any depth, are searched for target's absolute path.
bool PrefabDependsOn(const std::string& rel, const std::string& target) {
    if (rel == target) return true;
    std::string why;
    bool cycle = false;
    if (!LoadPrefabContent(rel, &why, &cycle)) return cycle;
    auto it = s_cache.find(rel);
    if (it == s_cache.end()) return false;
    const std::string abs = ProjectAssetsDir() + "/" + target;
    for (const FileStamp& d : it->second.deps) {
        if (d.abs == abs) return true;
    }
    return false;
}
