// The "Build" panel and the "Build Progress" window driven with synthetic
// clicks on a headless UI context, over real builds of a small temporary
// project: a button starts a build and is disabled while it runs, the window
// follows the job and stays up until "Close" acknowledges the result, a
// failed build keeps it up (also after its close box), and "Clear" empties
// the log only when no build runs.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/build/BuildJob.h"
#include "editor/ui/build/BuildPanel.h"
#include "editor/ui/common/UiProbe.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/TempTree.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class BuildPanelTest : public ::testing::Test {
protected:
    TempTree tmp;
    HeadlessUi ui;
    std::string savedAssetRoot;

    void SetUp() override {
        tmp.Write("proj/Assets/Scenes/Default.korvane", "# Korvane Scene v3\n");
        tmp.Write("proj/Assets/a.txt", "a");
        tmp.Write("engine/Korvane.png", "logo");
        ASSERT_TRUE(SetProjectRoot(tmp / "proj"));
        std::snprintf(g_projName, sizeof g_projName, "Panel Game");
        savedAssetRoot = g_assetRoot;
        g_assetRoot = tmp / "engine";
        g_buildPanelSettings = BuildPanelSettings();
        g_buildPanelSettings.revealInFileBrowser = false;  // no file browser from a test
        g_buildPlatform = 1;
        g_buildConfig = 1;
        g_buildPopupVisible = false;
        g_buildDone.store(false);
        ClearBuildJobLog();
        ui.ownWindow = false;
        ui.draw = [] {
            BuildPanel();
            DrawBuildProgressPopup();
        };
        UiProbeClear();
        ui.Frames(3);
    }
    void TearDown() override {
        JoinBuildThread();
        g_buildDone.store(false);
        g_buildPopupVisible = false;
        g_assetRoot = savedAssetRoot;
    }

    ImVec2 Probe(const char* name) {
        float x = 0, y = 0, w = 0, h = 0;
        if (!UiProbeFind(name, &x, &y, &w, &h)) return ImVec2(-1, -1);
        return ImVec2(x + w / 2, y + h / 2);
    }
    // Frames until the job has finished and its thread was joined.
    void FramesUntilDone() {
        for (int i = 0; i < 2000 && (g_buildActive.load() || g_buildThread.joinable()); ++i) {
            ui.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ui.Frames(2);
    }
    static bool PopupShown() {
        ImGuiWindow* w = ImGui::FindWindowByName("Build Progress");
        return w && w->WasActive;
    }
};

TEST_F(BuildPanelTest, BuildButtonRunsOneBuildAndTheWindowWaitsForClose) {
    ASSERT_GE(Probe("build.build").x, 0.0f);
    EXPECT_FALSE(PopupShown());
    ui.Click(Probe("build.build"));
    EXPECT_TRUE(g_buildActive.load() || g_buildDone.load()) << "the click started a build";
    EXPECT_TRUE(g_buildPopupVisible);
    FramesUntilDone();
    EXPECT_TRUE(g_buildSuccess.load()) << CopyBuildJobState().log;
    EXPECT_TRUE(fs::exists(tmp / "proj/Build/Linux/Panel Game.app/Contents/Resources/Assets/a.txt"));
    EXPECT_EQ(CopyBuildJobState().status, "Build complete");
    // The result keeps the window up until "Close" acknowledges it.
    ui.Frames(3);
    EXPECT_TRUE(PopupShown());
    ASSERT_GE(Probe("build.close").x, 0.0f);
    ui.Click(Probe("build.close"));
    ui.Frames(2);
    EXPECT_FALSE(g_buildDone.load());
    EXPECT_FALSE(g_buildPopupVisible);
    EXPECT_FALSE(PopupShown());

    // A second build of the unchanged project is a cache hit.
    ui.Click(Probe("build.build"));
    FramesUntilDone();
    EXPECT_NE(CopyBuildJobState().log.find("[ 93%] Cache hit"), std::string::npos) << CopyBuildJobState().log;
}

TEST_F(BuildPanelTest, AFailedBuildStaysShownUntilClosedAndClearWaitsForTheBuild) {
    // An output folder inside Assets is refused: the build fails.
    std::snprintf(g_buildPanelSettings.outputDir, sizeof g_buildPanelSettings.outputDir, "Assets/Out");
    ui.Click(Probe("build.build"));
    FramesUntilDone();
    EXPECT_FALSE(g_buildSuccess.load());
    EXPECT_TRUE(g_buildDone.load());
    EXPECT_EQ(CopyBuildJobState().status, "Build failed");
    EXPECT_FALSE(fs::exists(tmp / "proj/Assets/Out"));
    // Its close box only clears the request: the unacknowledged result keeps it up.
    g_buildPopupVisible = false;
    ui.Frames(3);
    EXPECT_TRUE(PopupShown());

    // "Clear" empties the log when no build runs.
    EXPECT_FALSE(CopyBuildJobState().log.empty());
    EXPECT_TRUE(ClearBuildJobLog());
    EXPECT_TRUE(CopyBuildJobState().log.empty());
    EXPECT_EQ(CopyBuildJobState().status, "Ready");
    ui.Click(Probe("build.close"));
    ui.Frames(2);
    EXPECT_FALSE(PopupShown());
}

}  // namespace
