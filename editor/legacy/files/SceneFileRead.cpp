// Scene file: the reader (LoadScene with every older line form),
// SceneFileLooksComplete and NewScene.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/base/TextLines.h"
#include "editor/legacy/scene/Undo.h"
#include "engine/platform/FileSystem.h"

namespace {

// Reads a scene-sized regular file; on failure why holds the reason.
bool ReadSceneText(const char* path, std::string& out, std::string& why) {
    int err = 0;
    const auto r = korvane::platform::ReadRegularFile(path, kSceneMaxBytes, out, &err);
    if (r == korvane::platform::FileReadError::None) return true;
    why = korvane::platform::DescribeFileReadError(r, err, kSceneMaxBytes);
    // Reasons of our own name the file; the system's texts stand alone.
    if (r == korvane::platform::FileReadError::NotRegular || r == korvane::platform::FileReadError::TooLarge) {
        why += ": ";
        why += path;
    }
    return false;
}

bool IsSceneKeyword(std::string_view key) {
    static const std::string_view kKeys[] = {
        "scene", "engine", "scene_state", "physics", "entity", "end", "transform", "mesh", "rb",
        "collider", "script", "scriptmeta", "scriptfield", "material", "light", "camera", "particles",
        "particlefx", "liquid", "audio", "canvas", "ui", "prefab", "prefablink", "overrides"};
    for (std::string_view k : kKeys) {
        if (k == key) return true;
    }
    return false;
}

// Calls fn(line) for each line, or tooLong() for one longer than kSceneMaxLine.
template <typename LineFn, typename LongFn>
void ForEachLine(const std::string& text, LineFn fn, LongFn tooLong) {
    ForEachTextLine(text, [&](std::string_view line) {
        if (line.size() > kSceneMaxLine) tooLong();
        else fn(line);
    });
}

// The first blank-delimited word of a record line; rest is left after it.
std::string_view LineKeyword(std::string_view line, SceneLineCursor& rest) {
    rest = SceneLineCursor(line);
    SceneSkipBlanks(rest);
    const char* kb = rest.p;
    while (rest.p < rest.end && *rest.p != ' ' && *rest.p != '\t') ++rest.p;
    return std::string_view(kb, static_cast<size_t>(rest.p - kb));
}

// Entity lines, and entities with script records, counted before anything is
// built, so a file over the limits is refused without the memory it asks for.
struct SceneRecordCounts {
    size_t entities = 0;
    size_t scripted = 0;
};
SceneRecordCounts CountSceneRecords(const std::string& text) {
    SceneRecordCounts n;
    bool open = false, scripted = false;
    ForEachLine(
        text,
        [&](std::string_view line) {
            if (line.empty() || line[0] == '#') return;
            SceneLineCursor rest;
            const std::string_view key = LineKeyword(line, rest);
            if (key == "entity") {
                ++n.entities;
                open = true;
                scripted = false;
            } else if (key == "end") {
                open = false;
            } else if (open && !scripted && (key == "scriptmeta" || key == "scriptfield")) {
                scripted = true;
                ++n.scripted;
            }
        },
        [] {});
    return n;
}

// Reads fields in order. Like a stream, the first field that is missing or
// malformed stops the line: later reads fail and leave their targets alone.
class Fields {
public:
    Fields(SceneLineCursor c, const char* file) : c_(c), file_(file) {}
    bool ok() const { return ok_; }
    SceneLineCursor& cursor() { return c_; }
    void Restore(const SceneLineCursor& c) {
        c_ = c;
        ok_ = true;
    }

