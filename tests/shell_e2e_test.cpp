// The real editor under a private Xvfb: the hub comes up, a project is
// created through "Create New" or opened from its card, the editor state is
// reached, and a close request ends the process cleanly. Without a display
// both modes exit with code 1 instead of aborting.

#include <gtest/gtest.h>

#include "engine/core/Version.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "tests/support/Process.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Copies the sample project tree recursively to dest and returns dest, so a test can name its
// project root in one statement. Every caller passes a path inside the fixture's temporary home,
// so TearDown removes the copy along with the home.
std::string CopySample(const std::string& dest) {
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", dest, fs::copy_options::recursive);
    return dest;
}

// Fixture for the end-to-end tests. Each test gets a new temporary home directory and its own Xvfb
// server. When the server cannot be started, the test is skipped instead of failing.
class ShellE2E : public ::testing::Test {
protected:
    XvfbServer xvfb;
    std::string home;

    // The home directory is created before Xvfb starts. An empty path aborts SetUp. GTEST_SKIP
    // called inside SetUp also skips the test body.
    void SetUp() override {
        home = MakeTempDir("korvane_e2e_home_");
        ASSERT_FALSE(home.empty());
        if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
    }
    // Uses the error_code overload so a cleanup failure neither throws nor fails a test that has
    // already passed.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Screenshots are written inside the temporary home, so they are deleted with it. For example,
    // Shot("hub") gives home + "/hub.png".
    std::string Shot(const std::string& name) { return home + "/" + name + ".png"; }
};

} // namespace

TEST_F(ShellE2E, HubCreatesAProjectOpensItAndClosesCleanly) {
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    // The "frame state=0" probe line marks the hub's first frame. The log is only read after this
    // line appears, so the startup lines below are already in it.
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 30)) << s.AllStderr();

    // The first three log lines must match exactly and in this order. This is a snapshot of the
    // startup sequence.
    auto lines = s.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[INFO] Engine context initialized.");
    EXPECT_EQ(lines[1], "[INFO] Crash guards installed.");
    EXPECT_EQ(lines[2], "[INFO] Launching Korvane legacy adapter in editor mode.");

    // The width must equal the 1600 passed to Xvfb's Start. More than 20 distinct colours
    // separates a drawn hub from a blank or single-colour frame.
    ASSERT_TRUE(Screenshot(s.Display(), Shot("hub")));
    ImageStats hub = ReadImageStats(Shot("hub"));
    ASSERT_TRUE(hub.ok);
    EXPECT_EQ(hub.width, 1600);
    EXPECT_GT(hub.distinctColors, 20u) << "the hub screenshot looks blank";

    // A settled probe gives the widget's rectangle. A width above zero shows it has been laid out,
    // so clicking its centre hits the widget.
    auto tab = s.WaitForSettledProbe("hub.tab.create", 10);
    ASSERT_TRUE(tab && tab->w > 0) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), tab->CenterX(), tab->CenterY()));
    auto name = s.WaitForSettledProbe("hub.create.name", 10);
    auto path = s.WaitForSettledProbe("hub.create.path", 10);
    auto button = s.WaitForSettledProbe("hub.create.button", 10);
    ASSERT_TRUE(name && path && button) << s.AllStderr();

    // The project name contains a space, so creation, logging and the registry file all have to
    // handle a path with spaces.
    const std::string root = home + "/Games/E2E Game";
    ASSERT_TRUE(Click(s.Display(), name->CenterX(), name->CenterY()));
    // Ctrl+A before typing replaces any text already in the field instead of appending to it.
    ASSERT_TRUE(Key(s.Display(), "ctrl+a"));
    ASSERT_TRUE(Type(s.Display(), "E2E Game"));
    ASSERT_TRUE(Click(s.Display(), path->CenterX(), path->CenterY()));
    ASSERT_TRUE(Key(s.Display(), "ctrl+a"));
    ASSERT_TRUE(Type(s.Display(), root));
    // Tab leaves the path field after typing, before the create button is clicked.
    ASSERT_TRUE(Key(s.Display(), "Tab"));
    ASSERT_TRUE(Click(s.Display(), button->CenterX(), button->CenterY()));

    // KORVANE_VERSION is joined to the string literals at compile time, so the expected Ready line
    // always matches the version that was built.
    ASSERT_TRUE(s.WaitForLine("[INFO] Korvane Editor v" KORVANE_VERSION " - Ready", 20)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 10)) << s.AllStderr();
    // Only a one-second wait, because this check runs after the editor has already reported Ready
    // and reached state 2.
    EXPECT_TRUE(s.WaitForLine("[INFO] Project created: " + root, 1));
    for (const char* sub : {"/Assets", "/Assets/Scripts", "/Assets/Scenes", "/Build"}) {
        EXPECT_TRUE(fs::is_directory(root + sub)) << sub;
    }
    EXPECT_TRUE(fs::exists(root + "/Assets/Scenes/Default.korvane"));
    // The registry in the home directory holds one "name|root" line per project, ending with a
    // newline. After one creation it holds exactly one line.
    EXPECT_EQ(ReadAll(home + "/.korvane_projects"), "E2E Game|" + root + "\n");

    ASSERT_TRUE(Screenshot(s.Display(), Shot("editor")));
    EXPECT_GT(ReadImageStats(Shot("editor")).distinctColors, 5u);

    // Closing from a freshly created project must end the process with exit code 0 within 20
    // seconds.
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

