/*
 * Keeps prefab instances in step with their prefab files and performs the editor's prefab actions.
 * EntitySpace gives one view over either the open scene's globals or a SceneDocument being read.
 * UpdatePrefabInstance matches an instance's entities to the prefab's by link id, copies every
 * part not kept as an override, creates missing members and removes those the prefab no longer
 * holds; UpdateInstances runs it for each instance root on load, on propagation and on polling.
 * Save, apply, revert and unpack write files or change the scene inside RecordUndoableEdit, while
 * NotePrefabOverrides, as the undo hook, turns recorded edits into overrides unless SuppressNotes
 * is active.
 */
#include "editor/legacy/files/PrefabInstances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ExclusiveCreate.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scene/UndoSnapshot.h"

// ---- Spaces -------------------------------------------------------------------

Entity* EntitySpace::Get(int32_t id) const {
    // An unknown id gives null; every caller here checks for it before use.
    auto it = idx->find(id);
    if (it == idx->end()) return nullptr;
    // A pointer into the open scene may be written through: it carries the
    // change mark GetEnt would give, so the next undo capture compares it.
    if (ents == &g_ents) MarkEntityChanged(id);
    return &(*ents)[static_cast<size_t>(it->second)];
}

// Writes through this space change the open scene directly, and the growth limits of the open
// scene bound UpdatePrefabInstance.
EntitySpace OpenSceneSpace() {
    EntitySpace s;
    s.ents = &g_ents;
    s.idx = &g_entIdx;
    s.metas = &g_scriptMeta;
    s.nextId = &g_nextId;
    s.maxEntities = g_sceneGrowthLimits.entities;
    s.maxScripted = g_sceneGrowthLimits.scripted;
    return s;
}

// Documents hold only parent ids, so children lists are rebuilt here in ents order. An entity
// whose parent id is absent is listed under no one.
PrefabDocumentSpace::PrefabDocumentSpace(SceneDocument& d) : doc(d) {
    idx.reserve(doc.ents.size());
    for (size_t i = 0; i < doc.ents.size(); ++i) {
        doc.ents[i].children.clear();
        idx[doc.ents[i].id] = static_cast<int32_t>(i);
    }
    for (Entity& e : doc.ents) {
        if (e.parent < 0) continue;
        auto it = idx.find(e.parent);
        if (it != idx.end()) doc.ents[static_cast<size_t>(it->second)].children.push_back(e.id);
    }
    space.ents = &doc.ents;
    space.idx = &idx;
    space.metas = &doc.metas;
    space.nextId = &doc.nextId;
}

// The finished flag makes a second call do nothing; afterwards the document is back in its
// parent-only form.
void PrefabDocumentSpace::Finish() {
    if (finished) return;
    finished = true;
    for (Entity& e : doc.ents) e.children.clear();
}

namespace {

// Walks the subtree under rootId in pre-order (each entity once, missing ids
// skipped), asking visit(id, entity) for every descendant; a false answer
// leaves that entity's children unvisited.
template <class Visit>
void WalkSubtreePreOrder(const EntitySpace& s, int32_t rootId, Visit&& visit) {
    // seen guards against an id listed twice or a loop in the children lists, so each entity is
    // visited at most once. Each stack slot holds an id and the index of its next child to visit.
    EntityIdSet seen{rootId};
    std::vector<std::pair<int32_t, size_t>> stack{{rootId, 0}};
    while (!stack.empty()) {
        // The references into stack.back() are used up before push_back can move the vector; each
        // turn of the loop takes them afresh.
        auto& [id, next] = stack.back();
        const Entity* e = s.Get(id);
        if (!e || next >= e->children.size()) {
            stack.pop_back();
            continue;
        }
        const int32_t c = e->children[next++];
        const Entity* ch = s.Get(c);
        if (!ch || !seen.insert(c).second) continue;
        if (visit(c, *ch)) stack.push_back({c, 0});
    }
}

}  // namespace

// The root first, then pre-order: root 1 with children [2, 3] and 2 with child [4] gives 1, 2, 4,
// 3. A missing root gives an empty list.
std::vector<int32_t> PrefabSubtreeIds(const EntitySpace& s, int32_t rootId) {
    std::vector<int32_t> order;
    if (!s.Get(rootId)) return order;
    order.push_back(rootId);
    WalkSubtreePreOrder(s, rootId, [&](int32_t id, const Entity&) {
        order.push_back(id);
        return true;
    });
    return order;
}

