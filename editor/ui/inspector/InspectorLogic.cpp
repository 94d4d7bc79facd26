/*
 * Holds the inspector's non-drawing logic: size and colour helpers, the Add Component table and
 * its search, script-field display helpers, entity reference lists, recursive folder scans, and
 * the linking of materials and scripts with path checks. The Add Component functions all go
 * through one table and PresenceFlag, which maps each kind to the entity's has-flag.
 * ScanAssetFiles is the entry point for the pickers' folder walks; it shares one entry budget
 * across the recursion and counts folder opens and entry reads in g_assetScanCalls.
 * NoteMissingReference keeps a process-wide set, so each missing path is logged once until it
 * resolves again.
 */
#include "editor/ui/inspector/InspectorLogic.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/play/Liquids.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/common/EditorHooks.h"

// Counts each directory open attempt within the depth limit and each entry read, across all scans.
// It is never reset here.
uint64_t g_assetScanCalls = 0;

// The thresholds are binary: 1536 gives "Size: 1.5 KB" and 1048576 gives "Size: 1.0 MB". Negative
// values fall into the bytes branch.
std::string FormatFileSize(long long bytes) {
    char buf[64];
    if (bytes < 1024) std::snprintf(buf, sizeof(buf), "Size: %lld B", bytes);
    else if (bytes < 1048576) std::snprintf(buf, sizeof(buf), "Size: %.1f KB", double(bytes) / 1024.0);
    else std::snprintf(buf, sizeof(buf), "Size: %.1f MB", double(bytes) / 1048576.0);
    return buf;
}

// Blends each 8-bit channel of a and b linearly. t is clamped to [0,1], and NaN becomes 0 because
// !(t > 0) catches it. The result is truncated, not rounded: mixing 0x00 and 0xFF at t = 0.5 gives
// 0x7F.
uint32_t MixImU32(uint32_t a, uint32_t b, float t) {
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        uint32_t c = uint32_t(ca + (cb - ca) * t);
        out |= (c & 0xFF) << shift;
    }
    return out;
}

// Falls back to the entity of the last selected id when nothing is selected now.
Entity* GetAssignableEntity() {
    if (Entity* e = GetSel()) return e;
    return GetEnt(g_lastEntitySelId);
}

// Indexed by AddComponentEntry::category, 0 to 2.
const char* const kAddComponentCategories[3] = {"Rendering", "Physics", "Logic & UI"};

// Tags are extra lowercase search words matched together with the label. Category order, then
// table order, is the order in which the menu lists entries.
const AddComponentEntry kAddComponentEntries[12] = {
    {0, "Mesh Renderer", "model mesh renderer 3d", "Add Mesh Renderer", AddComponentKind::Mesh},
    {0, "Material", "surface pbr texture shader", "Add Material", AddComponentKind::Material},
    {0, "Light", "directional point spot illumination shadows", "Add Light", AddComponentKind::Light},
    {0, "Camera", "view render game camera", "Add Camera", AddComponentKind::Camera},
    {0, "Particle Emitter", "vfx particles fire smoke sparks", "Add Particle Emitter", AddComponentKind::Particles},
    {0, "Liquid / Water", "water lava ocean fluid", "Add Liquid Component", AddComponentKind::Liquid},
    {1, "Rigid Body", "physics mass gravity velocity", "Add Rigid Body", AddComponentKind::RigidBody},
    {1, "Collider", "box sphere capsule mesh trigger", "Add Collider", AddComponentKind::Collider},
    {2, "Script", "fs lua code gameplay", "Add Script", AddComponentKind::Script},
    {2, "Audio Source", "sound music spatial audio", "Add Audio Source", AddComponentKind::Audio},
    {2, "Canvas", "ui screen overlay world canvas", "Add Canvas", AddComponentKind::Canvas},
    {2, "UI Element", "text image button slider panel", "Add UI Element", AddComponentKind::UI},
};

