// The project browser's model over a temporary project: listing order and
// what it hides, the current-folder rule, the back/forward history, the
// breadcrumb, the table's texts, label colours, icon kinds and tile labels
// cut at character boundaries, and what selecting and opening do.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

// Drives the project browser model over a temporary project folder. It covers directory scans,
// keeping the current folder inside the project, back/forward history, timed rescans, breadcrumbs,
// text and colour formatting, tile labels, and what selecting, opening and renaming do. Before
// each test, the BrowserModel fixture points g_projectRoot at a fresh tree with an Assets folder
// and resets the browser state, the shared current-folder string, the preview flag and the log.
// Most calls write editor globals such as the selected file, the pending scene open or the rename
// buffer, so tests check those afterwards. Names reduces a listing to its names for comparison.
std::vector<std::string> Names(const std::vector<ProjectBrowserFileEntry>& list) {
    std::vector<std::string> out;
    for (const ProjectBrowserFileEntry& e : list) out.push_back(e.name);
    return out;
}

class BrowserModel : public ::testing::Test {
protected:
    TempTree tree;
    std::string assets;
    // Each test gets its own project root and Assets folder. g_projectBrowserCurrentDir mirrors
    // the browser's folder and is cleared so a stale value cannot pass a check.
    void SetUp() override {
        korvane::test::ResetSceneModel();
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
        assets = tree.Mkdir("Assets");
        g_projectBrowser = ProjectBrowserState();
        g_projectBrowserCurrentDir[0] = '\0';
        g_showPreviewPanel = false;
        LogClear();
    }
    // The root points into the temporary tree, so it is cleared before that tree goes away.
    void TearDown() override { g_projectRoot[0] = '\0'; }
};

