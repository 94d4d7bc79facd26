// The project browser's file operations over a temporary project. Every row
// of the rename, move, new and delete tables checks that each file's bytes
// are still there afterwards (in the tree or the trash), whether the file
// system takes RENAME_NOREPLACE or the link-and-unlink fallback is used.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/project/ProjectFileOps.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "tests/support/LogLines.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using korvane::test::EnvGuard;
using korvane::test::LoggedLine;
using korvane::test::ReadAll;
using korvane::test::TempTree;

// Relative path -> bytes of every regular file under dir.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    // With an error code, a missing folder gives an iterator equal to the end, and an empty map
    // instead of an exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = ReadAll(it->path().string());
    return out;
}

// Keeps only the bytes, sorted, so a rename or move compares equal as long as no content was lost
// or duplicated. For example, {a.txt: AAA, b.txt: BBB} and, after moving b.txt into Sub, {a.txt:
// AAA, Sub/b.txt: BBB} both give [AAA, BBB].
std::vector<std::string> Contents(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : files) out.push_back(bytes);
    std::sort(out.begin(), out.end());
    return out;
}

// The bool parameter is copied into g_renameNoReplaceUnsupported in SetUp, so every test runs once
// on each rename path (see the instantiation at the end). Members are public because the row
// lambdas call Rename and use tree and assets.
class FileOps : public ::testing::TestWithParam<bool> {
public:  // the table's rows reach in
    TempTree tree;
    std::string assets;
    EnvGuard home{"HOME", nullptr};
    // Guarded alongside HOME; the delete test expects the trash under HOME/.local/share, the
    // freedesktop location used when XDG_DATA_HOME is not set.
    EnvGuard xdg{"XDG_DATA_HOME", nullptr};
    void SetUp() override {
        setenv("HOME", (tree / "home").c_str(), 1);
        korvane::test::ResetSceneModel();
        // The root is tree/Project and the listing works in Project/Assets. Sub/a.txt shares its
        // name with a.txt for the move-onto-an-existing-file row.
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", (tree / "Project").c_str());
        assets = tree.Mkdir("Project/Assets");
        tree.Write("Project/Assets/a.txt", "AAA");
        tree.Write("Project/Assets/b.txt", "BBB");
        tree.Write("Project/Assets/Sub/a.txt", "SUB-A");
        tree.Write("Project/Assets/Sub/Deep/d.txt", "DDD");
        g_projectBrowser = ProjectBrowserState();
        g_projectBrowser.curDir = assets;
        g_renameNoReplaceUnsupported = GetParam();
        // Play mode blocks renames and moves (see NothingMovesWhilePlaying), so it is switched off
        // for every other test.
        g_playing = false;
        LogClear();
    }
    void TearDown() override {
        // The flag is global, so it is switched back before other suites run.
        g_renameNoReplaceUnsupported = false;
        g_projectRoot[0] = '\0';
        ProjectBrowserEndRename();
    }
    // Drives a rename the way the panel does: begin on the path, write the new name into
    // g_renameBuf (cut to its size), then commit. It returns the commit's result and checks that
    // the rename state is cleared whatever the outcome.
    bool Rename(const std::string& rel, const char* name) {
        ProjectBrowserBeginRename(assets + "/" + rel);
        std::snprintf(g_renameBuf, sizeof g_renameBuf, "%s", name);
        const bool ok = ProjectBrowserCommitRename(g_projectBrowser);
        EXPECT_TRUE(g_renamePath.empty()) << "every commit ends the rename";
        return ok;
    }
};

