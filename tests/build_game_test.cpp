// The incremental game build in a temporary project: bundle layout, cache
// hits, partial rebuilds, packaging, failures that must not be cached,
// hostile project names and the mirror of deleted files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/build/BuildGame.h"
#include "editor/legacy/build/BuildHash.h"
#include "editor/legacy/build/BuildJob.h"
#include "editor/legacy/platform/Spawn.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;
using korvane::test::ReadAll;
using korvane::test::TempTree;

namespace {

// Identifies one file version by inode plus modification time in seconds and nanoseconds. Two
// stamps are equal only when all three match, so a file rewritten in place (new mtime) and a file
// replaced by a rename (new inode) both count as changed.
struct FileStamp {
    ino_t ino;
    int64_t sec, nsec;
    bool operator==(const FileStamp& o) const { return ino == o.ino && sec == o.sec && nsec == o.nsec; }
};

// Maps each entry under root, keyed by its path relative to root, to its stamp. Comparing two maps
// taken before and after a build shows whether the build created, removed or rewrote anything.
std::map<std::string, FileStamp> StampTree(const std::string& root) {
    std::map<std::string, FileStamp> out;
    std::error_code ec;
    // The error code only covers opening root. A missing root yields the end iterator at once, so
    // the result is an empty map rather than a thrown exception.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        // Uses lstat, so a symbolic link is stamped itself and not its target. An entry that
        // cannot be stat'ed is left out of the map instead of failing the helper.
        if (lstat(it->path().c_str(), &st) != 0) continue;
        out[fs::relative(it->path(), root).string()] = {st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return out;
}

// Returns the relative paths of everything under root that is not a directory, sorted by the set.
// is_directory follows links, so a link to a folder is left out like the folder itself.
std::set<std::string> FilesUnder(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) out.insert(fs::relative(it->path(), root).string());
    return out;
}

// Keeps only the permission bits, so 0755 compares directly. A path that cannot be stat'ed gives
// 0, which never equals an expected mode.
unsigned ModeOf(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Sets access and modification time to the same whole second. Tests pass now plus 10, 20, 30 and
// so on, so each touch is newer than every earlier one and than anything a previous build
// recorded.
void SetMtime(const std::string& p, time_t sec) {
    struct timespec ts[2] = {{sec, 0}, {sec, 0}};
    // ts[0] is the access time and ts[1] the modification time. The result is ignored, so a failed
    // touch only shows up as a later expectation failing.
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

bool Contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Each test gets a fresh temporary tree holding a project, an engine asset folder and a shell
// script standing in for the runtime binary. The launch and reveal hooks only record their
// arguments, so no test opens a window or a file manager unless it swaps the hook out.
class BuildGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = tmp_.Mkdir("proj");
        // Assets holds four files, but .hidden is never shipped, so builds report 3 project files.
        tmp_.Write("proj/Assets/a.txt", "aaa");
        tmp_.Write("proj/Assets/Scenes/Default.korvane", "# Korvane Scene v3\n");
        tmp_.Write("proj/Assets/Textures/t.png", "png-bytes");
        tmp_.Write("proj/Assets/.hidden", "never shipped");
        engine_ = tmp_.Mkdir("engine");
        // Only these two engine files exist, so the first build reports 2 engine files updated.
        tmp_.Write("engine/Korvane.png", "logo");
        tmp_.Write("engine/icons/camera.png", "cam");
        tmp_.Mkdir("engine/Loader.jpg");  // a folder is left out
        // The "executable" records how it was started, next to itself.
        exe_ = tmp_.Write("bin/korvane",
                          "#!/bin/sh\necho \"$KORVANE_GAME_BUILD|$KORVANE_PROJECT_ROOT|${KORVANE_ASSET_DIR-unset}\" "
                          "> \"$0.ran\"\n");
        // The bundle's copy keeps this mode (checked as 0755 below), and the launcher and launch
        // script must be able to execute it. When run, it writes "<its own path>.ran" with the two
        // game variables and the asset folder, or "unset" when that variable is absent.
        chmod(exe_.c_str(), 0755);
    }

    // The default name "My Game" is what App() and the expected Info.plist and launch script
    // assume. The home folder is the temporary root, so "~" outputs stay inside the tree.
    BuildContext Context(const std::string& name = "My Game") {
        BuildContext c;
        c.projectRoot = project_;
        c.projectName = name;
        c.assetRoot = engine_;
        c.executablePath = exe_;
        c.homeDir = tmp_.path();
        // Records "app|bundle" and returns launchWorks_, which lets a test make the launch fail
        // while the build itself still succeeds.
        c.launch = [this](const std::string& app, const std::string& bundle) {
            launched_.push_back(app + "|" + bundle);
            return launchWorks_;
        };
        c.reveal = [this](const std::string& p) {
            revealed_.push_back(p);
            return true;
        };
        return c;
    }

    struct Run {
        bool ok;
        std::string log;
        BuildReport report;
    };
    Run Build(const BuildSettings& s, BuildContext ctx) {
        // The buffer is zero-filled to its full capacity, so whatever DoBuildGame writes reads
        // back as a C string. The copy into r.log stops at the first NUL.
        std::vector<char> buf(kBuildLogCapacity, '\0');
        Run r;
        r.ok = DoBuildGame(ctx, s, buf.data(), kBuildLogCapacity, &r.report);
        r.log = buf.data();
        return r;
    }
    // Default settings give Linux, Release, no package and the output folder "Build", matching
    // Out() below.
    Run Build(const BuildSettings& s = {}) { return Build(s, Context()); }

    std::string Out() const { return project_ + "/Build/Linux"; }
    std::string App() const { return Out() + "/My Game.app"; }
    std::string Res() const { return App() + "/Contents/Resources"; }

    TempTree tmp_;
    std::string project_, engine_, exe_;
    std::vector<std::string> launched_, revealed_;
    bool launchWorks_ = true;
};

// The exact Info.plist expected for "My Game". The identifier drops the space, and LSEnvironment
// carries the same two variables that the launch script exports.
const char* const kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleExecutable</key>\n\t<string>My Game</string>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.korvane.MyGame</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>My Game</string>\n"
    "\t<key>CFBundleDisplayName</key>\n\t<string>My Game</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>1.0</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0</string>\n"
    "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
    "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
    "\t<key>LSMinimumSystemVersion</key>\n\t<string>12.0</string>\n"
    "\t<key>NSHighResolutionCapable</key>\n\t<true/>\n"
    "\t<key>LSEnvironment</key>\n\t<dict>\n"
    "\t\t<key>KORVANE_PROJECT_ROOT</key>\n\t\t<string>../Resources</string>\n"
    "\t\t<key>KORVANE_GAME_BUILD</key>\n\t\t<string>1</string>\n"
    "\t</dict>\n</dict>\n</plist>\n";

// The expected launch script. It changes to its own folder so the relative bundle path resolves,
// drops KORVANE_ASSET_DIR so an editor's asset folder in the environment does not reach the game,
// quotes the bundle path in single quotes, and passes every argument on with "$@".
const char* const kLaunchScript =
    "#!/bin/bash\n"
    "cd \"$(dirname \"$0\")\" || exit 1\n"
    "unset KORVANE_ASSET_DIR\n"
    "export KORVANE_GAME_BUILD=1\n"
    "export KORVANE_PROJECT_ROOT=../Resources\n"
    "exec './My Game.app/Contents/MacOS/My Game' \"$@\"\n";

TEST_F(BuildGameTest, FirstBuildLaysOutTheBundle) {
    Run r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(r.report.cacheHit);
    const std::string bin = App() + "/Contents/MacOS/My Game";
    EXPECT_EQ(ReadAll(bin), ReadAll(exe_));
    EXPECT_EQ(ModeOf(bin), 0755u);
    // The hidden file and the engine "Loader.jpg" folder are absent. Only plain files from both
    // sources land under Resources.
    EXPECT_EQ(FilesUnder(Res()), (std::set<std::string>{"Korvane.png", "icons/camera.png", "Assets/a.txt",
                                                        "Assets/Scenes/Default.korvane", "Assets/Textures/t.png"}));
    EXPECT_EQ(ReadAll(Res() + "/Assets/Textures/t.png"), "png-bytes");
    EXPECT_EQ(ReadAll(Res() + "/icons/camera.png"), "cam");
    EXPECT_EQ(ReadAll(App() + "/Contents/Info.plist"), kPlist);
    EXPECT_EQ(ModeOf(App() + "/Contents/Info.plist"), 0644u);
    EXPECT_EQ(ReadAll(Out() + "/launch_My Game.sh"), kLaunchScript);
    EXPECT_EQ(ModeOf(Out() + "/launch_My Game.sh"), 0755u);
    uint64_t stored = 0;
    // ReadBuildManifest succeeds only when the manifest holds a hash, which is what later builds
    // compare to decide on a cache hit.
    EXPECT_TRUE(ReadBuildManifest(Out() + "/.korvane_build_manifest", &stored));
    EXPECT_EQ(ModeOf(Out() + "/.korvane_build_manifest"), 0644u);
    EXPECT_EQ(r.report.engineUpdated, 2);
    EXPECT_EQ(r.report.projectUpdated, 3);
    for (const char* line : {"=== Lightning Build: Linux/Release ===\n", "Project: My Game\n",
                             "Mode: Development fast path\n", "[ 18%] Runtime binary ready: My Game\n",
                             "[ 34%] Engine assets: 2 updated, 0 cached\n", "[ 58%] Project assets: 3 updated, 0 cached\n",
                             "[ 70%] Info.plist up to date\n", "[ 76%] Cook pass: no-op cache-safe raw asset layout\n",
                             "[ 88%] Package skipped (toggle Package .fpkg when needed)\n",
                             "[ 95%] Manifest written; future unchanged builds are instant\n",
                             "[100%] Build complete!\n"})
        EXPECT_TRUE(Contains(r.log, line)) << line << "\n" << r.log;
    // The output folder line carries a leading space pad inside the brackets for one-digit
    // percentages, which is why the width matters here.
    EXPECT_TRUE(Contains(r.log, "[  8%] Output: " + Out() + "\n"));
    EXPECT_TRUE(Contains(r.log, "\nOutput: " + App() + "\n"));
    // No launch was requested, so the hook was never called.
    EXPECT_TRUE(launched_.empty());
}

// Stamps the whole Build folder, manifest included, so an unchanged rebuild must not even rewrite
// the manifest or the Info.plist.
TEST_F(BuildGameTest, UnchangedRebuildIsACacheHitThatTouchesNothing) {
    ASSERT_TRUE(Build().ok);
    auto before = StampTree(project_ + "/Build");
    Run r = Build();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.report.cacheHit);
    EXPECT_TRUE(Contains(r.log, "[ 93%] Cache hit: no source, asset, binary or setting changes.\n"));
    EXPECT_TRUE(Contains(r.log, "       Skipped compile/copy/package work.\n"));
    EXPECT_TRUE(Contains(r.log, "[100%] Cached build ready.\n"));
    EXPECT_EQ(StampTree(project_ + "/Build"), before);
}

