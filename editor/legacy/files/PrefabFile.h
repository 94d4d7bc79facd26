#pragma once
// The ".prefab" file: the scene file's entity records under the header
// "# Korvane Prefab v1", ids local to the file, one root. Read with the
// scene reader's limits; nested instances inside it are brought up to date
// from their own prefabs as it is read, and a prefab that would contain
// itself is refused.
//
//   kPrefabHeader, IsPrefabAsset, PrefabRelativePath
//   PrefabContent              a prefab as instances use it (cached, shared)
//   LoadPrefabContent(rel)     read or cached; null with the reason
//   StalePrefabPaths()         cached prefabs whose files changed since read
//   ForgetPrefabContent, ClearPrefabCache
//   WritePrefabText(abs, text) the atomic writer over an existing file

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"

constexpr const char* kPrefabHeader = "# Korvane Prefab v1";

bool IsPrefabAsset(const char* path);  // ".prefab"

// The project-relative form of a path naming a prefab under the project's
// Assets folder (absolute or already relative); "" when it is not one: not
// ".prefab", not plain (".." parts), or not inside the project.
std::string PrefabRelativePath(const std::string& path);

struct PrefabContent {
    std::string path;           // project-relative
    std::vector<Entity> ents;   // pre-order, the root first; ids local to the file
    EntityIdMap<size_t> at;     // id -> index in ents
    EntityIdMap<ScriptMeta> metas;
    uint64_t version = 0;       // new for every read of the file
    int32_t RootId() const { return ents.empty() ? -1 : ents.front().id; }
    const Entity* Find(int32_t id) const {
        auto it = at.find(id);
        return it == at.end() ? nullptr : &ents[it->second];
    }
};
using PrefabContentPtr = std::shared_ptr<const PrefabContent>;

// The prefab at rel (project-relative), from the cache while none of the
// files it was read from changed. Null with the reason in *why: missing,
// broken, over the scene limits, or containing itself (then *cycle is set).
PrefabContentPtr LoadPrefabContent(const std::string& rel, std::string* why, bool* cycle = nullptr);

// Prefabs read before whose file (or a nested prefab's) changed, appeared
// or vanished since: forgotten by the cache and returned.
std::vector<std::string> StalePrefabPaths();
void ForgetPrefabContent(const std::string& rel);
void ClearPrefabCache();

// Replaces (or creates) the file at abs with text through a temporary
// sibling and a rename. False with the reason.
bool WritePrefabText(const std::string& abs, const std::string& text, std::string* why);

// True when the prefab at rel is target or reads target, directly or through
// nested prefabs (both project-relative). A prefab that cannot be read reads
// nothing.
bool PrefabDependsOn(const std::string& rel, const std::string& target);
