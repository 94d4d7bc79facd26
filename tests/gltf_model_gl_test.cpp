// Imported models on the GPU: upload sizes, drawing the parts a renderer
// selects, picking by triangles, the failure memo and eviction, and the
// running game writing nothing. Models are written by each test.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/ui/frame/ImportedModelHooks.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempTree.h"
#include "tools/GltfBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace korvane::test;
using namespace korvane::gltfbuild;

std::vector<float> Quad(float x0, float y0, float x1, float y1) {
    return {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y0, 0, x1, y1, 0, x0, y1, 0};
}

// One node per rectangle, each with its own mesh and material.
std::string Rects(const std::vector<std::vector<float>>& rects) {
    Builder b;
    std::vector<int> roots;
    for (size_t i = 0; i < rects.size(); ++i) {
        const std::vector<float>& r = rects[i];
        const int pos = b.AddFloats(Quad(r[0], r[1], r[2], r[3]), 3);
        std::vector<float> n;
        for (int k = 0; k < 6; ++k) n.insert(n.end(), {0, 0, 1});
        const int nrm = b.AddFloats(n, 3);
        const std::string index = std::to_string(i);
        b.Add("materials", {{"name", std::string("M").append(index)},
                            {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}, {"metallicFactor", 0}}}});
        b.AddMesh(pos, -1, int(i), {{"NORMAL", nrm}});
        b.Add("nodes", {{"name", std::string("Part").append(index)}, {"mesh", int(i)}});
        roots.push_back(int(i));
    }
    b.SetScene(roots);
    return b.Glb();
}

