#include "editor/legacy/scripting/ScriptMeta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/scene/EntityStore.h"

namespace sc = korvane::scripting;

namespace {

const char* const kScriptPrefixes[] = {"Assets/Scripts/", "Scripts/", "scripts/", "scripts/kelmar/"};

struct ScriptCandidate {
    std::string path;
    bool projectRoot = false;  // found under the project root (else the engine's)
};

// Every place TryOpenScript looks, in its order, for the given roots.
std::vector<ScriptCandidate> ScriptCandidatesIn(const char* scriptPath, const std::string& projectRoot,
                                                const std::string& assetRoot) {
    std::vector<ScriptCandidate> out;
    const std::string roots[] = {projectRoot, assetRoot};
    for (int r = 0; r < 2; ++r) {
        const std::string& root = roots[r];
        if (root.empty()) continue;
        for (const char* prefix : kScriptPrefixes) out.push_back({root + "/" + prefix + scriptPath, r == 0});
        // Attached scripts are stored relative to the assets folder.
        if (r == 0 && scriptPath[0] != '/') out.push_back({root + "/Assets/" + scriptPath, true});
    }
    if (scriptPath[0] == '/') out.push_back({scriptPath, false});
    return out;
}

std::vector<std::string> ScriptCandidates(const char* scriptPath) {
    std::vector<std::string> out;
    for (ScriptCandidate& c : ScriptCandidatesIn(scriptPath, g_projectRoot, g_assetRoot)) out.push_back(std::move(c.path));
    return out;
}

// Non-blocking, so a FIFO under a script's name cannot hang the editor.
bool OpensAsRegularFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// Scripts that could not be found or read, keyed by roots and stored path.
// The stamps are those of every candidate when the lookup failed; while they
// stay the same, the lookup fails again without opening anything.
struct ScriptLookupFailure {
    std::vector<int64_t> stamps;
    double nextCheck = 0.0;
};
std::unordered_map<std::string, ScriptLookupFailure> g_scriptLookupFailures;

double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string FailureKey(const char* scriptPath) {
    return std::string(g_projectRoot) + '\n' + g_assetRoot + '\n' + scriptPath;
}

std::vector<int64_t> CandidateStamps(const char* scriptPath) {
    std::vector<int64_t> stamps;
    for (const std::string& c : ScriptCandidates(scriptPath)) stamps.push_back(LoadFailureMemo::FileStamp(c));
    return stamps;
}

bool KnownLookupFailure(const std::string& key, const char* scriptPath) {
    auto it = g_scriptLookupFailures.find(key);
    if (it == g_scriptLookupFailures.end()) return false;
    double now = NowSeconds();
    if (now < it->second.nextCheck) return true;
    if (CandidateStamps(scriptPath) == it->second.stamps) {
        it->second.nextCheck = now + 1.0;
        return true;
    }
    g_scriptLookupFailures.erase(it);
    return false;
}

void RememberLookupFailure(const std::string& key, const char* scriptPath) {
    g_scriptLookupFailures[key] = ScriptLookupFailure{CandidateStamps(scriptPath), NowSeconds() + 1.0};
}

} // namespace

bool IsScriptAsset(const char* path) {
    if (!path) return false;
    std::string e = Ext(path);
    return e == ".fs" || e == ".lua" || e == ".py" || e == ".cs";
}

bool TryOpenScript(const char* scriptPath, char* out, size_t outSize) {
    if (!scriptPath || !scriptPath[0] || !out || outSize == 0) return false;
    for (const std::string& c : ScriptCandidates(scriptPath)) {
        if (c.size() + 1 > outSize) continue;
        if (!OpensAsRegularFile(c)) continue;
        std::memcpy(out, c.c_str(), c.size() + 1);
        return true;
    }
    return false;
}

int32_t ScriptFieldTypeFromExport(sc::ScriptExportType type) {
    switch (type) {
    case sc::ScriptExportType::Float: return ScriptFieldType_Float;
    case sc::ScriptExportType::Int: return ScriptFieldType_Int;
    case sc::ScriptExportType::Bool: return ScriptFieldType_Bool;
    case sc::ScriptExportType::String: return ScriptFieldType_Text;
    case sc::ScriptExportType::Color: return ScriptFieldType_Color;
    case sc::ScriptExportType::Vec3: return ScriptFieldType_Vector;
    case sc::ScriptExportType::Enum: return ScriptFieldType_Choice;
    case sc::ScriptExportType::EntityRef: return ScriptFieldType_Entity;
    }
    return ScriptFieldType_Float;
}

