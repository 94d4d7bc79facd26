/*
 * Changes project files on disk: renames and moves that never replace an existing name, deletion
 * by moving into a freedesktop.org-style trash, numbered new files and folders, and a question
 * when something refers to what moves. ProjectBrowserCommitRename and ProjectBrowserMoveInto check
 * the request, and ParkIfInUse may store it in g_pendingFileMove until
 * ProjectBrowserAnswerPendingMove. CarryOutRename and CarryOutMove then call MoveWithReferences,
 * which renames with RenameNoReplace and afterwards rewrites references and moves the import
 * sidecar. Each successful change, and each new-file or new-folder request, sets forceRefresh so
 * the listing rescans.
 */
#include "editor/legacy/project/ProjectFileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ExclusiveCreate.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/ImportSidecarFollow.h"
#include "editor/legacy/project/PathReferences.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"

// While set, RenameNoReplace skips renameat2 and goes straight to its fallbacks.
bool g_renameNoReplaceUnsupported = false;

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty name, which ProjectBrowserMoveInto refuses.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its folder's links resolved but not the entry's own: a
// symbolic link is moved as the link.
std::string AbsoluteEntryPath(const std::string& path) {
    std::string dir = PathDirname(path);
    // A path with no folder part is resolved from ".", so "a.txt" becomes "<cwd>/a.txt".
    if (dir.empty()) dir = path[0] == '/' ? "/" : ".";
    std::string abs = NormalizePathBestEffort(dir);
    // A normalized "/" already ends in a slash and is not doubled.
    if (abs.empty() || abs.back() != '/') abs += "/";
    return abs + BaseName(path);
}

bool MakeDir0700(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    // errno is read from mkdir before stat runs. An existing folder counts as success, but an
    // existing file of that name does not.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameDevice(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// The nearest folder of path that exists (path itself, or a parent).
std::string ExistingAncestor(std::string path) {
    struct stat st;
    while (!path.empty() && stat(path.c_str(), &st) != 0) path = PathDirname(path);
    return path.empty() ? "/" : path;
}

std::string HomeTrashDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and the default under the home folder is used instead.
    const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeDir() + "/.local/share";
    return base + "/Trash";
}

// Logs with the move's own words; the caller ends there.
bool MoveRefusedWhilePlaying() { return RefusedWhilePlaying("rename or move files"); }

} // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (!g_renameNoReplaceUnsupported) {
        // RENAME_NOREPLACE refuses an existing target atomically. Only errors meaning the call or
        // flag is unsupported fall through, and any other error, such as EEXIST, is returned.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    }
    struct stat st;
    // lstat judges a symbolic link as itself, not its target.
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link() never replaces: an existing name fails with EEXIST.
        if (link(from.c_str(), to.c_str()) == 0) {
            // After link both names exist. Removing the old one completes the move, and if that
            // fails the new name is removed so only the original remains.
            if (unlink(from.c_str()) == 0) return 0;
            const int err = errno;
            unlink(to.c_str());
            return err;
        }
        // These errors mean the file system has no hard links. EEXIST and the rest are returned.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    }
    // No hard links here (or a folder): take the name only when it is free.
    // rename() cannot replace a non-empty folder, nor a file with a folder.
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    // Any lstat error other than "no such entry" is returned rather than renaming blindly.
    if (errno != ENOENT) return errno;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string TrashDirFor(const std::string& path, std::string* topDir) {
    // topDir stays empty when the home trash is chosen, which tells MoveToTrash to create its
    // parents.
    if (topDir) topDir->clear();
    const std::string home = HomeTrashDir();
    const std::string dir = PathDirname(path).empty() ? "/" : PathDirname(path);
    // The home trash may not exist yet, so its nearest existing folder stands in for the device
    // check.
    if (SameDevice(dir, ExistingAncestor(home))) return home;
    // Another file system: its own trash at the top of its mount.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return home;
    std::string top = dir;
    // Climbs while the parent is on the same device, so top ends at the mount point. Example:
    // "/mnt/usb/a" on its own device gives top "/mnt/usb" and "/mnt/usb/.Trash-<uid>".
    while (top != "/") {
        std::string up = PathDirname(top);
        if (up.empty()) up = "/";
        struct stat su;
        if (stat(up.c_str(), &su) != 0 || su.st_dev != st.st_dev) break;
        top = up;
    }
    if (topDir) *topDir = top;
    // A top of "/" gives "/.Trash-<uid>" rather than "//.Trash-<uid>".
    return (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
}

std::string TrashPathEscape(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            // High nibble then low nibble: a space becomes "%20", and "é" (C3 A9) becomes
            // "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TrashInfoText(const std::string& pathValue, time_t when) {
    struct tm tmv;
    // Kept when localtime_r fails.
    char date[32] = "1970-01-01T00:00:00";
    if (localtime_r(&when, &tmv)) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tmv);
    return "[Trash Info]\nPath=" + TrashPathEscape(pathValue) + "\nDeletionDate=" + date + "\n";
}

