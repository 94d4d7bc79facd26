// The editing session end to end, on the real editor under a private Xvfb:
// open the sample project, select an entity by clicking it in the viewport,
// drag the move gizmo (one "Move Entity" undo step), undo with Ctrl+Z,
// re-parent by dragging a hierarchy row, save with Ctrl+S and check that
// the saved file reads back to the same file. A second session creates,
// undoes, redoes, renames and re-parents a cube and throws it all away with
// "Don't Save"; a third is killed after its autosave and offers the edits
// back when the project is opened again. Screenshots of the editor in its
// default layout are kept under /tmp/korvane-editor-e2e/.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/KorvaneMath.h"
#include "tests/support/SampleEditor.h"
#include "tests/support/SceneText.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// The latest rectangle of a probe once it differs from `from` by more than
// `minMove` pixels (or the latest one at the timeout).
std::optional<ProbeRect> WaitForProbeMove(EditorSession& s, const std::string& name, const ProbeRect& from,
                                          int minMove, double timeoutSeconds) {
    std::optional<ProbeRect> r;
    for (double waited = 0; waited < timeoutSeconds; waited += 0.2) {
        r = s.WaitForProbe(name, 1);
        if (r && std::abs(r->CenterX() - from.CenterX()) + std::abs(r->CenterY() - from.CenterY()) > minMove)
            return r;
        usleep(200000);
    }
    return r;
}

// Waits for a line containing text among those that arrive after the first
// `from` lines (earlier frames print the same texts).
bool WaitForLineAfter(EditorSession& s, size_t from, const std::string& text, double timeoutSeconds) {
    for (double waited = 0; waited < timeoutSeconds; waited += 0.1) {
        const std::vector<std::string> lines = s.Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return true;
        usleep(100000);
    }
    return false;
}

// Creates a cube with the hierarchy's "+ Create" menu; its row, once drawn.
std::optional<ProbeRect> CreateCube(EditorSession& s, int id) {
    auto create = s.WaitForSettledProbe("hierarchy.create", 10);
    if (!create || !Click(s.Display(), create->CenterX(), create->CenterY())) return std::nullopt;
    auto cube = s.WaitForSettledProbe("hierarchy.create.Cube", 10);
    if (!cube || !Click(s.Display(), cube->CenterX(), cube->CenterY())) return std::nullopt;
    return s.WaitForProbe("hierarchy.row." + std::to_string(id), 10);
}

class EditorE2E : public SampleEditorTest {
protected:
    EditorE2E() { shots = "/tmp/korvane-editor-e2e"; }
};

} // namespace

