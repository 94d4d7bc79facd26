#pragma once
// The project browser's file operations. None of them ever replaces or
// truncates something it did not mean to: renames and moves refuse an
// existing target, new files and folders are created exclusively under the
// first free name, and delete moves a file to the desktop's trash.
//
//   RenameNoReplace(from, to)           0 or an errno (EEXIST: target exists)
//   TrashDirFor(path), TrashInfoText, TrashPathEscape, MoveToTrash
//   DeleteFileSafe(path, why)           files only, into the trash
//   RenameNameProblem(name)             why a new name is refused, or null
//   NewFile(dir, stem, ext, content)    "Created: %s"
//   ProjectBrowserNewFolder / NewScript / NewMaterial / NewScene
//   ProjectBrowserCommitRename(s)       the rename field's commit
//   ProjectBrowserMoveInto(s, src, folder)   a drop on a folder
//   ProjectBrowserDelete(s, path)       after the user confirmed
//
// Renames and moves carry the references to what moved along
// (PathReferences.h) and are refused while play mode runs. A rename or move
// of something a scene or material uses first waits in g_pendingFileMove
// for the user's answer (ProjectBrowserAnswerPendingMove), naming who uses
// it; the delete question names them too (ProjectFileUsers).

#include <ctime>
#include <string>
#include <vector>

struct ProjectBrowserState;

// Renames without ever replacing: renameat2 with RENAME_NOREPLACE; where the
// file system refuses the flag, a file is linked under the new name and then
// unlinked (link fails on an existing name), and a folder is renamed only
// after checking the name is free (a rename cannot replace a non-empty
// folder or a file with a folder). Returns 0 or an errno.
int RenameNoReplace(const std::string& from, const std::string& to);
// Test seam: behave as if the file system refused RENAME_NOREPLACE.
extern bool g_renameNoReplaceUnsupported;

// The trash for a path: "$XDG_DATA_HOME/Trash" (else "~/.local/share/Trash")
// when both are on one file system, else "<top of its mount>/.Trash-<uid>".
// topDir is set for the second kind (Path= is then relative to it).
std::string TrashDirFor(const std::string& path, std::string* topDir);
// Percent-encodes a path for a ".trashinfo" Path= line ("/" kept).
std::string TrashPathEscape(const std::string& path);
// "[Trash Info]\nPath=...\nDeletionDate=YYYY-MM-DDThh:mm:ss\n" (local time).
std::string TrashInfoText(const std::string& pathValue, time_t when);
// Moves path into the trash as files/<name> with info/<name>.trashinfo
// (name numbered "name.2", "name.3" ... when taken). False with why on
// failure; nothing is left half done.
bool MoveToTrash(const std::string& path, std::string& why);

// False for a null or empty path, a folder, or a failed move to the trash
// (why says which). Never removes anything for good.
bool DeleteFileSafe(const char* path, std::string* why = nullptr);

// Null when name can be a new name in the same folder; else the reason:
// empty, "/" inside, "." or "..", or a leading "." (hidden from the listing).
const char* RenameNameProblem(const char* name);

// Creates dir/stem+ext (or stem1+ext, stem2+ext ... when taken) with content
// (null: empty), never replacing a file; logs "Created: %s". The path, or ""
// (error logged).
std::string NewFile(const char* dir, const char* stem, const char* ext, const char* content);

// The "NewPopup" items, in s.curDir; each forces a rescan. The scene starts
// its rename at once, its field holding the whole name ("NewScene.korvane").
std::string ProjectBrowserNewFolder(ProjectBrowserState& s);
std::string ProjectBrowserNewScript(ProjectBrowserState& s);
std::string ProjectBrowserNewMaterial(ProjectBrowserState& s);
std::string ProjectBrowserNewScene(ProjectBrowserState& s);
constexpr const char* kNewMaterialTemplate =
    "material {\n  color = {1,1,1,1}\n  metallic = 0\n  roughness = 0.55\n}";

// Commits the rename under way with g_renameBuf as the new name, then ends
// it. True when the entry was renamed; false also when it waits in
// g_pendingFileMove because something uses it.
bool ProjectBrowserCommitRename(ProjectBrowserState& s);
// Moves src into folder under its own name: "Moved %s to %s" or "Move failed: %s".
// Waits in g_pendingFileMove (false) when something uses it.
bool ProjectBrowserMoveInto(ProjectBrowserState& s, const std::string& src, const std::string& folder);

// A rename or move of something in use, waiting for the user's answer.
struct PendingFileMove {
    bool active = false;
    bool rename = false;            // else a move into a folder
    std::string from, to;
    std::string name;               // the new name, or the folder moved into
    std::vector<std::string> users; // PathReferenceUsers
};
extern PendingFileMove g_pendingFileMove;
// proceed: the rename or move goes ahead (references follow); else nothing
// happens. True when it was carried out.
bool ProjectBrowserAnswerPendingMove(ProjectBrowserState& s, bool proceed);
// What in the scenes and materials uses path (or what lies inside it).
std::vector<std::string> ProjectFileUsers(const std::string& path);
// Moves a file to the trash: "Deleted: %s" or "Delete failed: %s: <reason>".
bool ProjectBrowserDelete(ProjectBrowserState& s, const std::string& path);