TEST_F(BuildGameTest, PartialRebuilds) {
    ASSERT_TRUE(Build().ok);
    // One touched file: only it is copied.
    SetMtime(project_ + "/Assets/a.txt", time(nullptr) + 10);
    Run r = Build();
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.report.cacheHit);
    EXPECT_TRUE(Contains(r.log, "[ 58%] Project assets: 1 updated, 2 cached\n")) << r.log;
    EXPECT_TRUE(Contains(r.log, "[ 34%] Engine assets: 0 updated, 2 cached\n"));

    // A configuration change misses the cache once and copies nothing.
    BuildSettings debug;
    // Config 0 is Debug. The setting is part of the cache test, so this build misses, yet no asset
    // changed, so Resources keeps every inode and mtime.
    debug.config = 0;
    auto before = StampTree(Res());
    r = Build(debug);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.report.cacheHit);
    EXPECT_TRUE(Contains(r.log, "=== Lightning Build: Linux/Debug ===\n"));
    EXPECT_TRUE(Contains(r.log, "[ 58%] Project assets: 0 updated, 3 cached\n"));
    EXPECT_EQ(StampTree(Res()), before);
    // The miss above stored the Debug hash, so repeating the same settings is a hit.
    EXPECT_TRUE(Build(debug).report.cacheHit);

    // A deleted asset leaves the bundle; its empty folder goes too.
    fs::remove(project_ + "/Assets/Textures/t.png");
    r = Build(debug);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(fs::exists(Res() + "/Assets/Textures/t.png"));
    EXPECT_FALSE(fs::exists(Res() + "/Assets/Textures"));
    EXPECT_EQ(r.report.removed, 1);
    EXPECT_TRUE(fs::exists(Res() + "/Assets/a.txt"));

    // A garbage manifest counts as none and is rewritten.
    tmp_.Write("proj/Build/Linux/.korvane_build_manifest", "12zz");
    r = Build(debug);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.report.cacheHit);
    uint64_t h = 0;
    EXPECT_TRUE(ReadBuildManifest(Out() + "/.korvane_build_manifest", &h));
    EXPECT_TRUE(Build(debug).report.cacheHit);

    // Platform only names the folder.
    BuildSettings windows;
    // Platform 0 changes only the folder name to Windows. The bundle keeps its .app layout with an
    // Info.plist.
    windows.platform = 0;
    ASSERT_TRUE(Build(windows).ok);
    EXPECT_TRUE(fs::exists(project_ + "/Build/Windows/My Game.app/Contents/Info.plist"));
}

