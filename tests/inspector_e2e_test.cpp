// The inspector end to end, on the real editor under a private Xvfb: open the
// sample project, select the crate in the hierarchy, drag its position in
// the inspector, add a point light through the add-component search, undo
// the three steps, save, and check that the file is the one that was opened
// and reads back to itself. Screenshots of the inspector in the default
// layout are kept under /tmp/korvane-inspector-e2e/.

#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/SampleEditor.h"
#include "tests/support/SceneText.h"

using namespace korvane::test;

namespace {

class InspectorE2E : public SampleEditorTest {
protected:
    InspectorE2E() { shots = "/tmp/korvane-inspector-e2e"; }
};

bool ClickRect(EditorSession& s, const std::optional<ProbeRect>& r) {
    return r && Click(s.Display(), r->CenterX(), r->CenterY());
}

} // namespace

TEST_F(InspectorE2E, DragPositionAddPointLightUndoAndSave) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;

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

    const std::string normalized = NormalizedOriginal();
    const std::string saved = ReadAll(scene);
    EXPECT_EQ(EntityBlock(saved, 9), EntityBlock(normalized, 9)) << "the crate is as it was";
    // Only the scene state differs: it remembers the crate as selected.
    EXPECT_EQ(WithoutLines(saved, {"scene_state "}), WithoutLines(normalized, {"scene_state "}))
        << "nothing else changed either";
    EXPECT_EQ(Resaved(scene), saved) << "the saved file reads back to itself";
}
