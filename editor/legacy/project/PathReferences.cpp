/*
 * Finds and then rewrites every path that names a moved file or folder. FindPathReferences runs
 * before the move and records each match with its kind, slot or entity field, the value as stored
 * and the suffix below the moved root. ApplyPathReferences runs after the move and rebuilds each
 * value as the new root plus that suffix. Editor state is written directly, entity and
 * script-export fields inside one undoable edit, and scene and material files on disk through the
 * ProjectReferences functions. kEntityPathFields and MovedPath are shared by both passes.
 */
#include "editor/legacy/project/PathReferences.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/legacy/scripting/ScriptEditor.h"

// A match's index is a position in this table, and PathReferenceUsers and ApplyPathReferences read
// the label, byte size and getter back through it. Only the script entry resolves through the
// script resolver; size is the whole char array, terminator included.
const EntityPathField kEntityPathFields[12] = {
    {true, sizeof(Script::scriptPath), [](Entity& e) { return e.script.scriptPath; }, "script"},
    {false, sizeof(MeshRenderer::modelPath), [](Entity& e) { return e.mesh.modelPath; }, "model"},
    {false, sizeof(Material::path), [](Entity& e) { return e.material.path; }, "material"},
    {false, sizeof(Material::albedoTexture), [](Entity& e) { return e.material.albedoTexture; }, "albedo texture"},
    {false, sizeof(Material::normalTexture), [](Entity& e) { return e.material.normalTexture; }, "normal texture"},
    {false, sizeof(Material::metallicRoughnessTexture), [](Entity& e) { return e.material.metallicRoughnessTexture; },
     "metallic/roughness texture"},
    {false, sizeof(Material::aoTexture), [](Entity& e) { return e.material.aoTexture; }, "AO texture"},
    {false, sizeof(Material::emissiveTexture), [](Entity& e) { return e.material.emissiveTexture; },
     "emissive texture"},
    {false, sizeof(Material::heightTexture), [](Entity& e) { return e.material.heightTexture; }, "height texture"},
    {false, sizeof(ParticleEmitter::texture), [](Entity& e) { return e.emitter.texture; }, "particle texture"},
    {false, sizeof(AudioSource::clip), [](Entity& e) { return e.audio.clip; }, "audio clip"},
    {false, sizeof(PrefabRef::path), [](Entity& e) { return e.prefab.path; }, "prefab"},
};

// real is the moved path with links resolved where possible, so a reference spelled through a
// different link to the same place can still match.
MovedPath MovedPath::Of(const std::string& from) { return MovedPath{from, NormalizePathBestEffort(from)}; }

// Example: text "/p/Assets/tex" and p "/p/Assets/tex/a.png" give suffix "/a.png"; p equal to text
// gives "". An empty p never matches, and suffix is written only on a match.
bool MovedPath::Match(const std::string& p, std::string& suffix) const {
    if (p.empty()) return false;
    if (PathInsideRoot(p, text)) {
        suffix = p.substr(text.size());
        return true;
    }
    // The resolved spelling is compared with real, and only when resolving changed p; a p that
    // resolves to itself was tested against text alone.
    const std::string r = NormalizePathBestEffort(p);
    if (r != p && PathInsideRoot(r, real)) {
        suffix = r.substr(real.size());
        return true;
    }
    return false;
}

std::string ResolveStoredPath(const char* stored, bool script) {
    return script ? ResolveEditorScriptPath(stored) : ResolveProjectAssetPath(stored);
}

namespace {

std::string ResolveStored(const char* stored, bool script) { return ResolveStoredPath(stored, script); }

// Logs and returns false when CopyPathField refuses the value, so such a reference is not counted
// as changed.
bool SetPathField(char* dst, size_t size, const std::string& value, const char* what) {
    if (CopyPathField(dst, size, value)) return true;
    Log(3, "Reference not updated, the new path is too long for the %s: %s", what, value.c_str());
    return false;
}

} // namespace

