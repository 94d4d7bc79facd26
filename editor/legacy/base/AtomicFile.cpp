/*
 * Writes text files so that readers see either the old content or the whole new content. The text
 * goes to a sibling temp file, gets its permission bits and an optional fsync, and is then renamed
 * over the target. WriteTextIfChanged and WriteTextIfChangedAtomic first compare the target with
 * FileHoldsExactly and skip the write when nothing differs. They differ in how they name the temp
 * file, how they choose its mode, and whether they sync.
 */
#include "editor/legacy/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/ProjectPaths.h"

namespace {
// Per-process counter that, combined with the pid, keeps temp names from repeating.
std::atomic<uint64_t> g_tmpCounter{0};
}  // namespace

// A sibling name no other writer in this process or another one uses.
std::string TempSiblingName(const std::string& dst) {
    char suffix[64];
    // With pid 4242 and counter value 7, "a.txt" becomes "a.txt.tmp.4242.7".
    std::snprintf(suffix, sizeof suffix, ".tmp.%d.%llu", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(g_tmpCounter.fetch_add(1)));
    return dst + suffix;
}

bool WriteAllFd(int fd, const char* data, size_t len) {
    while (len > 0) {
        // write may accept fewer bytes than asked, so the loop advances by n and retries the rest;
        // EINTR retries without advancing.
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool EnsureParentDir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    if (slash == 0) return true;  // the root always exists
    const std::string parent = path.substr(0, slash);
    struct stat st;
    // An existing directory needs no work; otherwise MkdirP creates the whole chain.
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return MkdirP(parent);
}

// Non-blocking open: a FIFO at path is told apart by fstat, never waited on.
bool FileHoldsExactly(const std::string& path, std::string_view text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // A size mismatch fails before any byte is read, and non-regular files such as FIFOs or
    // directories never count as equal.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != text.size()) {
        close(fd);
        return false;
    }
    char buf[65536];
    size_t pos = 0;
    bool same = true;
    while (same) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            same = false;
            break;
        }
        if (n == 0) break;
        // Guards against the file having grown since fstat: extra bytes mean a mismatch rather
        // than a read past text.
        if (pos + static_cast<size_t>(n) > text.size() ||
            std::memcmp(buf, text.data() + pos, static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        pos += static_cast<size_t>(n);
    }
    close(fd);
    return same && pos == text.size();
}

bool WriteFileAtomic(const std::string& path, const std::string& tmpPath, std::string_view text, int mode,
                     bool doSync) {
    if (path.empty() || tmpPath.empty()) {
        errno = EINVAL;
        return false;
    }
    EnsureParentDir(path);
    // O_TRUNC overwrites a stale temp left by an earlier failed run, and O_NOFOLLOW makes the open
    // fail if the temp path is a symlink.
    int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAllFd(fd, text.data(), text.size());
    if (ok) {
        mode_t want = 0;
        bool setMode = false;
        struct stat old;
        // An explicit mode keeps only the rwx bits. A negative mode copies the bits of the
        // existing regular file being replaced, and with no such file the temp keeps its creation
        // mode.
        if (mode >= 0) {
            want = static_cast<mode_t>(mode & 0777);
            setMode = true;
        } else if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            want = old.st_mode & 07777;
            setMode = true;
        }
        if (setMode) ok = fchmod(fd, want) == 0;
    }
    if (ok && doSync) ok = fsync(fd) == 0;
    // close can overwrite errno, so the error from the earlier failing step is saved first.
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The rename runs only after writing, chmod, sync and close all succeeded, and the temp sits
    // in the same directory as the target.
    if (ok && rename(tmpPath.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // On any failure the temp file is removed and errno is restored to the first failing
        // call's value.
        unlink(tmpPath.c_str());
        errno = err;
        return false;
    }
    if (doSync) {
        // The rename itself is only durable once the directory is synced.
        std::string dir = PathDirname(path);
        // When PathDirname yields nothing, the current directory is the one synced.
        if (dir.empty()) dir.assign(1, '.');
        int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return true;
}

bool WriteTextIfChanged(const std::string& path, std::string_view text, unsigned mode) {
    if (path.empty()) return false;
    if (FileHoldsExactly(path, text)) return true;
    // Uses a unique temp name so concurrent writers never share one, applies the given mode, and
    // never fsyncs.
    return WriteFileAtomic(path, TempSiblingName(path), text, static_cast<int>(mode & 0777), false);
}

bool SaveEnvSwitchSet(const char* name) {
    const char* v = std::getenv(name);
    // Set and not exactly "0": "1" or "yes" enable the switch, and "0" disables it.
    return v && std::strcmp(v, "0") != 0;
}

bool WriteTextIfChangedAtomic(const std::string& path, std::string_view text) {
    if (path.empty()) {
        errno = EINVAL;
        return false;
    }
    if (FileHoldsExactly(path, text)) return true;
    // Uses the fixed name path + ".tmp" and keeps the existing file's mode (-1). It fsyncs only
    // when KORVANE_SAVE_FSYNC is switched on.
    return WriteFileAtomic(path, path + ".tmp", text, -1, SaveEnvSwitchSet("KORVANE_SAVE_FSYNC"));
}
