// Scene file: text helpers and the writer (SaveScene and its file handling).
// The reader lives in SceneFileRead.cpp.

#include "editor/legacy/files/SceneFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/files/PrefabInstances.h"

// Each hook stays null until something assigns it, and the code here checks it before every call;
// SaveScene runs this one only when g_state is 2.
void (*g_sceneSavedEditorStateHook)() = nullptr;
// Not called anywhere in this file.
void (*g_sceneLoadedHook)(const char* path) = nullptr;
// SaveScene calls it after a successful save, passing the new g_scenePath and the path it held
// before the save.
void (*g_sceneSavedHook)(const char* path, const char* previousPath) = nullptr;
// SaveScene reads this to force a backup on the first save over the same path, and clears it after
// any successful save.
bool g_sceneLoadedTruncated = false;

// ---- Text helpers -----------------------------------------------------------

std::string SceneEscape(std::string_view text) {
    // Escapes tab, newline, carriage return, quote and backslash so a text stays on one line and
    // inside its quotes; a"b becomes a\"b. SceneReadQuoted undoes exactly these. NUL is passed
    // through, and the reader cuts there.
    std::string out;
    // Reserving a few extra bytes covers a handful of escapes; more of them just let the string
    // grow.
    out.reserve(text.size() + 8);
    for (char ch : text) {
        switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += ch; break;
        }
    }
    return out;
}

std::string SceneQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 10);
    out += '"';
    out += SceneEscape(text);
    out += '"';
    return out;
}

// Skips spaces and tabs only. Returns false when nothing is left on the line, so callers can tell
// an empty remainder from a token.
bool SceneSkipBlanks(SceneLineCursor& in) {
    while (in.p < in.end && (*in.p == ' ' || *in.p == '\t')) ++in.p;
    return in.p < in.end;
}

namespace {
// Texts end up in C strings: a NUL byte ends the text there and now, so what
// is checked (an empty path, say) is what is stored.
void CutAtNul(std::string& text) {
    // A text "ab\0cd" becomes "ab", the same text a C string would show.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
}
}  // namespace

// Works on a copy of the cursor, so on any failure both in and out are left as they were. A token
// without a leading quote is taken bare, up to the next blank.
bool SceneReadQuoted(SceneLineCursor& in, std::string& out) {
    SceneLineCursor c = in;
    if (!SceneSkipBlanks(c)) return false;
    if (*c.p != '"') {
        const char* start = c.p;
        while (c.p < c.end && *c.p != ' ' && *c.p != '\t') ++c.p;
        if (c.p == start) return false;
        out.assign(start, c.p);
        CutAtNul(out);
        in = c;
        return true;
    }
    // Steps past the opening quote.
    ++c.p;
    std::string text;
    while (c.p < c.end) {
        // Plain characters are taken a run at a time.
        const char* run = c.p;
        while (c.p < c.end && *c.p != '"' && *c.p != '\\') ++c.p;
        text.append(run, c.p);
        // The line ended with no closing quote.
        if (c.p >= c.end) break;
        const char ch = *c.p++;
        if (ch == '"') {
            CutAtNul(text);
            out = std::move(text);
            in = c;
            return true;
        }
        // A backslash was the last character on the line: this fails like an unclosed quote.
        if (c.p >= c.end) break;
        char esc = *c.p++;
        switch (esc) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: text += esc; break;
        }
    }
    // The cursor is not moved, so the caller still sees the start of the quoted text.
    return false;  // the line ended inside the quotes
}

void SceneAppendFloat(std::string& out, float v) {
    char buf[48];
    // Nine significant digits in general format let any float read back to the same value; 0.1f is
    // written "0.100000001" and 1.0f is written "1". 48 bytes holds the longest such form.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    out.append(buf, r.ptr);
}

