/*
 * Keeps the list of known projects in three parallel vectors (names, roots, modification times)
 * read from and written to a text file of "name|root" lines in the home directory.
 * EnsureProjectsLoaded reads it only when needed; a failed read sets g_projectsReadFailed, which
 * blocks saving and adding so an unread list never replaces the file. Saving writes a temporary
 * file, syncs it and renames it over the file, or over a symbolic link's target. Lists are kept
 * newest first by each project folder's modification time; the remaining helpers select a project
 * and format captions for the hub.
 */
#include "editor/legacy/shell/ProjectRegistry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "engine/platform/FileSystem.h"

// Index i of g_projNames, g_projRoots and g_projModTimes describes the same project; every change
// here keeps the three the same length.
std::vector<std::string> g_projNames;
std::vector<std::string> g_projRoots;
std::vector<int64_t> g_projModTimes;
std::string g_projFile;
bool g_projectsLoaded = false;
// Starts true so the first EnsureProjectsLoaded call reads the file.
bool g_projectsDirty = true;
bool g_projectsReadFailed = false;
char g_projPath[256] = "";

namespace {

// The registry file's state when its last read failed; while it stays the
// same, the read is not tried (nor logged) again.
LoadFailureMemo g_projectsReadMemo;

// Newest first; equal times keep their order.
void SortProjectsByTime() {
    // Sorts indices, then moves the entries, so all three vectors are reordered alike. Example:
    // times {5, 9, 5} give order {1, 0, 2}.
    const size_t n = g_projRoots.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [](size_t a, size_t b) { return g_projModTimes[a] > g_projModTimes[b]; });
    std::vector<std::string> names, roots;
    std::vector<int64_t> times;
    for (size_t i : order) {
        names.push_back(std::move(g_projNames[i]));
        roots.push_back(std::move(g_projRoots[i]));
        times.push_back(g_projModTimes[i]);
    }
    g_projNames = std::move(names);
    g_projRoots = std::move(roots);
    g_projModTimes = std::move(times);
}

// The file a rename must replace: a registry kept as a symbolic link (for
// example into a dotfiles folder) stays a link to the updated file.
std::string RegistryWriteTarget(const std::string& path) {
    struct stat st {};
    // If realpath fails (a dangling link), the plain path is returned and the rename replaces the
    // link itself.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) return resolved;
    }
    return path;
}

} // namespace

std::vector<RegistryEntry> ParseRegistryText(const std::string& text, size_t* refused) {
    std::vector<RegistryEntry> out;
    // refused counts only roots with control characters; lines without a bar or with an empty root
    // are dropped without being counted.
    if (refused) *refused = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first bar: names cannot hold one after sanitising, but roots may.
        // "Game|/p/Game\r" gives name "Game", root "/p/Game".
        size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        RegistryEntry e{line.substr(0, bar), line.substr(bar + 1)};
        if (e.root.empty()) continue;
        // A root with a control character (a second "\r" before the line
        // end, say) would not survive the next save unchanged.
        if (!IsRegistrableRoot(e.root)) {
            if (refused) ++*refused;
            continue;
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string RegistryText(const std::vector<std::string>& names, const std::vector<std::string>& roots) {
    std::string text;
    // Pairs names and roots up to the shorter vector.
    for (size_t i = 0; i < roots.size() && i < names.size(); ++i) {
        text += SanitizeProjectName(names[i]);
        text += '|';
        text += roots[i];
        text += '\n';
    }
    return text;
}

std::string SanitizeProjectName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bars and control bytes become "_", so every name reads back unchanged: "A|B\n" becomes
        // "A_B_".
        if (c == '|' || u < 0x20 || u == 0x7f) c = '_';
    }
    if (out.empty()) out = "Untitled";
    return out;
}

