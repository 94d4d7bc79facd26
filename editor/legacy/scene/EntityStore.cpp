/*
 * Holds the scene's entities in a vector with an id-to-position index, plus the selection and the
 * parent/child links. Every pointer handed out by GetEnt or AddEnt stamps that position with the
 * current edit frame, so EntityChangedSince can tell an undo capture which records may differ.
 * Removal moves the last entity into the hole, then fixes the index and stamps the moved position.
 * Subtree removal and descendant checks walk children lists iteratively with a visited set, so
 * cycles and deep chains from loaded files still end.
 */
#include "editor/legacy/scene/EntityStore.h"

#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/scene/SubtreeCopy.h"
#include "editor/legacy/scene/UndoSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/Undo.h"

std::vector<Entity> g_ents;
EntityIdMap<int32_t> g_entIdx;
int32_t g_nextId = 1;
int32_t g_selId = -1;
int32_t g_lastEntitySelId = -1;
int32_t g_renameEntId = -1;
bool g_sceneDirty = false;
char g_selFilePath[1024] = "";
char g_inspectorMatPath[1024] = "";
Material g_inspectorEditMat;

// Edit frame of the last pointer handed out per position; positions beyond
// the vector count as changed. s_everyChangedFrame: frame from which every
// entity counts as changed.
static std::vector<uint64_t> s_changeFrame;
static uint64_t s_editFrame = 0;
static uint64_t s_everyChangedFrame = 0;

// Does nothing while frames are not running. Growing fills new slots with the current frame, so
// positions first seen now count as changed; it grows to at least the entity count in one step.
static void StampPosition(size_t pos) {
    if (s_editFrame == 0) return;
    if (pos >= s_changeFrame.size()) s_changeFrame.resize(std::max(pos + 1, g_ents.size()), s_editFrame);
    s_changeFrame[pos] = s_editFrame;
}

void BeginEntityEditFrame() {
    // On the first call both values become 1, so a capture asking EntityChangedSince(pos, 1) sees
    // every entity as changed.
    if (s_editFrame == 0) s_everyChangedFrame = 1;  // what happened before counts as this frame
    ++s_editFrame;
}

uint64_t EntityEditFrame() { return s_editFrame; }

void StopEntityEditFrames() {
    s_editFrame = 0;
    s_everyChangedFrame = 0;
    s_changeFrame.clear();
}

void MarkEntityChanged(int32_t id) {
    auto it = g_entIdx.find(id);
    if (it != g_entIdx.end()) StampPosition(static_cast<size_t>(it->second));
}

// Any later query with a frame at or below the current one now answers true for every position.
void MarkEveryEntityChanged() { s_everyChangedFrame = s_editFrame; }

bool EntityChangedSince(size_t pos, uint64_t frame) {
    if (s_editFrame == 0 || frame <= s_everyChangedFrame) return true;
    // Example: a stamp of 5 answers true for frame 5 and false for frame 6.
    return pos >= s_changeFrame.size() || s_changeFrame[pos] >= frame;
}

Entity* GetEnt(int32_t id) {
    auto it = g_entIdx.find(id);
    if (it == g_entIdx.end()) return nullptr;
    size_t pos = static_cast<size_t>(it->second);
    // An index entry pointing past the vector is treated as missing rather than read.
    if (pos >= g_ents.size()) return nullptr;
    // Stamped because the caller may write through the returned pointer.
    StampPosition(pos);
    return &g_ents[pos];
}

bool EntityExists(int32_t id) { return g_entIdx.find(id) != g_entIdx.end(); }

Entity* GetSel() {
    Entity* e = GetEnt(g_selId);
    if (e) g_lastEntitySelId = e->id;
    return e;
}

void RebuildEntityIndex() {
    g_entIdx.clear();
    g_entIdx.reserve(g_ents.size());
    for (size_t i = 0; i < g_ents.size(); ++i) g_entIdx[g_ents[i].id] = static_cast<int32_t>(i);
}

void MarkSceneDirty() {
    if (g_sceneDirty) return;
    g_sceneDirty = true;
    UpdateWindowTitle();
}

Entity* AddEnt(const char* name, int32_t parentId) {
    Entity e;
    e.id = g_nextId++;
    CopyTextField(e.name, name);
    // Looking the parent up stamps it too, which matters because its children list is about to
    // change.
    Entity* parent = parentId >= 0 ? GetEnt(parentId) : nullptr;
    // A dangling parent id would silently adopt the entity once that id is
    // handed out, so it is not kept.
    e.parent = parent ? parentId : -1;
    if (parent) parent->children.push_back(e.id);
    g_ents.push_back(std::move(e));
    Entity& stored = g_ents.back();
    // The new entity sits at the last position, so the index entry is size - 1.
    g_entIdx[stored.id] = static_cast<int32_t>(g_ents.size() - 1);
    StampPosition(g_ents.size() - 1);
    // Gives the new entity's name field focus once in the UI.
    g_renameEntId = stored.id;
    MarkSceneDirty();
    return &stored;
}