PathReferencePlan FindPathReferences(const std::string& from) {
    PathReferencePlan plan;
    plan.from = from;
    const MovedPath moved = MovedPath::Of(from);
    // Records a match only when the value names the moved path; editor-state values are compared
    // exactly as stored, without resolving.
    auto add = [&](PathReferenceMatch::Kind kind, size_t index, int32_t id, const std::string& value) {
        PathReferenceMatch m;
        if (!moved.Match(value, m.suffix)) return;
        m.kind = kind;
        m.index = index;
        m.entityId = id;
        m.stored = value;
        plan.matches.push_back(std::move(m));
    };
    add(PathReferenceMatch::ScenePath, 0, -1, g_scenePath);
    add(PathReferenceMatch::SelectedFile, 0, -1, g_selFilePath);
    add(PathReferenceMatch::ScriptEditorFile, 0, -1, g_scriptEditorPath);
    for (size_t i = 0; i < g_recentScriptFiles.size(); ++i)
        add(PathReferenceMatch::RecentScript, i, -1, g_recentScriptFiles[i]);
    add(PathReferenceMatch::BrowserDir, 0, -1, g_projectBrowser.curDir);
    for (size_t i = 0; i < g_projectBrowser.navBack.size(); ++i)
        add(PathReferenceMatch::BrowserBack, i, -1, g_projectBrowser.navBack[i]);
    for (size_t i = 0; i < g_projectBrowser.navFwd.size(); ++i)
        add(PathReferenceMatch::BrowserFwd, i, -1, g_projectBrowser.navFwd[i]);

    // Entity fields are resolved as their loaders would before matching, while the match keeps the
    // raw stored text so the apply step can check the field still holds it.
    for (Entity& e : g_ents) {
        for (size_t f = 0; f < std::size(kEntityPathFields); ++f) {
            const EntityPathField& field = kEntityPathFields[f];
            const char* stored = field.get(e);
            // An empty field references nothing and is skipped without resolving.
            if (!stored[0]) continue;
            PathReferenceMatch m;
            if (!moved.Match(ResolveStored(stored, field.script), m.suffix)) continue;
            m.kind = PathReferenceMatch::Entity;
            m.index = f;
            m.entityId = e.id;
            m.stored = stored;
            plan.matches.push_back(std::move(m));
        }
        // Text exports that name a project file (a sound, a level to load).
        auto meta = g_scriptMeta.find(e.id);
        if (meta == g_scriptMeta.end()) continue;
        // fieldCount is clamped to 0..kMaxScriptFields, so a negative or oversized count never
        // indexes past the fields array.
        const int n = std::clamp(meta->second.fieldCount, 0, kMaxScriptFields);
        for (int i = 0; i < n; ++i) {
            const ScriptField& f = meta->second.fields[i];
            if (f.fieldType != ScriptFieldType_Text || !f.stringValue[0]) continue;
            PathReferenceMatch m;
            // Text exports are always resolved as asset paths, never as script paths.
            if (!moved.Match(ResolveProjectAssetPath(f.stringValue), m.suffix)) continue;
            m.kind = PathReferenceMatch::ScriptText;
            m.index = size_t(i);
            m.entityId = e.id;
            m.stored = f.stringValue;
            plan.matches.push_back(std::move(m));
        }
    }
    // The open scene's own file is left alone: its state is the one in memory.
    plan.files = FindProjectFileReferences(from, g_scenePath);
    return plan;
}

// Only Entity and ScriptText matches whose entity still exists give a line; editor state such as
// the scene path or browser history is not a user. Project-file users follow the open scene's.
std::vector<std::string> PathReferenceUsers(const PathReferencePlan& plan) {
    std::vector<std::string> users;
    for (const PathReferenceMatch& m : plan.matches) {
        const Entity* e = GetEnt(m.entityId);
        if (!e) continue;
        std::string what;
        if (m.kind == PathReferenceMatch::Entity) what = kEntityPathFields[m.index].label;
        else if (m.kind == PathReferenceMatch::ScriptText) {
            auto meta = g_scriptMeta.find(e->id);
            // The script metadata is looked up again, so an entity whose metadata is gone or an
            // out-of-range index is left out.
            if (meta == g_scriptMeta.end() || m.index >= size_t(kMaxScriptFields)) continue;
            what = "export " + std::string(meta->second.fields[m.index].fieldName);
        } else {
            continue;
        }
        users.push_back(std::string(e->name) + " (" + what + ") in the open scene");
    }
    for (const std::string& u : ProjectFileReferenceUsers(plan.files)) users.push_back(u);
    return users;
}

// Candidates go from shortest to longest and the first that fits and resolves to the same file
// wins. Example for a relatively stored script whose new file is Assets/Scripts/ai/enemy.lua:
// "ai/enemy.lua", then "Scripts/ai/enemy.lua", then the absolute path.
std::string NewStoredPath(const std::string& stored, const std::string& newAbs, bool script, size_t fieldSize) {
    std::vector<std::string> forms;
    // A value starting with '/' is absolute, and it or an empty value only ever gets the absolute
    // form.
    if (!stored.empty() && stored[0] != '/') {
        const std::string rel = ProjectRelativeAssetPath(newAbs.c_str());
        // An unchanged result means no relative form exists, so only the absolute path remains a
        // candidate.
        if (rel != newAbs) {
            const char* kScripts = "Scripts/";
            if (script && rel.rfind(kScripts, 0) == 0) forms.push_back(rel.substr(std::strlen(kScripts)));
            forms.push_back(rel);
        }
    }
    forms.push_back(newAbs);
    const std::string want = NormalizePathBestEffort(newAbs);
    for (const std::string& f : forms) {
        // The form must be shorter than fieldSize to leave room for the terminating zero.
        if (f.size() >= fieldSize) continue;
        // A relative form counts only when it leads back to the same file.
        if (f == newAbs || NormalizePathBestEffort(ResolveStored(f.c_str(), script)) == want) return f;
    }
    return std::string();
}

