#pragma once
// Copying an entity with its whole subtree: fresh ids, the same structure,
// and every reference that points inside the copied subtree pointed at the
// copy instead (parents, children, a UI element's canvas, entity-reference
// script fields). References that lead outside the subtree stay as they are.
// Used by scripts spawning entities during play and by the editor's
// Duplicate; records no undo step (the callers that need one wrap it).
//
//   SubtreeEntry CollectSubtree(rootId)    the subtree in pre-order, cycle safe
//   SubtreeCopyCounts(rootId)             how many entities / script entries a copy adds
//   CopyEntitySubtree(rootId, newParent)  the copy; returns the new root id
//   NextNumberedName(name)                "Coin" / "Coin 1" -> "Coin 2": the next free number
//   DuplicateEntitySubtree(rootId)        the user's "Duplicate": a copy beside the
//                                         original, under its parent, numbered

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"

struct SubtreeEntry {
    int32_t id = -1;
    int32_t walkParent = -1;  // the entity whose children list reached it; -1 for the root
};

// Pre-order over children lists (list order). An entity reached twice (a
// loaded file may list it under two parents, or hold a cycle) is taken once,
// under the first parent that reached it; missing children are skipped.
// Empty when rootId names no entity.
std::vector<SubtreeEntry> CollectSubtree(int32_t rootId);

struct SubtreeCounts {
    size_t entities = 0;
    size_t scriptMetas = 0;  // entries of g_scriptMeta the copy would add
};
SubtreeCounts SubtreeCopyCounts(int32_t rootId);

// Copies rootId's subtree. The copy of the root goes under newParent (-1, or
// a parent that does not exist: a root entity), keeping its local transform
// and its name; the copies are appended to the scene in pre-order. Script
// metadata is copied with the entity. oldToNew, when given, receives every
// id pair. Returns the new root id, -1 when rootId does not exist. Marks the
// scene dirty.
int32_t CopyEntitySubtree(int32_t rootId, int32_t newParent, EntityIdMap<int32_t>* oldToNew = nullptr);

// The name a duplicate of `name` gets: its base (the name without a trailing
// " <number>") and one more than the highest number any entity of the scene
// carries with that base (the base alone counts as 1). The base is shortened
// (at a character boundary) when the number would not fit an entity name.
std::string NextNumberedName(const char* name);

// Copies rootId with its whole subtree under the same parent (references
// inside the copy remapped, CopyEntitySubtree), the copy's root named by
// NextNumberedName. Returns the new root id (-1 when rootId does not exist).
// Records no undo step and does not check the scene limits: callers do.
int32_t DuplicateEntitySubtree(int32_t rootId, EntityIdMap<int32_t>* oldToNew = nullptr);
