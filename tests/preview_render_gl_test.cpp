// The preview panel's 3D renders on a hidden context: an entity's cube shows
// at the centre of the preview target, a disabled child is left out with
// its subtree, a model file is framed around its box, and a model that
// cannot be drawn yet leaves only the dark clear colour.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/ui/browser/PreviewRender.h"
#include "editor/ui/frame/ImportedModelHooks.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempTree.h"
#include "tools/GltfBuilder.h"

namespace {

using namespace korvane::test;

// Renders entity and model previews into the preview framebuffer on a hidden GL context and
// compares the centre pixel with the clear colour. The fixture skips everything when RenderGlTest
// has no context. Otherwise it creates the preview framebuffer once, resets the view and mesh
// hooks, and adds a directional light. Teardown releases imported models, the draw hook and the
// project root. Centre reads the middle pixel of whatever was last drawn into g_pvFBO, so each
// check must follow the draw it tests.
class PreviewRenderGl : public RenderGlTest {
protected:
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        // The framebuffer lives in globals and is created only once, then reused by later tests.
        if (!g_pvFBO) InitPreviewFBO();
        PreviewResetView();
        g_meshPreparationHooks = MeshPreparationHooks();
        AddLight(LightType_Directional, Vec3(0, 5, 0), Vec3(-50, 30, 0), 3.0f);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        // Imported models and the draw hook set by InstallImportedModelHooks would otherwise carry
        // into the next test.
        ReleaseImportedModels();
        g_drawImportedPartsFn = nullptr;
        g_projectRoot[0] = '\0';
        RenderGlTest::TearDown();
    }
    static Rgba Centre() {
        // The read must target the preview framebuffer, then rebind the default one so later
        // drawing is unaffected.
        glBindFramebuffer(GL_FRAMEBUFFER, g_pvFBO);
        const Rgba c = GlHarness::ReadPixel(g_pvW / 2, g_pvH / 2);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return c;
    }
};

TEST_F(PreviewRenderGl, ACubeShowsAtTheCentreAndADisabledChildDoesNot) {
    // With no entity only the clear colour is drawn, which gives the reference pixel. The call
    // also sizes the framebuffer to 64.
    DrawSelectedEntityPreviewToFBO(nullptr, 64, 64);
    EXPECT_EQ(g_pvW, 64);
    const Rgba clear = Centre();

    Entity* cube = AddEnt("Cube", -1);
    cube->hasMesh = true;
    const int32_t cubeId = cube->id;
    DrawSelectedEntityPreviewToFBO(GetEnt(cubeId), 64, 64);
    EXPECT_NE(Centre(), clear) << "the cube covers the middle of the preview";

    // An empty group away from the cube, its only mesh child disabled.
    const int32_t rootId = AddEnt("Group", -1)->id;
    GetEnt(rootId)->transform.position = Vec3(10, 0, 0);
    Entity& child = AddMesh(0, Vec3());
    ReparentEntity(child.id, rootId);
    child.enabled = false;
    const int32_t childId = child.id;
    AddMesh(0, Vec3(0, 0.5f, 0));
    ReparentEntity(g_ents.back().id, childId);
    DrawSelectedEntityPreviewToFBO(GetEnt(rootId), 64, 64);
    EXPECT_EQ(Centre(), clear) << "a disabled child and its subtree are absent";
    GetEnt(childId)->enabled = true;
    DrawSelectedEntityPreviewToFBO(GetEnt(rootId), 64, 64);
    EXPECT_NE(Centre(), clear) << "enabled again, it shows";
}

TEST_F(PreviewRenderGl, AModelFileIsFramedAroundItsBoxOrLeftDark) {
    using namespace korvane::gltfbuild;
    TempTree tree;
    ASSERT_TRUE(SetProjectRoot(tree / "Proj"));
    InstallImportedModelHooks();
    Builder b;
    // Two triangles span x and y from 9 to 11 at z 5, so the box centre is (10, 10, 5), far from
    // the origin.
    const std::vector<float> quad = {9, 9, 5, 11, 9, 5, 11, 11, 5, 9, 9, 5, 11, 11, 5, 9, 11, 5};
    const int pos = b.AddFloats(quad, 3, true);
    std::vector<float> n;
    for (int k = 0; k < 6; ++k) n.insert(n.end(), {0, 0, 1});
    const int nrm = b.AddFloats(n, 3);
    b.Add("materials", {{"name", "M"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}}}});
    b.AddMesh(pos, -1, 0, {{"NORMAL", nrm}});
    b.Add("nodes", {{"name", "Quad"}, {"mesh", 0}});
    b.SetScene({0});
    tree.Write("Proj/Assets/far.glb", b.Glb());

    DrawModelAssetPreviewToFBO("far.glb", 64, 64);
    EXPECT_NEAR(g_previewLastTarget.x, 10.0f, 1e-4f) << "framed around the box, wherever it is";
    const Rgba centre = Centre();
    // Drawing nothing gives the clear colour to compare against.
    DrawSelectedEntityPreviewToFBO(nullptr, 64, 64);
    EXPECT_NE(centre, Centre()) << "the model covers the middle";

    // A .blend that cannot be drawn yet leaves only the dark clear colour. Its red and blue
    // channels are checked within one step.
    DrawModelAssetPreviewToFBO("house.blend", 64, 64);
    const Rgba dark = Centre();
    EXPECT_NEAR(dark.r, 9, 1);
    EXPECT_NEAR(dark.b, 11, 1);
}

} // namespace
