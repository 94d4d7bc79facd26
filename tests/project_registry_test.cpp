// The project registry "~/.korvane_projects": parsing, ordering, adding,
// removing, atomic saving, project folders, and what a hub card shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <utime.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/shell/ProjectRegistry.h"
#include "tests/support/ForkedRun.h"

namespace fs = std::filesystem;
using korvane::test::RunBounded;

namespace {

// Reads a whole file in binary mode; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Truncates or creates the file; binary mode keeps "\r\n" and other bytes exactly as given.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Sets both access and modification times to t; the registry orders and captions projects by their
// folder's time, as ListedNewestFirst shows.
void SetMTime(const std::string& path, time_t t) {
    struct utimbuf u {t, t};
    ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

// Each test gets its own HOME, and the registry is read afresh from it.
class RegistryTest : public ::testing::Test {
protected:
    std::string home;
    // The previous HOME, and whether it existed at all, so TearDown can restore it or unset it.
    std::string oldHome;
    bool hadHome = false;

    void SetUp() override {
        const char* h = std::getenv("HOME");
        hadHome = h != nullptr;
        if (h) oldHome = h;
        // mkdtemp replaces the XXXXXX in place and creates the folder, giving each test a new
        // HOME.
        char tmpl[] = "/tmp/korvane_registry_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("HOME", home.c_str(), 1);
        // An empty g_projFile is filled from HOME on load (see MissingFileIsAnEmptyList), so the
        // registry path follows this test's HOME.
        g_projFile.clear();
        g_projectsLoaded = false;
        // Marked dirty and unloaded, so the list counts as needing a read.
        g_projectsDirty = true;
        g_projectsReadFailed = false;
        g_projNames.clear();
        g_projRoots.clear();
        g_projModTimes.clear();
        LogClear();
    }
    void TearDown() override {
        if (hadHome) setenv("HOME", oldHome.c_str(), 1); else unsetenv("HOME");
        std::error_code ec;
        // The error-code overload does not throw if removal fails.
        fs::remove_all(home, ec);
        g_projFile.clear();
        g_projectsLoaded = false;
        g_projectsReadFailed = false;
    }
    std::string Registry() const { return home + "/.korvane_projects"; }
    // Creates Games/name under HOME and sets the folder's time, which is what the list sorts by
    // and captions.
    std::string MakeProject(const std::string& name, time_t mtime) {
        std::string root = home + "/Games/" + name;
        fs::create_directories(root);
        SetMTime(root, mtime);
        return root;
    }
    // True if any log entry at that level contains part as a substring.
    bool LogHas(int level, const std::string& part) {
        for (const LogEntry& e : LogSnapshot()) {
            if (e.level == level && e.text.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

} // namespace

// A line splits at its first '|' into name and root; each case gives the text, the entries
// expected in order, and why.
TEST(RegistryFormat, ParsesLines) {
    struct Case { const char* text; std::vector<RegistryEntry> want; const char* why; } cases[] = {
        {"Demo|/tmp/Games/Demo\n", {{"Demo", "/tmp/Games/Demo"}}, "one project"},
        {"no bar here\nDemo|/d\n", {{"Demo", "/d"}}, "a line without | is skipped"},
        {"A|/x|y\n", {{"A", "/x|y"}}, "the root is everything after the first |"},
        {"A|/a\r\nB|/b", {{"A", "/a"}, {"B", "/b"}}, "CRLF and a missing last newline"},
        {"A|\n|/r\n", {{"", "/r"}}, "an empty root is skipped, an empty name is kept"},
        {"A|/a\r\r\nB|/b\tc\nC|/c\n", {{"C", "/c"}}, "roots with control characters are skipped"},
        {"", {}, "empty file"},
    };
    // The size is asserted first so the indexed loop stays within both vectors.
    for (const Case& c : cases) {
        auto got = ParseRegistryText(c.text);
        ASSERT_EQ(got.size(), c.want.size()) << c.why;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.want[i].name) << c.why;
            EXPECT_EQ(got[i].root, c.want[i].root) << c.why;
        }
    }
}

// A 5001-character root is returned whole and the line after it still parses, so lines are not cut
// at a fixed length.
TEST(RegistryFormat, LongLinesAreReadWhole) {
    std::string root = "/" + std::string(5000, 'r');
    auto got = ParseRegistryText("Long|" + root + "\nNext|/n\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].root, root);
    EXPECT_EQ(got[1].name, "Next");
}

// '|' and newlines in a name become '_', an empty name becomes "Untitled", and UTF-8 bytes are
// kept. A root may hold '|', since parsing takes everything after the first one, but not a
// newline, and it may not be empty.
TEST(RegistryFormat, NamesAndRootsThatWouldCorruptTheFile) {
    EXPECT_EQ(SanitizeProjectName("A|B"), "A_B");
    EXPECT_EQ(SanitizeProjectName("line\nbreak"), "line_break");
    EXPECT_EQ(SanitizeProjectName(""), "Untitled");
    EXPECT_EQ(SanitizeProjectName("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_TRUE(IsRegistrableRoot("/a|b"));
    EXPECT_FALSE(IsRegistrableRoot("/a\nb"));
    EXPECT_FALSE(IsRegistrableRoot(""));
}

// TZ is set to UTC so the dated caption does not depend on the machine's zone. The table pins the
// boundaries: under 60 s is "Just now", one day is "Yesterday", two days count in days, seven days
// (604800 s) and more show a calendar date, and a time in the future also shows "Just now".
TEST(RegistryCaptions, RelativeTimes) {
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t now = 1700000000;
    struct Case { int64_t ago; const char* want; } cases[] = {
        {10, "Just now"},
        {59, "Just now"},
        {60, "1 min ago"},
        {150, "2 min ago"},
        {7200, "2 hours ago"},
        {86399, "24 hours ago"},
        {86400, "Yesterday"},
        {172799, "Yesterday"},
        {172800, "2 days ago"},
        {3 * 86400, "3 days ago"},
        {604800, "Nov 07, 2023"},
        {-500, "Just now"},
    };
    for (const Case& c : cases) EXPECT_EQ(RelativeTimeCaption(now, now - c.ago), c.want) << c.ago;
}

// A trailing slash is ignored, a name without slashes is returned whole, and "/" alone stays "/".
TEST(RegistryCaptions, LastComponent) {
    EXPECT_EQ(PathLastComponent("/tmp/Games/Demo"), "Demo");
    EXPECT_EQ(PathLastComponent("/tmp/Games/Demo/"), "Demo");
    EXPECT_EQ(PathLastComponent("Demo"), "Demo");
    EXPECT_EQ(PathLastComponent("/"), "/");
}

// A missing file is not an error: the list is empty, counts as loaded and not dirty, and the path
// is HOME plus "/.korvane_projects".
TEST_F(RegistryTest, MissingFileIsAnEmptyList) {
    LoadProjects();
    EXPECT_TRUE(g_projNames.empty());
    EXPECT_TRUE(g_projectsLoaded);
    EXPECT_FALSE(g_projectsDirty);
    EXPECT_EQ(g_projFile, Registry());
}

TEST_F(RegistryTest, ListedNewestFirst) {
    time_t now = time(nullptr);
    std::string a = MakeProject("Old", now - 3 * 86400);
    std::string b = MakeProject("Mid", now - 7200);
    std::string c = MakeProject("New", now - 10);
    // The file order is Old, New, garbage, Gone, Mid, so the result shows sorting by folder time,
    // not by line order, with the garbage line dropped.
    WriteAll(Registry(), "Old|" + a + "\nNew|" + c + "\ngarbage\nGone|/nonexistent/korvane\nMid|" + b + "\n");
    LoadProjects();
    ASSERT_EQ(g_projNames.size(), 4u);
    EXPECT_EQ(g_projNames[0], "New");
    EXPECT_EQ(g_projNames[1], "Mid");
    EXPECT_EQ(g_projNames[2], "Old");
    EXPECT_EQ(g_projNames[3], "Gone");
    // Gone's folder does not exist; it is kept with time 0 and so sorts last.
    EXPECT_EQ(g_projModTimes[3], 0);
    EXPECT_EQ(RelativeTimeCaption(now, g_projModTimes[0]), "Just now");
    EXPECT_EQ(RelativeTimeCaption(now, g_projModTimes[1]), "2 hours ago");
    EXPECT_EQ(RelativeTimeCaption(now, g_projModTimes[2]), "3 days ago");
}

// Adding a root that is already listed gives it the new name instead of a second entry. The saved
// file is ordered newest first: B (50 s old) before A (100 s old).
TEST_F(RegistryTest, AddRenamesAnExistingRootAndKeepsOthers) {
    std::string a = MakeProject("A", time(nullptr) - 100);
    std::string b = MakeProject("B", time(nullptr) - 50);
    WriteAll(Registry(), "A|" + a + "\n");
    // Adding before anything was loaded must not drop what is registered.
    ASSERT_TRUE(AddProject("B", b));
    ASSERT_TRUE(AddProject("Renamed", a));
    EXPECT_EQ(ReadAll(Registry()), "B|" + b + "\nRenamed|" + a + "\n");
    EXPECT_EQ(g_projNames.size(), 2u);
}

// A root with a newline is refused and logged at level 4; a bad name is cleaned and saved, and
// reloading finds exactly one entry.
TEST_F(RegistryTest, AddRejectsRootsAndCleansNames) {
    std::string a = MakeProject("A", time(nullptr));
    EXPECT_FALSE(AddProject("X", "/tmp/a\nInjected|/etc"));
    EXPECT_TRUE(LogHas(4, "Project not registered"));
    ASSERT_TRUE(AddProject("Evil|Name\nX", a));
    EXPECT_EQ(ReadAll(Registry()), "Evil_Name_X|" + a + "\n");
    g_projectsDirty = true;
    EnsureProjectsLoaded();
    ASSERT_EQ(g_projNames.size(), 1u);
    EXPECT_EQ(g_projRoots[0], a);
}

// "\r\r\n" loses one "\r" as a CRLF ending but leaves another in the root, a control character, so
// that entry is skipped with a level 3 warning.
TEST_F(RegistryTest, RootsThatWouldNotSurviveASaveAreSkippedWithAWarning) {
    std::string a = MakeProject("A", time(nullptr));
    WriteAll(Registry(), "Bad|" + a + "\r\r\nA|" + a + "\n");
    LoadProjects();
    ASSERT_EQ(g_projRoots.size(), 1u);
    EXPECT_EQ(g_projRoots[0], a);
    EXPECT_TRUE(LogHas(3, "skipped 1 entries whose path holds control characters"));
}

// A list that cannot be read is never saved over: adding refuses, the file
// keeps every byte, and the read is retried only once the file changes.
TEST_F(RegistryTest, AListThatCannotBeReadIsNeverSavedOver) {
    std::string a = MakeProject("A", time(nullptr) - 30), b = MakeProject("B", time(nullptr) - 20);
    std::string c = MakeProject("C", time(nullptr) - 10), d = MakeProject("D", time(nullptr));
    const std::string three = "A|" + a + "\nB|" + b + "\nC|" + c + "\n";
    // 17u << 20 is 17,825,792 bytes of '#' after three valid lines.
    const std::string big = three + std::string(17u << 20, '#') + "\n";  // over the read limit
    WriteAll(Registry(), big);

    // Adding reads the list first; the read fails, so the add refuses and logs both the read
    // failure and the refusal.
    EXPECT_FALSE(AddProject("D", d));
    EXPECT_TRUE(LogHas(4, "Project list not read: " + Registry()));
    EXPECT_TRUE(LogHas(4, "Project not registered: the project list " + Registry() + " could not be read"));
    EXPECT_TRUE(g_projectsReadFailed);
    EXPECT_FALSE(g_projectsLoaded);
    EXPECT_TRUE(g_projRoots.empty());
    // Saving with nothing loaded fails, and the file keeps every byte.
    EXPECT_FALSE(SaveProjects());
    EXPECT_TRUE(ReadAll(Registry()) == big) << "the list file changed";

    // Unchanged, it is not read (nor logged) again, frame after frame.
    LogClear();
    // Two loads in a row with the file unchanged log nothing new.
    g_projectsDirty = true;
    EnsureProjectsLoaded();
    EnsureProjectsLoaded();
    EXPECT_FALSE(LogHas(4, "Project list not read"));

    // Once it can be read, everything works again.
    WriteAll(Registry(), three);
    EnsureProjectsLoaded();
    EXPECT_FALSE(g_projectsReadFailed);
    EXPECT_EQ(g_projRoots.size(), 3u);
    ASSERT_TRUE(AddProject("D", d));
    // After adding D, the saved file parses to four entries.
    EXPECT_EQ(ParseRegistryText(ReadAll(Registry())).size(), 4u);
}

// The list as a device, a FIFO or a link to them: refused without reading
// (in a child, so a regression hangs or runs out of memory there), and
// nothing is saved over it.
TEST_F(RegistryTest, SpecialFilesAsTheListAreRefused) {
    // RunBounded runs the lambda in a child and returns its exit code: 1 if the special file was
    // not refused with the expected message, 2 if an add then succeeded, 0 if both held.
    std::string a = MakeProject("A", time(nullptr));
    const std::string fifo = home + "/pipe", zeroLink = home + "/zero";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);
    for (const std::string& special : {std::string("/dev/zero"), fifo, zeroLink}) {
        SCOPED_TRACE(special);
        const int rc = RunBounded([&] {
            g_projFile = special;
            // The child turns off log mirroring to stderr and starts with an empty log, so LogHas
            // sees only this run.
            LogSetStderrMirror(false);
            LogClear();
            LoadProjects();
            if (!g_projectsReadFailed || !LogHas(4, "Project list not read: " + special + ": not a regular file")) {
                return 1;
            }
            if (AddProject("A", a)) return 2;
            return 0;
        });
        EXPECT_EQ(rc, 0);
    }
    // Afterwards the FIFO is still a FIFO and the link still a link: nothing was saved over
    // either.
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(zeroLink.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Removing index 0, the newest entry A, rewrites the file with only B and leaves A's folder on
// disk; index 5 is out of range and returns false.
TEST_F(RegistryTest, RemoveRewritesWithoutTouchingTheFolder) {
    std::string a = MakeProject("A", time(nullptr) - 10);
    std::string b = MakeProject("B", time(nullptr) - 5000);
    WriteAll(Registry(), "A|" + a + "\nB|" + b + "\n");
    LoadProjects();
    ASSERT_TRUE(RemoveProjectAt(0));
    EXPECT_EQ(ReadAll(Registry()), "B|" + b + "\n");
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_FALSE(RemoveProjectAt(5));
}

TEST_F(RegistryTest, SaveIsAtomicAndReportsFailure) {
    std::string a = MakeProject("A", time(nullptr));
    // The add saves once, so the later saves have an entry to write.
    ASSERT_TRUE(AddProject("A", a));
    // A registry path that is a directory cannot be replaced: the save says
    // so and leaves no temporary file behind.
    g_projFile = home + "/regdir";
    fs::create_directories(g_projFile + "/inner");
    EXPECT_FALSE(SaveProjects());
    EXPECT_TRUE(LogHas(4, "Could not save the project list"));
    EXPECT_TRUE(fs::is_directory(g_projFile + "/inner"));
    // Every name left directly in HOME is checked for ".tmp".
    for (const auto& e : fs::directory_iterator(home)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    // A missing parent folder fails the same way.
    g_projFile = home + "/no/such/dir/.korvane_projects";
    EXPECT_FALSE(SaveProjects());
}

// Saving through a symlinked registry writes into the file the link points to and keeps the link
// itself.
TEST_F(RegistryTest, SaveKeepsASymlinkedRegistryALink) {
    std::string real = home + "/dotfiles_registry";
    WriteAll(real, "");
    fs::create_symlink(real, Registry());
    std::string a = MakeProject("A", time(nullptr));
    ASSERT_TRUE(AddProject("A", a));
    EXPECT_TRUE(fs::is_symlink(Registry()));
    EXPECT_EQ(ReadAll(real), "A|" + a + "\n");
}

// Creates Assets, Assets/Scripts, Assets/Scenes and Build under the root and logs at level 2;
// running it again on existing folders also succeeds.
TEST_F(RegistryTest, CreateProjectDirs) {
    std::string root = home + "/Documents/Korvane/My Game";
    ASSERT_TRUE(CreateProjectDirs(root));
    for (const char* sub : {"/Assets", "/Assets/Scripts", "/Assets/Scenes", "/Build"}) {
        EXPECT_TRUE(fs::is_directory(root + sub)) << sub;
    }
    EXPECT_TRUE(LogHas(2, "Project created: " + root));
    EXPECT_TRUE(CreateProjectDirs(root)) << "existing folders are fine";

    // A file where a folder must go: reported, not claimed as created.
    std::string blocked = home + "/blocked";
    WriteAll(blocked, "x");
    LogClear();
    EXPECT_FALSE(CreateProjectDirs(blocked + "/Game"));
    EXPECT_TRUE(LogHas(4, "Project not created"));
    EXPECT_FALSE(LogHas(2, "Project created"));
    // Here Assets exists as a plain file inside the root, so creation fails as well.
    std::string assetsFile = home + "/p2";
    fs::create_directories(assetsFile);
    WriteAll(assetsFile + "/Assets", "x");
    EXPECT_FALSE(CreateProjectDirs(assetsFile));
}

// Indexes -1 and 1 are out of range for the single entry. Selecting index 0 copies its root, and
// the 300-character name is cut to its first 127 characters in g_projName.
TEST_F(RegistryTest, SelectByIndex) {
    std::string a = MakeProject("A", time(nullptr));
    std::string longName(300, 'n');
    WriteAll(Registry(), longName + "|" + a + "\n");
    LoadProjects();
    EXPECT_FALSE(SelectProjectByIndex(-1));
    EXPECT_FALSE(SelectProjectByIndex(1));
    ASSERT_TRUE(SelectProjectByIndex(0));
    EXPECT_EQ(std::string(g_projectRoot), a);
    EXPECT_EQ(std::string(g_projName), std::string(127, 'n'));

    // A root longer than g_projectRoot is refused, not cut.
    g_projRoots[0] = "/" + std::string(1500, 'x');
    EXPECT_FALSE(SelectProjectByIndex(0));
    EXPECT_EQ(std::string(g_projectRoot), a);
}
