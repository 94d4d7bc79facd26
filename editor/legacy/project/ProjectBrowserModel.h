#pragma once
// The project browser without its window: the listing of one folder, the
// folder shown and its back/forward history, the breadcrumb, the texts of
// the table (size, type, date), label colours and icon kinds, and what a
// click or double click on an entry does. The panel (editor/ui/browser)
// draws this state; file operations are in ProjectFileOps.h.
//
//   ProjectBrowserFileEntry ScanProjectBrowserDirectory
//   ProjectBrowserState g_projectBrowser g_renamePath g_renameBuf g_renameFocus
//   PathInsideRoot ProjectBrowserEnsureCurrentDir ProjectBrowserRefreshIfDue
//   ProjectBrowserNavigate ProjectBrowserBack ProjectBrowserForward ProjectBrowserBreadcrumb
//   FormatBrowserSize BrowserTypeText FormatBrowserDate
//   FileColor kFolderColor FileIconKindFor Utf8PrefixBytes ProjectBrowserTileLabel
//   ProjectBrowserSelect ProjectBrowserOpen ProjectBrowserRequestSceneOpen
//   ProjectBrowserBeginRename ProjectBrowserEndRename

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ProjectBrowserFileEntry {
    std::string name;
    std::string fullPath;  // folder + "/" + name
    bool isDir = false;    // after following symbolic links
    int64_t size = 0;
    int64_t mtime = 0;     // seconds
};

// Empties both lists; false when dir cannot be opened. Names starting with
// "." are left out, and so is every entry whose status cannot be read
// (following links: a broken link is left out, a link to a folder is a
// folder). Each list is sorted by name in byte order ("Zeta" before "alpha").
bool ScanProjectBrowserDirectory(const char* dir, std::vector<ProjectBrowserFileEntry>& dirs,
                                 std::vector<ProjectBrowserFileEntry>& files);

constexpr double kProjectBrowserRescanSeconds = 1.0;
constexpr size_t kProjectBrowserPathMax = 1024;  // the shared folder and selection fields

struct ProjectBrowserState {
    std::string curDir;                // the folder shown
    std::vector<std::string> navBack;  // most recent last
    std::vector<std::string> navFwd;   // most recent last
    std::vector<ProjectBrowserFileEntry> cachedDirs, cachedFiles;
    std::string cachedDir;
    bool cacheValid = false;
    double nextRefresh = 0.0;  // UI clock seconds
    bool forceRefresh = true;
    bool gridView = false;
};
extern ProjectBrowserState g_projectBrowser;

// The rename under way: the entry's fullPath (empty: none), the field's text,
// and whether the field takes the keyboard on its next frame.
extern std::string g_renamePath;
extern char g_renameBuf[256];
extern bool g_renameFocus;

// path is root itself or lies below it ("<root>/..."); a sibling whose name
// only starts with the root's ("<root>X") is not inside.
bool PathInsideRoot(std::string_view path, std::string_view root);

// With a project open: a folder that is empty or outside the project starts
// again at "<root>/Assets" with both histories emptied and a rescan forced
// (true then). Publishes the folder in g_projectBrowserCurrentDir.
bool ProjectBrowserEnsureCurrentDir(ProjectBrowserState& s, const char* projectRoot);

// Rescans when forced, when the folder changed, or once now reaches
// nextRefresh; true when it scanned.
bool ProjectBrowserRefreshIfDue(ProjectBrowserState& s, double now);

// Shows folder p: the folder shown before goes onto the back history and the
// forward history empties, unless p is already shown (nothing then). A path
// too long for the shared folder field is refused (logged).
void ProjectBrowserNavigate(ProjectBrowserState& s, const std::string& p);
// False when the history is empty.
bool ProjectBrowserBack(ProjectBrowserState& s);
bool ProjectBrowserForward(ProjectBrowserState& s);

struct BreadcrumbPart {
    std::string label;
    std::string path;  // root + "/" + the parts up to this one
};
// The components of curDir below the project root (empty ones skipped).
std::vector<BreadcrumbPart> ProjectBrowserBreadcrumb(const std::string& curDir, const char* projectRoot);

// "%ld B" up to 1023 bytes, "%.1f KB" up to 1048575, else "%.1f MB".
std::string FormatBrowserSize(int64_t bytes);
// The extension of name without its dot ("archive.tar.gz" -> "gz"), "-" when none.
std::string BrowserTypeText(const std::string& name);
// Local time "%Y-%m-%d %H:%M".
std::string FormatBrowserDate(int64_t mtime);

struct BrowserColor {
    float r, g, b, a;
    bool operator==(const BrowserColor&) const = default;
};
constexpr BrowserColor kFolderColor{0.6f, 0.8f, 1.0f, 1.0f};
// The label colour of a file by its extension (".png", ".fs", ...).
BrowserColor FileColor(const char* ext);

enum class FileIconKind { Model, Image, Audio, Code, Scene, File };
// Which editor icon FileTex shows for an extension.
FileIconKind FileIconKindFor(const char* ext);

// Bytes of the first maxChars UTF-8 characters of s (a stray byte counts as
// one character), so a cut never splits a character.
size_t Utf8PrefixBytes(std::string_view s, size_t maxChars);
// The tile label: the name when it fits, else its first 8 characters + "..".
std::string ProjectBrowserTileLabel(const std::string& name, bool fits);

// Selecting an entry: the entity selection is remembered as the last one
// (so "Assign" still finds it), the file becomes g_selFilePath, g_selId -1,
// and the preview panel shows.
void ProjectBrowserSelect(const ProjectBrowserFileEntry& e);

// A ".korvane" scene open: asks first when the scene has unsaved changes
// (the "Unsaved Changes" dialog), else loads it now.
void ProjectBrowserRequestSceneOpen(const std::string& path);

// Double click: a folder is shown, a scene opened, a script goes to the
// script editor (openScript, when given), anything else to the desktop's
// default application.
enum class BrowserOpenKind { Folder, Scene, Script, Other };
BrowserOpenKind ProjectBrowserOpenKind(const ProjectBrowserFileEntry& e);
void ProjectBrowserOpen(ProjectBrowserState& s, const ProjectBrowserFileEntry& e, void (*openScript)(const char*));

// "Rename": the field starts with the entry's name (at most 255 bytes, cut
// at a character boundary) and takes the keyboard.
void ProjectBrowserBeginRename(const std::string& fullPath);
void ProjectBrowserEndRename();
