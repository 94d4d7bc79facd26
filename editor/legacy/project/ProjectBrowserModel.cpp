/*
 * Reads one folder at a time for the project browser and keeps the folder shown, with its back and
 * forward history, in ProjectBrowserState. The scan uses opendir/fstatat, splits entries into
 * folders and files, sorts each list by name and gives every entry its full path.
 * ProjectBrowserEnsureCurrentDir keeps the folder inside the open project and publishes it.
 * ProjectBrowserRefreshIfDue then fills the cached lists when forced, when the folder changed, or
 * once the rescan interval has passed. Navigation pushes onto navBack and empties navFwd, while
 * StepHistory moves one folder between the two stacks. The rest turns entries into table texts,
 * colours, icons, tile labels, selection, opening and the rename field's globals.
 */
#include "editor/legacy/project/ProjectBrowserModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/legacy/shell/ShellLogic.h"

ProjectBrowserState g_projectBrowser;
std::string g_renamePath;
// Filled by ProjectBrowserBeginRename through CopyTextField and read back as a C string by the
// rename commit.
char g_renameBuf[256] = "";
bool g_renameFocus = false;

namespace {

// A null ext matches nothing. The comparison is exact and case-sensitive, so ".PNG" does not match
// ".png".
bool ExtIs(const char* ext, std::initializer_list<const char*> list) {
    if (!ext) return false;
    for (const char* x : list)
        if (std::strcmp(ext, x) == 0) return true;
    return false;
}

// The first 16 bytes of a name as two big-endian words: comparing them
// orders most names without touching the strings.
uint64_t NameWord(const std::string& s, size_t at) {
    uint64_t k = 0;
    // Bytes past the end are taken as 0, so "ab" gives 0x6162000000000000. A name read from a
    // dirent holds no NUL byte, so a shorter prefix sorts first, as std::string comparison does.
    // The unsigned char cast keeps bytes of 0x80 and above ordered as unsigned, matching
    // std::string.
    for (size_t i = at; i < at + 8; ++i) k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return k;
}

// Sorts by name in byte order and gives each entry its full path on the way
// out: a folder of thousands of entries lists about as fast as it is read.
void SortByNameWithPaths(std::vector<ProjectBrowserFileEntry>& list, const std::string& prefix) {
    struct Key {
        uint64_t k0, k1;
        uint32_t index;
    };
    std::vector<Key> order(list.size());
    // Each key carries its entry's original index, so entries are moved only once, after the sort.
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = {NameWord(list[i].name, 0), NameWord(list[i].name, 8), i};
    std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
        if (a.k0 != b.k0) return a.k0 < b.k0;
        if (a.k1 != b.k1) return a.k1 < b.k1;
        // Reached only when the first 16 bytes are equal. The full strings then decide.
        return list[a.index].name < list[b.index].name;
    });
    std::vector<ProjectBrowserFileEntry> sorted(list.size());
    for (size_t i = 0; i < order.size(); ++i) {
        ProjectBrowserFileEntry& e = sorted[i];
        // order is a permutation of the indices, so each source entry is moved from exactly once.
        e = std::move(list[order[i].index]);
        e.fullPath.reserve(prefix.size() + e.name.size());
        // prefix already ends in "/", so this gives "<dir>/<name>".
        e.fullPath.append(prefix).append(e.name);
    }
    // The moved-from originals are dropped with the old vector.
    list.swap(sorted);
}

void PublishCurrentDir(const std::string& dir) {
    // When CopyPathField reports failure, the published field is left empty.
    if (!CopyPathField(g_projectBrowserCurrentDir, dir)) g_projectBrowserCurrentDir[0] = '\0';
}

} // namespace

bool ScanProjectBrowserDirectory(const char* dir, std::vector<ProjectBrowserFileEntry>& dirs,
                                 std::vector<ProjectBrowserFileEntry>& files) {
    dirs.clear();
    files.clear();
    // Both lists are already cleared here, so a null or empty dir leaves them empty and returns
    // false.
    if (!dir || !dir[0]) return false;
    DIR* d = opendir(dir);
    if (!d) return false;
    const int fd = dirfd(d);
    const std::string prefix = std::string(dir) + "/";
    while (dirent* de = readdir(d)) {
        // Skips ".", ".." and every hidden name.
        if (de->d_name[0] == '.') continue;
        struct stat st;
        // Relative to the open folder: no path lookup per entry.
        if (fstatat(fd, de->d_name, &st, 0) != 0) continue;
        ProjectBrowserFileEntry e;
        e.name = de->d_name;
        e.isDir = S_ISDIR(st.st_mode);
        e.size = int64_t(st.st_size);
        e.mtime = int64_t(st.st_mtime);
        (e.isDir ? dirs : files).push_back(std::move(e));
    }
    // Closed before sorting. Sorting needs only the collected names.
    closedir(d);
    SortByNameWithPaths(dirs, prefix);
    SortByNameWithPaths(files, prefix);
    return true;
}

