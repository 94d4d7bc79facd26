/*
 * Converts model files to a validated GLB in the project's import cache by running Blender in the
 * background. MakeModelConversionRequest gathers the source, cache folder, Blender program,
 * sidecar settings, environment and a signature of file plus settings. RunModelConversion reuses
 * the cached GLB when that signature matches; otherwise it writes an importer script, starts
 * Blender logging to a fresh file, polls its progress while waiting, validates the partial output
 * and renames it into place. On success it records the signature and settings and asks the model
 * cache to drop the old GLB. ConvertModelToGLB is the blocking entry that logs;
 * ConvertModelToGLBBackground logs nothing.
 */
#include "editor/assets/import/BlenderConvert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ImportJson.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/platform/Spawn.h"
#include "editor/legacy/scene/Entity.h"

namespace {

using Clock = std::chrono::steady_clock;

// Searching resumes after the inserted text, so a replacement that itself contains from is not
// scanned again; replacing "a" by "aa" in "a" gives "aa" instead of looping.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

// Blender's log for this conversion: created fresh, never through a link.
int OpenConversionLog(const std::string& path) {
    // The old file is removed first because O_EXCL refuses an existing name; with O_NOFOLLOW, a
    // link reappearing at the name makes open fail rather than write through it.
    unlink(path.c_str());
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void LogLine(int fd, const std::string& text) {
    if (fd < 0) return;
    // The "[korvane] " prefix sets the editor's own lines apart from Blender's output in the same
    // log.
    std::string line = "[korvane] " + text + "\n";
    WriteAllFd(fd, line.data(), line.size());
}

// Points the shared /tmp name at this log, only where that is safe: /tmp
// must be a sticky folder (nobody else can swap the name) and the name
// free or already a link of ours; anything else there is left alone. The
// link is made under a private name and renamed into place, so it is never
// followed or written through.
bool LinkSharedLog(const std::string& logPath) {
    const std::string shared = kSharedBlenderLogPath;
    const std::string dir = shared.substr(0, shared.rfind('/'));
    struct stat st;
    // The folder must exist and be either sticky or owned by this user.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (!(st.st_mode & S_ISVTX) && st.st_uid != getuid()))
        return false;
    // An existing entry is replaced only when it is a link owned by this user.
    if (lstat(shared.c_str(), &st) == 0 && (!S_ISLNK(st.st_mode) || st.st_uid != getuid())) return false;
    static std::atomic<unsigned> s_counter{0};
    char tmp[256];
    // The process id and a per-process counter keep concurrent conversions from choosing the same
    // private name.
    std::snprintf(tmp, sizeof tmp, "%s.%d.%u", kSharedBlenderLogPath, int(getpid()), s_counter.fetch_add(1));
    if (symlink(logPath.c_str(), tmp) != 0) return false;  // a name someone took is not ours to remove
    // rename swaps the shared name in one step, so a reader sees either the old link or the new
    // one.
    if (rename(tmp, kSharedBlenderLogPath) != 0) {
        unlink(tmp);
        return false;
    }
    return true;
}

// Each argument is bracketed so spaces inside one stay visible in the log: {"blender", "-b"} gives
// "[blender] [-b]".
std::string Quoted(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        out += '[' + a + ']';
    }
    return out;
}

void KillGroup(pid_t pid, int sig) {
    // A negative pid signals the whole process group; when that fails, only the single process is
    // signalled.
    if (kill(-pid, sig) != 0) kill(pid, sig);
}

// Waits for Blender, polling the progress file for the caller; on cancel or
// timeout SIGTERM, then SIGKILL after the grace period. Always reaps it.
ProcessRunResult WaitForBlender(pid_t pid, const ModelConversionRequest& rq, const std::string& progressPath) {
    ProcessRunResult result;
    result.started = true;
    const auto start = Clock::now();
    Clock::time_point termSent;
    bool terminating = false, killed = false;
    std::string lastStage;
    auto nextPoll = start;
    auto pause = std::chrono::milliseconds(1);
    while (!TryReapProcess(pid, &result)) {
        const auto now = Clock::now();
        if (rq.onStage && now >= nextPoll) {
            // The progress file is read at most every 50 ms, and onStage fires only when the stage
            // text changes, so a stage seen across several polls is reported once.
            nextPoll = now + std::chrono::milliseconds(50);
            std::string text;
            if (ReadWholeFileText(progressPath, text, 65536)) {
                const std::string stage = JsonStringValue(text, "stage", "");
                if (!stage.empty() && stage != lastStage) {
                    lastStage = stage;
                    rq.onStage(stage, JsonFloatValue(text, "progress", 0.0f));
                }
            }
        }
        const bool cancel = rq.cancel && rq.cancel->load();
        const bool late = rq.timeoutSeconds > 0 && now - start >= std::chrono::duration<double>(rq.timeoutSeconds);
        // Cancellation wins when it and the timeout both hold in the same pass; SIGTERM is sent
        // only once.
        if (!terminating && (cancel || late)) {
            KillGroup(pid, SIGTERM);
            terminating = true;
            termSent = now;
            result.cancelled = cancel;
            result.timedOut = !cancel;
        }
        // SIGKILL follows once killGraceSeconds have passed since SIGTERM; the loop still runs
        // until the process is reaped.
        if (terminating && !killed && now - termSent >= std::chrono::duration<double>(rq.killGraceSeconds)) {
            KillGroup(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(pause);
        // The sleep doubles from 1 ms up to 20 ms (1, 2, 4, 8, 16, 20, 20 ...), so a short run is
        // reaped quickly and a long one costs little.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return result;
}

bool RegularNonEmpty(const std::string& path) {
    struct stat st;
    // lstat, so a link at the name does not count; an empty file counts as missing.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The settings a conversion was made with, read back by the converted model
// (its mode, cameras and lights) and by a later refused sidecar (the last good
// ones); with the default scale the script found in the file's units.
void KeepConversionSettings(const ModelConversionRequest& rq, const std::string& dir) {
    ImportSettings kept = rq.settings;
    // The kept copy is never marked refused, since these are the settings that produced this
    // result.
    kept.refused = false;
    std::string report;
    // unit_scale comes from the conversion's manifest, read up to 16 MiB; a missing file or value
    // gives 1.
    const float unit = ReadWholeFileText(dir + "/" + kImportManifestName, report, size_t(16) << 20)
                           ? JsonFloatValue(report, "unit_scale", 1.0f)
                           : 1.0f;
    char text[32];
    // The report is read as a float: its own precision, no more.
    std::snprintf(text, sizeof text, "%.6g", std::isfinite(unit) && unit > 0.0f ? double(unit) : 1.0);
    SetImportSetting(kept, "unit_scale", text);
    WriteImportSettingsFile(dir + "/" + kConversionSettingsName, kept);
}

}  // namespace

std::string BlenderExecutable() {
    // KORVANE_BLENDER, when set and non-empty, names the program; otherwise the bare name
    // "blender" is used.
    const char* env = std::getenv("KORVANE_BLENDER");
    if (env && *env) return env;
    return "blender";
}

std::string PythonBytesLiteral(const std::string& text) {
    std::string out = "b\"";
    for (unsigned char c : text) {
        // Only these ASCII characters pass through; every other byte, including quotes,
        // backslashes and each byte of a UTF-8 character, becomes \xNN, so "é" becomes \xc3\xa9
        // and any path fits the literal.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == ' ';
        if (plain) {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    // Decoding with surrogateescape maps bytes that are not valid UTF-8 to lone surrogates instead
    // of raising, so such file names survive as a Python str.
    out += "\".decode(\"utf-8\", \"surrogateescape\")";
    return out;
}

bool WriteImporterScript(const std::string& src, const std::string& glbPath, const std::string& scriptPath) {
    std::string text = kImporterScriptText;
    // The placeholders are replaced quotes included, so the bytes expression stands where the
    // string literal stood.
    ReplaceAll(text, "\"__KORVANE_SRC__\"", PythonBytesLiteral(src));
    ReplaceAll(text, "\"__KORVANE_OUT__\"", PythonBytesLiteral(glbPath));
    if (scriptPath.empty() || !WriteTextIfChangedAtomic(scriptPath, text)) {
        Log(4, "Import failed: cannot create Blender importer script");
        return false;
    }
    return true;
}

std::vector<std::string> BlenderCommandLine(const std::string& blender, const std::string& script,
                                            const std::string& src, const std::string& out) {
    // Background, factory settings, no scripts from the opened file, and
    // an uncaught error in ours ends Blender with status 1.
    return {blender, "-b", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1",
            "--python", script, "--", src, out};
}

ModelConversionRequest MakeModelConversionRequest(const std::string& projectRoot, const std::string& src) {
    ModelConversionRequest rq;
    rq.source = src;
    rq.projectRoot = projectRoot;
    rq.cacheDir = ImportCacheDirIn(projectRoot, src);
    rq.blender = BlenderExecutable();
    // Blender starts in the cache folder: a relative program path is ours.
    if (rq.blender.find('/') != std::string::npos) rq.blender = AbsoluteFromWorkingDir(rq.blender);
    rq.settings = ModelImportSettingsIn(projectRoot, src);
    const std::string sidecar = src + kImportSidecarSuffix;
    std::string why;
    // The settings messages are joined with "; " into one log line.
    for (const std::string& m : rq.settings.messages) why += (why.empty() ? "" : "; ") + m;
    if (rq.settings.refused)
        Log(3, "Import settings refused: %s: %s; the model keeps its last good settings", sidecar.c_str(), why.c_str());
    else if (!why.empty())
        Log(3, "Import settings: %s: %s", sidecar.c_str(), why.c_str());
    // The signature joins the source file's signature with the settings', so a change to either
    // forces a new conversion.
    rq.signature = FileSignature(src) + ImportSettingsSignature(rq.settings.options);
    // Each option pair becomes a NAME=value entry for Blender's environment.
    for (const auto& kv : ConversionEnvironment(rq.settings.options)) rq.env.push_back(kv.first + "=" + kv.second);
    rq.storedGlb = StoredCanonicalGlbPath(ImportCacheFolderName(src));
    return rq;
}

ModelConversionResult RunModelConversion(const ModelConversionRequest& rq) {
    ModelConversionResult r;
    auto fail = [&r](const std::string& why) {
        r.error = why;
        return r;
    };
    if (rq.source.empty()) return fail("no source file");
    if (!IsConvertibleModelPath(rq.source)) return fail("Unsupported mesh extension: " + Ext(rq.source));
    if (rq.cacheDir.empty()) return fail("no cache folder");
    // Library, Imported and the model's folder must be real folders of the
    // project: Blender's output, the script and the log go there.
    if (std::string why; !RealFolderChain(rq.projectRoot, "Library/Imported/" + ImportCacheFolderName(rq.source), true, &why))
        return fail("cannot use the cache folder: " + why);

    const std::string dir = rq.cacheDir;
    const std::string glb = dir + "/" + kCanonicalGlbName;
    const std::string partial = dir + "/canonical.partial.glb";
    const std::string sigPath = dir + "/" + kImportSignatureName;
    const std::string script = dir + "/" + kImporterScriptName;
    const std::string progressPath = dir + "/" + kImportProgressName;
    r.logPath = dir + "/" + kBlenderLogName;

    // A cache hit needs a non-empty regular GLB and a signature file holding exactly this
    // request's signature; force skips the check.
    if (!rq.force && RegularNonEmpty(glb) && FileHoldsExactly(sigPath, rq.signature)) {
        r.ok = r.cached = true;
        r.glb = glb;
        return r;
    }
    // Nothing of an earlier run may be taken for this one's result.
    RemoveFile(progressPath);
    RemoveFile(dir + "/" + kImportCrashReportName);
    RemoveFile(dir + "/" + kImportWarningsName);
    RemoveFile(partial);
    // Blender writes to the partial name, so the canonical GLB is replaced only after validation
    // below.
    if (!WriteImporterScript(rq.source, partial, script)) return fail("cannot create Blender importer script");

    const int logFd = OpenConversionLog(r.logPath);
    if (logFd < 0) return fail("cannot create the log " + r.logPath + ": " + std::strerror(errno));
    // Failure to point the shared name at this log is ignored; the conversion's own log still
    // exists.
    LinkSharedLog(r.logPath);
    const std::vector<std::string> argv = BlenderCommandLine(rq.blender, script, rq.source, partial);
    LogLine(logFd, "model import: " + rq.source);
    LogLine(logFd, "command: " + Quoted(argv));

    SpawnOptions options;
    options.env = rq.env;
    options.workDir = dir;  // whatever Blender writes relative to its folder stays in the cache
    options.stdinFd = kSpawnDevNull;
    options.stdoutFd = logFd;
    options.stderrFd = logFd;
    const pid_t pid = SpawnProcess(argv, options);
    if (pid < 0) {
        const int err = errno;
        LogLine(logFd, "Blender could not be started (" + rq.blender + "): " + std::strerror(err));
        close(logFd);
        return fail("Blender could not be started (" + rq.blender + "): " + std::strerror(err));
    }
    // The child's pid is published for the duration of the run and reset to -1 once it has been
    // reaped.
    if (rq.childPid) rq.childPid->store(pid);
    const ProcessRunResult run = WaitForBlender(pid, rq, progressPath);
    if (rq.childPid) rq.childPid->store(-1);
    r.exitCode = run.exitCode;
    r.signal = run.signal;

    // Outcomes are tested in order (cancel, timeout, signal, exit status, missing output, invalid
    // output, rename) and the first that holds sets the error.
    if (run.cancelled) {
        r.cancelled = true;
        r.error = "cancelled";
    } else if (run.timedOut) {
        r.error = "Blender did not finish in time";
    } else if (run.signal != 0) {
        r.error = "Blender was stopped by signal " + std::to_string(run.signal);
    } else if (run.exitCode != 0) {
        r.error = "Blender exited with status " + std::to_string(run.exitCode);
    } else if (!RegularNonEmpty(partial)) {
        r.error = "Blender wrote no GLB";
    } else {
        const GltfValidation v = ValidateImportedGLTF(partial.c_str());
        if (!v.ok) {
            r.error = "the converted model is not valid: " + (v.message.empty() ? std::string("unknown") : v.message);
        } else if (rename(partial.c_str(), glb.c_str()) != 0) {
            r.error = "cannot replace " + glb + ": " + std::strerror(errno);
        } else {
            r.ok = true;
            r.glb = glb;
        }
    }
    // A failed run leaves no partial GLB behind.
    if (!r.ok) RemoveFile(partial);
    LogLine(logFd, r.ok ? "conversion finished: " + glb : "conversion failed: " + r.error);
    close(logFd);
    if (!r.ok) return r;

    std::string warnings;
    if (ReadWholeFileText(dir + "/" + kImportWarningsName, warnings, 65536)) {
        size_t start = 0;
        // The warnings file is split into lines with empty ones dropped: "a\n\nb" gives "a" and
        // "b".
        while (start < warnings.size()) {
            size_t end = warnings.find('\n', start);
            if (end == std::string::npos) end = warnings.size();
            if (end > start) r.warnings.push_back(warnings.substr(start, end - start));
            start = end + 1;
        }
    }
    // A signature that cannot be written only costs a conversion next time.
    WriteTextIfChangedAtomic(sigPath, rq.signature);
    KeepConversionSettings(rq, dir);
    // Models drawn from the old file reload at the next frame.
    RequestImportedModelEviction(glb);
    RequestImportedModelEviction(rq.storedGlb);
    return r;
}

namespace {

}  // namespace

bool ConvertModelToGLB(const char* src, char* out, size_t outSize) {
    if (!src || !*src) return false;
    // A glTF source needs no conversion and is used as given.
    if (IsGltfModelPath(src)) return CopyPathField(out, outSize, src);
    if (!IsConvertibleModelPath(src)) {
        Log(4, "Unsupported mesh extension: %s", src);
        return false;
    }
    ModelConversionRequest rq = MakeModelConversionRequest(g_projectRoot, src);
    // KORVANE_FORCE_REIMPORT, set to any value, bypasses both cache checks.
    rq.force = std::getenv("KORVANE_FORCE_REIMPORT") != nullptr;
    std::string cached;
    if (!rq.force && ModelConversionCacheReadyIn(g_projectRoot, src, &cached)) return CopyPathField(out, outSize, cached);
    Log(2, "Fast Blender import/conversion started: %s", src);
    const ModelConversionResult r = RunModelConversion(rq);
    for (const std::string& w : r.warnings) Log(3, "Model import: %s: %s", src, w.c_str());
    // A result path too long for out counts as failure.
    if (r.ok && CopyPathField(out, outSize, r.glb)) {
        Log(2, "Model converted: %s", r.glb.c_str());
        return true;
    }
    Log(4, "Model conversion failed: %s. Install Blender or set KORVANE_BLENDER. Log: %s", src,
        r.logPath.empty() ? kSharedBlenderLogPath : r.logPath.c_str());
    if (!r.error.empty()) Log(4, "Model conversion: %s", r.error.c_str());
    return false;
}

bool PrepareMeshAsset(const char* src, char* out, size_t outSize) { return ConvertModelToGLB(src, out, outSize); }

bool ConvertModelToGLBBackground(const char* src, char* out, size_t outSize) {
    // Unlike ConvertModelToGLB, this ignores KORVANE_FORCE_REIMPORT and drops the result's
    // warnings and error without logging them.
    if (ModelConversionCacheReady(src, out, outSize)) return true;
    if (!src || !IsConvertibleModelPath(src)) return false;
    const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(g_projectRoot, src));
    return r.ok && CopyPathField(out, outSize, r.glb);
}
