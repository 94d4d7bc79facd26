// Scripts end to end on the real executable under a private Xvfb: a project
// written here, whose one entity runs a user script that moves it. In the
// editor, Play moves it on screen and Stop puts it back; the same project
// built with `korvane --build` and started as a game logs the script's
// print. Screenshots are kept under /tmp/korvane-script-e2e/.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "tests/support/Process.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// The exported speed is 3.0 units per second. start prints the initial x, and the returned update
// function moves x by speed times dt. The log line checked later has a tab between the arguments
// because Lua's print separates them that way, and the entity starts at x = -2.
const char* const kMover =
    "-- @export float speed 3.0\n"
    "function start(self)\n"
    "    print(\"started at\", self.transform.position.x)\n"
    "end\n"
    "return function(self, dt)\n"
    "    self.transform.position.x = self.transform.position.x + speed * dt\n"
    "end\n";

// Builds a one-entity project in a fresh temporary home that both tests launch against.
class ScriptE2E : public ::testing::Test {
protected:
    XvfbServer xvfb;
    std::string home, root, shots = "/tmp/korvane-script-e2e";
    // Id of the moving entity, kept after the scene model is reset so the viewport probe can be
    // named.
    int32_t mover = -1;

    void SetUp() override {
        // Every run gets its own home, so the project list and project folders never collide with
        // another run.
        home = MakeTempDir("korvane_script_e2e_");
        ASSERT_FALSE(home.empty());
        std::error_code ec;
        // Failure to create the screenshot folder is ignored here; only the screenshot calls would
        // then fail.
        fs::create_directories(shots, ec);
        root = home + "/Mover";
        for (const char* d : {"/Assets/Scenes", "/Assets/Scripts", "/Library", "/Build"})
            fs::create_directories(root + d);
        std::ofstream(root + "/Assets/Scripts/Mover.fs") << kMover;
        // The scene, written by this editor's own saver.
        ResetSceneModel();
        Entity* cam = AddEnt("Main Camera", -1);
        cam->hasCamera = true;
        cam->transform.position = Vec3(0, 2, 9);
        Entity* m = AddEnt("Mover", -1);
        m->hasMesh = m->hasMaterial = m->hasScript = true;
        m->transform.position = Vec3(-2, 0.5f, 0);
        // The path is relative to the project's Assets folder, matching the "Scripts/Mover.fs"
        // prefix in the log lines checked later.
        CopyTextField(m->script.scriptPath, "Scripts/Mover.fs");
        mover = m->id;
        Entity* sun = AddEnt("Sun", -1);
        sun->hasLight = true;
        sun->transform.rotation = Vec3(-50, 30, 0);
        ASSERT_TRUE(SaveScene((root + "/Assets/Scenes/Default.korvane").c_str()));
        // Clears the model again so this process's scene state does not leak into other tests; the
        // launched editor reads the saved file instead.
        ResetSceneModel();
        // One "name|root" line makes this project the hub's first card, probe "hub.card.0".
        std::ofstream(home + "/.korvane_projects") << "Mover|" << root << "\n";
    }
    void TearDown() override {
        std::error_code ec;
        // Only the temporary home is removed, so screenshots stay for inspection.
        if (!home.empty()) fs::remove_all(home, ec);
    }
};