TEST_F(BuildGameTest, FifosInTheProjectOrAsTheManifestNeverBlockABuild) {
    // Opening a FIFO for reading waits for a writer: a build that read one
    // would hang its thread for ever (ctest's timeout catches a regression).
    ASSERT_EQ(mkfifo((project_ + "/Assets/Scenes/Pipe.korvane").c_str(), 0600), 0);
    Run r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(fs::exists(Res() + "/Assets/Scenes/Pipe.korvane"));
    const std::string manifest = Out() + "/.korvane_build_manifest";
    // The manifest path itself becomes a FIFO. Reading it returns false instead of blocking, the
    // build misses, and it replaces the FIFO with a regular manifest.
    fs::remove(manifest);
    ASSERT_EQ(mkfifo(manifest.c_str(), 0600), 0);
    uint64_t h = 0;
    EXPECT_FALSE(ReadBuildManifest(manifest, &h));
    r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(r.report.cacheHit);
    EXPECT_TRUE(ReadBuildManifest(manifest, &h)) << "the FIFO is replaced by a real manifest";
}

TEST_F(BuildGameTest, PackageHoldsEveryBundleFileAndIsPartOfTheCacheTest) {
    BuildSettings s;
    s.package = true;
    Run r = Build(s);
    ASSERT_TRUE(r.ok) << r.log;
    const std::string pkg = Out() + "/My Game.fpkg";
    ASSERT_TRUE(fs::exists(pkg));
    EXPECT_TRUE(Contains(r.log, "[ 88%] Package ready: My Game.fpkg ")) << r.log;
    EXPECT_TRUE(Contains(r.log, "Package: " + pkg + "\n"));
    SpawnOptions o;
    o.captureStdout = true;
    // unzip -Z1 prints one archive name per line. Directory entries end in '/'.
    ProcessRunResult list = RunProcess({"unzip", "-Z1", pkg}, o);
    ASSERT_TRUE(list.Succeeded());
    std::set<std::string> archived;
    // Splits the output on newlines; a final line without '\n' would be dropped. Directory entries
    // are skipped so the set lines up with FilesUnder, which lists files only.
    for (size_t at = 0, nl; (nl = list.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string entry = list.out.substr(at, nl - at);
        if (!entry.empty() && entry.back() != '/') archived.insert(entry);
    }
    std::set<std::string> bundle;
    // Archive names start with the bundle folder, so the bundle's relative paths get the same
    // prefix before comparing.
    for (const std::string& f : FilesUnder(App())) bundle.insert("My Game.app/" + f);
    EXPECT_EQ(archived, bundle);

    // With the package present, an identical build hits. Once the package is deleted, the next
    // build misses and writes it again, so the package's existence is part of the cache test.
    EXPECT_TRUE(Build(s).report.cacheHit);
    fs::remove(pkg);
    r = Build(s);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.report.cacheHit);
    EXPECT_TRUE(fs::exists(pkg));
}