TEST_F(EditorE2E, SelectMoveUndoReparentAndSave) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/default-layout.png"));
    EXPECT_GT(ReadImageStats(shots + "/default-layout.png").distinctColors, 20u);

    // Click the player in the viewport.
    auto image = s.WaitForProbe("viewport.image", 10);
    ASSERT_TRUE(image && image->w > 200 && image->h > 200) << s.AllStderr();
    auto player = s.WaitForProbe("viewport.ent.4", 10);
    ASSERT_TRUE(player) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), player->CenterX(), player->CenterY()));
    ASSERT_TRUE(s.WaitForLine("[DEBUG] Selected under cursor: Player", 10)) << s.AllStderr();

    // Drag the move gizmo's X arrow.
    auto arrow = s.WaitForProbe("viewport.gizmo.0", 10);
    ASSERT_TRUE(arrow) << s.AllStderr();
    sleep(1);
    arrow = s.WaitForProbe("viewport.gizmo.0", 1);
    ASSERT_TRUE(DragMouse(s.Display(), arrow->CenterX(), arrow->CenterY(), arrow->CenterX() + 90, arrow->CenterY() + 10));
    auto moved = WaitForProbeMove(s, "viewport.ent.4", *player, 20, 10);
    ASSERT_TRUE(moved);
    EXPECT_GT(std::abs(moved->CenterX() - player->CenterX()) + std::abs(moved->CenterY() - player->CenterY()), 20)
        << "the player moved on screen";
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/after-move.png"));

    // One undo step restores it; a second Ctrl+Z finds nothing more.
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Undo: Move Entity", 10)) << s.AllStderr();
    auto back = WaitForProbeMove(s, "viewport.ent.4", *moved, 20, 10);
    ASSERT_TRUE(back);
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    sleep(1);
    EXPECT_EQ(s.CountLines("[INFO] Undo:"), 1u) << "exactly one undo step for the drag";
    EXPECT_LE(std::abs(back->CenterX() - player->CenterX()) + std::abs(back->CenterY() - player->CenterY()), 2);

    // Re-parent "Health Orb" (5) under "Player" (4) in the hierarchy.
    auto orbRow = s.WaitForProbe("hierarchy.row.5", 10);
    auto playerRow = s.WaitForProbe("hierarchy.row.4", 10);
    ASSERT_TRUE(orbRow && playerRow) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), orbRow->x + 60, orbRow->CenterY(), playerRow->x + 60, playerRow->CenterY()));
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/after-reparent.png"));

    // Save and read back.
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    EXPECT_EQ(s.CountLines("[INFO] Scene saved:"), 1u);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/after-save.png"));
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();

    const std::string originalPath = home + "/original.korvane";
    const std::string normalized = NormalizedOriginal();
    const std::string saved = ReadAll(scene);
    const std::string orb = EntityBlock(saved, 5);
    ASSERT_FALSE(orb.empty()) << saved;
    EXPECT_EQ(orb.rfind("entity 5 \"Health Orb\" 4 ", 0), 0u) << orb;
    const std::string orbBefore = EntityBlock(normalized, 5);
    const std::string oldHead = "entity 5 \"Health Orb\" -1 ";
    ASSERT_EQ(orbBefore.rfind(oldHead, 0), 0u) << orbBefore;
    // Re-parenting keeps the orb where it was in the world: its local
    // transform changes into the player's space, nothing else does.
    ASSERT_TRUE(LoadScene(originalPath.c_str()));
    const Entity* orbOld = GetEnt(5);
    ASSERT_NE(orbOld, nullptr);
    const Vec3 worldBefore = EntityWorldPos(*orbOld);
    ASSERT_TRUE(LoadScene(scene.c_str()));
    const Entity* orbNew = GetEnt(5);
    ASSERT_NE(orbNew, nullptr);
    EXPECT_EQ(orbNew->parent, 4);
    const Vec3 worldAfter = EntityWorldPos(*orbNew);
    EXPECT_NEAR(worldAfter.x, worldBefore.x, 1e-4);
    EXPECT_NEAR(worldAfter.y, worldBefore.y, 1e-4);
    EXPECT_NEAR(worldAfter.z, worldBefore.z, 1e-4);
    auto withoutTransform = [](const std::string& block) {
        // The entity line carries the parent.
        return WithoutLines(block.substr(block.find('\n') + 1), {"transform ", "scriptmeta ", "scriptfield "});
    };
    EXPECT_EQ(withoutTransform(orb), withoutTransform(orbBefore)) << "only the parent and the local transform changed";
    // The inspector parses the exports of the scripts it shows, so the saved
    // file may carry their values; the rest of each block is unchanged.
    auto withoutMeta = [](const std::string& block) { return WithoutLines(block, {"scriptmeta ", "scriptfield "}); };
    EXPECT_EQ(withoutMeta(EntityBlock(saved, 4)), withoutMeta(EntityBlock(normalized, 4)))
        << "the undone move left the player as it was";
    EXPECT_EQ(withoutMeta(EntityBlock(saved, 6)), withoutMeta(EntityBlock(normalized, 6)));

    EXPECT_EQ(Resaved(scene), saved) << "the saved file reads back to itself";
}