    Fields& F(float& v) {
        if (ok_) ok_ = SceneReadFloat(c_, v);
        return *this;
    }
    Fields& I(int32_t& v) {
        int x = 0;
        if (ok_ && (ok_ = SceneReadInt(c_, x))) v = x;
        return *this;
    }
    Fields& B(bool& v) {
        int x = 0;
        if (ok_ && (ok_ = SceneReadInt(c_, x))) v = x != 0;
        return *this;
    }
    Fields& V3(Vec3& v) { return F(v.x).F(v.y).F(v.z); }
    Fields& V4(Vec4& v) { return F(v.x).F(v.y).F(v.z).F(v.w); }
    bool Text(std::string& out) {
        if (ok_) ok_ = SceneReadQuoted(c_, out);
        return ok_;
    }
    // Names and other free texts are cut to the field (on a UTF-8 boundary).
    template <size_t N>
    Fields& T(char (&field)[N]) {
        std::string s;
        if (Text(s)) CopyTextField(field, s);
        return *this;
    }
    // Paths are never cut: one that does not fit is ignored with a warning.
    template <size_t N>
    Fields& P(char (&field)[N], bool allowEmpty = true) {
        std::string s;
        if (Text(s) && (allowEmpty || !s.empty())) AssignPath(field, N, s);
        return *this;
    }
    void AssignPath(char* field, size_t n, const std::string& s) {
        if (!CopyPathField(field, n, s)) {
            Log(3, "Ignoring path too long for its field (%zu bytes) in %s", s.size(), file_);
        }
    }
    bool NextIsQuote() {
        SceneLineCursor c = c_;
        return SceneSkipBlanks(c) && *c.p == '"';
    }

private:
    SceneLineCursor c_;
    const char* file_;
    bool ok_ = true;
};

// Entities are appended in place as their "entity" line is read (records
// are large: no staging copies); curIdx says which one is still open.
struct LoadState {
    // ents starts empty: the caller's storage, read into where it lies.
    explicit LoadState(std::vector<Entity>& storage) : ents(storage) { ents.clear(); }
    const char* path = "";
    std::vector<Entity>& ents;
    // By position in ents until ids are final; same map type as g_scriptMeta
    // so the records move over as nodes, without copying them.
    EntityIdMap<ScriptMeta> metas;
    long curIdx = -1;
    // Set once the file is known to be over a limit: the rest is skipped.
    std::string refused;
    // The file says it is a scene: its header, or one record keyword (unless
    // only the header counts).
    bool looksLikeScene = false;
    std::string_view header;  // empty: a scene's or a prefab's
    bool keywordsCount = true;
    int32_t rememberedSel = -1;
    int32_t rememberedNext = 1;

    // What a "scene" or "engine" line leaves out keeps these values.
    SceneSettings base;
    bool sceneSeen = false;
    float ambient = 0, exposure = 0;
    int32_t viewMode = 0;
    bool showGrid = true, snapGrid = false;
    bool engineSeen = false;
    EngineRenderSettings engine;
    // Without a "physics" line a scene plays as it always did: Simple.
    int32_t physicsEngine = PhysicsEngine_Simple;
    int32_t groundPlane = 1;

