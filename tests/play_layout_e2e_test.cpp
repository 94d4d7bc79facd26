// Playing and editing without the editor getting in the way, on the real
// executable under a private Xvfb with the sample project: Play brings the
// Game tab forward, wide in the centre; dragging a splitter during play does
// not give the game the mouse (its view does not turn); one click on Stop
// stops. Then typing "120" into a number field after a single click goes into
// the field: the view mode stays, and Backspace deletes nothing.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "tests/support/SampleEditor.h"
#include "tests/support/XSession.h"

using namespace korvane::test;

namespace {

class PlayLayoutE2E : public SampleEditorTest {
protected:
    PlayLayoutE2E() { shots = "/tmp/korvane-play-layout-e2e"; }

    // The text of the last "[probe] text <name> ..." line so far.
    static std::string LastProbeText(EditorSession& s, const std::string& name) {
        const std::string prefix = "[probe] text " + name + " ";
        std::string last;
        for (const std::string& line : s.Lines()) {
            const size_t at = line.find(prefix);
            if (at != std::string::npos) last = line.substr(at + prefix.size());
        }
        return last;
    }
    static size_t LinesAfter(EditorSession& s, size_t mark, const std::string& text) {
        const std::vector<std::string> lines = s.Lines();
        size_t n = 0;
        for (size_t i = mark; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(PlayLayoutE2E, GameTabInFrontSplittersStayTheEditorsStopStopsTypingStaysInTheField) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;

    // Play: the Game tab comes forward, as wide as the scene view was.
    auto play = s.WaitForSettledProbe("viewport.play", 10);
    auto view = s.WaitForSettledProbe("dock.window.Viewport", 10);
    ASSERT_TRUE(play && view) << s.AllStderr();
    size_t mark = s.LineCount();
    ASSERT_TRUE(Click(s.Display(), play->CenterX(), play->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode started", 10)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLineAfter("[probe] text dock.shown.Game 1", mark, 10)) << s.AllStderr();
    auto game = s.WaitForSettledProbe("dock.window.Game", 10);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->w, view->w) << "the Game tab shares the Viewport's node";
    EXPECT_GT(game->w, 800);
    EXPECT_EQ(LastProbeText(s, "game.status"), "Playing - Mouse Free") << "the mouse stays the editor's";
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/playing.png"));

    // Drag the splitter left of the Game tab: the column resizes, the game's
    // view does not turn and the game never takes the mouse.
    auto hierarchy = s.WaitForProbe("dock.window.Hierarchy", 5);
    ASSERT_TRUE(hierarchy);
    const std::string looking = LastProbeText(s, "game.view");
    ASSERT_FALSE(looking.empty()) << s.AllStderr();
    const int splitX = (hierarchy->x + hierarchy->w + game->x) / 2;
    const int splitY = game->y + game->h / 2;
    mark = s.LineCount();
    ASSERT_TRUE(DragMouse(s.Display(), splitX, splitY, splitX + 120, splitY + 40));
    sleep(1);
    auto widened = s.WaitForSettledProbe("dock.window.Game", 10);
    ASSERT_TRUE(widened);
    EXPECT_GT(widened->x, game->x + 60) << "the splitter moved";
    EXPECT_EQ(LastProbeText(s, "game.view"), looking) << "the game's view did not turn";
    EXPECT_EQ(LinesAfter(s, mark, "game.status Playing - Mouse Captured"), 0u);

    // One click on Stop stops, and the Viewport comes back.
    auto stop = s.WaitForProbe("game.stop", 5);
    ASSERT_TRUE(stop);
    mark = s.LineCount();
    ASSERT_TRUE(Click(s.Display(), stop->CenterX(), stop->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[INFO] Play mode stopped: Stop", 5)) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLineAfter("[probe] text dock.shown.Viewport 1", mark, 10)) << s.AllStderr();

    // Select the player in the hierarchy; one click on its Position X field,
    // then "120" and Return: the digits go into the field.
    auto row = s.WaitForSettledProbe("hierarchy.row.4", 10);
    ASSERT_TRUE(row) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), row->CenterX(), row->CenterY()));
    auto field = s.WaitForSettledProbe("vec3.Position.x", 10);
    ASSERT_TRUE(field) << s.AllStderr();
    const std::string mode = LastProbeText(s, "viewport.viewMode");
    ASSERT_FALSE(mode.empty());
    mark = s.LineCount();
    ASSERT_TRUE(Click(s.Display(), field->CenterX(), field->CenterY()));
    usleep(300000);
    ASSERT_TRUE(Key(s.Display(), "ctrl+a"));
    ASSERT_TRUE(Type(s.Display(), "120"));
    ASSERT_TRUE(Key(s.Display(), "Return"));
    sleep(1);
    EXPECT_EQ(LastProbeText(s, "viewport.viewMode"), mode) << "the digits reached no shortcut";
    // Backspace with the entity selected and no field active deletes nothing.
    ASSERT_TRUE(Key(s.Display(), "BackSpace"));
    sleep(1);
    EXPECT_EQ(LinesAfter(s, mark, "[INFO] Deleted"), 0u) << s.AllStderr();

    mark = s.LineCount();
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLineAfter("[INFO] Scene saved: " + scene, mark, 10)) << s.AllStderr();
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    ASSERT_TRUE(LoadScene(scene.c_str()));
    const Entity* player = GetEnt(4);
    ASSERT_TRUE(player);
    EXPECT_FLOAT_EQ(player->transform.position.x, 120.0f);
}