int ApplyPathReferences(const PathReferencePlan& plan, const std::string& to) {
    int changed = 0;
    bool entityRefs = false;
    for (const PathReferenceMatch& m : plan.matches) {
        // Example: to "/p/Assets/art" and suffix "/a.png" give "/p/Assets/art/a.png".
        const std::string value = to + m.suffix;
        switch (m.kind) {
        case PathReferenceMatch::ScenePath:
            changed += SetPathField(g_scenePath, sizeof g_scenePath, value, "open scene") ? 1 : 0;
            break;
        case PathReferenceMatch::SelectedFile:
            changed += SetPathField(g_selFilePath, sizeof g_selFilePath, value, "selection") ? 1 : 0;
            break;
        case PathReferenceMatch::ScriptEditorFile:
            // The script editor keeps its file under one spelling (links resolved).
            changed += SetPathField(g_scriptEditorPath, sizeof g_scriptEditorPath, NormalizePathBestEffort(value),
                                    "script editor")
                           ? 1
                           : 0;
            break;
        case PathReferenceMatch::RecentScript:
            // The bounds check skips a slot that has gone since the plan was made instead of
            // writing out of range.
            if (m.index < g_recentScriptFiles.size()) {
                g_recentScriptFiles[m.index] = value;
                ++changed;
            }
            break;
        // Browser locations follow the move but are not added to the count.
        case PathReferenceMatch::BrowserDir: g_projectBrowser.curDir = value; break;
        case PathReferenceMatch::BrowserBack:
            if (m.index < g_projectBrowser.navBack.size()) g_projectBrowser.navBack[m.index] = value;
            break;
        case PathReferenceMatch::BrowserFwd:
            if (m.index < g_projectBrowser.navFwd.size()) g_projectBrowser.navFwd[m.index] = value;
            break;
        case PathReferenceMatch::Entity: entityRefs = true; break;
        }
    }
    // ScriptText matches are entity data too, so they also send the work into the undoable edit.
    for (const PathReferenceMatch& m : plan.matches)
        if (m.kind == PathReferenceMatch::ScriptText) entityRefs = true;
    if (entityRefs) {
        // Every entity and export rewrite happens inside this one edit; the lambda reports whether
        // it changed anything and adds its own count to changed.
        RecordUndoableEdit("Update References", [&] {
            int n = 0;
            for (const PathReferenceMatch& m : plan.matches) {
                if (m.kind == PathReferenceMatch::ScriptText) {
                    auto meta = g_scriptMeta.find(m.entityId);
                    if (meta == g_scriptMeta.end() || m.index >= size_t(kMaxScriptFields)) continue;
                    char* dst = meta->second.fields[m.index].stringValue;
                    // A field whose text differs from the value seen at find time was changed
                    // meanwhile and is left alone.
                    if (m.stored != dst) continue;
                    const std::string stored = NewStoredPath(m.stored, to + m.suffix, false, sizeof(ScriptField::stringValue));
                    // An export whose new form does not fit, or is already the same, is skipped
                    // without a log, unlike entity fields.
                    if (stored.empty() || stored == dst) continue;
                    std::memcpy(dst, stored.c_str(), stored.size() + 1);
                    ++n;
                    continue;
                }
                if (m.kind != PathReferenceMatch::Entity) continue;
                Entity* e = GetEnt(m.entityId);
                if (!e) continue;
                const EntityPathField& field = kEntityPathFields[m.index];
                char* dst = field.get(*e);
                if (m.stored != dst) continue;
                const std::string stored = NewStoredPath(m.stored, to + m.suffix, field.script, field.size);
                if (stored.empty()) {
                    Log(3, "Reference of %s not updated, the new path is too long: %s", e->name,
                        (to + m.suffix).c_str());
                    continue;
                }
                if (stored == dst) continue;
                std::memcpy(dst, stored.c_str(), stored.size() + 1);
                // The exported values belong to the file, which only moved.
                if (field.script) {
                    auto meta = g_scriptMeta.find(e->id);
                    if (meta != g_scriptMeta.end() && m.stored == meta->second.scriptPath)
                        CopyPathField(meta->second.scriptPath, stored);
                }
                ++n;
            }
            changed += n;
            return n > 0;
        });
    }
    // Other scene and material files are rewritten on disk; their reference count joins the total
    // and their file count only appears in the log.
    const ProjectFileRewrite files = ApplyProjectFileReferences(plan.files, to);
    changed += files.references;
    // When nothing changed, nothing is logged and the window title is not refreshed.
    if (changed > 0) {
        if (files.files > 0)
            Log(2, "Updated %d reference%s to %s (%d file%s changed)", changed, changed == 1 ? "" : "s", to.c_str(),
                files.files, files.files == 1 ? "" : "s");
        else Log(2, "Updated %d reference%s to %s", changed, changed == 1 ? "" : "s", to.c_str());
        UpdateWindowTitle();
    }
    return changed;
}