// Each row runs one rename or move against the seed files. It checks the return value, the log
// line and its level, the paths that must and must not exist, and that every file's bytes survive.
TEST_P(FileOps, RenameAndMoveNeverReplaceAndKeepEveryByte) {
    struct Row {
        const char* what;
        std::function<bool(FileOps&)> op;
        bool ok;
        // Level 0 marks a row that must log nothing at all. The rows pair 2 with success lines, 3
        // with rejected names and 4 with failed operations.
        int level;
        std::string log;
        std::vector<std::string> present, absent;  // relative to Assets
    };
    // Captured by value in the lambdas that need the Sub path.
    const std::string sub = assets + "/Sub";
    const Row rows[] = {
        {"rename onto an existing name", [](FileOps& t) { return t.Rename("a.txt", "b.txt"); }, false, 4,
         "Rename failed: target already exists", {"a.txt", "b.txt"}, {}},
        {"rename to an empty name", [](FileOps& t) { return t.Rename("a.txt", ""); }, false, 3, "Invalid file name",
         {"a.txt"}, {}},
        {"rename to a name with a slash", [](FileOps& t) { return t.Rename("a.txt", "Sub/x.txt"); }, false, 3,
         "Invalid file name", {"a.txt"}, {"Sub/x.txt"}},
        {"rename to ..", [](FileOps& t) { return t.Rename("a.txt", ".."); }, false, 3, "Invalid file name",
         {"a.txt"}, {}},
        {"rename to a hidden name", [](FileOps& t) { return t.Rename("a.txt", ".a.txt"); }, false, 3,
         "Invalid file name: a name starting with \".\" would be hidden from the listing", {"a.txt"}, {".a.txt"}},
        {"rename to the same name", [](FileOps& t) { return t.Rename("a.txt", "a.txt"); }, false, 0, "", {"a.txt"},
         {}},
        {"rename to a free name", [](FileOps& t) { return t.Rename("a.txt", "z.txt"); }, true, 2,
         "Renamed to: z.txt", {"z.txt"}, {"a.txt"}},
        {"rename a folder onto a file", [](FileOps& t) { return t.Rename("Sub", "b.txt"); }, false, 4,
         "Rename failed: target already exists", {"Sub/a.txt", "b.txt"}, {}},
        {"move onto an existing file",
         [sub](FileOps& t) { return ProjectBrowserMoveInto(g_projectBrowser, t.assets + "/a.txt", sub); }, false, 4,
         "Move failed: target already exists", {"a.txt", "Sub/a.txt"}, {}},
        {"move a folder into itself",
         [sub](FileOps&) { return ProjectBrowserMoveInto(g_projectBrowser, sub, sub); }, false, 4,
         "Move failed: a folder cannot be moved into itself", {"Sub/Deep/d.txt"}, {"Sub/Sub"}},
        {"move a folder into its child",
         [sub](FileOps&) { return ProjectBrowserMoveInto(g_projectBrowser, sub, sub + "/Deep"); }, false, 4,
         "Move failed: a folder cannot be moved into itself", {"Sub/Deep/d.txt"}, {"Sub/Deep/Sub"}},
        {"move into the folder it is in",
         [](FileOps& t) { return ProjectBrowserMoveInto(g_projectBrowser, t.assets + "/b.txt", t.assets); }, false,
         4, "Move failed: it is already in that folder", {"b.txt"}, {}},
        {"move a missing file",
         [sub](FileOps& t) { return ProjectBrowserMoveInto(g_projectBrowser, t.assets + "/nope.txt", sub); }, false,
         4, "Move failed: No such file or directory", {}, {"Sub/nope.txt"}},
        {"move into a free name",
         [sub](FileOps& t) { return ProjectBrowserMoveInto(g_projectBrowser, t.assets + "/b.txt", sub); }, true, 2,
         "Moved b.txt to " + sub, {"Sub/b.txt"}, {"b.txt"}},
        {"move a folder into a sibling folder",
         [](FileOps& t) {
             // The folder is made inside the op so only this row has it. An empty folder holds no
             // regular file, so the byte comparison is unaffected.
             t.tree.Mkdir("Project/Assets/Other");
             return ProjectBrowserMoveInto(g_projectBrowser, t.assets + "/Sub", t.assets + "/Other");
         },
         true, 2, "", {"Other/Sub/a.txt", "Other/Sub/Deep/d.txt"}, {"Sub"}},
    };
    // SetUp runs again for each row, rewriting the four seed files and resetting the globals.
    // Files an earlier row left behind, such as z.txt, stay, which the comparison tolerates
    // because it compares each row's own before and after.
    for (const Row& row : rows) {
        SetUp();
        const auto before = Contents(Files(assets));
        // Cleared so the check at the end of the row sees only what this op set.
        g_projectBrowser.forceRefresh = false;
        EXPECT_EQ(row.op(*this), row.ok) << row.what;
        EXPECT_EQ(Contents(Files(assets)), before) << row.what << ": every file's bytes survive";
        if (!row.log.empty()) {
            EXPECT_TRUE(LoggedLine(row.log, row.level)) << row.what;
        }
        if (row.level == 0) {
            EXPECT_EQ(LogCount(), 0u) << row.what;
        }
        for (const std::string& p : row.present) EXPECT_TRUE(korvane::test::Exists(assets + "/" + p)) << row.what << " " << p;
        for (const std::string& p : row.absent) EXPECT_FALSE(korvane::test::Exists(assets + "/" + p)) << row.what << " " << p;
        // The refresh flag must be set exactly when the op succeeded.
        EXPECT_EQ(g_projectBrowser.forceRefresh, row.ok) << row.what << ": the listing refreshes at once";
        TearDown();
    }
}