namespace {

// Nested instance roots inside another instance also pass; PrefabInstanceRootOf picks the
// outermost of them.
bool IsRootCandidate(const Entity& e) { return e.hasPrefab && e.prefab.path[0] && e.prefab.link >= 0; }

// Whether e is the content's entity it links to: same prefab reference, so an
// instance of another prefab placed inside is told apart from a nested one.
bool LinksInto(const Entity& e, const PrefabContent& c) {
    const Entity* p = e.prefab.link >= 0 ? c.Find(e.prefab.link) : nullptr;
    if (!p) return false;
    if (e.hasPrefab != p->hasPrefab) return false;
    return !e.hasPrefab || std::strncmp(e.prefab.path, p->prefab.path, sizeof e.prefab.path) == 0;
}

// The instance's entities as the update sees them: members by link (the
// root always), added entities (no link), and what lies under another
// prefab's root (not walked into).
struct Members {
    std::vector<int32_t> linked;   // pre-order, root first
    std::vector<int32_t> stale;    // linked to nothing the prefab holds
    std::vector<int32_t> dupes;    // linked to what another member already is (a copy)
    std::vector<int32_t> added;    // no link, or another prefab's root
    EntityIdMap<int32_t> byLink;   // prefab id -> member id
};

// The root is always linked to the content's root, whatever its own link says. A descendant
// linking to the content's root id is not taken as a member: it is either another prefab's root or
// stale.
Members CollectMembers(const EntitySpace& s, int32_t rootId, const PrefabContent& c) {
    Members m;
    const Entity* root = s.Get(rootId);
    if (!root) return m;
    m.linked.push_back(rootId);
    m.byLink[c.RootId()] = rootId;
    WalkSubtreePreOrder(s, rootId, [&](int32_t cid, const Entity& ch) {
        if (ch.prefab.link < 0) {
            m.added.push_back(cid);
        } else if (LinksInto(ch, c) && ch.prefab.link != c.RootId()) {
            // In pre-order the first entity seen for a link becomes the member; later ones with
            // the same link go to dupes.
            if (m.byLink.emplace(ch.prefab.link, cid).second) m.linked.push_back(cid);
            else m.dupes.push_back(cid);
        } else if (IsRootCandidate(ch)) {
            m.added.push_back(cid);
            return false;  // another prefab's instance: its own business
        } else {
            m.stale.push_back(cid);
        }
        return true;
    });
    return m;
}

// -1 for an id the map does not hold, so references leading outside the mapped entities become -1.
int32_t MapId(const EntityIdMap<int32_t>& map, int32_t id) {
    auto it = map.find(id);
    return it == map.end() ? -1 : it->second;
}

void RemapMetaRefs(ScriptMeta& m, const EntityIdMap<int32_t>& map) {
    // The count is clamped so a bad fieldCount cannot index past fields. Only entity-typed fields
    // holding a finite whole number within int32 range are remapped: 5.0 becomes the new id of 5
    // (or -1), while 5.5 or NaN is left as it is.
    const int n = std::clamp(m.fieldCount, 0, kMaxScriptFields);
    for (int i = 0; i < n; ++i) {
        ScriptField& f = m.fields[i];
        if (f.fieldType != ScriptFieldType_Entity || !std::isfinite(f.fieldValue)) continue;
        if (f.fieldValue != std::floor(f.fieldValue) || std::fabs(f.fieldValue) >= 2147483648.0f) continue;
        f.fieldValue = float(MapId(map, int32_t(f.fieldValue)));
    }
}

// Removes every occurrence of child from the parent's list; a missing parent is ignored.
void Unlink(EntitySpace& s, int32_t child, int32_t parent) {
    if (Entity* p = s.Get(parent)) {
        auto& ch = p->children;
        ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
    }
}

// Removes the entities and their subtrees in one pass.
void RemoveSubtrees(EntitySpace& s, const std::vector<int32_t>& roots) {
    // Whole subtrees are gathered first, so one compaction pass suffices. Only parents that
    // survive are unlinked from, and the index is rebuilt because positions shift.
    if (roots.empty()) return;
    EntityIdSet doomed;
    for (int32_t r : roots) {
        for (int32_t id : PrefabSubtreeIds(s, r)) doomed.insert(id);
    }
    for (int32_t id : doomed) {
        const Entity* e = s.Get(id);
        if (e && !doomed.count(e->parent)) Unlink(s, id, e->parent);
        s.metas->erase(id);
    }
    std::vector<Entity>& ents = *s.ents;
    size_t w = 0;
    for (size_t i = 0; i < ents.size(); ++i) {
        if (doomed.count(ents[i].id)) continue;
        if (w != i) ents[w] = std::move(ents[i]);
        ++w;
    }
    ents.resize(w);
    s.idx->clear();
    for (size_t i = 0; i < ents.size(); ++i) (*s.idx)[ents[i].id] = static_cast<int32_t>(i);
}

// Compares the whole structure bytewise.
bool SameMeta(const ScriptMeta& a, const ScriptMeta& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The content's script metadata for p onto the member id (unless kept).
bool SyncMeta(EntitySpace& s, int32_t id, const PrefabContent& c, int32_t localId, const EntityIdMap<int32_t>& map) {
    // When the content has no metadata for the entity, the member's own is erased. The return says
    // whether anything changed.
    auto pm = c.metas.find(localId);
    if (pm == c.metas.end()) return s.metas->erase(id) > 0;
    ScriptMeta m = pm->second;
    RemapMetaRefs(m, map);
    auto [it, inserted] = s.metas->try_emplace(id);
    if (!inserted && SameMeta(it->second, m)) return false;
    it->second = m;
    return true;
}

bool SyncUi(Entity& e, const Entity& p, const EntityIdMap<int32_t>& map) {
    UIElement u = p.ui;
    // canvasId is remapped before the compare, so a member already in step compares equal.
    if (p.hasUI) u.canvasId = MapId(map, p.ui.canvasId);
    if (e.hasUI == p.hasUI && (!e.hasUI || std::memcmp(&e.ui, &u, sizeof u) == 0)) return false;
    e.hasUI = p.hasUI;
    e.ui = u;
    return true;
}

// A nested instance's root carries its own prefab reference from the content.
bool SyncNestedRef(Entity& e, const Entity& p) {
    // Only hasPrefab and the path are copied; link and overrides stay as the caller set them.
    if (e.hasPrefab == p.hasPrefab && std::strncmp(e.prefab.path, p.prefab.path, sizeof e.prefab.path) == 0)
        return false;
    e.hasPrefab = p.hasPrefab;
    std::memcpy(e.prefab.path, p.prefab.path, sizeof e.prefab.path);
    return true;
}

}  // namespace

// A candidate nested under another candidate is skipped, because PrefabInstanceRootOf returns the
// outermost one.
std::vector<int32_t> PrefabInstanceRoots(const EntitySpace& s) {
    std::vector<int32_t> roots;
    for (const Entity& e : *s.ents) {
        if (!IsRootCandidate(e)) continue;
        if (PrefabInstanceRootOf(s, e.id) == e.id) roots.push_back(e.id);
    }
    return roots;
}

// Walks up at most kMaxHierarchyDepth + 1 entities and stops at a self-parent. found is
// overwritten at each candidate, so the highest one wins; the result is -1 when there is none.
int32_t PrefabInstanceRootOf(const EntitySpace& s, int32_t id) {
    int32_t found = -1;
    const Entity* e = s.Get(id);
    for (int steps = 0; e && steps <= kMaxHierarchyDepth; ++steps) {
        if (IsRootCandidate(*e)) found = e->id;
        if (e->parent < 0 || e->parent == e->id) break;
        e = s.Get(e->parent);
    }
    return found;
}

InstanceUpdate UpdatePrefabInstance(EntitySpace& s, int32_t rootId, const PrefabContent& c, std::string* why) {
    // Empty content or a missing root leaves the space as it is.
    if (c.ents.empty() || !s.Get(rootId)) return InstanceUpdate::Unchanged;
    const Members m = CollectMembers(s, rootId, c);
    EntityIdMap<int32_t> map = m.byLink;
    // Counts content entities without a member, e.g. 5 content entities with 3 matched gives fresh
    // 2. The limit check comes before any change, so a refused update leaves the space untouched.
    size_t fresh = 0, freshScripted = 0;
    for (const Entity& p : c.ents) {
        if (map.count(p.id)) continue;
        ++fresh;
        if (c.metas.count(p.id)) ++freshScripted;
    }
    if (fresh && (s.ents->size() + fresh > s.maxEntities || s.metas->size() + freshScripted > s.maxScripted)) {
        if (why)
            *why = "an instance of " + c.path + " would need " + std::to_string(fresh) +
                   " more entities than the scene may hold";
        return InstanceUpdate::Refused;
    }
    // Ids are taken from nextId only after the check, in content order.
    for (const Entity& p : c.ents) {
        if (!map.count(p.id)) map[p.id] = (*s.nextId)++;
    }

    bool changed = false;
    // A copy made on the instance is the instance's own from now on.
    for (int32_t id : m.dupes) {
        if (Entity* d = s.Get(id)) {
            d->prefab.link = -1;
            d->prefab.overrides = 0;
            changed = true;
        }
    }
    const int32_t rootLocal = c.RootId();
    if (fresh) s.ents->reserve(s.ents->size() + fresh);
    for (const Entity& p : c.ents) {
        const int32_t id = map[p.id];
        const bool isRoot = p.id == rootLocal;
        if (Entity* e = s.Get(id)) {
            // With overrides = Mesh on the root, copy becomes every part except Mesh, Position,
            // Rotation and Scale.
            const uint32_t keep = e->prefab.overrides | (isRoot ? kPrefabRootKeeps : 0u);
            const uint32_t copy = kPrefabAllFields & ~keep;
            // UI is left out of CopyPrefabFields because its canvas id needs remapping, which
            // SyncUi does.
            changed |= CopyPrefabFields(*e, p, copy & ~uint32_t(PrefabField_UI));
            if (copy & PrefabField_UI) changed |= SyncUi(*e, p, map);
            if (!isRoot) {
                changed |= SyncNestedRef(*e, p);
                // The content is one subtree read in pre-order, so every non-root entity's parent
                // has a map entry.
                const int32_t want = map.at(p.parent);
                if (e->parent != want) {
                    Unlink(s, id, e->parent);
                    e->parent = want;
                    if (Entity* np = s.Get(want)) np->children.push_back(id);
                    changed = true;
                }
            }
            // The instance root is linked to the content root here even if its stored link
            // differed.
            if (e->prefab.link != p.id) {
                e->prefab.link = p.id;
                changed = true;
            }
            if (copy & PrefabField_Script) changed |= SyncMeta(s, id, c, p.id, map);
            continue;
        }
        // Content comes in pre-order, so a new member's parent, whether existing or just created,
        // is already in the space when it is attached.
        Entity e = p;
        e.id = id;
        e.children.clear();
        e.parent = map.at(p.parent);
        e.prefab.link = p.id;
        e.prefab.overrides = 0;
        // Called for its canvas-id remap on the fresh copy; its result is not needed.
        SyncUi(e, p, map);
        s.ents->push_back(std::move(e));
        (*s.idx)[id] = static_cast<int32_t>(s.ents->size() - 1);
        // Pushed straight into the vector rather than fetched through Get, so the change mark Get
        // would give is set by hand.
        if (s.ents == &g_ents) MarkEntityChanged(id);
        if (Entity* parent = s.Get(map.at(p.parent))) parent->children.push_back(id);
        SyncMeta(s, id, c, p.id, map);
        changed = true;
    }
    // Besides stale entities, members whose link the content no longer holds are removed; the root
    // always links to the content root and so stays.
    std::vector<int32_t> doomed = m.stale;
    for (const auto& [link, id] : m.byLink) {
        if (!c.Find(link)) doomed.push_back(id);
    }
    if (!doomed.empty()) {
        RemoveSubtrees(s, doomed);
        changed = true;
    }
    return changed ? InstanceUpdate::Changed : InstanceUpdate::Unchanged;
}

// ---- Loading ------------------------------------------------------------------

namespace {

// Warned once per prefab and reason in each pass, so a scene with a thousand
// instances of a missing prefab says so once.
void WarnOnce(std::set<std::string>& warned, const std::string& rel, const std::string& why, const char* file) {
    // The key joins prefab and reason, so a different reason for the same prefab still gets its
    // own line.
    if (!warned.insert(rel + "\n" + why).second) return;
    Log(3, "Prefab %s cannot be read (%s): its instances in %s stay as stored", rel.c_str(), why.c_str(),
        file ? file : "the scene");
}

// A null or empty only means every instance. Roots are gathered before any update, and a root
// removed by an earlier update is skipped. Returns the number of instances changed.
size_t UpdateInstances(EntitySpace& s, const std::vector<std::string>* only, const char* file) {
    size_t changed = 0;
    std::set<std::string> warned;
    for (int32_t root : PrefabInstanceRoots(s)) {
        const Entity* r = s.Get(root);
        if (!r) continue;
        const std::string rel = r->prefab.path;
        if (only && !only->empty() && std::find(only->begin(), only->end(), rel) == only->end()) continue;
        std::string why;
        PrefabContentPtr c = LoadPrefabContent(rel, &why);
        if (!c) {
            WarnOnce(warned, rel, why, file);
            continue;
        }
        const InstanceUpdate u = UpdatePrefabInstance(s, root, *c, &why);
        if (u == InstanceUpdate::Refused) WarnOnce(warned, rel, why, file);
        if (u == InstanceUpdate::Changed) ++changed;
    }
    return changed;
}

}  // namespace

// The quick scan skips building a space for documents without instances.
void UpdatePrefabInstancesInDocument(SceneDocument& doc, const char* file) {
    bool any = false;
    for (const Entity& e : doc.ents) any |= IsRootCandidate(e);
    if (!any) return;
    PrefabDocumentSpace space(doc);
    UpdateInstances(space.space, nullptr, file);
}

// ---- The open scene -------------------------------------------------------------

namespace {

// The open scene is a prefab being edited: what it may not contain.
std::string OpenScenePrefabRel() {
    // Empty when the open scene is not a prefab.
    return IsPrefabAsset(g_scenePath) ? PrefabRelativePath(g_scenePath) : std::string();
}

// Edits the prefab actions make themselves are not overrides.
bool s_noteSuppressed = false;
// The flag is set for the object's lifetime and cleared when it is destroyed.
struct SuppressNotes {
    SuppressNotes() { s_noteSuppressed = true; }
    ~SuppressNotes() { s_noteSuppressed = false; }
};

// Selecting an entity clears any selected file.
void SelectOnly(int32_t id) {
    g_selId = id;
    g_lastEntitySelId = id;
    g_selFilePath[0] = '\0';
}

}  // namespace

// Returns the new root id, or -1 with *why set. The path must fit PrefabRef::path with its
// terminator, and a prefab depending on the one being edited is refused. SceneCanGrow is checked
// before any id is taken. The root goes under parentId when that entity exists, otherwise to the
// top, and to *at when finite.
int32_t PlacePrefab(const std::string& path, int32_t parentId, const Vec3* at, std::string* why) {
    const std::string rel = PrefabRelativePath(path);
    if (rel.empty() || rel.size() >= sizeof(PrefabRef::path)) {
        *why = path + " is not a prefab inside the project";
        return -1;
    }
    const std::string editing = OpenScenePrefabRel();
    if (!editing.empty() && PrefabDependsOn(rel, editing)) {
        *why = rel + " would make " + editing + " contain itself";
        return -1;
    }
    std::string reason;
    PrefabContentPtr c = LoadPrefabContent(rel, &reason);
    if (!c) {
        *why = "prefab " + rel + " cannot be read (" + reason + ")";
        return -1;
    }
    if (!SceneCanGrow(c->ents.size(), c->metas.size(), why)) return -1;
    EntityIdMap<int32_t> map;
    map.reserve(c->ents.size());
    // New ids in content order; every canvas id and entity-typed script field is then mapped
    // through this map.
    for (const Entity& p : c->ents) map[p.id] = g_nextId++;
    const int32_t rootLocal = c->RootId();
    const int32_t parent = EntityExists(parentId) ? parentId : -1;
    g_ents.reserve(g_ents.size() + c->ents.size());
    for (const Entity& p : c->ents) {
        Entity e = p;
        e.id = map[p.id];
        e.children.clear();
        e.prefab.link = p.id;
        e.prefab.overrides = 0;
        if (p.hasUI) e.ui.canvasId = MapId(map, p.ui.canvasId);
        if (p.id == rootLocal) {
            e.parent = parent;
            e.hasPrefab = true;
            CopyPathField(e.prefab.path, rel);
            if (at && IsFinite(*at)) e.transform.position = *at;
        } else {
            e.parent = map.at(p.parent);
        }
        const int32_t id = e.id;
        const int32_t pid = e.parent;
        g_ents.push_back(std::move(e));
        g_entIdx[id] = static_cast<int32_t>(g_ents.size() - 1);
        MarkEntityChanged(id);
        // Pre-order guarantees the parent was pushed earlier; a top-level root has no parent entry
        // and is skipped.
        if (Entity* pe = GetEnt(pid)) pe->children.push_back(id);
    }
    for (const auto& [local, meta] : c->metas) {
        ScriptMeta m = meta;
        RemapMetaRefs(m, map);
        g_scriptMeta[map.at(local)] = m;
    }
    MarkSceneDirty();
    return map.at(rootLocal);
}

int32_t InstantiatePrefab(const std::string& path, int32_t parentId, const Vec3* at) {
    std::string why;
    const int32_t root = PlacePrefab(path, parentId, at, &why);
    if (root < 0) {
        Log(4, "Nothing placed: %s", why.c_str());
        return -1;
    }
    SelectOnly(root);
    return root;
}

// An empty list updates every instance. The selection is cleared when the update removed the
// selected entity.
size_t PropagatePrefabChanges(const std::vector<std::string>& paths) {
    EntitySpace s = OpenSceneSpace();
    const size_t changed = UpdateInstances(s, &paths, g_scenePath[0] ? g_scenePath : nullptr);
    if (changed) {
        if (g_selId >= 0 && !EntityExists(g_selId)) g_selId = -1;
        MarkSceneDirty();
    }
    return changed;
}

void PollPrefabFiles(double nowSeconds) {
    static double s_last = -1.0;
    static bool s_wasPlaying = false;
    // Stop brought back the scene as it was before play: it takes what
    // changed during play now.
    const bool stopped = s_wasPlaying && !g_playing;
    s_wasPlaying = g_playing;
    // Runs at most every half second: with s_last 10.0, a call at 10.3 returns and one at 10.6
    // proceeds. A clock that went backwards, or a Stop, runs at once.
    if (!stopped && s_last >= 0.0 && nowSeconds - s_last < 0.5 && nowSeconds >= s_last) return;
    s_last = nowSeconds;
    // Drops changed files from the cache first, so a propagation after Stop
    // reads them afresh.
    const std::vector<std::string> stale = StalePrefabPaths();
    if (stopped) {
        // After Stop every instance is updated, not only the stale ones.
        PropagatePrefabChanges({});
        return;
    }
    if (!stale.empty()) PropagatePrefabChanges(stale);
}

// ---- Making and changing prefabs ------------------------------------------------

namespace {

// The file form of rootId's subtree: ids local (the root 1, in pre-order, or
// as localOf says), references inside remapped, those leading out dropped.
// Prefab references are kept only inside instances that lie wholly inside
// the subtree; keepLinks, when given, says per entity which to keep.
struct FileForm {
    std::vector<Entity> ents;
    EntityIdMap<ScriptMeta> metas;
    EntityIdMap<int32_t> localOf;  // scene id -> file id
    std::vector<int32_t> order;    // scene ids, as ents
};

// Fixed file ids are kept, and new ones start past the largest: fixed ids 1 and 4 give a new
// entity 5. Without fixedLocal the root gets 1 and the rest 2, 3, ... in pre-order.
FileForm BuildFileForm(int32_t rootId, const EntityIdMap<int32_t>* fixedLocal) {
    FileForm f;
    EntitySpace s = OpenSceneSpace();
    f.order = PrefabSubtreeIds(s, rootId);
    const std::vector<int32_t>& order = f.order;
    int32_t next = 1;
    if (fixedLocal) {
        for (const auto& [sceneId, local] : *fixedLocal) next = std::max(next, local + 1);
    }
    for (int32_t id : order) {
        int32_t local = -1;
        if (fixedLocal) {
            auto it = fixedLocal->find(id);
            if (it != fixedLocal->end()) local = it->second;
        }
        f.localOf[id] = local >= 0 ? local : next++;
    }
    EntityIdSet inside(order.begin(), order.end());
    for (int32_t id : order) {
        Entity e = *s.Get(id);
        e.id = f.localOf[id];
        e.children.clear();
        // A parent or canvas outside the subtree maps to -1.
        e.parent = id == rootId ? -1 : MapId(f.localOf, e.parent);
        if (e.hasUI) e.ui.canvasId = MapId(f.localOf, e.ui.canvasId);
        // Prefab references belong in the file only under an instance root
        // that lies inside the subtree (not the subtree's root itself).
        bool keepRef = false;
        // The entity itself counts, so a nested instance root inside keeps its own reference; the
        // walk stops at the subtree root or on leaving the subtree.
        for (const Entity* a = s.Get(id); a && a->id != rootId; a = s.Get(a->parent)) {
            if (IsRootCandidate(*a)) keepRef = true;
            if (!inside.count(a->parent)) break;
        }
        if (!keepRef) {
            e.hasPrefab = false;
            e.prefab = PrefabRef{};
        }
        auto m = g_scriptMeta.find(id);
        if (m != g_scriptMeta.end()) {
            ScriptMeta meta = m->second;
            RemapMetaRefs(meta, f.localOf);
            f.metas[e.id] = meta;
        }
        f.ents.push_back(std::move(e));
    }
    return f;
}

// Control characters, slashes and DEL become '_', and leading dots or spaces and trailing spaces
// are stripped: " ..a/b " gives "a_b". An empty result becomes "Prefab".
std::string SafeFileStem(const char* name) {
    std::string stem;
    for (const char* p = name; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        stem += (ch < 0x20 || ch == '/' || ch == '\\' || ch == 0x7f) ? '_' : char(ch);
    }
    while (!stem.empty() && (stem[0] == '.' || stem[0] == ' ')) stem.erase(0, 1);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem.empty()) stem = "Prefab";
    return stem;
}

// After the file at rel changed: the cache forgets it and the open scene's
// instances (of it and of every prefab reading it) follow.
void PrefabFileWritten(const std::string& rel) {
    // Forgotten first, so StalePrefabPaths finds the prefabs that read rel through its changed
    // stamp; rel itself, no longer cached, is added by hand.
    ForgetPrefabContent(rel);
    std::vector<std::string> stale = StalePrefabPaths();
    stale.push_back(rel);
    PropagatePrefabChanges(stale);
}

// Makes the subtree of rootId an instance of rel, every entity linked to its
// file id.
void LinkSubtree(int32_t rootId, const std::string& rel, const EntityIdMap<int32_t>& localOf) {
    // Each linked entity starts with no overrides; only the root gets the path.
    for (const auto& [id, local] : localOf) {
        Entity* e = GetEnt(id);
        if (!e) continue;
        e->prefab.link = local;
        e->prefab.overrides = 0;
    }
    if (Entity* r = GetEnt(rootId)) {
        r->hasPrefab = true;
        CopyPathField(r->prefab.path, rel);
    }
}

bool RefuseDuringPlay(const char* what) { return RefusedWhilePlaying(what); }

// What the instance actions start with: no play, an instance root, its
// prefab read. Null with the reason logged ("<failed>: ...").
PrefabContentPtr InstanceAction(int32_t rootId, const char* action, const char* failed, std::string* rel) {
    if (RefusedWhilePlaying(action)) return nullptr;
    const EntitySpace s = OpenSceneSpace();
    const Entity* root = s.Get(rootId);
    if (!root || PrefabInstanceRootOf(s, rootId) != rootId) return nullptr;
    *rel = root->prefab.path;
    std::string why;
    PrefabContentPtr c = LoadPrefabContent(*rel, &why);
    if (!c) Log(4, "%s: prefab %s cannot be read (%s)", failed, rel->c_str(), why.c_str());
    return c;
}

}  // namespace