TEST_F(BuildGameTest, FailuresFailAndAreNeverCached) {
    const std::string manifest = Out() + "/.korvane_build_manifest";
    // A failed build leaves a manifest that names what was written, with no hash.
    auto cached = [&] {
        uint64_t h = 0;
        return ReadBuildManifest(manifest, &h);
    };
    ASSERT_TRUE(Build().ok);

    // A file that cannot be copied into the bundle.
    SetMtime(project_ + "/Assets/a.txt", time(nullptr) + 20);
    fs::remove(Res() + "/Assets/a.txt");
    tmp_.Write("proj/Build/Linux/My Game.app/Contents/Resources/Assets/a.txt/blocker", "x");
    Run r = Build();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(cached());
    EXPECT_TRUE(Contains(r.log, "Build failed: ")) << r.log;
    EXPECT_FALSE(r.report.failure.empty());
    // With the blocker gone, the same inputs build again, and the stored hash is restored.
    fs::remove_all(Res() + "/Assets/a.txt");
    ASSERT_TRUE(Build().ok);

    // No runtime binary.
    BuildContext noExe = Context();
    noExe.executablePath = tmp_ / "missing-exe";
    // a.txt is touched again (+30 s, newer than +20), so the inputs differ from the last
    // successful build before the missing binary is noticed.
    SetMtime(project_ + "/Assets/a.txt", time(nullptr) + 30);
    r = Build(BuildSettings{}, noExe);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(cached());
    EXPECT_TRUE(Contains(r.log, "[ 18%] ERROR: Could not locate runtime binary\n"));

    // The Info.plist path is taken by a folder.
    ASSERT_TRUE(Build().ok);
    SetMtime(project_ + "/Assets/a.txt", time(nullptr) + 40);
    fs::remove(App() + "/Contents/Info.plist");
    // A folder with a child sits where Info.plist must be written, so writing the property list
    // fails.
    tmp_.Mkdir("proj/Build/Linux/My Game.app/Contents/Info.plist/x");
    r = Build();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(cached());
    fs::remove_all(App() + "/Contents/Info.plist");

    // No zip: packaging fails.
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    // PATH holds only an empty folder, so no zip can be found. PATH is restored straight after the
    // build, before any assertion that could end the test early.
    setenv("PATH", tmp_.Mkdir("emptybin").c_str(), 1);
    BuildSettings pkg;
    pkg.package = true;
    r = Build(pkg);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Contains(r.log, "[ 88%] Package FAILED\n"));
    EXPECT_TRUE(Contains(r.report.failure, "zip")) << r.report.failure;
    EXPECT_FALSE(cached());
    EXPECT_FALSE(fs::exists(Out() + "/My Game.fpkg"));
    // The shared build job state names packaging as the failing stage.
    EXPECT_EQ(CopyBuildJobState().status, "Build failed during packaging");
}

// A received project may come with a Build folder holding links. No folder
// between the output root and the bundle's resources may be one: the build
// stops, and neither the clean-up nor a copy reaches the link's target.
TEST_F(BuildGameTest, LinksOnTheBundlePathStopTheBuildAndTouchNothingOutside) {
    // The victim holds a plain file, a dot file and a nested file, so clean-up through a link
    // would have visible targets of every kind.
    const std::string victim = tmp_.Mkdir("victim");
    const std::map<std::string, std::string> victimFiles = {
        {"secret.txt", "private"}, {".hidden", "dot"}, {"sub/deep.txt", "deep"}};
    struct Case {
        const char* link;      // under the project, made a link to the victim folder
        const char* manifest;  // planted manifest: files the "earlier build" wrote
    } cases[] = {
        {"Build/Linux/My Game.app/Contents/Resources/Library", "Library/secret.txt\nLibrary/.hidden\nLibrary/sub/deep.txt"},
        {"Build/Linux/My Game.app/Contents/Resources/Assets", "Assets/secret.txt\nAssets/sub/deep.txt"},
        {"Build/Linux/My Game.app/Contents/Resources/icons", "icons/secret.txt"},
        {"Build/Linux/My Game.app/Contents/Resources/Assets/Textures", "Assets/Textures/secret.txt"},
        {"Build/Linux/My Game.app/Contents/Resources", "secret.txt"},
        {"Build/Linux/My Game.app/Contents", "Resources/secret.txt"},
        {"Build/Linux/My Game.app", "secret.txt"},
        {"Build/Linux", nullptr},  // the manifest would live in the target itself
    };
    // Each case starts with no Build folder and a freshly written victim, so one case cannot hide
    // or cause another's damage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(project_ + "/Build");
        fs::remove_all(victim);
        for (const auto& [rel, text] : victimFiles) tmp_.Write("victim/" + rel, text);
        const std::string link = project_ + "/" + c.link;
        fs::create_directories(fs::path(link).parent_path());
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        if (c.manifest) {
            const std::string listed = c.manifest;
            // Counts lines in the planted list: one more than its newlines. For
            // "Library/secret.txt\nLibrary/.hidden\nLibrary/sub/deep.txt" that is 2 + 1 = 3,
            // giving the header "files 3".
            const size_t n = std::count(listed.begin(), listed.end(), '\n') + 1;
            // The planted manifest lists victim files under the linked folder's name, so pruning
            // through the link would delete them. In the nullptr case Build/Linux itself is the
            // link, and a manifest would be written into the victim.
            tmp_.Write("proj/Build/Linux/.korvane_build_manifest",
                       "0000000000000001\nfiles " + std::to_string(n) + "\n" + listed + "\n");
        }
        Run r = Build();
        // Every case must fail, name the symbolic link, and leave the victim with exactly its
        // three files and their contents.
        EXPECT_FALSE(r.ok) << r.log;
        EXPECT_TRUE(Contains(r.report.failure, "symbolic link")) << r.report.failure;
        std::set<std::string> expected;
        for (const auto& [rel, text] : victimFiles) {
            EXPECT_EQ(ReadAll(victim + "/" + rel), text) << rel;
            expected.insert(rel);
        }
        EXPECT_EQ(FilesUnder(victim), expected) << "nothing was written into the link's target";
    }
}