// Two refused creations. The first path already exists; the second cannot be created because a
// file sits where a folder must go. Neither may register or open a project.
TEST_F(ShellE2E, HubRefusesPathsThatExistOrCannotBeCreated) {
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto tab = s.WaitForSettledProbe("hub.tab.create", 30);
    ASSERT_TRUE(tab && tab->w > 0) << s.AllStderr();
    // The wait order here is the reverse of the first test: the tab probe is awaited first, then
    // the hub frame line.
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(Click(s.Display(), tab->CenterX(), tab->CenterY()));
    auto path = s.WaitForSettledProbe("hub.create.path", 10);
    auto button = s.WaitForSettledProbe("hub.create.button", 10);
    ASSERT_TRUE(path && button) << s.AllStderr();
    // A failing ASSERT inside this lambda returns only from the lambda. The test then continues
    // and reports the failure.
    auto typePath = [&](const std::string& p) {
        ASSERT_TRUE(Click(s.Display(), path->CenterX(), path->CenterY()));
        ASSERT_TRUE(Key(s.Display(), "ctrl+a"));
        ASSERT_TRUE(Type(s.Display(), p));
        ASSERT_TRUE(Key(s.Display(), "Tab"));
    };

    // An existing folder: the button is disabled, clicking does nothing.
    typePath(home);
    ASSERT_TRUE(Click(s.Display(), button->CenterX(), button->CenterY()));
    // Waiting 1.5 seconds without seeing the line is taken as proof that the disabled button did
    // nothing.
    EXPECT_FALSE(s.WaitForLine("Project created", 1.5));

    // A file where a folder must go: reported, nothing registered or opened.
    std::ofstream(home + "/blocked") << "x";
    typePath(home + "/blocked/Game");
    ASSERT_TRUE(Click(s.Display(), button->CenterX(), button->CenterY()));
    EXPECT_TRUE(s.WaitForLine("[ERROR] Project not created", 10)) << s.AllStderr();
    EXPECT_FALSE(s.WaitForLine("[probe] frame state=2", 1.5)) << "the editor must not open";
    // The registry file must not even exist, because no earlier step in this test created a
    // project.
    EXPECT_FALSE(fs::exists(home + "/.korvane_projects"));

    // This session ends through the hub's own close control instead of a window-manager close
    // request. It must still exit with code 0.
    auto close = s.WaitForSettledProbe("hub.close", 5);
    ASSERT_TRUE(close);
    ASSERT_TRUE(Click(s.Display(), close->CenterX(), close->CenterY()));
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

TEST_F(ShellE2E, RemoveACardThenAddTheFolderBack) {
    // The folder name differs from the registered name "Listed". The check at the end shows that a
    // project added back is listed under its folder name.
    const std::string root = CopySample(home + "/Kept Folder");
    {
        // The inner block closes the ofstream, which flushes the registry before the editor starts
        // and reads it.
        std::ofstream reg(home + "/.korvane_projects");
        reg << "Listed|" << root << "\n";
    }
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto card = s.WaitForSettledProbe("hub.card.0", 30);
    ASSERT_TRUE(card) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    // Remove through the card's context menu: the list is rewritten, the
    // folder stays.
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY(), 3));
    auto remove = s.WaitForSettledProbe("hub.card.menu.remove", 10);
    ASSERT_TRUE(remove) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), remove->CenterX(), remove->CenterY()));
    // Polls the registry for up to 50 × 100 ms = 5 seconds until it reads as empty, because the
    // hub rewrites it asynchronously.
    for (int i = 0; i < 50 && !ReadAll(home + "/.korvane_projects").empty(); ++i) usleep(100000);
    EXPECT_EQ(ReadAll(home + "/.korvane_projects"), "");
    // Removing a card only edits the list; the project's files on disk must remain.
    EXPECT_TRUE(fs::is_directory(root + "/Assets/Scenes"));

    // Add it back with "Add Existing Project": first a path that is not a
    // folder (refused, logged), then the folder itself (opens the project).
    auto tab = s.WaitForSettledProbe("hub.tab.create", 10);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(Click(s.Display(), tab->CenterX(), tab->CenterY()));
    auto add = s.WaitForSettledProbe("hub.add.button", 10);
    ASSERT_TRUE(add) << s.AllStderr();
    // Each attempt clicks the add button again and waits for the path field and confirm button, so
    // the dialog is reopened every time.
    auto addPath = [&](const std::string& p) {
        ASSERT_TRUE(Click(s.Display(), add->CenterX(), add->CenterY()));
        auto field = s.WaitForSettledProbe("hub.add.path", 10);
        auto confirm = s.WaitForSettledProbe("hub.add.confirm", 10);
        ASSERT_TRUE(field && confirm) << s.AllStderr();
        ASSERT_TRUE(Click(s.Display(), field->CenterX(), field->CenterY()));
        ASSERT_TRUE(Key(s.Display(), "ctrl+a"));
        ASSERT_TRUE(Type(s.Display(), p));
        ASSERT_TRUE(Click(s.Display(), confirm->CenterX(), confirm->CenterY()));
    };
    addPath(home + "/no such folder");
    EXPECT_TRUE(s.WaitForLine("[ERROR] Not a valid directory: " + home + "/no such folder", 10)) << s.AllStderr();
    // Escape is pressed after the refused path, before the second attempt reopens the dialog with
    // the add button.
    ASSERT_TRUE(Key(s.Display(), "Escape"));
    addPath(root);
    ASSERT_TRUE(s.WaitForLine("[INFO] Korvane Editor v" KORVANE_VERSION " - Ready", 20)) << s.AllStderr();
    // The entry is written back under the folder's base name, "Kept Folder", not under the old
    // "Listed".
    EXPECT_EQ(ReadAll(home + "/.korvane_projects"), "Kept Folder|" + root + "\n");
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