bool PathInsideRoot(std::string_view path, std::string_view root) {
    // With root "/p/game": "/p/game" and "/p/game/a" are inside, but "/p/gameX" fails at the byte
    // after the prefix.
    if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    // "/" holds every absolute path (its own name already ends in the slash).
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

bool ProjectBrowserEnsureCurrentDir(ProjectBrowserState& s, const char* projectRoot) {
    bool reset = false;
    // Without a project root, curDir is kept as it is, even when empty.
    if (projectRoot && projectRoot[0] && (s.curDir.empty() || !PathInsideRoot(s.curDir, projectRoot))) {
        s.curDir = std::string(projectRoot) + "/Assets";
        s.navBack.clear();
        s.navFwd.clear();
        s.forceRefresh = true;
        reset = true;
    }
    // Published on every call, not only after a reset.
    PublishCurrentDir(s.curDir);
    return reset;
}

bool ProjectBrowserRefreshIfDue(ProjectBrowserState& s, double now) {
    // With the same folder, no force and nextRefresh 5.0, a call at 4.2 does nothing. A call at
    // 5.0 rescans and sets the next due time to 6.0.
    if (!s.forceRefresh && s.curDir == s.cachedDir && now < s.nextRefresh) return false;
    // A failed scan leaves both lists empty and cacheValid false.
    s.cacheValid = ScanProjectBrowserDirectory(s.curDir.c_str(), s.cachedDirs, s.cachedFiles);
    // Recorded even when the scan failed, so a folder that cannot be opened is retried only at the
    // next interval, not every frame.
    s.cachedDir = s.curDir;
    s.forceRefresh = false;
    s.nextRefresh = now + kProjectBrowserRescanSeconds;
    return true;
}

void ProjectBrowserNavigate(ProjectBrowserState& s, const std::string& p) {
    if (s.curDir == p) return;
    // A path of 1024 bytes or more is refused, and the history stays as it was.
    if (p.size() >= kProjectBrowserPathMax) {
        Log(4, "Folder path too long to show: %s", p.c_str());
        return;
    }
    s.navBack.push_back(s.curDir);
    s.navFwd.clear();
    s.curDir = p;
}

namespace {

// Example: back [A,B] and current C. Back gives current B, back [A], fwd [C]. Forward then returns
// to C.
bool StepHistory(ProjectBrowserState& s, std::vector<std::string>& from, std::vector<std::string>& to) {
    if (from.empty()) return false;
    to.push_back(s.curDir);
    s.curDir = from.back();
    from.pop_back();
    return true;
}

} // namespace

bool ProjectBrowserBack(ProjectBrowserState& s) { return StepHistory(s, s.navBack, s.navFwd); }
bool ProjectBrowserForward(ProjectBrowserState& s) { return StepHistory(s, s.navFwd, s.navBack); }

std::vector<BreadcrumbPart> ProjectBrowserBreadcrumb(const std::string& curDir, const char* projectRoot) {
    std::vector<BreadcrumbPart> parts;
    const std::string root = projectRoot ? projectRoot : "";
    std::string_view rest(curDir);
    // Outside the root, the whole of curDir is split, and each part's path is built on root
    // anyway.
    if (PathInsideRoot(curDir, root)) rest.remove_prefix(root.size());
    std::string path = root;
    size_t pos = 0;
    // The <= lets the last component be taken even without a trailing slash. Empty components from
    // "//" or a leading "/" are skipped below.
    while (pos <= rest.size()) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string_view::npos) slash = rest.size();
        if (slash > pos) {
            const std::string part(rest.substr(pos, slash - pos));
            path += "/" + part;
            // Example: root "/p" and curDir "/p/Assets/Tex" give {"Assets","/p/Assets"} and
            // {"Tex","/p/Assets/Tex"}.
            parts.push_back({part, path});
        }
        pos = slash + 1;
    }
    return parts;
}

std::string FormatBrowserSize(int64_t bytes) {
    char buf[48];
    // 1023 gives "1023 B", 1024 gives "1.0 KB", and 1048576 gives "1.0 MB".
    if (bytes <= 1023) std::snprintf(buf, sizeof buf, "%ld B", long(bytes));
    else if (bytes <= 1048575) std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
    else std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1048576.0);
    return buf;
}

std::string BrowserTypeText(const std::string& name) {
    const std::string ext = Ext(name);
    // An extension that is only the dot also gives "-".
    return ext.size() > 1 ? ext.substr(1) : "-";
}

std::string FormatBrowserDate(int64_t mtime) {
    const time_t t = time_t(mtime);
    struct tm tmv;
    // A time that localtime_r or strftime cannot handle shows as "-".
    if (!localtime_r(&t, &tmv)) return "-";
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tmv) == 0) return "-";
    return buf;
}