namespace {

// Every enum value has a case; the trailing return only covers a value outside the enum.
bool* PresenceFlag(Entity& e, AddComponentKind kind) {
    switch (kind) {
    case AddComponentKind::Mesh: return &e.hasMesh;
    case AddComponentKind::Material: return &e.hasMaterial;
    case AddComponentKind::Light: return &e.hasLight;
    case AddComponentKind::Camera: return &e.hasCamera;
    case AddComponentKind::Particles: return &e.hasParticles;
    case AddComponentKind::Liquid: return &e.hasLiquid;
    case AddComponentKind::RigidBody: return &e.hasRigidBody;
    case AddComponentKind::Collider: return &e.hasCollider;
    case AddComponentKind::Script: return &e.hasScript;
    case AddComponentKind::Audio: return &e.hasAudio;
    case AddComponentKind::Canvas: return &e.hasCanvas;
    case AddComponentKind::UI: return &e.hasUI;
    }
    return &e.hasMesh;
}

std::string Lower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool EntityHasComponent(const Entity& e, AddComponentKind kind) {
    // The const_cast is used only to read the flag.
    return *PresenceFlag(const_cast<Entity&>(e), kind);
}

// This is a case-insensitive substring match over "label tags". For example, "Smoke" matches
// Particle Emitter through its tags, and a null or empty search matches every entry.
bool AddComponentMatches(const AddComponentEntry& entry, const char* search) {
    if (!search || !search[0]) return true;
    std::string hay = Lower(entry.label) + " " + Lower(entry.tags);
    return hay.find(Lower(search)) != std::string::npos;
}

bool AddComponentListed(const Entity& e, const AddComponentEntry& entry, const char* search) {
    return !EntityHasComponent(e, entry.kind) && AddComponentMatches(entry, search);
}

// Returns indices with categories outer and table index inner, skipping components the entity
// already has. The highlight index counts in this order.
std::vector<int> AddComponentListedOrder(const Entity& e, const char* search) {
    std::vector<int> order;
    for (int cat = 0; cat < 3; ++cat)
        for (int i = 0; i < int(std::size(kAddComponentEntries)); ++i)
            if (kAddComponentEntries[i].category == cat && AddComponentListed(e, kAddComponentEntries[i], search))
                order.push_back(i);
    return order;
}

// The highlight is clamped into range, so a value past the end picks the last listed entry and a
// negative one the first. Returns -1 when nothing is listed.
int AddComponentEnterChoice(const Entity& e, const char* search, int highlight) {
    const std::vector<int> order = AddComponentListedOrder(e, search);
    if (order.empty()) return -1;
    return order[size_t(std::clamp(highlight, 0, int(order.size()) - 1))];
}

// Material and Liquid also fill in default values; every other kind only sets the flag.
void AddComponentToEntity(Entity& e, AddComponentKind kind) {
    *PresenceFlag(e, kind) = true;
    if (kind == AddComponentKind::Material) EnsureMaterialDefaults(e.material);
    if (kind == AddComponentKind::Liquid) ApplyLiquidMaterialDefaults(e);
}

// Reads at most 62 characters and capitalises the first. It adds a space before every capital and
// before a digit that follows a letter: "maxHealth2" becomes "Max Health 2", and "HP" becomes "H
// P".
std::string ScriptFieldDisplayName(const char* fieldName) {
    std::string out;
    if (!fieldName) return out;
    size_t n = strnlen(fieldName, 62);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(fieldName[i]);
        if (i == 0) {
            out.push_back(char(std::toupper(c)));
            continue;
        }
        unsigned char prev = static_cast<unsigned char>(fieldName[i - 1]);
        if (std::isupper(c) || (std::isdigit(c) && std::isalpha(prev))) out.push_back(' ');
        out.push_back(char(c));
    }
    return out;
}

