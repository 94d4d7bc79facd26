/*
 * Finds where the scene, prefab and material files under the project's Assets point at a path that
 * is about to be renamed or moved, and rewrites those references afterwards.
 * FindProjectFileReferences walks Assets with CollectReferringFiles and reads each scene or prefab
 * through the scene reader and each material as text. For every file with a hit it records a set
 * of references, each holding the value as stored and the suffix that follows the moved path.
 * ApplyProjectFileReferences must run after the move: it reads each file again, at its new place
 * if the file moved too, rewrites only references whose stored value is unchanged, and writes the
 * file back. ProjectFileReferenceUsers turns the same sets into lines for the user's question.
 */
#include "editor/legacy/project/ProjectReferences.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/project/PathReferences.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "engine/platform/FileSystem.h"

namespace {

// Caps on the walk. Files beyond 20000 found, or in folders deeper than 32 levels below Assets,
// are never searched, so their references are neither found nor rewritten.
constexpr size_t kMaxFiles = 20000;
constexpr int kMaxDepth = 32;

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Scene and material files under dir: real folders only, no links, no
// hidden names.
void CollectReferringFiles(const std::string& dir, int depth, std::vector<std::string>& out) {
    // Assets itself is depth 0, so folders down to depth 32 are still read.
    if (depth > kMaxDepth || out.size() >= kMaxFiles) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // Drops ".", ".." and every other name that starts with a dot.
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    // Sorting makes the walk order, and so the file list and the users' lines, independent of
    // readdir's order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is neither S_ISDIR nor S_ISREG here and
        // is skipped.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            CollectReferringFiles(path, depth + 1, out);
        } else if (S_ISREG(st.st_mode) && (EndsWith(name, ".korvane") || EndsWith(name, ".prefab") || EndsWith(name, ".mat"))) {
            // Checked again because a deeper recursion in this same loop may already have filled
            // the list.
            if (out.size() >= kMaxFiles) return;
            out.push_back(path);
        }
    }
}

// Text export n of an entity is field -1 - n.
int ExportField(int n) { return -1 - n; }
// The inverse of ExportField: field -1 is export 0 and field -3 is export 2. Export fields are
// negative, so they never clash with the indices into kEntityPathFields, which start at 0.
int ExportIndex(int field) { return -1 - field; }

void FindInScene(const std::string& path, const MovedPath& moved, ProjectFileReferenceSet& set) {
    SceneDocument doc;
    std::string why;
    if (!ReadSceneDocument(path.c_str(), doc, &why)) return;
    for (Entity& e : doc.ents) {
        for (size_t f = 0; f < std::size(kEntityPathFields); ++f) {
            const EntityPathField& field = kEntityPathFields[f];
            const char* stored = field.get(e);
            ProjectFileReference r;
            // An empty field refers to nothing. A stored value is resolved first, as a script path
            // when field.script is set, and Match writes into r.suffix whatever follows the moved
            // path.
            if (!stored[0] || !moved.Match(ResolveStoredPath(stored, field.script), r.suffix)) continue;
            r.entityId = e.id;
            r.field = int(f);
            r.label = std::string(e.name) + " (" + field.label + ")";
            r.stored = stored;
            set.refs.push_back(std::move(r));
        }
        auto meta = doc.metas.find(e.id);
        if (meta == doc.metas.end()) continue;
        // fieldCount comes from the file, so the clamp keeps the loop inside the 16 entries of
        // fields.
        const int n = std::clamp(meta->second.fieldCount, 0, kMaxScriptFields);
        for (int i = 0; i < n; ++i) {
            const ScriptField& sf = meta->second.fields[i];
            ProjectFileReference r;
            // Only text exports can hold a path.
            if (sf.fieldType != ScriptFieldType_Text || !sf.stringValue[0] ||
                !moved.Match(ResolveProjectAssetPath(sf.stringValue), r.suffix))
                continue;
            r.entityId = e.id;
            r.field = ExportField(i);
            r.label = std::string(e.name) + " (export " + sf.fieldName + ")";
            r.stored = sf.stringValue;
            set.refs.push_back(std::move(r));
        }
    }
}