TEST_F(BuildGameTest, OnlyFilesAnEarlierBuildWroteArePruned) {
    // The output root itself may be a link (another disk).
    const std::string disk = tmp_.Mkdir("otherdisk");
    // The output root Build itself may be a link. Only folders from the platform folder down to
    // Resources are refused.
    ASSERT_EQ(symlink(disk.c_str(), (project_ + "/Build").c_str()), 0);
    ASSERT_TRUE(Build().ok);
    EXPECT_TRUE(fs::exists(disk + "/Linux/My Game.app/Contents/Resources/Assets/a.txt"));
    // A file someone put into the bundle, and a manifest naming paths that
    // would leave it.
    tmp_.Write("otherdisk/Linux/My Game.app/Contents/Resources/Assets/mine.txt", "not the build's");
    const std::string outside = tmp_.Write("outside.txt", "keep");
    BuildManifest m;
    ASSERT_TRUE(ReadBuildManifest(disk + "/Linux/.korvane_build_manifest", &m));
    EXPECT_TRUE(m.hasFileList);
    // The manifest lists a.txt exactly once among the files the earlier build wrote.
    EXPECT_EQ(std::count(m.files.begin(), m.files.end(), "Assets/a.txt"), 1);
    // Adds an escaping relative path, an absolute path and a non-normal spelling of a.txt. None of
    // them may remove anything but the bundle's own a.txt.
    m.files.push_back("../../../../../outside.txt");
    m.files.push_back(outside);
    m.files.push_back("Assets/./a.txt");
    ASSERT_TRUE(WriteBuildManifest(disk + "/Linux/.korvane_build_manifest", &m.hash, m.files));
    fs::remove(project_ + "/Assets/a.txt");
    Run r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    // Only a.txt goes (removed is 1). mine.txt was never in the manifest and stays, outside.txt is
    // untouched, and a warning names the escaping entry.
    EXPECT_EQ(r.report.removed, 1);
    EXPECT_FALSE(fs::exists(Res() + "/Assets/a.txt"));
    EXPECT_EQ(ReadAll(Res() + "/Assets/mine.txt"), "not the build's");
    EXPECT_EQ(ReadAll(outside), "keep");
    EXPECT_TRUE(Contains(r.log, "WARNING: the manifest names ../../../../../outside.txt")) << r.log;
    // Without a list (an older manifest), nothing is pruned at all.
    WriteBuildManifest(disk + "/Linux/.korvane_build_manifest", 0x1);
    fs::remove(project_ + "/Assets/Textures/t.png");
    r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.report.removed, 0);
    EXPECT_TRUE(fs::exists(Res() + "/Assets/Textures/t.png"));
}

TEST_F(BuildGameTest, LinksOutOfTheProjectAreNotShipped) {
    const std::string key = tmp_.Write("home/.ssh/id_rsa", "PRIVATE KEY");
    const std::string privateDir = tmp_.Mkdir("home/private");
    tmp_.Write("home/private/canonical.glb", "private model");
    // leak.txt links to a file outside the project; ok.txt links to a file inside it, under
    // Shared.
    ASSERT_EQ(symlink(key.c_str(), (project_ + "/Assets/leak.txt").c_str()), 0);
    tmp_.Write("proj/Shared/ok.txt", "shared");
    ASSERT_EQ(symlink((project_ + "/Shared/ok.txt").c_str(), (project_ + "/Assets/ok.txt").c_str()), 0);
    // The scene uses two imported models: Robot_ab12 is a link to a private folder outside the
    // project, and Own_cd34 is a real folder.
    tmp_.Write("proj/Assets/Scenes/Level.korvane",
               "mesh \"../Library/Imported/Robot_ab12/canonical.glb\"\nmesh \"../Library/Imported/Own_cd34/canonical.glb\"\n");
    tmp_.Mkdir("proj/Library/Imported");
    ASSERT_EQ(symlink(privateDir.c_str(), (project_ + "/Library/Imported/Robot_ab12").c_str()), 0);
    tmp_.Write("proj/Library/Imported/Own_cd34/canonical.glb", "own model");
    BuildSettings s;
    // Packaging is on so the archive can be checked for the same omissions as the bundle.
    s.package = true;
    Run r = Build(s);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(fs::exists(Res() + "/Assets/leak.txt"));
    EXPECT_EQ(ReadAll(Res() + "/Assets/ok.txt"), "shared") << "a link inside the project still ships";
    EXPECT_FALSE(fs::exists(Res() + "/Library/Imported/Robot_ab12"));
    EXPECT_EQ(ReadAll(Res() + "/Library/Imported/Own_cd34/canonical.glb"), "own model");
    EXPECT_TRUE(Contains(r.log, "WARNING: not shipped, the link leads outside the project: " + project_ +
                                    "/Assets/leak.txt"))
        << r.log;
    EXPECT_TRUE(Contains(r.log, "Robot_ab12 is a symbolic link")) << r.log;
    SpawnOptions o;
    o.captureStdout = true;
    ProcessRunResult list = RunProcess({"unzip", "-Z1", Out() + "/My Game.fpkg"}, o);
    ASSERT_TRUE(list.Succeeded());
    EXPECT_FALSE(Contains(list.out, "leak.txt"));
    EXPECT_FALSE(Contains(list.out, "Robot_ab12"));

    // The Assets folder itself leading out of the project stops the build.
    fs::rename(project_ + "/Assets", tmp_ / "elsewhere-assets");
    ASSERT_EQ(symlink((tmp_ / "elsewhere-assets").c_str(), (project_ + "/Assets").c_str()), 0);
    r = Build(s);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Contains(r.report.failure, "leads outside the project")) << r.report.failure;
}

