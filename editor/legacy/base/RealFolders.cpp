/*
 * Keeps writes inside real folders. RelativePathIsPlain screens the form of a relative path.
 * RealFolderChain walks that path below a base one component at a time with lstat, refusing links
 * and non-folders and making missing folders when asked. ProjectWriteFolder applies the walk to
 * the open project's root and logs refusals, and RealPathInside compares fully resolved paths for
 * containment.
 */
#include "editor/legacy/base/RealFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"

bool RelativePathIsPlain(const std::string& rel) {
    if (rel.empty() || rel[0] == '/') return false;
    size_t start = 0;
    // start <= size lets a trailing slash yield a final empty part, which is refused: "a/b/" fails
    // and "a/b" passes.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool RealFolderChain(const std::string& base, const std::string& rel, bool create, std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (base.empty()) return refuse("no folder to start from");
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        // A missing base is made with MkdirP only with create. base is checked with stat, so it
        // may itself be a link to a folder. An errno of 0 is reported as ENOENT.
        if (!create || !MkdirP(base)) return refuse(base + ": " + std::strerror(errno ? errno : ENOENT));
    } else if (!S_ISDIR(st.st_mode)) {
        return refuse(base + " is not a folder");
    }
    if (rel.empty()) return true;
    if (!RelativePathIsPlain(rel)) return refuse("\"" + rel + "\" is not a plain folder path");
    std::string path = base;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        path += '/';
        path.append(rel, start, end - start);
        start = end + 1;
        if (path.size() >= PATH_MAX) return refuse(path.substr(0, 80) + "... is too long a path");
        // lstat does not follow the last component, so a link there is seen and refused instead of
        // being walked through.
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return refuse(path + " is a symbolic link");
            if (!S_ISDIR(st.st_mode)) return refuse(path + " is not a folder");
            continue;
        }
        if (errno != ENOENT || !create) return refuse(path + ": " + std::strerror(errno));
        // EEXIST means another creator made the entry first; the lstat below checks that entry
        // like any other.
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return refuse(path + ": " + std::strerror(errno));
        // Someone may have made it meanwhile: look again, never trust it.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refuse(path + " is not a real folder");
    }
    return true;
}

std::string ProjectWriteFolder(const std::string& rel, std::string* why) {
    std::string reason;
    if (!g_projectRoot[0]) reason = "no project is open";
    else if (RealFolderChain(g_projectRoot, rel, true, &reason)) return std::string(g_projectRoot) + "/" + rel;
    Log(4, "Refusing to write into the project's %s: %s (it must be a real folder inside the project)", rel.c_str(),
        reason.c_str());
    if (why) *why = reason;
    return std::string();
}

bool RealPathInside(const std::string& path, const std::string& root) {
    char* realFile = realpath(path.c_str(), nullptr);
    char* realRoot = realpath(root.c_str(), nullptr);
    bool inside = false;
    if (realFile && realRoot) {
        const size_t n = std::strlen(realRoot);
        // A root of "/" contains every resolved path. Otherwise the character after the root must
        // end its name, so "/p" does not contain "/pa/x".
        const bool slashRoot = n == 1 && realRoot[0] == '/';
        inside = std::strncmp(realFile, realRoot, n) == 0 && (slashRoot || realFile[n] == '/' || realFile[n] == '\0');
    }
    std::free(realFile);
    std::free(realRoot);
    return inside;
}