bool IsRegistrableRoot(const std::string& root) {
    if (root.empty()) return false;
    // Bytes from 0x80 up are accepted, so UTF-8 paths pass.
    for (unsigned char c : root) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string ProjectRegistryPath() { return HomeDir() + "/.korvane_projects"; }

int64_t PathModTime(const std::string& path) {
    struct stat st {};
    // Missing or empty paths give 0, which sorts them after any real modification time.
    if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
    return int64_t(st.st_mtime);
}

bool ReadRegistryFile(const std::string& path, std::string& text, std::string& error) {
    int err = 0;
    std::string read;
    const auto r = korvane::platform::ReadRegularFile(path, kRegistryMaxBytes, read, &err);
    // A missing file is an empty list and a success, so a first run starts with no projects; other
    // failures such as size or type are errors.
    if (r == korvane::platform::FileReadError::Missing && (err == ENOENT || err == ENOTDIR)) {
        text.clear();
        return true;
    }
    if (r != korvane::platform::FileReadError::None) {
        error = korvane::platform::DescribeFileReadError(r, err, kRegistryMaxBytes);
        return false;
    }
    text = std::move(read);
    return true;
}

void EnsureProjectsLoaded() {
    if (g_projectsReadFailed) {
        // After a failure, the read is retried only once the memo finds the file's state changed;
        // otherwise only when never loaded or marked dirty.
        if (g_projectsReadMemo.KnownFailure(g_projFile)) return;
    } else if (g_projectsLoaded && !g_projectsDirty) {
        return;
    }
    LoadProjects();
}

void LoadProjects() {
    if (g_projFile.empty()) g_projFile = ProjectRegistryPath();
    g_projNames.clear();
    g_projRoots.clear();
    g_projModTimes.clear();
    // The vectors are emptied first, so a failed read leaves an empty list, and the read-failed
    // flag keeps it from being saved.
    g_projectsDirty = false;
    std::string text, error;
    if (!ReadRegistryFile(g_projFile, text, error)) {
        // Not "loaded": a list that was not read must never be saved over
        // the file, which may well hold every project the user has.
        g_projectsLoaded = false;
        g_projectsReadFailed = true;
        g_projectsReadMemo.Remember(g_projFile);
        Log(4, "Project list not read: %s: %s; it is left as it is, and projects cannot be added until it can be read",
            g_projFile.c_str(), error.c_str());
        return;
    }
    g_projectsLoaded = true;
    g_projectsReadFailed = false;
    g_projectsReadMemo.Clear();
    size_t refused = 0;
    // Modification times are read at load, so the order reflects the folders' current state rather
    // than the file's order.
    for (RegistryEntry& e : ParseRegistryText(text, &refused)) {
        g_projModTimes.push_back(PathModTime(e.root));
        g_projNames.push_back(std::move(e.name));
        g_projRoots.push_back(std::move(e.root));
    }
    if (refused) {
        Log(3, "Project list %s: skipped %zu entries whose path holds control characters", g_projFile.c_str(), refused);
    }
    SortProjectsByTime();
}

bool SaveProjects() {
    if (g_projFile.empty()) g_projFile = ProjectRegistryPath();
    if (g_projectsReadFailed) {
        Log(4, "Project list not saved: %s could not be read, and saving would replace it", g_projFile.c_str());
        return false;
    }
    // Marked loaded and clean before writing, so a failed write still leaves the in-memory list as
    // the current one.
    g_projectsLoaded = true;
    g_projectsDirty = false;
    const std::string text = RegistryText(g_projNames, g_projRoots);
    const std::string target = RegistryWriteTarget(g_projFile);
    // The process id in the name keeps two running editors from writing the same temporary file.
    const std::string tmp = target + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log(4, "Could not save the project list %s: %s", g_projFile.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    size_t done = 0;
    // Partial writes continue from done; a zero-byte write counts as failure so the loop cannot
    // spin.
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // errno is captured right after the failing call, before later calls can overwrite it.
    int err = ok ? 0 : errno;
    // Syncing before the rename means the new name never points at data that was not yet written.
    if (ok && fsync(fd) != 0) { ok = false; err = errno; }
    if (close(fd) != 0 && ok) { ok = false; err = errno; }
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) { ok = false; err = errno; }
    if (!ok) {
        unlink(tmp.c_str());
        // EIO stands in only when no error number was captured.
        Log(4, "Could not save the project list %s: %s", g_projFile.c_str(), std::strerror(err ? err : EIO));
        return false;
    }
    return true;
}

bool AddProject(const std::string& name, const std::string& root) {
    if (!IsRegistrableRoot(root)) {
        Log(4, "Project not registered: the path is empty or holds control characters");
        return false;
    }
    // Saving a list that was never read would drop every registered project.
    EnsureProjectsLoaded();
    // EnsureProjectsLoaded may have just failed; checking afterwards keeps this call from saving a
    // list that was never read.
    if (g_projectsReadFailed) {
        Log(4, "Project not registered: the project list %s could not be read, so it was left untouched",
            g_projFile.c_str());
        return false;
    }
    const std::string clean = SanitizeProjectName(name);
    // A known root is renamed and its time refreshed in place, without sorting again; only a new
    // root triggers a sort.
    for (size_t i = 0; i < g_projRoots.size(); ++i) {
        if (g_projRoots[i] == root) {
            g_projNames[i] = clean;
            g_projModTimes[i] = PathModTime(root);
            return SaveProjects();
        }
    }
    g_projNames.push_back(clean);
    g_projRoots.push_back(root);
    g_projModTimes.push_back(PathModTime(root));
    SortProjectsByTime();
    return SaveProjects();
}

bool RemoveProjectAt(int i) {
    if (i < 0 || size_t(i) >= g_projRoots.size()) return false;
    g_projNames.erase(g_projNames.begin() + i);
    g_projRoots.erase(g_projRoots.begin() + i);
    g_projModTimes.erase(g_projModTimes.begin() + i);
    // The removal is only written if the list was read; otherwise SaveProjects refuses and the
    // entry is gone from memory only.
    return SaveProjects();
}

bool CreateProjectDirs(const std::string& root) {
    if (root.empty()) {
        Log(4, "Project not created: no path given");
        return false;
    }
    // The empty entry creates the root itself first, and each parent comes before its children.
    const char* subdirs[] = {"", "/Assets", "/Assets/Scripts", "/Assets/Scenes", "/Build"};
    for (const char* sub : subdirs) {
        korvane::Status s = korvane::platform::EnsureDirectory(root + sub);
        if (!s.ok()) {
            Log(4, "Project not created: %s", s.message().c_str());
            return false;
        }
    }
    Log(2, "Project created: %s", root.c_str());
    return true;
}

bool SelectProjectByIndex(int i) {
    if (i < 0 || size_t(i) >= g_projRoots.size()) return false;
    // If SetProjectRoot refuses the path, the current project name is left unchanged.
    if (!SetProjectRoot(g_projRoots[i])) return false;
    CopyTextField(g_projName, g_projNames[i]);
    return true;
}

std::string RelativeTimeCaption(int64_t now, int64_t modTime) {
    // A modification time in the future gives a negative difference, which falls into "Just now".
    const double s = double(now - modTime);
    char buf[64];
    // Each bound is the next unit's length; "%.0f" rounds: 3000 s gives "50 min ago", 7000 s gives
    // "2 hours ago", 600000 s gives "7 days ago".
    if (s < 60) return "Just now";
    if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%.0f min ago", s / 60.0);
        return buf;
    }
    if (s < 86400) {
        std::snprintf(buf, sizeof buf, "%.0f hours ago", s / 3600.0);
        return buf;
    }
    if (s < 172800) return "Yesterday";
    if (s < 604800) {
        std::snprintf(buf, sizeof buf, "%.0f days ago", s / 86400.0);
        return buf;
    }
    // A week or more shows the local calendar date; a failed conversion gives an empty caption.
    time_t t = time_t(modTime);
    struct tm tmv {};
    if (!localtime_r(&t, &tmv)) return std::string();
    if (std::strftime(buf, sizeof buf, "%b %d, %Y", &tmv) == 0) return std::string();
    return buf;
}

std::string PathLastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Trailing slashes are stripped first: "/a/b/" gives "b", "a/" gives "a", and "/" or "//"
    // gives "/".
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    if (slash + 1 == p.size()) return p;  // "/" itself
    return p.substr(slash + 1);
}
