// The project browser and preview panels in headless Dear ImGui frames with
// synthetic input: click versus double click in the grid and the table,
// renaming by typing and Enter (from the context menu), Escape, leaving the
// field, dragging a tile onto a folder tile, deleting with confirmation, and
// the preview's size rule and text listing.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_internal.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/project/ProjectFileOps.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/browser/PreviewPanel.h"
#include "editor/ui/browser/ProjectBrowserPanel.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/UiProbe.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/LogLines.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::EnvGuard;
using korvane::test::Exists;
using korvane::test::HeadlessUi;
using korvane::test::ReadAll;
using korvane::test::LoggedLine;
using korvane::test::TempTree;

std::string s_openedScript;

// Fixture that points the project root at a temporary tree holding Assets with a Models folder,
// notes.txt and mover.fs. It resets the browser, selection, hooks, probes and log, then draws
// ProjectBrowserPanel in an 800 by 600 window inside a 900 by 700 headless frame.
class BrowserPanel : public ::testing::Test {
protected:
    TempTree tree;
    // Restores HOME after each test; SetUp points HOME inside the tree, so a delete lands in a
    // trash folder under tree/home, where the delete test reads it back.
    EnvGuard home{"HOME", nullptr};
    std::string assets;
    // Held by pointer so it is built at the end of SetUp and destroyed first in TearDown, before
    // the hooks and the project root it draws against are cleared.
    std::unique_ptr<HeadlessUi> ui;

    void SetUp() override {
        setenv("HOME", (tree / "home").c_str(), 1);
        // Clears the shared scene, so entities left by another test do not count as users of a
        // file here (see AFileInUseAsksBeforeItMovesOrGoes).
        korvane::test::ResetSceneModel();
        // snprintf bounds the copy to the fixed g_projectRoot buffer and always terminates it.
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
        assets = tree.Mkdir("Assets");
        tree.Mkdir("Assets/Models");
        tree.Write("Assets/notes.txt", "NOTES");
        tree.Write("Assets/mover.fs", "return function(self, dt) end\n");
        // The browser state and any rename in progress are globals, so both are reset or a test
        // would start inside the previous test's folder or field.
        g_projectBrowser = ProjectBrowserState();
        ProjectBrowserEndRename();
        g_showAssets = true;
        g_editorHooks = EditorHooks();
        s_openedScript.clear();
        // A captureless lambda converts to the hook type; it records the path instead of opening
        // an editor.
        g_editorHooks.openScriptInEditor = [](const char* p) { s_openedScript = p; };
        // Probes record the rectangles of drawn items by name; clearing them makes At find only
        // items drawn in this test's frames.
        UiProbeClear();
        LogClear();
        ui = std::make_unique<HeadlessUi>(ImVec2(900, 700));
        ui->ownWindow = false;
        // The window's position and size are set before every ProjectBrowserPanel call, so probe
        // coordinates are the same in every frame.
        ui->draw = [] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ProjectBrowserPanel();
        };
    }
    void TearDown() override {
        ui.reset();
        g_editorHooks = EditorHooks();
        // An empty root means no project is open for whatever runs next.
        g_projectRoot[0] = '\0';
        ProjectBrowserEndRename();
    }

    // Returns a point inside a probe's rectangle: at most 20 px in from its left edge (half its
    // width, capped at 40) and centred vertically. For example, a table row at x=10 with w=600 and
    // h=20 gives (30, y+10), on the name rather than the middle of the wide row.
    ImVec2 At(const std::string& probe) {
        float x, y, w, h;
        EXPECT_TRUE(UiProbeFind(probe.c_str(), &x, &y, &w, &h)) << probe;
        return ImVec2(x + std::min(w, 40.0f) / 2, y + h / 2);
    }
    // Entries are probed as "browser.entry." followed by the file name, e.g.
    // "browser.entry.notes.txt".
    ImVec2 Entry(const std::string& name) { return At("browser.entry." + name); }
    // Presses and releases mouse button 1, ImGui's right button, on separate frames; the two
    // further frames let the popup that opens be drawn and probed before a test clicks its items.
    void RightClick(ImVec2 p) {
        ui->MoveTo(p);
        ImGui::GetIO().AddMouseButtonEvent(1, true);
        ui->Frame();
        ImGui::GetIO().AddMouseButtonEvent(1, false);
        ui->Frames(2);
    }
    // Two clicks on the same point, then one more frame in which the panel reacts to the double
    // click.
    void DoubleClick(ImVec2 p) {
        ui->Click(p);
        ui->Click(p);
        ui->Frame();
    }
};

