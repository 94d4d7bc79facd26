/*
 * Keeps one OpenAL source per entity that has an audio clip during play. SourceFor builds each
 * source lazily from a buffer that AudioLoadClip decodes once per stored path text and caches in
 * g_audioClips. AudioUpdate runs once per play frame: it places the listener, then finds or makes
 * each playing entity's source, stamps it with the frame counter and refreshes its position and
 * gain. Sources left unstamped are deleted in a sweep at the end of the frame. Entities refused a
 * source wait in s_noSource until DeleteSource frees one, and AudioShutdown releases sources
 * before buffers, then the context and the device.
 */
#include "editor/legacy/play/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Wav.h"
#include "editor/legacy/scene/EntityStore.h"
#include "engine/platform/FileSystem.h"

// A null g_audioCtx is the "audio off" state that every entry point except AudioSourceFor and
// AudioSourceCount checks first; AudioInit leaves both handles null when the device or context
// cannot be had.
ALCdevice* g_audioDev = nullptr;
ALCcontext* g_audioCtx = nullptr;
// Keyed by the clip text exactly as the entity stores it, not by the resolved file, so two
// spellings of one file load two buffers.
std::unordered_map<std::string, ALuint> g_audioClips;

namespace {

struct EntitySource {
    ALuint source = 0;   // never 0 while in the table
    std::string clip;    // the text it was made for: a change makes a new one
    // Set to s_frame each time AudioUpdate visits the entity; an entry whose stamp lags after the
    // loop belongs to an entity that no longer plays, and the sweep deletes it.
    uint32_t seenFrame = 0;
};

std::unordered_map<int32_t, EntitySource> s_entSrc;
uint32_t s_frame = 0;
// Load failures per path; AudioLoadClip consults it before reading and forgets a path once that
// path loads.
LoadFailureMemo s_clipFailures;
// Entities whose source could not be made (the device has no more); tried
// again once a source is freed.
std::unordered_set<int32_t> s_noSource;
// Reset only by AudioReleaseSources; DeleteSource clears s_noSource but not this flag.
bool s_noSourceLogged = false;

const AudioApi& Api() { return g_audioApi; }

// The clip field as text, without copying it (it is read every frame).
std::string_view ClipText(const AudioSource& a) { return std::string_view(a.clip, strnlen(a.clip, sizeof a.clip)); }

// Only channels == 2 counts as stereo; any other channel count is sent as mono, and any depth
// other than 16 bits is sent as 8-bit.
ALenum FormatOf(const WavInfo& w) {
    if (w.channels == 2) return w.bitsPerSample == 16 ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8;
    return w.bitsPerSample == 16 ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8;
}

ALint SourceState(ALuint s) {
    // AL_INITIAL is what the caller sees if the query leaves state unwritten.
    ALint state = AL_INITIAL;
    Api().getSourcei(s, AL_SOURCE_STATE, &state);
    return state;
}

void DeleteSource(ALuint s) {
    if (!s) return;
    Api().sourceStop(s);
    Api().deleteSources(1, &s);
    // A slot is free again: entities that found none may try.
    s_noSource.clear();
}

// A new source for e playing buffer, with the settings fixed at creation;
// 0 when the device has no more (logged once until a slot frees up).
ALuint MakeSource(const Entity& e, ALuint buffer) {
    const AudioApi& al = Api();
    // Drains any pending error so the check after genSources reports only this call.
    al.getError();
    ALuint s = 0;
    al.genSources(1, &s);
    if (al.getError() != AL_NO_ERROR || s == 0) {
        // SourceFor then skips this entity, without even loading its clip, until a DeleteSource
        // empties the set.
        s_noSource.insert(e.id);
        if (!s_noSourceLogged) {
            Log(3, "Audio: no more sources available (%zu in use); \"%s\" stays silent", s_entSrc.size(), e.name);
            s_noSourceLogged = true;
        }
        return 0;
    }
    const AudioSource& a = e.audio;
    // Computed once because it is both the reference distance and the floor of the max distance:
    // with minDistance 80 and maxDistance 50 (both in range), AL_MAX_DISTANCE becomes 80.
    const float minDistance = ClampFinite(a.minDistance, 0.1f, 500.0f, 1.0f);
    al.sourcei(s, AL_BUFFER, ALint(buffer));
    al.sourcef(s, AL_GAIN, ClampFinite(a.volume, 0.0f, 2.0f, 1.0f));
    al.sourcef(s, AL_PITCH, ClampFinite(a.pitch, 0.1f, 3.0f, 1.0f));
    al.sourcei(s, AL_LOOPING, a.loop ? AL_TRUE : AL_FALSE);
    al.sourcef(s, AL_REFERENCE_DISTANCE, minDistance);
    al.sourcef(s, AL_MAX_DISTANCE, std::max(minDistance, ClampFinite(a.maxDistance, 1.0f, 1000.0f, 50.0f)));
    return s;
}

void SetListener(const Vec3& eye, const Vec3& target) {
    // A non-finite eye leaves the previous listener in place rather than sending NaN to the
    // library.
    if (!IsFinite(eye)) return;
    float orientation[6];
    ListenerOrientation(eye, target, orientation);
    Api().listener3f(AL_POSITION, eye.x, eye.y, eye.z);
    Api().listener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Api().listenerfv(AL_ORIENTATION, orientation);
}

// The source of e, made (or remade after a clip change or when the library
// no longer knows it) as needed; null when it cannot be had this frame.
EntitySource* SourceFor(const Entity& e) {
    const std::string_view clip = ClipText(e.audio);
    auto it = s_entSrc.find(e.id);
    if (it != s_entSrc.end()) {
        // Reused only when the clip text matches and the library still reports a valid source;
        // otherwise the old source is deleted if still valid, the entry dropped, and a new one
        // made below.
        if (it->second.clip == clip && Api().isSource(it->second.source)) return &it->second;
        if (Api().isSource(it->second.source)) DeleteSource(it->second.source);
        s_entSrc.erase(it);
    }
    if (s_noSource.count(e.id)) return nullptr;
    const std::string clipPath(clip);
    // Repeat calls hit the g_audioClips cache, and a failed load is remembered there, so returning
    // null here each frame is cheap.
    const ALuint buffer = AudioLoadClip(clipPath.c_str());
    if (!buffer) return nullptr;
    const ALuint s = MakeSource(e, buffer);
    if (!s) return nullptr;
    // The entry is inserted only after both buffer and source exist, so the table never holds
    // source 0.
    EntitySource& made = s_entSrc[e.id];
    made.source = s;
    made.clip = clipPath;
    return &made;
}

}  // namespace