void FindInMaterial(const std::string& path, const MovedPath& moved, ProjectFileReferenceSet& set) {
    std::string text;
    if (korvane::platform::ReadRegularFile(path, kMaterialMaxBytes, text) != korvane::platform::FileReadError::None)
        return;
    for (const MaterialTextureLine& t : MaterialTextureLines(text)) {
        ProjectFileReference r;
        if (!moved.Match(ResolveProjectAssetPath(t.value.c_str()), r.suffix)) continue;
        r.line = t.line;
        r.key = t.key;
        r.label = t.key + " texture";
        r.stored = t.value;
        set.refs.push_back(std::move(r));
    }
}

// A reference's new stored form, or "" when it stays (too long: logged).
std::string Rewritten(const ProjectFileReference& r, const std::string& to, bool script, size_t size,
                      const std::string& file) {
    // The new full path is `to` plus the suffix: "Assets/Art/Tex" and "/rock.png" give
    // "Assets/Art/Tex/rock.png". NewStoredPath returns an empty string when the result does not
    // fit `size`.
    const std::string stored = NewStoredPath(r.stored, to + r.suffix, script, size);
    if (stored.empty())
        Log(3, "Reference in %s not updated, the new path is too long: %s", file.c_str(), (to + r.suffix).c_str());
    // A stored form that comes out unchanged is also returned as "", so the caller skips it and
    // does not count it.
    return stored == r.stored ? std::string() : stored;
}

int RewriteScene(const std::string& path, const ProjectFileReferenceSet& set, const std::string& to) {
    SceneDocument doc;
    std::string why;
    // A prefab file is read and written in its own form.
    const bool prefab = EndsWith(path, ".prefab");
    if (prefab ? !ReadSceneDocumentWithHeader(path.c_str(), kPrefabHeader, doc, &why)
               : !ReadSceneDocument(path.c_str(), doc, &why)) {
        Log(4, "References in %s not updated: %s", path.c_str(), why.c_str());
        return 0;
    }
    int changed = 0;
    for (const ProjectFileReference& r : set.refs) {
        // The document is read afresh, so each entity is found by its id rather than by its
        // position.
        auto e = std::find_if(doc.ents.begin(), doc.ents.end(), [&](const Entity& x) { return x.id == r.entityId; });
        if (e == doc.ents.end()) continue;
        char* dst = nullptr;
        size_t size = 0;
        bool script = false;
        if (r.field >= 0) {
            const EntityPathField& field = kEntityPathFields[r.field];
            dst = field.get(*e);
            size = field.size;
            script = field.script;
        } else {
            auto meta = doc.metas.find(e->id);
            const int i = ExportIndex(r.field);
            // r.field is negative here, so i is at least 0. Only the upper bound needs checking.
            if (meta == doc.metas.end() || i >= kMaxScriptFields) continue;
            dst = meta->second.fields[i].stringValue;
            size = sizeof(ScriptField::stringValue);
        }
        // A value edited since the search is left alone.
        if (r.stored != dst) continue;  // changed since it was found
        const std::string stored = Rewritten(r, to, script, size, path);
        if (stored.empty()) continue;
        std::memcpy(dst, stored.c_str(), stored.size() + 1);
        // The exported values belong to the script, which only moved.
        if (r.field == 0) {
            auto meta = doc.metas.find(e->id);
            if (meta != doc.metas.end() && r.stored == meta->second.scriptPath)
                CopyPathField(meta->second.scriptPath, stored);
        }
        ++changed;
    }
    // When nothing changed, the file is not written at all.
    if (changed == 0) return 0;
    if (prefab) {
        if (!WritePrefabText(path, SceneEntitiesText(kPrefabHeader, doc.ents, doc.metas), &why)) {
            Log(4, "References in %s not updated: %s", path.c_str(), why.c_str());
            return 0;
        }
        return changed;
    }
    if (!WriteSceneDocument(path.c_str(), doc)) {
        Log(4, "References in %s not updated: the scene could not be written", path.c_str());
        return 0;
    }
    return changed;
}

