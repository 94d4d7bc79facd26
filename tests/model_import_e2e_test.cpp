// A model import end to end on the real editor under Xvfb: an OBJ and its
// MTL are dropped on the window (through the KORVANE_TEST_DROP seam, as if
// dragged from the desktop); the OBJ is selected, so the preview starts its
// conversion, and then dragged into the viewport before that conversion
// ends: the first drag lands, at the point it was dropped, when the
// "Model Import" window reaches "Complete"; the hierarchy shows the model's
// nodes, and one undo removes them all.
//
// Blender is the stand-in of tests/support/ImportFixtures.h; with
// KORVANE_E2E_REAL_BLENDER=1 the real one converts the cube instead.
// Screenshots go to /tmp/korvane-import-e2e/.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ImportFixtures.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

std::set<int> HierarchyRowIds(EditorSession& s) {
    std::set<int> ids;
    const std::string key = "[probe] rect hierarchy.row.";
    for (const std::string& line : s.Lines()) {
        const size_t at = line.find(key);
        if (at != std::string::npos) ids.insert(std::atoi(line.c_str() + at + key.size()));
    }
    return ids;
}

// Row ids that appeared since `before`, waiting until there are at least n.
std::set<int> NewRows(EditorSession& s, const std::set<int>& before, size_t n, double timeoutSeconds) {
    std::set<int> added;
    for (double waited = 0; waited < timeoutSeconds; waited += 0.2) {
        added.clear();
        for (int id : HierarchyRowIds(s))
            if (!before.count(id)) added.insert(id);
        if (added.size() >= n) break;
        usleep(200000);
    }
    return added;
}

}  // namespace

TEST(ModelImportE2E, DropDragConvertUndo) {
    XvfbServer xvfb;
    const std::string home = MakeTempDir("korvane_import_e2e_");
    ASSERT_FALSE(home.empty());
    if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
    const std::string shots = "/tmp/korvane-import-e2e";
    fs::create_directories(shots);

    const std::string root = home + "/Sample";
    fs::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root, fs::copy_options::recursive);
    { std::ofstream(home + "/.korvane_projects") << "Sample|" << root << "\n"; }
    const std::string desk = home + "/Desktop";
    WriteObjCube(desk, "cube");
    std::ofstream(desk + "/cube.glb", std::ios::binary) << TwoMaterialCubeGlb();

    std::map<std::string, std::optional<std::string>> env = {
        {"KORVANE_TEST_DROP", desk + "/cube.obj\n" + desk + "/cube.mtl"},
        {"KORVANE_STUB_GLB", desk + "/cube.glb"},
        {"KORVANE_STUB_DELAY", "3"},  // the drag comes while it converts
        {"KORVANE_FORCE_REIMPORT", std::nullopt},
        {"KORVANE_IMPORT_PROFILE", std::nullopt},
    };
    const char* real = std::getenv("KORVANE_E2E_REAL_BLENDER");
    if (!real || std::string(real) != "1") env["KORVANE_BLENDER"] = WriteStubBlender(home);

    EditorSession s;
    ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home, env, {"--test-seams"}));
    auto card = s.WaitForProbe("hub.card.0", 30);
    ASSERT_TRUE(card) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
    ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 30)) << s.AllStderr();

    // The desktop drop: both files copied into Assets.
    ASSERT_TRUE(s.WaitForLine("[INFO] Imported 2 external items into Project Browser", 10)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Added file to project: " + root + "/Assets/cube.obj", 1));
    EXPECT_TRUE(fs::exists(root + "/Assets/cube.mtl"));
    sleep(2);  // the editor window takes its size; the layout settles
    const std::set<int> rowsBefore = HierarchyRowIds(s);
    ASSERT_FALSE(rowsBefore.empty()) << s.AllStderr();

    // Select the OBJ: the preview converts it (without making entities).
    auto item = s.WaitForSettledProbe("browser.entry.cube.obj", 10);
    auto image = s.WaitForSettledProbe("viewport.image", 10);
    ASSERT_TRUE(item && image) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), item->CenterX(), item->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Import started in background: " + root + "/Assets/cube.obj", 10))
        << s.AllStderr();
    // The first drag into the viewport, off-centre, while it converts.
    const int dropX = image->x + image->w * 7 / 10, dropY = image->y + image->h * 2 / 3;
    ASSERT_TRUE(DragMouse(s.Display(), item->CenterX(), item->CenterY(), dropX, dropY));
    ASSERT_TRUE(s.WaitForLine("[INFO] Model import running; the drop lands when it finishes: " + root +
                                  "/Assets/cube.obj",
                              10))
        << s.AllStderr();
    if (s.WaitForLine("[probe] text import.stage Opening Blender source", 10)) {
        usleep(400000);  // a frame or two to reach the screen
        EXPECT_TRUE(Screenshot(s.Display(), shots + "/converting.png"));
    }
    ASSERT_TRUE(s.WaitForLine("[probe] text import.stage Complete", 60)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Background model import finished: ", 10));
    ASSERT_TRUE(s.WaitForLine("[INFO] Imported hierarchy: " + root + "/Assets/cube.obj (1 child nodes, 2 material assets)",
                              10))
        << s.AllStderr();
    auto close = s.WaitForSettledProbe("import.close", 10);
    ASSERT_TRUE(close);
    ASSERT_TRUE(Click(s.Display(), close->CenterX(), close->CenterY()));

    // The root row, then its node, then the node's two material slots.
    std::set<int> added = NewRows(s, rowsBefore, 1, 10);
    ASSERT_EQ(added.size(), 1u) << s.AllStderr();
    const int rootId = *added.begin();
    // It stands where it was dropped: on the ground under the mouse.
    auto placed = s.WaitForSettledProbe("viewport.ent." + std::to_string(rootId), 10);
    ASSERT_TRUE(placed) << s.AllStderr();
    EXPECT_NEAR(placed->CenterX(), dropX, 4);
    EXPECT_NEAR(placed->CenterY(), dropY, 4);
    auto rootRow = s.WaitForSettledProbe("hierarchy.row." + std::to_string(rootId), 10);
    ASSERT_TRUE(rootRow);
    ASSERT_TRUE(Click(s.Display(), rootRow->x + 8, rootRow->CenterY()));  // the arrow
    added = NewRows(s, rowsBefore, 2, 10);
    ASSERT_EQ(added.size(), 2u) << s.AllStderr();
    auto nodeRow = s.WaitForSettledProbe("hierarchy.row." + std::to_string(rootId + 1), 10);
    ASSERT_TRUE(nodeRow);
    ASSERT_TRUE(Click(s.Display(), nodeRow->x + 8 + (nodeRow->x - rootRow->x), nodeRow->CenterY()));
    added = NewRows(s, rowsBefore, 4, 10);
    EXPECT_EQ(added.size(), 4u) << "root, node Cube, Cube / Red, Cube / Blue";
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/imported-model.png"));

    // One undo removes the whole hierarchy.
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Undo: Import Model Asset", 10)) << s.AllStderr();
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    const std::string scene = root + "/Assets/Scenes/Default.korvane";
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    const std::string saved = ReadAll(scene);
    EXPECT_EQ(saved.find("Cube / Red"), std::string::npos);
    EXPECT_EQ(saved.find("Library/Imported"), std::string::npos);
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    std::error_code ec;
    fs::remove_all(home, ec);
}