bool MoveToTrash(const std::string& path, std::string& why) {
    why.clear();
    struct stat st;
    // lstat lets a broken link be trashed.
    if (path.empty() || lstat(path.c_str(), &st) != 0) {
        why = path.empty() ? "no path" : std::strerror(errno);
        return false;
    }
    const std::string abs = AbsoluteEntryPath(path);
    std::string top;
    const std::string trash = TrashDirFor(abs, &top);
    // Only the home trash gets its missing parents created. A mount's trash sits directly in its
    // top, which exists.
    if (top.empty() && !MkdirP(PathDirname(trash))) {
        why = "cannot create " + PathDirname(trash);
        return false;
    }
    // errno here comes from whichever MakeDir0700 step failed.
    if (!MakeDir0700(trash) || !MakeDir0700(trash + "/files") || !MakeDir0700(trash + "/info")) {
        why = "cannot create the trash folder " + trash + ": " + std::strerror(errno);
        return false;
    }
    // In a mount's own trash the path is relative to the mount's top.
    const std::string pathValue = top.empty() ? abs : abs.substr(top == "/" ? 1 : top.size() + 1);
    const std::string info = TrashInfoText(pathValue, time(nullptr));
    const std::string name = BaseName(abs);
    // Entries are tried as "b.png", then "b.png.2", "b.png.3", and so on, up to kMaxNumberedNames.
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
        const std::string filesPath = trash + "/files/" + entry;
        // The info file is created first and exclusively: it reserves the name.
        const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            why = "cannot write " + infoPath + ": " + std::strerror(errno);
            return false;
        }
        const bool wrote = WriteAllFd(fd, info.data(), info.size());
        if (close(fd) != 0 || !wrote) {
            why = "cannot write " + infoPath;
            // A failed write removes the info file so the name is not held.
            unlink(infoPath.c_str());
            return false;
        }
        // RenameNoReplace never replaces an existing entry in files. On EEXIST the info is dropped
        // and the next number is tried.
        const int err = RenameNoReplace(abs, filesPath);
        if (err == 0) return true;
        unlink(infoPath.c_str());
        if (err == EEXIST) continue;
        why = std::strerror(err);
        return false;
    }
    why = "no free name in the trash for " + name;
    return false;
}

// why may be null. A symbolic link is trashed as the link, and folders are refused.
bool DeleteFileSafe(const char* path, std::string* why) {
    std::string reason;
    bool ok = false;
    struct stat st;
    if (!path || !path[0]) {
        reason = "no path";
    } else if (lstat(path, &st) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        reason = "folders are not deleted here";
    } else {
        ok = MoveToTrash(path, reason);
    }
    if (why) *why = reason;
    return ok;
}