// In grid view a single click selects the file, drops any entity selection to -1 and shows the
// preview panel. A double click opens a script through the hook, while one on a folder navigates
// and pushes the old folder onto the back history.
TEST_F(BrowserPanel, GridSelectsOnEveryClickAndOpensOnDoubleClick) {
    g_projectBrowser.gridView = true;
    ui->Frames(3);
    // Without drawn tiles, the clicks below would hit nothing.
    EXPECT_GT(g_projectBrowserTilesDrawn, 0);
    ui->Click(Entry("notes.txt"));
    EXPECT_STREQ(g_selFilePath, (assets + "/notes.txt").c_str());
    EXPECT_EQ(g_selId, -1);
    EXPECT_TRUE(g_showPreviewPanel);

    DoubleClick(Entry("mover.fs"));
    EXPECT_EQ(s_openedScript, assets + "/mover.fs") << "a script opens in the script editor";
    EXPECT_STREQ(g_selFilePath, (assets + "/mover.fs").c_str()) << "the first click of the double click selected it";

    DoubleClick(Entry("Models"));
    EXPECT_EQ(g_projectBrowser.curDir, assets + "/Models");
    EXPECT_EQ(g_projectBrowser.navBack.back(), assets);
}

// The same single and double click rules in the view that a fresh ProjectBrowserState starts in,
// without setting gridView.
TEST_F(BrowserPanel, TableSelectsOnClickAndOpensOnDoubleClick) {
    ui->Frames(3);
    ui->Click(Entry("notes.txt"));
    EXPECT_STREQ(g_selFilePath, (assets + "/notes.txt").c_str());
    // Otherwise the first click on Models could pair with the click on notes.txt as a double
    // click.
    ui->Frames(30);  // well past the double-click time
    DoubleClick(Entry("Models"));
    EXPECT_EQ(g_projectBrowser.curDir, assets + "/Models");
    ui->Frames(2);
    // Checked after two more frames, once the panel has drawn inside the new folder.
    EXPECT_STREQ(g_projectBrowserCurrentDir, (assets + "/Models").c_str());
}

TEST_F(BrowserPanel, RenameFromTheContextMenuByTypingAndEnter) {
    ui->Frames(3);
    // The rename starts from the entry's context menu, not from a call, so the menu item's own
    // path into the rename state is covered.
    RightClick(Entry("notes.txt"));
    ui->Click(At("browser.ctx.rename"));
    ui->Frames(2);
    EXPECT_EQ(g_renamePath, assets + "/notes.txt");
    ui->Type("todo.md");
    ui->Key(ImGuiKey_Enter);
    EXPECT_TRUE(g_renamePath.empty());
    EXPECT_EQ(ReadAll(assets + "/todo.md"), "NOTES");
    EXPECT_FALSE(Exists(assets + "/notes.txt"));
    EXPECT_TRUE(LoggedLine("Renamed to: todo.md"));
    ui->Frames(2);
    EXPECT_TRUE(UiProbeFind("browser.entry.todo.md", nullptr, nullptr, nullptr, nullptr))
        << "the listing shows the new name at once";
}

// Escape drops the edit and leaves the file alone. Leaving the field with the text unchanged keeps
// the rename open, while leaving after a change commits it.
TEST_F(BrowserPanel, EscapeCancelsAndLeavingUnchangedKeepsTheFieldOpen) {
    ui->Frames(3);
    ProjectBrowserBeginRename(assets + "/notes.txt");
    ui->Frames(2);
    ui->Type("other.txt");
    ui->Key(ImGuiKey_Escape);
    EXPECT_TRUE(g_renamePath.empty());
    EXPECT_TRUE(Exists(assets + "/notes.txt"));
    EXPECT_FALSE(Exists(assets + "/other.txt"));

    ProjectBrowserBeginRename(assets + "/notes.txt");
    ui->Frames(2);
    ui->ClickAway();
    EXPECT_EQ(g_renamePath, assets + "/notes.txt") << "leaving without a change keeps the rename";
    // Clicking into the field refocuses it; End moves the cursor past the opening selection, so
    // "2" is appended and the name becomes notes.txt2.
    ui->Click(At("browser.rename"));
    ui->Key(ImGuiKey_End);
    ui->Type("2");
    ui->ClickAway();
    EXPECT_TRUE(g_renamePath.empty()) << "leaving after a change commits";
    EXPECT_TRUE(Exists(assets + "/notes.txt2"));
}

TEST_F(BrowserPanel, DraggingATileOntoAFolderTileMovesTheFile) {
    g_projectBrowser.gridView = true;
    ui->Frames(3);
    const ImVec2 from = Entry("notes.txt"), to = Entry("Models");
    // Ten steps of a tenth of the distance each end on the Models tile; from (30, 50) to (130,
    // 50), for example, every step moves 10 px right.
    ui->Drag(from, ImVec2((to.x - from.x) / 10, (to.y - from.y) / 10), 10);
    ui->Frames(2);
    EXPECT_EQ(ReadAll(assets + "/Models/notes.txt"), "NOTES");
    EXPECT_FALSE(Exists(assets + "/notes.txt"));
    EXPECT_TRUE(LoggedLine("Moved notes.txt to " + assets + "/Models"));
}