// The packager is found through absolute PATH entries only: an empty entry
// would otherwise run a "zip" the project left in the output folder.
TEST_F(BuildGameTest, APlantedZipInTheOutputFolderNeverRuns) {
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    const std::string realZip = ResolveProgramInPath("zip", saved);
    ASSERT_FALSE(realZip.empty());
    const std::string planted = tmp_.Write("proj/Build/Linux/zip", "#!/bin/sh\ntouch \"$PWD/PWNED\"\nexit 0\n");
    chmod(planted.c_str(), 0755);
    // The leading ':' is an empty PATH entry. The build must ignore it and reach the real zip in
    // the absolute entry, so the planted script never runs and the package has content.
    setenv("PATH", (":" + fs::path(realZip).parent_path().string()).c_str(), 1);
    BuildSettings s;
    s.package = true;
    Run r = Build(s);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(fs::exists(Out() + "/PWNED"));
    EXPECT_GT(fs::file_size(Out() + "/My Game.fpkg"), 0u);

    // A packager that says it succeeded but wrote nothing fails the build.
    const std::string liar = tmp_.Write("liarbin/zip", "#!/bin/sh\nexit 0\n");
    chmod(liar.c_str(), 0755);
    setenv("PATH", (tmp_ / "liarbin").c_str(), 1);
    // Touching a.txt (+50 s) avoids a cache hit, so the lying zip is actually run. Its exit code
    // of 0 must not count as success when no package was left.
    SetMtime(project_ + "/Assets/a.txt", time(nullptr) + 50);
    r = Build(s);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(Contains(r.log, "Package ready")) << r.log;
    EXPECT_TRUE(Contains(r.report.failure, "left no package")) << r.report.failure;
}

TEST_F(BuildGameTest, OutputInsideAssetsIsRefused) {
    // All three output names reach the Assets folder, the last only after "Build/.." is resolved,
    // and each must be refused.
    for (const char* out : {"Assets", "Assets/Build", "Build/../Assets/x"}) {
        BuildSettings s;
        s.outputName = out;
        Run r = Build(s);
        EXPECT_FALSE(r.ok) << out;
        EXPECT_TRUE(Contains(r.report.failure, "inside the project's Assets folder")) << r.report.failure;
    }
    // Assets still holds exactly its four original files, so no refused build wrote into it.
    EXPECT_EQ(FilesUnder(project_ + "/Assets").size(), 4u);  // a.txt, scene, texture, .hidden
    // Elsewhere, also absolute and under "~", is fine.
    BuildSettings abs;
    // An absolute output folder is used as given, with the platform folder beneath it.
    abs.outputName = tmp_ / "elsewhere";
    ASSERT_TRUE(Build(abs).ok);
    EXPECT_TRUE(fs::exists(tmp_ / "elsewhere/Linux/My Game.app/Contents/Info.plist"));
}

TEST_F(BuildGameTest, LaunchAndRevealHappenOnlyWhenAskedAndReportTheTruth) {
    BuildSettings s;
    s.launch = true;
    s.openOutput = true;
    Run r = Build(s);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.report.launched);
    // With launch and reveal both asked, each hook is called exactly once: launch with the bundle
    // path and name, reveal with the bundle path.
    EXPECT_EQ(launched_, (std::vector<std::string>{App() + "|My Game"}));
    EXPECT_EQ(revealed_, (std::vector<std::string>{App()}));
    EXPECT_TRUE(Contains(r.log, "[100%] Launching...\n"));

    launchWorks_ = false;
    // A cache hit still attempts the launch. The hook now returns false, so the report must not
    // claim a launch, and the log must not say a cached build was launched.
    r = Build(s);  // cache hit, the launch fails
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.report.cacheHit);
    EXPECT_FALSE(r.report.launched);
    EXPECT_FALSE(Contains(r.log, "Launched cached build."));
    // The final status mentions launching only when the launch happened, and a failed build reads
    // "Build failed" whatever the other flags are.
    EXPECT_STREQ(BuildJobFinalStatus(true, true, r.report.launched), "Build complete");
    EXPECT_STREQ(BuildJobFinalStatus(true, true, true), "Build complete, launching");
    EXPECT_STREQ(BuildJobFinalStatus(false, true, true), "Build failed");
}

TEST_F(BuildGameTest, LaunchRunsTheBundleWithTheGameEnvironmentAndNoShell) {
    ASSERT_TRUE(Build().ok);
    // The editor's asset folder is put into the test's own environment. The launched game must not
    // inherit it, so the record reads "unset".
    setenv("KORVANE_ASSET_DIR", "/editor/assets", 1);
    ASSERT_TRUE(LaunchGameBundle(App(), "My Game"));
    unsetenv("KORVANE_ASSET_DIR");
    const std::string ran = App() + "/Contents/MacOS/My Game.ran";
    // Waits up to 500 × 10 ms = 5 s for the detached script to write its record.
    for (int i = 0; i < 500 && !fs::exists(ran); ++i) usleep(10000);
    while (ReapDetachedChildren() != 0) usleep(5000);
    EXPECT_EQ(ReadAll(ran), "1|../Resources|unset\n");
    // A bundle that does not exist cannot be launched, and the launcher reports false.
    EXPECT_FALSE(LaunchGameBundle(tmp_ / "nothing.app", "nothing"));
}

