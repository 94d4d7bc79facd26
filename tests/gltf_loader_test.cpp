// The glTF/GLB loader's CPU half: geometry (de-indexing, modes, strides,
// normalised colours, node order and transforms, tangents), materials as
// project assets, hostile files, and the validate-only entry. Fixtures are
// written by each test into a temporary project.

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/gltf/GltfBuild.h"
#include "editor/assets/gltf/GltfFiles.h"
#include "editor/assets/gltf/GltfLoader.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/TempTree.h"
#include "tools/GltfBuilder.h"

namespace {

namespace fs = std::filesystem;
using korvane::test::TempTree;
using namespace korvane::gltfbuild;

// A unit quad in the XY plane facing +Z: four corners, two triangles.
const std::vector<float> kQuadPos = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
// Every corner shares the +Z normal, so the loader must report +Z for all four corners whichever
// index path it takes.
const std::vector<float> kQuadNrm = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
// The UVs equal each corner's x and y, so corner 1 at (1, 0) also has UV (1, 0). The texture
// transform cases rely on this.
const std::vector<float> kQuadUV = {0, 0, 1, 0, 1, 1, 0, 1};
// Two triangles, (0,1,2) and (0,2,3), both counter-clockwise when seen from +Z.
const std::vector<uint32_t> kQuadIdx = {0, 1, 2, 0, 2, 3};

// De-indexes an attribute. For each index i it appends the n floats of element i. Through
// kQuadIdx, the 12 position floats become 18, which is six corners in triangle order. Every index
// must be below v.size() / n, or the iterators run past the end.
std::vector<float> Expand(const std::vector<float>& v, int n, const std::vector<uint32_t>& idx) {
    std::vector<float> out;
    for (uint32_t i : idx) out.insert(out.end(), v.begin() + i * n, v.begin() + (i + 1) * n);
    return out;
}

// Each test gets a fresh temporary tree whose project root is tree/Proj, with an Assets folder.
// g_gameBuild is reset before and after each test, so a test that sets it and then fails an
// assertion cannot leak the flag into the next one.
class GltfLoader : public ::testing::Test {
protected:
    TempTree tree;
    std::string assets;
    // Holds the loader's output for the most recent Load only. Direct LoadImportedGLTFModelCpu
    // calls append to it unless the test clears it first.
    GltfMessages messages;

    void SetUp() override {
        // A fatal failure here stops the test before its body, so no test runs without a project
        // root.
        ASSERT_TRUE(SetProjectRoot(tree / "Proj"));
        assets = tree.Mkdir("Proj/Assets");
        g_gameBuild = false;
    }
    void TearDown() override { g_gameBuild = false; }

    // Writes the bytes under Proj/Assets and returns the path from tree.Write. The tests pass that
    // path straight to the loader.
    std::string Put(const std::string& rel, const std::string& bytes) { return tree.Write("Proj/Assets/" + rel, bytes); }

