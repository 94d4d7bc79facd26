// The preview panel's maths and decisions without GL: the orbit eye, the
// camera context and reset rules, zoom/orbit/pan limits, the dirty rules,
// the frame of an entity or model, what an entity preview draws, contained
// image sizing, the bounded text listing and how a model becomes drawable.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

// Checks the preview panel's camera, framing, draw-list, image-sizing, text and model-preparation
// rules against global preview state, without a GL context. The Preview fixture resets that shared
// state before each test and the mesh hooks after it, because every function under test reads or
// writes globals such as g_previewYaw, g_previewDistMul and g_previewLastRadius. Several checks
// depend on call order. PreviewCameraFor stores the target that panning uses, and TextPreviewFor's
// read counter shows whether its cache was hit. ExpectNear compares two vectors component by
// component within 1e-4.
void ExpectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class Preview : public ::testing::Test {
protected:
    // Every tested function keeps its state in globals. Each test therefore starts from a reset
    // view, no remembered selection, an empty camera context, a last radius of 1 and default mesh
    // hooks, so results do not depend on test order.
    void SetUp() override {
        korvane::test::ResetSceneModel();
        g_previewContext[0] = '\0';
        PreviewResetView();
        PreviewResetSelectionMemory();
        g_previewLastTarget = Vec3();
        g_previewLastRadius = 1.0f;
        g_meshPreparationHooks = MeshPreparationHooks();
    }
    // Hooks a test installs are dropped again, so later tests see no converter.
    void TearDown() override { g_meshPreparationHooks = MeshPreparationHooks(); }
};

TEST_F(Preview, OrbitEyeDistanceFollowsRadiusAndZoomWithAFloorOfTwo) {
    // The expected direction uses yaw 0.72 and pitch 0.34, the angles a reset view is expected to
    // give. Distance is radius × 2.75 × zoom with a floor of 2. Radius 1 gives 2.75, radius 0.1
    // gives 0.275 (raised to 2), zoom 8 gives 22, and NaN falls back to the floor.
    const float cp = std::cos(0.34f), sp = std::sin(0.34f);
    const Vec3 dir(cp * std::sin(0.72f), sp, cp * std::cos(0.72f));
    ExpectNear(PreviewOrbitEye(Vec3(1, 2, 3), 1.0f), Vec3(1, 2, 3) + dir * 2.75f, "radius 1");
    ExpectNear(PreviewOrbitEye(Vec3(), 0.1f), dir * 2.0f, "never closer than 2");
    g_previewDistMul = 8.0f;
    ExpectNear(PreviewOrbitEye(Vec3(), 1.0f), dir * 22.0f, "zoomed out");
    ExpectNear(PreviewOrbitEye(Vec3(), NAN), dir * 2.0f, "a radius that is not finite");
}

TEST_F(Preview, CameraSettingsBelongToTheirContext) {
    // A camera context is a string naming what is previewed. Resetting with the stored context
    // keeps the user's orbit. A different context restores default yaw and pitch, zoom 1 and zero
    // pan, and stores the new name.
    PreviewResetCamera("entity:3");
    g_previewYaw = 2.0f;
    g_previewPitch = -1.0f;
    g_previewDistMul = 3.0f;
    g_previewPan = Vec3(1, 1, 1);
    PreviewResetCamera("entity:3");
    EXPECT_EQ(g_previewYaw, 2.0f) << "the same context keeps its camera";
    PreviewResetCamera("/p/Assets/a.glb");
    EXPECT_EQ(g_previewYaw, kPreviewDefaultYaw);
    EXPECT_EQ(g_previewPitch, kPreviewDefaultPitch);
    EXPECT_EQ(g_previewDistMul, 1.0f);
    EXPECT_EQ(g_previewPan.x, 0.0f);
    EXPECT_STREQ(g_previewContext, "/p/Assets/a.glb");
}