TEST_F(BuildGameTest, ConvertedModelsTheScenesUseShipWithTheBundle) {
    // The second mesh path does not name a plain folder below Imported, so only Robot_ab12 is
    // found.
    tmp_.Write("proj/Assets/Scenes/Level.korvane",
               "mesh \"../Library/Imported/Robot_ab12/canonical.glb\"\nmesh \"../Library/Imported/..//x\"\n");
    tmp_.Write("proj/Library/Imported/Robot_ab12/canonical.glb", "glb");
    tmp_.Write("proj/Library/Imported/Robot_ab12/textures/albedo.png", "px");
    tmp_.Write("proj/Library/Imported/Unused_cd34/canonical.glb", "glb");
    // Only folders a scene names are collected; Unused_cd34 exists but is not shipped.
    EXPECT_EQ(ImportedModelFoldersInScenes(project_ + "/Assets"), (std::vector<std::string>{"Robot_ab12"}));
    ASSERT_TRUE(Build().ok);
    EXPECT_EQ(ReadAll(Res() + "/Library/Imported/Robot_ab12/canonical.glb"), "glb");
    EXPECT_TRUE(fs::exists(Res() + "/Library/Imported/Robot_ab12/textures/albedo.png"));
    EXPECT_FALSE(fs::exists(Res() + "/Library/Imported/Unused_cd34"));
    // The scene stops using it: it leaves the bundle.
    tmp_.Write("proj/Assets/Scenes/Level.korvane", "nothing\n");
    // Once no scene names Robot_ab12, the next build removes its whole folder from the bundle.
    ASSERT_TRUE(Build().ok);
    EXPECT_FALSE(fs::exists(Res() + "/Library/Imported/Robot_ab12"));
}

TEST_F(BuildGameTest, PrefabsAndTheModelsOnlyPrefabsUseShipWithTheBundle) {
    tmp_.Write("proj/Assets/Scenes/Level.korvane", "# Korvane Scene v3\nentity 1 \"Coin\" -1 1 1\nprefab \"Prefabs/Coin.prefab\"\nend\n");
    tmp_.Write("proj/Assets/Prefabs/Coin.prefab",
               "# Korvane Prefab v1\nentity 1 \"Coin\" -1 1 1\nmesh 6 1 1 -1 -1 \"../Library/Imported/Coin_ef56/canonical.glb\"\nend\n");
    tmp_.Write("proj/Library/Imported/Coin_ef56/canonical.glb", "glb");
    // The scene names only the prefab, and the model is named only inside the prefab, yet it is
    // still collected and shipped.
    EXPECT_EQ(ImportedModelFoldersInScenes(project_ + "/Assets"), (std::vector<std::string>{"Coin_ef56"}));
    ASSERT_TRUE(Build().ok);
    EXPECT_TRUE(fs::exists(Res() + "/Assets/Prefabs/Coin.prefab"));
    EXPECT_EQ(ReadAll(Res() + "/Library/Imported/Coin_ef56/canonical.glb"), "glb");
}

TEST_F(BuildGameTest, ScriptsTheScenesUseShipOrAreNamedInAWarning) {
    tmp_.Write("engine/scripts/player.fs", "-- engine player");
    tmp_.Write("engine/scripts/unused.fs", "-- not used");
    tmp_.Write("proj/Assets/Scripts/Mover.fs", "-- mover");
    tmp_.Write("proj/Scripts/Door.fs", "-- a project script outside Assets");
    tmp_.Write("outside/Evil.fs", "-- elsewhere");
    // Links the script to a file outside the project, to check that a link leading out is not
    // shipped.
    symlink((tmp_.path() + "/outside/Evil.fs").c_str(), (project_ + "/Assets/Scripts/Link.fs").c_str());
    // Scripts are given by bare name (engine and project Scripts folders), by an Assets-relative
    // path, missing, absolute, and through the outside link. Only the first three kinds ship.
    tmp_.Write("proj/Assets/Scenes/Level.korvane",
               "entity 1 \"A\"\n  script \"player.fs\" 1\nentity 2 \"B\"\nscript \"Scripts/Mover.fs\" 0\n"
               "script \"Door.fs\" 1\nscript \"Missing.fs\" 1\nscript \"" + tmp_.path() + "/outside/Evil.fs\" 1\n"
               "script \"Scripts/Link.fs\" 1\n");
    // Unshippable scripts produce warnings, not a failed build.
    Run r = Build();
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(ReadAll(Res() + "/scripts/player.fs"), "-- engine player");
    EXPECT_FALSE(fs::exists(Res() + "/scripts/unused.fs"));
    EXPECT_EQ(ReadAll(Res() + "/Assets/Scripts/Mover.fs"), "-- mover");
    EXPECT_EQ(ReadAll(Res() + "/Scripts/Door.fs"), "-- a project script outside Assets");
    EXPECT_TRUE(Contains(r.log, "WARNING: a scene uses a script that cannot be shipped: Missing.fs (script file not found)"))
        << r.log;
    EXPECT_TRUE(Contains(r.log, "WARNING: a scene uses a script that cannot be shipped: " + tmp_.path() +
                                    "/outside/Evil.fs (absolute script paths are not run"))
        << r.log;
    EXPECT_TRUE(Contains(r.log, "WARNING: a scene uses a script that cannot be shipped: Scripts/Link.fs (the script file lies outside the project)"))
        << r.log;
    // A changed engine script is a changed input: the next build is no cache hit.
    tmp_.Write("engine/scripts/player.fs", "-- engine player, edited");
    Run again = Build();
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.report.cacheHit);
    EXPECT_EQ(ReadAll(Res() + "/scripts/player.fs"), "-- engine player, edited");
}

