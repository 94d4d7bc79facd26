/*
 * Builds a project into an app bundle under <output>/<platform>/, and can optionally zip it and
 * start it. DoBuildGame checks the bundle name and output folders, then lists the engine files,
 * the project's Assets, and the converted-model folders and scripts that scenes and prefabs name.
 * It hashes these inputs together with the settings and returns early when the hash matches the
 * previous manifest. Otherwise it first writes a hashless manifest listing every file ever
 * written. It then copies the binary and files, prunes files the project dropped, and writes
 * Info.plist, the package and the launch script; only then does it store the hash. Progress goes
 * to BuildJobSetProgress, and log lines go to the log buffer and the context's sink.
 */
#include "editor/legacy/build/BuildGame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unordered_set>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/base/ScriptPaths.h"
#include "editor/legacy/build/BuildHash.h"
#include "editor/legacy/build/BundleFiles.h"
#include "editor/legacy/build/BuildJob.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/platform/Spawn.h"
#include "engine/platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// Always inserts exactly one "/" between the parts, whatever a ends with or b starts with.
std::string Join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out.append(a).append(1, '/').append(b);
    return out;
}

// stat follows links, so a link to a folder counts as a folder; an empty path is false without a
// system call.
bool IsDir(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// out is written only on success, so the caller's struct stat stays untouched when this returns
// false.
bool IsRegular(const std::string& p, struct stat* out = nullptr) {
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (out) *out = st;
    return true;
}

// Lines go to the build log buffer (through AppendLog) and to the context's
// sink, in the order they are written.
class BuildLogger {
public:
    // Continues after any text already in the buffer. The length is measured under g_buildMutex
    // and capped at capacity-1, so a buffer with no terminator before its last byte counts as
    // full.
    BuildLogger(char* buffer, int capacity, const std::function<void(const char*)>& sink)
        : buffer_(buffer), capacity_(capacity), sink_(sink) {
        if (buffer_ && capacity_ > 0) {
            std::lock_guard<std::mutex> lock(g_buildMutex);
            length_ = static_cast<int>(strnlen(buffer_, static_cast<size_t>(capacity_ - 1)));
        }
    }
    // Each line is formatted into 512 bytes, so longer text is cut there; a formatting error drops
    // the line from both the buffer and the sink.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        if (n < 0) return;
        // The line is passed through "%s", so a "%" inside an already formatted path is not read
        // as a format a second time.
        AppendLog(buffer_, &length_, capacity_, "%s", line);
        if (sink_) sink_(line);
    }

private:
    char* buffer_;
    int capacity_;
    int length_ = 0;
    // Holds a reference to the function object it was given, so that object must outlive the
    // logger.
    const std::function<void(const char*)>& sink_;
};

// Lexically normalised absolute form, with the longest existing prefix
// resolved (links, "..").
std::string CanonicalBestEffort(const std::string& p) {
    // On an absolute() error the path comes back unchanged; on a weakly_canonical error the
    // lexically normal absolute form is used instead.
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec) return p;
    fs::path canon = fs::weakly_canonical(abs, ec);
    return (ec ? abs.lexically_normal() : canon).string();
}

// Component-wise prefix test after trimming trailing slashes: "/p/Assets/x" is inside "/p/Assets"
// but "/p/AssetsX" is not. Equal paths count as inside, and an empty parent contains nothing.
bool PathInside(const std::string& child, const std::string& parent) {
    if (parent.empty()) return false;
    std::string c = child, pr = parent;
    while (c.size() > 1 && c.back() == '/') c.pop_back();
    while (pr.size() > 1 && pr.back() == '/') pr.pop_back();
    return c == pr || (c.size() > pr.size() && c.compare(0, pr.size(), pr) == 0 && c[pr.size()] == '/');
}

// Adds every prefix that ends just before a "/": "Assets/a/b.png" adds "Assets" and "Assets/a",
// never the file itself.
void AddParentDirs(const std::string& rel, std::set<std::string>& dirs) {
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
        dirs.insert(rel.substr(0, slash));
}

// Refuses empty, "." and "..", which would name Library/Imported itself or its parent, as well as
// control characters, double quotes and backslashes; a "/" cannot reach here because the scan
// stops at it.
bool ValidImportFolder(std::string_view f) {
    if (f.empty() || f == "." || f == "..") return false;
    for (unsigned char c : f)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    return true;
}