TEST_F(Preview, ZoomOrbitAndPanStayWithinTheirLimits) {
    // A hundred steps either way end exactly on the limit, so zoom is clamped rather than left to
    // drift. A negative step zooms out toward kPreviewMaxZoom.
    for (int i = 0; i < 100; ++i) PreviewZoom(-5.0f);
    EXPECT_FLOAT_EQ(g_previewDistMul, kPreviewMaxZoom);
    for (int i = 0; i < 100; ++i) PreviewZoom(5.0f);
    EXPECT_FLOAT_EQ(g_previewDistMul, kPreviewMinZoom);
    // Yaw moves 0.01 per unit of horizontal drag, so 10 gives +0.1. A negative vertical drag
    // raises pitch, which is clamped to ±1.45.
    PreviewOrbit(10.0f, -100000.0f);
    EXPECT_FLOAT_EQ(g_previewPitch, 1.45f) << "pitch never passes 1.45 however far the drag";
    EXPECT_FLOAT_EQ(g_previewYaw, kPreviewDefaultYaw + 0.1f);
    PreviewOrbit(0.0f, 100000.0f);
    EXPECT_FLOAT_EQ(g_previewPitch, -1.45f);
    // With a NaN horizontal drag, pitch still ends at its clamped value rather than NaN.
    PreviewOrbit(NAN, 1.0f);
    EXPECT_FLOAT_EQ(g_previewPitch, -1.45f);

    // Pan speed scales with the last framed radius: 10 pixels × radius 2 × 0.0035 moves the centre
    // by 0.07. The move also marks the preview dirty.
    PreviewResetView();
    g_previewDirty = false;
    g_previewLastRadius = 2.0f;
    PreviewPan(10.0f, 0.0f);
    EXPECT_TRUE(g_previewDirty);
    // A horizontal drag moves the centre sideways: perpendicular to the view
    // direction and level.
    const Vec3 eye = PreviewOrbitEye(Vec3(), 2.0f);
    EXPECT_NEAR(g_previewPan.y, 0.0f, 1e-5f);
    EXPECT_NEAR(g_previewPan.dot(Vec3(eye.x, 0, eye.z)), 0.0f, 1e-4f);
    EXPECT_NEAR(g_previewPan.len(), 10.0f * 2.0f * 0.0035f, 1e-5f);

    // PreviewResetView clears zoom and pan directly, with no change of context.
    g_previewDistMul = 5.0f;
    PreviewResetView();
    EXPECT_EQ(g_previewDistMul, 1.0f);
    EXPECT_EQ(g_previewPan.len(), 0.0f);
}

TEST_F(Preview, RendersAgainWhenTheSelectionChangesOrAGizmoDrags) {
    // The preview is redrawn when the selected entity changes, when a gizmo drag is in progress,
    // or when a file path is selected with entity -1. Noting the same entity again without a drag
    // leaves it clean.
    g_previewDirty = false;
    PreviewNoteSelection(4, "", false);
    EXPECT_TRUE(g_previewDirty);
    g_previewDirty = false;
    PreviewNoteSelection(4, "", false);
    EXPECT_FALSE(g_previewDirty) << "editing in the inspector alone does not re-render";
    PreviewNoteSelection(4, "", true);
    EXPECT_TRUE(g_previewDirty);
    g_previewDirty = false;
    PreviewNoteSelection(-1, "/p/a.png", false);
    EXPECT_TRUE(g_previewDirty);
}