TEST_F(BuildGameTest, HostileProjectNames) {
    struct Case {
        std::string name;
        // An empty bundle means the name must be refused. "../x" keeps its characters but has its
        // slash replaced by '_'.
        std::string bundle;  // "" = refused
    } cases[] = {
        {"a\"; touch PWNED; \"", "a\"; touch PWNED; \""},
        {"$(touch PWNED)", "$(touch PWNED)"},
        {"`id`", "`id`"},
        {"O'Brien", "O'Brien"},
        {"Tom & Jerry <3", "Tom & Jerry <3"},
        {"../x", ".._x"},
        {"-rf", "-rf"},
        {"", ""},
        {".", ""},
        {"..", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project_ + "/Build");
        BuildSettings s;
        s.package = true;
        BuildContext ctx = Context(c.name);
        ctx.launch = nullptr;  // the real launcher
        // Launch only names that are accepted; refused names build nothing.
        s.launch = !c.bundle.empty();
        Run r = Build(s, ctx);
        if (c.bundle.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(Contains(r.report.failure, "cannot name a game bundle")) << r.report.failure;
            continue;
        }
        ASSERT_TRUE(r.ok) << r.log;
        const std::string app = Out() + "/" + c.bundle + ".app";
        EXPECT_EQ(FilesUnder(Out()).count(c.bundle + ".app/Contents/MacOS/" + c.bundle), 1u);
        // The property list parses and names the bundle.
        SpawnOptions o;
        o.captureStdout = true;
        // Parses the Info.plist with Python's plistlib. The first printed line must be the bundle
        // name unchanged, and the second the identifier derived from it.
        ProcessRunResult py = RunProcess({"python3", "-c",
                                          "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                          "print(d['CFBundleName']); print(d['CFBundleIdentifier'])",
                                          app + "/Contents/Info.plist"},
                                         o);
        ASSERT_TRUE(py.Succeeded());
        EXPECT_EQ(py.out.substr(0, py.out.find('\n')), c.bundle);
        EXPECT_TRUE(Contains(py.out, "\n" + BundleIdentifierFor(c.bundle) + "\n"));
        // The launch script starts the same executable.
        const std::string script = Out() + "/launch_" + c.bundle + ".sh";
        const std::string ran = app + "/Contents/MacOS/" + c.bundle + ".ran";
        for (int i = 0; i < 500 && !fs::exists(ran); ++i) usleep(10000);
        EXPECT_EQ(ReadAll(ran), "1|../Resources|unset\n");
        fs::remove(ran);
        SpawnOptions so;
        so.workDir = tmp_.path();
        EXPECT_TRUE(RunProcess({"bash", script}, so).Succeeded());
        EXPECT_EQ(ReadAll(ran), "1|../Resources|unset\n");
        while (ReapDetachedChildren() != 0) usleep(5000);
    }
    // No name's quoting may have let a shell create PWNED anywhere under the tree, in the working
    // folder or in the output folder.
    for (const std::string& f : FilesUnder(tmp_.path())) EXPECT_NE(fs::path(f).filename(), "PWNED") << f;
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_FALSE(fs::exists(tmp_ / "PWNED"));
    EXPECT_FALSE(fs::exists(Out() + "/PWNED"));
}

TEST(BuildPieces, NamesEscapesAndSizes) {
    // All five XML special characters are escaped, the quote and apostrophe included.
    EXPECT_EQ(XmlEscape("Tom & Jerry <3> \"q\" 'a'"), "Tom &amp; Jerry &lt;3&gt; &quot;q&quot; &apos;a&apos;");
    EXPECT_EQ(BundleIdentifierFor("My Game"), "com.korvane.MyGame");
    // The identifier keeps letters, digits, dots and hyphens and drops everything else. A name
    // with none of these left, like "日本", falls back to "game".
    EXPECT_EQ(BundleIdentifierFor("Tom & Jerry <3>.v-2"), "com.korvane.TomJerry3.v-2");
    EXPECT_EQ(BundleIdentifierFor("日本"), "com.korvane.game");
    std::string out, why;
    // Slashes and tabs become '_'. ".." is refused with a reason.
    EXPECT_TRUE(BundleNameForProject("a/b\tc", &out, &why));
    EXPECT_EQ(out, "a_b_c");
    EXPECT_FALSE(BundleNameForProject("..", &out, &why));
    EXPECT_FALSE(why.empty());
    // Below 1 MiB sizes are shown in KB with one decimal: 1048575 / 1024 = 1023.999 rounds to
    // "1024.0 KB", while 1048576 is "1.0 MB" and 512 is "0.5 KB".
    EXPECT_EQ(PackageSizeText(1048575), "1024.0 KB");
    EXPECT_EQ(PackageSizeText(1048576), "1.0 MB");
    EXPECT_EQ(PackageSizeText(512), "0.5 KB");
    // The engine file list has 40 names, running from Korvane.png to icons/lock_open.png.
    EXPECT_EQ(EngineFileNames().size(), 40u);
    EXPECT_EQ(EngineFileNames().front(), "Korvane.png");
    EXPECT_EQ(EngineFileNames().back(), "icons/lock_open.png");
    // Platform 1 is Linux. Out-of-range values still get a name: 9 gives macOS, and config -1
    // gives Debug.
    EXPECT_STREQ(BuildPlatformName(1), "Linux");
    EXPECT_STREQ(BuildPlatformName(9), "macOS");
    EXPECT_STREQ(BuildConfigName(-1), "Debug");
}

} // namespace