void SceneAppendInt(std::string& out, long long v) {
    // 24 bytes holds the longest long long, "-9223372036854775808", which is 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

namespace {
// The token at the cursor (after blanks), without moving it.
std::string_view PeekToken(const SceneLineCursor& in, const char** after) {
    // When only blanks remain, the view is empty and *after points at the line end.
    SceneLineCursor c = in;
    SceneSkipBlanks(c);
    const char* start = c.p;
    while (c.p < c.end && *c.p != ' ' && *c.p != '\t') ++c.p;
    *after = c.p;
    return std::string_view(start, static_cast<size_t>(c.p - start));
}
}  // namespace

// Consumes the token and returns true whenever it has float syntax. *usable reports whether the
// value was finite and in range, and out changes only then. "1e50" gives out_of_range: the token
// is consumed, *usable is false and out keeps its old value. "nan" parses, but isfinite rejects it
// in the same way.
bool SceneReadFloat(SceneLineCursor& in, float& out, bool* usable) {
    const char* after = nullptr;
    std::string_view tok = PeekToken(in, &after);
    if (tok.empty()) return false;
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (*b == '+') ++b;  // from_chars does not take the sign printf never writes
    float v = 0.0f;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    // Trailing garbage such as "1.5x" fails here, and the cursor stays put.
    if (r.ptr != e) return false;
    bool good = r.ec == std::errc() && std::isfinite(v);
    // A lone "+" leaves b at e. from_chars then reports invalid_argument with ptr equal to e, so
    // this line, not the one above, returns false.
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (good) out = v;
    if (usable) *usable = good;
    in.p = after;
    return true;
}

// Unlike SceneReadFloat, an out-of-range value such as "99999999999" fails outright, and the
// cursor and out are left as they were.
bool SceneReadInt(SceneLineCursor& in, int& out) {
    const char* after = nullptr;
    std::string_view tok = PeekToken(in, &after);
    if (tok.empty()) return false;
    const char* b = tok.data();
    const char* e = b + tok.size();
    if (*b == '+') ++b;
    int v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    in.p = after;
    return true;
}

// ---- Writer -----------------------------------------------------------------

namespace {

// One MiB. SceneWriter flushes its string at this size, and WriteSceneFileAtomic gives the stream
// a buffer of the same size.
constexpr size_t kSaveBufferBytes = 1048576;

// Builds lines into a string and hands it to the stream in large pieces; the
// first failed write sticks.
class SceneWriter {
public:
    // The extra 64 KiB of capacity covers the line that pushes the buffer past the flush
    // threshold.
    explicit SceneWriter(FILE* f) : f_(f) { buf_.reserve(kSaveBufferBytes + 65536); }
    // Into text instead of a stream.
    explicit SceneWriter(std::string* text) : f_(nullptr), sink_(text) {}
    bool ok() const { return ok_; }
    int err() const { return err_; }

    // Key adds no leading space, while F, I, B and T each add one, giving lines like entity 3
    // "Cube" -1 1 0.
    SceneWriter& Key(const char* k) {
        buf_ += k;
        return *this;
    }
    SceneWriter& F(float v) {
        buf_ += ' ';
        SceneAppendFloat(buf_, v);
        return *this;
    }
    SceneWriter& I(long long v) {
        buf_ += ' ';
        SceneAppendInt(buf_, v);
        return *this;
    }
    SceneWriter& B(bool v) {
        buf_ += v ? " 1" : " 0";
        return *this;
    }
    SceneWriter& T(const char* text, size_t fieldSize) {
        buf_ += ' ';
        buf_ += '"';
        // strnlen bounds the read to the field's size, so a fixed array that fills up without a
        // NUL is still read only inside itself.
        buf_ += SceneEscape(std::string_view(text, strnlen(text, fieldSize)));
        buf_ += '"';
        return *this;
    }
    template <size_t N>
    SceneWriter& T(const char (&text)[N]) {
        // N is deduced from the char array, so fixed-size fields need no explicit size.
        return T(text, N);
    }
    void EndLine() {
        buf_ += '\n';
        // Lines are written whole; the buffer can pass the threshold by at most one line before it
        // is handed on.
        if (buf_.size() >= kSaveBufferBytes) Flush();
    }
    void Flush() {
        if (sink_) {
            sink_->append(buf_);
        } else if (ok_ && !buf_.empty()) {
            if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size() || std::ferror(f_)) {
                ok_ = false;
                // fwrite may fail without setting errno; EIO then stands in, so the failure never
                // reads as errno 0.
                err_ = errno ? errno : EIO;
            }
        }
        buf_.clear();
    }

private:
    FILE* f_;
    std::string* sink_ = nullptr;
    std::string buf_;
    bool ok_ = true;
    int err_ = 0;
};

// What the writer reads: the open scene, or a document.
struct SceneView {
    // Holds references, not copies, so whatever it refers to must outlive the write.
    const SceneSettings& settings;
    int32_t selId, nextId;
    const std::vector<Entity>& ents;
    const EntityIdMap<ScriptMeta>& metas;
};

void WriteEntity(SceneWriter& w, const Entity& e, const EntityIdMap<ScriptMeta>& metas) {
    // Every entity begins with this line and its transform line; each component line follows only
    // when its has-flag is set, and "end" closes the entity.
    w.Key("entity").I(e.id).T(e.name).I(e.parent).B(e.enabled).B(e.spareFlag).EndLine();
    const Transform& t = e.transform;
    w.Key("transform").F(t.position.x).F(t.position.y).F(t.position.z);
    w.F(t.rotation.x).F(t.rotation.y).F(t.rotation.z).F(t.scale.x).F(t.scale.y).F(t.scale.z).EndLine();
    if (e.hasMesh) {
        const MeshRenderer& m = e.mesh;
        w.Key("mesh").I(m.shape).B(m.visible).B(m.castShadows).I(m.importedNode).I(m.importedMaterialSlot);
        w.T(m.modelPath).EndLine();
    }
    if (e.hasRigidBody) {
        const RigidBody& r = e.rigidBody;
        w.Key("rb").F(r.mass).B(r.useGravity).B(r.isKinematic).F(r.linearDrag).F(r.angularDrag);
        w.F(r.velocity.x).F(r.velocity.y).F(r.velocity.z).EndLine();
    }
    if (e.hasCollider) {
        const Collider& c = e.collider;
        w.Key("collider").I(c.shape).F(c.size.x).F(c.size.y).F(c.size.z).F(c.center.x).F(c.center.y).F(c.center.z);
        w.B(c.isTrigger).F(c.bounciness).F(c.friction).B(c.convexHull).EndLine();
    }
    if (e.hasScript) w.Key("script").T(e.script.scriptPath).B(e.script.hotReload).EndLine();
    auto meta = metas.find(e.id);
    if (meta != metas.end()) {
        const ScriptMeta& sm = meta->second;
        // The loop count is clamped to 0..kMaxScriptFields, so the fields array is never indexed
        // past its end.
        const int count = std::clamp<int>(sm.fieldCount, 0, kMaxScriptFields);
        w.Key("scriptmeta").T(sm.scriptPath).I(sm.fieldCount).B(sm.parsed).EndLine();
        for (int i = 0; i < count; ++i) {
            const ScriptField& f = sm.fields[i];
            w.Key("scriptfield").T(f.fieldName).I(f.fieldType).F(f.fieldValue).T(f.stringValue);
            w.F(f.vectorValue[0]).F(f.vectorValue[1]).F(f.vectorValue[2]).F(f.vectorValue[3]).T(f.extraText).EndLine();
        }
    }
    if (e.hasMaterial) {
        const Material& m = e.material;
        w.Key("material").T(m.path).F(m.baseColor.x).F(m.baseColor.y).F(m.baseColor.z).F(m.baseColor.w);
        w.F(m.metallic).F(m.roughness).F(m.emissive.x).F(m.emissive.y).F(m.emissive.z).F(m.normalScale).F(m.heightScale);
        w.T(m.albedoTexture).T(m.normalTexture).T(m.metallicRoughnessTexture).T(m.aoTexture).T(m.emissiveTexture);
        w.T(m.heightTexture).EndLine();
    }
    if (e.hasLight) {
        const Light& l = e.light;
        w.Key("light").I(l.type).F(l.color.x).F(l.color.y).F(l.color.z).F(l.color.w).F(l.intensity).F(l.range);
        w.F(l.spotAngle).F(l.spotSoftness).B(l.shadows).EndLine();
    }
    if (e.hasCamera) w.Key("camera").F(e.camera.fov).F(e.camera.nearPlane).F(e.camera.farPlane).EndLine();
    if (e.hasParticles) {
        const ParticleEmitter& p = e.emitter;
        w.Key("particles").B(p.playing).F(p.rate).F(p.lifetime).F(p.speed).F(p.startSize).F(p.endSize);
        w.F(p.startColor.x).F(p.startColor.y).F(p.startColor.z).F(p.startColor.w);
        w.F(p.endColor.x).F(p.endColor.y).F(p.endColor.z).F(p.endColor.w);
        w.F(p.gravity).F(p.coneAngle).I(p.maxParticles).B(p.spareFlag).B(p.burstPending).I(p.burstCount).EndLine();
        w.Key("particlefx").I(p.shape).I(p.blendMode).B(p.collision).B(p.prewarm).B(p.alignToVelocity);
        w.F(p.turbulence).F(p.drag).F(p.sizeRandomness).F(p.velocityRandomness).F(p.emissionRadius);
        w.F(p.orbitalVelocity).T(p.texture).EndLine();
    }
    if (e.hasLiquid) {
        const LiquidSurface& l = e.liquid;
        w.Key("liquid").I(l.liquidType).F(l.size).F(l.depth).F(l.waveHeight).F(l.waveScale).F(l.waveSpeed);
        w.F(l.flowX).F(l.flowZ).F(l.liquidColor.x).F(l.liquidColor.y).F(l.liquidColor.z).F(l.liquidColor.w);
        w.F(l.foam).F(l.viscosity).B(l.buoyancy).B(l.realtimeReflection).EndLine();
    }
    if (e.hasAudio) {
        const AudioSource& a = e.audio;
        w.Key("audio").T(a.clip).B(a.playOnAwake).B(a.loop).F(a.volume).F(a.pitch).F(a.spareLevel);
        w.F(a.minDistance).F(a.maxDistance).B(a.spareToggle).EndLine();
    }
    if (e.hasCanvas) {
        w.Key("canvas").I(e.canvas.width).I(e.canvas.height).F(e.canvas.spareScale).I(e.canvas.renderMode).EndLine();
    }
    if (e.hasUI) {
        const UIElement& u = e.ui;
        w.Key("ui").I(u.type).I(u.canvasId).I(u.fontSize).F(u.color.x).F(u.color.y).F(u.color.z).F(u.color.w);
        w.F(u.anchorMin[0]).F(u.anchorMin[1]).F(u.anchorMax[0]).F(u.anchorMax[1]);
        w.F(u.offsetMin[0]).F(u.offsetMin[1]).F(u.offsetMax[0]).F(u.offsetMax[1]).T(u.text).T(u.spareText).EndLine();
    }
    if (e.hasPrefab) w.Key("prefab").T(e.prefab.path).EndLine();
    // The link and overrides are written whenever link is non-negative, independently of
    // hasPrefab.
    if (e.prefab.link >= 0) {
        w.Key("prefablink").I(e.prefab.link).EndLine();
        // Masking keeps bits outside kPrefabAllFields out of the file; with no bits left, the
        // overrides line is omitted.
        const uint32_t kept = e.prefab.overrides & kPrefabAllFields;
        // The trailing space is in the key itself, because Key adds none before the field list.
        if (kept) w.Key("overrides ").Key(PrefabFieldsText(kept).c_str()).EndLine();
    }
    w.Key("end").EndLine();
}

void WriteScene(SceneWriter& w, const SceneView& v) {
    w.Key(kSceneHeader).EndLine();
    const SceneSettings& s = v.settings;
    w.Key("scene").F(s.ambient).F(s.exposure).I(s.viewMode).B(s.showGrid).B(s.snapGrid).EndLine();
    const EngineRenderSettings& g = s.engine;
    w.Key("engine");
    for (float v : g.skyTopColor) w.F(v);
    for (float v : g.skyHorizonColor) w.F(v);
    for (float v : g.fogColor) w.F(v);
    w.F(g.fogDensity).F(g.shadowSoftness).F(g.shadowDistance).F(g.bloomIntensity).F(g.ambientOcclusion).F(g.gravity);
    w.I(g.maxLights).I(g.physicsSubsteps).I(g.spareInt).EndLine();
    // Records the entity count, the selected id and the next id to hand out.
    w.Key("scene_state").I(static_cast<long long>(v.ents.size())).I(v.selId).I(v.nextId).EndLine();
    w.Key("physics").I(g.physicsEngine == PhysicsEngine_Bullet ? 1 : 0).I(g.groundPlane ? 1 : 0).EndLine();
    for (const Entity& e : v.ents) WriteEntity(w, e, v.metas);
    // Pushes out whatever is left below the flush threshold; without it, the end of the scene
    // would be lost.
    w.Flush();
}

}  // namespace

