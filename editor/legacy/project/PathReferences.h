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
//   clip, prefab) as one undo step "Update References".
//
// Other scene files on disk are not rewritten.
//
//   FindPathReferences(from)          before the move
//   ApplyPathReferences(plan, to)     after it; how many references changed
//   NewStoredPath(...)                the form a moved entity reference is stored in

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PathReferenceMatch {
    enum Kind { ScenePath, SelectedFile, ScriptEditorFile, RecentScript, BrowserDir, BrowserBack, BrowserFwd, Entity };
    Kind kind = ScenePath;
    size_t index = 0;     // recent-list or history slot; for Entity the field (kEntityPathFields)
    int32_t entityId = -1;
    std::string stored;   // the value as it was
    std::string suffix;   // what follows the moved path ("" for the path itself, "/x.png" inside a folder)
};

struct PathReferencePlan {
    std::string from;
    std::vector<PathReferenceMatch> matches;
};

PathReferencePlan FindPathReferences(const std::string& from);

// Rewrites the references after `from` became `to`. Entity references change
// in one undo step "Update References"; a reference whose new path does not
// fit its field stays as it was (logged). Logs how many changed and returns it.
int ApplyPathReferences(const PathReferencePlan& plan, const std::string& to);

// An entity reference that named oldAbs now names newAbs: absolute stays
// absolute; otherwise the shortest Assets-relative form that resolves to
// newAbs ("Scripts/" left out for scripts, as the script picker stores
// them). Empty when no form fits fieldSize bytes.
std::string NewStoredPath(const std::string& stored, const std::string& newAbs, bool script, size_t fieldSize);