int RewriteMaterial(const std::string& path, const ProjectFileReferenceSet& set, const std::string& to) {
    std::string text;
    if (korvane::platform::ReadRegularFile(path, kMaterialMaxBytes, text) != korvane::platform::FileReadError::None) {
        Log(4, "References in %s not updated: it could not be read", path.c_str());
        return 0;
    }
    const std::vector<MaterialTextureLine> lines = MaterialTextureLines(text);
    int changed = 0;
    for (const ProjectFileReference& r : set.refs) {
        auto at = std::find_if(lines.begin(), lines.end(), [&](const MaterialTextureLine& t) {
            // A texture line is rewritten only when its line number, key and value all still match
            // what the search found.
            return t.line == r.line && t.key == r.key && t.value == r.stored;
        });
        if (at == lines.end()) continue;
        // The size of albedoTexture is the limit for every texture key.
        const std::string stored = Rewritten(r, to, false, sizeof(Material::albedoTexture), path);
        if (stored.empty()) continue;
        // Each rewrite works on the text left by the previous one.
        text = WithMaterialTextureLine(text, r.line, r.key, stored);
        ++changed;
    }
    if (changed == 0) return 0;
    if (!WriteTextIfChangedAtomic(path, text)) {
        // errno can be 0 after a failed write, and EIO then stands in for a reason.
        Log(4, "References in %s not updated: %s", path.c_str(), std::strerror(errno ? errno : EIO));
        return 0;
    }
    return changed;
}

}  // namespace

ProjectFileReferences FindProjectFileReferences(const std::string& from, const std::string& skipScene) {
    ProjectFileReferences refs;
    refs.from = from;
    // With no project open or an empty `from`, the result has no files.
    if (!g_projectRoot[0] || from.empty()) return refs;
    std::vector<std::string> files;
    CollectReferringFiles(ProjectAssetsDir(), 0, files);
    const MovedPath moved = MovedPath::Of(from);
    // Both sides are normalized, so a different spelling of the open scene's path still matches
    // and that scene is skipped.
    const std::string skip = skipScene.empty() ? std::string() : NormalizePathBestEffort(skipScene);
    for (const std::string& path : files) {
        ProjectFileReferenceSet set;
        set.path = path;
        // Prefabs count as scenes: they are searched and rewritten through the scene document.
        set.scene = EndsWith(path, ".korvane") || EndsWith(path, ".prefab");
        if (set.scene) {
            if (!skip.empty() && NormalizePathBestEffort(path) == skip) continue;
            FindInScene(path, moved, set);
        } else {
            FindInMaterial(path, moved, set);
        }
        if (!set.refs.empty()) refs.files.push_back(std::move(set));
    }
    return refs;
}

ProjectFileRewrite ApplyProjectFileReferences(const ProjectFileReferences& refs, const std::string& to) {
    ProjectFileRewrite out;
    const MovedPath moved = MovedPath::Of(refs.from);
    for (const ProjectFileReferenceSet& set : refs.files) {
        // A file inside what moved now lives under `to`.
        std::string suffix;
        // A referring file that lay inside what moved is now at `to` plus its suffix. With from
        // "Assets/Levels" and to "Assets/Old", the file "Assets/Levels/A.korvane" is rewritten at
        // "Assets/Old/A.korvane".
        const std::string path = PathInsideRoot(set.path, refs.from) && moved.Match(set.path, suffix) ? to + suffix
                                                                                                     : set.path;
        const int n = set.scene ? RewriteScene(path, set, to) : RewriteMaterial(path, set, to);
        // Files in which nothing was written are not counted.
        if (n == 0) continue;
        out.references += n;
        ++out.files;
    }
    return out;
}

std::vector<std::string> ProjectFileReferenceUsers(const ProjectFileReferences& refs) {
    std::vector<std::string> users;
    for (const ProjectFileReferenceSet& set : refs.files) {
        // Each line reads like "Scenes/Level.korvane: Door (audio clip)".
        const std::string file = ProjectRelativeAssetPath(set.path.c_str());
        for (const ProjectFileReference& r : set.refs) users.push_back(file + ": " + r.label);
    }
    return users;
}
