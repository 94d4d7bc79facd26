// The inspector end to end, on the real editor under a private Xvfb: open the
// sample project, select the crate in the hierarchy, drag its position in
// the inspector, add a point light through the add-component search, undo
// the three steps, save, and check that the file is the one that was opened
// and reads back to itself. Screenshots of the inspector in the default
// layout are kept under /tmp/korvane-inspector-e2e/.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "tests/support/Process.h"
#include "tests/support/SceneText.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class InspectorE2E : public ::testing::Test {
protected:
    XvfbServer xvfb;
    std::string home;
    std::string shots = "/tmp/korvane-inspector-e2e";

    void SetUp() override {
        home = MakeTempDir("korvane_inspector_e2e_");
        ASSERT_FALSE(home.empty());
        if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
        std::error_code ec;
        fs::create_directories(shots, ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

bool ClickRect(EditorSession& s, const std::optional<ProbeRect>& r) {
    return r && Click(s.Display(), r->CenterX(), r->CenterY());
}

} // namespace

TEST_F(InspectorE2E, DragPositionAddPointLightUndoAndSave) {
    const std::string root = home + "/Sample";
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);
    { std::ofstream(home + "/.korvane_projects") << "Sample|" << root << "\n"; }
    const std::string scene = root + "/Assets/Scenes/Default.korvane";
    const std::string original = ReadAll(scene);

    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
    auto card = s.WaitForProbe("hub.card.0", 30);
    ASSERT_TRUE(card) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(ClickRect(s, card));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene loaded: " + scene, 30)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 20)) << s.AllStderr();
    sleep(2);  // the window takes its editor size; the layout settles

    // Select "Crate" (9) in the hierarchy: the inspector shows its transform.
    ASSERT_TRUE(ClickRect(s, s.WaitForSettledProbe("hierarchy.row.9", 10))) << s.AllStderr();
    auto posX = s.WaitForSettledProbe("vec3.Position.x", 10);
    ASSERT_TRUE(posX) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), posX->CenterX(), posX->CenterY(), posX->CenterX() + 80, posX->CenterY()));
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/inspector.png"));
    EXPECT_GT(ReadImageStats(shots + "/inspector.png").distinctColors, 20u);

    // "+ Add Component", search "point", choose "Light", make it a point light.
    ASSERT_TRUE(ClickRect(s, s.WaitForSettledProbe("inspector.addComponent", 5)));
    ASSERT_TRUE(s.WaitForProbe("inspector.componentSearch", 5)) << s.AllStderr();
    ASSERT_TRUE(Type(s.Display(), "point"));
    sleep(1);
    ASSERT_TRUE(ClickRect(s, s.WaitForSettledProbe("inspector.add.Light", 5))) << s.AllStderr();
    auto type = s.WaitForSettledProbe("combo.lt_type", 10);
    auto view = s.WaitForProbe("inspector.scroll", 5);
    ASSERT_TRUE(type && view) << s.AllStderr();
    // The light's section follows the crate's: scroll until its type shows.
    for (int i = 0; i < 30 && type->y + type->h > view->y + view->h - 4; ++i) {
        ASSERT_TRUE(Xdotool(s.Display(), {"mousemove", std::to_string(view->CenterX()), std::to_string(view->CenterY())}));
        ASSERT_TRUE(Xdotool(s.Display(), {"click", "5"}));
        usleep(150000);
        type = s.WaitForSettledProbe("combo.lt_type", 2);
        ASSERT_TRUE(type);
    }
    ASSERT_TRUE(ClickRect(s, type));
    ASSERT_TRUE(ClickRect(s, s.WaitForSettledProbe("combo.lt_type.1", 5))) << s.AllStderr();
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/inspector-point-light.png"));

    // Three steps, undone newest first; a fourth Ctrl+Z finds nothing.
    for (const char* step : {"Change Light Type", "Add Light", "Change Position"}) {
        ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
        ASSERT_TRUE(s.WaitForLine(std::string("[INFO] Undo: ") + step, 10)) << step << "\n" << s.AllStderr();
    }
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    sleep(1);
    EXPECT_EQ(s.CountLines("[INFO] Undo:"), 3u) << s.AllStderr();

    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();

    // The sample is hand-written; compare with it as this editor writes it.
    const std::string originalPath = home + "/original.korvane";
    { std::ofstream(originalPath) << original; }
    ASSERT_TRUE(LoadScene(originalPath.c_str()));
    const std::string normalizedPath = home + "/normalized.korvane";
    ASSERT_TRUE(SaveScene(normalizedPath.c_str()));
    const std::string normalized = ReadAll(normalizedPath);
    const std::string saved = ReadAll(scene);
    EXPECT_EQ(EntityBlock(saved, 9), EntityBlock(normalized, 9)) << "the crate is as it was";
    // Only the scene state differs: it remembers the crate as selected.
    EXPECT_EQ(WithoutLines(saved, {"scene_state "}), WithoutLines(normalized, {"scene_state "}))
        << "nothing else changed either";

    // The saved file reads back to the same file.
    ASSERT_TRUE(LoadScene(scene.c_str()));
    const std::string again = home + "/again.korvane";
    ASSERT_TRUE(SaveScene(again.c_str()));
    EXPECT_EQ(ReadAll(again), saved);
}