const char* RenameNameProblem(const char* name) {
    // nullptr means the name is acceptable. A slash, ".", ".." and empty names are refused.
    if (!name || !name[0] || std::strchr(name, '/')) return "Invalid file name";
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return "Invalid file name";
    // Refused because the directory scan skips every name starting with ".".
    if (name[0] == '.') return "Invalid file name: a name starting with \".\" would be hidden from the listing";
    return nullptr;
}

std::string NewFile(const char* dir, const char* stem, const char* ext, const char* content) {
    // Null arguments become empty strings.
    const std::string d = dir ? dir : "", s = stem ? stem : "", x = ext ? ext : "";
    std::string path, why;
    if (!CreateNumberedFile(d, s, x, content ? content : "", true, path, why)) {
        Log(4, "Could not create %s%s: %s", s.c_str(), x.c_str(), why.c_str());
        return std::string();
    }
    Log(2, "Created: %s", path.c_str());
    return path;
}

std::string ProjectBrowserNewFolder(ProjectBrowserState& s) {
    // Set before creating, so the listing rescans even when creation fails.
    s.forceRefresh = true;
    std::string path, why;
    if (!CreateNumberedFolder(s.curDir, "NewFolder", true, path, why)) {
        Log(4, "Could not create folder: %s", why.c_str());
        return std::string();
    }
    Log(2, "Created folder: %s", path.c_str());
    return path;
}

std::string ProjectBrowserNewScript(ProjectBrowserState& s) {
    s.forceRefresh = true;
    return NewFile(s.curDir.c_str(), "NewScript", ".fs", kNewScriptTemplate);
}

std::string ProjectBrowserNewMaterial(ProjectBrowserState& s) {
    s.forceRefresh = true;
    return NewFile(s.curDir.c_str(), "NewMaterial", ".mat", kNewMaterialTemplate);
}

std::string ProjectBrowserNewScene(ProjectBrowserState& s) {
    s.forceRefresh = true;
    // No template: the scene file is created with empty content.
    std::string path = NewFile(s.curDir.c_str(), "NewScene", ".korvane", nullptr);
    // The field holds the whole name: a rename keeps the ".korvane" the user sees.
    if (!path.empty()) ProjectBrowserBeginRename(path);
    return path;
}

PendingFileMove g_pendingFileMove;

std::vector<std::string> ProjectFileUsers(const std::string& path) {
    return PathReferenceUsers(FindPathReferences(path));
}

namespace {

// The move itself, with the references that follow it. 0 or an errno.
int MoveWithReferences(const std::string& from, const std::string& to) {
    // The plan is found from the old path before the rename. It is applied only after a successful
    // rename, so a failed move leaves references untouched.
    PathReferencePlan plan = FindPathReferences(from);
    const int err = RenameNoReplace(from, to);
    if (err == 0) ApplyPathReferences(plan, to);
    if (err == 0) MoveImportSidecarAlong(from, to);
    return err;
}

// True when the move must wait for the user: something uses what moves.
bool ParkIfInUse(bool rename, const std::string& from, const std::string& to, const std::string& name) {
    if (PathExistsPlain(to)) return false;  // it fails anyway: no question first
    std::vector<std::string> users = ProjectFileUsers(from);
    if (users.empty()) return false;
    // Only one move waits at a time. A new request overwrites an earlier unanswered one.
    g_pendingFileMove = PendingFileMove{true, rename, from, to, name, std::move(users)};
    return true;
}

bool CarryOutRename(ProjectBrowserState& s, const std::string& oldPath, const std::string& target,
                    const std::string& name) {
    // Checked again because play may have started while the question was open.
    if (MoveRefusedWhilePlaying()) return false;
    const int err = MoveWithReferences(oldPath, target);
    if (err == EEXIST) {
        Log(4, "Rename failed: target already exists");
        return false;
    }
    if (err != 0) {
        Log(4, "Rename failed: %s", std::strerror(err));
        return false;
    }
    Log(2, "Renamed to: %s", name.c_str());
    s.forceRefresh = true;
    return true;
}

bool CarryOutMove(ProjectBrowserState& s, const std::string& src, const std::string& target,
                  const std::string& folder) {
    if (MoveRefusedWhilePlaying()) return false;
    const int err = MoveWithReferences(src, target);
    if (err != 0) {
        Log(4, "Move failed: %s", err == EEXIST ? "target already exists" : std::strerror(err));
        return false;
    }
    Log(2, "Moved %s to %s", BaseName(src).c_str(), folder.c_str());
    s.forceRefresh = true;
    return true;
}

} // namespace

