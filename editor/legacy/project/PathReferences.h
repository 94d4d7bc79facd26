#pragma once
// What follows a file or folder when the project browser renames or moves
// it: every reference that names it or something inside it. The references
// are found while it is still in its old place (so stored relative paths and
// symbolic links resolve), the move happens, then they are rewritten:
//
//   the open scene's path (g_scenePath), the selected file (g_selFilePath),
//   the script editor's open file and its recent list, the project browser's
//   folder and histories, and the paths the open scene's entities store
//   (script, model, material, material textures, particle texture, audio
//   clip, prefab, text exports) as one undo step "Update References";
//   the project's other scene files and its material files
//   (ProjectReferences.h), each rewritten on disk.
//
//   FindPathReferences(from)          before the move
//   ApplyPathReferences(plan, to)     after it; how many references changed
//   PathReferenceUsers(plan)          who uses it: the question before a move or delete
//   NewStoredPath(...)                the form a moved entity reference is stored in
//   EntityPathFields, MovedPath, ResolveStoredPath   the matching, shared with
//                                     ProjectReferences

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/project/ProjectReferences.h"
#include "editor/legacy/scene/Entity.h"

// The path-valued fields of an entity, in a fixed order.
struct EntityPathField {
    bool script;  // resolved like a script path, else under Assets
    size_t size;
    char* (*get)(Entity&);
    const char* label;  // "script", "albedo texture", ...
};
extern const EntityPathField kEntityPathFields[12];

// Resolves a stored reference as its loader would.
std::string ResolveStoredPath(const char* stored, bool script);
// A path that names the moved file or folder, or lies inside it, as
// written or once links are resolved; suffix is the rest ("" or "/...").
struct MovedPath {
    std::string text, real;
    static MovedPath Of(const std::string& from);
    bool Match(const std::string& p, std::string& suffix) const;
};

struct PathReferenceMatch {
    enum Kind {
        ScenePath,
        SelectedFile,
        ScriptEditorFile,
        RecentScript,
        BrowserDir,
        BrowserBack,
        BrowserFwd,
        Entity,
        ScriptText,  // a text export of the open scene; index = field number
    };
    Kind kind = ScenePath;
    size_t index = 0;     // recent-list or history slot; for Entity the field (kEntityPathFields)
    int32_t entityId = -1;
    std::string stored;   // the value as it was
    std::string suffix;   // what follows the moved path ("" for the path itself, "/x.png" inside a folder)
};

struct PathReferencePlan {
    std::string from;
    std::vector<PathReferenceMatch> matches;
    ProjectFileReferences files;  // other scenes and material files
};

PathReferencePlan FindPathReferences(const std::string& from);

// Rewrites the references after `from` became `to`. Entity references change
// in one undo step "Update References"; a reference whose new path does not
// fit its field stays as it was (logged). Logs how many changed (and how
// many files were rewritten) and returns how many changed.
int ApplyPathReferences(const PathReferencePlan& plan, const std::string& to);

// What in the scenes and materials uses the file: "Player (script) in the
// open scene", "Scenes/Level.korvane: Door (audio clip)",
// "Materials/Brick.mat: albedo texture". Empty when nothing does.
std::vector<std::string> PathReferenceUsers(const PathReferencePlan& plan);

// An entity reference that named oldAbs now names newAbs: absolute stays
// absolute; otherwise the shortest Assets-relative form that resolves to
// newAbs ("Scripts/" left out for scripts, as the script picker stores
// them). Empty when no form fits fieldSize bytes.
std::string NewStoredPath(const std::string& stored, const std::string& newAbs, bool script, size_t fieldSize);
