/*
 * Wraps std::filesystem and POSIX calls for existence checks, directory creation and bounded
 * whole-file reads and writes, reporting failure through Status, Result or a FileReadError code.
 * ReadRegularFile does the real reading: it stats the path, opens it, checks the open descriptor
 * again, reads the stated size and then keeps reading, so a file that grew in the meantime still
 * meets the limit. ReadTextFile and DescribeFileReadError turn its codes into messages. The
 * optional errno out-parameter is set only when stat, open or read fail.
 */
#include "engine/platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

namespace fs = std::filesystem;

// The error_code overload turns a stat failure into false instead of an exception, and a symlink
// to a regular file counts as one.
bool FileExists(std::string_view path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(std::string(path)), ec);
}

bool DirectoryExists(std::string_view path) {
    std::error_code ec;
    return fs::is_directory(fs::path(std::string(path)), ec);
}

Status EnsureDirectory(std::string_view path) {
    const std::string p(path);
    std::error_code ec;
    fs::create_directories(fs::path(p), ec);
    if (ec) {
        return Status::Failure("Could not create directory: " + p + " (" + ec.message() + ")");
    }
    // create_directories reports success for an existing non-directory leaf
    // on some library versions; make sure we really have a directory.
    if (!fs::is_directory(fs::path(p), ec)) {
        return Status::Failure("Could not create directory: " + p + " (" +
                               std::generic_category().message(ENOTDIR) + ")");
    }
    return Status::Ok();
}

FileReadError ReadRegularFile(std::string_view path, uint64_t maxBytes, std::string& out, int* sysErr) {
    const std::string p(path);
    int dummy = 0;
    // Binding to a local when sysErr is null lets every later line write err without a null check.
    int& err = sysErr ? *sysErr : dummy;
    err = 0;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        err = errno;
        return FileReadError::Missing;
    }
    // Only regular files have a meaningful size; a directory, FIFO or device
    // would read as empty or without end.
    if (!S_ISREG(st.st_mode)) return FileReadError::NotRegular;
    // TooLarge here avoids opening at all; the size is checked again on the descriptor because the
    // path may name a different file by then.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return FileReadError::TooLarge;
    // Non-blocking, so a FIFO swapped in after the stat cannot hang the open;
    // the descriptor is checked again below.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return FileReadError::OpenFailed;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileReadError::NotRegular;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileReadError::TooLarge;
    }
    std::string content;
    content.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    bool failed = false;
    while (got < content.size()) {
        ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        // n == 0 is end of file before the stated size, not a failure; the shorter content is kept
        // and shrunk below.
        if (n <= 0) { failed = n < 0; break; }
        got += static_cast<size_t>(n);
    }
    if (got < content.size()) content.resize(got);  // shrank since the stat
    // A file that grew since the stat is still bounded by the limit.
    if (!failed) {
        char extra[4096];
        for (;;) {
            ssize_t n = ::read(fd, extra, sizeof extra);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) { err = errno; failed = true; break; }
            if (n == 0) break;
            // Example: stat saw 8 bytes, maxBytes is 10, and the file is now 12 bytes; this loop
            // reads 4 more, 8 + 4 > 10, so the read ends as TooLarge.
            if (content.size() + static_cast<size_t>(n) > maxBytes) {
                ::close(fd);
                return FileReadError::TooLarge;
            }
            content.append(extra, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (failed) return FileReadError::ReadFailed;
    out = std::move(content);
    return FileReadError::None;
}

std::string DescribeFileReadError(FileReadError e, int sysErr, uint64_t maxBytes) {
    switch (e) {
    case FileReadError::None: return "no error";
    case FileReadError::NotRegular: return "not a regular file";
    case FileReadError::TooLarge: return "larger than the " + std::to_string(maxBytes) + "-byte limit";
    case FileReadError::Missing:
    case FileReadError::OpenFailed:
    case FileReadError::ReadFailed: break;
    }
    // Falls back to EIO's text when the caller has no errno to pass, so the message is never
    // empty.
    return std::strerror(sysErr ? sysErr : EIO);
}

Result<std::string> ReadTextFile(std::string_view path, uint64_t maxBytes) {
    const std::string p(path);
    std::string content;
    // No sysErr is passed, so these messages carry only the path, not the system reason;
    // NotRegular and OpenFailed share one message.
    switch (ReadRegularFile(path, maxBytes, content)) {
    case FileReadError::None: return Result<std::string>::Success(std::move(content));
    case FileReadError::Missing: return Result<std::string>::Failure("Could not stat file: " + p);
    case FileReadError::TooLarge: return Result<std::string>::Failure("File exceeds read limit: " + p);
    case FileReadError::NotRegular:
    case FileReadError::OpenFailed: return Result<std::string>::Failure("Could not open file: " + p);
    case FileReadError::ReadFailed: break;
    }
    return Result<std::string>::Failure("Could not read file: " + p);
}

Status WriteTextFile(std::string_view path, std::string_view content) {
    const std::string p(path);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return Status::Failure("Could not write file: " + p);
    // Empty content skips fwrite, which still leaves an existing file truncated to zero length by
    // the "wb" open.
    bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Errors may only surface when the buffer is flushed or the file closed.
    if (std::fflush(f) != 0) ok = false;
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) return Status::Failure("Failed while writing file: " + p);
    return Status::Ok();
}

} // namespace korvane::platform