    void Commit() { curIdx = -1; }
    Entity* Cur() { return curIdx >= 0 ? &ents[static_cast<size_t>(curIdx)] : nullptr; }
    // Null (the line ignored) once the file holds more script records than
    // a load accepts.
    ScriptMeta* CurMeta() {
        const int32_t key = static_cast<int32_t>(curIdx);
        if (metas.size() >= kSceneMaxScriptMetas && metas.find(key) == metas.end()) {
            refused = "more than the " + std::to_string(kSceneMaxScriptMetas) + " entities with script fields a scene may hold";
            return nullptr;
        }
        return &metas[key];
    }
};

void ReadMesh(Fields& f, Entity& e) {
    MeshRenderer& m = e.mesh;
    f.I(m.shape).B(m.visible).B(m.castShadows);
    if (!f.ok()) return;
    std::string modelPath;
    bool havePath = false;
    auto readPath = [&]() { havePath = f.Text(modelPath); };
    if (f.NextIsQuote()) {  // oldest form: no imported indices
        m.importedNode = -1;
        m.importedMaterialSlot = -1;
        readPath();
    } else {
        int node = -1;
        if (!SceneReadInt(f.cursor(), node)) {
            m.importedNode = m.importedMaterialSlot = -1;
            readPath();
        } else {
            m.importedNode = node;
            if (f.NextIsQuote()) {
                m.importedMaterialSlot = -1;
                readPath();
            } else {
                int slot = -1;
                m.importedMaterialSlot = SceneReadInt(f.cursor(), slot) ? slot : -1;
                readPath();
            }
        }
    }
    // An empty path keeps "cube" for primitives, but a custom mesh saved
    // without a model stays without one.
    if (havePath && (!modelPath.empty() || m.shape == MeshShape_Custom)) {
        f.AssignPath(m.modelPath, sizeof m.modelPath, modelPath);
    }
}

// However the path came to be empty (a later line, short or malformed, after
// a custom one), a primitive keeps "cube", as a reload of its saved line would.
void PrimitiveKeepsCube(MeshRenderer& m) {
    if (m.shape != MeshShape_Custom && m.modelPath[0] == '\0') CopyTextField(m.modelPath, "cube");
}

void ReadMaterial(Fields& f, Entity& e, const char* file) {
    Material& m = e.material;
    std::string matPath;
    if (!f.Text(matPath)) {
        EnsureMaterialDefaults(m);
        return;
    }
    f.AssignPath(m.path, sizeof m.path, matPath);
    // The numbers are staged on their own (not the whole record with its
    // texture paths): a group is taken only when it was read whole.
    struct {
        Vec4 baseColor;
        float metallic, roughness;
        Vec3 emissive;
        float normalScale, heightScale;
    } staged{m.baseColor, m.metallic, m.roughness, m.emissive, m.normalScale, m.heightScale};
    f.V4(staged.baseColor).F(staged.metallic).F(staged.roughness);
    const bool haveFloats = f.ok();
    if (haveFloats) {
        m.baseColor = staged.baseColor;
        m.metallic = staged.metallic;
        m.roughness = staged.roughness;
        SceneLineCursor afterRoughness = f.cursor();
        f.V3(staged.emissive).F(staged.normalScale).F(staged.heightScale);
        if (f.ok()) {
            m.emissive = staged.emissive;
            m.normalScale = staged.normalScale;
            m.heightScale = staged.heightScale;
        } else {
            f.Restore(afterRoughness);
        }
        char(*textures[6])[256] = {&m.albedoTexture, &m.normalTexture, &m.metallicRoughnessTexture,
                                   &m.aoTexture,     &m.emissiveTexture, &m.heightTexture};
        for (auto* tex : textures) {
            std::string s;
            if (!f.Text(s)) break;
            f.AssignPath(*tex, sizeof *tex, s);
        }
    } else if (!matPath.empty()) {
        std::string asset = matPath;
        if (!FileExists(asset.c_str()) && asset[0] != '/') asset = ResolveProjectAssetPath(asset.c_str());
        if (!LoadMaterialAsset(asset.c_str(), m)) {
            Log(3, "Material asset not found for entity in %s: %s", file, matPath.c_str());
        }
    }
    EnsureMaterialDefaults(m);
}

void ReadParticles(Fields& f, Entity& e) {
    ParticleEmitter& p = e.emitter;
    f.B(p.playing).F(p.rate).F(p.lifetime).F(p.speed).F(p.startSize).F(p.endSize).V4(p.startColor).V4(p.endColor);
    if (!f.ok()) return;
    SceneLineCursor afterEndColor = f.cursor();
    ParticleEmitter n = p;
    f.F(n.gravity).F(n.coneAngle).I(n.maxParticles).B(n.spareFlag).B(n.burstPending).I(n.burstCount);
    if (f.ok()) {
        // The current form stores the angle as is: 0 is a valid cone.
        p.gravity = n.gravity;
        p.coneAngle = n.coneAngle;
        p.maxParticles = n.maxParticles;
        p.spareFlag = n.spareFlag;
        p.burstPending = n.burstPending;
        p.burstCount = n.burstCount;
        return;
    }
    // Older form: cone angle and maximum particles only, where 0 meant "not
    // set" and keeps the angle the entity had.
    f.Restore(afterEndColor);
    const float before = p.coneAngle;
    f.F(p.coneAngle).I(p.maxParticles);
    p.gravity = 0.0f;
    p.spareFlag = false;
    p.burstPending = false;
    p.burstCount = 30;
    if (p.coneAngle == 0.0f) p.coneAngle = before;
}

void ReadLiquid(Fields& f, Entity& e) {
    LiquidSurface& l = e.liquid;
    f.I(l.liquidType).F(l.size).F(l.depth).F(l.waveHeight).F(l.waveScale).F(l.waveSpeed).F(l.flowX).F(l.flowZ);
    f.V4(l.liquidColor).F(l.foam);
    if (!f.ok()) return;
    SceneLineCursor afterFoam = f.cursor();
    LiquidSurface n = l;
    f.F(n.viscosity).B(n.buoyancy).B(n.realtimeReflection);
    if (f.ok()) {
        l.viscosity = n.viscosity;
        l.buoyancy = n.buoyancy;
        l.realtimeReflection = n.realtimeReflection;
        return;
    }
    f.Restore(afterFoam);
    f.B(l.buoyancy).B(l.realtimeReflection);
    l.viscosity = 1.0f;
}

void ReadScriptField(Fields& f, ScriptMeta& sm) {
    if (sm.fieldCount < 0) sm.fieldCount = 0;
    if (sm.fieldCount >= kMaxScriptFields) return;
    ScriptField& sf = sm.fields[sm.fieldCount];
    sf = ScriptField{};
    f.T(sf.fieldName).I(sf.fieldType).F(sf.fieldValue).T(sf.stringValue);
    f.F(sf.vectorValue[0]).F(sf.vectorValue[1]).F(sf.vectorValue[2]).F(sf.vectorValue[3]).T(sf.extraText);
    sm.fieldCount++;
}

void ReadEntityLine(Fields& f, LoadState& st) {
    st.Commit();
    int id = 0;
    std::string name;
    if (!SceneReadInt(f.cursor(), id) || !SceneReadQuoted(f.cursor(), name)) {
        Log(3, "Skipping malformed entity line in %s", st.path);
        return;
    }
    // Ids index the store and feed the id counter: a negative id or one
    // whose successor does not fit would corrupt both.
    if (id < 0 || id >= INT32_MAX - 1) {
        Log(3, "Skipping entity with invalid id %d in %s", id, st.path);
        return;
    }
    if (st.ents.size() >= kSceneMaxEntities) {
        st.refused = "more than the " + std::to_string(kSceneMaxEntities) + " entities a scene may hold";
        return;
    }
    Entity& e = st.ents.emplace_back();
    st.curIdx = static_cast<long>(st.ents.size() - 1);
    e.id = id;
    CopyTextField(e.name, name);
    f.I(e.parent).B(e.enabled);
    e.spareFlag = true;
    f.B(e.spareFlag);
}

void ReadLine(std::string_view line, LoadState& st) {
    if (!st.refused.empty()) return;
    if (line.empty() || line[0] == '#') {
        if (st.header.empty()) {
            if (line.substr(0, 15) == "# Korvane Scene" || line.substr(0, 16) == "# Korvane Prefab")
                st.looksLikeScene = true;
        } else if (line.substr(0, st.header.size()) == st.header) {
            st.looksLikeScene = true;
        }
        return;
    }
    SceneLineCursor c;
    const std::string_view key = LineKeyword(line, c);
    if (key.empty()) return;
    if (!st.looksLikeScene && st.keywordsCount && IsSceneKeyword(key)) st.looksLikeScene = true;
    Fields f(c, st.path);

    if (key == "scene") {
        st.sceneSeen = true;
        st.ambient = st.base.ambient;
        st.exposure = st.base.exposure;
        st.viewMode = st.base.viewMode;
        f.F(st.ambient).F(st.exposure).I(st.viewMode);
        st.showGrid = true;
        st.snapGrid = false;
        f.B(st.showGrid).B(st.snapGrid);
        return;
    }
    if (key == "scene_state") {
        int32_t count = 0, sel = -1, next = 1;
        f.I(count).I(sel);
        if (f.ok()) st.rememberedSel = sel;
        f.I(next);
        if (f.ok() && next > st.rememberedNext) st.rememberedNext = next;
        return;
    }
    if (key == "physics") {
        int32_t engine = PhysicsEngine_Simple, ground = 1;
        f.I(engine);
        const bool engineRead = f.ok();
        f.I(ground);
        if (!engineRead || (engine != PhysicsEngine_Simple && engine != PhysicsEngine_Bullet)) {
            Log(3, "Unknown physics engine in %s; the scene plays with Simple physics", st.path);
            engine = PhysicsEngine_Simple;
        }
        if (ground != 0 && ground != 1) {
            Log(3, "Unknown ground plane setting in %s; the ground plane is on", st.path);
            ground = 1;
        }
        st.physicsEngine = engine;
        st.groundPlane = ground;
        return;
    }
    if (key == "engine") {
        if (!st.engineSeen) st.engine = st.base.engine;
        st.engineSeen = true;
        EngineRenderSettings& g = st.engine;
        for (float& v : g.skyTopColor) f.F(v);
        for (float& v : g.skyHorizonColor) f.F(v);
        for (float& v : g.fogColor) f.F(v);
        f.F(g.fogDensity).F(g.shadowSoftness).F(g.shadowDistance).F(g.bloomIntensity).F(g.ambientOcclusion);
        f.F(g.gravity).I(g.maxLights).I(g.physicsSubsteps).I(g.spareInt);
        return;
    }
    if (key == "entity") {
        ReadEntityLine(f, st);
        return;
    }
    if (key == "end") {
        st.Commit();
        return;
    }
    if (!st.Cur()) return;
    Entity& e = *st.Cur();

    if (key == "transform") {
        f.V3(e.transform.position).V3(e.transform.rotation).V3(e.transform.scale);
    } else if (key == "mesh") {
        e.hasMesh = true;
        ReadMesh(f, e);
        PrimitiveKeepsCube(e.mesh);
    } else if (key == "rb") {
        e.hasRigidBody = true;
        RigidBody& r = e.rigidBody;
        f.F(r.mass).B(r.useGravity).B(r.isKinematic).F(r.linearDrag).F(r.angularDrag).V3(r.velocity);
    } else if (key == "collider") {
        e.hasCollider = true;
        Collider& k = e.collider;
        f.I(k.shape).V3(k.size).V3(k.center).B(k.isTrigger).F(k.bounciness).F(k.friction).B(k.convexHull);
    } else if (key == "script") {
        e.hasScript = true;
        f.P(e.script.scriptPath).B(e.script.hotReload);
    } else if (key == "scriptmeta") {
        ScriptMeta sm;
        int32_t ignoredCount = 0;
        f.P(sm.scriptPath).I(ignoredCount).B(sm.parsed);
        sm.fieldCount = 0;
        if (ScriptMeta* meta = st.CurMeta()) *meta = sm;
    } else if (key == "scriptfield") {
        // Created empty when there was no scriptmeta line.
        if (ScriptMeta* meta = st.CurMeta()) ReadScriptField(f, *meta);
    } else if (key == "material") {
        e.hasMaterial = true;
        ReadMaterial(f, e, st.path);
    } else if (key == "light") {
        e.hasLight = true;
        Light& l = e.light;
        f.I(l.type).V4(l.color).F(l.intensity).F(l.range).F(l.spotAngle).F(l.spotSoftness).B(l.shadows);
    } else if (key == "camera") {
        e.hasCamera = true;
        f.F(e.camera.fov).F(e.camera.nearPlane).F(e.camera.farPlane);
    } else if (key == "particles") {
        e.hasParticles = true;
        ReadParticles(f, e);
    } else if (key == "particlefx") {
        e.hasParticles = true;
        ParticleEmitter& p = e.emitter;
        p.collision = false;
        p.prewarm = false;
        p.alignToVelocity = true;
        f.I(p.shape).I(p.blendMode).B(p.collision).B(p.prewarm).B(p.alignToVelocity);
        f.F(p.turbulence).F(p.drag).F(p.sizeRandomness).F(p.velocityRandomness).F(p.emissionRadius);
        f.F(p.orbitalVelocity).P(p.texture);
    } else if (key == "liquid") {
        e.hasLiquid = true;
        ReadLiquid(f, e);
    } else if (key == "audio") {
        e.hasAudio = true;
        AudioSource& a = e.audio;
        a.spareToggle = true;
        f.P(a.clip).B(a.playOnAwake).B(a.loop).F(a.volume).F(a.pitch).F(a.spareLevel).F(a.minDistance);
        f.F(a.maxDistance).B(a.spareToggle);
    } else if (key == "canvas") {
        e.hasCanvas = true;
        f.I(e.canvas.width).I(e.canvas.height).F(e.canvas.spareScale).I(e.canvas.renderMode);
    } else if (key == "ui") {
        e.hasUI = true;
        UIElement& u = e.ui;
        f.I(u.type).I(u.canvasId).I(u.fontSize).V4(u.color).F(u.anchorMin[0]).F(u.anchorMin[1]);
        f.F(u.anchorMax[0]).F(u.anchorMax[1]).F(u.offsetMin[0]).F(u.offsetMin[1]).F(u.offsetMax[0]);
        f.F(u.offsetMax[1]).T(u.text).T(u.spareText);
    } else if (key == "prefab") {
        e.hasPrefab = true;
        f.P(e.prefab.path);
    } else if (key == "prefablink") {
        int32_t link = -1;
        f.I(link);
        if (f.ok() && link >= 0) e.prefab.link = link;
    } else if (key == "overrides") {
        // Words this version does not know are skipped, so a newer file's
        // overrides still keep what this one can keep.
        e.prefab.overrides = 0;
        std::string word;
        while (f.Text(word)) e.prefab.overrides |= PrefabFieldByKey(word);
    }
}

// Gives every entity a unique id: a later duplicate gets a fresh one. An
// entity that cannot get one is marked in dropped.
void MakeIdsUnique(std::vector<Entity>& ents, std::vector<bool>& dropped, const char* path) {
    int64_t maxId = -1;
    for (const auto& e : ents) maxId = std::max<int64_t>(maxId, e.id);
    EntityIdSet seen;
    seen.reserve(ents.size() * 2);
    int64_t fresh = maxId + 1;
    dropped.assign(ents.size(), false);
    for (size_t i = 0; i < ents.size(); ++i) {
        Entity& e = ents[i];
        if (seen.insert(e.id).second) continue;
        if (fresh >= INT32_MAX - 1) {
            Log(3, "Dropping entity with duplicate id %d in %s: no free id left", e.id, path);
            dropped[i] = true;
            continue;
        }
        Log(3, "Entity id %d appears twice in %s; the later one gets id %lld", e.id, path,
            static_cast<long long>(fresh));
        e.id = static_cast<int32_t>(fresh++);
        seen.insert(e.id);
    }
}

// Parents that name the entity itself or nobody become -1; every cycle in
// the parent chains is cut at the entity where the walk closes it.
void SanitiseParents(std::vector<Entity>& ents, const EntityIdMap<int32_t>& idx,
                     const char* path) {
    for (Entity& e : ents) {
        if (e.parent < 0) {
            e.parent = -1;
            continue;
        }
        if (e.parent == e.id || idx.find(e.parent) == idx.end()) e.parent = -1;
    }
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(ents.size(), kNew);
    std::vector<size_t> chain;
    for (size_t start = 0; start < ents.size(); ++start) {
        if (state[start] != kNew) continue;
        chain.clear();
        size_t i = start;
        for (;;) {
            state[i] = kOnPath;
            chain.push_back(i);
            const int32_t p = ents[i].parent;
            if (p < 0) break;
            const size_t pi = static_cast<size_t>(idx.at(p));
            if (state[pi] == kDone) break;
            if (state[pi] == kOnPath) {
                Log(3, "Breaking parent cycle at entity %d (%s) in %s", ents[i].id, ents[i].name, path);
                ents[i].parent = -1;
                break;
            }
            i = pi;
        }
        for (size_t k : chain) state[k] = kDone;
    }
}

// A scene file read whole, before anything else changes.
struct ParsedScene {
    SceneDocument doc;
    bool sceneSeen = false, engineSeen = false, truncated = false;
};

// The reader shared by LoadScene and ReadSceneDocument. On failure *why is
// the text after "Scene load failed: ".
bool ParseSceneFile(const char* path, const SceneSettings& base, ParsedScene& out, std::string* why,
                    const char* header = nullptr) {
    std::string text;
    if (!ReadSceneText(path, text, *why)) return false;

    // Reserve from the file's own lines, not from its entity count, which a
    // damaged file could make arbitrarily large.
    const SceneRecordCounts counts = CountSceneRecords(text);
    if (counts.entities > kSceneMaxEntities) {
        *why = std::string(path) + " holds " + std::to_string(counts.entities) + " entities, more than the " +
               std::to_string(kSceneMaxEntities) + " a scene may hold";
        return false;
    }
    if (counts.scripted > kSceneMaxScriptMetas) {
        *why = std::string(path) + " holds " + std::to_string(counts.scripted) +
               " entities with script fields, more than the " + std::to_string(kSceneMaxScriptMetas) +
               " a scene may hold";
        return false;
    }

    // Whatever storage the caller left in out.doc.ents is read into.
    LoadState st(out.doc.ents);
    st.path = path;
    st.base = base;
    if (header) {
        st.header = header;
        st.keywordsCount = false;
    }
    st.ents.reserve(counts.entities);
    ForEachLine(
        text, [&](std::string_view line) { ReadLine(line, st); },
        [&]() { Log(3, "Skipping over-long line (more than %zu bytes) in %s", kSceneMaxLine, path); });
    if (!st.refused.empty()) {
        *why = std::string(path) + " holds " + st.refused;
        return false;
    }
    if (!st.looksLikeScene) {
        if (header) *why = std::string(path) + " has no \"" + header + "\" header";
        else *why = std::string(path) + " is not a scene file (no \"# Korvane Scene\" header and no scene records)";
        return false;
    }
    if (const Entity* open = st.Cur()) {
        Log(3, "Scene file %s ends inside entity %d (%s) without its \"end\": it looks truncated; "
               "the next save over it keeps it as %s.bak",
            path, open->id, open->name, path);
    }
    out.truncated = st.Cur() != nullptr;
    st.Commit();
    std::vector<bool> dropped;
    MakeIdsUnique(st.ents, dropped, path);

    std::vector<Entity>& ents = out.doc.ents;
    EntityIdMap<ScriptMeta>& metas = out.doc.metas;
    metas.reserve(st.metas.size());
    while (!st.metas.empty()) {
        auto node = st.metas.extract(st.metas.begin());
        const size_t pos = static_cast<size_t>(node.key());
        if (dropped[pos]) continue;
        node.key() = ents[pos].id;
        metas.insert(std::move(node));
    }
    if (std::find(dropped.begin(), dropped.end(), true) != dropped.end()) {
        size_t w = 0;
        for (size_t i = 0; i < ents.size(); ++i) {
            if (dropped[i]) continue;
            if (w != i) ents[w] = std::move(ents[i]);
            ++w;
        }
        ents.resize(w);
    }
    int32_t nextId = 1;
    EntityIdMap<int32_t> idx;
    idx.reserve(ents.size());
    for (size_t i = 0; i < ents.size(); ++i) {
        ents[i].children.clear();
        idx[ents[i].id] = static_cast<int32_t>(i);
        if (ents[i].id >= nextId) nextId = ents[i].id + 1;
    }
    if (st.rememberedNext > nextId) nextId = std::min(st.rememberedNext, INT32_MAX - 1);
    SanitiseParents(ents, idx, path);
    out.doc.nextId = nextId;
    out.doc.selId = idx.count(st.rememberedSel) ? st.rememberedSel : -1;
    out.sceneSeen = st.sceneSeen;
    out.engineSeen = st.engineSeen;
    out.doc.settings = base;
    if (st.sceneSeen) {
        out.doc.settings.ambient = st.ambient;
        out.doc.settings.exposure = st.exposure;
        out.doc.settings.viewMode = st.viewMode;
        out.doc.settings.showGrid = st.showGrid;
        out.doc.settings.snapGrid = st.snapGrid;
    }
    if (st.engineSeen) out.doc.settings.engine = st.engine;
    out.doc.settings.engine.physicsEngine = st.physicsEngine;
    out.doc.settings.engine.groundPlane = st.groundPlane;
    return true;
}

// The storage of the entities the last load replaced, kept empty for the
// next load to parse into: a fresh block of this size is mapped and zeroed by
// the system page by page (and unmapped again when freed), which costs a load
// more than reading the records does. Only a modest block is kept, so the
// records of a large scene are not held twice.
constexpr size_t kSpareEntityBytes = size_t(64) << 20;
std::vector<Entity> s_spareEnts;

void KeepAsSpare(std::vector<Entity>& ents) {
    ents.clear();
    if (ents.capacity() <= kSpareEntityBytes / sizeof(Entity)) s_spareEnts.swap(ents);
}

}  // namespace

