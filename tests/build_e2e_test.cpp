// The headless build on the real executable: `korvane --build` turns a copy
// of the sample project into a bundle; the bundle's own executable starts in
// game-runtime mode (and, without a display, says so before it gives up);
// under a private Xvfb the built game reaches "Game started", draws a picture
// with the sample's model in it, and writes nothing into its bundle; a second
// build with nothing changed is a cache hit. The game's screenshot is kept as
// /tmp/korvane-build-e2e/built-game.png.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file under dir (relative), for "the game wrote nothing".
std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        out.push_back(fs::relative(it->path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(BuildE2E, HeadlessBuildMakesAGameThatStartsAndPlays) {
    const std::string home = MakeTempDir("korvane_build_e2e_");
    ASSERT_FALSE(home.empty());
    const std::string root = home + "/Sample";
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);

    const ProcessOptions build = HeadlessBuildOptions(home);
    const ProcessResult first = RunProcess({KORVANE_EXE_PATH, "--build", root}, build);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(Contains(first.out, "=== Lightning Build: Linux/Release ===")) << first.out;
    EXPECT_TRUE(Contains(first.out, "[ 95%] Manifest written; future unchanged builds are instant")) << first.out;

    // Not registered in the hub: the bundle is named after the folder.
    const std::string app = root + "/Build/Linux/Sample.app";
    const std::string exe = app + "/Contents/MacOS/Sample";
    ASSERT_TRUE(fs::is_regular_file(exe)) << first.out;
    ASSERT_TRUE(fs::is_regular_file(app + "/Contents/Resources/Assets/Models/Barrel.glb"));
    const std::vector<std::string> shipped = FilesUnder(app);

    // No display: the game says which mode it starts in, then fails to open its window.
    ProcessOptions headless = build;
    headless.env["KORVANE_GAME_BUILD"] = "1";
    headless.env["KORVANE_PROJECT_ROOT"] = "../Resources";
    headless.timeoutSeconds = 30;
    const ProcessResult noDisplay = RunProcess({exe}, headless);
    EXPECT_TRUE(Contains(noDisplay.err, "Launching Korvane legacy adapter in game runtime mode.")) << noDisplay.err;
    EXPECT_EQ(noDisplay.exitCode, 1) << noDisplay.err;
    // Started alone (no launch script, no game environment, the editor's
    // asset folder set, an editor command as argument): still the game.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{exe}, std::vector<std::string>{exe, "--build", root}}) {
        ProcessOptions alone = build;
        alone.env["KORVANE_ASSET_DIR"] = std::string(KORVANE_SOURCE_DIR);
        alone.timeoutSeconds = 30;
        const ProcessResult started = RunProcess(argv, alone);
        EXPECT_TRUE(Contains(started.err, "Launching Korvane legacy adapter in game runtime mode.")) << started.err;
        EXPECT_FALSE(Contains(started.out, "Lightning Build")) << started.out;
    }

    XvfbServer xvfb;
    if (xvfb.Start(1280, 800)) {
        // Started alone, with the test switch and a file dropped on its
        // window: the game takes no drops and writes nothing into its bundle.
        const std::string dropped = home + "/dropped.txt";
        std::ofstream(dropped) << "from the desktop";
        EditorSession game;
        ASSERT_TRUE(game.Launch(exe, xvfb.Display(), home, {{"KORVANE_TEST_DROP", dropped}}, {"--test-seams"}));
        ASSERT_TRUE(game.WaitForLine("[INFO] Game scene loaded: " + app + "/Contents/Resources/Assets/Scenes/Default.korvane", 30))
            << game.AllStderr();
        EXPECT_TRUE(game.WaitForLine("[INFO] Imported model loaded: " + app + "/Contents/Resources/Assets/Models/Barrel.glb", 10))
            << game.AllStderr();
        ASSERT_TRUE(game.WaitForLine("[INFO] Game started", 30)) << game.AllStderr();
        sleep(2);
        const std::string shots = "/tmp/korvane-build-e2e";
        std::error_code ec;
        fs::create_directories(shots, ec);
        ASSERT_TRUE(Screenshot(xvfb.Display(), shots + "/built-game.png"));
        const ImageStats stats = ReadImageStats(shots + "/built-game.png");
        EXPECT_TRUE(stats.ok);
        EXPECT_GT(stats.distinctColors, 20u) << "the built game drew its scene, not a blank frame";
        // The game's window is titled with the game's name alone.
        ASSERT_TRUE(game.RequestWindowClose("^Sample$"));
        EXPECT_EQ(game.WaitExit(20), 0) << game.AllStderr();
        EXPECT_EQ(FilesUnder(app), shipped) << "the running game wrote into its bundle";
        EXPECT_FALSE(Contains(game.AllStderr(), "external item")) << game.AllStderr();
    }

    const ProcessResult again = RunProcess({KORVANE_EXE_PATH, "--build", root}, build);
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(Contains(again.out, "[ 93%] Cache hit: no source, asset, binary or setting changes.")) << again.out;
    EXPECT_TRUE(Contains(again.out, "[100%] Cached build ready.")) << again.out;

    std::error_code ec;
    fs::remove_all(home, ec);
}