class GltfModelGl : public RenderGlTest {
protected:
    TempTree tree;
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(SetProjectRoot(tree / "Proj"));
        tree.Mkdir("Proj/Assets");
        InstallImportedModelHooks();
        ReleaseImportedModels();
        g_gameBuild = false;
    }
    void TearDown() override {
        if (IsSkipped()) return;
        ReleaseImportedModels();
        // Editor loads request their textures through the decode worker.
        ShutdownFastTextureLoader();
        ReleaseTextureCaches();
        g_drawImportedPartsFn = nullptr;
        g_pickModelProvider = nullptr;
        g_gameBuild = false;
        RenderGlTest::TearDown();
    }
    std::string Put(const std::string& rel, const std::string& bytes) { return tree.Write("Proj/Assets/" + rel, bytes); }
    static int LogCount(const std::string& text) {
        int n = 0;
        for (const LogEntry& e : LogSnapshot()) n += e.text.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(GltfModelGl, UploadsOneBufferPairSharedByPathText) {
    Put("Models/two.glb", Rects({{0, 0, 1, 1}, {2, 0, 3, 1}}));
    ImportedModel* m = GetOrLoadImportedModel("Models/two.glb");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->vao, 0u);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 12 * 60);
    glBindVertexArray(m->vao);
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 12 * 4);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(m->indexCount, 12);
    // The same text shares the entry; another text for the same file gets its own.
    EXPECT_EQ(GetOrLoadImportedModel("Models/two.glb"), m);
    ImportedModel* other = GetOrLoadImportedModel(ResolveProjectAssetPath("Models/two.glb").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, m);
    EXPECT_EQ(g_importedModels.size(), 2u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Two one-unit rectangles either side of the origin, seen from z = 3: pixel (14, 32) falls on the
// left one (node 0) and pixel (50, 32) on the right one (node 1), while (32, 60) lies below both
// and serves as the background sample.
TEST_F(GltfModelGl, DrawsOnlyTheSelectedNode) {
    Put("two.glb", Rects({{-1.3f, -0.5f, -0.3f, 0.5f}, {0.3f, -0.5f, 1.3f, 0.5f}}));
    const View v = LookAt(Vec3(0, 0, 3), Vec3(0, 0, 0));
    AddLight(0, Vec3(0, 0, 5), Vec3(0, 0, 0), 3.0f);
    auto render = [&](int node, int slot) {
        // Each render starts from an empty scene, so only the one entity placed below draws and no
        // earlier frame's entity can cover the sampled pixels.
        ResetScene();
        AddLight(0, Vec3(0, 0, 5), Vec3(0, 0, 0), 3.0f);
        Entity& e = AddMesh(MeshShape_Custom, Vec3(0, 0, 0));
        std::snprintf(e.mesh.modelPath, sizeof e.mesh.modelPath, "two.glb");
        e.mesh.importedNode = node;
        e.mesh.importedMaterialSlot = slot;
        DrawScene(v);
    };
    // Node -1 and slot -1 select everything, so both rectangles must show before the filters are
    // tried.
    render(-1, -1);
    const Rgba background = Pixel(32, 60);
    EXPECT_FALSE(Near(Pixel(14, 32), background, 8));
    EXPECT_FALSE(Near(Pixel(50, 32), background, 8));
    render(1, -1);
    EXPECT_TRUE(Near(Pixel(14, 32), background, 2));
    EXPECT_FALSE(Near(Pixel(50, 32), background, 8));
    // With only node 1 drawn, the lit run along row 32 must exceed ten pixels yet stay under 32,
    // showing that one rectangle drew and not both.
    int covered = 0;
    for (int x = 0; x < kSize; ++x) covered += !Near(Pixel(x, 32), background, 8);
    EXPECT_GT(covered, 10);
    EXPECT_LT(covered, 32);
    // Slot 1 is the first node's material: only the left rectangle.
    render(-1, 1);
    EXPECT_FALSE(Near(Pixel(14, 32), background, 8));
    EXPECT_TRUE(Near(Pixel(50, 32), background, 2));
    // A node with no submesh draws nothing.
    render(7, -1);
    EXPECT_TRUE(Near(Pixel(14, 32), background, 2));
    EXPECT_TRUE(Near(Pixel(50, 32), background, 2));
}

// The entity is never added to a scene; the exact ray test reads its path, node and position
// directly. Rays start at z = 5 heading down -z, so a hit on the z = 0 strips gives t = 5.
TEST_F(GltfModelGl, PickingHitsTrianglesAndMissesTheBoxCorner) {
    // An L of two strips: the model box's far corner lies in neither strip's box.
    Put("ell.glb", Rects({{0, 0, 0.2f, 1}, {0, 0, 1, 0.2f}}));
    Entity e;
    e.hasMesh = true;
    e.mesh.shape = MeshShape_Custom;
    std::snprintf(e.mesh.modelPath, sizeof e.mesh.modelPath, "ell.glb");
    // Shifting by +1 in x moves the test points into model space: (1.1, 0.6) becomes (0.1, 0.6) in
    // the vertical strip, (1.7, 0.1) becomes (0.7, 0.1) in the horizontal one, (1.9, 0.9) becomes
    // (0.9, 0.9) inside the model box but in neither strip, and (0.5, 0.5) becomes (-0.5, 0.5),
    // outside the box.
    e.transform.position = Vec3(1, 0, 0);
    auto ray = [](float x, float y) {
        Ray r;
        r.origin = Vec3(x, y, 5);
        r.dir = Vec3(0, 0, -1);
        return r;
    };
    float t = 0;
    EXPECT_TRUE(RayImportedEntityExact(ray(1.1f, 0.6f), e, t));
    EXPECT_NEAR(t, 5.0f, 1e-4);
    EXPECT_TRUE(RayImportedEntityExact(ray(1.7f, 0.1f), e, t));
    EXPECT_FALSE(RayImportedEntityExact(ray(1.9f, 0.9f), e, t));
    EXPECT_FALSE(RayImportedEntityExact(ray(0.5f, 0.5f), e, t));
    // Only node 1 selected: the vertical strip no longer picks.
    e.mesh.importedNode = 1;
    // Node 1 is the horizontal strip, which spans y 0 to 0.2, so local (0.1, 0.6) now misses.
    EXPECT_FALSE(RayImportedEntityExact(ray(1.1f, 0.6f), e, t));
}

// Two direct requests and two frames all ask for the unreadable file, yet the parse failure may be
// logged only once, so later requests must be answered from a remembered failure rather than by
// reading the file again.
TEST_F(GltfModelGl, AFailedModelIsReadOnceUntilItsFileChanges) {
    const std::string path = Put("broken.glb", "not a model");
    LogClear();
    EXPECT_EQ(GetOrLoadImportedModel("broken.glb"), nullptr);
    EXPECT_EQ(GetOrLoadImportedModel("broken.glb"), nullptr);
    Entity& e = AddMesh(MeshShape_Custom, Vec3(0, 0, 0));
    std::snprintf(e.mesh.modelPath, sizeof e.mesh.modelPath, "broken.glb");
    DrawScene(LookAt(Vec3(0, 0, 3), Vec3(0, 0, 0)));
    DrawScene(LookAt(Vec3(0, 0, 3), Vec3(0, 0, 0)));
    EXPECT_EQ(LogCount("glTF parse failed: " + path), 1);
    // A converted file replaces it (another size): the next request loads it.
    Put("broken.glb", Rects({{0, 0, 1, 1}}));
    EXPECT_NE(GetOrLoadImportedModel("broken.glb"), nullptr);
    EXPECT_EQ(LogCount("Imported model loaded: " + path), 1);
}

// The first file has one quad, six vertices; the second has two quads, twelve, so the vertex count
// shows which file the cached entry came from.
TEST_F(GltfModelGl, AnEvictedModelIsReloadedFromTheNewFile) {
    Put("m.glb", Rects({{0, 0, 1, 1}}));
    ImportedModel* first = GetOrLoadImportedModel("m.glb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->vertices.size(), 6u);
    Put("m.glb", Rects({{0, 0, 1, 1}, {1, 0, 2, 1}}));
    // Without an eviction the cached model stays.
    EXPECT_EQ(GetOrLoadImportedModel("m.glb")->vertices.size(), 6u);
    // The eviction is keyed by the resolved absolute path yet must remove the entry cached under
    // the text "m.glb". It only takes effect when ApplyImportedModelEvictions runs, which reports
    // one entry removed and leaves the cache empty.
    RequestImportedModelEviction(ResolveProjectAssetPath("m.glb"));
    EXPECT_EQ(ApplyImportedModelEvictions(), 1);
    EXPECT_TRUE(g_importedModels.empty());
    ImportedModel* second = GetOrLoadImportedModel("m.glb");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vertices.size(), 12u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A quad facing the camera whose albedo is a green PNG stored in the GLB.
std::string GreenTexturedQuad(const std::string& scratchPng) {
    const std::vector<uint8_t> green = {30, 220, 40, 255, 30, 220, 40, 255, 30, 220, 40, 255, 30, 220, 40, 255};
    if (!WritePngRGBA(scratchPng, 2, 2, green.data())) return {};
    std::ifstream in(scratchPng, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Builder b;
    const int pos = b.AddFloats(Quad(-1, -1, 1, 1), 3);
    std::vector<float> n, uv = {0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};
    for (int k = 0; k < 6; ++k) n.insert(n.end(), {0, 0, 1});
    const int nrm = b.AddFloats(n, 3), tc = b.AddFloats(uv, 2);
    const int view = b.AddView(png.data(), png.size());
    b.Add("images", {{"bufferView", view}, {"mimeType", "image/png"}});
    b.Add("textures", {{"source", 0}});
    b.Add("materials", {{"name", "Grass"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    b.AddMesh(pos, -1, 0, {{"NORMAL", nrm}, {"TEXCOORD_0", tc}});
    b.Add("nodes", {{"name", "Quad"}, {"mesh", 0}});
    b.SetScene({0});
    return b.Glb();
}

// With g_gameBuild set, the loader must not create the Imported folder; it decodes the embedded
// PNG into a texture that the model owns, and then drops the raw bytes.
TEST_F(GltfModelGl, TheRunningGameWritesNothingYetShowsEmbeddedTextures) {
    const std::string glb = GreenTexturedQuad(tree / "green.png");
    ASSERT_FALSE(glb.empty());
    Put("Props/crate.glb", glb);
    g_gameBuild = true;
    ImportedModel* m = GetOrLoadImportedModel("Props/crate.glb");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(fs::exists(tree / "Proj/Assets/Imported"));
    // The model has two material entries for one glTF material, and entry 1 is the file's
    // material, Grass.
    ASSERT_EQ(m->materials.size(), 2u);
    EXPECT_STREQ(m->materials[1].albedoPath, "");
    EXPECT_TRUE(m->materials[1].hasAlbedo) << "decoded from the bytes inside the model";
    EXPECT_EQ(m->ownedTextures.size(), 1u);
    EXPECT_TRUE(m->embeddedImages.empty()) << "the bytes are dropped once decoded";

    const View v = LookAt(Vec3(0, 0, 2), Vec3(0, 0, 0));
    ResetScene();
    AddLight(0, Vec3(0, 0, 5), Vec3(0, 0, 0), 3.0f);
    Entity& e = AddMesh(MeshShape_Custom, Vec3(0, 0, 0));
    std::snprintf(e.mesh.modelPath, sizeof e.mesh.modelPath, "Props/crate.glb");
    DrawScene(v);
    // Green must beat both red and blue by more than 40 at the centre, where the textured quad
    // covers the view.
    const Rgba c = Pixel(kSize / 2, kSize / 2);
    EXPECT_GT(int(c.g), int(c.r) + 40) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    EXPECT_GT(int(c.g), int(c.b) + 40);

    // In the editor the image becomes a project file instead, and the model
    // owns no texture of its own.
    g_gameBuild = false;
    // The cache is cleared so the next request reloads the file in editor mode instead of
    // returning the game-mode entry.
    ReleaseImportedModels();
    m = GetOrLoadImportedModel("Props/crate.glb");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(fs::exists(tree / "Proj/Assets/Imported"));
    EXPECT_STRNE(m->materials[1].albedoPath, "");
    EXPECT_TRUE(m->ownedTextures.empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Files other loaders draw: each written here, loaded, counted and drawn
// facing the camera; the centre pixel shows what the file asks for.
TEST_F(GltfModelGl, StripsFansDataUriImagesVertexColoursAndTextureTransformsDraw) {
    // Corners 0 to 3 go counter-clockwise seen from +z, and the UVs give u = 0 on the left edge
    // and u = 1 on the right, so the left half of the quad samples the red texel and the right
    // half the blue one.
    const std::vector<float> corners = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};  // 0..3 around the quad
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    // 2 x 1 image: red on the left, blue on the right.
    const std::vector<uint8_t> redBlue = {230, 20, 20, 255, 20, 20, 230, 255};
    ASSERT_TRUE(WritePngRGBA(tree / "rb.png", 2, 1, redBlue.data()));
    const std::string png = korvane::test::ReadAll(tree / "rb.png");
    // Modes 4, 5 and 6 are glTF's triangles, triangle strip and triangle fan. Strip 0, 1, 3, 2
    // yields triangles (0, 1, 3) and (1, 3, 2), and fan 0, 1, 2, 3 yields (0, 1, 2) and (0, 2, 3).
    // Every case covers the quad with two triangles and expects six loaded vertices from four
    // corners.
    enum Expect { kLit, kRed, kBlue };
    struct Case {
        const char* what;
        int mode;
        std::vector<uint32_t> indices;
        bool vertexColours, dataUriImage;
        json uvTransform;  // on the base colour texture
        size_t vertices;
        Expect centre;
    };
    // Scale 0.5 maps u from 0 to 1 onto 0 to 0.5, the red texel; adding offset 0.5 maps it onto
    // 0.5 to 1, the blue texel.
    const json right = {{"KHR_texture_transform", {{"offset", {0.5, 0.0}}, {"scale", {0.5, 1.0}}}}};
    const json left = {{"KHR_texture_transform", {{"scale", {0.5, 1.0}}}}};
    const Case cases[] = {
        {"triangle strip", 5, {0, 1, 3, 2}, false, false, nullptr, 6, kLit},
        {"triangle fan", 6, {0, 1, 2, 3}, false, false, nullptr, 6, kLit},
        {"vertex colours", 4, {0, 1, 2, 0, 2, 3}, true, false, nullptr, 6, kRed},
        {"image as a data URI, left half", 4, {0, 1, 2, 0, 2, 3}, false, true, left, 6, kRed},
        {"texture transform onto the right half", 5, {0, 1, 3, 2}, false, true, right, 6, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Builder b;
        const int pos = b.AddFloats(corners, 3, true);
        json attrs = {{"NORMAL", b.AddFloats(normals, 3)}, {"TEXCOORD_0", b.AddFloats(uvs, 2)}};
        // COLOR_0 gives all four corners the same strong red, and the case has no texture, so the
        // centre can only turn red through vertex colours.
        if (c.vertexColours) attrs["COLOR_0"] = b.AddFloats({0.9f, 0.05f, 0.05f, 0.9f, 0.05f, 0.05f, 0.9f, 0.05f,
                                                              0.05f, 0.9f, 0.05f, 0.05f}, 3);
        json pbr = {{"metallicFactor", 0}};
        if (c.dataUriImage) {
            b.Add("images", {{"uri", "data:image/png;base64," + Builder::Base64(png)}});
            b.Add("textures", {{"source", 0}});
            json info = {{"index", 0}};
            if (!c.uvTransform.is_null()) info["extensions"] = c.uvTransform;
            pbr["baseColorTexture"] = info;
        }
        b.Add("materials", {{"name", "M"}, {"pbrMetallicRoughness", pbr}});
        // Indices are stored as unsigned shorts, and the case's primitive mode is passed last so
        // the loader must turn strips and fans into triangles.
        b.AddMesh(pos, b.AddIndices(c.indices, kUShort), 0, attrs, c.mode);
        b.Add("nodes", {{"name", "Quad"}, {"mesh", 0}});
        b.SetScene({0});
        // Each case gets its own path, so the cache cannot hand back the previous case's model;
        // .gltf JSON text is used so the image can be a data URI.
        const std::string rel = std::string("breadth/") + c.what + ".gltf";
        Put(rel, b.Gltf());
        ImportedModel* m = GetOrLoadImportedModel(rel.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->vertices.size(), c.vertices);
        // The editor decodes textures on its worker: wait for them to arrive.
        for (int i = 0; i < 400 && c.dataUriImage; ++i) {
            PumpFastTextureUploads(8);
            if (ResolveRenderTexture(m->materials[1].albedoPath, true)) break;
            usleep(5000);
        }
        ResetScene();
        AddLight(0, Vec3(0, 0, 5), Vec3(0, 0, 0), 3.0f);
        Entity& e = AddMesh(MeshShape_Custom, Vec3(0, 0, 0));
        std::snprintf(e.mesh.modelPath, sizeof e.mesh.modelPath, "%s", rel.c_str());
        DrawScene(LookAt(Vec3(0, 0, 2.5f), Vec3(0, 0, 0)));
        // The sample sits four pixels off the centre, off both diagonals, which cross there. Pixel
        // (1, 1) lies outside the quad and serves as the background reference for the lit cases.
        const Rgba p = Pixel(kSize / 2 + 4, kSize / 2 + 4);
        const Rgba corner = Pixel(1, 1);
        switch (c.centre) {
        case kLit: EXPECT_FALSE(Near(p, corner, 20)) << "the quad covers the centre"; break;
        case kRed:
            EXPECT_GT(int(p.r), int(p.g) + 60);
            EXPECT_GT(int(p.r), int(p.b) + 60);
            break;
        case kBlue:
            EXPECT_GT(int(p.b), int(p.r) + 60);
            EXPECT_GT(int(p.b), int(p.g) + 60);
            break;
        }
    }
    // Checked once after the loop, this covers every GL call made across all five cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
