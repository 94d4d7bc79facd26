// Rendered thumbnails of models and materials: the sample barrel with its
// texture on a transparent background, a material on a sphere, one picture
// per frame cached as PNG by path, size and time, and a broken model shown
// as broken and tried only once.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/thumbnails/AssetThumbnails.h"
#include "editor/assets/thumbnails/ThumbnailRender.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/ui/frame/ImportedModelHooks.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using namespace korvane::test;

// One pixel's four channels, widened to int so comparisons like r > b + 25 do not wrap.
struct Px {
    int r, g, b, a;
};
// Rows are kThumbnailSize pixels wide at 4 bytes each, so (1,1) starts at byte (kThumbnailSize +
// 1) * 4. There is no bounds check: x and y must stay below kThumbnailSize.
Px At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * kThumbnailSize + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// SetUp and TearDown both return early when the GL base class skips the test, so teardown releases
// only what setup made. Setup points the project at a fresh tree and empties the model and
// thumbnail caches.
class AssetThumbnailsGl : public RenderGlTest {
protected:
    TempTree tree;
    std::string assets;
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(SetProjectRoot(tree / "Proj"));
        assets = tree.Mkdir("Proj/Assets");
        tree.Mkdir("Proj/Library");
        InstallImportedModelHooks();
        ReleaseImportedModels();
        ForgetAssetThumbnails();
        g_gameBuild = false;
        LogClear();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        ReleaseImportedModels();
        ReleaseThumbnailRenderer();
        ShutdownFastTextureLoader();
        ReleaseTextureCaches();
        ForgetAssetThumbnails();
        // Both hooks are set back to null after the caches they read have been released.
        g_drawImportedPartsFn = nullptr;
        g_pickModelProvider = nullptr;
        RenderGlTest::TearDown();
    }
    // Copies the sample barrel from the source tree into the project's Assets/Models, replacing
    // any earlier copy.
    std::string Barrel() {
        const std::string dst = assets + "/Models/Barrel.glb";
        fs::create_directories(assets + "/Models");
        fs::copy_file(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject/Assets/Models/Barrel.glb", dst,
                      fs::copy_options::overwrite_existing);
        return dst;
    }
    // The thumbnail is keyed by file size and modification time, taken from stat. A missing file
    // returns an empty thumb without asking.
    static AssetThumb Ask(const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return {};
        return AssetThumbnailFor(path, int64_t(st.st_size), int64_t(st.st_mtime));
    }
    // Frames as the browser runs them: tiles ask, one tick, uploads.
    int Frames(const std::vector<std::string>& paths, int n) {
        // Adds up what each tick reports as rendered. The pause gives background decoding time to
        // finish between frames.
        int rendered = 0;
        for (int i = 0; i < n; ++i) {
            for (const std::string& p : paths) Ask(p);
            rendered += TickAssetThumbnails();
            ApplyImportedModelEvictions();
            PumpFastTextureUploads(8);
            usleep(2000);
        }
        return rendered;
    }
};

TEST_F(AssetThumbnailsGl, TheBarrelWithItsTextureOnATransparentBackground) {
    const std::string barrel = Barrel();
    const std::string stored = "Models/Barrel.glb";
    std::vector<uint8_t> rgba;
    // The model is loaded under a "thumbnail:" key rather than as a project import, which is why
    // no Imported folder may appear.
    ASSERT_TRUE(LoadModelForThumbnail(barrel, "thumbnail:" + stored));
    EXPECT_FALSE(fs::exists(assets + "/Imported")) << "a picture writes nothing into the project";
    ASSERT_TRUE(RenderModelThumbnail(("thumbnail:" + stored).c_str(), rgba));
    ASSERT_EQ(rgba.size(), size_t(kThumbnailSize) * kThumbnailSize * 4);
    EXPECT_EQ(At(rgba, 1, 1).a, 0) << "the background stays transparent";
    EXPECT_EQ(At(rgba, kThumbnailSize - 2, kThumbnailSize - 2).a, 0);
    // The stave texture: brown wood across the middle, not the white of a
    // material without its texture.
    int wood = 0, covered = 0;
    // Only the middle 50×50 square is checked, and only pixels at least 200 opaque. A pixel counts
    // as wood when red exceeds blue by more than 25, green exceeds blue and red stays below 250.
    // (180,120,70) counts; untextured white (255,255,255) fails on the red limit.
    for (int y = 40; y < 90; ++y) {
        for (int x = 40; x < 90; ++x) {
            const Px p = At(rgba, x, y);
            if (p.a < 200) continue;
            ++covered;
            wood += p.r > p.b + 25 && p.g > p.b && p.r < 250;
        }
    }
    EXPECT_GT(covered, 1500) << "the barrel fills the middle";
    EXPECT_GT(wood, covered / 2) << "textured wood, " << wood << " of " << covered;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AssetThumbnailsGl, APrefabIsPicturedWithItsChildrenWhereThePrefabPlacesThem) {
    // A red cube with a green cube above it, both placed by the prefab.
    const std::string prefab = tree.Write(
        "Proj/Assets/Tower.prefab",
        "# Korvane Prefab v1\n"
        "entity 1 \"Tower\" -1 1 1\ntransform 0 0 0 0 0 0 1 1 1\nmesh 0 1 1 -1 -1 \"cube\"\n"
        "material \"\" 0.9 0.05 0.05 1 0 0.5\nend\n"
        "entity 2 \"Top\" 1 1 1\ntransform 0 1 0 0 0 0 1 1 1\nmesh 0 1 1 -1 -1 \"cube\"\n"
        "material \"\" 0.05 0.9 0.05 1 0 0.5\nend\n");
    ClearPrefabCache();
    PrefabContentPtr content = LoadPrefabContent("Tower.prefab", nullptr);
    ASSERT_TRUE(content);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(RenderPrefabThumbnail(*content, rgba));
    int red = 0, green = 0;
    int redY = 0, greenY = 0;
    for (int y = 0; y < kThumbnailSize; ++y) {
        for (int x = 0; x < kThumbnailSize; ++x) {
            const Px p = At(rgba, x, y);
            if (p.a < 200) continue;
            // A channel must lead the other two by more than 40. The running sums of row numbers
            // give each colour's mean row.
            if (p.r > p.g + 40 && p.r > p.b + 40) red++, redY += y;
            if (p.g > p.r + 40 && p.g > p.b + 40) green++, greenY += y;
        }
    }
    ASSERT_GT(red, 200);
    ASSERT_GT(green, 200);
    // Rows count from the top: the child stands above its parent.
    EXPECT_LT(greenY / green, redY / red);
    // Five browser frames must also produce a picture for the prefab's tile and hand it a texture.
    EXPECT_GT(Frames({prefab}, 5), 0) << "the browser tile gets it too";
    EXPECT_NE(Ask(prefab).tex, 0u);
}