bool ReadSceneDocument(const char* path, SceneDocument& doc, std::string* why) {
    std::string reason;
    ParsedScene parsed;
    if (!path || !*path) reason = "missing path";
    else if (ParseSceneFile(path, SceneSettings(), parsed, &reason)) {
        doc = std::move(parsed.doc);
        return true;
    }
    if (why) *why = reason;
    return false;
}

bool ReadSceneDocumentWithHeader(const char* path, const char* header, SceneDocument& doc, std::string* why) {
    std::string reason;
    ParsedScene parsed;
    if (!path || !*path) reason = "missing path";
    else if (ParseSceneFile(path, SceneSettings(), parsed, &reason, header)) {
        doc = std::move(parsed.doc);
        return true;
    }
    if (why) *why = reason;
    return false;
}

bool LoadScene(const char* path) {
    StopPlayBeforeSceneReplace();
    if (!path || !*path) {
        Log(4, "Scene load failed: missing path");
        return false;
    }
    const size_t pathLen = std::strlen(path);
    if (pathLen >= sizeof g_scenePath) {
        Log(4, "Scene load failed: path too long (%zu bytes, limit %zu)", pathLen, sizeof g_scenePath - 1);
        return false;
    }
    ParsedScene parsed;
    parsed.doc.ents.swap(s_spareEnts);
    std::string why;
    if (!ParseSceneFile(path, CurrentSceneSettings(), parsed, &why)) {
        KeepAsSpare(parsed.doc.ents);
        Log(4, "Scene load failed: %s", why.c_str());
        return false;
    }

    // Instances take what their prefabs hold now; a prefab that cannot be
    // read leaves its instances as stored.
    SceneDocument& doc = parsed.doc;
    UpdatePrefabInstancesInDocument(doc, path);

    // Everything was read: only now does the open scene change.
    g_ents.swap(doc.ents);
    KeepAsSpare(doc.ents);
    g_scriptMeta = std::move(doc.metas);
    g_nextId = doc.nextId;
    g_entIdx.clear();
    g_entIdx.reserve(g_ents.size());
    for (size_t i = 0; i < g_ents.size(); ++i) g_entIdx[g_ents[i].id] = static_cast<int32_t>(i);
    for (Entity& e : g_ents) {
        if (e.parent >= 0) g_ents[static_cast<size_t>(g_entIdx[e.parent])].children.push_back(e.id);
    }
    g_selId = doc.selId;
    g_lastEntitySelId = -1;
    g_renameEntId = -1;
    if (parsed.sceneSeen) {
        g_ambientStrength = doc.settings.ambient;
        g_lightingExposure = doc.settings.exposure;
        g_viewMode = doc.settings.viewMode;
        // The grid toggles are view preferences: the layout state's values
        // stay (the file's fields are still read and written for older
        // versions).
    }
    if (parsed.engineSeen) g_engine = doc.settings.engine;
    g_engine.physicsEngine = doc.settings.engine.physicsEngine;
    g_engine.groundPlane = doc.settings.engine.groundPlane;
    UndoClearHistory();

    std::memmove(g_scenePath, path, pathLen + 1);
    g_sceneDirty = false;
    g_sceneLoadedTruncated = parsed.truncated;
    UpdateWindowTitle();
    Log(2, "Scene loaded: %s (%zu entities)", path, g_ents.size());
    if (g_sceneLoadedHook) g_sceneLoadedHook(g_scenePath);
    return true;
}

