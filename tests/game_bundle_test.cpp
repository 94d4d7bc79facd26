// A built game's executable recognises its bundle from the property list
// beside its folder, and the test switch is taken from the command line
// only outside a game.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/GameBundle.h"
#include "editor/legacy/build/BuildGame.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

// Each row names an executable path and whether it should count as inside a game bundle. The cases
// include an empty property list, a named pipe, a folder and a missing file in place of
// Info.plist, and a layout without Contents.
TEST(GameBundle, TheExecutableKnowsItsBundle) {
    TempTree t;
    // InfoPlistText gives the property list text for the named game; Other.app's empty dict is the
    // negative control beside it.
    t.Write("Game.app/Contents/Info.plist", InfoPlistText("Game"));
    t.Write("Game.app/Contents/MacOS/Game", "exe");
    t.Write("Other.app/Contents/Info.plist", "<plist><dict></dict></plist>");
    t.Write("Other.app/Contents/MacOS/Other", "exe");
    t.Write("Pipe.app/Contents/MacOS/Pipe", "exe");
    // The named pipe sits where Info.plist would be, so only its file type differs from the true
    // case.
    ASSERT_EQ(mkfifo((t / "Pipe.app/Contents/Info.plist").c_str(), 0600), 0);
    // A directory named Info.plist: the path exists but is not a file to read.
    t.Mkdir("Dir.app/Contents/Info.plist");
    // Same plist text and executable name as Game.app, one folder level shallower.
    t.Write("Loose/Info.plist", InfoPlistText("Game"));
    t.Write("Loose/MacOS/Game", "exe");
    struct Case {
        std::string exe;
        bool bundle;
    } cases[] = {
        {t / "Game.app/Contents/MacOS/Game", true},
        {t / "Other.app/Contents/MacOS/Other", false},  // not a plist a build wrote
        {t / "Pipe.app/Contents/MacOS/Pipe", false},    // never read blocking
        {t / "Dir.app/Contents/MacOS/Dir", false},
        {t / "Missing.app/Contents/MacOS/Missing", false},
        {t / "Loose/MacOS/Game", false},  // no Contents folder
        {"/usr/bin/korvane", false},
    };
    for (const Case& c : cases) {
        // The bool is mapped to 1 or 0 because RunBounded hands back an int. The path is streamed
        // on failure to name the row.
        const int rc = korvane::test::RunBounded([&] { return ExecutableInGameBundle(c.exe) ? 1 : 0; });
        EXPECT_EQ(rc, c.bundle ? 1 : 0) << c.exe;
    }
}

// Each row gives argv, whether the run is from a game bundle, the expected g_testSeams and the
// argv left afterwards.
TEST(GameBundle, TestSeamSwitchOnlyFirstAndNeverInAGame) {
    struct Case {
        std::vector<std::string> args;
        bool gameBundle;
        bool seams;
        std::vector<std::string> left;
    } cases[] = {
        {{"korvane", "--test-seams"}, false, true, {"korvane"}},
        {{"korvane", "--test-seams", "--build", "p"}, false, true, {"korvane", "--build", "p"}},
        {{"korvane", "--test-seams"}, true, false, {"korvane"}},
        {{"korvane", "--build", "--test-seams"}, false, false, {"korvane", "--build", "--test-seams"}},
        {{"korvane"}, false, false, {"korvane"}},
    };
    for (Case& c : cases) {
        std::vector<char*> argv;
        // argv points into the case's own strings, hence the non-const loop and data().
        for (std::string& a : c.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // TakeTestSeamSwitch takes argc by reference; row two drops one entry, so argc goes from 4
        // to 3.
        int argc = int(c.args.size());
        TakeTestSeamSwitch(argc, argv.data(), c.gameBundle);
        EXPECT_EQ(g_testSeams, c.seams);
        std::vector<std::string> left(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(left, c.left);
        // The terminating null must sit at the new argc.
        EXPECT_EQ(argv[size_t(argc)], nullptr);
    }
    // g_testSeams is global, so it is cleared for later tests.
    g_testSeams = false;
}

}  // namespace
