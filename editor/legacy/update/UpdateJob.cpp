/*
 * Runs the update check and the package download on one background thread at a time, each by
 * spawning curl. The two start functions copy the inputs they need on the main thread, set the job
 * kind and start the thread. The thread stores its result in the shared JobRecord under its mutex,
 * sets finished and wakes the main loop. PollUpdateJob, on the main thread, joins that thread and
 * moves the result into g_korvaneUpdate or its status, and reveals a verified download. Downloads
 * go to a temporary sibling that is hashed against the manifest's SHA-256 and renamed onto the
 * target only when the hashes match.
 */
#include "editor/legacy/update/UpdateJob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/platform/Spawn.h"

UpdateSettings g_updateSettings;

namespace {

const char* const kNoManifest = "Could not download update manifest. Check the URL/network.";

// A non-positive limit becomes 1 s. %g gives "30" for 30.0 and "2.5" for 2.5.
std::string SecondsArg(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s > 0.0 ? s : 1.0);
    return buf;
}

// The common options: follow redirects, fail on HTTP errors without writing
// the error page, quiet but for errors, the protocols allowed (also after a
// redirect), the time limit and, for the package, the size limit. The
// address goes through --url so that no address is ever read as an option.
std::vector<std::string> CurlArgs(const UpdateSettings& s, double seconds, const std::string& url,
                                  long long maxBytes = -1) {
    // Only the package download passes maxBytes, so only it is restricted to https; the manifest
    // fetch also allows http.
    const char* protocols = maxBytes >= 0 ? "=https" : "=http,https";
    std::vector<std::string> args = {s.curlProgram, "-LfsS",   "--proto",          protocols, "--proto-redir",
                                     protocols,     "--max-time", SecondsArg(seconds)};
    if (maxBytes >= 0) {
        args.push_back("--max-filesize");
        args.push_back(std::to_string(maxBytes));
    }
    // Without a CA file, curl uses its default certificate store.
    if (!s.caFile.empty()) {
        args.push_back("--cacert");
        args.push_back(s.caFile);
    }
    args.push_back("--url");
    args.push_back(url);
    return args;
}

