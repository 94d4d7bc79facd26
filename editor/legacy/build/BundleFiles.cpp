/*
 * Finds symbolic links in a tree and removes listed build files, always working from open folder
 * descriptors rather than whole paths. FindLinkAt walks depth-first, opening each subfolder with
 * O_NOFOLLOW from its parent's descriptor. RemoveBuiltFiles reaches each listed file's folder
 * through OpenFolders from one root descriptor, unlinks the file there and records its ancestor
 * folders. Those folders are then removed deepest first, each only if already empty.
 */
#include "editor/legacy/build/BundleFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "editor/legacy/base/RealFolders.h"

namespace {

// Subfolders deeper than this are not opened, bounding recursion and the folders held open at
// once.
constexpr int kMaxDepth = 256;

// Owns dirFd, which is closed on every path out, including a failed fdopendir; stops at the first
// link found.
bool FindLinkAt(int dirFd, const std::string& path, int depth, std::string* found) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return false;
    }
    bool hit = false;
    while (!hit) {
        struct dirent* de = readdir(d);
        if (!de) break;
        const char* name = de->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        // A link reports as a link, not as its target; entries that vanish mid-read are skipped.
        if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string child = path + "/" + name;
        if (S_ISLNK(st.st_mode)) {
            if (found) *found = child;
            hit = true;
        } else if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
            const int fd = openat(dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The recursive call owns fd; a subfolder that cannot be opened is skipped.
            if (fd >= 0) hit = FindLinkAt(fd, child, depth + 1, found);
        }
    }
    closedir(d);
    return hit;
}

// Splits a plain relative path into its parts.
std::vector<std::string> Parts(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= keeps a trailing empty part: "a/" gives {"a", ""} and "" gives {""}, so the list is
    // never empty.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Opens root/parts[0..count) one folder at a time without following links.
int OpenFolders(int rootFd, const std::vector<std::string>& parts, size_t count) {
    // dup leaves rootFd open for later paths; each step closes the folder it came from, and count
    // 0 returns a copy of the root.
    int fd = dup(rootFd);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        const int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

bool FindLinkInTree(const std::string& dir, std::string* found) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return FindLinkAt(fd, dir, 0, found);
}

RemovedBuiltFiles RemoveBuiltFiles(const std::string& root, const std::vector<std::string>& files,
                                   const std::set<std::string>& keep, const std::set<std::string>& keepDirs) {
    RemovedBuiltFiles out;
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0) return out;
    std::set<std::string> emptied;
    for (const std::string& rel : files) {
        // Checked before plainness, so a kept path is neither removed nor refused.
        if (keep.count(rel)) continue;
        if (!RelativePathIsPlain(rel)) {
            out.refused.push_back(rel);
            continue;
        }
        const std::vector<std::string> parts = Parts(rel);
        const int dirFd = OpenFolders(rootFd, parts, parts.size() - 1);
        if (dirFd < 0) {
            // Gone already, or a folder on the way is a link: nothing of ours to remove.
            if (errno == ELOOP || errno == ENOTDIR) out.refused.push_back(rel);
            continue;
        }
        struct stat st;
        const char* name = parts.back().c_str();
        // A folder is never unlinked, and a link is removed itself since stat does not follow it.
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            unlinkat(dirFd, name, 0) == 0) {
            ++out.removed;
            std::string folder = rel;
            // For "a/b/c.txt" this records "a/b" then "a".
            for (size_t slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/')) {
                folder.erase(slash);
                emptied.insert(folder);
            }
        }
        close(dirFd);
    }
    // Deepest first, so a folder whose only content was an emptied folder goes too.
    std::vector<std::string> dirs(emptied.begin(), emptied.end());
    std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        // More slashes means deeper, so "a/b" sorts before "a".
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    for (const std::string& dir : dirs) {
        if (keepDirs.count(dir)) continue;
        const std::vector<std::string> parts = Parts(dir);
        const int parentFd = OpenFolders(rootFd, parts, parts.size() - 1);
        if (parentFd < 0) continue;
        unlinkat(parentFd, parts.back().c_str(), AT_REMOVEDIR);  // fails, as it should, unless empty
        close(parentFd);
    }
    close(rootFd);
    return out;
}