TEST_F(AssetThumbnailsGl, OnePerFrameCachedAsPngAndBrokenFilesTriedOnce) {
    const std::string barrel = Barrel();
    Material red;
    EnsureMaterialDefaults(red);
    red.baseColor = Vec4(0.9f, 0.05f, 0.05f, 1.0f);
    const std::string mat = assets + "/Red.mat";
    ASSERT_TRUE(SaveMaterialAsset(red, mat.c_str()));
    const std::string broken = tree.Write("Proj/Assets/broken.glb", "this is not a model");
    const std::string text = tree.Write("Proj/Assets/notes.txt", "no picture");

    // Each kind appears once: a model, a material, a file that fails to load and a file with no
    // picture at all.
    const std::vector<std::string> paths = {barrel, mat, broken, text};
    for (const std::string& p : paths) EXPECT_EQ(Ask(p).tex, 0u);
    const uint64_t renderedBefore = g_assetThumbnailsRendered;
    EXPECT_TRUE(TickAssetThumbnails());
    // A single tick renders exactly one picture even though two are pending.
    EXPECT_EQ(g_assetThumbnailsRendered - renderedBefore, 1u) << "one picture per frame";
    // 200 more frames bring the total to 2: the barrel and the material. The broken file is marked
    // broken and logged once; the text file is never rendered nor marked broken.
    int rendered = 1 + Frames(paths, 200);
    EXPECT_EQ(rendered, 2) << "the barrel and the material; no more";
    EXPECT_FALSE(Ask(text).broken);
    EXPECT_TRUE(Ask(broken).broken);
    int brokenLines = 0;
    for (const LogEntry& e : LogSnapshot()) brokenLines += e.text == "No thumbnail for " + broken + ": it could not be loaded";
    EXPECT_EQ(brokenLines, 1) << "tried once, not every frame";

    // The pictures are PNG files named by path, size and time; a changed
    // file gets a new one.
    struct stat st;
    ASSERT_EQ(stat(mat.c_str(), &st), 0);
    // The cache file lies under Library/Thumbnails. Changing the size by one byte gives a
    // different path, so an edited file is rendered afresh.
    const std::string png = ThumbnailCachePath(g_projectRoot, mat, st.st_size, st.st_mtime);
    EXPECT_EQ(png.rfind(std::string(g_projectRoot) + "/Library/Thumbnails/", 0), 0u) << png;
    DecodedImage image;
    ASSERT_TRUE(image.Load(png.c_str())) << image.Error();
    EXPECT_EQ(image.Width(), kThumbnailSize);
    // Pixel (64,64) of the cached PNG must be clearly red, the sphere's colour.
    const uint8_t* centre = image.Pixels() + (size_t(64) * kThumbnailSize + 64) * 4;
    EXPECT_GT(int(centre[0]), int(centre[1]) + 60) << "the red sphere";
    EXPECT_NE(ThumbnailCachePath(g_projectRoot, mat, st.st_size + 1, st.st_mtime), png);
    // Known on disk: the tile takes it from there (decoded in the background).
    uint32_t tex = 0;
    // Polls up to 400 times, pumping uploads, until the PNG read from disk is decoded and uploaded
    // as a texture.
    for (int i = 0; i < 400 && !tex; ++i) {
        tex = Ask(mat).tex;
        PumpFastTextureUploads(8);
        usleep(2000);
    }
    EXPECT_NE(tex, 0u);
    // After all this nothing is pending, so a tick renders nothing.
    EXPECT_EQ(TickAssetThumbnails(), false) << "nothing left to render";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