// Case-insensitive prefix test. It stops at the url's terminator, so a short text never reads past
// its end.
bool StartsWithHttps(const char* url) {
    const char* p = "https://";
    for (size_t i = 0; p[i]; ++i)
        if (!url[i] || std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- The job ------------------------------------------------------------------

struct JobRecord {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    UpdateJob kind = UpdateJob::None;   // main thread only
    std::chrono::steady_clock::time_point started;
    std::string partialPath;            // under mutex
    // Results, under mutex, read once finished is set.
    KorvaneUpdateInfo checkResult;
    UpdateDownloadOutcome downloadResult;
};

JobRecord& Job() {
    // A function-local static, built on first use and shared by the main thread and the worker.
    static JobRecord job;
    return job;
}

void JoinFinishedThread() {
    JobRecord& j = Job();
    // Blocks until the thread returns. Callers reach it only once finished is set, or after
    // setting cancel.
    if (j.thread.joinable()) j.thread.join();
}

void SetStatus(const char* text) { KorvaneCopyField(g_korvaneUpdate.status, sizeof g_korvaneUpdate.status, text); }

} // namespace

KorvaneUpdateInfo RunUpdateCheck(const KorvaneUpdateInfo& previous, const std::string& url,
                                 const UpdateSettings& settings, const std::atomic<bool>* cancel) {
    SpawnOptions opt;
    opt.captureStdout = true;
    opt.captureLimit = settings.manifestLimitBytes;
    opt.stderrFd = kSpawnDevNull;
    // A little beyond curl's own limit, in case it does not stop by itself.
    opt.timeoutSeconds = settings.manifestTimeoutSeconds + 5.0;
    opt.cancel = cancel;
    ProcessRunResult r = RunProcess(CurlArgs(settings, settings.manifestTimeoutSeconds, url), opt);
    // On failure, the previous info is kept with only checked and status changed, so an update
    // found earlier stays available.
    if (!r.Succeeded() || r.out.empty()) {
        KorvaneUpdateInfo info = previous;
        info.checked = true;
        KorvaneCopyField(info.status, sizeof info.status, kNoManifest);
        return info;
    }
    KorvaneUpdateInfo info;
    KorvaneParseUpdateManifest(r.out, info, settings.publicKeyBase64);
    return info;
}

UpdateDownloadOutcome RunUpdateDownload(const KorvaneUpdateInfo& info, const std::string& downloadsDir,
                                        const UpdateSettings& settings, const std::atomic<bool>* cancel,
                                        const std::string& partialPath) {
    UpdateDownloadOutcome out;
    if (!info.available) {
        out.status = "No update is available to download.";
        return out;
    }
    if (!KorvaneVersionUsableInFileName(info.version)) {
        out.status = "The update's version cannot be used as a file name; nothing was downloaded.";
        return out;
    }
    if (!StartsWithHttps(info.url)) {
        out.status = "The update's address does not use https; nothing was downloaded.";
        return out;
    }
    // Example: a 100 MB package with a 1 MB margin and a 512 MB maximum gets a 101 MB limit. An
    // unknown size (negative) gets the maximum. A size above the maximum gives -1, which is
    // refused here.
    const long long limit = UpdateDownloadLimitBytes(info, settings);
    if (limit < 0) {
        out.status = "The update is larger than the " + std::to_string(settings.maxPackageBytes >> 20) +
                     " MB an update may be; nothing was downloaded.";
        return out;
    }
    out.target = UpdateDownloadTarget(info, downloadsDir);
    if (!MkdirP(downloadsDir)) {
        out.status = "Download failed.";
        return out;
    }
    // The package lands in a fresh sibling (exclusive create) and replaces the
    // target only once verified, so neither a truncated nor a tampered
    // download ever stands at the target, and a good earlier download stays.
    const std::string partial = partialPath.empty() ? TempSiblingName(out.target) : partialPath;
    // O_EXCL refuses an existing file at the temporary name, so no other file is ever reused or
    // written into.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        out.status = "Download failed.";
        return out;
    }
    // The bytes pass through here: curl's own limit needs a length the
    // server announces, this one counts what actually arrives.
    long long received = 0;
    bool writeFailed = false;
    SpawnOptions opt;
    opt.stdoutSink = [&](const char* data, size_t n) {
        received += static_cast<long long>(n);
        // Returning false ends the transfer. writeFailed later tells a size stop from a disk write
        // failure.
        if (received > limit) return false;
        if (!WriteAllFd(fd, data, n)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    opt.stderrFd = kSpawnDevNull;
    opt.timeoutSeconds = settings.downloadTimeoutSeconds + 5.0;
    opt.cancel = cancel;
    ProcessRunResult r = RunProcess(CurlArgs(settings, settings.downloadTimeoutSeconds, info.url, limit), opt);
    // A failed close can mean buffered data never reached the file, so it fails the download like
    // a curl error.
    const bool closed = ::close(fd) == 0;
    if (!r.Succeeded() || !closed) {
        ::unlink(partial.c_str());
        // Curl exits with 63 when its own maximum file size is exceeded.
        constexpr int kCurlFileSizeExceeded = 63;
        if ((r.sinkStopped && !writeFailed) || r.exitCode == kCurlFileSizeExceeded)
            out.status = "Download failed: the server sent more than the " + std::to_string(limit) +
                         " bytes the update may have.";
        else out.status = "Download failed.";
        return out;
    }
    std::string digest;
    if (!KorvaneFileSHA256Hex(partial, digest)) {
        ::unlink(partial.c_str());
        out.status = "Downloaded file could not be hashed.";
        return out;
    }
    // The manifest's digest is lowered first, so an upper-case hex digest still matches.
    if (digest != Lower(info.sha256)) {
        ::unlink(partial.c_str());
        out.status = "SECURITY BLOCK: SHA-256 mismatch. The downloaded update was deleted.";
        return out;
    }
    // rename replaces any earlier file at the target in one step, so the target is either the old
    // file or the fully verified new one.
    if (::rename(partial.c_str(), out.target.c_str()) != 0) {
        ::unlink(partial.c_str());
        out.status = "Download failed.";
        return out;
    }
    out.verified = true;
    out.status = "Verified update downloaded to " + out.target;
    return out;
}

std::string UpdateDownloadTarget(const KorvaneUpdateInfo& info, const std::string& downloadsDir) {
    if (!KorvaneVersionUsableInFileName(info.version)) return std::string();
    return downloadsDir + "/" + KorvaneUpdateFileName(info.version);
}

long long UpdateDownloadLimitBytes(const KorvaneUpdateInfo& info, const UpdateSettings& settings) {
    // Example: a size of 600 MB with a 512 MB maximum returns -1.
    if (info.size < 0) return settings.maxPackageBytes;
    if (info.size > settings.maxPackageBytes) return -1;
    return std::min(info.size + settings.packageMarginBytes, settings.maxPackageBytes);
}

int RemoveStaleUpdatePartials(const std::string& downloadsDir) {
    DIR* d = opendir(downloadsDir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Only names matching the temporary-download pattern are considered; every other file in
        // the folder is left alone.
        if (name.rfind("Korvane-", 0) != 0 || name.find(".update.tmp.") == std::string::npos) continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a symbolic link count as itself, so unlinkat removes the link
        // and never its target. Directories are skipped.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    closedir(d);
    return removed;
}

void ApplyUpdateUrlFromEnvironment() {
    const char* url = std::getenv("KORVANE_UPDATE_URL");
    if (!url || !url[0]) return;
    // A URL that would not fit is not truncated: the existing address stays, and the skip is
    // logged.
    if (std::strlen(url) >= sizeof g_updateManifestUrl) {
        Log(4, "KORVANE_UPDATE_URL is longer than %zu bytes; keeping the built-in update address.",
            sizeof g_updateManifestUrl - 1);
        return;
    }
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, url);
}

void KorvaneCheckForUpdatesNow() {
    g_showUpdateWindow = true;
    // Polling first collects a job that has already finished, so only a job still in flight blocks
    // the new check.
    PollUpdateJob();
    if (UpdateJobRunning()) return;  // one transfer at a time; its status stays
    JoinFinishedThread();
    // No download runs now: what a crash left half-written goes.
    RemoveStaleUpdatePartials(KorvaneDownloadsDir());
    JobRecord& j = Job();
    SetStatus("Checking signed update manifest...");
    j.kind = UpdateJob::Check;
    // Both flags are reset before the thread starts, so a finished flag left by the previous job
    // is never taken for this one.
    j.cancel = false;
    j.finished = false;
    j.started = std::chrono::steady_clock::now();
    // The thread works only on these copies and never reads the globals the main thread keeps
    // changing.
    const KorvaneUpdateInfo previous = g_korvaneUpdate;
    const std::string url = g_updateManifestUrl;
    const UpdateSettings settings = g_updateSettings;
    j.thread = std::thread([previous, url, settings]() {
        JobRecord& job = Job();
        KorvaneUpdateInfo result = RunUpdateCheck(previous, url, settings, &job.cancel);
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.checkResult = result;
        }
        job.finished = true;
        WakeMainLoop();
    });
}

void KorvaneDownloadVerifiedUpdateNow() {
    PollUpdateJob();
    if (UpdateJobRunning()) return;
    if (!g_korvaneUpdate.available) {
        SetStatus("No update is available to download.");
        return;
    }
    JoinFinishedThread();
    JobRecord& j = Job();
    SetStatus("Downloading update package...");
    j.kind = UpdateJob::Download;
    j.cancel = false;
    j.finished = false;
    j.started = std::chrono::steady_clock::now();
    const KorvaneUpdateInfo info = g_korvaneUpdate;
    const std::string dir = KorvaneDownloadsDir();
    const std::string target = UpdateDownloadTarget(info, dir);
    // The temporary path is fixed on the main thread so UpdateDownloadReceivedBytes can stat it
    // while the download runs. An empty target leaves it empty, and RunUpdateDownload then stops
    // at its version check before any file is made.
    const std::string partial = target.empty() ? std::string() : TempSiblingName(target);
    {
        std::lock_guard<std::mutex> lock(j.mutex);
        j.partialPath = partial;
    }
    const UpdateSettings settings = g_updateSettings;
    j.thread = std::thread([info, dir, settings, partial]() {
        JobRecord& job = Job();
        UpdateDownloadOutcome result = RunUpdateDownload(info, dir, settings, &job.cancel, partial);
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.downloadResult = result;
        }
        job.finished = true;
        WakeMainLoop();
    });
}