    // Clears the messages first, so Logged and AllMessages see only this load. It always uses
    // default options; tests that need other options call the loader directly.
    bool Load(const std::string& path, ImportedModel& m) {
        messages.clear();
        return LoadImportedGLTFModelCpu(path.c_str(), m, GltfLoadOptions(), messages);
    }
    // Matches by substring. A level of -1 accepts any level. The tests expect level 4 with load
    // failures and level 3 with warnings.
    bool Logged(const std::string& text, int level = -1) const {
        for (const GltfMessage& m : messages) {
            if (m.text.find(text) != std::string::npos && (level < 0 || m.level == level)) return true;
        }
        return false;
    }
    // One "level text" line per message, for use as assertion output when an expectation fails.
    std::string AllMessages() const {
        std::string s;
        for (const GltfMessage& m : messages) s += std::to_string(m.level) + " " + m.text + "\n";
        return s;
    }
    // With indexType 0, each attribute is expanded through kQuadIdx into six unindexed vertices.
    // Otherwise four corners are stored plus an index accessor of the given component type. Both
    // forms describe the same two triangles, so the loader's output should match byte for byte.
    static Builder QuadModel(int indexType /* 0: none */) {
        Builder b;
        const bool indexed = indexType != 0;
        const int pos = b.AddFloats(indexed ? kQuadPos : Expand(kQuadPos, 3, kQuadIdx), 3, true);
        const int nrm = b.AddFloats(indexed ? kQuadNrm : Expand(kQuadNrm, 3, kQuadIdx), 3);
        const int uv = b.AddFloats(indexed ? kQuadUV : Expand(kQuadUV, 2, kQuadIdx), 2);
        // -1 stands for "no index accessor" in the Builder calls.
        const int idx = indexed ? b.AddIndices(kQuadIdx, indexType) : -1;
        // The third argument is the material, and -1 leaves the primitive without one.
        const int mesh = b.AddMesh(pos, idx, -1, {{"NORMAL", nrm}, {"TEXCOORD_0", uv}});
        b.Add("nodes", {{"name", "Quad"}, {"mesh", mesh}});
        b.SetScene({0});
        return b;
    }
};

// ---- Geometry ----------------------------------------------------------------

TEST_F(GltfLoader, IndexedAndNonIndexedTrianglesGiveIdenticalVertices) {
    // The unindexed load is the reference. Because it yields six vertices and six indices, the
    // loader's output has one vertex per index, not the four shared corners.
    ImportedModel ref;
    ASSERT_TRUE(Load(Put("plain.glb", QuadModel(0).Glb()), ref)) << AllMessages();
    ASSERT_EQ(ref.vertices.size(), 6u);
    ASSERT_EQ(ref.indices.size(), 6u);
    ASSERT_EQ(ref.submeshes.size(), 1u);
    // Every index width glTF allows must give the same vertices and indices as the reference.
    for (int type : {kUByte, kUShort, kUInt}) {
        SCOPED_TRACE(type);
        ImportedModel m;
        ASSERT_TRUE(Load(Put("indexed" + std::to_string(type) + ".glb", QuadModel(type).Glb()), m)) << AllMessages();
        ASSERT_EQ(m.vertices.size(), ref.vertices.size());
        EXPECT_EQ(m.indices, ref.indices);
        for (size_t i = 0; i < m.vertices.size(); ++i) {
            // memcmp requires identical bits for every field of V3, not just nearly equal floats.
            EXPECT_EQ(0, std::memcmp(&m.vertices[i], &ref.vertices[i], sizeof(V3))) << "vertex " << i;
        }
    }
    // The text form with a side ".bin" and with a data: URI buffer reads the same.
    const Builder b = QuadModel(kUShort);
    // The .bin file sits beside the .gltf in side/. Gltf("quad.bin") refers to it by URI, while
    // Gltf() with no name embeds the buffer.
    Put("side/quad.bin", b.bin);
    for (const std::string& path : {Put("side/quad.gltf", b.Gltf("quad.bin")), Put("inline.gltf", b.Gltf())}) {
        ImportedModel m;
        ASSERT_TRUE(Load(path, m)) << AllMessages();
        ASSERT_EQ(m.vertices.size(), 6u);
        EXPECT_EQ(0, std::memcmp(m.vertices.data(), ref.vertices.data(), 6 * sizeof(V3)));
    }
    // Bounds come from the positions: the quad spans 0..1 in x and y.
    EXPECT_FLOAT_EQ(ref.boundsMax.x, 1.0f);
    EXPECT_FLOAT_EQ(ref.boundsMin.y, 0.0f);
}

// Mode numbers follow glTF: 0 points, 1 lines, 3 line strip, 5 triangle strip, 6 triangle fan.
// Only the triangle modes produce vertices. Points and lines are counted and reported instead.
TEST_F(GltfLoader, StripsAndFansBecomeListsPointsAndLinesStayUndrawn) {
    // Quad corners 0 (0,0) 1 (1,0) 2 (1,1) 3 (0,1), facing +Z.
    struct Case {
        const char* what;
        std::vector<int> modes;            // one primitive per mode
        std::vector<uint32_t> sequence;    // indices (empty: the four corners in order, no index accessor)
        bool loads;
        size_t vertices;
        // Lines and line strips both count, so "lines only" with modes 1 and 3 expects 2.
        size_t undrawn;  // point and line primitives
    } cases[] = {
        {"points only", {0}, {}, false, 0, 1},
        {"lines only", {1, 3}, {}, false, 0, 2},
        {"strip", {5}, {0, 1, 3, 2}, true, 6, 0},
        {"fan without indices", {6}, {}, true, 6, 0},
        {"two strips joined by repeated indices", {5}, {0, 1, 3, 2, 2, 0, 0, 1, 3, 2}, true, 12, 0},
        {"a line, a strip and a point: the strip stays", {1, 5, 0}, {0, 1, 3, 2}, true, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b;
        const int pos = b.AddFloats(kQuadPos, 3, true);
        // Without a sequence there is no index accessor, so each primitive walks corners 0..3 in
        // order. For the fan that gives (0,1,2) and (0,2,3).
        const int idx = c.sequence.empty() ? -1 : b.AddIndices(c.sequence, kUShort);
        json prims = json::array();
        for (int mode : c.modes) {
            // All primitives of a case share one position accessor and one index accessor.
            json p = {{"attributes", {{"POSITION", pos}}}, {"mode", mode}};
            if (idx >= 0) p["indices"] = idx;
            prims.push_back(p);
        }
        b.Add("meshes", {{"primitives", prims}});
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        const std::string path = Put(std::string("modes/") + c.what + ".glb", b.Glb());
        ImportedModel m;
        EXPECT_EQ(Load(path, m), c.loads) << AllMessages();
        EXPECT_EQ(m.vertices.size(), c.vertices);
        if (!c.loads) {
            // A model with nothing to draw fails at level 4, and the message names the file.
            EXPECT_TRUE(Logged("Imported model has no drawable triangles: " + path, 4)) << AllMessages();
        }
        const std::string undrawn = "point or line primitive";
        // The point-or-line warning must appear exactly when a case has such primitives, never
        // otherwise.
        EXPECT_EQ(Logged(undrawn), c.undrawn > 0) << AllMessages();
        if (c.undrawn) {
            EXPECT_TRUE(Logged("Imported model has " + std::to_string(c.undrawn) + " " + undrawn, 3)) << AllMessages();
        }
        // Every triangle keeps the strip's first winding: all face +Z.
        for (size_t t = 0; t + 2 < m.vertices.size(); t += 3) {
            const float* a = m.vertices[t].pos;
            const float* b2 = m.vertices[t + 1].pos;
            const float* c2 = m.vertices[t + 2].pos;
            const float z = (b2[0] - a[0]) * (c2[1] - a[1]) - (b2[1] - a[1]) * (c2[0] - a[0]);
            EXPECT_GT(z, 0.0f) << "triangle " << t / 3;
        }
    }
}

// Each 16-byte stride holds 12 bytes of float position followed by 4 bytes of colour. Both
// accessors read the same view, and the colour starts at offset 12.
TEST_F(GltfLoader, InterleavedStridesAndNormalisedColours) {
    // One view, 16 bytes per vertex: float3 position + unsigned-byte RGBA colour.
    Builder b;
    std::string bytes;
    const uint8_t colours[3][4] = {{255, 0, 0, 255}, {0, 128, 0, 255}, {0, 0, 255, 255}};
    const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        bytes.append(reinterpret_cast<const char*>(pos[i]), 12);
        bytes.append(reinterpret_cast<const char*>(colours[i]), 4);
    }
    const int view = b.AddView(bytes.data(), bytes.size(), 16);
    const int p = b.AddAccessor(view, kFloat, 3, "VEC3");
    // The arguments after the type are the byte offset (12) and the normalised flag. With the flag
    // set, bytes map into 0..1.
    const int c = b.AddAccessor(view, kUByte, 3, "VEC4", 12, true);
    b.AddMesh(p, -1, -1, {{"COLOR_0", c}});
    b.Add("nodes", {{"mesh", 0}});
    b.SetScene({0});
    ImportedModel m;
    ASSERT_TRUE(Load(Put("interleaved.glb", b.Glb()), m)) << AllMessages();
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(m.vertices[1].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[2].pos[1], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[0].color[0], 1.0f);
    // 128 normalised is 128/255, about 0.50196, not 0.5.
    EXPECT_NEAR(m.vertices[1].color[1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(m.vertices[1].color[0], 0.0f);
    EXPECT_FLOAT_EQ(m.vertices[2].color[2], 1.0f);
    // No NORMAL: the default up normal.
    EXPECT_FLOAT_EQ(m.vertices[0].normal[1], 1.0f);
}

// Material extensions read at load: a base colour texture transform baked
// into the UVs (a material whose textures disagree keeps the base colour's,
// with one warning) and the emissive strength.
TEST_F(GltfLoader, TextureTransformsAreBakedAndEmissiveStrengthScales) {
    // Builds an unindexed textured quad, so vertex 1 is the corner with UV (1, 0). baseInfo and
    // normalInfo are texture-info objects, and the normal map is omitted when normalInfo is null.
    // When extensions are passed, emissiveFactor (0.5, 0.25, 1.0) is set as well, for the emissive
    // strength checks.
    auto model = [](json baseInfo, json normalInfo, json extensions) {
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        const int uv = b.AddFloats(Expand(kQuadUV, 2, kQuadIdx), 2);
        b.Add("images", {{"uri", "t.png"}});
        b.Add("textures", {{"source", 0}});
        json mat = {{"name", "Mat"}, {"pbrMetallicRoughness", {{"baseColorTexture", baseInfo}}}};
        if (!normalInfo.is_null()) mat["normalTexture"] = normalInfo;
        if (!extensions.is_null()) {
            mat["extensions"] = extensions;
            mat["emissiveFactor"] = {0.5, 0.25, 1.0};
        }
        b.Add("materials", mat);
        b.AddMesh(pos, -1, 0, {{"TEXCOORD_0", uv}});
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        return b.Glb();
    };
    // The image file only has to exist; this test checks UVs and emissive values, not the image.
    Put("t.png", "\x89PNG");
    // Under KHR_texture_transform, UV (1, 0) is scaled to (0.5, 0), then offset to (1.0, 0.25),
    // the "offset and scale" row.
    const json shifted = {{"index", 0},
                          {"extensions",
                           {{"KHR_texture_transform", {{"offset", {0.5, 0.25}}, {"scale", {0.5, 2.0}}, {"rotation", 0.0}}}}}};
    // A quarter turn under the extension's rotation maps (u, v) to (cos·u + sin·v, −sin·u +
    // cos·v). (1, 0) goes to (0, −1).
    const json turned = {{"index", 0},
                         {"extensions", {{"KHR_texture_transform", {{"rotation", 1.5707963267948966}}}}}};
    const json plain = {{"index", 0}};
    struct Case {
        const char* what;
        json base, normal;
        float u1, v1;  // where the corner with UV (1, 0) lands
        bool warned;
    } cases[] = {
        {"no transform", plain, nullptr, 1.0f, 0.0f, false},
        {"offset and scale", shifted, nullptr, 1.0f, 0.25f, false},
        {"rotation by a quarter turn", turned, nullptr, 0.0f, -1.0f, false},
        {"the same transform on the normal map", shifted, shifted, 1.0f, 0.25f, false},
        {"another transform on the normal map: the base colour's wins", shifted, turned, 1.0f, 0.25f, true},
        {"only the normal map transformed", plain, turned, 1.0f, 0.0f, true},
    };
    // Each case writes its own file under uv/ and loads it without material extensions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportedModel m;
        ASSERT_TRUE(Load(Put(std::string("uv/") + c.what + ".glb", model(c.base, c.normal, nullptr)), m))
            << AllMessages();
        ASSERT_EQ(m.vertices.size(), 6u);
        // Vertex 1 is the quad corner with UV (1, 0).
        EXPECT_NEAR(m.vertices[1].uv[0], c.u1, 1e-5);
        EXPECT_NEAR(m.vertices[1].uv[1], c.v1, 1e-5);
        // A differing normal-map transform, including one on the normal map alone, is a level 3
        // warning. Matching or absent transforms are silent.
        EXPECT_EQ(Logged("textures carry different texture transforms", 3), c.warned) << AllMessages();
        size_t warnings = 0;
        // Counts matching messages at any level, so the warning can appear at most once per load,
        // never once per texture.
        for (const GltfMessage& g : messages) warnings += g.text.find("different texture transforms") != std::string::npos;
        EXPECT_LE(warnings, 1u);
    }
    {
        SCOPED_TRACE("emissive strength");
        ImportedModel m;
        // materials[0] is the loader's default slot, so file material 0 is slot 1. (0.5, 0.25,
        // 1.0) × 4 gives (2, 1, 4).
        ASSERT_TRUE(Load(Put("emissive.glb", model(plain, nullptr,
                                                   {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4.0}}}})),
                         m));
        EXPECT_FLOAT_EQ(m.materials[1].emissive.x, 2.0f);
        EXPECT_FLOAT_EQ(m.materials[1].emissive.y, 1.0f);
        EXPECT_FLOAT_EQ(m.materials[1].emissive.z, 4.0f);
        ImportedModel bad;
        ASSERT_TRUE(Load(Put("emissive-bad.glb",
                             model(plain, nullptr, {{"KHR_materials_emissive_strength", {{"emissiveStrength", -3}}}})),
                         bad));
        // With a strength of −3, z comes out 0 where 1.0 × −3 would be negative.
        EXPECT_FLOAT_EQ(bad.materials[1].emissive.z, 0.0f) << "a negative strength gives no light";
    }
}

