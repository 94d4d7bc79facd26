#pragma once
// Prefab instances: placing one, keeping it in step with its file while it
// keeps its overrides, and the instance's own actions (apply, revert,
// unpack, save as prefab). The same update serves the open scene, a scene
// being loaded and a prefab whose nested instances are being read.
//
// An instance is the subtree of an entity with `hasPrefab`, a path and a
// link (its root), not itself inside another instance. Its members are the
// entities whose link names an entity of the prefab; entities added on the
// instance have no link; another prefab's instance placed inside it (a root
// whose link does not match) is left to itself.
//
//   EntitySpace, OpenSceneSpace(), PrefabDocumentSpace
//   PrefabSubtreeIds, PrefabInstanceRoots, PrefabInstanceRootOf
//   UpdatePrefabInstance(space, root, content)      the step every update takes
//   UpdatePrefabInstancesInDocument(doc, file)      a scene being loaded
//   InstantiatePrefab(path, parent, at)             into the open scene
//   PropagatePrefabChanges(paths), PollPrefabFiles()
//   SaveEntityAsPrefab, ApplyPrefabOverrides, RevertPrefabOverrides,
//   UnpackPrefabInstance                            each one undo step
//   NotePrefabOverrides(before)                     edits become overrides

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/files/SceneFile.h"

struct SceneSnapshot;

// A store of entities with children lists kept (the open scene's or a
// document's), and the limits that hold for it.
struct EntitySpace {
    std::vector<Entity>* ents = nullptr;
    EntityIdMap<int32_t>* idx = nullptr;
    EntityIdMap<ScriptMeta>* metas = nullptr;
    int32_t* nextId = nullptr;
    size_t maxEntities = kSceneMaxEntities;
    size_t maxScripted = kSceneMaxScriptMetas;
    Entity* Get(int32_t id) const;
};
EntitySpace OpenSceneSpace();

// A document as a space: index and children lists built from the parents,
// the children cleared again by Finish (documents keep none).
struct PrefabDocumentSpace {
    explicit PrefabDocumentSpace(SceneDocument& doc);
    ~PrefabDocumentSpace() { Finish(); }
    void Finish();
    Entity* Get(int32_t id) const { return space.Get(id); }
    SceneDocument& doc;
    EntityIdMap<int32_t> idx;
    EntitySpace space;
    bool finished = false;
};

// rootId's subtree in pre-order over children lists, cycle safe.
std::vector<int32_t> PrefabSubtreeIds(const EntitySpace& s, int32_t rootId);
// The outermost instance roots, in store order.
std::vector<int32_t> PrefabInstanceRoots(const EntitySpace& s);
// The root of the outermost instance holding id (id itself for a root); -1.
int32_t PrefabInstanceRootOf(const EntitySpace& s, int32_t id);

enum class InstanceUpdate { Unchanged, Changed, Refused };
// Every member takes the prefab's values but for its overrides (the root
// keeps its placement); entities the prefab gained are added, those it lost
// removed; references inside point at the instance's own entities. Refused
// (nothing changed, *why says so) when the additions would pass the limits.
InstanceUpdate UpdatePrefabInstance(EntitySpace& s, int32_t rootId, const PrefabContent& c, std::string* why);

// Brings every instance in doc up to date (missing or broken prefabs leave
// theirs as stored, with one warning naming the file). file names the
// document in messages.
void UpdatePrefabInstancesInDocument(SceneDocument& doc, const char* file);

// Places an instance of the prefab at path (absolute or project-relative)
// under parentId (-1: a root) at *at (null: the prefab root's position):
// fresh ids, references remapped, the root selected. Records no undo step.
// Returns the root id, -1 with the reason logged.
int32_t InstantiatePrefab(const std::string& path, int32_t parentId, const Vec3* at);

// The same without a word to the log or a change of selection (scripts
// spawning during play): -1 with the reason in *why.
int32_t PlacePrefab(const std::string& path, int32_t parentId, const Vec3* at, std::string* why);

// Updates the open scene's instances of the given prefabs (empty: of every
// prefab) from their files as they are now. Marks the scene dirty when
// something changed. Returns how many instances changed.
size_t PropagatePrefabChanges(const std::vector<std::string>& paths);
// Prefab files changed on disk since read: their instances in the open
// scene follow. Cheap to call every frame (looks at most twice a second).
void PollPrefabFiles(double nowSeconds);

// Where new prefabs go: the project browser's folder when it lies under the
// project's Assets folder, else Assets itself.
std::string PrefabTargetFolder();

// Writes entity id with its subtree to dirAbs/<Name>.prefab (<Name>1 ... when
// taken) and makes it an instance of the new file, as the undo step "Save as
// Prefab". The path written (absolute) in *written. False with the reason
// logged.
bool SaveEntityAsPrefab(int32_t id, const std::string& dirAbs, std::string* written = nullptr);
// The instance's values (all but the root's placement) written to its
// prefab, which every instance then follows; the step "Apply Overrides to
// Prefab". Refused when the prefab would come to contain itself.
bool ApplyPrefabOverrides(int32_t rootId);
// The instance back to the prefab: overrides dropped, added entities removed;
// the step "Revert Overrides".
bool RevertPrefabOverrides(int32_t rootId);
// The instance becomes ordinary entities (nested instances stay instances);
// the step "Unpack Prefab".
bool UnpackPrefabInstance(int32_t rootId);

// Writes the open scene (a prefab opened for editing) to the prefab file at
// path: one root entity, no instance that would bring the prefab back in.
// The open scene's instances and the cache follow. False with the reason
// logged.
bool WriteOpenSceneAsPrefab(const char* path);

// Called with the state before every recorded edit: what the edit changed on
// instance members becomes their overrides.
void NotePrefabOverrides(const SceneSnapshot& before);

// Bytes of the prefab text SaveEntityAsPrefab would write for id's subtree
// (tests and the cycle check use it); "" when id does not exist.
std::string PrefabTextForSubtree(int32_t id);