// The registry starts with a malformed line. The sample project must still appear as card 0, so
// the hub skips lines it cannot parse instead of failing.
TEST_F(ShellE2E, ClickingACardOpensTheRegisteredProject) {
    const std::string root = CopySample(home + "/Sample Project");
    {
        std::ofstream reg(home + "/.korvane_projects");
        reg << "not a project line\nSample|" << root << "\n";
    }
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto card = s.WaitForSettledProbe("hub.card.0", 30);
    ASSERT_TRUE(card && card->w > 0) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
    // The entity count in the expected line is fixed by the contents of the sample scene.
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene loaded: " + root + "/Assets/Scenes/Default.korvane (21 entities)", 20))
        << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Korvane Editor v" KORVANE_VERSION " - Ready", 10));
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 10));
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}

TEST_F(ShellE2E, ClosingWithUnsavedChangesAsksThenSavesUnderAFreeName) {
    const std::string root = CopySample(home + "/Sample");
    // A scene named Untitled already exists. Saving the new scene must therefore choose a
    // different name and leave this file untouched.
    std::ofstream(root + "/Assets/Scenes/Untitled.korvane") << "someone else's scene";
    std::ofstream(home + "/.korvane_projects") << "Sample|" << root << "\n";
    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto card = s.WaitForSettledProbe("hub.card.0", 30);
    ASSERT_TRUE(card) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 30)) << s.AllStderr();

    // Ctrl+N on a clean scene: a new, unsaved (dirty, pathless) scene.
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
    ASSERT_TRUE(Key(s.Display(), "ctrl+n"));
    ASSERT_TRUE(s.WaitForLine("[INFO] New scene", 10)) << s.AllStderr();

    // The close box asks instead of closing.
    ASSERT_TRUE(s.RequestWindowClose());
    auto save = s.WaitForSettledProbe("unsaved.save", 10);
    ASSERT_TRUE(save) << s.AllStderr();
    // After the close request the editor shows the unsaved-changes dialog and the process is still
    // running.
    EXPECT_TRUE(s.Running());
    ASSERT_TRUE(Click(s.Display(), save->CenterX(), save->CenterY()));
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    EXPECT_EQ(ReadAll(root + "/Assets/Scenes/Untitled.korvane"), "someone else's scene");
    // The new scene is written as Untitled_1, the first free name, and its contents include the
    // scene header.
    EXPECT_NE(ReadAll(root + "/Assets/Scenes/Untitled_1.korvane").find("# Korvane Scene v3"), std::string::npos);
}