// Removes one entity, unlinking it from its parent; children are the
// caller's business.
static void RemoveOne(int32_t id) {
    auto it = g_entIdx.find(id);
    if (it == g_entIdx.end()) return;
    size_t pos = static_cast<size_t>(it->second);
    int32_t parentId = g_ents[pos].parent;
    // A self-parented entity is skipped so it does not edit its own children list while being
    // removed.
    if (parentId >= 0 && parentId != id) {
        if (Entity* p = GetEnt(parentId)) {
            auto& ch = p->children;
            ch.erase(std::remove(ch.begin(), ch.end(), id), ch.end());
        }
    }
    g_entIdx.erase(it);
    // Swap-remove: removing position 1 of 4 copies position 3 into slot 1, points that id's index
    // at 1, stamps slot 1, then pops the tail.
    size_t last = g_ents.size() - 1;
    if (pos != last) {
        // Byte for byte, padding included: a member-wise move leaves the
        // hole's old padding, and the undo history would no longer see the
        // moved record as the one it already holds.
        CopyEntityValue(g_ents[pos], g_ents[last]);
        g_entIdx[g_ents[pos].id] = static_cast<int32_t>(pos);
        StampPosition(pos);
    }
    g_ents.pop_back();
    // Only the selection is cleared; g_lastEntitySelId keeps the removed id.
    if (g_selId == id) g_selId = -1;
}

void RemoveEnt(int32_t id) {
    if (!EntityExists(id)) return;
    // Post-order walk over children lists (children before their parent, in
    // list order), iterative and with a visited set: a loaded file may hold a
    // cycle or a chain deeper than the call stack.
    struct Frame {
        int32_t id;
        size_t next;
    };
    std::vector<Frame> stack;
    std::vector<int32_t> order;
    EntityIdSet visited;
    stack.push_back({id, 0});
    visited.insert(id);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Entity* e = GetEnt(f.id);
        if (e && f.next < e->children.size()) {
            int32_t c = e->children[f.next++];
            // Missing children and already visited ids are skipped, so each entity is queued once
            // even inside a cycle.
            if (EntityExists(c) && visited.insert(c).second) stack.push_back({c, 0});
        } else {
            order.push_back(f.id);
            stack.pop_back();
        }
    }
    // Post-order keeps each parent alive while its children unlink from it: A with children B and
    // C is removed as B, C, A.
    for (int32_t victim : order) RemoveOne(victim);
    MarkSceneDirty();
}

Entity* DuplicateSelectedEntity() { return DuplicateEntityAsUndoStep(g_selId); }

Entity* DuplicateEntityAsUndoStep(int32_t id) {
    Entity* src = GetEnt(id);
    if (!src) return nullptr;
    const SubtreeCounts counts = SubtreeCopyCounts(src->id);
    // The room check comes before the snapshot, so a refused duplicate leaves no undo entry.
    if (!SceneRoomFor(counts.entities, counts.scriptMetas)) return nullptr;
    SceneSnapshot before = CaptureSceneSnapshot();
    const int32_t newId = DuplicateEntitySubtree(src->id);
    if (newId < 0) return nullptr;
    g_selId = newId;
    g_lastEntitySelId = newId;
    g_selFilePath[0] = '\0';
    UndoPushSnapshot(before, "Duplicate Entity");
    // Looked up again because the duplication appends entities and src may no longer be valid.
    return GetEnt(newId);
}

void DeleteSelectedEntity() {
    Entity* sel = GetSel();
    if (!sel) return;
    SceneSnapshot before = CaptureSceneSnapshot();
    // The name is copied first because sel points into g_ents and is invalid once RemoveEnt runs.
    char name[sizeof(sel->name)];
    CopyTextField(name, sel->name);
    RemoveEnt(sel->id);
    UndoPushSnapshot(before, "Delete Entity");
    Log(2, "Deleted %s", name);
}

bool IsDescendant(int32_t a, int32_t b) {
    if (a == b) return true;
    // Depth-first from b over children lists; the visited set stops cycles. With b → c → a, the
    // walk pops b, then c, and finds a among c's children.
    std::vector<int32_t> stack{b};
    EntityIdSet visited{b};
    while (!stack.empty()) {
        const Entity* e = GetEnt(stack.back());
        stack.pop_back();
        if (!e) continue;
        for (int32_t c : e->children) {
            if (c == a) return true;
            if (visited.insert(c).second) stack.push_back(c);
        }
    }
    return false;
}

int EntityHierarchyDepth(int32_t id) {
    int depth = 0;
    const Entity* e = GetEnt(id);
    // Stops at a root, a missing parent, a self-parent or the cap. For root A, child B and
    // grandchild C, C's depth is 2.
    while (e && depth < kMaxHierarchyDepth && e->parent >= 0 && e->parent != e->id) {
        e = GetEnt(e->parent);
        if (!e) break;
        ++depth;
    }
    return depth;
}

bool ReparentEntity(int32_t child, int32_t newParent) {
    Entity* d = GetEnt(child);
    if (!d) return false;
    if (newParent >= 0) {
        // Refusing a newParent inside child's subtree prevents a parent cycle; newParent == child
        // is caught too, since IsDescendant(x, x) is true.
        if (!EntityExists(newParent) || IsDescendant(newParent, child)) return false;
    } else {
        newParent = -1;
    }
    // When the parent id already matches but the parent's list lacks the child, control falls
    // through and the link is relisted.
    if (d->parent == newParent) {
        // Already there; only make sure the link is listed.
        if (newParent < 0) return true;
        Entity* t = GetEnt(newParent);
        if (std::find(t->children.begin(), t->children.end(), child) != t->children.end()) return true;
    }
    if (d->parent >= 0 && d->parent != child) {
        if (Entity* old = GetEnt(d->parent)) {
            auto& ch = old->children;
            ch.erase(std::remove(ch.begin(), ch.end(), child), ch.end());
        }
    }
    d->parent = newParent;
    if (newParent >= 0) {
        Entity* t = GetEnt(newParent);
        // Checked so a relink never lists the same child twice.
        if (std::find(t->children.begin(), t->children.end(), child) == t->children.end())
            t->children.push_back(child);
    }
    MarkSceneDirty();
    return true;
}
