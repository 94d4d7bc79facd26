#include "editor/legacy/scene/WorldMatrices.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/KorvaneMath.h"

namespace {

constexpr size_t kNoIndex = SIZE_MAX;

// What one position of g_ents was last computed from, and the result.
struct Slot {
    bool filled = false;
    int32_t id = 0;
    int32_t parent = -1;
    Transform transform;
    size_t parentIndex = kNoIndex;  // kNoIndex: drawn as a root
    uint64_t parentVersion = 0;
    uint64_t version = 0;  // changes whenever `world` does
    uint64_t checked = 0;  // read scope in which it was last checked
    int height = 0;        // ancestors multiplied in
    Mat4 local;
    Mat4 world;
};

struct Cache {
    std::vector<Slot> slots;
    uint64_t nextVersion = 1;
    uint64_t scope = 0;  // the open read scope, 0 = none
    int scopeDepth = 0;
    uint64_t scopesOpened = 0;
};

thread_local Cache t_cache;

bool SameInputs(const Slot& s, const Entity& e) {
    return s.filled && s.id == e.id && s.parent == e.parent &&
           std::memcmp(&s.transform, &e.transform, sizeof(Transform)) == 0;
}

// The parent the walk multiplies by: none for a root, a missing parent or an
// entity naming itself.
size_t ParentIndex(const Slot& s, const Entity& e) {
    if (e.parent < 0) return kNoIndex;
    if (s.parentIndex != kNoIndex && s.parentIndex < g_ents.size() && g_ents[s.parentIndex].id == e.parent &&
        s.parent == e.parent)
        return s.parentIndex == size_t(&e - g_ents.data()) ? kNoIndex : s.parentIndex;
    const Entity* p = GetEnt(e.parent);
    if (!p || p->id == e.id) return kNoIndex;
    return size_t(p - g_ents.data());
}

// World matrix of g_ents[i], whose walk starts `depth` steps below the
// entity asked about; null when the walk would be cut there.
const Mat4* World(Cache& c, size_t i, int depth) {
    const Entity& e = g_ents[i];
    Slot& s = c.slots[i];
    // Checked already in this read scope: only whether the walk from this
    // depth would be cut is left to answer.
    if (c.scope != 0 && s.checked == c.scope)
        return (s.height == 0 || depth + s.height - 1 <= kMaxTransformDepth) ? &s.world : nullptr;
    const size_t pi = ParentIndex(s, e);
    if (pi != kNoIndex && depth > kMaxTransformDepth) return nullptr;
    const bool same = SameInputs(s, e);
    if (!same) {
        s.filled = true;
        s.id = e.id;
        s.parent = e.parent;
        std::memcpy(static_cast<void*>(&s.transform), &e.transform, sizeof(Transform));
        s.local = EntityLocalMatrix(e);
    }
    if (pi == kNoIndex) {
        if (!same || s.parentIndex != kNoIndex || s.version == 0) {
            s.world = s.local;
            s.parentIndex = kNoIndex;
            s.parentVersion = 0;
            s.version = c.nextVersion++;
        }
        s.height = 0;
        s.checked = c.scope;
        return &s.world;
    }
    const Mat4* parentWorld = World(c, pi, depth + 1);
    if (!parentWorld) {
        // Cut here: the next call rebuilds this entity from scratch.
        s.filled = false;
        s.version = 0;
        return nullptr;
    }
    const uint64_t parentVersion = c.slots[pi].version;
    if (!same || s.parentIndex != pi || s.parentVersion != parentVersion || s.version == 0) {
        s.world = m_mul(*parentWorld, s.local);
        s.parentIndex = pi;
        s.parentVersion = parentVersion;
        s.version = c.nextVersion++;
    }
    s.height = c.slots[pi].height + 1;
    s.checked = c.scope;
    return &s.world;
}

}  // namespace

WorldMatrixReadScope::WorldMatrixReadScope() {
    Cache& c = t_cache;
    if (c.scopeDepth++ == 0) c.scope = ++c.scopesOpened;
}

WorldMatrixReadScope::~WorldMatrixReadScope() {
    Cache& c = t_cache;
    if (--c.scopeDepth == 0) c.scope = 0;
}

bool CachedEntityWorldMatrix(const Entity& e, Mat4& out) {
    if (g_ents.empty()) return false;
    const Entity* first = g_ents.data();
    const Entity* end = first + g_ents.size();
    if (std::less<const Entity*>()(&e, first) || !std::less<const Entity*>()(&e, end)) return false;
    Cache& c = t_cache;
    if (c.slots.size() != g_ents.size()) {
        // A resize inside a read scope would mean the scene changed there.
        c.slots.resize(g_ents.size());
        if (c.scope != 0) c.scope = ++c.scopesOpened;
    }
    const Mat4* world = World(c, size_t(&e - first), 0);
    if (!world) return false;
    out = *world;
    return true;
}
