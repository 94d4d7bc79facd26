#include "editor/render/DrawBatches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

bool g_batchSceneDraws = true;

namespace {

// The six texture fields a draw binds, in one place for hashing and comparing.
struct TexturePaths {
    const char* p[6];
};
TexturePaths TexturesOf(const Material& m) {
    return {{m.albedoTexture, m.normalTexture, m.metallicRoughnessTexture, m.aoTexture, m.emissiveTexture,
             m.heightTexture}};
}

// The numbers a material sends, bit for bit (the values are resolved the
// same way for equal bits, NaN included).
void NumbersOf(const Material& m, uint32_t out[11]) {
    const float f[11] = {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.baseColor.w, m.metallic,  m.roughness,
                         m.emissive.x,  m.emissive.y,  m.emissive.z,  m.normalScale, m.heightScale};
    std::memcpy(out, f, sizeof f);
}

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t GroupHash(int shape, const Material* m) {
    uint64_t h = Mix(0, uint64_t(uint32_t(shape)));
    if (!m) return h;
    uint32_t n[11];
    NumbersOf(*m, n);
    for (uint32_t v : n) h = Mix(h, v);
    const TexturePaths t = TexturesOf(*m);
    for (const char* p : t.p) h = Mix(h, std::hash<std::string_view>()(std::string_view(p, strnlen(p, 256))));
    return h | 1;  // 0 stays "no material"
}

uint64_t PlacementHash(int shape, const float* mvp) {
    uint32_t bits[16];
    std::memcpy(bits, mvp, sizeof bits);
    uint64_t h = Mix(0, uint64_t(uint32_t(shape)));
    for (uint32_t b : bits) h = Mix(h, b);
    return h;
}

// Open-addressing table from a hash to a value, reused from call to call:
// a stamp per slot empties it without touching the slots.
class FlatTable {
public:
    struct Slot {
        uint64_t hash = 0;
        int a = 0, b = 0;
        uint32_t stamp = 0;
    };

    void Reset(size_t expected) {
        size_t size = 64;
        while (size < expected * 2) size *= 2;
        if (slots_.size() < size || ++stamp_ == 0) {
            slots_.assign(std::max(size, slots_.size()), Slot());
            stamp_ = 1;
        }
        mask_ = slots_.size() - 1;
    }

    // Calls same(slot) on each filled slot with this hash until it returns
    // true (that slot is returned); otherwise fills a new slot (returned,
    // with *added set).
    template <typename Same>
    Slot& FindOrAdd(uint64_t hash, Same same, bool* added) {
        for (size_t i = size_t(hash) & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.stamp != stamp_) {
                s.stamp = stamp_;
                s.hash = hash;
                *added = true;
                return s;
            }
            if (s.hash == hash && same(s)) {
                *added = false;
                return s;
            }
        }
    }

private:
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    uint32_t stamp_ = 0;
};

// Scratch kept between calls (per thread), so a frame's plan allocates
// nothing but its result.
struct Scratch {
    FlatTable groupTable, placementTable;
    std::vector<int> groupShape;
    std::vector<const Material*> groupMaterial;
    std::vector<int> groupCount, groupStart;
    std::vector<int> members, memberGroup;  // batched items of the segment and their groups
    std::vector<int> singles;
};

// One stretch of items between two that keep their place.
class Segment {
public:
    Segment(const std::vector<DrawBatchItem>& items, int minBatch, Scratch& scratch)
        : items_(items), minBatch_(minBatch), x_(scratch) {
        Clear();
    }

    void Add(int i) {
        const DrawBatchItem& it = items_[size_t(i)];
        if (it.shape < 0) {
            x_.singles.push_back(i);
            return;
        }
        const int g = FindOrAddGroup(it.shape, it.material);
        if (it.mvp && !FirstPlacementIsIn(i, g)) {
            x_.singles.push_back(i);
            return;
        }
        x_.members.push_back(i);
        x_.memberGroup.push_back(g);
        ++x_.groupCount[size_t(g)];
    }