// Writes the header line and the entities only, with no scene, engine or physics lines, into a
// string instead of a file.
std::string SceneEntitiesText(const char* header, const std::vector<Entity>& ents,
                              const EntityIdMap<ScriptMeta>& metas) {
    std::string text;
    SceneWriter w(&text);
    w.Key(header).EndLine();
    for (const Entity& e : ents) WriteEntity(w, e, metas);
    w.Flush();
    return text;
}

namespace {

// errno 0 is reported as EIO so a failure message never names success.
const char* ErrText(int err) { return std::strerror(err ? err : EIO); }

}  // namespace

// ---- File handling ----------------------------------------------------------

void EnsureParentDirForFile(const char* path) {
    // A bare file name has an empty dirname, and then nothing is created.
    if (!path) return;
    std::string dir = PathDirname(path);
    if (!dir.empty()) MkdirP(dir);
}

bool FlushFileToDisk(FILE* f) {
    if (!f) return false;
    if (std::fflush(f) != 0 || std::ferror(f)) return false;
    // fsync is done only when the KORVANE_SAVE_FSYNC switch is set; otherwise success means the
    // data reached the operating system, not the disk.
    if (SaveEnvSwitchSet("KORVANE_SAVE_FSYNC") && fsync(fileno(f)) != 0) return false;
    return true;
}

