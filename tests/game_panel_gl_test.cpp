// The Game panel's picture on a hidden window: the clear colour derived from
// the sky, what the first enabled camera sees (a cube straight ahead covers
// the centre, behind the camera it does not), and the off-screen target that
// is recreated only when the panel's size changes, also when the real panel
// is drawn and resized over many frames; the camera preview of a camera under
// a rotated parent (and rolled) shows the same picture.

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/play/GameView.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/ShadingModel.h"
#include "editor/ui/common/UiProbe.h"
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

TEST_F(GamePanelGl, OnlyAClickOnThePictureTakesTheMouseAndOneClickOnStopStops) {
    HeadlessUi ui;
    ui.ownWindow = false;
    ui.draw = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 320));
        GamePanel();
    };
    g_showGame = true;
    StartPlayMode();
    EXPECT_FALSE(g_playMouseCaptured) << "play starts with the mouse free";
    ui.Frames(3);
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(UiProbeFind("game.pause", &x, &y, &w, &h));
    ui.Click(ImVec2(x + w * 0.5f, y + h * 0.5f));  // pause ...
    ui.Click(ImVec2(x + w * 0.5f, y + h * 0.5f));  // ... and resume
    EXPECT_TRUE(g_playing);
    EXPECT_FALSE(g_playPaused);
    EXPECT_FALSE(g_playMouseCaptured) << "the transport bar is the editor's";
    ASSERT_TRUE(UiProbeFind("game.picture", &x, &y, &w, &h));
    ui.Click(ImVec2(x + w * 0.5f, y + h * 0.5f));
    EXPECT_TRUE(g_playMouseCaptured);
    ReleasePlayMouseForEscape();
    ASSERT_TRUE(UiProbeFind("game.stop", &x, &y, &w, &h));
    ui.Click(ImVec2(x + w * 0.5f, y + h * 0.5f));
    EXPECT_FALSE(g_playing) << "the first click on Stop stops";
}

TEST_F(GamePanelGl, CameraPreviewOfAParentedRolledCameraMatchesTheGamePicture) {
    // Far from the editor's axis lines (the preview draws them, the game does
    // not): a rig turned and tilted, its camera rolled, looking at a red
    // cube that sits off the picture's centre.
    const struct {
        const char* what;
        Vec3 rigRotation, cameraRotation;
    } cases[] = {
        {"parent turned", Vec3(0, 70, 0), Vec3(0, 0, 0)},
        {"parent tilted and turned, camera rolled", Vec3(-20, 40, 0), Vec3(5, -10, 30)},
        {"parent rolled", Vec3(0, 0, 45), Vec3(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScene();
        Entity* rig = AddEnt("Rig", -1);
        rig->transform.position = Vec3(30, 2, 30);
        rig->transform.rotation = c.rigRotation;
        const int rigId = rig->id;
        const int camId = Camera(Vec3(0, 0, 2), c.cameraRotation).id;
        ASSERT_TRUE(ReparentEntity(camId, rigId));
        // Straight ahead of the camera, then nudged to the picture's upper
        // right so any turn, tilt or roll that one view missed moves it.
        const Entity* placed = GetEnt(camId);
        const Mat4 world = EntityModelMatrix(*placed);
        const Vec3 eye(world.m[12], world.m[13], world.m[14]);
        Entity& cube = AddMesh(MeshShape_Cube, Vec3(0, 0, 0), Vec3(0.6f, 0.6f, 0.6f));
        cube.hasMaterial = true;
        cube.material.baseColor = Vec4(1, 0, 0, 1);
        const int cubeId = cube.id;
        const GameViewCamera gv = ChooseGameViewCamera(g_ents, Vec3(0, 0, 0), Vec3(0, 0, -1));
        const Vec3 forward = (gv.target - gv.eye).norm();
        const Vec3 right = forward.cross(gv.up).norm();
        GetEnt(cubeId)->transform.position = eye + forward * 5.0f + right * 1.0f + gv.up * 0.6f;

        RenderGamePicture(64, 64);
        const std::vector<Rgba> game = Picture();
        RenderCameraSceneToFBO(camId, fbo, size, size);
        const std::vector<Rgba> preview = Pixels();
        ASSERT_EQ(game.size(), preview.size());
        // The cube's own red (the preview's red axis line is pinker).
        auto cubeRed = [](const Rgba& p) { return p.r > 80 && p.g < 40 && p.b < 40; };
        int red = 0, differ = 0;
        for (size_t i = 0; i < game.size(); ++i) {
            const bool a = cubeRed(game[i]), b = cubeRed(preview[i]);
            red += a;
            differ += a != b;
        }
        EXPECT_GT(red, 20) << "the cube is in the picture";
        EXPECT_LE(differ, 2) << "the preview shows the cube where the game does";
        // Upper right of the picture (rows count from the bottom).
        int sumX = 0, sumY = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (cubeRed(At(game, x, y))) sumX += x, sumY += y;
        EXPECT_GT(sumX / std::max(red, 1), 34);
        EXPECT_GT(sumY / std::max(red, 1), 34);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
