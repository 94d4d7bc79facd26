#pragma once
// World matrices of the live scene's entities, kept between calls. A frame
// asks for every entity's model matrix from the viewport, the picker, the
// gizmo and the passes; walking each entity's parents and rebuilding every
// local matrix each time made that cost grow with depth times count.
//
//   CachedEntityWorldMatrix   the world matrix of an entity of g_ents
//   WorldMatrixReadScope      while one lives, nothing changes the scene
//
// Nothing needs to tell the cache about edits: each call compares the
// entity's and its ancestors' transforms and parent links with what the
// cached matrices were made from and rebuilds what differs, so the result
// is the same matrix EntityModelMatrix computes by walking. Each thread keeps
// its own cache.

#include "editor/legacy/scene/Entity.h"

// False when e is not an element of g_ents, or its parent chain is longer
// than kMaxTransformDepth allows or loops (the walk cuts those chains, so
// the caller walks itself).
bool CachedEntityWorldMatrix(const Entity& e, Mat4& out);

// Opened around work that reads many matrices and changes no entity (a
// pick, a render pass): each entity and its ancestors are checked once in
// the scope instead of on every call. Scopes nest; per thread.
class WorldMatrixReadScope {
public:
    WorldMatrixReadScope();
    ~WorldMatrixReadScope();
    WorldMatrixReadScope(const WorldMatrixReadScope&) = delete;
    WorldMatrixReadScope& operator=(const WorldMatrixReadScope&) = delete;
};