// What one scene file refers to: the converted-model folders and the
// scripts (as stored on the entities).
void ScanSceneFile(const std::string& path, std::set<std::string>* folders, std::set<std::string>* scripts) {
    // A FIFO or device named like a scene is skipped, never read (it would
    // block the build thread); the size limit is the scene loader's.
    std::string text;
    int err = 0;
    const korvane::platform::FileReadError e = korvane::platform::ReadRegularFile(path, kSceneMaxBytes, text, &err);
    // An unreadable scene only costs a warning: the models and scripts it names are not collected
    // from it, and the build goes on.
    if (e != korvane::platform::FileReadError::None) {
        Log(3, "Build: %s not searched for imported models or scripts: %s", path.c_str(),
            korvane::platform::DescribeFileReadError(e, err, kSceneMaxBytes).c_str());
        return;
    }
    static const std::string kMarker = "../Library/Imported/";
    // Runs only when folders are wanted. Each marker yields the text up to the next "/", so
    // "../Library/Imported/Tree/mesh.bin" gives "Tree"; a quote, a newline or the end of the text
    // before any "/" skips that match.
    for (size_t at = text.find(kMarker); folders && at != std::string::npos; at = text.find(kMarker, at + 1)) {
        size_t start = at + kMarker.size();
        size_t stop = text.find_first_of("/\"\n", start);
        if (stop == std::string::npos || text[stop] != '/') continue;
        std::string folder = text.substr(start, stop - start);
        if (ValidImportFolder(folder)) folders->insert(folder);
    }
    // Component lines read: script "<path>" <hotReload>
    for (size_t line = 0; scripts && line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        std::string_view l(text.data() + line, end - line);
        const size_t first = l.find_first_not_of(" \t");
        // Leading spaces and tabs are skipped, and the keyword must be followed by a quoted path;
        // an empty or unreadable quote adds nothing. The set merges duplicates across lines and
        // files.
        if (first != std::string_view::npos && l.compare(first, 7, "script ") == 0) {
            SceneLineCursor c(l.substr(first + 7));
            std::string path;
            if (SceneReadQuoted(c, path) && !path.empty()) scripts->insert(path);
        }
        // end + 1 goes past the text's end after the last line, so a final line without a newline
        // is still read and the loop stops.
        line = end + 1;
    }
}

// Case-sensitive test on the eight-character scene suffix only.
bool IsSceneFile(std::string_view name) {
    return name.size() >= 8 && name.compare(name.size() - 8, 8, ".korvane") == 0;
}

// Scenes and prefabs: what a prefab's entities use ships as a scene's does,
// whether or not a scene names the model or script itself.
bool IsEntityFile(std::string_view name) {
    return IsSceneFile(name) || (name.size() >= 7 && name.compare(name.size() - 7, 7, ".prefab") == 0);
}

// For a link such as /proc/self/exe, the last component of the link's target is shown; otherwise,
// or when readlink fails, the path's own last component is shown.
std::string FileNameOf(const std::string& path) {
    char target[4096];
    std::string shown = path;
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) shown.assign(target, static_cast<size_t>(n));
    size_t slash = shown.rfind('/');
    return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

// Wraps the text in single quotes and writes each embedded quote as '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string ShellSingleQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

} // namespace

// Out-of-range indices are clamped: -1 gives "Windows" and 7 gives "macOS".
const char* BuildPlatformName(int platform) {
    static const char* kNames[] = {"Windows", "Linux", "macOS"};
    return kNames[std::clamp(platform, 0, 2)];
}

const char* BuildConfigName(int config) {
    static const char* kNames[] = {"Debug", "Release", "Shipping"};
    return kNames[std::clamp(config, 0, 2)];
}

// Stops at an embedded NUL and turns "/" and control characters into "_", so "My/Game" gives
// "My_Game". A result that is empty, "." or ".." is refused, since it would name no folder of its
// own.
bool BundleNameForProject(const std::string& projectName, std::string* out, std::string* why) {
    std::string name;
    name.reserve(projectName.size());
    for (unsigned char c : projectName) {
        if (c == '\0') break;
        name.push_back(c == '/' || c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c));
    }
    if (name.empty() || name == "." || name == "..") {
        if (why) *why = "the project name \"" + name + "\" cannot name a game bundle; rename the project";
        return false;
    }
    if (out) *out = name;
    return true;
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps only ASCII letters, digits, "." and "-", so "My Game!" gives the fixed prefix plus
// "MyGame"; when nothing is left, "game" is used.
std::string BundleIdentifierFor(const std::string& name) {
    std::string kept;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
            kept += c;
    return "com.korvane." + (kept.empty() ? std::string("game") : kept);
}

