// Which draws of a pass go into which instanced draw: grouping by shape and
// material values (not material objects), scene order inside a batch, items
// left on their own after the batches, an outlined item keeping its place,
// coincident copies of another material keeping the first one in front, and
// the switch that turns batching off. Also the vertex-reuse index list the
// instanced draws use.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/render/DrawBatches.h"
#include "editor/render/MeshGen.h"

namespace {

// Only the red channel varies, so two calls with the same argument give equal values in separate
// objects, which the table uses to show that grouping compares material values rather than
// pointers.
Material Coloured(float r) {
    Material m;
    m.baseColor = Vec4(r, 0.5f, 0.5f, 1.0f);
    return m;
}

// Steps as text: "B0:1,2" is a batch of shape 0 drawing items 1 and 2, "S3"
// item 3 on its own.
std::string Describe(const DrawPlan& plan) {
    std::string out;
    for (const DrawStep& s : plan.steps) {
        if (!out.empty()) out += ' ';
        if (s.batch) {
            out += 'B';
            out += std::to_string(s.shape);
            out += ':';
            // A batch step covers plan.order[first] to plan.order[first + count - 1], so a step
            // with first 0 and count 2 over an order starting 0, 2 prints "B0:0,2".
            for (int k = 0; k < s.count; ++k) {
                if (k) out += ',';
                out += std::to_string(plan.order[size_t(s.first + k)]);
            }
        } else {
            // A single step prints only the item at plan.order[first] and ignores count; the
            // exhaustive test below checks separately that such a step has a count of 1.
            out += 'S';
            out += std::to_string(plan.order[size_t(s.first)]);
        }
    }
    return out;
}

// The defaults give no material, no matrix and no kept place; the tables use shape -1 for an item
// that can never join a batch.
DrawBatchItem Item(int shape, const Material* m = nullptr, const float* mvp = nullptr, bool keepsPlace = false) {
    DrawBatchItem it;
    it.shape = shape;
    it.material = m;
    it.mvp = mvp;
    it.keepsPlace = keepsPlace;
    return it;
}

class DrawBatches : public ::testing::Test {
protected:
    // Restores the batching switch after every test, because one test turns it off and the global
    // would otherwise stay off for later tests.
    void TearDown() override { g_batchSceneDraws = true; }
};

TEST_F(DrawBatches, PlansTable) {
    // These are static because the items store only pointers. red and red2 hold equal values in
    // different objects, and blue differs from both in its colour.
    static const Material red = Coloured(1.0f), red2 = Coloured(1.0f), blue = Coloured(0.0f);
    // bricks has the same colour as red, so the two differ only in their texture path.
    static Material bricks = Coloured(1.0f);
    std::strcpy(bricks.albedoTexture, "Textures/bricks.png");
    // A default material is a different group from a null material; the texture-path case expects
    // separate batches for the two.
    static const Material defaults;
    // Matrix a is the identity and b adds a translation of 2 in element 12; aCopy holds a's values
    // in a separate array, so the cases match placements by value, not by address.
    float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float b[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    float aCopy[16];
    std::memcpy(aCopy, a, sizeof a);
    // A group smaller than minBatch is drawn as singles: in the minimum case with a minimum of 3,
    // shape 1 has three items and batches, while shape 0 has two and does not.
    struct Case {
        const char* what;
        std::vector<DrawBatchItem> items;
        int minBatch;
        const char* plan;
    } cases[] = {
        {"one shape, no material", {Item(0), Item(0), Item(0)}, 2, "B0:0,1,2"},
        {"equal values in different objects batch together",
         {Item(0, &red), Item(0, &blue), Item(0, &red2), Item(0, &blue)},
         2,
         "B0:0,2 B0:1,3"},
        {"a texture path or the lack of a material splits",
         {Item(0, &red), Item(0, &bricks), Item(0, nullptr), Item(0, &defaults), Item(0, &red), Item(0, &bricks),
          Item(0, nullptr), Item(0, &defaults)},
         2,
         "B0:0,4 B0:1,5 B0:2,6 B0:3,7"},
        {"shapes split", {Item(1), Item(0), Item(1), Item(0)}, 2, "B1:0,2 B0:1,3"},
        {"what cannot batch follows the batches in scene order",
         {Item(-1), Item(0), Item(2), Item(-1), Item(0)},
         2,
         "B0:1,4 S0 S2 S3"},
        {"groups under the minimum are drawn on their own",
         {Item(0), Item(1), Item(0), Item(1), Item(1)},
         3,
         "B1:1,3,4 S0 S2"},
        {"an outlined item keeps its place",
         {Item(0), Item(0), Item(0, nullptr, nullptr, true), Item(0), Item(0)},
         2,
         "B0:0,1 S2 B0:3,4"},
        {"a copy in place with another material goes after the first",
         {Item(0, &blue, aCopy), Item(0, &red, b), Item(0, &red, a), Item(0, &blue, b)},
         2,
         "S0 S1 S2 S3"},
        {"... and the first of a group that stays batched",
         {Item(0, &red, a), Item(0, &red, b), Item(0, &blue, aCopy), Item(0, &blue, nullptr), Item(0, &blue)},
         2,
         "B0:0,1 B0:3,4 S2"},
        {"a copy in place with the same material stays in the batch",
         {Item(0, &red, a), Item(0, &red, aCopy), Item(0, &red, b)},
         2,
         "B0:0,1,2"},
        {"another shape through the same matrix is no copy",
         {Item(0, &red, a), Item(0, &red, b), Item(1, &blue, aCopy), Item(1, &blue, b)},
         2,
         "B0:0,1 B1:2,3"},
        {"nothing", {}, 2, ""},
    };
    for (const Case& c : cases) {
        // The stream text names the case that failed.
        EXPECT_EQ(Describe(PlanDrawBatches(c.items, c.minBatch)), c.plan) << c.what;
    }
}

TEST_F(DrawBatches, SwitchedOffEveryItemIsDrawnOnItsOwnInSceneOrder) {
    // The fixture's TearDown turns the switch back on.
    g_batchSceneDraws = false;
    const std::vector<DrawBatchItem> items = {Item(0), Item(1), Item(-1), Item(0), Item(0, nullptr, nullptr, true)};
    EXPECT_EQ(Describe(PlanDrawBatches(items, 2)), "S0 S1 S2 S3 S4");
}

TEST_F(DrawBatches, EveryItemIsDrawnExactlyOnce) {
    // A fixed seed makes the 50 random rounds the same on every run of one build.
    std::srand(7);
    std::vector<Material> materials(4);
    for (int k = 0; k < 4; ++k) materials[size_t(k)] = Coloured(0.25f * float(k));
    std::vector<std::vector<float>> matrices(6, std::vector<float>(16, 0.0f));
    // The matrices are all zero except element 12, which is k % 3, so matrices 0 and 3, 1 and 4,
    // and 2 and 5 are equal in value but live in separate arrays.
    for (int k = 0; k < 6; ++k) matrices[size_t(k)][12] = float(k % 3);  // pairs of equal matrices
    for (int round = 0; round < 50; ++round) {
        std::vector<DrawBatchItem> items;
        const int n = std::rand() % 40;
        for (int i = 0; i < n; ++i) {
            // Each item has a shape from -1 to 2, a null material about one time in five, no
            // matrix about half the time, and a kept place about one time in fifteen.
            items.push_back(Item(std::rand() % 4 - 1, std::rand() % 5 ? &materials[size_t(std::rand() % 4)] : nullptr,
                                 std::rand() % 2 ? matrices[size_t(std::rand() % 6)].data() : nullptr,
                                 std::rand() % 15 == 0));
        }
        // The minimum batch size ranges from 1 to 3.
        const DrawPlan plan = PlanDrawBatches(items, 1 + std::rand() % 3);
        std::vector<int> seen(items.size(), 0);
        size_t covered = 0;
        for (const DrawStep& s : plan.steps) {
            // The steps must tile plan.order without gaps or overlap, so each step starts where
            // the count of the previous steps ends.
            ASSERT_EQ(size_t(s.first), covered);
            covered += size_t(s.count);
            for (int k = 0; k < s.count; ++k) {
                const DrawBatchItem& it = items[size_t(plan.order[size_t(s.first + k)])];
                // Every member of a batch has the step's shape and a material of equal value.
                EXPECT_TRUE(!s.batch || (it.shape == s.shape && SameDrawMaterial(it.material, s.material)));
                // Item indices rise strictly inside a batch, which keeps scene order within it.
                EXPECT_TRUE(!s.batch || k == 0 || plan.order[size_t(s.first + k)] > plan.order[size_t(s.first + k - 1)])
                    << "scene order inside a batch";
            }
            if (!s.batch) {
                EXPECT_EQ(s.count, 1);
            }
        }
        // Together with the counts below, this shows that every item appears in the order exactly
        // once.
        EXPECT_EQ(covered, plan.order.size());
        for (int i : plan.order) ++seen[size_t(i)];
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
    }
}

TEST(SameDrawMaterial, ComparesWhatADrawSends) {
    Material a, b;
    // Two default materials compare equal, and so do two nulls, but a material never equals null.
    EXPECT_TRUE(SameDrawMaterial(&a, &b));
    EXPECT_TRUE(SameDrawMaterial(nullptr, nullptr));
    EXPECT_FALSE(SameDrawMaterial(&a, nullptr));
    std::strcpy(b.path, "Materials/other.mat");
    EXPECT_TRUE(SameDrawMaterial(&a, &b)) << "the asset path is not drawn";
    b.heightScale = 0.5f;
    EXPECT_FALSE(SameDrawMaterial(&a, &b));
    b = a;
    std::strcpy(b.aoTexture, "ao.png");
    EXPECT_FALSE(SameDrawMaterial(&a, &b));
    b = a;
    // -0.0 equals 0.0 as a number but has a different bit pattern, so the materials differ.
    b.emissive.z = -0.0f;
    EXPECT_FALSE(SameDrawMaterial(&a, &b)) << "compared bit for bit";
    // Both roughness fields get the same NaN bits from one call, so they compare equal, which a
    // numeric comparison would not allow.
    a.roughness = b.roughness = std::nanf("");
    b.emissive.z = 0.0f;
    EXPECT_TRUE(SameDrawMaterial(&a, &b));
}

TEST(FirstOccurrenceIndices, NamesEachVertexsFirstIdenticalCopy) {
    std::vector<V3> verts(5);
    verts[1].pos[0] = 1;
    verts[3].pos[0] = 1;
    verts[4].normal[0] = -0.0f;  // equal as a number, another bit pattern: another vertex
    // Vertices 2 and 3 copy vertices 0 and 1 exactly, so they map to 0 and 1; vertex 4 differs
    // only in the sign of a zero and keeps its own index.
    EXPECT_EQ(FirstOccurrenceIndices(verts), (std::vector<uint32_t>{0, 1, 0, 1, 4}));
    for (int shape = 0; shape < kPrimitiveShapeCount; ++shape) {
        std::vector<V3> mesh;
        GenPrimitiveShape(mesh, shape);
        const std::vector<uint32_t> idx = FirstOccurrenceIndices(mesh);
        ASSERT_EQ(idx.size(), mesh.size());
        size_t distinct = 0;
        for (size_t i = 0; i < idx.size(); ++i) {
            // A vertex never points to a later vertex, and the one it points to matches it byte
            // for byte.
            ASSERT_LE(idx[i], i);
            EXPECT_EQ(std::memcmp(&mesh[idx[i]], &mesh[i], sizeof(V3)), 0);
            distinct += idx[i] == i ? 1 : 0;
        }
        // Each generated primitive has at least one repeated vertex, so the index list saves
        // vertices.
        EXPECT_LT(distinct, mesh.size()) << "shape " << shape << " shares corners";
    }
}

} // namespace