// The browser's folder when it is Assets or lies beneath it, otherwise Assets.
std::string PrefabTargetFolder() {
    const std::string assets = ProjectAssetsDir();
    const std::string cur = g_projectBrowserCurrentDir;
    if (cur == assets || cur.compare(0, assets.size() + 1, assets + "/") == 0) return cur;
    return assets;
}

std::string PrefabTextForSubtree(int32_t id) {
    if (!EntityExists(id)) return std::string();
    FileForm f = BuildFileForm(id, nullptr);
    return SceneEntitiesText(kPrefabHeader, f.ents, f.metas);
}

bool SaveEntityAsPrefab(int32_t id, const std::string& dirAbs, std::string* written) {
    if (RefuseDuringPlay("save a prefab")) return false;
    Entity* e = GetEnt(id);
    if (!e) return false;
    const std::string assets = ProjectAssetsDir();
    // The folder must be Assets itself or lie beneath it.
    if (dirAbs != assets && dirAbs.compare(0, assets.size() + 1, assets + "/") != 0) {
        Log(4, "Prefab not saved: %s is not a folder of the project", dirAbs.c_str());
        return false;
    }
    FileForm f = BuildFileForm(id, nullptr);
    const std::string text = SceneEntitiesText(kPrefabHeader, f.ents, f.metas);
    std::string path, why;
    if (!CreateNumberedFile(dirAbs, SafeFileStem(e->name), ".prefab", "", true, path, why)) {
        Log(4, "Prefab not saved: %s", why.c_str());
        return false;
    }
    const std::string rel = PrefabRelativePath(path);
    // A failed write removes the numbered file just created.
    if (rel.empty() || !WritePrefabText(path, text, &why)) {
        std::remove(path.c_str());
        Log(4, "Prefab not saved: %s: %s", path.c_str(), why.empty() ? "path outside the project" : why.c_str());
        return false;
    }
    // Drops any cache entry held for that path, so the next load reads the new file.
    ForgetPrefabContent(rel);
    // Linking writes link and overrides on every entity; suppressed, the hook does not read that
    // as overrides.
    SuppressNotes quiet;
    RecordUndoableEdit("Save as Prefab", [&] {
        LinkSubtree(id, rel, f.localOf);
        return true;
    });
    Log(2, "Prefab saved: %s", path.c_str());
    if (written) *written = path;
    return true;
}