    // Batches in the order their groups first appeared, then every item left
    // on its own in scene order.
    void Flush(DrawPlan& plan) {
        const size_t groups = x_.groupShape.size();
        x_.groupStart.assign(groups, -1);
        for (size_t g = 0; g < groups; ++g) {
            if (x_.groupCount[g] < minBatch_) continue;
            DrawStep s;
            s.batch = true;
            s.shape = x_.groupShape[g];
            s.material = x_.groupMaterial[g];
            s.first = int(plan.order.size());
            s.count = x_.groupCount[g];
            x_.groupStart[g] = s.first;
            plan.steps.push_back(s);
            plan.order.resize(plan.order.size() + size_t(s.count));
        }
        for (size_t k = 0; k < x_.members.size(); ++k) {
            int& start = x_.groupStart[size_t(x_.memberGroup[k])];
            if (start < 0) {
                x_.singles.push_back(x_.members[k]);
            } else {
                plan.order[size_t(start++)] = x_.members[k];
            }
        }
        std::sort(x_.singles.begin(), x_.singles.end());
        for (int i : x_.singles) AddSingle(plan, i);
        Clear();
    }

    void AddSingle(DrawPlan& plan, int i) const {
        const DrawBatchItem& it = items_[size_t(i)];
        DrawStep s;
        s.shape = it.shape;
        s.material = it.material;
        s.first = int(plan.order.size());
        s.count = 1;
        plan.order.push_back(i);
        plan.steps.push_back(s);
    }

private:
    void Clear() {
        x_.groupTable.Reset(64);
        x_.placementTable.Reset(items_.size());
        x_.groupShape.clear();
        x_.groupMaterial.clear();
        x_.groupCount.clear();
        x_.members.clear();
        x_.memberGroup.clear();
        x_.singles.clear();
        lastGroup_ = -1;
    }

    int FindOrAddGroup(int shape, const Material* m) {
        // Neighbours in a scene often share a material.
        if (lastGroup_ >= 0 && x_.groupShape[size_t(lastGroup_)] == shape &&
            SameDrawMaterial(x_.groupMaterial[size_t(lastGroup_)], m)) {
            return lastGroup_;
        }
        bool added = false;
        FlatTable::Slot& slot = x_.groupTable.FindOrAdd(
            GroupHash(shape, m),
            [&](const FlatTable::Slot& s) {
                return x_.groupShape[size_t(s.a)] == shape && SameDrawMaterial(x_.groupMaterial[size_t(s.a)], m);
            },
            &added);
        if (added) {
            slot.a = int(x_.groupShape.size());
            x_.groupShape.push_back(shape);
            x_.groupMaterial.push_back(m);
            x_.groupCount.push_back(0);
        }
        lastGroup_ = slot.a;
        return slot.a;
    }

    // Whether item i may join group g: true unless an earlier item drew the
    // same shape through the same matrix and belongs to another group.
    bool FirstPlacementIsIn(int i, int g) {
        const DrawBatchItem& it = items_[size_t(i)];
        bool added = false;
        FlatTable::Slot& slot = x_.placementTable.FindOrAdd(
            PlacementHash(it.shape, it.mvp),
            [&](const FlatTable::Slot& s) {
                const DrawBatchItem& f = items_[size_t(s.a)];
                return f.shape == it.shape && std::memcmp(f.mvp, it.mvp, 16 * sizeof(float)) == 0;
            },
            &added);
        if (added) {
            slot.a = i;
            slot.b = g;
            return true;
        }
        return slot.b == g;
    }

    const std::vector<DrawBatchItem>& items_;
    int minBatch_;
    Scratch& x_;
    int lastGroup_ = -1;
};

} // namespace

bool SameDrawMaterial(const Material* a, const Material* b) {
    if (!a || !b) return a == b;
    if (a == b) return true;
    uint32_t na[11], nb[11];
    NumbersOf(*a, na);
    NumbersOf(*b, nb);
    if (std::memcmp(na, nb, sizeof na) != 0) return false;
    const TexturePaths ta = TexturesOf(*a), tb = TexturesOf(*b);
    for (int k = 0; k < 6; ++k) {
        if (std::strncmp(ta.p[k], tb.p[k], 256) != 0) return false;
    }
    return true;
}

DrawPlan PlanDrawBatches(const std::vector<DrawBatchItem>& items, int minBatch) {
    DrawPlan plan;
    plan.order.reserve(items.size());
    thread_local Scratch scratch;
    Segment segment(items, g_batchSceneDraws ? std::max(minBatch, 1) : int(items.size()) + 1, scratch);
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[size_t(i)].keepsPlace) {
            segment.Flush(plan);
            segment.AddSingle(plan, i);
        } else {
            segment.Add(i);
        }
    }
    segment.Flush(plan);
    return plan;
}