// CFBundleExecutable must equal the binary's file name under Contents/MacOS, which exeDst also
// builds from name; LSEnvironment sets the same two variables that LaunchGameBundle and the launch
// script set.
std::string InfoPlistText(const std::string& name) {
    const std::string n = XmlEscape(name);
    std::string t;
    t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    t += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    t += "<plist version=\"1.0\">\n<dict>\n";
    auto kv = [&t](const char* key, const std::string& value) {
        t += "\t<key>";
        t += key;
        t += "</key>\n\t<string>";
        t += value;
        t += "</string>\n";
    };
    kv("CFBundleExecutable", n);
    kv("CFBundleIdentifier", XmlEscape(BundleIdentifierFor(name)));
    kv("CFBundleName", n);
    kv("CFBundleDisplayName", n);
    kv("CFBundleVersion", "1.0");
    kv("CFBundleShortVersionString", "1.0");
    kv("CFBundlePackageType", "APPL");
    kv("CFBundleInfoDictionaryVersion", "6.0");
    kv("LSMinimumSystemVersion", "12.0");
    t += "\t<key>NSHighResolutionCapable</key>\n\t<true/>\n";
    t += "\t<key>LSEnvironment</key>\n\t<dict>\n";
    t += "\t\t<key>KORVANE_PROJECT_ROOT</key>\n\t\t<string>../Resources</string>\n";
    t += "\t\t<key>KORVANE_GAME_BUILD</key>\n\t\t<string>1</string>\n";
    t += "\t</dict>\n</dict>\n</plist>\n";
    return t;
}

// Changes to the script's own folder, so the relative ./<name>.app path reaches the bundle beside
// it. It unsets the asset-folder variable, and "$@" passes the script's arguments on to the game.
std::string LaunchScriptText(const std::string& name) {
    std::string exe = "./" + name + ".app/Contents/MacOS/" + name;
    std::string t = "#!/bin/bash\n";
    t += "cd \"$(dirname \"$0\")\" || exit 1\n";
    t += "unset KORVANE_ASSET_DIR\n";
    t += "export KORVANE_GAME_BUILD=1\n";
    t += "export KORVANE_PROJECT_ROOT=../Resources\n";
    t += "exec " + ShellSingleQuote(exe) + " \"$@\"\n";
    return t;
}

const std::vector<std::string>& EngineFileNames() {
    // Initialised once, even under concurrent first calls. Each name is relative both to the asset
    // root and to Contents/Resources, and DoBuildGame skips any name that is missing from the
    // asset root.
    static const std::vector<std::string> kFiles = [] {
        std::vector<std::string> v = {"Korvane.png", "Roboto-Regular.ttf", "MaterialIcons.ttf", "Loader.jpg"};
        const char* icons[] = {"camera",  "light",   "mesh",     "script",      "object",    "play",
                               "pause",   "stop",    "folder",   "code",        "image",     "audio",
                               "model",   "scene",   "file",     "back",        "up",        "new",
                               "grid",    "listview", "forward", "move",        "rotate",    "scale",
                               "snap",    "open",    "save",     "reload",      "search",    "replace",
                               "analyze", "wrap",    "panel",    "problems",    "lock_closed", "lock_open"};
        for (const char* i : icons) v.push_back(std::string("icons/") + i + ".png");
        return v;
    }();
    return kFiles;
}

// A negative size gives "". Below 1 MiB the size shows in KB, so 1048575 bytes prints "1024.0 KB"
// and 1048576 prints "1.0 MB".
std::string PackageSizeText(long long bytes) {
    if (bytes < 0) return "";
    char buf[64];
    if (bytes > 1048575) std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576.0);
    else std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
    return buf;
}