TEST_F(Preview, FramesOfEntitiesAndModels) {
    // The entity frame centres on the world position and uses 2.2 times the largest absolute scale
    // component. Scale (1, 3, -4) gives 4 × 2.2 = 8.8. Scale 0.1 gives 0.22, which is raised to
    // the floor of 1.
    Entity* e = AddEnt("E", -1);
    e->transform.position = Vec3(1, 2, 3);
    e->transform.scale = Vec3(1, 3, -4);
    PreviewFrame f = EntityPreviewFrame(e);
    ExpectNear(f.target, Vec3(1, 2, 3), "world position");
    EXPECT_FLOAT_EQ(f.radius, 8.8f);
    e->transform.scale = Vec3(0.1f, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(EntityPreviewFrame(e).radius, 1.0f);
    // A non-finite scale or position must still yield a finite frame. A null entity gets radius 2.
    e->transform.scale = Vec3(NAN, 1, 1);
    e->transform.position = Vec3(INFINITY, 0, 0);
    f = EntityPreviewFrame(e);
    EXPECT_TRUE(std::isfinite(f.radius) && std::isfinite(f.target.x));
    EXPECT_FLOAT_EQ(EntityPreviewFrame(nullptr).radius, 2.0f);

    // A model frame centres on its box. (-1,0,-1)..(3,2,1) has centre (1,1,0) and diagonal
    // √(16+4+4) = √24, so the radius is 0.55 × √24 ≈ 2.69. A 0.1 box gives about 0.095, raised to
    // 0.75. A failed load frames the origin at radius 2.
    f = ModelPreviewFrame(true, Vec3(-1, 0, -1), Vec3(3, 2, 1));
    ExpectNear(f.target, Vec3(1, 1, 0), "box centre");
    EXPECT_NEAR(f.radius, 0.55f * std::sqrt(24.0f), 1e-5f);
    EXPECT_FLOAT_EQ(ModelPreviewFrame(true, Vec3(), Vec3(0.1f, 0.1f, 0.1f)).radius, 0.75f);
    f = ModelPreviewFrame(false, Vec3(5, 5, 5), Vec3(6, 6, 6));
    ExpectNear(f.target, Vec3(), "failed model");
    EXPECT_FLOAT_EQ(f.radius, 2.0f);

    (void)PreviewCameraFor(ModelPreviewFrame(true, Vec3(-1, 0, -1), Vec3(3, 2, 1)), 100, 0);
    ExpectNear(g_previewLastTarget, Vec3(1, 1, 0), "stored for the pan");
}

TEST_F(Preview, EntityPreviewLeavesOutDisabledSubtreesAndHiddenMeshes) {
    // Every entity built here carries a mesh. Off is disabled, Hidden has an invisible mesh, and
    // each of them has a child.
    auto mesh = [](const char* name, int32_t parent) {
        Entity* e = AddEnt(name, parent);
        e->hasMesh = true;
        return e->id;
    };
    const int32_t rootId = mesh("Root", -1);
    const int32_t shownId = mesh("Shown", rootId);
    const int32_t offId = mesh("Off", rootId);
    GetEnt(offId)->enabled = false;
    mesh("UnderOff", offId);
    const int32_t hiddenId = mesh("Hidden", rootId);
    GetEnt(hiddenId)->mesh.visible = false;
    const int32_t deepId = mesh("Deep", hiddenId);
    // A disabled entity drops its whole subtree, including UnderOff. A hidden mesh drops only
    // itself, so Deep under Hidden is still drawn.
    EXPECT_EQ(PreviewEntityDrawList(*GetEnt(rootId)), (std::vector<int32_t>{rootId, shownId, deepId}));
    // A loop written into a file ends instead of hanging the preview.
    GetEnt(deepId)->children.push_back(rootId);
    EXPECT_EQ(PreviewEntityDrawList(*GetEnt(rootId)).size(), 3u);
}

TEST(PreviewImage, ContainedImageKeepsTheAspectWithinAtLeast64) {
    // Each case fits an iw × ih image into an aw × ah area, keeping its aspect: 400×100 in 300×300
    // scales by 0.75 to 300×75. With no known size the box is a square of the smaller side (200).
    // Neither side falls below 64, even when 64 exceeds the area, as in the 20×20 and 50-wide
    // cases.
    struct Case {
        int iw, ih;
        float aw, ah, w, h;
    } const cases[] = {
        {0, 0, 300, 200, 200, 200},   // no size known: square
        {400, 100, 300, 300, 300, 75},
        {100, 400, 300, 300, 75, 300},
        {10, 10, 20, 20, 64, 64},
        {0, 5, 50, 500, 64, 64},
    };
    for (const Case& c : cases) {
        const ImageBox b = ContainedImageSize(c.iw, c.ih, c.aw, c.ah);
        EXPECT_FLOAT_EQ(b.w, c.w) << c.iw << "x" << c.ih;
        EXPECT_FLOAT_EQ(b.h, c.h) << c.iw << "x" << c.ih;
    }
}

TEST(PreviewText, ReadsAtMost200001BytesOncePerFileState) {
    TempTree tree;
    // A three-byte character straddles the 200,000-byte cut.
    std::string big(199999, 'a');
    big += "\xE6\x96\x87";
    big += std::string(100000, 'b');
    const std::string path = tree.Write("big.txt", big);
    // g_textPreviewReads counts file reads. Eleven calls on an unchanged file must read it once,
    // so the result is cached per file state.
    const uint64_t reads = g_textPreviewReads;
    const TextPreview& t = TextPreviewFor(path);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.text, std::string(199999, 'a') + "\n\n... preview truncated ...");
    for (int i = 0; i < 10; ++i) TextPreviewFor(path);
    EXPECT_EQ(g_textPreviewReads, reads + 1) << "not read again every frame";

    // Rewriting the file changes its state, which invalidates the cache.
    tree.Write("big.txt", "short\n");
    EXPECT_EQ(TextPreviewFor(path).text, "short\n") << "a changed file is read again";
    // Exactly 200,000 bytes are not truncated. Reading one byte past the limit is what tells this
    // file apart from a longer one.
    const std::string exact = tree.Write("exact.txt", std::string(200000, 'c'));
    EXPECT_EQ(TextPreviewFor(exact).text.size(), 200000u) << "200,000 bytes are shown whole";

    EXPECT_FALSE(TextPreviewFor(tree / "missing.txt").ok);
    const std::string fifo = tree / "pipe.txt";
    // Opening a FIFO for reading would wait for a writer, so the pipe must be refused rather than
    // opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(TextPreviewFor(fifo).ok) << "a pipe never blocks the editor";
}

