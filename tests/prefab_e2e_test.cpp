// Prefabs on the real editor under a private Xvfb: a hierarchy row dragged
// onto the project browser becomes a ".prefab", the file dragged into the
// viewport places an instance (one undo step), and the saved scene stores
// both instances with their links.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/SampleEditor.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

class PrefabE2E : public SampleEditorTest {
protected:
    PrefabE2E() { shots = "/tmp/korvane-prefab-e2e"; }
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(PrefabE2E, DragARowToTheBrowserThenThePrefabIntoTheViewport) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;
    const std::string assets = root + "/Assets";

    // "Health Orb" (5, with its "Ring" child) dragged onto the file list.
    // Selected first: the preview panel it opens settles before the drag.
    auto row = s.WaitForSettledProbe("hierarchy.row.5", 10);
    ASSERT_TRUE(row) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), row->x + 60, row->CenterY()));
    sleep(1);
    row = s.WaitForSettledProbe("hierarchy.row.5", 10);
    auto files = s.WaitForSettledProbe("browser.files", 10);
    ASSERT_TRUE(row && files) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), row->x + 60, row->CenterY(), files->CenterX(), files->y + files->h - 20));
    const std::string prefab = assets + "/Health Orb.prefab";
    ASSERT_TRUE(s.WaitForLine("[INFO] Prefab saved: " + prefab, 10)) << s.AllStderr();
    const std::string text = ReadAll(prefab);
    EXPECT_EQ(text.rfind("# Korvane Prefab v1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"Ring\" 1"), std::string::npos) << "the child, under local id 1\n" << text;

    // The new file dragged from the browser into the viewport.
    auto entry = s.WaitForSettledProbe("browser.entry.Health Orb.prefab", 10);
    auto view = s.WaitForSettledProbe("viewport.image", 10);
    ASSERT_TRUE(entry && view) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), entry->x + 40, entry->CenterY(), view->CenterX() + 80, view->CenterY() + 40));
    ASSERT_TRUE(s.WaitForLine("[INFO] Dropped into viewport: " + prefab, 10)) << s.AllStderr();
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/dropped.png"));

    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    const std::string saved = ReadAll(scene);
    EXPECT_EQ(Count(saved, "prefab \"Health Orb.prefab\"\n"), 2u) << saved;
    EXPECT_EQ(Count(saved, "prefablink "), 4u) << "two instances of two entities\n" << saved;

    // The drop is one undo step.
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Undo: Import Asset To Scene", 10)) << s.AllStderr();
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    for (int i = 0; i < 100 && s.CountLines("[INFO] Scene saved: " + scene) < 2; ++i) usleep(100000);
    ASSERT_EQ(s.CountLines("[INFO] Scene saved: " + scene), 2u) << s.AllStderr();
    EXPECT_EQ(Count(ReadAll(scene), "prefablink "), 2u);

    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}