// Reads scenes and prefabs from their source paths; the std::set returns the folders sorted and
// without duplicates.
std::vector<std::string> ImportedModelFoldersInScenes(const std::vector<BuildFileEntry>& files) {
    std::set<std::string> found;
    for (const BuildFileEntry& e : files) {
        if (IsEntityFile(e.relPath)) ScanSceneFile(e.srcPath, &found, nullptr);
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> ScriptPathsInScenes(const std::vector<BuildFileEntry>& files) {
    std::set<std::string> found;
    for (const BuildFileEntry& e : files) {
        if (IsEntityFile(e.relPath)) ScanSceneFile(e.srcPath, nullptr, &found);
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> ImportedModelFoldersInScenes(const std::string& assetsDir) {
    std::vector<BuildFileEntry> files;
    // The relative prefix is empty, so relPath is relative to Assets; only its suffix matters to
    // IsEntityFile.
    CollectDirFiles(assetsDir, assetsDir, "", files);
    return ImportedModelFoldersInScenes(files);
}

// Starts the game detached, in the folder that holds the .app; a negative spawn result is reported
// with errno and returns false.
bool LaunchGameBundle(const std::string& appPath, const std::string& bundleName) {
    std::string exe = Join(Join(appPath, "Contents/MacOS"), bundleName);
    SpawnOptions options;
    options.detached = true;
    options.workDir = PathDirname(appPath);
    // The editor's own asset folder would win over the bundle's resources.
    options.env = {"KORVANE_GAME_BUILD=1", "KORVANE_PROJECT_ROOT=../Resources", "KORVANE_ASSET_DIR"};
    if (SpawnProcess({exe}, options) < 0) {
        Log(4, "Could not start the game %s: %s", exe.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Snapshot of the editor's globals. onLogLine, reveal and launch are not set here, so DoBuildGame
// uses OpenPath and LaunchGameBundle.
BuildContext CurrentBuildContext() {
    BuildContext c;
    c.projectRoot = g_projectRoot;
    c.projectName = g_projName;
    c.assetRoot = g_assetRoot;
    // The running image itself, also when the file on disk was replaced.
    if (access("/proc/self/exe", R_OK) == 0) c.executablePath = "/proc/self/exe";
    c.homeDir = HomeDir();
    return c;
}

BuildSettings MakeBuildSettings(const char* outputName, int platform, int config, bool cook, bool package,
                                bool launch, bool fastPath, bool openOutput) {
    BuildSettings s;
    s.outputName = outputName && *outputName ? outputName : "Build";
    s.platform = platform;
    s.config = config;
    s.cook = cook;
    s.package = package;
    s.launch = launch;
    s.fastPath = fastPath;
    s.openOutput = openOutput;
    return s;
}

// Builds from the editor's current globals and gives the caller no report.
bool DoBuildGame(const char* outputName, int platform, int config, bool cook, bool package, bool launch,
                 bool fastPath, bool openOutput, char* logBuffer, int logCapacity) {
    return DoBuildGame(CurrentBuildContext(),
                       MakeBuildSettings(outputName, platform, config, cook, package, launch, fastPath, openOutput),
                       logBuffer, logCapacity);
}

bool DoBuildGame(const BuildContext& ctx, const BuildSettings& s, char* logBuffer, int logCapacity,
                 BuildReport* report) {
    BuildReport local;
    // Without a caller's report a local one is filled; either is reset first, so nothing from an
    // earlier build remains.
    BuildReport& rep = report ? *report : local;
    rep = BuildReport{};
    BuildLogger log(logBuffer, logCapacity, ctx.onLogLine);
    // Every failure logs the reason to the build log and the editor log, ends progress at 1.0 with
    // the status text, and stores the reason in the report.
    auto fail = [&](const char* status, const std::string& reason) {
        log.Line("Build failed: %s", reason.c_str());
        BuildJobSetProgress(1.0f, status);
        rep.failure = reason;
        Log(4, "Build failed: %s", reason.c_str());
        return false;
    };
    // These context hooks let a caller replace revealing the output and starting the game;
    // RunBuildCommand sets neither.
    auto reveal = [&](const std::string& path) {
        if (ctx.reveal) ctx.reveal(path);
        else OpenPath(path.c_str(), true);
    };
    auto startGame = [&](const std::string& app, const std::string& name) {
        return ctx.launch ? ctx.launch(app, name) : LaunchGameBundle(app, name);
    };

    const char* platformName = BuildPlatformName(s.platform);
    const char* configName = BuildConfigName(s.config);

    // 1. Header.
    BuildJobSetProgress(0.02f, "Hashing build inputs");
    log.Line("=== Lightning Build: %s/%s ===", platformName, configName);
    log.Line("Project: %s", ctx.projectName.c_str());
    log.Line("Mode: %s", s.fastPath ? "Development fast path" : "Release-safe incremental");
    log.Line("%s", "");

    std::string name, why;
    if (!BundleNameForProject(ctx.projectName, &name, &why)) return fail("Build failed", why);
    if (ctx.projectRoot.empty()) return fail("Build failed", "no project is open");

    // 2. Paths and folders.
    std::string outName = s.outputName.empty() ? std::string("Build") : s.outputName;
    // An output name that starts with "/" is used as is; any other name is placed under the
    // project root.
    std::string buildRoot = outName[0] == '/' ? outName : Join(ctx.projectRoot, outName);
    if (buildRoot[0] == '~' && (buildRoot.size() == 1 || buildRoot[1] == '/'))
        buildRoot = (ctx.homeDir.empty() ? std::string(".") : ctx.homeDir) + buildRoot.substr(1);
    const std::string assetsDir = Join(ctx.projectRoot, "Assets");
    const std::string outDir = Join(buildRoot, platformName);
    // Both sides are made canonical, so a link or ".." cannot hide an output folder inside Assets,
    // where the next build would list the bundle as project files.
    if (PathInside(CanonicalBestEffort(outDir), CanonicalBestEffort(assetsDir)))
        return fail("Build failed", "the output folder " + outDir +
                                        " is inside the project's Assets folder; choose another output directory");
    const std::string app = Join(outDir, name + ".app");
    const std::string exeDir = Join(app, "Contents/MacOS");
    const std::string resDir = Join(app, "Contents/Resources");
    const std::string pkg = Join(outDir, name + ".fpkg");
    // The manifest sits beside the bundle, not inside it, so it is neither copied into Resources
    // nor zipped.
    const std::string manifest = Join(outDir, ".korvane_build_manifest");
    const std::string plist = Join(app, "Contents/Info.plist");
    const std::string script = Join(outDir, "launch_" + name + ".sh");
    const std::string exeDst = Join(exeDir, name);
    rep.appPath = app;
    if (s.package) rep.packagePath = pkg;
    // The output root may itself be a link (another disk), but every folder
    // the build makes below it must be a real one: a link planted there
    // would carry the copies and the clean-up somewhere else.
    const std::string appRel = std::string(platformName) + "/" + name + ".app/Contents";
    // appRel is "<platform>/<name>.app/Contents", so these chains run from buildRoot through the
    // platform folder and the bundle to MacOS and Resources, checked with the flag true.
    for (const char* leaf : {"/MacOS", "/Resources"}) {
        std::string why;
        if (!RealFolderChain(buildRoot, appRel + leaf, true, &why))
            return fail("Build failed", "the bundle's folders must be real folders: " + why);
    }
    // The three resource subfolders are checked with the flag false, and only when lstat finds
    // something already there.
    for (const char* sub : {"Assets", "Library", "icons"}) {
        struct stat st;
        std::string why;
        if (lstat(Join(resDir, sub).c_str(), &st) == 0 && !RealFolderChain(resDir, sub, false, &why))
            return fail("Build failed", "the bundle's folders must be real folders: " + why);
    }
    BuildJobSetProgress(0.08f, "Prepared output folders");
    log.Line("[  8%%] Output: %s", outDir.c_str());

    // 3-4. Inputs and their hash.
    const std::string& exe = ctx.executablePath;
    std::vector<BuildFileEntry> engine;
    for (const std::string& rel : EngineFileNames()) {
        std::string src = Join(ctx.assetRoot, rel);
        struct stat st;
        // Engine files missing from the asset root are skipped without a warning; their size,
        // mtime with nanoseconds, and mode feed the input hash.
        if (!IsRegular(src, &st)) continue;
        BuildFileEntry e;
        e.srcPath = src;
        e.dstPath = Join(resDir, rel);
        e.relPath = rel;
        e.size = static_cast<int64_t>(st.st_size);
        e.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
        e.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
        e.mode = static_cast<uint16_t>(st.st_mode);
        engine.push_back(std::move(e));
    }
    std::vector<BuildFileEntry> project;
    // Nothing from outside the project goes into the bundle: a link to a
    // file elsewhere is left out with a warning.
    std::vector<std::string> outsideLinks;
    CollectOptions within;
    within.insideRoot = ctx.projectRoot;
    within.skippedLinks = &outsideLinks;
    if (IsDir(assetsDir)) {
        // Checked before listing: a linked Assets folder is accepted only when it resolves inside
        // the project.
        if (!RealPathInside(assetsDir, ctx.projectRoot))
            return fail("Build failed", "the project's Assets folder leads outside the project: " + assetsDir);
        if (!CollectDirFiles(assetsDir, Join(resDir, "Assets"), "Assets", project, within))
            return fail("Build failed", "some files under " + assetsDir + " could not be listed");
    }
    // The scenes are among the files just listed: no second walk.
    for (const std::string& folder : ImportedModelFoldersInScenes(project)) {
        std::string rel = "Library/Imported/" + folder;
        std::string src = Join(ctx.projectRoot, rel);
        struct stat st;
        // lstat rather than stat, so a dangling link still counts as present and is judged by
        // RealFolderChain instead of being reported as missing.
        if (lstat(src.c_str(), &st) != 0) {
            log.Line("WARNING: a scene uses a converted model that is missing: %s", rel.c_str());
            continue;
        }
        std::string why;
        if (!RealFolderChain(ctx.projectRoot, rel, false, &why)) {
            log.Line("WARNING: converted model not shipped: %s", why.c_str());
            continue;
        }
        // Converted models land under Resources/Library/Imported/<folder>, mirroring the project's
        // layout so that Assets and Library stay siblings in the bundle.
        if (!CollectDirFiles(src, Join(resDir, rel), rel, project, within))
            return fail("Build failed", "some files under " + src + " could not be listed");
    }
    for (const std::string& link : outsideLinks)
        log.Line("WARNING: not shipped, the link leads outside the project: %s", link.c_str());
    // The scripts the scenes run ship with them, wherever the script lookup
    // finds them (the engine's own scripts folder included); one it cannot
    // find, or that leads outside the project, is named in a warning.
    // A script already among the project's files, or named twice, ships
    // once. The few resolved names are looked up in one pass over the list
    // (not the whole list put into a set for them).
    std::vector<RunnableScript> resolved;
    for (const std::string& script : ScriptPathsInScenes(project)) {
        RunnableScript rs;
        std::string why;
        // A script that is absolute, holds "..", leads outside its root or is not found costs a
        // warning, and the scene's other scripts still ship.
        if (!ResolveRunnableScript(script.c_str(), ctx.projectRoot, ctx.assetRoot, &rs, &why)) {
            log.Line("WARNING: a scene uses a script that cannot be shipped: %s (%s)", script.c_str(), why.c_str());
            continue;
        }
        resolved.push_back(std::move(rs));
    }
    // Views into `resolved`, which no longer changes (project still grows).
    std::unordered_set<std::string_view> shippedScripts;
    if (!resolved.empty()) {
        std::unordered_set<std::string_view> wanted;
        // A resolved relPath is relative to the root it was found in, so a project script such as
        // "Assets/Scripts/Mover.fs" matches the project entry's relPath.
        for (const RunnableScript& rs : resolved) wanted.insert(rs.relPath);
        for (const BuildFileEntry& e : project) {
            const auto it = wanted.find(e.relPath);
            if (it != wanted.end()) shippedScripts.insert(*it);
        }
    }
    for (const RunnableScript& rs : resolved) {
        struct stat st;
        // insert fails for a script already among the project's files or resolved twice, so each
        // ships once; a path that is no longer a regular file is dropped here without a warning.
        if (!shippedScripts.insert(rs.relPath).second || !IsRegular(rs.path, &st)) continue;
        BuildFileEntry e;
        e.srcPath = rs.path;
        e.dstPath = Join(resDir, rs.relPath);
        e.relPath = rs.relPath;
        e.size = static_cast<int64_t>(st.st_size);
        e.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
        e.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
        e.mode = static_cast<uint16_t>(st.st_mode);
        (rs.inProject ? project : engine).push_back(std::move(e));
    }
    // The executable's stamp is part of the hash, so a changed stamp means no cache hit.
    const ExecutableStamp stamp = StampExecutable(exe);
    const uint64_t hash = BuildInputHash(platformName, configName, ctx.projectName.c_str(), stamp, engine, project,
                                         s.cook, s.package, s.fastPath);

    // 5. Cache hit: nothing is written. The manifest's file list is checked
    // here but only kept when the build goes on.
    std::string manifestText;
    BuildManifest previous;
    // A missing, oversized or unparsable manifest just means there was no previous build: nothing
    // is reused and nothing is pruned.
    const bool havePrevious =
        korvane::platform::ReadRegularFile(manifest, kBuildManifestMaxBytes, manifestText) ==
            korvane::platform::FileReadError::None &&
        ParseBuildManifest(manifestText, &previous, false);
    // A hit needs the same hash plus the bundle folder, the binary and, when packaging, the
    // package still on disk.
    if (havePrevious && previous.hashKnown && previous.hash == hash && IsDir(app) && IsRegular(exeDst) &&
        (!s.package || IsRegular(pkg))) {
        rep.cacheHit = true;
        BuildJobSetProgress(0.93f, "Build cache hit");
        log.Line("[ 93%%] Cache hit: no source, asset, binary or setting changes.");
        log.Line("       Skipped compile/copy/package work.");
        const char* done = "Cached build ready";
        if (s.launch) {
            rep.launched = startGame(app, name);
            if (rep.launched) {
                log.Line("[100%%] Launched cached build.");
                done = "Launched cached build";
            } else {
                log.Line("[100%%] WARNING: the game could not be started.");
            }
        } else {
            log.Line("[100%%] Cached build ready.");
        }
        if (s.openOutput) reveal(s.package ? outDir : app);
        BuildJobSetProgress(1.0f, done);
        return true;
    }
    // The second parse, with its last argument set, fills previous.files for the merge and pruning
    // below, and a cache hit returns before paying for it; the text is then released.
    if (havePrevious && previous.hasFileList) ParseBuildManifest(manifestText, &previous, true);
    manifestText = std::string();

    // What this build puts into the bundle's resources, for the manifest.
    std::vector<std::string> shipped;
    shipped.reserve(engine.size() + project.size());
    for (const BuildFileEntry& e : engine) shipped.push_back(e.relPath);
    for (const BuildFileEntry& e : project) shipped.push_back(e.relPath);

    // A link anywhere in the bundle would carry a copy out of it.
    if (std::string link; FindLinkInTree(app, &link))
        return fail("Build failed", "the bundle holds a symbolic link, which a build never makes: " + link +
                                        "; remove it and build again");
    // A build that stops half-way must never look complete to the next one,
    // yet the next one must still know every file an earlier build wrote.
    std::vector<std::string> written = shipped;
    // Example: a previous list {a, b} and this build's {b, c} give written {b, c, a}. The file a
    // stays listed, so pruning after a later successful build can still remove it.
    if (havePrevious && previous.hasFileList) {
        std::set<std::string> have(written.begin(), written.end());
        for (const std::string& f : previous.files)
            if (have.insert(f).second) written.push_back(f);
    }
    if (!WriteBuildManifest(manifest, nullptr, written))
        return fail("Build failed", "could not write the manifest " + manifest + ": " + std::strerror(errno));

    // 6. The runtime binary.
    BuildJobSetProgress(0.16f, "Preparing runtime binary");
    // Checked after the hashless manifest is written, so this failure also leaves the next build
    // unable to hit the cache.
    if (exe.empty() || !stamp.known) {
        log.Line("[ 18%%] ERROR: Could not locate runtime binary");
        return fail("Build failed", "the running executable could not be found");
    }
    // chmod sets 0755 explicitly as well, whatever mode the copy left on the file.
    if (!CopyFileToPathFast(exe, exeDst, 0755) || chmod(exeDst.c_str(), 0755) != 0) {
        log.Line("[ 18%%] ERROR: Runtime binary copy failed: %s", FileNameOf(exe).c_str());
        return fail("Build failed", "could not copy the runtime binary to " + exeDst);
    }
    log.Line("[ 18%%] Runtime binary ready: %s", name.c_str());

    // 7-8. Engine and project files.
    BuildJobSetProgress(0.30f, "Syncing engine assets");
    // The updated and cached counts go straight into the report; engine files are copied before
    // project files, so a project file at the same relative path is written last.
    bool engineOk = CopyFileListParallel(engine, &rep.engineUpdated, &rep.engineCached);
    log.Line("[ 34%%] Engine assets: %d updated, %d cached", rep.engineUpdated, rep.engineCached);
    if (!engineOk) return fail("Build failed", "some engine files could not be copied into the bundle");

    BuildJobSetProgress(0.48f, "Syncing project assets");
    bool projectOk = CopyFileListParallel(project, &rep.projectUpdated, &rep.projectCached);
    log.Line("[ 58%%] Project assets: %d updated, %d cached", rep.projectUpdated, rep.projectCached);
    if (!projectOk) return fail("Build failed", "some project files could not be copied into the bundle");
    if (havePrevious && previous.hasFileList) {
        // The bundle mirrors the project: what an earlier build wrote and the
        // project no longer has goes. Nothing else is ever removed.
        std::set<std::string> keep(shipped.begin(), shipped.end()), keepDirs;
        // Every parent folder of a shipped file is kept, plus "Assets": "Assets/a/b.png" keeps
        // "Assets" and "Assets/a", so a folder still holding shipped files is not removed.
        for (const std::string& f : shipped) AddParentDirs(f, keepDirs);
        keepDirs.insert("Assets");
        const RemovedBuiltFiles pruned = RemoveBuiltFiles(resDir, previous.files, keep, keepDirs);
        rep.removed = pruned.removed;
        // Names that RemoveBuiltFiles refuses stay on disk and are only reported.
        for (const std::string& f : pruned.refused)
            log.Line("WARNING: the manifest names %s, which is not a file of the bundle; left alone", f.c_str());
        if (rep.removed > 0) log.Line("[ 58%%] Removed %d files no longer in the project", rep.removed);
    }

    // 9. Metadata.
    BuildJobSetProgress(0.68f, "Writing app metadata");
    if (!WriteTextIfChanged(plist, InfoPlistText(name), 0644))
        return fail("Build failed", "could not write " + plist + ": " + std::strerror(errno));
    log.Line("[ 70%%] Info.plist up to date");

    // 10. Cook.
    if (s.cook) {
        // Progress and a log line only; the cook flag already went into the input hash.
        BuildJobSetProgress(0.76f, "Cooking assets");
        log.Line("[ 76%%] Cook pass: no-op cache-safe raw asset layout");
    }

    // 11. Package.
    if (s.package) {
        BuildJobSetProgress(0.84f, "Packaging only changed builds");
        // The old package is removed first because zip adds to an existing archive; ENOENT just
        // means there was no old package.
        if (unlink(pkg.c_str()) != 0 && errno != ENOENT) {
            log.Line("[ 88%%] Package FAILED");
            return fail("Build failed during packaging",
                        "could not remove the old package " + pkg + ": " + std::strerror(errno));
        }
        SpawnOptions zo;
        zo.workDir = outDir;
        zo.captureStderr = true;
        zo.captureLimit = 4096;
        // At most 4096 bytes of stderr are kept, and zip is given 3600 seconds.
        zo.timeoutSeconds = 3600;
        // "./" keeps a name starting with "-" from being read as an option;
        // zip stores the entries without it.
        ProcessRunResult zr = RunProcess({"zip", "-qry", "./" + name + ".fpkg", "./" + name + ".app"}, zo);
        if (!zr.Succeeded()) {
            unlink(pkg.c_str());
            std::string reason;
            // The reason is, in order: zip not started (ENOENT means it was not found), stopped by
            // a signal, or a non-zero status; the first line of zip's stderr is appended.
            if (!zr.started) reason = zr.spawnError == ENOENT ? "zip was not found (install zip)"
                                                                : std::string("zip could not be started: ") +
                                                                      std::strerror(zr.spawnError);
            else if (zr.signal) reason = "zip was stopped by signal " + std::to_string(zr.signal);
            else reason = "zip failed with status " + std::to_string(zr.exitCode);
            std::string detail = zr.err.substr(0, zr.err.find('\n'));
            if (!detail.empty()) reason += ": " + detail;
            log.Line("[ 88%%] Package FAILED");
            return fail("Build failed during packaging", reason);
        }
        // zip's status alone is not the package: it must be there, with content.
        struct stat pst;
        if (lstat(pkg.c_str(), &pst) != 0 || !S_ISREG(pst.st_mode) || pst.st_size <= 0) {
            unlink(pkg.c_str());
            log.Line("[ 88%%] Package FAILED");
            return fail("Build failed during packaging", "zip reported success but left no package at " + pkg);
        }
        log.Line("[ 88%%] Package ready: %s.fpkg %s", name.c_str(), PackageSizeText(pst.st_size).c_str());
    } else {
        BuildJobSetProgress(0.88f, "Package skipped for fast app build");
        log.Line("[ 88%%] Package skipped (toggle Package .fpkg when needed)");
    }

    // 12. Launch script, then the manifest: last, once everything succeeded.
    if (!WriteTextIfChanged(script, LaunchScriptText(name), 0755))
        return fail("Build failed", "could not write " + script + ": " + std::strerror(errno));
    // Only this write stores the hash, which makes the next unchanged build a cache hit; the list
    // now holds just this build's files, since pruning already removed the rest.
    if (!WriteBuildManifest(manifest, &hash, shipped))
        return fail("Build failed", "could not write " + manifest + ": " + std::strerror(errno));
    BuildJobSetProgress(0.95f, "Finalizing build");
    log.Line("[ 95%%] Manifest written; future unchanged builds are instant");

    // 13. Launch.
    if (s.launch) {
        // A launch that fails still returns true; only rep.launched and the log line tell the
        // caller.
        rep.launched = startGame(app, name);
        if (rep.launched) {
            log.Line("[100%%] Launching...");
            BuildJobSetProgress(1.0f, "Launching build");
        } else {
            log.Line("[100%%] Build complete, but the game could not be started.");
            BuildJobSetProgress(1.0f, "Build complete");
        }
    } else {
        log.Line("[100%%] Build complete!");
        BuildJobSetProgress(1.0f, "Build complete");
    }

    // 14-15.
    log.Line("%s", "");
    log.Line("Output: %s", app.c_str());
    if (s.package) log.Line("Package: %s", pkg.c_str());
    Log(2, "Build complete: %s", app.c_str());
    // With a package, the output folder is revealed, so the .app and the .fpkg are both in view.
    if (s.openOutput) reveal(s.package ? outDir : app);
    return true;
}
