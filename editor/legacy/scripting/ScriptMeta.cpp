/*
 * Builds and caches, per entity, the exported script fields the inspector shows. EnsureScriptMeta
 * keeps g_scriptMeta in step with each entity's script path: it parses the file's exports through
 * ParseScriptExports and keeps old values where a field's name, position and type still match. A
 * script that cannot be found or parsed goes into g_scriptLookupFailures. Until one of its
 * candidate files' stamps changes, later lookups return early, and at most once a second they stat
 * the candidates again.
 */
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

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/ScriptPaths.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneLimits.h"

namespace sc = korvane::scripting;

namespace {

// Copies the candidate paths out in the order ScriptCandidatesIn gives them; TryOpenScript takes
// the first that opens.
std::vector<std::string> ScriptCandidates(const char* scriptPath) {
    std::vector<std::string> out;
    for (ScriptCandidate& c : ScriptCandidatesIn(scriptPath, g_projectRoot, g_assetRoot)) out.push_back(std::move(c.path));
    return out;
}

// Scripts that could not be found or read, keyed by roots and stored path.
// The stamps are those of every candidate when the lookup failed; while they
// stay the same, the lookup fails again without opening anything.
struct ScriptLookupFailure {
    std::vector<int64_t> stamps;
    // Steady-clock seconds before which the failure is trusted without checking the files again.
    double nextCheck = 0.0;
};
std::unordered_map<std::string, ScriptLookupFailure> g_scriptLookupFailures;

double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The roots are part of the key, so switching project or asset root never reuses an old failure.
// '\n' separates the parts.
std::string FailureKey(const char* scriptPath) {
    return std::string(g_projectRoot) + '\n' + g_assetRoot + '\n' + scriptPath;
}

std::vector<int64_t> CandidateStamps(const char* scriptPath) {
    std::vector<int64_t> stamps;
    for (const std::string& c : ScriptCandidates(scriptPath)) stamps.push_back(LoadFailureMemo::FileStamp(c));
    return stamps;
}

// Within the one-second window the answer is "failed" without any file access. After it, unchanged
// stamps extend the window by a second. Changed stamps drop the entry so the caller tries the
// lookup again.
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

// Candidates too long for out are skipped, not cut short; the first candidate that opens as a
// regular file is copied, terminator included.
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
    // Reached only by a value outside the listed enumerators, which is shown as a float field.
    return ScriptFieldType_Float;
}

// A failed lookup or parse leaves meta untouched and is remembered. On success the fields are
// rebuilt from scratch, and exports past kMaxScriptFields are dropped.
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

// An entity without a script loses its entry. A parsed entry for the same path is kept as it is.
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
    // A new entry is one more entity with script fields: never past what a
    // scene file may hold (said once per entity; its fields stay hidden).
    if (it == g_scriptMeta.end()) {
        // Records which entities were already reported, so a scene that stays full logs each
        // entity once; an entity is removed again once it gets an entry.
        static EntityIdSet s_refused;
        std::string why;
        if (!SceneCanGrow(0, 1, &why)) {
            if (s_refused.insert(entityId).second) Log(4, "%s shows no script fields: %s", e->name, why.c_str());
            return;
        }
        s_refused.erase(entityId);
    }
    ScriptMeta fresh;
    ParseScriptExports(e->script.scriptPath, fresh);
    // A failed reparse keeps the existing entry and its values. An entity without an entry still
    // gets an empty, unparsed one below, and the failure memo throttles how often it is retried.
    if (!fresh.parsed && it != g_scriptMeta.end()) return;
    // Values carry over only when the path is unchanged. Fields are matched by index, so a field
    // moved up by one loses its value.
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

// Counts ';'-separated options, capped at 32: "a;b;c" gives 3, and an empty or null string gives
// 0.
int ScriptChoiceOptionCount(const char* options) {
    if (!options || !options[0]) return 0;
    int n = 1;
    for (const char* p = options; *p; ++p)
        if (*p == ';') ++n;
    return n > 32 ? 32 : n;
}

// The value must be a whole number from 0 to count - 1, otherwise the index is 0. With 3 options:
// 2.0 gives 2, while 3.0, 1.5 and NaN give 0.
int ScriptFieldChoiceIndex(const ScriptField& f) {
    float v = f.fieldValue;
    int count = ScriptChoiceOptionCount(f.extraText);
    if (!std::isfinite(v) || v < 0.0f || v >= float(count) || v != std::floor(v)) return 0;
    return int(v);
}

// The range is checked before the cast so the conversion is always defined: 12.0 gives 12, while
// 12.5, NaN or 3e9 give -1.
int32_t ScriptFieldEntityId(const ScriptField& f) {
    float v = f.fieldValue;
    if (!std::isfinite(v) || v != std::floor(v) || v < -2147483648.0f || v >= 2147483648.0f) return -1;
    return int32_t(v);
}

void ForgetScriptLookupFailures() { g_scriptLookupFailures.clear(); }

