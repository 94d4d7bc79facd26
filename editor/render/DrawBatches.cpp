#include "editor/render/DrawBatches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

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

struct Group {
    int shape;
    const Material* material;
    std::vector<int> items;
};

// One stretch of items between two that keep their place.
class Segment {
public:
    Segment(const std::vector<DrawBatchItem>& items, int minBatch) : items_(items), minBatch_(minBatch) {}

    void Add(int i) {
        const DrawBatchItem& it = items_[size_t(i)];
        if (it.shape < 0) {
            singles_.push_back(i);
            return;
        }
        const int g = FindOrAddGroup(it.shape, it.material);
        if (it.mvp && !FirstPlacementIsIn(i, g)) {
            singles_.push_back(i);
            return;
        }
        groups_[size_t(g)].items.push_back(i);
    }

    // Batches in the order their groups first appeared, then every item left
    // on its own in scene order.
    void Flush(DrawPlan& plan) {
        for (const Group& g : groups_) {
            if (int(g.items.size()) < minBatch_) {
                singles_.insert(singles_.end(), g.items.begin(), g.items.end());
                continue;
            }
            DrawStep s;
            s.batch = true;
            s.shape = g.shape;
            s.material = g.material;
            s.first = int(plan.order.size());
            s.count = int(g.items.size());
            plan.order.insert(plan.order.end(), g.items.begin(), g.items.end());
            plan.steps.push_back(s);
        }
        std::sort(singles_.begin(), singles_.end());
        for (int i : singles_) AddSingle(plan, i);
        groups_.clear();
        groupIndex_.clear();
        placements_.clear();
        singles_.clear();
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
    int FindOrAddGroup(int shape, const Material* m) {
        const uint64_t h = m ? GroupHash(shape, m) : GroupHash(shape, nullptr);
        std::vector<int>& candidates = groupIndex_[h];
        for (int g : candidates) {
            if (groups_[size_t(g)].shape == shape && SameDrawMaterial(groups_[size_t(g)].material, m)) return g;
        }
        groups_.push_back(Group{shape, m, {}});
        candidates.push_back(int(groups_.size()) - 1);
        return int(groups_.size()) - 1;
    }

    // Whether item i may join group g: true unless an earlier item drew the
    // same shape through the same matrix and belongs to another group.
    bool FirstPlacementIsIn(int i, int g) {
        const DrawBatchItem& it = items_[size_t(i)];
        std::vector<std::pair<int, int>>& seen = placements_[PlacementHash(it.shape, it.mvp)];
        for (const auto& [first, group] : seen) {
            const DrawBatchItem& f = items_[size_t(first)];
            if (f.shape == it.shape && std::memcmp(f.mvp, it.mvp, 16 * sizeof(float)) == 0) return group == g;
        }
        seen.emplace_back(i, g);
        return true;
    }

    const std::vector<DrawBatchItem>& items_;
    int minBatch_;
    std::vector<Group> groups_;
    std::unordered_map<uint64_t, std::vector<int>> groupIndex_;
    std::unordered_map<uint64_t, std::vector<std::pair<int, int>>> placements_;  // first item, its group
    std::vector<int> singles_;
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
    Segment segment(items, g_batchSceneDraws ? std::max(minBatch, 1) : int(items.size()) + 1);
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