TEST_F(ShellE2E, RunningGameSplashesPlaysAndClosesWithoutAsking) {
    const std::string root = CopySample(home + "/Game");
    EditorSession s;
    // The two environment variables start the game runtime on the copied project instead of the
    // hub.
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home,
                         {{"KORVANE_GAME_BUILD", std::string("1")}, {"KORVANE_PROJECT_ROOT", root}}));
    ASSERT_TRUE(s.WaitForLine("[INFO] Game scene loaded: " + root + "/Assets/Scenes/Default.korvane", 30))
        << s.AllStderr();
    // Fade in, hold and fade out take 3.1 s before play starts.
    ASSERT_TRUE(s.WaitForLine("[INFO] Game started", 20)) << s.AllStderr();
    // The pattern matches the window title exactly. A project root ending in "/Game" gives the
    // title "Game".
    ASSERT_TRUE(s.RequestWindowClose("^Game$"));
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    // The scene file must be byte-for-byte identical to the sample in the source tree, showing
    // that playing and closing wrote nothing.
    const std::string before = ReadAll(root + "/Assets/Scenes/Default.korvane");
    EXPECT_EQ(before, ReadAll(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject/Assets/Scenes/Default.korvane"))
        << "a running game never saves";
}

// No fixture and no Xvfb here. The same executable is run once with the game-build variable and
// once without it, and each run must end by itself.
TEST(ShellNoDisplay, BothModesExitWithCodeOne) {
    const std::string home = MakeTempDir("korvane_e2e_nodisplay_");
    const std::string root = home + "/Game";
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);
    struct Case { std::optional<std::string> gameBuild; const char* what; } cases[] = {
        {std::string("1"), "game runtime"},
        {std::nullopt, "editor"},
    };
    for (const Case& c : cases) {
        ProcessOptions o;
        // The display variables are given as nullopt, as is KORVANE_GAME_BUILD in the editor case,
        // which marks a variable to be left out of the child's environment.
        o.env["DISPLAY"] = std::nullopt;
        o.env["WAYLAND_DISPLAY"] = std::nullopt;
        o.env["HOME"] = home;
        o.env["KORVANE_GAME_BUILD"] = c.gameBuild;
        o.env["KORVANE_PROJECT_ROOT"] = root;
        o.timeoutSeconds = 30;
        ProcessResult r = RunProcess({KORVANE_EXE_PATH}, o);
        // A signal of 0 means the process was not killed by a signal such as an abort. Exit code 1
        // is the expected failure when no display is available.
        EXPECT_EQ(r.signal, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    }
    std::error_code ec;
    // Without a fixture this test removes its temporary home itself, ignoring any errors.
    fs::remove_all(home, ec);
}
