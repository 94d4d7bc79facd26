// Folders the editor writes into must be real folders of the project: a
// received project whose Library (or one of its folders) is a link to some
// other place gets nothing written there, and the editor says why.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/LayoutState.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/legacy/shell/SceneRecovery.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;
using korvane::test::TempTree;

namespace {

TEST(RealFolderChain, EachFolderBelowTheBaseMustBeReal) {
    TempTree t;
    const std::string base = t.Mkdir("base");
    t.Mkdir("other");
    t.Write("base/file", "x");
    ASSERT_EQ(symlink((t / "other").c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(symlink((t / "other").c_str(), (t / "linkedbase").c_str()), 0);
    struct Case {
        std::string base, rel;
        bool create, ok;
        const char* why;  // part of the reason
    } cases[] = {
        {base, "a/b/c", true, true, ""},
        {base, "a/b/c", false, true, ""},
        {base, "missing", false, false, "No such file"},
        {base, "link", true, false, "link is a symbolic link"},
        {base, "link/inner", true, false, "link is a symbolic link"},
        {base, "file/inner", true, false, "file is not a folder"},
        {base, "../other", true, false, "not a plain folder path"},
        {base, "a/./b", true, false, "not a plain folder path"},
        {base, "/abs", true, false, "not a plain folder path"},
        {t / "linkedbase", "made", true, true, ""},  // the base itself may be a link (another disk)
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(RealFolderChain(c.base, c.rel, c.create, &why), c.ok) << c.rel << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.rel << ": " << why;
    }
    EXPECT_TRUE(fs::is_directory(t / "other/made")) << "made through the base's link";
    EXPECT_FALSE(fs::exists(t / "other/inner"));
    EXPECT_TRUE(RealPathInside(base + "/a/b", base));
    EXPECT_FALSE(RealPathInside(base + "/link", base));
}

class LinkedLibrary : public ::testing::Test {
protected:
    TempTree t;
    std::string root, elsewhere;
    void SetUp() override {
        root = t.Mkdir("Proj");
        t.Write("Proj/Assets/Scenes/Default.korvane", "# Korvane Scene v3\n");
        elsewhere = t.Mkdir("elsewhere");
        ASSERT_TRUE(SetProjectRoot(root));
        NewScene();
        std::snprintf(g_scenePath, sizeof g_scenePath, "%s/Assets/Scenes/Default.korvane", root.c_str());
    }
    void TearDown() override {
        g_projectRoot[0] = '\0';
        g_scenePath[0] = '\0';
        g_layoutLoadedForProject = false;
    }
};

TEST_F(LinkedLibrary, WritersRefuseAndSayWhy) {
    t.Write("engine/scripts/Player.fs", "return function(self, dt) end\n");
    struct Case {
        const char* link;  // under the project, a link to `elsewhere`
        const char* what;
        std::function<bool()> write;
    } cases[] = {
        {"Library", "recovery copy", [] { return WriteRecoveryCopy(); }},
        {"Library/Recovery", "recovery copy", [] { return WriteRecoveryCopy(); }},
        {"Library/Recovery/Assets", "recovery copy", [] { return WriteRecoveryCopy(); }},
        {"Library", "layout state",
         [] {
             g_layoutLoadedForProject = true;
             return SaveEditorLayoutState();
         }},
        {"Library", "script seeding marker", [&] { return SeedProjectScripts(t / "engine", root); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + ": " + c.what);
        fs::remove_all(root + "/Library");
        fs::create_directories(fs::path(root + "/" + c.link).parent_path());
        ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/" + c.link).c_str()), 0);
        const size_t before = LogCount();
        EXPECT_FALSE(c.write());
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was written into the link's target";
        bool said = false;
        for (const LogEntry& e : LogSnapshot())
            said = said || e.text.find("symbolic link") != std::string::npos;
        EXPECT_TRUE(said && LogCount() > before) << "the reason is in the log";
    }
    // Removing the recovery copy never reaches through the link either.
    fs::remove_all(root + "/Library");
    fs::create_directories(root + "/Library");
    ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/Library/Recovery").c_str()), 0);
    t.Write("elsewhere/Assets/Scenes/Default.korvane", "someone else's");
    RemoveRecoveryCopy(g_scenePath);
    EXPECT_TRUE(fs::exists(elsewhere + "/Assets/Scenes/Default.korvane"));
}

}  // namespace