TEST_F(ScriptE2E, PlayRunsTheUserScriptAndStopRestores) {
    // Without Xvfb the test is skipped rather than failed.
    if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto card = s.WaitForProbe("hub.card.0", 30);
    ASSERT_TRUE(card) << s.AllStderr();
    // The hub must be drawing before its card can be clicked.
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene loaded: " + root + "/Assets/Scenes/Default.korvane", 30)) << s.AllStderr();
    // The editor has reached the state that follows the scene load; the pause after it lets the
    // layout settle before probes are read.
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 20)) << s.AllStderr();
    sleep(2);

    // Probe names carry the entity id, so the saved id locates the entity on screen.
    const std::string probe = "viewport.ent." + std::to_string(mover);
    auto before = s.WaitForSettledProbe(probe, 10);
    auto play = s.WaitForSettledProbe("viewport.play", 10);
    ASSERT_TRUE(before && play) << s.AllStderr();
    // Log lines written before Play are excluded, so the helper only reacts to what Play produced.
    const size_t mark = s.LineCount();
    ASSERT_TRUE(Click(s.Display(), play->CenterX(), play->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode started", 10)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Scripts/Mover.fs: started at\t-2.0", 10)) << s.AllStderr();
    // The Game tab came forward; the scene view is one click away.
    ASSERT_EQ(ShowViewportTabDuringPlay(s, mark), "") << s.AllStderr();
    // Two seconds at 3 units per second moves the entity about 6 units to the right, which must
    // show as more than 20 pixels.
    sleep(2);
    auto moved = s.WaitForProbe(probe, 5);
    ASSERT_TRUE(moved);
    EXPECT_GT(moved->CenterX() - before->CenterX(), 20) << "the script moved its entity to the right";
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/playing.png"));
    EXPECT_EQ(s.CountLines("Script error"), 0u) << s.AllStderr();

    // Escape releases the mouse captured by Play mode; the Stop button is clicked only after that
    // release is logged.
    ASSERT_TRUE(Key(s.Display(), "Escape"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode mouse released (ESC).", 10)) << s.AllStderr();
    auto stop = s.WaitForProbe("viewport.stop", 5);
    ASSERT_TRUE(stop);
    ASSERT_TRUE(Click(s.Display(), stop->CenterX(), stop->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode stopped: Stop", 10)) << s.AllStderr();
    sleep(1);
    auto back = s.WaitForProbe(probe, 5);
    ASSERT_TRUE(back);
    // Stop must put the entity back within two pixels, measured as the sum of horizontal and
    // vertical distances.
    EXPECT_LE(std::abs(back->CenterX() - before->CenterX()) + std::abs(back->CenterY() - before->CenterY()), 2);
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

TEST_F(ScriptE2E, TheBuiltGameRunsTheScript) {
    // The build runs without a display, before Xvfb is started.
    const ProcessOptions build = HeadlessBuildOptions(home);
    const ProcessResult r = RunProcess({KORVANE_EXE_PATH, "--build", root}, build);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The build writes a bundle with Contents/MacOS for the executable and Contents/Resources for
    // the copied assets.
    const std::string app = root + "/Build/Linux/Mover.app";
    ASSERT_TRUE(fs::is_regular_file(app + "/Contents/Resources/Assets/Scripts/Mover.fs")) << r.out;

    if (!xvfb.Start(1280, 800)) GTEST_SKIP() << "Xvfb is not available";
    EditorSession game;
    // The environment marks the process as a built game and points it at the bundled Resources
    // through a relative path; the asset directory variable is given no value.
    ASSERT_TRUE(game.Launch(app + "/Contents/MacOS/Mover", xvfb.Display(), home,
                            {{"KORVANE_GAME_BUILD", std::string("1")},
                             {"KORVANE_PROJECT_ROOT", std::string("../Resources")},
                             {"KORVANE_ASSET_DIR", std::nullopt}}));
    ASSERT_TRUE(game.WaitForLine("[INFO] Game started", 30)) << game.AllStderr();
    EXPECT_TRUE(game.WaitForLine("[INFO] Scripts/Mover.fs: started at\t-2.0", 10)) << game.AllStderr();
    sleep(1);
    ASSERT_TRUE(Screenshot(xvfb.Display(), shots + "/game.png"));
    EXPECT_EQ(game.CountLines("Script error"), 0u) << game.AllStderr();
    // The window to close is matched by an exact title pattern.
    ASSERT_TRUE(game.RequestWindowClose("^Mover$"));
    EXPECT_EQ(game.WaitExit(20), 0) << game.AllStderr();
}

}  // namespace