bool ApplyPrefabOverrides(int32_t rootId) {
    std::string rel, why;
    PrefabContentPtr c = InstanceAction(rootId, "apply overrides to a prefab", "Overrides not applied", &rel);
    if (!c) return false;
    const EntitySpace s = OpenSceneSpace();
    const Members m = CollectMembers(s, rootId, *c);
    // Instances of other prefabs inside must not bring this one back in.
    for (int32_t id : m.added) {
        const Entity* a = s.Get(id);
        if (a && IsRootCandidate(*a) && PrefabDependsOn(a->prefab.path, rel)) {
            Log(4, "Overrides not applied: %s would contain itself through %s", rel.c_str(), a->prefab.path);
            return false;
        }
    }
    EntityIdMap<int32_t> fixed;
    // Existing members keep their file ids, so links in other instances stay valid; added entities
    // get new ids past the largest.
    for (const auto& [link, id] : m.byLink) fixed[id] = link;
    FileForm f = BuildFileForm(rootId, &fixed);
    // The root keeps the prefab's own placement; members of nested instances
    // keep their links into those, with what differs as their overrides.
    const EntityIdSet linked(m.linked.begin(), m.linked.end());
    for (size_t i = 0; i < f.ents.size(); ++i) {
        Entity& e = f.ents[i];
        const Entity* p = c->Find(e.id);
        // Entry 0 is the root, which keeps the prefab's own transform rather than this instance's
        // placement.
        if (i == 0) {
            if (p) e.transform = p->transform;
            continue;
        }
        if (!linked.count(f.order[i])) continue;
        // A member that is not part of a nested instance in the content loses any reference;
        // nested members keep the content's reference, with their differing parts added to its
        // overrides.
        if (!p || p->prefab.link < 0) {
            e.hasPrefab = false;
            e.prefab = PrefabRef{};
            continue;
        }
        auto pm = c->metas.find(e.id);
        auto em = f.metas.find(e.id);
        const uint32_t diff = PrefabFieldsDiffering(*p, pm == c->metas.end() ? nullptr : &pm->second, e,
                                                    em == f.metas.end() ? nullptr : &em->second);
        e.hasPrefab = p->hasPrefab;
        e.prefab = p->prefab;
        e.prefab.overrides = p->prefab.overrides | diff;
    }
    const std::string text = SceneEntitiesText(kPrefabHeader, f.ents, f.metas);
    if (!WritePrefabText(ProjectAssetsDir() + "/" + rel, text, &why)) {
        Log(4, "Overrides not applied: %s: %s", rel.c_str(), why.c_str());
        return false;
    }
    SuppressNotes quiet;
    // Afterwards this instance matches the file exactly: every entity is linked to its file id
    // with no overrides, and the other instances follow through PrefabFileWritten.
    RecordUndoableEdit("Apply Overrides to Prefab", [&] {
        for (const auto& [id, local] : f.localOf) {
            Entity* e = GetEnt(id);
            if (!e) continue;
            e->prefab.overrides = 0;
            e->prefab.link = local;
        }
        PrefabFileWritten(rel);
        return true;
    });
    Log(2, "Overrides applied to prefab %s", rel.c_str());
    return true;
}