TEST_F(BrowserPanel, DeleteAsksFirstAndMovesTheFileToTheTrash) {
    ui->Frames(3);
    RightClick(Entry("notes.txt"));
    ui->Click(At("browser.ctx.delete"));
    ui->Frames(2);
    EXPECT_TRUE(Exists(assets + "/notes.txt")) << "nothing happens before the confirmation";
    EXPECT_STREQ(g_projectBrowserDeleteAsk, (assets + "/notes.txt").c_str());
    ui->Click(At("browser.delete.confirm"));
    EXPECT_FALSE(Exists(assets + "/notes.txt"));
    // The trash sits under the HOME set in SetUp, in the files folder of the freedesktop trash
    // layout.
    EXPECT_EQ(ReadAll(tree / "home/.local/share/Trash/files/notes.txt"), "NOTES");
    EXPECT_TRUE(LoggedLine("Deleted: notes.txt"));
}

// A file a scene uses: moving it asks first and names the user; deleting it
// names the user in the question.
TEST_F(BrowserPanel, AFileInUseAsksBeforeItMovesOrGoes) {
    // An entity whose audio clip names notes.txt relative to Assets makes the open scene a user of
    // that file.
    Entity* e = AddEnt("Radio", -1);
    e->hasAudio = true;
    std::strcpy(e->audio.clip, "notes.txt");
    // The id is kept so the entity can be looked up again with GetEnt after the move.
    const int32_t id = e->id;
    g_projectBrowser.gridView = true;
    ui->Frames(3);
    // The cancelled first pass leaves notes.txt in Assets, so the second pass drags the same tile
    // and, after proceeding, the file ends in Models.
    for (const bool proceed : {false, true}) {
        const ImVec2 from = Entry("notes.txt"), to = Entry("Models");
        ui->Drag(from, ImVec2((to.x - from.x) / 10, (to.y - from.y) / 10), 10);
        ui->Frames(3);
        EXPECT_TRUE(Exists(assets + "/notes.txt")) << "nothing moves before the answer";
        ASSERT_TRUE(g_pendingFileMove.active);
        EXPECT_EQ(g_pendingFileMove.users, std::vector<std::string>{"Radio (audio clip) in the open scene"});
        EXPECT_TRUE(UiProbeFind("browser.usedby", nullptr, nullptr, nullptr, nullptr));
        ui->Click(At(proceed ? "browser.inuse.proceed" : "browser.inuse.cancel"));
        ui->Frames(2);
        EXPECT_EQ(Exists(assets + "/Models/notes.txt"), proceed);
    }
    // After the move, the clip path is rewritten relative to Assets.
    EXPECT_STREQ(GetEnt(id)->audio.clip, "Models/notes.txt") << "the reference followed";

    g_projectBrowser.gridView = false;
    // The listing switches to table view inside Models; probes are cleared so Entry finds the row
    // drawn there, not a stale grid tile.
    ProjectBrowserNavigate(g_projectBrowser, assets + "/Models");
    UiProbeClear();
    ui->Frames(3);
    RightClick(Entry("notes.txt"));
    ui->Click(At("browser.ctx.delete"));
    ui->Frames(2);
    EXPECT_TRUE(UiProbeFind("browser.usedby", nullptr, nullptr, nullptr, nullptr)) << "the question names the user";
    ui->Click(At("browser.delete.confirm"));
    EXPECT_FALSE(Exists(assets + "/Models/notes.txt"));
}

// With an empty root, the panel draws no tiles and never sets a current folder.
TEST_F(BrowserPanel, NoProjectShowsOnlyTheNote) {
    g_projectRoot[0] = '\0';
    ui->Frames(2);
    EXPECT_EQ(g_projectBrowserTilesDrawn, 0);
    EXPECT_TRUE(g_projectBrowser.curDir.empty());
}

// Looks through every window of the current ImGui context for an active one whose name contains
// part; child windows carry the id given to BeginChild inside their names, so a substring finds
// "##previewText".
bool HasChildWindow(const char* part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, part) && w->Active) return true;
    return false;
}

// One text file is selected: the preview lists its text at 400 px wide, but not once the panel is
// only 70 px wide.
TEST(PreviewPanelUi, TextFilesAreListedUnlessThePanelIsTooSmall) {
    TempTree tree;
    korvane::test::ResetSceneModel();
    const std::string text = tree.Write("readme.md", "# Hello\n");
    std::snprintf(g_selFilePath, sizeof g_selFilePath, "%s", text.c_str());
    g_showPreviewPanel = true;
    HeadlessUi ui(ImVec2(900, 700));
    ui.ownWindow = false;
    ImVec2 size(400, 400);
    // size is captured by reference, so changing it resizes the window in the following frames.
    ui.draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        PreviewPanel();
    };
    ui.Frames(2);
    EXPECT_TRUE(HasChildWindow("##previewText"));
    size = ImVec2(70, 400);
    ui.Frames(2);
    EXPECT_FALSE(HasChildWindow("##previewText")) << "a 70-pixel-wide panel shows only its note";
    // Clears the global selection so later tests do not preview this file.
    g_selFilePath[0] = '\0';
}

} // namespace