// A file's cameras and KHR_lights_punctual lights become node components
// (or, when not wanted, nodes that are only that are left out); a model
// imported as one entity has its geometry in model space.
TEST_F(GltfLoader, CamerasLightsAndTheWholeModelInOne) {
    // Builds a mesh node with a child, a perspective camera node and a spot light node. With
    // flatParts the child has no rotation.
    auto model = [](bool flatParts) {
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        const int nrm = b.AddFloats(Expand(kQuadNrm, 3, kQuadIdx), 3);
        b.AddMesh(pos, -1, -1, {{"NORMAL", nrm}});
        // yfov is in radians. The loader reports degrees: 0.5 × 180/π is about 28.65.
        b.Add("cameras", {{"type", "perspective"}, {"perspective", {{"yfov", 0.5}, {"znear", 0.2}, {"zfar", 50.0}}}});
        b.doc["extensions"]["KHR_lights_punctual"]["lights"] =
            json::array({{{"type", "spot"}, {"color", {1.0, 0.5, 0.25}}, {"intensity", 7.0}, {"range", 20.0},
                          {"spot", {{"innerConeAngle", 0.2}, {"outerConeAngle", 0.4}}}}});
        // 0 Body (scaled 2, moved) -> 1 Part (moved, turned); 2 Cam; 3 Lamp.
        b.Add("nodes", {{"name", "Body"}, {"mesh", 0}, {"children", {1}}, {"translation", {10.0, 0.0, 0.0}},
                        {"scale", {2.0, 2.0, 2.0}}});
        json part = {{"name", "Part"}, {"mesh", 0}, {"translation", {0.0, 1.0, 0.0}}};
        if (!flatParts) part["rotation"] = {0.0, 0.7071068, 0.0, 0.7071068};  // 90 degrees about Y
        b.Add("nodes", part);
        b.Add("nodes", {{"name", "Cam"}, {"camera", 0}, {"translation", {0.0, 2.0, 5.0}}});
        b.Add("nodes", {{"name", "Lamp"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
        // Body, Cam and Lamp are scene roots, and Part is reached only as Body's child. In
        // pre-order that gives nodes 0 Body, 1 Part, 2 Cam, 3 Lamp.
        b.SetScene({0, 2, 3});
        return b.Glb();
    };
    const std::string path = Put("scene.glb", model(false));
    GltfLoadOptions options;
    ImportedModel m;
    // Load is bypassed to pass options, so the messages are cleared by hand.
    messages.clear();
    ASSERT_TRUE(LoadImportedGLTFModelCpu(path.c_str(), m, options, messages)) << AllMessages();
    ASSERT_EQ(m.nodes.size(), 4u);
    EXPECT_FALSE(m.flattened);
    EXPECT_EQ(m.nodes[2].component, kImportedNodeCamera);
    EXPECT_NEAR(m.nodes[2].camera.fov, 0.5 * 180.0 / M_PI, 1e-3);
    EXPECT_FLOAT_EQ(m.nodes[2].camera.nearPlane, 0.2f);
    EXPECT_FLOAT_EQ(m.nodes[2].camera.farPlane, 50.0f);
    EXPECT_EQ(m.nodes[3].component, kImportedNodeLight);
    EXPECT_EQ(m.nodes[3].light.type, LightType_Spot);
    EXPECT_FLOAT_EQ(m.nodes[3].light.color.y, 0.5f);
    EXPECT_FLOAT_EQ(m.nodes[3].light.intensity, 7.0f);
    EXPECT_FLOAT_EQ(m.nodes[3].light.range, 20.0f);
    // The expected spot angle is twice the outer cone: 0.8 rad, about 45.84°. The inner cone here
    // is half the outer, and the expected softness is 0.5.
    EXPECT_NEAR(m.nodes[3].light.spotAngle, 0.8 * 180.0 / M_PI, 1e-3);
    EXPECT_NEAR(m.nodes[3].light.spotSoftness, 0.5f, 1e-5);

    // With cameras and lights off, Cam and Lamp carry nothing else and are dropped. Only Body and
    // Part remain.
    options.camerasAndLights = false;
    ImportedModel bare;
    ASSERT_TRUE(LoadImportedGLTFModelCpu(path.c_str(), bare, options, messages));
    ASSERT_EQ(bare.nodes.size(), 2u) << "the camera and the lamp are left out";

    options.camerasAndLights = true;
    // flatten bakes every mesh into model space and drops the mesh nodes. Only camera and light
    // nodes survive, with no parent and their own transform; the camera keeps z 5.
    options.flatten = true;
    ImportedModel flat;
    ASSERT_TRUE(LoadImportedGLTFModelCpu(path.c_str(), flat, options, messages)) << AllMessages();
    EXPECT_TRUE(flat.flattened);
    ASSERT_EQ(flat.nodes.size(), 2u) << "only the camera and the light stay";
    EXPECT_EQ(flat.nodes[0].component, kImportedNodeCamera);
    EXPECT_EQ(flat.nodes[0].parent, -1);
    EXPECT_FLOAT_EQ(flat.nodes[0].transform.position.z, 5.0f);
    // Flattened submeshes belong to no node.
    for (const ImportedSubmesh& sm : flat.submeshes) EXPECT_EQ(sm.nodeIndex, -1);
    // The two quads give six vertices each: Body first, then Part.
    ASSERT_EQ(flat.vertices.size(), 12u);
    // Body: x 10 + 2 * (0..1); Part inside it: turned a quarter about Y,
    // moved up 1, then Body's scale and move: its quad lies along -Z.
    EXPECT_NEAR(flat.boundsMin.x, 10.0f, 1e-4);
    EXPECT_NEAR(flat.boundsMax.x, 12.0f, 1e-4);
    EXPECT_NEAR(flat.boundsMax.y, 4.0f, 1e-4);
    EXPECT_NEAR(flat.boundsMin.z, -2.0f, 1e-4);
    // The turned part's normal turned with it (+Z to +X).
    EXPECT_NEAR(flat.vertices[6].normal[0], 1.0f, 1e-4);
    EXPECT_NEAR(flat.vertices[6].normal[2], 0.0f, 1e-4);
    EXPECT_NEAR(flat.vertices[0].normal[2], 1.0f, 1e-4);
}

// Nodes come out in pre-order from the scene roots, whatever their order in the file. Each parent
// index refers to that output order.
TEST_F(GltfLoader, NodesInPreOrderWithParentsOverThreeLevels) {
    Builder b;
    const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
    b.AddMesh(pos);
    // File order differs from tree order: 0 Grandchild, 1 Root, 2 Child, 3 Other.
    b.Add("nodes", {{"name", "Grandchild"}, {"mesh", 0}});
    b.Add("nodes", {{"name", "Root"}, {"children", {2}}});
    b.Add("nodes", {{"name", "Child"}, {"children", {0}}, {"mesh", 0}});
    // An empty name is replaced with "Object", as the expected names show.
    b.Add("nodes", {{"name", ""}});
    b.SetScene({1, 3});
    ImportedModel m;
    ASSERT_TRUE(Load(Put("tree.glb", b.Glb()), m)) << AllMessages();
    ASSERT_EQ(m.nodes.size(), 4u);
    const char* names[] = {"Root", "Child", "Grandchild", "Object"};
    const int parents[] = {-1, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(m.nodes[size_t(i)].name, names[i]);
        EXPECT_EQ(m.nodes[size_t(i)].parent, parents[i]);
    }
    // Root only groups its children. Having no mesh, it gets no submesh.
    EXPECT_FALSE(m.nodes[0].hasMesh);
    EXPECT_TRUE(m.nodes[1].hasMesh);
    ASSERT_EQ(m.submeshes.size(), 2u);
    EXPECT_EQ(m.submeshes[0].nodeIndex, 1);
    EXPECT_EQ(m.submeshes[1].nodeIndex, 2);
    // Each submesh records the node that owns it. The second starts at index 6 because the first
    // quad uses indices 0..5.
    EXPECT_EQ(m.submeshes[1].firstIndex, 6);
}

// The second argument of SetScene decides whether the file names a default scene. With one, only
// its roots load. Without one, every node that is no other node's child becomes a root, so Loose
// appears too.
TEST_F(GltfLoader, DefaultSceneOrEveryParentlessNode) {
    for (bool withDefault : {true, false}) {
        SCOPED_TRACE(withDefault);
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        b.AddMesh(pos);
        b.Add("nodes", {{"name", "InScene"}, {"mesh", 0}});
        b.Add("nodes", {{"name", "Loose"}, {"mesh", 0}});
        b.SetScene({0}, withDefault);
        ImportedModel m;
        ASSERT_TRUE(Load(Put(withDefault ? "scene.glb" : "noscene.glb", b.Glb()), m)) << AllMessages();
        ASSERT_EQ(m.nodes.size(), withDefault ? 1u : 2u);
        EXPECT_STREQ(m.nodes[0].name, "InScene");
    }
}

// When a node has both TRS and a matrix, the matrix wins. Its elements 12..14 hold the translation
// (1, 2, 3), and it has unit scale, so the 9s and 3s are ignored.
TEST_F(GltfLoader, NodeTransforms) {
    tinygltf::Node trs;
    trs.translation = {9, 9, 9};
    trs.scale = {3, 3, 3};
    trs.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    Transform t = NodeLocalTransform(trs);
    EXPECT_FLOAT_EQ(t.position.x, 1.0f);
    EXPECT_FLOAT_EQ(t.position.z, 3.0f);
    EXPECT_FLOAT_EQ(t.scale.y, 1.0f);

    // A rotation with a mirrored axis: the largest scale turns negative and
    // the entity's matrix rebuilds the file's matrix.
    const Quat q = QuatNormalize(Quat(0.2f, -0.5f, 0.3f, 0.8f));
    Entity e;
    e.transform.rotation = QuatToEulerDeg(q.x, q.y, q.z, q.w);
    e.transform.scale = Vec3(0.5f, -2.0f, 1.25f);
    e.transform.position = Vec3(4, -1, 2);
    const Mat4 want = EntityLocalMatrix(e);
    tinygltf::Node mirror;
    for (float f : want.m) mirror.matrix.push_back(f);
    t = NodeLocalTransform(mirror);
    EXPECT_LT(t.scale.y, 0.0f);
    EXPECT_GT(t.scale.x, 0.0f);
    Entity back;
    back.transform = t;
    const Mat4 got = EntityLocalMatrix(back);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-5) << i;
}

TEST_F(GltfLoader, TangentsForTheThreeUVCases) {
    // Builds one triangle in the y = 0 plane, with corners (0,0,0), (1,0,0) and (0,0,−1), the
    // given normal on every corner and the given UVs. It then generates tangents for the index
    // list (0,1,2).
    auto tri = [](Vec3 n, const float uv[6]) {
        std::vector<V3> v(3);
        const float p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(v[size_t(i)].pos, p[i], sizeof p[i]);
            v[size_t(i)].normal[0] = n.x;
            v[size_t(i)].normal[1] = n.y;
            v[size_t(i)].normal[2] = n.z;
            v[size_t(i)].uv[0] = uv[2 * i];
            v[size_t(i)].uv[1] = uv[2 * i + 1];
        }
        GenerateTangents(v, {0, 1, 2});
        return v;
    };
    const float along[6] = {0, 0, 1, 0, 0, 1};    // u grows with x
    const float rotated[6] = {0, 0, 0, 1, 1, 0};  // u grows with -z
    const float flat[6] = {0, 0, 0, 0, 0, 0};     // no UV direction
    // u grows along +x, so the tangent is +X. v grows along −z, which equals normal × tangent
    // here, and the handedness w is +1.
    std::vector<V3> v = tri(Vec3(0, 1, 0), along);
    EXPECT_NEAR(v[0].tangent[0], 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(v[0].tangent[3], 1.0f);
    // Swapping the UVs makes u grow along −z, so the tangent points to −Z.
    v = tri(Vec3(0, 1, 0), rotated);
    EXPECT_NEAR(v[1].tangent[2], -1.0f, 1e-5);
    // Fallback with a normal along x: the tangent must still lie across it.
    v = tri(Vec3(1, 0, 0), flat);
    const Vec3 t(v[2].tangent[0], v[2].tangent[1], v[2].tangent[2]);
    EXPECT_NEAR(t.len(), 1.0f, 1e-5);
    EXPECT_NEAR(t.dot(Vec3(1, 0, 0)), 0.0f, 1e-5);
}

// ---- Materials and textures --------------------------------------------------

TEST_F(GltfLoader, MaterialsBecomeSlotsAndMatFilesThatReimportsKeep) {
    Builder b;
    const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
    b.Add("materials", {{"name", "Brick Wall.001"},
                        {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.25, 1, 1}}, {"metallicFactor", 0}}}});
    b.Add("materials", {{"name", "Metal"}, {"alphaMode", "BLEND"}, {"doubleSided", true}});
    json prims = json::array({{{"attributes", {{"POSITION", pos}}}, {"material", 0}},
                              {{"attributes", {{"POSITION", pos}}}, {"material", 1}},
                              {{"attributes", {{"POSITION", pos}}}}});
    b.Add("meshes", {{"primitives", prims}});
    b.Add("nodes", {{"mesh", 0}});
    b.SetScene({0});
    const std::string path = Put("Props/wall.glb", b.Glb());
    ImportedModel m;
    ASSERT_TRUE(Load(path, m)) << AllMessages();
    ASSERT_EQ(m.materials.size(), 3u);
    EXPECT_STREQ(m.materials[0].name, "Material");
    EXPECT_STREQ(m.materials[1].name, "Brick Wall.001");
    EXPECT_FLOAT_EQ(m.materials[1].baseColor.y, 0.25f);
    EXPECT_FLOAT_EQ(m.materials[1].metallic, 0.0f);
    // "Metal" uses alphaMode BLEND, which maps to alphaBlend.
    EXPECT_TRUE(m.materials[2].alphaBlend);
    EXPECT_TRUE(m.materials[2].doubleSided);
    ASSERT_EQ(m.submeshes.size(), 3u);
    EXPECT_EQ(m.submeshes[0].materialIndex, 1);
    EXPECT_EQ(m.submeshes[1].materialIndex, 2);
    EXPECT_EQ(m.submeshes[2].materialIndex, 0);

    // The folder name is the model's stem plus a short hash of its path relative to Assets, so
    // same-named models in different folders stay apart.
    const std::string dir = assets + "/Imported/" + ImportedAssetFolderName(path) + "/Materials";
    EXPECT_EQ(ImportedAssetFolderName(path), "wall_" + ShortPathHash("Props/wall.glb"));
    // File names are the name with spaces and dots made underscores, followed by the file material
    // index, so "Brick Wall.001" at index 0 becomes Brick_Wall_001_0.mat.
    const std::string brick = dir + "/Brick_Wall_001_0.mat", metal = dir + "/Metal_1.mat";
    ASSERT_TRUE(fs::exists(brick));
    ASSERT_TRUE(fs::exists(metal));
    EXPECT_EQ(std::string(m.materials[1].assetPath), brick);
    // Exactly two files: the default slot gets no .mat file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // The user edits one; a re-import leaves its bytes and time alone.
    tree.Write(brick.substr(tree.path().size() + 1), "material {\n  color = {0,1,0,1}\n}");
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(brick.c_str(), &old), 0);
    const std::string before = korvane::test::ReadAll(brick);
    ImportedModel again;
    ASSERT_TRUE(Load(path, again));
    EXPECT_EQ(korvane::test::ReadAll(brick), before);
    struct stat st;
    ASSERT_EQ(stat(brick.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(GltfLoader, TextureSources) {
    // One material whose base colour comes from the image under test.
    auto model = [](json image, const std::string& bytesView = std::string()) {
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        if (!bytesView.empty()) image["bufferView"] = b.AddView(bytesView.data(), bytesView.size());
        b.Add("images", image);
        b.Add("textures", {{"source", 0}});
        b.Add("materials", {{"name", "Mat"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
        b.AddMesh(pos, -1, 0);
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        return b;
    };
    // Placeholder bytes: the loader copies image bytes as they are, so the test compares them byte
    // for byte.
    const std::string png = "\x89PNG fake bytes";

    {
        SCOPED_TRACE("external file: copied, named with the image index");
        Put("Models/tex/wood.png", png);
        // The URI is percent-decoded to "tex/wood .png" before lookup, and that file is copied.
        // The copy is named after the material, the slot, image index 0 and the source file name.
        const std::string path = Put("Models/crate.glb", model({{"uri", "tex/wood%20.png"}}).Glb());
        Put("Models/tex/wood .png", png);
        ImportedModel m;
        ASSERT_TRUE(Load(path, m)) << AllMessages();
        const std::string rel = "Imported/" + ImportedAssetFolderName(path) + "/Textures/Mat_Albedo_0_wood .png";
        // albedoPath is relative to the Assets folder.
        EXPECT_EQ(std::string(m.materials[1].albedoPath), rel);
        EXPECT_EQ(korvane::test::ReadAll(assets + "/" + rel), png);
    }
    {
        SCOPED_TRACE("two chair.glb in two folders never share files");
        Put("A/tex.png", "A");
        Put("B/tex.png", "B");
        const std::string a = Put("A/chair.glb", model({{"uri", "tex.png"}}).Glb());
        const std::string b = Put("B/chair.glb", model({{"uri", "tex.png"}}).Glb());
        ImportedModel ma, mb;
        ASSERT_TRUE(Load(a, ma));
        ASSERT_TRUE(Load(b, mb));
        // Both models are named chair.glb and both images tex.png. The hashed folder names keep
        // the copies apart, and B's copy holds B's bytes.
        EXPECT_NE(std::string(ma.materials[1].albedoPath), std::string(mb.materials[1].albedoPath));
        EXPECT_EQ(korvane::test::ReadAll(assets + "/" + mb.materials[1].albedoPath), "B");
    }
    {
        SCOPED_TRACE("GLB image with MIME image/jpeg is written as .jpg");
        const std::string jpg = "\xFF\xD8\xFF jpeg bytes";
        // An embedded image has no file name, so its extension comes from mimeType and no name
        // suffix is added.
        const std::string path = Put("Models/photo.glb", model({{"mimeType", "image/jpeg"}}, jpg).Glb());
        ImportedModel m;
        ASSERT_TRUE(Load(path, m)) << AllMessages();
        const std::string rel = "Imported/" + ImportedAssetFolderName(path) + "/Textures/Mat_Albedo_0.jpg";
        EXPECT_EQ(std::string(m.materials[1].albedoPath), rel);
        EXPECT_EQ(korvane::test::ReadAll(assets + "/" + rel), jpg);
    }
    {
        SCOPED_TRACE("data: URI image: decoded and written as a project image");
        // The data: URI is decoded and written like any other image, and no "data-uri" message is
        // logged.
        const std::string uri = "data:image/png;base64," + Builder::Base64(png);
        const std::string path = Put("Models/inline.gltf", model({{"uri", uri}}).Gltf());
        ImportedModel m;
        ASSERT_TRUE(Load(path, m)) << AllMessages();
        const std::string rel = "Imported/" + ImportedAssetFolderName(path) + "/Textures/Mat_Albedo_0.png";
        EXPECT_EQ(std::string(m.materials[1].albedoPath), rel);
        EXPECT_EQ(korvane::test::ReadAll(assets + "/" + rel), png);
        EXPECT_FALSE(Logged("data-uri")) << AllMessages();
    }
    {
        SCOPED_TRACE("missing external texture: a warning, nothing copied");
        const std::string path = Put("Models/lost.glb", model({{"uri", "nowhere.png"}}).Glb());
        ImportedModel m;
        ASSERT_TRUE(Load(path, m));
        // A missing file is a level 3 warning. The model still loads.
        EXPECT_TRUE(Logged("Texture file not found for Mat/Albedo", 3)) << AllMessages();
        EXPECT_FALSE(fs::exists(assets + "/Imported/" + ImportedAssetFolderName(path) + "/Textures/Mat_Albedo_0_nowhere.png"));
    }
    {
        SCOPED_TRACE("a path too long for the material field is not stored cut");
        // 230 characters plus the folder prefix exceed the material's path field. The loader
        // stores nothing rather than a cut path, and the .mat file omits it as well.
        const std::string longName(230, 'w');
        Put("Models/" + longName + ".png", png);
        const std::string path = Put("Models/long.glb", model({{"uri", longName + ".png"}}).Glb());
        ImportedModel m;
        ASSERT_TRUE(Load(path, m));
        EXPECT_TRUE(Logged("Texture path too long for the material", 3)) << AllMessages();
        EXPECT_STREQ(m.materials[1].albedoPath, "");
        const std::string mat = korvane::test::ReadAll(m.materials[1].assetPath);
        EXPECT_EQ(mat.find(longName), std::string::npos) << mat;
    }
    {
        SCOPED_TRACE("the running game writes nothing into its bundle");
        // With the game-build flag set and project-asset writing off, no Imported folder is
        // created. albedoPath points at the source image relative to Assets.
        g_gameBuild = true;
        Put("Game/tex.png", png);
        const std::string path = Put("Game/prop.glb", model({{"uri", "tex.png"}}).Glb());
        ImportedModel m;
        ASSERT_TRUE(LoadImportedGLTFModelCpu(path.c_str(), m, [] {
            GltfLoadOptions o;
            o.writeProjectAssets = false;
            return o;
        }(), messages));
        EXPECT_FALSE(fs::exists(assets + "/Imported/" + ImportedAssetFolderName(path)));
        EXPECT_EQ(std::string(m.materials[1].albedoPath), "Game/tex.png");
        // TearDown also clears the flag if an assertion above returns early.
        g_gameBuild = false;
    }
}

// Each URI tries to leave Proj/Assets/Models: parent steps, absolute paths, percent-encoded
// separators, a file: URI, or a mix. The model must still load, with an empty albedoPath, a level
// 3 "nothing copied" warning and no copied texture.
TEST_F(GltfLoader, ImageUrisNeverReachOutsideTheModelsFolder) {
    // This file sits at the tree root, above the project, where the traversal URIs point.
    tree.Write("secret.png", "secret");
    for (const char* uri : {"../../x.png", "/etc/hostname", "..%2F..%2F..%2Fsecret.png", "file:///etc/hostname",
                            "sub/../../secret.png", "%2Fetc%2Fhostname"}) {
        SCOPED_TRACE(uri);
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        b.Add("images", {{"uri", uri}});
        b.Add("textures", {{"source", 0}});
        b.Add("materials", {{"name", "Evil"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
        b.AddMesh(pos, -1, 0);
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        const std::string path = Put("Models/evil.glb", b.Glb());
        ImportedModel m;
        ASSERT_TRUE(Load(path, m)) << AllMessages();
        EXPECT_STREQ(m.materials[1].albedoPath, "");
        EXPECT_TRUE(Logged("nothing copied", 3)) << AllMessages();
        const std::string tex = assets + "/Imported/" + ImportedAssetFolderName(path) + "/Textures";
        EXPECT_TRUE(!fs::exists(tex) || fs::is_empty(tex));
    }
}

// Buffers follow the image rule: a model loads bytes only from its own folder.
TEST_F(GltfLoader, BufferUrisNeverReachOutsideTheModelsFolder) {
    // One triangle of three float3 positions: 36 bytes, matching the byteLength in the
    // hand-written JSON.
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string bytes(reinterpret_cast<const char*>(tri), sizeof tri);
    // The Put of inside.bin creates Models, so the symlink can be made in it.
    const std::string outside = tree.Write("outside.bin", bytes);
    Put("Models/inside.bin", bytes);
    // A link inside Models that points outside it is refused too, so the check follows the link's
    // target, not its name.
    ASSERT_EQ(symlink(outside.c_str(), (assets + "/Models/link.bin").c_str()), 0);
    auto gltf = [](const std::string& uri) {
        // Hand-written so the URI goes into the file exactly as given. 5126 is glTF's float
        // component type.
        return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":36,\"uri\":\"" + uri +
               "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],\"accessors\":[{\"bufferView\":0,"
               "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]}],"
               "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"nodes\":[{\"mesh\":0}],"
               "\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
    };
    struct Case {
        std::string uri;
        bool loads;
    } cases[] = {
        {"inside.bin", true},
        {"../../../outside.bin", false},
        {"sub/../../../../outside.bin", false},
        {"%2E%2E/%2E%2E/%2E%2E/outside.bin", false},
        {outside, false},
        {"link.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string path = Put("Models/buffer.gltf", gltf(c.uri));
        ImportedModel m;
        EXPECT_EQ(Load(path, m), c.loads) << AllMessages();
        // The validate-only entry must agree with the full load on each URI.
        EXPECT_EQ(ValidateImportedGLTF(path.c_str()).ok, c.loads);
        // A refused buffer fails the whole load with a level 4 message.
        if (!c.loads) EXPECT_TRUE(Logged("glTF buffer load failed", 4)) << AllMessages();
    }
}

// ---- Hostile files -----------------------------------------------------------

TEST_F(GltfLoader, HostileFilesFailCleanlyOrLoadWhatIsSound) {
    // Each case gives the file's bytes, whether the load should succeed, and a substring some
    // message at any level must contain.
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        const char* message;  // expected in the messages
    };
    std::vector<Case> cases;
    {
        Builder b = QuadModel(kUShort);
        std::string glb = b.Glb();
        cases.push_back({"truncated GLB", glb.substr(0, glb.size() / 2), false, "glTF parse failed"});
        cases.push_back({"not a model", "hello world", false, "glTF parse failed"});
        cases.push_back({"empty file", "", false, "glTF parse failed"});
    }
    {
        // The buffer claims more bytes than the BIN chunk holds.
        Builder b = QuadModel(kUShort);
        std::string glb = b.Glb();
        json d = b.doc;
        // Glb() writes byteLength from bin, so this change to d is not what makes the case. The
        // text patch below makes the declared length four times the BIN chunk.
        d["buffers"] = json::array({{{"byteLength", b.bin.size() * 4}}});
        Builder c;
        c.doc = d;
        c.bin = b.bin;
        std::string g = c.Glb();
        // Glb() writes byteLength from bin; patch the JSON text instead.
        const std::string from = "\"byteLength\":" + std::to_string(b.bin.size()) + "}]";
        const size_t at = g.find(from);
        if (at != std::string::npos) g.replace(at, from.size(), "\"byteLength\":" + std::to_string(b.bin.size() * 4) + "}]");
        cases.push_back({"short buffer", g, false, "glTF parse failed"});
    }
    {
        Builder b;
        const int pos = b.AddFloats(kQuadPos, 3);
        // Index 9 refers to one of only four corners, so the load fails and the message names the
        // vertex count.
        const int idx = b.AddIndices({0, 1, 2, 0, 2, 9});
        b.AddMesh(pos, idx);
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        cases.push_back({"index past the vertex count", b.Glb(), false, "is past its 4 vertices"});
    }
    {
        Builder b;
        const int view = b.AddView(kQuadPos.data(), kQuadPos.size() * 4);
        // The 4096-byte offset lies past the 48-byte view. The file is expected to load anyway,
        // with a validation warning.
        const int pos = b.AddAccessor(view, kFloat, 3, "VEC3", 4096);
        b.AddMesh(pos);
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        cases.push_back({"accessor offset past its view", b.Glb(), true, "glTF validation warning"});
    }
    {
        Builder b;
        const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
        b.AddMesh(pos);
        b.Add("nodes", {{"name", "A"}, {"mesh", 0}, {"children", {1}}});
        b.Add("nodes", {{"name", "B"}, {"children", {0}}});
        b.SetScene({0});
        // The cycle is reported and the model still loads.
        cases.push_back({"node cycle 0 -> 1 -> 0", b.Glb(), true, "reached more than once"});
    }
    {
        Builder b;
        // 4 billion VEC3 floats need 48 billion bytes. Size checks must catch this both with no
        // view and over a 48-byte view, and fail with "would exceed".
        b.AddAccessor(-1, kFloat, 4000000000u, "VEC3");
        b.AddMesh(0);
        b.Add("nodes", {{"mesh", 0}});
        b.SetScene({0});
        cases.push_back({"huge count without data", b.Glb(), false, "would exceed"});
        Builder c;
        const int view = c.AddView(kQuadPos.data(), kQuadPos.size() * 4);
        c.AddAccessor(view, kFloat, 3000000000u, "VEC3");
        c.AddMesh(0);
        c.Add("nodes", {{"mesh", 0}});
        c.SetScene({0});
        cases.push_back({"huge count over a small view", c.Glb(), false, "would exceed"});
    }
    {
        Builder b;
        // NaN and infinity in two of the three positions: the model loads, with a message, and the
        // checks below demand that every loaded position be finite.
        const float bad[] = {0, 0, 0, NAN, 1, 0, 0, INFINITY, 0};
        const int view = b.AddView(bad, sizeof bad);
        b.AddMesh(b.AddAccessor(view, kFloat, 3, "VEC3"));
        b.Add("nodes", {{"mesh", 0}, {"mesh", 0}});
        b.SetScene({0});
        cases.push_back({"non-finite positions", b.Glb(), true, "non-finite vertex positions"});
    }
    {
        Builder b;
        // Mesh 7, children 5 and −1 and scene root 12 do not exist. Each must be skipped rather
        // than followed, which leaves nothing to draw.
        b.Add("nodes", {{"mesh", 7}, {"children", {5, -1}}});
        b.SetScene({0, 12});
        cases.push_back({"indices out of range", b.Glb(), false, "no drawable triangles"});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own file, so the cases never read one another's bytes.
        const std::string path = Put("hostile" + std::to_string(n++) + ".glb", c.bytes);
        ImportedModel m;
        EXPECT_EQ(Load(path, m), c.loads) << AllMessages();
        EXPECT_TRUE(Logged(c.message)) << AllMessages();
        for (const V3& v : m.vertices) {
            EXPECT_TRUE(std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) && std::isfinite(v.pos[2]));
        }
        // Loaded models must also have finite bounds, so unusable positions are kept out of the
        // bounds as well.
        if (c.loads) {
            EXPECT_TRUE(std::isfinite(m.boundsMin.x) && std::isfinite(m.boundsMax.z));
        }
    }
}

// ---- Validate-only entry -----------------------------------------------------

TEST_F(GltfLoader, ValidateOnlyChecksWithoutWritingAnything) {
    Builder b;
    const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
    b.Add("images", {{"uri", "tex.png"}});
    b.Add("textures", {{"source", 0}});
    b.Add("materials", {{"name", "Mat"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    b.AddMesh(pos, -1, 0);
    b.Add("nodes", {{"mesh", 0}});
    b.SetScene({0});
    // The model sits in Library, outside Assets, with its texture beside it.
    const std::string good = tree.Write("Proj/Library/Imported/Chair/canonical.glb", b.Glb());
    tree.Write("Proj/Library/Imported/Chair/tex.png", "png");
    GltfValidation v = ValidateImportedGLTF(good.c_str());
    EXPECT_TRUE(v.ok) << v.message;
    EXPECT_EQ(v.vertices, 6u);
    EXPECT_EQ(v.submeshes, 1u);
    // Two materials: the default slot plus "Mat".
    EXPECT_EQ(v.materials, 2u);
    EXPECT_EQ(v.nodes, 1u);
    // Validation writes no imported assets, not even the texture copy a full load would make.
    EXPECT_FALSE(fs::exists(assets + "/Imported"));

    // Four header bytes and a version byte with nothing after them, too short to parse. The
    // message must name the file.
    const std::string bad = tree.Write("Proj/Library/Imported/Chair/broken.glb", "glTF\x02");
    v = ValidateImportedGLTF(bad.c_str());
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.message.find("glTF parse failed: " + bad), std::string::npos) << v.message;
    v = ValidateImportedGLTF((tree / "missing.glb").c_str());
    EXPECT_FALSE(v.ok);
}

// A FIFO or a device as the model or as its buffer file is refused without
// blocking on it (in a child, so a regression hangs there).
TEST_F(GltfLoader, SpecialFilesAreNotRead) {
    const std::string fifo = assets + "/pipe.glb", zero = assets + "/zero.glb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((assets + "/pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // A .gltf whose only buffer is the FIFO pipe.bin, so the refusal must happen at buffer
    // loading.
    const std::string usesPipe = Put("buffer.gltf",
                                     "{\"asset\":{\"version\":\"2.0\"},"
                                     "\"buffers\":[{\"byteLength\":36,\"uri\":\"pipe.bin\"}]}");
    for (const std::string& path : {fifo, zero, usesPipe}) {
        SCOPED_TRACE(path);
        // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends.
        // Running in a bounded child turns a hang into a failing exit code. 0 means both the load
        // and the validation refused the file.
        const int rc = korvane::test::RunBounded([&] {
            ImportedModel m;
            return Load(path, m) || ValidateImportedGLTF(path.c_str()).ok ? 1 : 0;
        });
        EXPECT_EQ(rc, 0);
    }
    // A FIFO as a texture: the model loads, the texture is not copied.
    tree.Mkdir("Proj/Assets/Models");
    ASSERT_EQ(mkfifo((assets + "/Models/pipe.png").c_str(), 0600), 0);
    Builder b;
    const int pos = b.AddFloats(Expand(kQuadPos, 3, kQuadIdx), 3);
    b.Add("images", {{"uri", "pipe.png"}});
    b.Add("textures", {{"source", 0}});
    b.Add("materials", {{"name", "Mat"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    b.AddMesh(pos, -1, 0);
    b.Add("nodes", {{"mesh", 0}});
    b.SetScene({0});
    const std::string usesFifoTexture = Put("Models/fifo_texture.glb", b.Glb());
    // Returns 2 if the model did not load and 3 if the copy failure was not reported at level 3.
    const int rc = korvane::test::RunBounded([&] {
        ImportedModel m;
        if (!Load(usesFifoTexture, m)) return 2;
        return Logged("Texture copy failed for Mat/Albedo", 3) ? 0 : 3;
    });
    EXPECT_EQ(rc, 0) << "128 + SIGALRM (142) means the copy blocked on the FIFO";
    // The copy helper itself refuses the FIFO.
    EXPECT_FALSE(CopyFileEarly(assets + "/Models/pipe.png", tree / "copy.png"));
}

TEST(GltfFiles, NamesAndStems) {
    struct Case {
        const char* in;
        const char* stem;     // ImportedAssetStemFromGLBPath
        const char* base;     // BaseNameNoExt
    } cases[] = {
        {"/a/b/Brick Wall.001.glb", "Brick_Wall_001", "Brick Wall.001"},
        {"/p/Library/Imported/Chair Set/canonical.glb", "Chair_Set", "canonical"},
        {"canonical.glb", "canonical", "canonical"},
        {"/x/.glb", "asset", "asset"},
        {"model", "model", "model"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImportedAssetStemFromGLBPath(c.in), c.stem) << c.in;
        EXPECT_EQ(BaseNameNoExt(c.in), c.base) << c.in;
    }
    EXPECT_EQ(SanitizeFileStem(""), "asset");
    // A path without a slash has "." as its folder.
    EXPECT_EQ(DirNameStr("file.glb"), ".");
    EXPECT_EQ(DirNameStr("/a/b.glb"), "/a");
    EXPECT_EQ(ImageExtFromMime("image/jpeg"), ".jpg");
    EXPECT_EQ(ImageExtFromMime("image/webp"), ".webp");
    EXPECT_EQ(ImageExtFromMime("image/ktx2"), ".ktx2");
    // No MIME type falls back to .png.
    EXPECT_EQ(ImageExtFromMime(""), ".png");
    // A cut-off escape such as "%2" is left as written.
    EXPECT_EQ(PercentDecode("a%20b%2"), "a b%2");
    // A converted model keeps its folder name; other models carry a hash.
    EXPECT_EQ(ImportedAssetFolderName("/p/Library/Imported/Chair/canonical.glb"), "Chair");
}

TEST(GltfFiles, WritesAreWholeOrAbsent) {
    TempTree t;
    const std::string dst = t / "out/tex.png";
    const unsigned char bytes[] = {1, 2, 3};
    // The write creates the missing out folder.
    ASSERT_TRUE(WriteBytesToFileEarly(dst, bytes, 3));
    EXPECT_EQ(korvane::test::ReadAll(dst), std::string("\x01\x02\x03", 3));
    // An existing file is never replaced or truncated.
    const unsigned char other[] = {9};
    // Writing over an existing file still reports success, but the first bytes stay.
    EXPECT_TRUE(WriteBytesToFileEarly(dst, other, 1));
    EXPECT_EQ(korvane::test::ReadAll(dst), std::string("\x01\x02\x03", 3));
    // Zero bytes are refused, never written as an empty file.
    EXPECT_FALSE(WriteBytesToFileEarly(t / "empty.png", bytes, 0));
    // A failed copy leaves no destination file.
    EXPECT_FALSE(CopyFileEarly(t / "missing.png", t / "copy.png"));
    EXPECT_FALSE(fs::exists(t / "copy.png"));
    EXPECT_TRUE(CopyFileEarly(dst, t / "copy.png"));
    EXPECT_EQ(korvane::test::ReadAll(t / "copy.png"), std::string("\x01\x02\x03", 3));
    // No temporary siblings are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "out"), fs::directory_iterator()), 1);
}

}  // namespace