bool SceneFileLooksComplete(const char* path, size_t expectedEntities) {
    if (!path) return false;
    std::string text, why;
    if (!ReadSceneText(path, text, why)) return false;
    bool header = false, scene = false, engine = false;
    size_t entities = 0, ends = 0;
    auto starts = [](std::string_view line, std::string_view prefix) {
        return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
    };
    ForEachLine(
        text,
        [&](std::string_view line) {
            if (starts(line, "# Korvane Scene")) header = true;
            else if (starts(line, "scene ")) scene = true;
            else if (starts(line, "engine ")) engine = true;
            else if (starts(line, "entity ")) ++entities;
            else if (starts(line, "end")) ++ends;
        },
        [] {});
    return header && scene && engine && entities == expectedEntities && ends >= entities;
}

void NewScene() {
    StopPlayBeforeSceneReplace();
    g_ents.clear();
    g_entIdx.clear();
    g_scriptMeta.clear();
    g_selId = -1;
    g_lastEntitySelId = -1;
    g_nextId = 1;
    g_scenePath[0] = '\0';
    g_sceneDirty = false;
    g_sceneLoadedTruncated = false;
    UndoClearHistory();
    UpdateWindowTitle();

    // The camera sits in front of the origin, tilted down at it, and the sun
    // shines downwards: with rotations applied about X, then Y, then Z to a
    // forward of -Z, a positive X angle would tilt both towards the sky and a
    // new scene would show nothing lit.
    if (Entity* cam = AddEnt("Main Camera", -1)) {
        cam->hasCamera = true;
        cam->transform.position = Vec3{0.0f, 3.0f, 8.0f};
        cam->transform.rotation = Vec3{-20.0f, 0.0f, 0.0f};
    }
    if (Entity* sun = AddEnt("Sun Directional Light", -1)) {
        sun->hasLight = true;
        sun->light.type = LightType_Directional;
        sun->transform.position = Vec3{0.0f, 6.0f, 0.0f};
        sun->transform.rotation = Vec3{-50.0f, -35.0f, 0.0f};
        sun->light.intensity = 5.5f;
        sun->light.shadows = true;
    }
    // New scenes play with rigid bodies that rotate and collide as drawn.
    g_engine.physicsEngine = PhysicsEngine_Bullet;
    g_engine.groundPlane = 1;
    g_renameEntId = -1;  // the starter entities should not grab the name field
    Log(2, "New scene");
}