// Splits on ';' and keeps empty pieces, up to 32 options. For example, "a;;b" gives "a", "" and
// "b", and a trailing ';' adds an empty last option.
std::vector<std::string> ScriptChoiceOptions(const char* options) {
    std::vector<std::string> out;
    if (!options || !options[0]) return out;
    const char* start = options;
    for (const char* p = options;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (out.size() < 32) out.emplace_back(start, size_t(p - start));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return out;
}

// "None" with id -1 always comes first, and the list holds at most 128 entries including it.
// Disabled entities are skipped. The filters "camera", "light" and "mesh" require that component;
// any other string lists everything.
std::vector<EntityRefCandidate> EntityRefCandidates(const char* filter) {
    std::vector<EntityRefCandidate> out;
    out.push_back({-1, "None"});
    std::string f = filter ? filter : "";
    for (const Entity& e : g_ents) {
        if (out.size() >= 128) break;
        if (!e.enabled) continue;
        if (f == "camera" && !e.hasCamera) continue;
        if (f == "light" && !e.hasLight) continue;
        if (f == "mesh" && !e.hasMesh) continue;
        out.push_back({e.id, e.name});
    }
    return out;
}

namespace {

// One budget is shared by the whole recursion, so the entry limit counts every folder of one scan
// together.
struct ScanBudget {
    size_t entries = 0;
};

void ScanDir(const std::string& dir, const std::string& prefix, std::vector<std::string>& paths,
             std::vector<std::string>& labels, const std::function<bool(const char*)>& filter, int depth,
             ScanBudget& budget) {
    if (depth > kMaxAssetScanDepth) return;
    ++g_assetScanCalls;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        ++g_assetScanCalls;
        // Once the budget is exceeded this folder stops, and each enclosing folder also stops at
        // its next entry, because every read raises the count further.
        if (++budget.entries > kMaxAssetScanEntries) break;
        const char* name = ent->d_name;
        // Skips hidden names, including "." and "..", which would otherwise recurse into the
        // folder itself or its parent.
        if (name[0] == '.') continue;
        std::string full = dir + "/" + name;
        std::string rel = prefix.empty() ? std::string(name) : prefix + "/" + name;
        // lstat: a link to a folder is not followed (no loops); a link to a
        // file is listed like the file.
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ScanDir(full, rel, paths, labels, filter, depth + 1, budget);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            // A link counts only when it resolves to a regular file; broken links and links to
            // anything else are dropped.
            if (stat(full.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        // The filter sees only the file name, not the relative path. Labels start out equal to the
        // relative path.
        if (filter && !filter(name)) continue;
        paths.push_back(rel);
        labels.push_back(rel);
    }
    closedir(d);
}

} // namespace

void ScanAssetFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& paths,
                    std::vector<std::string>& labels, const std::function<bool(const char*)>& filter) {
    ScanBudget budget;
    ScanDir(dir, prefix, paths, labels, filter, 0, budget);
}

void ScanScriptFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& paths,
                     std::vector<std::string>& labels) {
    ScanAssetFiles(dir, prefix, paths, labels, [](const char* n) { return IsScriptAsset(n); });
}

// Sorts both vectors by label while keeping each path with its label. The sort is stable, so equal
// labels keep their scan order.
void SortByLabel(std::vector<std::string>& paths, std::vector<std::string>& labels) {
    std::vector<size_t> order(labels.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return labels[a] < labels[b]; });
    std::vector<std::string> p, l;
    p.reserve(order.size());
    l.reserve(order.size());
    for (size_t i : order) {
        p.push_back(std::move(paths[i]));
        l.push_back(std::move(labels[i]));
    }
    paths = std::move(p);
    labels = std::move(l);
}

// On success m becomes the loaded material with rel stored and defaults filled in. If the file
// cannot be read, m is still replaced by the fresh material with rel and defaults, and false is
// returned. A rel too long for the field leaves m untouched.
bool ApplyMaterialAssetChoice(Material& m, const char* rel) {
    Material fresh;
    if (!rel || !rel[0]) {
        // "None": the material becomes inline again, with its values.
        m.path[0] = '\0';
        return true;
    }
    if (!CopyPathField(fresh.path, rel)) {
        Log(4, "Material path too long: %s", rel);
        return false;
    }
    std::string resolved = ResolveProjectAssetPath(rel);
    bool ok = LoadMaterialAsset(resolved.c_str(), fresh);
    // Written again after the load, so the stored path is rel whatever the load left in the field.
    CopyPathField(fresh.path, rel);
    EnsureMaterialDefaults(fresh);
    if (!ok) Log(3, "Material asset could not be read: %s", resolved.c_str());
    m = fresh;
    return ok;
}