// Create a cube, Enter in its name field (which has the keyboard), undo and
// redo it, rename it with F2, re-parent it (it stays where it is on screen),
// then close with "Don't Save": the scene file is as it was.
TEST_F(EditorE2E, CreateUndoRedoRenameReparentAndDiscard) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;

    // The sample's next id is 22.
    size_t mark = s.Lines().size();
    auto row = CreateCube(s, 22);
    ASSERT_TRUE(row) << s.AllStderr();
    ASSERT_TRUE(WaitForLineAfter(s, mark, "| 22 entities |", 10));
    // The new entity's name field has the keyboard: Enter leaves it as it
    // is and records nothing, so the next undo is the creation itself.
    usleep(500000);
    ASSERT_TRUE(Key(s.Display(), "Return"));
    usleep(500000);
    mark = s.Lines().size();
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    ASSERT_TRUE(WaitForLineAfter(s, mark, "[INFO] Undo: Create Cube", 10)) << s.AllStderr();
    ASSERT_TRUE(WaitForLineAfter(s, mark, "| 21 entities |", 10)) << "the cube is gone";
    mark = s.Lines().size();
    ASSERT_TRUE(Key(s.Display(), "ctrl+shift+z"));
    ASSERT_TRUE(WaitForLineAfter(s, mark, "[INFO] Redo: Create Cube", 10)) << s.AllStderr();
    ASSERT_TRUE(WaitForLineAfter(s, mark, "| 22 entities |", 10)) << "the cube is back";

    // F2 on the selected row, a new name, Enter.
    row = s.WaitForSettledProbe("hierarchy.row.22", 10);
    ASSERT_TRUE(row);
    ASSERT_TRUE(Click(s.Display(), row->x + 60, row->CenterY()));
    usleep(500000);
    ASSERT_TRUE(Key(s.Display(), "F2"));
    ASSERT_TRUE(s.WaitForProbe("hierarchy.rename", 10));
    usleep(300000);
    ASSERT_TRUE(Type(s.Display(), "Box"));
    ASSERT_TRUE(Key(s.Display(), "Return"));
    ASSERT_TRUE(s.WaitForLine("[probe] text hierarchy.row.22 Box", 10)) << s.AllStderr();

    // Re-parent it under the scaled "Health Orb" (5): the cube keeps its place.
    auto before = s.WaitForSettledProbe("viewport.ent.22", 10);
    auto orbRow = s.WaitForSettledProbe("hierarchy.row.5", 10);
    row = s.WaitForSettledProbe("hierarchy.row.22", 10);
    ASSERT_TRUE(before && orbRow && row) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), row->x + 60, row->CenterY(), orbRow->x + 60, orbRow->CenterY()));
    sleep(1);
    mark = s.Lines().size();
    ASSERT_TRUE(Key(s.Display(), "ctrl+z"));
    ASSERT_TRUE(WaitForLineAfter(s, mark, "[INFO] Undo: Reparent Entity", 10)) << "the drop was one step";
    ASSERT_TRUE(Key(s.Display(), "ctrl+shift+z"));
    ASSERT_TRUE(WaitForLineAfter(s, mark, "[INFO] Redo: Reparent Entity", 10));
    sleep(1);
    auto after = s.WaitForProbe("viewport.ent.22", 5);
    ASSERT_TRUE(after);
    EXPECT_LE(std::abs(after->CenterX() - before->CenterX()) + std::abs(after->CenterY() - before->CenterY()), 2)
        << "the cube stays where it was on screen";
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/before-dont-save.png"));

    // Close and throw the changes away.
    ASSERT_TRUE(s.RequestWindowClose());
    auto dontSave = s.WaitForSettledProbe("unsaved.dontsave", 10);
    ASSERT_TRUE(dontSave) << s.AllStderr();
    ASSERT_TRUE(Click(s.Display(), dontSave->CenterX(), dontSave->CenterY()));
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
    EXPECT_EQ(ReadAll(scene), original) << "nothing was written";
    EXPECT_FALSE(fs::exists(scene + ".bak"));
    EXPECT_FALSE(fs::exists(root + "/Library/Recovery/Assets/Scenes/Default.korvane"));
}

// An editor killed after its autosave: the scene file is untouched, and
// opening the project again offers the edits back; "Recover" loads them and
// a real save writes them and removes the copy.
TEST_F(EditorE2E, AKilledEditorOffersItsAutosavedEditsBack) {
    const std::string copy = root + "/Library/Recovery/Assets/Scenes/Default.korvane";
    {
        EditorSession s;
        OpenSample(s);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CreateCube(s, 22)) << s.AllStderr();
        // Untouched, the editor sleeps between frames; the autosave still
        // comes after 30 s of unsaved changes.
        Xdotool(s.Display(), {"mousemove", "5", "995"});
        bool written = false;
        for (int i = 0; i < 500 && !written; ++i) {
            usleep(100000);
            written = fs::exists(copy);
        }
        ASSERT_TRUE(written) << "no recovery copy after 50 s";
        usleep(500000);  // the copy is renamed into place whole; let the log catch up
        s.Kill();
    }
    EXPECT_EQ(ReadAll(scene), original) << "the autosave never writes the scene file";
    ASSERT_NE(ReadAll(copy).find("\"Cube\""), std::string::npos);

    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;
    auto recover = s.WaitForSettledProbe("recovery.recover", 10);
    ASSERT_TRUE(recover) << s.AllStderr();
    const size_t mark = s.Lines().size();
    ASSERT_TRUE(Click(s.Display(), recover->CenterX(), recover->CenterY()));
    ASSERT_TRUE(WaitForLineAfter(s, mark, "| 22 entities |", 10)) << s.AllStderr();
    EXPECT_EQ(ReadAll(scene), original) << "recovering writes nothing until the user saves";
    ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
    EXPECT_NE(ReadAll(scene).find("\"Cube\""), std::string::npos);
    EXPECT_FALSE(fs::exists(copy)) << "a real save removes the copy";
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}