BrowserColor FileColor(const char* ext) {
    // The first matching group wins. The groups are not those of FileIconKindFor: ".tga", ".hdr"
    // and ".py" get the default colour, and ".mat" gets a colour but the plain File icon.
    if (ExtIs(ext, {".glb", ".obj", ".blend", ".fbx", ".gltf"})) return {0.8f, 0.8f, 0.8f, 1.0f};
    if (ExtIs(ext, {".png", ".jpg", ".jpeg"})) return {0.7f, 0.7f, 1.0f, 1.0f};
    if (ExtIs(ext, {".wav", ".mp3", ".ogg"})) return {1.0f, 0.7f, 0.3f, 1.0f};
    if (ExtIs(ext, {".fs", ".lua", ".cpp", ".h"})) return {0.5f, 0.8f, 1.0f, 1.0f};
    if (ExtIs(ext, {".mat"})) return {0.3f, 1.0f, 0.5f, 1.0f};
    if (ExtIs(ext, {".korvane", ".scene"})) return {0.5f, 1.0f, 0.5f, 1.0f};
    return {0.7f, 0.7f, 0.7f, 1.0f};
}

FileIconKind FileIconKindFor(const char* ext) {
    if (ExtIs(ext, {".glb", ".obj", ".blend", ".fbx", ".gltf"})) return FileIconKind::Model;
    if (ExtIs(ext, {".png", ".jpg", ".jpeg", ".tga", ".hdr"})) return FileIconKind::Image;
    if (ExtIs(ext, {".wav", ".mp3", ".ogg"})) return FileIconKind::Audio;
    if (ExtIs(ext, {".fs", ".lua", ".py", ".cpp", ".h"})) return FileIconKind::Code;
    if (ExtIs(ext, {".korvane", ".scene"})) return FileIconKind::Scene;
    return FileIconKind::File;
}

size_t Utf8PrefixBytes(std::string_view s, size_t maxChars) {
    size_t i = 0;
    for (size_t chars = 0; chars < maxChars && i < s.size(); ++chars) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Lead byte 110xxxxx gives 2 bytes, 1110xxxx gives 3 and 11110xxx gives 4. A continuation
        // byte or 0xF8 and above counts as one byte. Example: "é" (0xC3 0xA9) is one character of
        // 2 bytes.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A lead byte without its continuation bytes is one stray byte.
        if (i + len > s.size()) len = 1;
        // Every claimed continuation byte must have the form 10xxxxxx, or the lead byte stands
        // alone.
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        i += len;
    }
    return i;
}

std::string ProjectBrowserTileLabel(const std::string& name, bool fits) {
    if (fits) return name;
    // Example: "Character_01.png" becomes "Characte..".
    return name.substr(0, Utf8PrefixBytes(name, 8)) + "..";
}

void ProjectBrowserSelect(const ProjectBrowserFileEntry& e) {
    // A refused path leaves the entity selection and the preview as they were.
    if (!CopyPathField(g_selFilePath, e.fullPath)) {
        Log(4, "Path too long to select: %s", e.fullPath.c_str());
        return;
    }
    // Remembered only when an entity is selected. g_selId -1 means none.
    if (g_selId >= 0) g_lastEntitySelId = g_selId;
    g_selId = -1;
    ShowPreviewForSelection();
}

void ProjectBrowserRequestSceneOpen(const std::string& path) {
    // LoadScene runs only when RequestSceneSwitch returns true. Otherwise nothing loads here.
    if (RequestSceneSwitch(path.c_str())) LoadScene(path.c_str());
}

BrowserOpenKind ProjectBrowserOpenKind(const ProjectBrowserFileEntry& e) {
    if (e.isDir) return BrowserOpenKind::Folder;
    // Only ".korvane" opens as a scene, although ".scene" also gets the scene icon and colour.
    if (Ext(e.name) == ".korvane") return BrowserOpenKind::Scene;
    if (IsScriptAsset(e.fullPath.c_str())) return BrowserOpenKind::Script;
    return BrowserOpenKind::Other;
}

void ProjectBrowserOpen(ProjectBrowserState& s, const ProjectBrowserFileEntry& e, void (*openScript)(const char*)) {
    switch (ProjectBrowserOpenKind(e)) {
    case BrowserOpenKind::Folder: ProjectBrowserNavigate(s, e.fullPath); break;
    case BrowserOpenKind::Scene: ProjectBrowserRequestSceneOpen(e.fullPath); break;
    case BrowserOpenKind::Script:
        // Without an openScript callback, a script goes to the default application like any other
        // file.
        if (openScript) openScript(e.fullPath.c_str());
        else OpenPath(e.fullPath.c_str(), false);
        break;
    case BrowserOpenKind::Other: OpenPath(e.fullPath.c_str(), false); break;
    }
}

void ProjectBrowserBeginRename(const std::string& fullPath) {
    g_renamePath = fullPath;
    const size_t slash = fullPath.rfind('/');
    // The field gets the text after the last slash, or the whole path when there is none.
    CopyTextField(g_renameBuf, slash == std::string::npos ? fullPath : fullPath.substr(slash + 1));
    g_renameFocus = true;
}

void ProjectBrowserEndRename() {
    // The buffer keeps its text until the next ProjectBrowserBeginRename overwrites it.
    g_renamePath.clear();
    g_renameFocus = false;
}