TEST_P(FileOps, RenameNoReplaceReportsAnExistingTargetAndMovesSymbolicLinksAsLinks) {
    // RenameNoReplace returns an errno value, EEXIST when the target exists and 0 on success, and
    // the existing b.txt keeps its bytes.
    EXPECT_EQ(RenameNoReplace(assets + "/a.txt", assets + "/b.txt"), EEXIST);
    EXPECT_EQ(ReadAll(assets + "/b.txt"), "BBB");
    // A relative link to a.txt; moving it must move the link itself, which lstat on link2
    // confirms, and leave a.txt untouched.
    ASSERT_EQ(symlink("a.txt", (assets + "/link").c_str()), 0);
    EXPECT_EQ(RenameNoReplace(assets + "/link", assets + "/link2"), 0);
    struct stat st;
    ASSERT_EQ(lstat((assets + "/link2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(assets + "/a.txt"), "AAA");
    // An empty folder in the way is not replaced either.
    tree.Mkdir("Project/Assets/Empty");
    // A plain POSIX rename may replace an empty directory with a directory; here the empty one
    // blocks the move instead.
    EXPECT_EQ(RenameNoReplace(assets + "/Sub", assets + "/Empty"), EEXIST);
    EXPECT_TRUE(korvane::test::Exists(assets + "/Sub/a.txt"));
}

// With NewScript.fs already taken, new scripts get NewScript1.fs and then NewScript2.fs, and the
// taken file keeps its bytes. Materials, folders and scenes follow the same numbering, starting
// with no number while that name is free.
TEST_P(FileOps, NewItemsTakeTheFirstFreeNameAndNeverTruncate) {
    tree.Write("Project/Assets/NewScript.fs", "-- mine");
    const std::string first = ProjectBrowserNewScript(g_projectBrowser);
    EXPECT_EQ(first, assets + "/NewScript1.fs");
    EXPECT_EQ(ProjectBrowserNewScript(g_projectBrowser), assets + "/NewScript2.fs");
    EXPECT_EQ(ReadAll(assets + "/NewScript.fs"), "-- mine");
    EXPECT_EQ(ReadAll(first), kNewScriptTemplate);
    EXPECT_TRUE(LoggedLine("Created: " + first, 2));

    EXPECT_EQ(ProjectBrowserNewMaterial(g_projectBrowser), assets + "/NewMaterial.mat");
    EXPECT_EQ(ReadAll(assets + "/NewMaterial.mat"),
              "material {\n  color = {1,1,1,1}\n  metallic = 0\n  roughness = 0.55\n}");

    EXPECT_EQ(ProjectBrowserNewFolder(g_projectBrowser), assets + "/NewFolder");
    EXPECT_EQ(ProjectBrowserNewFolder(g_projectBrowser), assets + "/NewFolder1");
    EXPECT_TRUE(LoggedLine("Created folder: " + assets + "/NewFolder1", 2));

    // A new scene starts as an empty file, and a rename opens on it at once.
    const std::string scene = ProjectBrowserNewScene(g_projectBrowser);
    EXPECT_EQ(scene, assets + "/NewScene.korvane");
    EXPECT_EQ(ReadAll(scene), "");
    EXPECT_EQ(g_renamePath, scene) << "a new scene is renamed at once";
    EXPECT_STREQ(g_renameBuf, "NewScene.korvane") << "the field holds the whole name, extension kept";
    EXPECT_EQ(ProjectBrowserNewScene(g_projectBrowser), assets + "/NewScene1.korvane");

    // With a folder that does not exist, creation returns an empty path and the last log line is
    // at level 4.
    g_projectBrowser.curDir = tree / "missing";
    EXPECT_EQ(ProjectBrowserNewScript(g_projectBrowser), "");
    EXPECT_EQ(LogSnapshot().back().level, 4);
}

TEST_P(FileOps, DeleteMovesAFileToTheTrashWithItsInfo) {
    const std::string trash = tree / "home/.local/share/Trash";
    // A space and a percent sign in the name test the escaping in the trash info, where they
    // become %20 and %25.
    const std::string path = tree.Write("Project/Assets/my file%.txt", "KEEP ME");
    g_projectBrowser.forceRefresh = false;
    // A selection pointing at the deleted file is cleared by the delete.
    std::snprintf(g_selFilePath, sizeof g_selFilePath, "%s", path.c_str());
    ASSERT_TRUE(ProjectBrowserDelete(g_projectBrowser, path));
    EXPECT_TRUE(LoggedLine("Deleted: my file%.txt", 2));
    EXPECT_FALSE(korvane::test::Exists(path));
    EXPECT_EQ(ReadAll(trash + "/files/my file%.txt"), "KEEP ME");
    EXPECT_TRUE(g_projectBrowser.forceRefresh);
    EXPECT_STREQ(g_selFilePath, "");
    const std::string info = ReadAll(trash + "/info/my file%.txt.trashinfo");
    // The Path line holds the normalised, escaped Assets folder plus the escaped name. Only the
    // shape of the deletion date is checked after it, since its value comes from the clock.
    const std::string head = "[Trash Info]\nPath=" + TrashPathEscape(NormalizePathBestEffort(assets)) +
                             "/my%20file%25.txt\nDeletionDate=";
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    const std::string date = info.substr(head.size());
    // The length of a YYYY-MM-DDTHH:MM:SS stamp plus its newline, with 'T' at index 10.
    EXPECT_EQ(date.size(), std::string("2024-01-01T12:00:00\n").size()) << date;
    EXPECT_EQ(date[10], 'T');

    // The same name again is kept apart; the first stays.
    tree.Write("Project/Assets/my file%.txt", "SECOND");
    // The second delete under the same name is stored with a ".2" suffix, both in files and in
    // info.
    ASSERT_TRUE(ProjectBrowserDelete(g_projectBrowser, path));
    EXPECT_EQ(ReadAll(trash + "/files/my file%.txt"), "KEEP ME");
    EXPECT_EQ(ReadAll(trash + "/files/my file%.txt.2"), "SECOND");
    EXPECT_TRUE(korvane::test::Exists(trash + "/info/my file%.txt.2.trashinfo"));
}

// Folders and missing files are refused with the reason in the log; DeleteFileSafe refuses null
// and empty paths, and the tree stays byte for byte the same.
TEST_P(FileOps, DeleteRefusesFoldersAndMissingFilesWithTheReason) {
    const auto before = Files(assets);
    EXPECT_FALSE(ProjectBrowserDelete(g_projectBrowser, assets + "/Sub"));
    EXPECT_TRUE(LoggedLine("Delete failed: Sub: folders are not deleted here", 4));
    EXPECT_FALSE(ProjectBrowserDelete(g_projectBrowser, assets + "/nope.txt"));
    EXPECT_TRUE(LoggedLine("Delete failed: nope.txt: No such file or directory", 4));
    EXPECT_FALSE(DeleteFileSafe(nullptr));
    EXPECT_FALSE(DeleteFileSafe(""));
    EXPECT_EQ(Files(assets), before);
}

// While g_playing is set, both a rename and a move return false, nothing changes on disk, and a
// level 3 line tells the user to stop first.
TEST_P(FileOps, NothingMovesWhilePlaying) {
    g_playing = true;
    EXPECT_FALSE(Rename("a.txt", "z.txt"));
    EXPECT_FALSE(ProjectBrowserMoveInto(g_projectBrowser, assets + "/b.txt", assets + "/Sub"));
    g_playing = false;
    EXPECT_TRUE(korvane::test::Exists(assets + "/a.txt"));
    EXPECT_TRUE(korvane::test::Exists(assets + "/b.txt"));
    EXPECT_TRUE(LoggedLine("Cannot rename or move files while play mode runs; press Stop first.", 3));
}

// Runs every FileOps test twice, with false and then true as the parameter. The name generator
// labels the runs RenameNoReplace and LinkFallback in the test names.
INSTANTIATE_TEST_SUITE_P(NoReplaceFlag, FileOps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "LinkFallback" : "RenameNoReplace");
                         });

TEST(Trash, PathEscapeAndInfoText) {
    // Spaces become %20, each byte of the UTF-8 pair C3 BC is encoded as %C3%BC, and % becomes
    // %25. Slashes, letters and _-.~ stay as they are.
    EXPECT_EQ(TrashPathEscape("/a b/\xC3\xBC%x_-.~"), "/a%20b/%C3%BC%25x_-.~");
    // Time 0 yields a deletion date starting with "19", whether it falls in 1970 or, west of UTC,
    // in 1969.
    EXPECT_EQ(TrashInfoText("/p", 0).rfind("[Trash Info]\nPath=/p\nDeletionDate=19", 0), 0u);
    // A null result means the name is acceptable; "." gets a non-null problem.
    EXPECT_EQ(RenameNameProblem("ok.png"), nullptr);
    EXPECT_NE(RenameNameProblem("."), nullptr);
}

} // namespace