void ListenerOrientation(const Vec3& eye, const Vec3& target, float out[6]) {
    Vec3 at(0.0f, 0.0f, -1.0f);
    if (IsFinite(eye) && IsFinite(target)) {
        const Vec3 d = target - eye;
        const float len = d.len();
        // The 1e-6 floor keeps eye == target from dividing by almost zero; eye (0,0,0) and target
        // (3,0,4) give len 5 and at (0.6, 0, 0.8).
        if (std::isfinite(len) && len > 1e-6f) at = d * (1.0f / len);
    }
    // Looking straight up or down, world up is parallel to the view.
    Vec3 up(0.0f, 1.0f, 0.0f);
    // For at (0, 1, 0), at.y exceeds 0.999, so up becomes (0, 0, 1); looking straight down gives
    // (0, 0, -1).
    if (std::fabs(at.y) > 0.999f) up = Vec3(0.0f, 0.0f, at.y > 0.0f ? 1.0f : -1.0f);
    out[0] = at.x, out[1] = at.y, out[2] = at.z;
    out[3] = up.x, out[4] = up.y, out[5] = up.z;
}

void AudioInit() {
    // Calls after a successful init do nothing.
    if (g_audioCtx) return;
    const AudioApi& al = Api();
    g_audioDev = al.openDevice(nullptr);
    if (!g_audioDev) {
        Log(3, "Audio: no device");
        return;
    }
    g_audioCtx = al.createContext(g_audioDev, nullptr);
    // On failure both handles are released and nulled, so every other call sees audio as off.
    if (!g_audioCtx || !al.makeContextCurrent(g_audioCtx)) {
        if (g_audioCtx) al.destroyContext(g_audioCtx);
        g_audioCtx = nullptr;
        al.closeDevice(g_audioDev);
        g_audioDev = nullptr;
        Log(3, "Audio: the device has no usable context; audio is off");
        return;
    }
    // The inverse clamped model uses the per-source reference and max distances set in MakeSource.
    al.distanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    Log(2, "Audio: OpenAL initialized");
}

ALuint AudioLoadClip(const char* path) {
    if (!g_audioCtx || !path || !*path) return 0;
    // A cache hit returns the buffer without resolving the path or checking the file again.
    auto cached = g_audioClips.find(path);
    if (cached != g_audioClips.end()) return cached->second;

    const std::string file = ResolveProjectAssetPath(path);
    if (s_clipFailures.KnownFailure(path, file)) return 0;
    // Each error path logs, records the failure against both the stored text and the resolved
    // file, and returns 0.
    auto fail = [&](const std::string& why) -> ALuint {
        Log(4, "Audio: cannot load %s: %s", path, why.c_str());
        s_clipFailures.Remember(path, file);
        return 0;
    };
    // The read is given kMaxAudioClipBytes as its limit, so a larger file fails here.
    auto bytes = korvane::platform::ReadTextFile(file, kMaxAudioClipBytes);
    if (!bytes.ok()) return fail(bytes.status().message());
    const std::string& raw = bytes.value();
    WavInfo info;
    std::string why;
    // ParseWav fills info with the format, rate, and the offset and length of the samples inside
    // raw, which bufferData reads in place.
    if (!ParseWav(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &info, &why)) return fail(why);

    const AudioApi& al = Api();
    al.getError();
    ALuint buffer = 0;
    al.genBuffers(1, &buffer);
    if (al.getError() != AL_NO_ERROR || buffer == 0) return fail("no buffer available");
    al.bufferData(buffer, FormatOf(info), raw.data() + info.dataOffset, ALsizei(info.dataBytes),
                  ALsizei(info.sampleRate));
    // A rejected upload deletes the buffer so nothing half-filled enters the cache.
    if (al.getError() != AL_NO_ERROR) {
        al.deleteBuffers(1, &buffer);
        return fail("the device refused the samples");
    }
    g_audioClips[path] = buffer;
    s_clipFailures.Forget(path);
    Log(2, "Audio loaded: %s", path);
    return buffer;
}

