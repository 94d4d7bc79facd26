// World matrices kept between calls must be exactly the matrices the parent
// walk computes, whatever changed in between: transforms of any ancestor,
// re-parenting, removals that move entities to other positions, parents
// naming themselves, loops and chains deeper than the walk follows.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/KorvaneMath.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scene/WorldMatrices.h"

namespace {

void ResetStore() {
    UndoClearHistory();
    g_ents.clear();
    g_entIdx.clear();
    g_nextId = 1;
    g_selId = -1;
}

// Chains of `depth` entities, each link offset, turned and scaled a little.
std::vector<int32_t> BuildChains(int chains, int depth) {
    ResetStore();
    std::vector<int32_t> ids;
    for (int c = 0; c < chains; ++c) {
        int32_t parent = -1;
        for (int d = 0; d < depth; ++d) {
            Entity* e = AddEnt("Link", parent);
            e->transform.position = Vec3(float(c) + 0.3f, 0.5f * float(d), -0.25f);
            e->transform.rotation = Vec3(float(d * 7), float(c * 11 + d), 3.0f);
            e->transform.scale = Vec3(1.1f, 0.9f, 1.0f);
            parent = e->id;
            ids.push_back(e->id);
        }
    }
    return ids;
}

// Every entity's cached matrix equals the walk's, bit for bit.
::testing::AssertionResult AllMatchWalk() {
    for (const Entity& e : g_ents) {
        const Mat4 walked = EntityModelMatrixDepth(e, 0);
        const Mat4 cached = EntityModelMatrix(e);
        if (std::memcmp(walked.m, cached.m, sizeof walked.m) != 0)
            return ::testing::AssertionFailure() << "entity " << e.id << " differs from its walk";
    }
    return ::testing::AssertionSuccess();
}

TEST(WorldMatrices, FollowEveryKindOfEdit) {
    struct Case {
        const char* name;
        std::function<void(const std::vector<int32_t>&)> edit;
    };
    const std::vector<Case> cases = {
        {"root moved", [](const auto& ids) { GetEnt(ids[0])->transform.position.x += 2.0f; }},
        {"middle link turned", [](const auto& ids) { GetEnt(ids[3])->transform.rotation.y += 30.0f; }},
        {"leaf scaled", [](const auto& ids) { GetEnt(ids[7])->transform.scale.z = 3.0f; }},
        {"re-parented to another chain", [](const auto& ids) { ASSERT_TRUE(ReparentEntity(ids[4], ids[10])); }},
        {"made a root", [](const auto& ids) { ASSERT_TRUE(ReparentEntity(ids[5], -1)); }},
        {"chain removed, last moved into the hole", [](const auto& ids) { RemoveEnt(ids[8]); }},
        {"parent names itself", [](const auto& ids) { GetEnt(ids[2])->parent = ids[2]; }},
        {"parent missing", [](const auto& ids) { GetEnt(ids[2])->parent = 99999; }},
        {"loop", [](const auto& ids) {
             GetEnt(ids[0])->parent = ids[3];
         }},
        {"entity replaced in place by another id",
         [](const auto& ids) {
             Entity& e = *GetEnt(ids[1]);
             e.id = g_nextId++;
             RebuildEntityIndex();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> ids = BuildChains(3, 8);
        ASSERT_TRUE(AllMatchWalk());  // fills the cache
        c.edit(ids);
        EXPECT_TRUE(AllMatchWalk());
        // And again after a second change on top of the first.
        g_ents[g_ents.size() / 2].transform.position.y -= 1.0f;
        EXPECT_TRUE(AllMatchWalk());
    }
    ResetStore();
}

TEST(WorldMatrices, ChainsDeeperThanTheWalkAreCutAsTheWalkCutsThem) {
    ResetStore();
    BuildChains(1, kMaxTransformDepth + 6);
    EXPECT_TRUE(AllMatchWalk());
    g_ents.front().transform.position.x = 5.0f;
    EXPECT_TRUE(AllMatchWalk());
    // Shortened again: the deep links come back into the cache.
    ASSERT_TRUE(ReparentEntity(g_ents[10].id, -1));
    EXPECT_TRUE(AllMatchWalk());
    ResetStore();
}

TEST(WorldMatrices, EntitiesOutsideTheStoreAreWalked) {
    BuildChains(1, 3);
    const Entity copy = g_ents[2];
    Mat4 out;
    EXPECT_FALSE(CachedEntityWorldMatrix(copy, out));
    const Mat4 walked = EntityModelMatrixDepth(copy, 0), viaCall = EntityModelMatrix(copy);
    EXPECT_EQ(0, std::memcmp(walked.m, viaCall.m, sizeof walked.m));
    ResetStore();
}

}  // namespace