bool ProjectBrowserAnswerPendingMove(ProjectBrowserState& s, bool proceed) {
    // Copied and cleared first, so a stored move runs at most once and is dropped on cancel too.
    const PendingFileMove p = g_pendingFileMove;
    g_pendingFileMove = PendingFileMove();
    if (!p.active || !proceed) return false;
    return p.rename ? CarryOutRename(s, p.from, p.to, p.name) : CarryOutMove(s, p.from, p.to, p.name);
}

bool ProjectBrowserCommitRename(ProjectBrowserState& s) {
    if (g_renamePath.empty()) return false;
    // Copied before ProjectBrowserEndRename clears g_renamePath.
    const std::string oldPath = g_renamePath;
    const std::string name = g_renameBuf;
    ProjectBrowserEndRename();
    if (const char* problem = RenameNameProblem(name.c_str())) {
        Log(3, "%s", problem);
        return false;
    }
    const std::string dir = PathDirname(oldPath);
    // Example: "/p/Assets/a.png" renamed to "b.png" gives "/p/Assets/b.png".
    const std::string target = (dir.empty() ? std::string(".") : dir) + "/" + name;
    // An unchanged name does nothing and logs nothing.
    if (target == oldPath) return false;
    if (target.size() >= kProjectBrowserPathMax) {
        Log(4, "Rename failed: %s", "the new path is too long");
        return false;
    }
    // Checked before the question, so the user is not asked about a move that would then be
    // refused.
    if (MoveRefusedWhilePlaying()) return false;
    if (ParkIfInUse(true, oldPath, target, name)) return false;
    return CarryOutRename(s, oldPath, target, name);
}

bool ProjectBrowserMoveInto(ProjectBrowserState& s, const std::string& src, const std::string& folder) {
    const std::string name = BaseName(src);
    const std::string target = folder + "/" + name;
    const char* problem = nullptr;
    struct stat st;
    // The first problem found is the one logged.
    if (src.empty() || name.empty()) problem = "nothing to move";
    else if (target == src) problem = "it is already in that folder";
    else if (lstat(src.c_str(), &st) != 0) problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode) && PathInsideRoot(NormalizePathBestEffort(folder), NormalizePathBestEffort(src)))
        problem = "a folder cannot be moved into itself";
    else if (target.size() >= kProjectBrowserPathMax) problem = "the new path is too long";
    if (problem) {
        Log(4, "Move failed: %s", problem);
        return false;
    }
    if (MoveRefusedWhilePlaying()) return false;
    if (ParkIfInUse(false, src, target, folder)) return false;
    return CarryOutMove(s, src, target, folder);
}

bool ProjectBrowserDelete(ProjectBrowserState& s, const std::string& path) {
    const std::string name = BaseName(path);
    std::string why;
    // DeleteFileSafe refuses folders, so only files and links reach the trash here.
    if (!DeleteFileSafe(path.c_str(), &why)) {
        Log(4, "Delete failed: %s: %s", name.c_str(), why.c_str());
        return false;
    }
    Log(2, "Deleted: %s", name.c_str());
    // The sidecar follows only after the file itself reached the trash.
    TrashImportSidecarAlong(path);
    // The selection named a file that is gone from the project.
    if (path == g_selFilePath) g_selFilePath[0] = '\0';
    s.forceRefresh = true;
    return true;
}