bool InspectorAttachAsset(Entity& e, const char* path) {
    if (!path || !path[0]) return false;
    // When the hook is set, it handles every kind of asset and its result is returned as is.
    if (g_editorHooks.attachAssetToEntity) return g_editorHooks.attachAssetToEntity(e, path);
    // Without the asset hook the inspector links what it can itself: scripts
    // and materials, stored relative to the assets folder.
    std::string rel = ProjectRelativeAssetPath(path);
    if (rel.empty()) rel = path;
    if (IsScriptAsset(path)) {
        // Scripts under Assets/Scripts are stored as the picker stores them;
        // any other keeps its full path, which the script lookup tries last.
        std::string scriptRel = path;
        const char* kScripts = "Scripts/";
        // For example, rel "Scripts/ai/enemy.lua" is stored as "ai/enemy.lua".
        if (rel.rfind(kScripts, 0) == 0) scriptRel = rel.substr(std::strlen(kScripts));
        if (!CopyPathField(e.script.scriptPath, scriptRel)) {
            Log(4, "Script path too long: %s", path);
            return false;
        }
        e.hasScript = true;
        // Drops the entity's cached script metadata after the path changes.
        g_scriptMeta.erase(e.id);
        Log(2, "Script linked to %s: %s", e.name, path);
        return true;
    }
    if (IsMaterialAsset(path)) {
        // Works on a copy because ApplyMaterialAssetChoice overwrites its argument even when the
        // load fails, which would otherwise clobber e.material.
        Material m = e.material;
        if (!ApplyMaterialAssetChoice(m, rel.c_str())) return false;
        e.material = m;
        e.hasMaterial = true;
        Log(2, "Material linked to %s: %s", e.name, path);
        return true;
    }
    return false;
}

bool MaterialSaveTarget(const char* path, std::string& out) {
    // Rejects URLs, files that are not materials and an unset project root. A relative path is
    // resolved through the project before it is checked.
    if (!path || !path[0] || std::strstr(path, "://") || !IsMaterialAsset(path) || !g_projectRoot[0]) return false;
    const std::string target = NormalizePathBestEffort(path[0] == '/' ? std::string(path) : ResolveProjectAssetPath(path));
    const std::string root = NormalizePathBestEffort(g_projectRoot);
    // The target must lie strictly below the root at a '/' boundary: with root "/p/game", both
    // "/p/gamer/x.mat" and "/p/game" itself are rejected.
    if (target.size() <= root.size() + 1 || target.compare(0, root.size(), root) != 0 || target[root.size()] != '/')
        return false;
    // The folder it lands in, links resolved, must still be the project's.
    if (!RealPathInside(PathDirname(target), g_projectRoot)) return false;
    out = target;
    return true;
}

// Returns empty when the reference is empty or resolves to an existing path. Scripts use the
// editor's script lookup and other assets use the project lookup.
std::string MissingReferenceText(const char* stored, bool script) {
    if (!stored || !stored[0]) return std::string();
    const std::string resolved = script ? ResolveEditorScriptPath(stored) : ResolveProjectAssetPath(stored);
    if (!resolved.empty() && PathExistsPlain(resolved)) return std::string();
    return std::string("Missing: ") + stored;
}

void NoteMissingReference(const char* stored, bool script, const char* who) {
    // A path is erased once it resolves again, so losing it later logs it anew.
    static std::set<std::string> s_said;
    if (!stored || !stored[0]) return;
    const std::string text = MissingReferenceText(stored, script);
    if (text.empty()) {
        s_said.erase(stored);
        return;
    }
    if (!s_said.insert(stored).second) return;
    Log(3, "%s (used by %s)", text.c_str(), who && who[0] ? who : "the selection");
}