bool CopyFileBytesReliable(const char* src, const char* dst) {
    if (!src || !*src || !dst || !*dst) return false;
    FILE* in = std::fopen(src, "rb");
    if (!in) return false;
    EnsureParentDirForFile(dst);
    FILE* out = std::fopen(dst, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    bool ok = true;
    int err = 0;
    for (;;) {
        // Copies in 64 KiB pieces; a short read means end of file or an error, and ferror below
        // tells which.
        size_t n = std::fread(buf.get(), 1, 1 << 16, in);
        if (n > 0 && std::fwrite(buf.get(), 1, n, out) != n) {
            ok = false;
            err = errno;
            break;
        }
        if (n < (1 << 16)) break;
    }
    if (std::ferror(in)) {
        ok = false;
        if (!err) err = errno;
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        // Only the first error is kept as err; later steps just clear ok.
        if (ok) err = errno;
        ok = false;
    }
    std::fclose(in);
    if (std::fclose(out) != 0) {
        if (ok) err = errno;
        ok = false;
    }
    if (!ok) {
        std::remove(dst);  // never leave half a copy that looks like a backup
        // errno is set again after fclose and remove, which may have changed it, so the caller
        // sees the error that made the copy fail.
        errno = err ? err : EIO;
    }
    return ok;
}

bool ReplaceFileAtomicallyWithBackup(const char* tmp, const char* target, const char* backup, bool always) {
    if (!tmp || !target || !backup) return false;
    const char* env = std::getenv("KORVANE_SCENE_BACKUP");
    // Backups are on unless KORVANE_SCENE_BACKUP is exactly "0"; always overrides even that.
    const bool backups = always || !(env && std::strcmp(env, "0") == 0);
    struct stat st;
    // With no existing target there is nothing to keep, and no backup is made.
    if (backups && stat(target, &st) == 0) {
        std::remove(backup);
        // A hard link keeps the old file's bytes under the backup name without copying them; the
        // rename below then only repoints target. A byte copy is the fallback when linking fails.
        if (link(target, backup) != 0 && !CopyFileBytesReliable(target, backup)) {
            Log(3, "Scene backup failed: %s: %s", backup, std::strerror(errno ? errno : EIO));
            // A failed backup is logged and removed, but the replace still goes ahead.
            std::remove(backup);
        }
    }
    // The result depends on the rename alone; on one file system it swaps the new file in whole,
    // so readers never see a half-written target.
    return std::rename(tmp, target) == 0;
}

namespace {

// None skips backups, BySetting follows the environment switch, and Always keeps one regardless of
// it.
enum class SceneBackup { None, BySetting, Always };

// The scene writer and its atomic replace: the open scene into path + ".tmp",
// then renamed over path (keeping the old file as ".bak" as backup says).
// Logs the reason and returns false on failure.
bool WriteSceneFileAtomic(const char* path, SceneBackup backup, const SceneView& view) {
    if (!path || !*path) {
        Log(4, "Scene save failed: missing path");
        return false;
    }
    const size_t pathLen = std::strlen(path);
    // SaveScene later copies path into g_scenePath, so the longest accepted path is one byte short
    // of that array, leaving room for the NUL.
    if (pathLen >= sizeof g_scenePath) {
        Log(4, "Scene save failed: path too long (%zu bytes, limit %zu)", pathLen, sizeof g_scenePath - 1);
        return false;
    }
    EnsureParentDirForFile(path);
    const std::string tmp = std::string(path) + ".tmp";
    // No following a link someone left at the temporary name: it would
    // truncate whatever file it points to.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        const int err = errno;
        // When fdopen fails, the descriptor is still open and is closed here.
        if (fd >= 0) close(fd);
        Log(4, "Scene save failed: %s", std::strerror(err));
        return false;
    }
    std::unique_ptr<char[]> streamBuf(new char[kSaveBufferBytes]);
    // The stream buffer matches SceneWriter's flush size, so each Flush is roughly one write to
    // the file.
    std::setvbuf(f, streamBuf.get(), _IOFBF, kSaveBufferBytes);

    // Each failure records its own reason at the moment it happens, so the
    // message never shows an older error.
    std::string failure;
    {
        // Any failed write has already been recorded by the time WriteScene returns, since it ends
        // with Flush.
        SceneWriter w(f);
        WriteScene(w, view);
        if (!w.ok()) failure = std::string("write error: ") + ErrText(w.err());
    }
    if (failure.empty() && !FlushFileToDisk(f)) failure = std::string("flush error: ") + ErrText(errno);
    if (std::fclose(f) != 0 && failure.empty()) failure = std::string("close error: ") + ErrText(errno);
    // The stream buffer is freed only after fclose, which may still write from it.
    streamBuf.reset();

    if (failure.empty() && SaveEnvSwitchSet("KORVANE_SAVE_VERIFY") &&
        !SceneFileLooksComplete(tmp.c_str(), view.ents.size())) {
        Log(4, "Scene save failed: verification rejected temporary scene file");
        std::remove(tmp.c_str());
        return false;
    }
    if (failure.empty()) {
        // Cleared so that a replace failing without setting errno is reported as EIO rather than a
        // stale error.
        errno = 0;
        bool replaced = false;
        if (backup != SceneBackup::None) {
            const std::string bak = std::string(path) + ".bak";
            replaced = ReplaceFileAtomicallyWithBackup(tmp.c_str(), path, bak.c_str(), backup == SceneBackup::Always);
        } else {
            replaced = std::rename(tmp.c_str(), path) == 0;
        }
        if (!replaced) failure = std::string("could not replace ") + path + ": " + ErrText(errno);
    }
    if (!failure.empty()) {
        Log(4, "Scene save failed: %s", failure.c_str());
        // The temporary file is removed on every failure. The target is touched only by the
        // rename, so it keeps its old contents.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// The view refers to the global entities, metas and ids and to the caller's settings, so all of
// them must stay unchanged and alive until the write ends.
SceneView OpenSceneView(const SceneSettings& settings) {
    return SceneView{settings, g_selId, g_nextId, g_ents, g_scriptMeta};
}

}  // namespace

// Copies the scene and engine globals by value into a snapshot that the writers can hold.
SceneSettings CurrentSceneSettings() {
    SceneSettings s;
    s.ambient = g_ambientStrength;
    s.exposure = g_lightingExposure;
    s.viewMode = g_viewMode;
    s.showGrid = g_showGrid;
    s.snapGrid = g_snapGrid;
    s.engine = g_engine;
    return s;
}

// Documents are always written with a backup, whatever the environment switch says.
bool WriteSceneDocument(const char* path, const SceneDocument& doc) {
    return WriteSceneFileAtomic(path, SceneBackup::Always,
                                SceneView{doc.settings, doc.selId, doc.nextId, doc.ents, doc.metas});
}

bool SaveScene(const char* path) {
    // The scene in memory is the played one; the edited scene comes back at Stop.
    if (RefusedWhilePlaying("save the scene")) return false;
    // What is left of a truncated file may be all there is of it: the first
    // save over it keeps it, whatever the backup setting.
    const bool overTruncated = g_sceneLoadedTruncated && path && std::strcmp(path, g_scenePath) == 0;
    const SceneSettings settings = CurrentSceneSettings();
    // A prefab opened for editing is saved back in its own form.
    if (path && IsPrefabAsset(path)) {
        // The prefab form goes through WriteOpenSceneAsPrefab, so the backup choice above does not
        // apply to it.
        if (!WriteOpenSceneAsPrefab(path)) return false;
    } else if (!WriteSceneFileAtomic(path, overTruncated ? SceneBackup::Always : SceneBackup::BySetting,
                                     OpenSceneView(settings))) {
        return false;
    }
    // Both branches reach here only with a non-null path, and g_scenePath is about to name the
    // file just written.
    g_sceneLoadedTruncated = false;

    // Copied before the memmove overwrites it, so the saved hook can receive both paths.
    const std::string previous = g_scenePath;
    std::memmove(g_scenePath, path, std::strlen(path) + 1);  // path may be g_scenePath itself
    g_sceneDirty = false;
    if (g_state == 2 && g_sceneSavedEditorStateHook) g_sceneSavedEditorStateHook();
    UpdateWindowTitle();
    Log(2, "Scene saved: %s (%zu entities)", g_scenePath, g_ents.size());
    if (g_sceneSavedHook) g_sceneSavedHook(g_scenePath, previous.c_str());
    return true;
}

// Writes without a backup and leaves g_scenePath, the dirty flag, the truncation flag and the
// hooks untouched; the open scene keeps its own file.
bool SaveSceneCopy(const char* path) {
    if (RefusedWhilePlaying("save a copy of the scene")) return false;
    const SceneSettings settings = CurrentSceneSettings();
    return WriteSceneFileAtomic(path, SceneBackup::None, OpenSceneView(settings));
}
