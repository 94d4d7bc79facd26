/*
 * Implements the headless "--import" command. It parses the arguments, checks that the folder is a
 * project with Assets, makes it the project root, then converts each model in turn with
 * RunModelConversion on this thread. Models come from a recursive scan of Assets or from the names
 * given; names that are not convertible regular files are recorded as failures up front, and the
 * rest still run. SIGINT and SIGTERM set a flag that is each request's cancel flag, so Ctrl+C
 * stops the running Blender and the loop. The counts of converted, up-to-date and failed models
 * decide the exit status.
 */
#include "editor/assets/import/ImportCommand.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "engine/platform/FileSystem.h"

const char* const kImportCommandUsage = "--import <projectDir> [file ...]";
const char* const kImportCommandSummary =
    "convert the project's .blend/.fbx/.obj models (or the files named) into the import cache without opening a "
    "window (exit 0 when all converted, 1 otherwise)";

namespace {

// Bounds the recursion of Scan; a branch deeper than this many folders below Assets is dropped
// silently.
constexpr int kMaxScanDepth = 64;
// Written by the signal handler and read as each request's cancel flag; storing it is all the
// handler does.
std::atomic<bool> s_interrupted{false};

void OnInterrupt(int) { s_interrupted.store(true); }

void Scan(const std::string& dir, int depth, std::vector<std::string>& out) {
    if (depth > kMaxScanDepth) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        // Skips "." and "..", and every hidden name with them.
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat, not stat: a symbolic link is neither followed nor listed, so link loops cannot
        // make Scan recurse.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) Scan(path, depth + 1, out);
        else if (S_ISREG(st.st_mode) && IsConvertibleModelPath(path)) out.push_back(path);
    }
    closedir(d);
}

// A named file: absolute, relative to the working directory, or relative to
// the project's Assets folder (in that order).
std::string ResolveNamedFile(const std::string& name, const std::string& assetsDir) {
    // Absolute names pass through unchanged, whether or not they exist.
    if (name.empty() || name[0] == '/') return name;
    const std::string here = AbsoluteFromWorkingDir(name);
    if (PathExistsPlain(here)) return here;
    // Not found from the working directory: the Assets path is returned unchecked, and the
    // caller's stat reports "no such file" if it is missing there too.
    return assetsDir + "/" + name;
}

// Scoped handler install: the constructor saves the previous SIGINT and SIGTERM actions and the
// destructor puts them back, so the handlers last only while the conversions run.
struct Interruptible {
    struct sigaction oldInt {}, oldTerm {};
    Interruptible() {
        // Cleared on entry so an earlier run in the same process cannot cancel this one.
        s_interrupted.store(false);
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt);
        sigaction(SIGTERM, &sa, &oldTerm);
    }
    ~Interruptible() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

}  // namespace

bool ParseImportCommand(const std::vector<std::string>& args, ImportCommandArgs* out, std::string* error) {
    ImportCommandArgs r;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            r.help = true;
        } else if (!a.empty() && a[0] == '-') {
            if (error) *error = "unknown option " + a;
            return false;
        } else if (r.projectDir.empty()) {
            r.projectDir = a;
        } else {
            r.files.push_back(a);
        }
    }
    // --help alone is valid and needs no project folder.
    if (!r.help && r.projectDir.empty()) {
        if (error) *error = "no project folder given";
        return false;
    }
    if (out) *out = r;
    return true;
}

std::vector<std::string> FindConvertibleModels(const std::string& assetsDir) {
    std::vector<std::string> out;
    Scan(assetsDir, 0, out);
    // Sorted so the order does not depend on the order readdir returns entries.
    std::sort(out.begin(), out.end());
    return out;
}

