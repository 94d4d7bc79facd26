// The per-project layout end to end, on the real editor under a private
// Xvfb: open the sample project, dock the Console into the Hierarchy's node
// by dragging its tab, zoom the viewport camera, close; reopen the project
// and find the Console where it was left and the camera showing the scene
// as it did. The reopened editor's screenshot is kept under
// /tmp/korvane-layout-e2e/.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/shell/LayoutState.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class LayoutE2E : public ::testing::Test {
protected:
    XvfbServer xvfb;
    std::string home;
    std::string root;
    std::string shots = "/tmp/korvane-layout-e2e";

    void SetUp() override {
        home = MakeTempDir("korvane_layout_e2e_");
        ASSERT_FALSE(home.empty());
        if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
        root = home + "/Sample";
        fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);
        std::ofstream(home + "/.korvane_projects") << "Sample|" << root << "\n";
        std::error_code ec;
        fs::create_directories(shots, ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // From the hub into the editor, once its window and layout have settled.
    void OpenProject(EditorSession& s) {
        ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
        auto card = s.WaitForProbe("hub.card.0", 30);
        ASSERT_TRUE(card) << s.AllStderr();
        ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
        ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
        ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 30)) << s.AllStderr();
        sleep(2);
    }
};

bool Near(const ProbeRect& a, const ProbeRect& b, int tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.w - b.w) <= tolerance && std::abs(a.h - b.h) <= tolerance;
}

} // namespace

TEST_F(LayoutE2E, DockedPanelsAndCameraComeBackWithTheProject) {
    ProbeRect console, orb;
    {
        EditorSession s;
        OpenProject(s);
        if (HasFatalFailure()) return;
        auto tab = s.WaitForSettledProbe("dock.tab.Console", 10);
        auto hierarchy = s.WaitForSettledProbe("dock.window.Hierarchy", 10);
        auto consoleBefore = s.WaitForProbe("dock.window.Console", 10);
        ASSERT_TRUE(tab && hierarchy && consoleBefore) << s.AllStderr();
        ASSERT_FALSE(Near(*consoleBefore, *hierarchy, 8)) << "the Console starts in a node of its own";

        // Drop the Console's tab in the middle of the Hierarchy: it joins that node.
        ASSERT_TRUE(DragMouse(s.Display(), tab->CenterX(), tab->CenterY(), hierarchy->CenterX(), hierarchy->CenterY()));
        sleep(1);
        auto moved = s.WaitForSettledProbe("dock.window.Console", 10);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(Near(*moved, *s.WaitForProbe("dock.window.Hierarchy", 5), 8))
            << "Console at " << moved->x << "," << moved->y << " " << moved->w << "x" << moved->h;
        console = *moved;

        // Zoom the editor camera with the wheel over the viewport.
        auto image = s.WaitForProbe("viewport.image", 10);
        auto before = s.WaitForSettledProbe("viewport.ent.5", 10);
        ASSERT_TRUE(image && before) << s.AllStderr();
        ASSERT_TRUE(Xdotool(s.Display(), {"mousemove", std::to_string(image->CenterX()), std::to_string(image->CenterY())}));
        ASSERT_TRUE(Xdotool(s.Display(), {"click", "--repeat", "4", "--delay", "80", "4"}));
        sleep(2);
        auto after = s.WaitForSettledProbe("viewport.ent.5", 10);
        ASSERT_TRUE(after);
        ASSERT_NE(*after, *before) << "the wheel moved the camera";
        orb = *after;

        ASSERT_TRUE(s.RequestWindowClose());
        EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    }
    EXPECT_TRUE(EditorIniLooksDocked((root + "/Library/editor_layout.ini").c_str()));

    EditorSession s;
    OpenProject(s);
    if (HasFatalFailure()) return;
    auto consoleAgain = s.WaitForSettledProbe("dock.window.Console", 10);
    ASSERT_TRUE(consoleAgain) << s.AllStderr();
    EXPECT_TRUE(Near(*consoleAgain, console, 4)) << "the Console stays docked where it was left";
    auto orbAgain = s.WaitForSettledProbe("viewport.ent.5", 10);
    ASSERT_TRUE(orbAgain);
    EXPECT_TRUE(Near(*orbAgain, orb, 3)) << "the camera shows the scene as it did";
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/reopened.png"));
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}