bool RevertPrefabOverrides(int32_t rootId) {
    std::string rel, why;
    PrefabContentPtr c = InstanceAction(rootId, "revert prefab overrides", "Overrides not reverted", &rel);
    if (!c) return false;
    SuppressNotes quiet;
    // Overrides cleared and added entities removed, including other prefabs' instances; the update
    // then copies every part back, recreates missing members and removes stale ones.
    return RecordUndoableEdit("Revert Overrides", [&] {
        EntitySpace sp = OpenSceneSpace();
        const Members m = CollectMembers(sp, rootId, *c);
        for (int32_t id : m.linked) GetEnt(id)->prefab.overrides = 0;
        RemoveSubtrees(sp, m.added);
        if (UpdatePrefabInstance(sp, rootId, *c, &why) == InstanceUpdate::Refused) Log(3, "%s", why.c_str());
        if (g_selId >= 0 && !EntityExists(g_selId)) g_selId = -1;
        return true;
    });
}

bool UnpackPrefabInstance(int32_t rootId) {
    if (RefuseDuringPlay("unpack a prefab instance")) return false;
    EntitySpace s = OpenSceneSpace();
    const Entity* root = s.Get(rootId);
    if (!root || PrefabInstanceRootOf(s, rootId) != rootId) return false;
    const std::string rel = root->prefab.path;
    std::string why;
    PrefabContentPtr c = LoadPrefabContent(rel, &why);
    SuppressNotes quiet;
    // An unreadable prefab is still unpacked, using the fallback below.
    return RecordUndoableEdit("Unpack Prefab", [&] {
        if (c) {
            const Members m = CollectMembers(s, rootId, *c);
            for (int32_t id : m.linked) {
                Entity* e = GetEnt(id);
                const Entity* p = c->Find(e->prefab.link);
                // The member's content entity carrying a link marks it as part of a nested
                // instance.
                if (id != rootId && p && p->prefab.link >= 0) {
                    // A nested instance stays one, linked into its own prefab.
                    e->hasPrefab = p->hasPrefab;
                    e->prefab = p->prefab;
                } else {
                    e->hasPrefab = false;
                    e->prefab = PrefabRef{};
                }
            }
        } else {
            // The prefab cannot be read: nothing to tell nested members by.
            for (int32_t id : PrefabSubtreeIds(s, rootId)) {
                Entity* e = GetEnt(id);
                // Only non-root entities passing IsRootCandidate keep their reference; everything
                // else under the root is cleared.
                if (id != rootId && IsRootCandidate(*e)) continue;
                e->hasPrefab = false;
                e->prefab = PrefabRef{};
            }
        }
        return true;
    });
}

