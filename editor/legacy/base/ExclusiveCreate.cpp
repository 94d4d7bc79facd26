/*
 * Creates new files and folders under the first free numbered name and never replaces an existing
 * entry. FirstFreeName walks the candidate numbers and calls a create callback for each one. The
 * callback must create exclusively and return 0 or an errno, so the file and folder variants
 * differ only in that callback. A taken name (EEXIST) moves on to the next number; any other error
 * ends the search with a message in why.
 */
#include "editor/legacy/base/ExclusiveCreate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "editor/legacy/base/AtomicFile.h"

namespace {

// create(path) returns 0, or an errno; EEXIST moves on to the next name.
bool FirstFreeName(const std::string& dir, const std::string& stem, const std::string& ext, bool firstPlain,
                   const std::function<int(const std::string&)>& create, std::string& out, std::string& why) {
    out.clear();
    why.clear();
    // With firstPlain the plain name (n = 0) is tried first, otherwise numbering starts at 1; e.g.
    // stem "NewFolder" with firstPlain tries NewFolder, NewFolder1, NewFolder2 ... up to
    // kMaxNumberedNames.
    for (int n = firstPlain ? 0 : 1; n <= kMaxNumberedNames; ++n) {
        const std::string path = dir + "/" + NumberedName(stem, ext, n);
        const int err = create(path);
        if (err == 0) {
            out = path;
            return true;
        }
        if (err != EEXIST) {
            why = path + ": " + std::strerror(err);
            return false;
        }
    }
    // Reached only when every number up to kMaxNumberedNames answered EEXIST.
    why = "no free name for " + stem + ext + " in " + dir;
    return false;
}

} // namespace

std::string NumberedName(const std::string& stem, const std::string& ext, int n) {
    // n = 0 gives the plain name; ("NewScript", ".fs", 3) gives "NewScript3.fs".
    return n == 0 ? stem + ext : stem + std::to_string(n) + ext;
}

bool CreateNumberedFile(const std::string& dir, const std::string& stem, const std::string& ext,
                        std::string_view content, bool firstPlain, std::string& out, std::string& why) {
    return FirstFreeName(dir, stem, ext, firstPlain,
                         [&](const std::string& path) {
                             // O_EXCL makes the open fail with EEXIST when the name is taken, so
                             // an existing file is never opened or truncated.
                             const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                             if (fd < 0) return errno;
                             const bool wrote = WriteAllFd(fd, content.data(), content.size());
                             // The write's errno is kept before close can change it; a close
                             // failure counts only when the write succeeded.
                             int err = wrote ? 0 : errno;
                             if (close(fd) != 0 && err == 0) err = errno;
                             if (err == 0) return 0;
                             // Ours alone (created just now): nothing else is lost.
                             unlink(path.c_str());
                             // A later failure reported as EEXIST would make FirstFreeName move on
                             // to the next number as if the name were taken, so it becomes EIO and
                             // ends the search.
                             return err == EEXIST ? EIO : err;
                         },
                         out, why);
}

bool CreateNumberedFolder(const std::string& dir, const std::string& stem, bool firstPlain, std::string& out,
                          std::string& why) {
    return FirstFreeName(dir, stem, "", firstPlain,
                         [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }, out,
                         why);
}