void AudioUpdate(const Vec3& eye, const Vec3& target) {
    if (!g_audioCtx) return;
    SetListener(eye, target);
    // Advanced before the loop so stamps left from the previous frame no longer match.
    ++s_frame;
    const AudioApi& al = Api();
    for (const Entity& e : g_ents) {
        // Entities skipped here get no stamp and lose their source in the sweep below.
        if (!e.enabled || !e.hasAudio || e.audio.clip[0] == '\0') continue;
        EntitySource* es = SourceFor(e);
        if (!es) continue;
        es->seenFrame = s_frame;
        // Children sound where they are in the world.
        const Vec3 p = EntityWorldPos(e);
        if (IsFinite(p)) al.source3f(es->source, AL_POSITION, p.x, p.y, p.z);
        // Gain is reapplied every frame so volume edits take effect during play; pitch, looping
        // and distances are fixed when the source is made.
        al.sourcef(es->source, AL_GAIN, ClampFinite(e.audio.volume, 0.0f, 2.0f, 1.0f));
        // A non-looping playOnAwake clip starts again each time it ends, including after
        // AudioStopEntity.
        if (e.audio.playOnAwake && SourceState(es->source) != AL_PLAYING) al.sourcePlay(es->source);
    }
    // Entities that were removed, disabled or lost their clip fall silent.
    for (auto it = s_entSrc.begin(); it != s_entSrc.end();) {
        if (it->second.seenFrame == s_frame) {
            ++it;
            continue;
        }
        DeleteSource(it->second.source);
        it = s_entSrc.erase(it);
    }
}

void AudioPauseSources() {
    if (!g_audioCtx) return;
    // Only playing sources are paused, so AudioResumeSources restarts just those and not ones that
    // had stopped or never started.
    for (auto& [id, es] : s_entSrc) {
        if (SourceState(es.source) == AL_PLAYING) Api().sourcePause(es.source);
    }
}

void AudioResumeSources() {
    if (!g_audioCtx) return;
    for (auto& [id, es] : s_entSrc) {
        if (SourceState(es.source) == AL_PAUSED) Api().sourcePlay(es.source);
    }
}

void AudioReleaseSources(bool dropClips) {
    if (g_audioCtx) {
        // Sources are deleted only while a context exists; without one, only the tables are
        // cleared.
        for (auto& [id, es] : s_entSrc) DeleteSource(es.source);
        // Sources first: a buffer still attached to one cannot be deleted.
        if (dropClips) {
            for (auto& [path, buffer] : g_audioClips) Api().deleteBuffers(1, &buffer);
        }
    }
    s_entSrc.clear();
    s_noSource.clear();
    s_noSourceLogged = false;
    // Without dropClips the buffers stay cached, so the next scene reuses them.
    if (dropClips) g_audioClips.clear();
}

void AudioShutdown() {
    AudioReleaseSources(true);
    s_clipFailures.Clear();
    const AudioApi& al = Api();
    if (g_audioCtx) {
        // The context is detached before it is destroyed.
        al.makeContextCurrent(nullptr);
        al.destroyContext(g_audioCtx);
        g_audioCtx = nullptr;
    }
    if (g_audioDev) {
        al.closeDevice(g_audioDev);
        g_audioDev = nullptr;
    }
}

bool AudioPlayEntity(const Entity& e) {
    if (!g_audioCtx || !e.hasAudio || e.audio.clip[0] == '\0') return false;
    EntitySource* es = SourceFor(e);
    if (!es) return false;
    // sourcePlay on a source that is already playing restarts it from the beginning.
    Api().sourcePlay(es->source);
    return true;
}

void AudioStopEntity(int32_t entityId) {
    auto it = s_entSrc.find(entityId);
    // The source stays in the table; AudioUpdate restarts it next frame if playOnAwake is set.
    if (g_audioCtx && it != s_entSrc.end()) Api().sourceStop(it->second.source);
}

ALuint AudioSourceFor(int32_t entityId) {
    auto it = s_entSrc.find(entityId);
    return it == s_entSrc.end() ? 0 : it->second.source;
}

size_t AudioSourceCount() { return s_entSrc.size(); }
