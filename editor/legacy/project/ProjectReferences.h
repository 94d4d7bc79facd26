#pragma once
// References to a file that live in the project's files rather than in the
// open scene: the entities and text exports of the other scene files, and
// the texture slots of the material files under Assets. They are found
// before a rename or move and rewritten after it: a scene file through the
// scene reader and writer on a document of its own (never the open scene's
// globals; temporary file, ".bak", atomic rename), a material file one
// texture line at a time (every other byte kept), atomically.
//
//   FindProjectFileReferences(from, skipScene)   before the move
//   ApplyProjectFileReferences(refs, to)         after it: references and files changed
//   ProjectFileReferenceUsers(refs)              "Scenes/Level.korvane: Door (audio clip)"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProjectFileReference {
    int32_t entityId = -1;  // scene files: the entity
    int field = 0;          // scene files: the entity path field, or -1 - n for text export n
    size_t line = 0;        // material files: the texture's line
    std::string key;        // material files: the texture's key
    std::string label;      // what uses it, for the question before a move or delete
    std::string stored;     // the value as it was
    std::string suffix;     // what follows the moved path ("" for the path itself)
};

struct ProjectFileReferenceSet {
    std::string path;  // where the file was found
    bool scene = false;
    std::vector<ProjectFileReference> refs;
};

struct ProjectFileReferences {
    std::string from;
    std::vector<ProjectFileReferenceSet> files;
};

// Scene files (".korvane") and material files (".mat") under the project's
// Assets, links and hidden names skipped, skipScene (the open scene) left
// out. Files that cannot be read are skipped.
ProjectFileReferences FindProjectFileReferences(const std::string& from, const std::string& skipScene);

struct ProjectFileRewrite {
    int references = 0;
    int files = 0;
};
// Rewrites every reference found, after `from` became `to` (a file that was
// itself moved is written at its new place). A file that cannot be written
// keeps its old content (logged).
ProjectFileRewrite ApplyProjectFileReferences(const ProjectFileReferences& refs, const std::string& to);

// One line per use: "<file relative to Assets>: <who> (<what>)".
std::vector<std::string> ProjectFileReferenceUsers(const ProjectFileReferences& refs);