// Stays true after the thread has finished, until PollUpdateJob collects the result.
bool UpdateJobRunning() { return Job().kind != UpdateJob::None; }
UpdateJob UpdateJobKind() { return Job().kind; }

double UpdateJobElapsedSeconds() {
    const JobRecord& j = Job();
    if (j.kind == UpdateJob::None) return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - j.started).count();
}

long long UpdateDownloadReceivedBytes() {
    JobRecord& j = Job();
    if (j.kind != UpdateJob::Download) return -1;
    std::string partial;
    {
        std::lock_guard<std::mutex> lock(j.mutex);
        partial = j.partialPath;
    }
    struct stat st;
    // 0 before the temporary file exists, and again once it has been renamed or removed.
    if (partial.empty() || ::stat(partial.c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_size);
}

void PollUpdateJob() {
    JobRecord& j = Job();
    if (j.kind == UpdateJob::None || !j.finished.load()) return;
    JoinFinishedThread();
    const UpdateJob kind = j.kind;
    // The kind is cleared before the result is read, so the job counts as idle from here on.
    j.kind = UpdateJob::None;
    std::lock_guard<std::mutex> lock(j.mutex);
    if (kind == UpdateJob::Check) {
        // The whole info is replaced, including its status text.
        g_korvaneUpdate = j.checkResult;
        return;
    }
    const UpdateDownloadOutcome& r = j.downloadResult;
    SetStatus(r.status.c_str());
    if (r.verified) {
        // The reveal hook in the settings takes precedence; without one, OpenPath is used.
        bool (*reveal)(const char*, bool) = g_updateSettings.reveal ? g_updateSettings.reveal : OpenPath;
        reveal(r.target.c_str(), true);
    }
}

void ShutdownUpdateJob() {
    JobRecord& j = Job();
    // cancel is handed to RunProcess as its cancel flag, so a running transfer can stop and the
    // join below need not wait for it. The fields are then reset so a later start begins from an
    // idle job.
    j.cancel = true;
    JoinFinishedThread();
    j.kind = UpdateJob::None;
    j.finished = false;
    j.cancel = false;
}
