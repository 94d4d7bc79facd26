// Play mode end to end on the real executable under a private Xvfb: open the
// sample project, press Play in the viewport's transport bar, hold W for a
// second (the player walks), let go of the mouse with Escape, press Stop, and
// check that the scene then saves to exactly what the edited scene was. And
// the built game's start: with KORVANE_GAME_BUILD and KORVANE_PROJECT_ROOT
// the splash runs, "Game started" is logged and the game draws a picture.
// And the sample's game: walking into an orb changes the score.
// Screenshots are kept under /tmp/korvane-play-e2e/.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "tests/support/Process.h"
#include "tests/support/SampleEditor.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class PlayE2E : public SampleEditorTest {
protected:
    PlayE2E() { shots = "/tmp/korvane-play-e2e"; }
};

} // namespace

TEST_F(PlayE2E, PlayWalkAndStopRestoresTheScene) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;

    auto player = s.WaitForSettledProbe("viewport.ent.4", 10);
    auto play = s.WaitForSettledProbe("viewport.play", 10);
    ASSERT_TRUE(player && play) << s.AllStderr();
    const size_t mark = s.LineCount();
    ASSERT_TRUE(Click(s.Display(), play->CenterX(), play->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode started", 10)) << s.AllStderr();
    // The Game tab comes forward; the scene view is one click away.
    ASSERT_EQ(ShowViewportTabDuringPlay(s, mark), "") << s.AllStderr();
    // The orb's chime, synthesised into the sample at build time, plays.
    EXPECT_TRUE(s.WaitForLine("[INFO] Audio loaded: Audio/OrbChime.wav", 10)) << s.AllStderr();
    sleep(1);

    // Hold W for a second: the player walks away from the camera.
    ASSERT_TRUE(Xdotool(s.Display(), {"keydown", "w"}));
    sleep(1);
    ASSERT_TRUE(Xdotool(s.Display(), {"keyup", "w"}));
    sleep(1);
    auto walked = s.WaitForProbe("viewport.ent.4", 5);
    ASSERT_TRUE(walked);
    EXPECT_GT(std::abs(walked->CenterX() - player->CenterX()) + std::abs(walked->CenterY() - player->CenterY()), 10)
        << "the player moved on screen";
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/playing.png"));
    EXPECT_GT(ReadImageStats(shots + "/playing.png").distinctColors, 20u);

    // Escape gives the mouse back; play runs on until Stop.
    ASSERT_TRUE(Key(s.Display(), "Escape"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode mouse released (ESC). Use Stop to exit play mode.", 10))
        << s.AllStderr();
    auto stop = s.WaitForProbe("viewport.stop", 5);
    ASSERT_TRUE(stop);
    ASSERT_TRUE(Click(s.Display(), stop->CenterX(), stop->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode stopped: Stop", 10)) << s.AllStderr();
    sleep(1);
    auto back = s.WaitForProbe("viewport.ent.4", 5);
    ASSERT_TRUE(back);
    EXPECT_LE(std::abs(back->CenterX() - player->CenterX()) + std::abs(back->CenterY() - player->CenterY()), 2);

    // Saved now, the scene is the edited scene as this editor writes it.
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();

    const std::string original = ReadAll(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject/Assets/Scenes/Default.korvane");
    const std::string originalPath = home + "/original.korvane";
    std::ofstream(originalPath) << original;
    ASSERT_TRUE(LoadScene(originalPath.c_str()));
    const std::string normalizedPath = home + "/normalized.korvane";
    ASSERT_TRUE(SaveScene(normalizedPath.c_str()));
    EXPECT_EQ(ReadAll(scene), ReadAll(normalizedPath));
}

// The sample is a small game: walking right from the start runs the player
// through the first orb, and the score on the HUD counts it.
TEST_F(PlayE2E, TheSampleGameCollectsAnOrb) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;
    auto play = s.WaitForSettledProbe("viewport.play", 10);
    ASSERT_TRUE(play) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), play->CenterX(), play->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode started", 10)) << s.AllStderr();
    sleep(1);  // the player lands on the ground
    ASSERT_TRUE(Xdotool(s.Display(), {"keydown", "d"}));
    const bool collected = s.WaitForLine("Scripts/Score.fs: Orbs 1 / 3", 5);
    ASSERT_TRUE(Xdotool(s.Display(), {"keyup", "d"}));
    EXPECT_TRUE(collected) << s.AllStderr();
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/sample_game.png"));
    EXPECT_EQ(s.AllStderr().find("Script error"), std::string::npos) << s.AllStderr();
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

TEST_F(PlayE2E, BuiltGameShowsItsSplashThenPlays) {
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home,
                         {{"KORVANE_GAME_BUILD", "1"}, {"KORVANE_PROJECT_ROOT", root}}));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene loaded: ", 30)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Game started", 30)) << s.AllStderr();
    EXPECT_TRUE(s.WaitForLine("[INFO] Audio loaded: Audio/OrbChime.wav", 10)) << s.AllStderr();
    sleep(2);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/game.png"));
    const ImageStats stats = ReadImageStats(shots + "/game.png");
    EXPECT_TRUE(stats.ok);
    EXPECT_GT(stats.distinctColors, 20u) << "the game drew its scene, not a blank frame";
    ASSERT_TRUE(s.RequestWindowClose("^Sample$")) << "the game's window is titled with the project's name";
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}
