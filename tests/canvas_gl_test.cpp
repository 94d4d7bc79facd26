// A built game's frame with a canvas: play installed as the built game runs
// it, one tick draws the canvas over the whole window, and the frame (game
// pass, then the UI on top) shows the panel's colour on its rectangle and
// the game's picture around it.

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/ui/play/CanvasDraw.h"
#include "editor/ui/play/PlayInstall.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "tests/support/PlayInstallReset.h"
#include "tests/support/RenderFixture.h"

using namespace korvane::test;

namespace {

class BuiltGameCanvas : public RenderGlTest {
protected:
    int w = 0, h = 0;

    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) return;
        glfwGetFramebufferSize(GlHarness::Window(), &w, &h);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(w), float(h));
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
        g_gameBuild = true;
        InstallPlayMode(nullptr);
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        g_playing = g_playPaused = g_showGame = g_playMouseCaptured = false;
        g_gameBuild = false;
        ResetInstalledPlayMode();
        RenderGlTest::TearDown();
    }

    // One frame of the running built game, as the main loop runs it.
    void Frame() {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        TickPlayMode(1.0f / 60.0f);
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        RenderGameFrameWithCanvases();
        glFinish();
    }
    // (x, y) from the window's top-left, as the UI counts.
    Rgba At(int x, int y) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return GlHarness::ReadPixel(x, h - 1 - y);
    }
};

}  // namespace

TEST_F(BuiltGameCanvas, APanelShowsItsColourOverTheGame) {
    ASSERT_GT(w, 64);
    ASSERT_GT(h, 64);
    AddMesh(MeshShape_Cube, Vec3(0, 1, 0));  // in the middle of the fallback view
    const int32_t canvasId = AddEnt("HUD", -1)->id;
    GetEnt(canvasId)->hasCanvas = true;
    Entity* panel = AddEnt("Panel", -1);
    panel->hasUI = true;
    panel->ui.type = UIElementType_Panel;
    panel->ui.canvasId = canvasId;
    panel->ui.color = Vec4(1.0f, 0.0f, 1.5f, 1.0f);  // blue beyond 1 is clamped
    panel->ui.anchorMax[0] = panel->ui.anchorMax[1] = 0.0f;
    panel->ui.offsetMin[0] = 8, panel->ui.offsetMin[1] = 8;
    panel->ui.offsetMax[0] = 40, panel->ui.offsetMax[1] = 32;

    StartGameRuntimePlay();
    Frame();
    Frame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(At(24, 20), (Rgba{255, 0, 255, 255})) << "the panel";
    const Rgba sky = At(w - 4, 4);
    EXPECT_NE(sky, (Rgba{255, 0, 255, 255}));
    EXPECT_NE(sky, (Rgba{0, 0, 0, 255})) << "the game pass ran under the panel";
    EXPECT_EQ(At(48, 20), sky) << "right of the panel: the game's sky";
    const Rgba centre = At(w / 2, h / 2);
    EXPECT_GT(centre.b, centre.r) << "the cube";

    // Disabled, the canvas leaves the game's picture alone.
    GetEnt(canvasId)->enabled = false;
    Frame();
    EXPECT_EQ(At(24, 20), sky);
}
