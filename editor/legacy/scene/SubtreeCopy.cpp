#include "editor/legacy/scene/SubtreeCopy.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "editor/legacy/scene/EntityStore.h"

std::vector<SubtreeEntry> CollectSubtree(int32_t rootId) {
    std::vector<SubtreeEntry> order;
    if (!EntityExists(rootId)) return order;
    // Explicit stack of (entity, next child): trees deeper than the call
    // stack and cycles are both fine.
    struct Frame {
        int32_t id;
        size_t next;
    };
    std::vector<Frame> stack{{rootId, 0}};
    EntityIdSet visited{rootId};
    order.push_back({rootId, -1});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Entity* e = GetEnt(f.id);
        if (!e || f.next >= e->children.size()) {
            stack.pop_back();
            continue;
        }
        const int32_t c = e->children[f.next++];
        if (!EntityExists(c) || !visited.insert(c).second) continue;
        order.push_back({c, f.id});
        stack.push_back({c, 0});
    }
    return order;
}

SubtreeCounts SubtreeCopyCounts(int32_t rootId) {
    SubtreeCounts n;
    for (const SubtreeEntry& s : CollectSubtree(rootId)) {
        ++n.entities;
        if (g_scriptMeta.count(s.id)) ++n.scriptMetas;
    }
    return n;
}

namespace {

int32_t Remapped(const EntityIdMap<int32_t>& map, int32_t id) {
    auto it = map.find(id);
    return it == map.end() ? id : it->second;
}

}  // namespace

int32_t CopyEntitySubtree(int32_t rootId, int32_t newParent, EntityIdMap<int32_t>* oldToNew) {
    const std::vector<SubtreeEntry> order = CollectSubtree(rootId);
    if (order.empty()) return -1;
    EntityIdMap<int32_t> map;
    map.reserve(order.size());
    for (const SubtreeEntry& s : order) map[s.id] = g_nextId++;

    std::vector<Entity> copies;
    copies.reserve(order.size());
    EntityIdMap<size_t> slot;  // old id -> index in copies
    slot.reserve(order.size());
    for (const SubtreeEntry& s : order) {
        Entity c = *GetEnt(s.id);
        c.id = map[s.id];
        c.parent = s.walkParent < 0 ? (EntityExists(newParent) ? newParent : -1) : map[s.walkParent];
        // Children are re-listed from the walk below: one listed under two
        // parents is copied once, under the parent that reached it first.
        c.children.clear();
        if (c.hasUI) c.ui.canvasId = Remapped(map, c.ui.canvasId);
        slot[s.id] = copies.size();
        if (s.walkParent >= 0) copies[slot[s.walkParent]].children.push_back(c.id);
        copies.push_back(std::move(c));
    }

    const int32_t newRoot = copies.front().id;
    const int32_t rootParent = copies.front().parent;
    for (Entity& c : copies) {
        const int32_t id = c.id;
        g_ents.push_back(std::move(c));
        g_entIdx[id] = static_cast<int32_t>(g_ents.size() - 1);
        MarkEntityChanged(id);
    }
    if (Entity* parent = GetEnt(rootParent)) parent->children.push_back(newRoot);

    for (const SubtreeEntry& s : order) {
        auto it = g_scriptMeta.find(s.id);
        if (it == g_scriptMeta.end()) continue;
        ScriptMeta m = it->second;  // copied before inserting: the map may rehash
        const int n = m.fieldCount < 0 ? 0 : (m.fieldCount > kMaxScriptFields ? kMaxScriptFields : m.fieldCount);
        for (int i = 0; i < n; ++i) {
            ScriptField& f = m.fields[i];
            if (f.fieldType != ScriptFieldType_Entity || !std::isfinite(f.fieldValue)) continue;
            if (f.fieldValue != std::floor(f.fieldValue) || std::fabs(f.fieldValue) >= 2147483648.0f) continue;
            f.fieldValue = float(Remapped(map, int32_t(f.fieldValue)));
        }
        g_scriptMeta[map[s.id]] = m;
    }
    if (oldToNew) *oldToNew = std::move(map);
    MarkSceneDirty();
    return newRoot;
}

namespace {

// Splits "Coin 12" into "Coin" and 12; a name without a trailing number (or
// with one too long to be a count) is its own base, number 1.
std::string_view SplitNumbered(std::string_view name, long long& number) {
    number = 1;
    size_t end = name.size();
    size_t digits = end;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    const size_t count = end - digits;
    if (count == 0 || count > 9 || digits < 2 || name[digits - 1] != ' ') return name;
    number = std::strtoll(std::string(name.substr(digits)).c_str(), nullptr, 10);
    return name.substr(0, digits - 1);
}

}  // namespace

std::string NextNumberedName(const char* name) {
    long long ignored = 0;
    const std::string base(SplitNumbered(name ? std::string_view(name) : std::string_view(), ignored));
    long long highest = 1;
    for (const Entity& e : g_ents) {
        long long n = 0;
        if (SplitNumbered(e.name, n) == base && n > highest) highest = n;
    }
    const std::string suffix = " " + std::to_string(highest + 1);
    char cut[sizeof(Entity::name)];
    // Room for the suffix: the base is cut at a character boundary first.
    const size_t room = sizeof(cut) > suffix.size() ? sizeof(cut) - suffix.size() : 1;
    CopyTextField(cut, room, base);
    return std::string(cut) + suffix;
}

int32_t DuplicateEntitySubtree(int32_t rootId, EntityIdMap<int32_t>* oldToNew) {
    const Entity* src = GetEnt(rootId);
    if (!src) return -1;
    // A dangling or self parent link is not passed on.
    const int32_t parent = (src->parent >= 0 && src->parent != rootId && EntityExists(src->parent)) ? src->parent : -1;
    const std::string name = NextNumberedName(src->name);
    const int32_t copy = CopyEntitySubtree(rootId, parent, oldToNew);
    if (Entity* e = GetEnt(copy)) CopyTextField(e->name, name.c_str());
    return copy;
}