TEST_F(Preview, ModelFilesBecomeDrawableDirectlyOrThroughTheConversion) {
    TempTree tree;
    // Asset names resolve under Assets in g_projectRoot. The resolved path is copied into out only
    // if it fits, and 8 bytes is too few.
    std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
    const std::string glb = tree.Write("Assets/crate.glb", "glb");
    char out[1024];
    EXPECT_TRUE(PrepareMeshAssetForPreview("crate.glb", out, sizeof out));
    EXPECT_STREQ(out, glb.c_str());
    EXPECT_FALSE(PrepareMeshAssetForPreview("crate.glb", out, 8)) << "a path that does not fit is refused";
    EXPECT_FALSE(PrepareMeshAssetForPreview("missing.glb", out, sizeof out));
    EXPECT_FALSE(PrepareMeshAssetForPreview("house.blend", out, sizeof out)) << "no converter installed";

    // The hooks are lambdas without captures, so what they record goes through statics that are
    // reset here.
    static std::string started;
    static bool startedWithEntity = true;
    static bool cacheReady = false;
    started.clear();
    // When conversion is needed and no cached result exists, the call starts a background import
    // that creates no entities and reports not ready. Once the cache is ready, it returns the
    // cached path and starts nothing.
    g_meshPreparationHooks.needsConversion = [](const char*) { return true; };
    g_meshPreparationHooks.startAsyncModelImport = [](const char* p, bool createEntity) {
        started = p;
        startedWithEntity = createEntity;
    };
    g_meshPreparationHooks.conversionCacheReady = [](const char*, std::string& out) {
        out = "/cache/house.glb";
        return cacheReady;
    };
    EXPECT_FALSE(PrepareMeshAssetForPreview("house.blend", out, sizeof out));
    EXPECT_EQ(started, "house.blend");
    EXPECT_FALSE(startedWithEntity) << "the preview's conversion creates no entities";
    cacheReady = true;
    started.clear();
    EXPECT_TRUE(PrepareMeshAssetForPreview("house.blend", out, sizeof out));
    EXPECT_STREQ(out, "/cache/house.glb");
    EXPECT_TRUE(started.empty());
    // Clears the root so other tests do not resolve paths into this temporary tree.
    g_projectRoot[0] = '\0';
}

} // namespace
