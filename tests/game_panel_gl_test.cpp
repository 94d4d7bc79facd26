// The Game panel's picture on a hidden window: the clear colour derived from
// the sky, what the first enabled camera sees (a cube straight ahead covers
// the centre, behind the camera it does not), and the off-screen target that
// is recreated only when the panel's size changes, also when the real panel
// is drawn and resized over many frames.

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/play/GameView.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/render/ShadingModel.h"
#include "editor/ui/play/GamePanel.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/RenderFixture.h"

using namespace korvane::test;

namespace {

class GamePanelGl : public RenderGlTest {
protected:
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        g_gameEditorCameraHook = nullptr;
        g_playing = g_playPaused = g_playMouseCaptured = false;
        g_playHooks = PlayHooks{};
    }
    void TearDown() override {
        g_playing = g_playPaused = g_playMouseCaptured = g_showGame = false;
        RenderGlTest::TearDown();
    }

    static Rgba ClearColour() {
        const Vec3 c = GameViewClearColor();
        return {ShadeToByte(c.x), ShadeToByte(c.y), ShadeToByte(c.z), 255};
    }
    static std::vector<Rgba> Picture() {
        glBindFramebuffer(GL_FRAMEBUFFER, gGameFBO);
        std::vector<Rgba> px = GlHarness::ReadPixels(0, 0, gw, gh);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }
    static Rgba At(const std::vector<Rgba>& px, int x, int y) { return px[size_t(y) * size_t(gw) + size_t(x)]; }
    static Entity& Camera(Vec3 pos, Vec3 rot) {
        Entity* c = AddEnt("Camera", -1);
        c->hasCamera = true;
        c->transform.position = pos;
        c->transform.rotation = rot;
        return *c;
    }
};

TEST_F(GamePanelGl, EmptySceneShowsTheSkyDerivedClearColour) {
    for (const float sky : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(sky);
        for (int i = 0; i < 3; ++i) g_engine.skyHorizonColor[i] = sky;
        RenderGamePicture(64, 64);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ASSERT_EQ(gw, 64);
        ASSERT_EQ(gh, 64);
        const std::vector<Rgba> px = Picture();
        EXPECT_TRUE(GlHarness::AllSame(px));
        EXPECT_EQ(px[0], ClearColour());
    }
}

TEST_F(GamePanelGl, TheFirstEnabledCameraGivesThePicture) {
    // Yaw 0 looks towards -Z, yaw 90 towards +X, yaw 180 towards +Z.
    const struct {
        const char* what;
        Vec3 cameraRotation;
        Vec3 cube;
        bool covered;
    } cases[] = {
        {"cube straight ahead", Vec3(0, 0, 0), Vec3(0, 0, 0), true},
        {"turned 180 degrees", Vec3(0, 180, 0), Vec3(0, 0, 0), false},
        {"yaw 90 looks at +X", Vec3(0, 90, 0), Vec3(5, 0, 5), true},
        {"yaw 90, cube ahead of yaw 0", Vec3(0, 90, 0), Vec3(0, 0, 0), false},
        {"pitched up over the cube", Vec3(60, 0, 0), Vec3(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScene();
        // A disabled camera before it is skipped.
        Camera(Vec3(0, 0, -5), Vec3(0, 180, 0)).enabled = false;
        Camera(Vec3(0, 0, 5), c.cameraRotation);
        AddMesh(MeshShape_Cube, c.cube);
        RenderGamePicture(64, 64);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<Rgba> px = Picture();
        EXPECT_EQ(At(px, 1, 1), ClearColour()) << "the corner shows the sky";
        EXPECT_EQ(At(px, 32, 32) != ClearColour(), c.covered);
    }
}

TEST_F(GamePanelGl, WithoutACameraThePictureFollowsTheEditorCamera) {
    AddMesh(MeshShape_Cube, Vec3(0, 0, 0));
    static Vec3 eye, target;
    g_gameEditorCameraHook = [](float e[3], float t[3]) {
        e[0] = eye.x, e[1] = eye.y, e[2] = eye.z;
        t[0] = target.x, t[1] = target.y, t[2] = target.z;
    };
    eye = Vec3(0, 0, 5);
    target = Vec3(0, 0, 0);
    RenderGamePicture(64, 64);
    EXPECT_NE(At(Picture(), 32, 32), ClearColour());
    target = Vec3(0, 0, 10);
    RenderGamePicture(64, 64);
    EXPECT_EQ(At(Picture(), 32, 32), ClearColour());
}

TEST_F(GamePanelGl, TargetIsRecreatedOnlyWhenTheSizeChanges) {
    const int before = g_gameTargetCreations;
    RenderGamePicture(64, 64);
    const unsigned fbo = gGameFBO;
    RenderGamePicture(64, 64);
    RenderGamePicture(64, 64);
    EXPECT_EQ(gGameFBO, fbo);
    EXPECT_LE(g_gameTargetCreations - before, 1);
    const int afterFirst = g_gameTargetCreations;
    RenderGamePicture(80, 48);
    RenderGamePicture(80, 48);
    EXPECT_EQ(g_gameTargetCreations, afterFirst + 1);
    EXPECT_EQ(gw, 80);
    EXPECT_EQ(gh, 48);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GamePanelGl, ThePanelDrawsThePictureOnlyWhilePlayingAndResizesOnce) {
    HeadlessUi ui;
    ui.ownWindow = false;
    ImVec2 size(300, 240);
    ui.draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        GamePanel();
    };
    g_showGame = true;
    RenderGamePicture(16, 16);  // a target of another size from before
    const int start = g_gameTargetCreations;
    ui.Frames(5);  // stopped: "Press Play to begin", nothing rendered
    EXPECT_EQ(g_gameTargetCreations, start);

    g_playing = true;
    ui.Frames(5);
    EXPECT_EQ(g_gameTargetCreations, start + 1);
    const int w1 = gw, h1 = gh;
    EXPECT_GE(w1, 32);
    EXPECT_GE(h1, 32);
    size = ImVec2(420, 300);
    ui.Frames(5);
    EXPECT_EQ(g_gameTargetCreations, start + 2);
    EXPECT_EQ(gw - w1, 120);
    EXPECT_EQ(gh - h1, 60);
    g_playPaused = true;  // paused still shows the picture, at the same size
    ui.Frames(3);
    EXPECT_EQ(g_gameTargetCreations, start + 2);
    // A panel smaller than 32 x 32 still renders 32 x 32.
    size = ImVec2(20, 60);
    ui.Frames(2);
    EXPECT_EQ(gw, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