void ParseScriptExports(const char* scriptPath, ScriptMeta& meta) {
    if (!scriptPath || !scriptPath[0]) return;
    const std::string key = FailureKey(scriptPath);
    if (KnownLookupFailure(key, scriptPath)) return;
    char resolved[4096];
    if (!TryOpenScript(scriptPath, resolved, sizeof(resolved))) {
        RememberLookupFailure(key, scriptPath);
        return;
    }
    auto doc = sc::ParseScriptExportsFromFile(resolved);
    if (!doc.ok()) {
        RememberLookupFailure(key, scriptPath);
        return;
    }
    meta.fieldCount = 0;
    CopyTextField(meta.scriptPath, scriptPath);
    for (const sc::ScriptExportField& f : doc.value().fields) {
        if (meta.fieldCount >= kMaxScriptFields) break;
        ScriptField& s = meta.fields[meta.fieldCount++];
        s = ScriptField();
        CopyTextField(s.fieldName, f.name);
        s.fieldType = ScriptFieldTypeFromExport(f.type);
        s.fieldValue = f.value;
        CopyTextField(s.stringValue, f.stringValue);
        for (int k = 0; k < 4; ++k) s.vectorValue[k] = f.vectorValue[size_t(k)];
        CopyTextField(s.extraText, f.extraText);
    }
    meta.parsed = true;
}

void EnsureScriptMeta(int32_t entityId) {
    Entity* e = GetEnt(entityId);
    auto it = g_scriptMeta.find(entityId);
    if (!e || !e->hasScript || !e->script.scriptPath[0]) {
        if (it != g_scriptMeta.end()) g_scriptMeta.erase(it);
        return;
    }
    if (it != g_scriptMeta.end() && it->second.parsed &&
        std::strcmp(it->second.scriptPath, e->script.scriptPath) == 0)
        return;
    ScriptMeta fresh;
    ParseScriptExports(e->script.scriptPath, fresh);
    if (!fresh.parsed && it != g_scriptMeta.end()) return;
    if (it != g_scriptMeta.end() && std::strcmp(it->second.scriptPath, fresh.scriptPath) == 0) {
        const ScriptMeta& old = it->second;
        int n = std::min(std::min(old.fieldCount, fresh.fieldCount), kMaxScriptFields);
        for (int i = 0; i < n; ++i) {
            // A value survives only where the field kept its name, position and type.
            if (std::strcmp(old.fields[i].fieldName, fresh.fields[i].fieldName) == 0 &&
                old.fields[i].fieldType == fresh.fields[i].fieldType)
                fresh.fields[i] = old.fields[i];
        }
    }
    g_scriptMeta[entityId] = fresh;
}

int ScriptChoiceOptionCount(const char* options) {
    if (!options || !options[0]) return 0;
    int n = 1;
    for (const char* p = options; *p; ++p)
        if (*p == ';') ++n;
    return n > 32 ? 32 : n;
}

int ScriptFieldChoiceIndex(const ScriptField& f) {
    float v = f.fieldValue;
    int count = ScriptChoiceOptionCount(f.extraText);
    if (!std::isfinite(v) || v < 0.0f || v >= float(count) || v != std::floor(v)) return 0;
    return int(v);
}

int32_t ScriptFieldEntityId(const ScriptField& f) {
    float v = f.fieldValue;
    if (!std::isfinite(v) || v != std::floor(v) || v < -2147483648.0f || v >= 2147483648.0f) return -1;
    return int32_t(v);
}

void ForgetScriptLookupFailures() { g_scriptLookupFailures.clear(); }

namespace {

bool HasDotDotPart(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

std::string RealPathOf(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

bool Inside(const std::string& path, const std::string& dir) {
    if (dir.empty() || path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    return dir.back() == '/' || path[dir.size()] == '/';
}

}  // namespace

bool ResolveRunnableScript(const char* scriptPath, const std::string& projectRoot, const std::string& assetRoot,
                           RunnableScript* out, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!scriptPath || !scriptPath[0]) return refuse("no script path");
    if (scriptPath[0] == '/' || scriptPath[0] == '~') return refuse("absolute script paths are not run; store it relative to the project");
    if (HasDotDotPart(scriptPath)) return refuse("script paths must not contain \"..\"");
    const std::string realProject = projectRoot.empty() ? std::string() : RealPathOf(projectRoot);
    const std::string realEngine = assetRoot.empty() ? std::string() : RealPathOf(assetRoot + "/scripts");
    bool leadsOut = false;
    for (const ScriptCandidate& c : ScriptCandidatesIn(scriptPath, projectRoot, assetRoot)) {
        if (!OpensAsRegularFile(c.path)) continue;
        // Links are followed: the file itself must lie in the project, or,
        // for the engine's candidates, in the engine's scripts folder.
        const std::string real = RealPathOf(c.path);
        if (!Inside(real, c.projectRoot ? realProject : realEngine)) {
            leadsOut = true;
            continue;
        }
        if (out) {
            const std::string& root = c.projectRoot ? projectRoot : assetRoot;
            out->path = c.path;
            out->relPath = c.path.substr(root.size() + 1);
            out->inProject = c.projectRoot;
        }
        return true;
    }
    return refuse(leadsOut ? "the script file lies outside the project" : "script file not found");
}