TEST_F(BrowserModel, ScanListsFoldersAndFilesInByteOrderHidingDotEntriesAndBrokenLinks) {
    tree.Write("Assets/alpha.png", "a");
    tree.Write("Assets/Zeta.png", "zz");
    // Dot entries are hidden, whether they are files or folders.
    tree.Write("Assets/.hidden", "h");
    tree.Mkdir("Assets/.git");
    tree.Mkdir("Assets/models");
    tree.Mkdir("Assets/Scenes");
    // Links are followed: a dangling link is dropped, a link to a folder lists as a folder, and a
    // link to a file lists as a file.
    ASSERT_EQ(symlink("nowhere", (tree / "Assets/broken").c_str()), 0);
    ASSERT_EQ(symlink("models", (tree / "Assets/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("alpha.png", (tree / "Assets/linkfile").c_str()), 0);

    std::vector<ProjectBrowserFileEntry> dirs, files;
    ASSERT_TRUE(ScanProjectBrowserDirectory(assets.c_str(), dirs, files));
    // Names sort by raw bytes, so capitals come first: Scenes sorts before linkdir and models, and
    // Zeta before alpha.
    EXPECT_EQ(Names(dirs), (std::vector<std::string>{"Scenes", "linkdir", "models"}));
    EXPECT_EQ(Names(files), (std::vector<std::string>{"Zeta.png", "alpha.png", "linkfile"}));
    EXPECT_EQ(files[0].fullPath, assets + "/Zeta.png");
    EXPECT_EQ(files[0].size, 2);
    EXPECT_TRUE(dirs[1].isDir) << "a link to a folder counts as a folder";
    EXPECT_GT(files[1].mtime, 0);

    // A failed scan still empties both output lists, so no earlier listing survives.
    EXPECT_FALSE(ScanProjectBrowserDirectory((tree / "missing").c_str(), dirs, files));
    EXPECT_TRUE(dirs.empty());
    EXPECT_TRUE(files.empty());
}

TEST_F(BrowserModel, CurrentFolderOutsideTheProjectStartsAgainAtAssets) {
    const std::string root = g_projectRoot;
    // A current folder is kept only when it is the root or lies under it. The sibling case shows
    // the check is not a bare string prefix. A reset moves to root/Assets, clears both histories
    // and forces a rescan. In every case the folder is copied into g_projectBrowserCurrentDir.
    struct Case {
        const char* what;
        std::string curDir;
        bool reset;
    } const cases[] = {
        {"empty", "", true},
        {"inside", root + "/Assets/Scripts", false},
        {"the root itself", root, false},
        {"sibling whose name extends the root's", root + "X/Assets", true},
        {"outside", "/usr/share", true},
    };
    for (const Case& c : cases) {
        ProjectBrowserState s;
        s.curDir = c.curDir;
        s.navBack = {"a"};
        s.navFwd = {"b"};
        s.forceRefresh = false;
        EXPECT_EQ(ProjectBrowserEnsureCurrentDir(s, g_projectRoot), c.reset) << c.what;
        if (c.reset) {
            EXPECT_EQ(s.curDir, root + "/Assets") << c.what;
            EXPECT_TRUE(s.navBack.empty() && s.navFwd.empty()) << c.what;
            EXPECT_TRUE(s.forceRefresh) << c.what;
        } else {
            EXPECT_EQ(s.curDir, c.curDir) << c.what;
            EXPECT_EQ(s.navBack.size(), 1u) << c.what;
        }
        EXPECT_STREQ(g_projectBrowserCurrentDir, s.curDir.c_str()) << c.what;
    }
}

TEST_F(BrowserModel, HistoryBackForwardAndNewNavigation) {
    ProjectBrowserState s;
    s.curDir = "/p/Assets";
    // Navigating to the folder already shown does nothing, and Back with an empty history returns
    // false.
    ProjectBrowserNavigate(s, "/p/Assets");
    EXPECT_TRUE(s.navBack.empty()) << "the folder already shown adds nothing";
    EXPECT_FALSE(ProjectBrowserBack(s));

    // After A and then B, Back and Forward swap the current folder with the top of each stack.
    // Forward fails at the newest entry.
    ProjectBrowserNavigate(s, "/p/Assets/A");
    ProjectBrowserNavigate(s, "/p/Assets/A/B");
    ASSERT_TRUE(ProjectBrowserBack(s));
    EXPECT_EQ(s.curDir, "/p/Assets/A");
    ASSERT_TRUE(ProjectBrowserForward(s));
    EXPECT_EQ(s.curDir, "/p/Assets/A/B");
    EXPECT_FALSE(ProjectBrowserForward(s));

    // Two steps back return to /p/Assets with A and B on the forward stack. A new navigation then
    // clears that stack and pushes only /p/Assets onto the back stack.
    ASSERT_TRUE(ProjectBrowserBack(s));
    ASSERT_TRUE(ProjectBrowserBack(s));
    EXPECT_EQ(s.navFwd.size(), 2u);
    ProjectBrowserNavigate(s, "/p/Assets/C");
    EXPECT_TRUE(s.navFwd.empty()) << "a new navigation empties the forward history";
    EXPECT_EQ(s.navBack, (std::vector<std::string>{"/p/Assets"}));

    // kProjectBrowserPathMax characters plus the prefix is too long, so the folder stays at C.
    ProjectBrowserNavigate(s, "/p/" + std::string(kProjectBrowserPathMax, 'x'));
    EXPECT_EQ(s.curDir, "/p/Assets/C") << "a path too long for the shared field is refused";
}

TEST_F(BrowserModel, RescanWhenForcedChangedOrAfterOneSecond) {
    ProjectBrowserState s;
    s.curDir = assets;
    tree.Write("Assets/a.txt", "a");
    // The first call scans at time 10.0. At 10.5 the new file is not seen, because a rescan is due
    // only one second later, at 11.0. A forced flag rescans at once. A folder that has gone
    // reports a rescan but leaves the cache invalid.
    EXPECT_TRUE(ProjectBrowserRefreshIfDue(s, 10.0));
    EXPECT_TRUE(s.cacheValid);
    EXPECT_EQ(s.cachedFiles.size(), 1u);
    tree.Write("Assets/b.txt", "b");
    EXPECT_FALSE(ProjectBrowserRefreshIfDue(s, 10.5));
    EXPECT_EQ(s.cachedFiles.size(), 1u) << "every frame draws from the cached listing";
    EXPECT_TRUE(ProjectBrowserRefreshIfDue(s, 11.0));
    EXPECT_EQ(s.cachedFiles.size(), 2u) << "outside changes show within a second";
    s.forceRefresh = true;
    EXPECT_TRUE(ProjectBrowserRefreshIfDue(s, 11.1));
    s.curDir = tree / "gone";
    EXPECT_TRUE(ProjectBrowserRefreshIfDue(s, 11.2));
    EXPECT_FALSE(s.cacheValid);
}

TEST_F(BrowserModel, BreadcrumbPartsLeadToTheirFolders) {
    const std::string root = g_projectRoot;
    // Parts start at Assets, not at the project root. The doubled slash yields no empty part, and
    // each part's path ends at its own name. The root alone has no parts.
    auto parts = ProjectBrowserBreadcrumb(root + "/Assets/Models//Props", g_projectRoot);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].label, "Assets");
    EXPECT_EQ(parts[0].path, root + "/Assets");
    EXPECT_EQ(parts[1].label, "Models");
    EXPECT_EQ(parts[1].path, root + "/Assets/Models");
    EXPECT_EQ(parts[2].path, root + "/Assets/Models/Props");
    EXPECT_TRUE(ProjectBrowserBreadcrumb(root, g_projectRoot).empty());
}

TEST(BrowserFormat, SizesTypesDatesColoursAndIcons) {
    struct SizeCase {
        int64_t bytes;
        const char* text;
    } const sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
    for (const SizeCase& c : sizes) EXPECT_EQ(FormatBrowserSize(c.bytes), c.text) << c.bytes;

    // The type is the text after the last dot, or - when there is no dot.
    EXPECT_EQ(BrowserTypeText("archive.tar.gz"), "gz");
    EXPECT_EQ(BrowserTypeText("Makefile"), "-");
    EXPECT_EQ(BrowserTypeText("scene.korvane"), "korvane");
    // Only the length of the date text is checked: 16 characters in year-month-day hour:minute
    // form.
    EXPECT_EQ(FormatBrowserDate(0).size(), std::string("1970-01-01 00:00").size());

    // Colours and icon kinds come from separate rules: .tga gets the image icon but the default
    // grey colour. .PNG also gets grey, because matching is case-sensitive.
    EXPECT_EQ(FileColor(".mat"), (BrowserColor{0.3f, 1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(FileColor(".fs"), (BrowserColor{0.5f, 0.8f, 1.0f, 1.0f}));
    EXPECT_EQ(FileColor(".tga"), (BrowserColor{0.7f, 0.7f, 0.7f, 1.0f})) << "no image colour for .tga";
    EXPECT_EQ(FileColor(".PNG"), (BrowserColor{0.7f, 0.7f, 0.7f, 1.0f})) << "extensions are case-sensitive";
    EXPECT_EQ(FileIconKindFor(".tga"), FileIconKind::Image);
    EXPECT_EQ(FileIconKindFor(".py"), FileIconKind::Code);
    EXPECT_EQ(FileIconKindFor(".scene"), FileIconKind::Scene);
    EXPECT_EQ(FileIconKindFor(".blend"), FileIconKind::Model);
    EXPECT_EQ(FileIconKindFor(""), FileIconKind::File);
}

TEST(BrowserFormat, TileLabelsCutAtCharacterBoundaries) {
    EXPECT_EQ(ProjectBrowserTileLabel("short.png", true), "short.png");
    // A long name keeps its first eight characters followed by .., so this one becomes a_rather..
    EXPECT_EQ(ProjectBrowserTileLabel("a_rather_long_name.png", false), "a_rather..");
    // Eight characters of two, three and four bytes each stay whole.
    const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9.png";
    // Eight two-byte characters are 16 bytes and eight three-byte characters are 24, so the cut
    // counts characters, not bytes.
    EXPECT_EQ(ProjectBrowserTileLabel(greek, false), greek.substr(0, 16) + "..");
    const std::string cjk = "\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87"
                            "\xE6\x96\x87\xE6\x96\x87";
    EXPECT_EQ(ProjectBrowserTileLabel(cjk, false), cjk.substr(0, 24) + "..");
    // Utf8PrefixBytes gives the byte length of the first n characters, so one four-byte sequence
    // is 4 bytes.
    EXPECT_EQ(Utf8PrefixBytes("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1), 4u);
    // Stray bytes count one each and never swallow what follows.
    EXPECT_EQ(Utf8PrefixBytes("\xE6\x96X", 1), 1u);
    // Asking for three characters of a one-byte text stops at its end and gives 1.
    EXPECT_EQ(Utf8PrefixBytes("\xE6", 3), 1u);
}

TEST_F(BrowserModel, SelectingAFileRemembersTheEntityAndShowsThePreview) {
    // Selecting a file stores its full path, clears the entity selection while remembering the
    // entity in g_lastEntitySelId, and shows the preview panel.
    Entity* e = AddEnt("Crate", -1);
    g_selId = e->id;
    ProjectBrowserFileEntry f{"crate.mat", assets + "/crate.mat", false, 10, 0};
    ProjectBrowserSelect(f);
    EXPECT_STREQ(g_selFilePath, f.fullPath.c_str());
    EXPECT_EQ(g_selId, -1);
    EXPECT_EQ(g_lastEntitySelId, e->id);
    EXPECT_TRUE(g_showPreviewPanel);

    // A 2001-byte path does not fit g_selFilePath, so the selection is refused and the previous
    // file stays selected.
    ProjectBrowserFileEntry tooLong{"x", "/" + std::string(2000, 'a'), false, 0, 0};
    ProjectBrowserSelect(tooLong);
    EXPECT_STREQ(g_selFilePath, f.fullPath.c_str()) << "a path is never cut to fit";
}

TEST_F(BrowserModel, OpeningAFolderNavigatesAndADirtySceneAsksFirst) {
    ProjectBrowserState s;
    s.curDir = assets;
    const std::string sub = tree.Mkdir("Assets/Sub");
    // Opening a folder navigates into it and pushes the old folder onto the back history. A folder
    // needs no open callback, so null is passed.
    ProjectBrowserOpen(s, {"Sub", sub, true, 0, 0}, nullptr);
    EXPECT_EQ(s.curDir, sub);
    EXPECT_EQ(s.navBack.back(), assets);

    static std::string opened;
    opened.clear();
    // Other files go to the callback with their full path. The callback is a lambda without
    // captures, so it records the path through a static.
    ProjectBrowserOpen(s, {"a.fs", sub + "/a.fs", false, 0, 0}, [](const char* p) { opened = p; });
    EXPECT_EQ(opened, sub + "/a.fs");

    // With unsaved changes, opening a scene file only raises g_pendingClose and records the path
    // in g_pendingSceneOpen. g_scenePath is left unchanged.
    g_sceneDirty = true;
    g_pendingClose = false;
    g_pendingSceneOpen[0] = '\0';
    const std::string scene = tree.Write("Assets/Level.korvane", "# Korvane Scene v3\n");
    ProjectBrowserFileEntry e{"Level.korvane", scene, false, 0, 0};
    EXPECT_EQ(ProjectBrowserOpenKind(e), BrowserOpenKind::Scene);
    ProjectBrowserOpen(s, e, nullptr);
    EXPECT_TRUE(g_pendingClose) << "the Unsaved Changes dialog asks before loading";
    EXPECT_STREQ(g_pendingSceneOpen, scene.c_str());
    EXPECT_STRNE(g_scenePath, scene.c_str());
    // The dirty-scene globals are cleared so the request does not carry into other tests.
    g_pendingClose = false;
    g_pendingSceneOpen[0] = '\0';
    g_sceneDirty = false;
}

TEST_F(BrowserModel, RenameStartsWithTheWholeNameCutAtACharacter) {
    // Beginning a rename records the full path, fills the buffer with the file name alone and
    // requests input focus.
    ProjectBrowserBeginRename(assets + "/NewScene.korvane");
    EXPECT_EQ(g_renamePath, assets + "/NewScene.korvane");
    EXPECT_STREQ(g_renameBuf, "NewScene.korvane");
    EXPECT_TRUE(g_renameFocus);
    std::string longName;
    // A 400-byte name of two-byte characters is cut to 254 bytes, which is 127 whole characters,
    // never at a byte that would split one.
    for (int i = 0; i < 200; ++i) longName += "\xCE\xB1";  // 400 bytes
    ProjectBrowserBeginRename(assets + "/" + longName);
    EXPECT_EQ(std::strlen(g_renameBuf), 254u) << "127 whole two-byte characters";
    // Ending the rename clears the stored path.
    ProjectBrowserEndRename();
    EXPECT_TRUE(g_renamePath.empty());
}

} // namespace