bool WriteOpenSceneAsPrefab(const char* path) {
    const std::string rel = PrefabRelativePath(path ? path : "");
    if (rel.empty()) {
        Log(4, "Prefab save failed: %s is not a prefab inside the project", path ? path : "");
        return false;
    }
    size_t roots = 0;
    // A prefab holds exactly one parentless entity.
    for (const Entity& e : g_ents) roots += e.parent < 0;
    if (roots != 1) {
        Log(4, "Prefab save failed: a prefab holds exactly one root entity (this one holds %zu)", roots);
        return false;
    }
    const EntitySpace s = OpenSceneSpace();
    for (int32_t r : PrefabInstanceRoots(s)) {
        const Entity* e = s.Get(r);
        if (e && PrefabDependsOn(e->prefab.path, rel)) {
            Log(4, "Prefab save failed: %s would contain itself through %s", rel.c_str(), e->prefab.path);
            return false;
        }
    }
    std::string why;
    // The whole open scene is written with its own ids, without BuildFileForm.
    if (!WritePrefabText(path, SceneEntitiesText(kPrefabHeader, g_ents, g_scriptMeta), &why)) {
        Log(4, "Prefab save failed: %s: %s", path, why.c_str());
        return false;
    }
    PrefabFileWritten(rel);
    return true;
}