int RunImportCommandArgs(const std::vector<std::string>& args, FILE* out, FILE* err) {
    ImportCommandArgs cmd;
    std::string error;
    if (!ParseImportCommand(args, &cmd, &error)) {
        std::fprintf(err, "korvane --import: %s\nUsage: korvane %s\n", error.c_str(), kImportCommandUsage);
        return 2;
    }
    if (cmd.help) {
        std::fprintf(out, "Usage: korvane %s\n  %s\n", kImportCommandUsage, kImportCommandSummary);
        return 0;
    }
    // Made absolute and normalised before use, since the cache and the displayed paths are built
    // from this root.
    const std::string root = NormalizePathBestEffort(AbsoluteFromWorkingDir(cmd.projectDir));
    const std::string assets = root + "/Assets";
    if (!korvane::platform::DirectoryExists(root)) {
        std::fprintf(err, "Import failed: %s is not a folder\n", cmd.projectDir.c_str());
        return 1;
    }
    if (!korvane::platform::DirectoryExists(assets)) {
        std::fprintf(err, "Import failed: %s is not a Korvane project (it has no Assets folder)\n", root.c_str());
        return 1;
    }
    if (!SetProjectRoot(root)) return 1;

    struct Failure {
        std::string file, why, log;
    };
    std::vector<Failure> failures;
    std::vector<std::string> models;
    if (cmd.files.empty()) {
        models = FindConvertibleModels(assets);
    } else {
        for (const std::string& f : cmd.files) {
            const std::string path = ResolveNamedFile(f, assets);
            struct stat st;
            // stat follows links; a folder or a missing name both count as "no such file".
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) failures.push_back({f, "no such file", ""});
            else if (!IsConvertibleModelPath(path)) failures.push_back({f, "not a .blend, .fbx or .obj file", ""});
            else models.push_back(path);
        }
    }

    // Installed only after the argument and file checks, and kept until the function returns.
    Interruptible interruptible;
    int converted = 0, upToDate = 0;
    const size_t total = models.size();
    // The flag is checked before each model; a model already converting is stopped through
    // rq.cancel instead.
    for (size_t i = 0; i < total && !s_interrupted.load(); ++i) {
        const std::string& src = models[i];
        const std::string shown = ProjectRelativeAssetPath(src.c_str());
        ModelConversionRequest rq = MakeModelConversionRequest(root, src);
        // Read again for each model; the variable being set at all, even to an empty value, forces
        // reconversion.
        rq.force = std::getenv("KORVANE_FORCE_REIMPORT") != nullptr;
        rq.cancel = &s_interrupted;
        // Captures i, total, shown and out by reference, which stay valid because
        // RunModelConversion returns before the loop moves on.
        rq.onStage = [&](const std::string& stage, float progress) {
            // NaN gives 0%, 0.456 gives 46% and 1.7 is clamped to 100%.
            const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
            std::fprintf(out, "[%zu/%zu] %s: %s (%d%%)\n", i + 1, total, shown.c_str(), stage.c_str(),
                         int(std::lround(p * 100.0f)));
            std::fflush(out);
        };
        std::fprintf(out, "[%zu/%zu] %s: converting\n", i + 1, total, shown.c_str());
        std::fflush(out);
        const ModelConversionResult r = RunModelConversion(rq);
        for (const std::string& w : r.warnings)
            std::fprintf(out, "[%zu/%zu] %s: warning: %s\n", i + 1, total, shown.c_str(), w.c_str());
        // A valid cache counts as up to date and is not listed as converted.
        if (r.ok && r.cached) {
            ++upToDate;
            std::fprintf(out, "[%zu/%zu] %s: up to date\n", i + 1, total, shown.c_str());
        } else if (r.ok) {
            ++converted;
            std::fprintf(out, "[%zu/%zu] %s: converted -> %s\n", i + 1, total, shown.c_str(), r.glb.c_str());
        } else {
            // The log path is kept so the summary on standard error can point at Blender's output.
            failures.push_back({shown, r.error, r.logPath});
            std::fprintf(out, "[%zu/%zu] %s: failed (%s)\n", i + 1, total, shown.c_str(), r.error.c_str());
        }
        std::fflush(out);
    }
    // The interruption itself counts as a failure, so an interrupted run exits 1 even if every
    // model it reached succeeded.
    if (s_interrupted.load()) failures.push_back({"(interrupted)", "stopped before every model was converted", ""});
    // Three models with one converted, one cached and one failed print "1 converted, 1 up to date,
    // 1 failed" and exit 1.
    std::fprintf(out, "%d converted, %d up to date, %zu failed\n", converted, upToDate, failures.size());
    if (failures.empty()) return 0;
    std::fprintf(err, "Import failed for %zu file%s:\n", failures.size(), failures.size() == 1 ? "" : "s");
    for (const Failure& f : failures) {
        std::fprintf(err, "  %s: %s\n", f.file.c_str(), f.why.c_str());
        if (!f.log.empty()) std::fprintf(err, "    log: %s\n", f.log.c_str());
    }
    return 1;
}

int RunImportCommand(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip "--import"; a null entry becomes an empty argument.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    // The script-writing warnings of the conversions go to stderr as they happen.
    LogSetStderrMirror(true);
    return RunImportCommandArgs(args, stdout, stderr);
}