void NotePrefabOverrides(const SceneSnapshot& before) {
    // Play changes and the prefab actions' own edits never become overrides.
    if (s_noteSuppressed || g_playing) return;
    const EntitySpace space = OpenSceneSpace();
    for (const Entity& b : before.ents) {
        if (b.prefab.link < 0) continue;
        // Read without a change mark: only an entity whose overrides grow is
        // written, so the next capture still skips the unchanged members.
        auto at = g_entIdx.find(b.id);
        if (at == g_entIdx.end()) continue;
        const Entity& now = g_ents[static_cast<size_t>(at->second)];
        if (now.prefab.link != b.prefab.link) continue;
        const ScriptMeta* bm = before.scriptMeta.Find(b.id);
        auto em = g_scriptMeta.find(b.id);
        uint32_t diff = PrefabFieldsDiffering(b, bm, now, em == g_scriptMeta.end() ? nullptr : &em->second);
        if (!diff) continue;
        // An instance root keeps its placement without overrides: a diff of Position and Mesh on
        // it becomes Mesh.
        if (IsRootCandidate(now) && PrefabInstanceRootOf(space, now.id) == now.id) diff &= ~kPrefabRootKeeps;
        // Only an entity whose overrides grow is written through GetEnt, so the next capture still
        // skips unchanged members.
        if ((now.prefab.overrides | diff) == now.prefab.overrides) continue;
        GetEnt(b.id)->prefab.overrides |= diff;
    }
}

namespace {
// Installed before main runs: every recorded edit, wherever it is made, is
// seen (the hook is a constant-initialised pointer, so the order is safe).
const bool s_notesInstalled = (g_undoRecordedHook = NotePrefabOverrides, true);
}  // namespace
