// Audio during play. Against a small fake of the library calls: one source
// per entity over shared buffers, what is fixed at creation and what follows
// every frame, playOnAwake, pause, Stop and scene loads, clip changes, the
// remembered failures, the device's source limit and the shutdown order.
// Against OpenAL Soft itself (null driver): opening and closing the device;
// through its loopback device, the mix heard at distances 1 and 4 and a
// short clip that ends and is started again.

#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/AudioClipCheck.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/play/Wav.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/ui/play/PlayInstall.h"
#include "tests/support/PlayInstallReset.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

// ---- The fake library -------------------------------------------------------

struct FakeSource {
    // Each field records the last value the code under test set through the fake; state starts at
    // AL_INITIAL so a test can tell a source that was never played, and plays counts sourcePlay
    // calls so a restart can be told apart from a source left alone.
    ALuint buffer = 0;
    float gain = 1, pitch = 1, reference = 1, maxDistance = 0;
    ALint looping = AL_FALSE;
    float pos[3] = {0, 0, 0};
    ALint state = AL_INITIAL;
    int plays = 0;
};

// The whole state of the fake library; the AudioApi lambdas capture nothing, so they reach it
// through the global s_al.
struct FakeAl {
    // Only the addresses of these two ints are used, as the device and context handles that
    // openDevice and createContext return.
    int device = 0, context = 0;  // their addresses are the handles
    bool noDevice = false;
    // Sources by name; erasing an entry here is how a test makes the library drop a source behind
    // the code's back.
    std::map<ALuint, FakeSource> sources;
    std::set<ALuint> buffers;
    // One counter names both buffers and sources, starting at 1, so no name handed out is 0 and a
    // buffer name never equals a source name within one test.
    ALuint nextName = 1;
    // A single pending error, as the library keeps one; getError returns it and resets it, so each
    // error is reported once.
    ALenum error = AL_NO_ERROR;
    // genSources refuses with AL_INVALID_VALUE once this many sources exist.
    size_t maxSources = 256;
    bool zeroSourceName = false;  // hand out 0 without an error
    // Counts successful creations and never goes down, so a test can tell a kept source from one
    // deleted and made again.
    int sourcesMade = 0;
    // Filled by closeDevice, destroyContext, deleteBuffers and deleteSources; the shutdown test
    // compares it with the expected order.
    std::vector<std::string> teardown;  // deletions and closes, in order
    // The last listener position and orientation set; orientation holds the "at" vector in 0..2
    // and the "up" vector in 3..5.
    float listener[3] = {0, 0, 0};
    float orientation[6] = {0, 0, 0, 0, 0, 0};
};

// Set by each fixture before any FakeApi function runs and cleared after its shutdown.
FakeAl* s_al = nullptr;

// Builds an AudioApi whose entries act on *s_al instead of a real device.
AudioApi FakeApi() {
    AudioApi api;
    // Returning null when noDevice is set is what makes AudioInit see no device.
    api.openDevice = [](const ALCchar*) { return s_al->noDevice ? nullptr : reinterpret_cast<ALCdevice*>(&s_al->device); };
    api.closeDevice = [](ALCdevice*) -> ALCboolean {
        s_al->teardown.push_back("device");
        return ALC_TRUE;
    };
    api.createContext = [](ALCdevice*, const ALCint*) { return reinterpret_cast<ALCcontext*>(&s_al->context); };
    api.makeContextCurrent = [](ALCcontext*) -> ALCboolean { return ALC_TRUE; };
    api.destroyContext = [](ALCcontext*) { s_al->teardown.push_back("context"); };
    api.getError = [] {
        const ALenum e = s_al->error;
        s_al->error = AL_NO_ERROR;
        return e;
    };
    api.distanceModel = [](ALenum) {};
    api.genBuffers = [](ALsizei n, ALuint* out) {
        for (ALsizei i = 0; i < n; ++i) s_al->buffers.insert(out[i] = s_al->nextName++);
    };
    // A buffer still attached to a live source raises AL_INVALID_OPERATION, yet is erased and
    // logged anyway, so the teardown order and the error are both visible to the test.
    api.deleteBuffers = [](ALsizei n, const ALuint* b) {
        for (ALsizei i = 0; i < n; ++i) {
            for (const auto& [name, s] : s_al->sources)
                if (s.buffer == b[i]) s_al->error = AL_INVALID_OPERATION;  // still attached
            s_al->buffers.erase(b[i]);
            s_al->teardown.push_back("buffer");
        }
    };
    // The fake holds no samples; only the buffer's name matters here.
    api.bufferData = [](ALuint, ALenum, const ALvoid*, ALsizei, ALsizei) {};
    // Writes at most one name whatever n is, with three outcomes: name 0 with no error when
    // zeroSourceName is set, AL_INVALID_VALUE with out untouched at the source limit, or a fresh
    // name with a default FakeSource.
    api.genSources = [](ALsizei, ALuint* out) {
        if (s_al->zeroSourceName) {
            *out = 0;
            return;
        }
        if (s_al->sources.size() >= s_al->maxSources) {
            s_al->error = AL_INVALID_VALUE;
            return;
        }
        *out = s_al->nextName++;
        // operator[] default-constructs the entry, so a new source starts at gain 1, pitch 1,
        // AL_INITIAL.
        s_al->sources[*out];
        ++s_al->sourcesMade;
    };
    api.deleteSources = [](ALsizei n, const ALuint* s) {
        for (ALsizei i = 0; i < n; ++i) {
            s_al->sources.erase(s[i]);
            s_al->teardown.push_back("source");
        }
    };
    // Reports only names still in the map, so an erased entry reads as a source the library no
    // longer has.
    api.isSource = [](ALuint s) -> ALboolean { return s_al->sources.count(s) ? AL_TRUE : AL_FALSE; };
    // Only AL_BUFFER and AL_LOOPING are recorded; indexing with operator[] adds a default entry
    // for a name not in the map.
    api.sourcei = [](ALuint s, ALenum p, ALint v) {
        FakeSource& f = s_al->sources[s];
        if (p == AL_BUFFER) f.buffer = ALuint(v);
        if (p == AL_LOOPING) f.looping = v;
    };
    // Records gain, pitch, reference distance and max distance; other parameters are ignored.
    api.sourcef = [](ALuint s, ALenum p, ALfloat v) {
        FakeSource& f = s_al->sources[s];
        if (p == AL_GAIN) f.gain = v;
        if (p == AL_PITCH) f.pitch = v;
        if (p == AL_REFERENCE_DISTANCE) f.reference = v;
        if (p == AL_MAX_DISTANCE) f.maxDistance = v;
    };
    // Only positions are recorded; velocity or direction calls change nothing.
    api.source3f = [](ALuint s, ALenum p, ALfloat x, ALfloat y, ALfloat z) {
        if (p != AL_POSITION) return;
        FakeSource& f = s_al->sources[s];
        f.pos[0] = x, f.pos[1] = y, f.pos[2] = z;
    };
    // Answers only AL_SOURCE_STATE; tests change that state directly to stand for a clip that
    // ended.
    api.getSourcei = [](ALuint s, ALenum p, ALint* v) {
        if (p == AL_SOURCE_STATE) *v = s_al->sources[s].state;
    };
    // Each call both marks the source playing and counts one start.
    api.sourcePlay = [](ALuint s) {
        s_al->sources[s].state = AL_PLAYING;
        ++s_al->sources[s].plays;
    };
    api.sourcePause = [](ALuint s) { s_al->sources[s].state = AL_PAUSED; };
    api.sourceStop = [](ALuint s) { s_al->sources[s].state = AL_STOPPED; };
    // Only the position is kept from listener3f and only the six orientation floats from
    // listenerfv.
    api.listener3f = [](ALenum p, ALfloat x, ALfloat y, ALfloat z) {
        if (p == AL_POSITION) s_al->listener[0] = x, s_al->listener[1] = y, s_al->listener[2] = z;
    };
    api.listenerfv = [](ALenum p, const ALfloat* v) {
        if (p == AL_ORIENTATION)
            for (int i = 0; i < 6; ++i) s_al->orientation[i] = v[i];
    };
    return api;
}

// ---- Shared pieces ----------------------------------------------------------

// 16-bit mono samples of a sine, little-endian.
std::string Tone(double freq, uint32_t rate, double seconds, double amplitude) {
    // The sample count truncates: 8000 Hz for 0.1 s gives 800 samples, 1600 bytes. Each sample is
    // amplitude × 32767 × sin, rounded; at amplitude 0.5 the peak is lround(16383.5) = 16384.
    const size_t n = size_t(rate * seconds);
    std::string out(n * 2, '\0');
    for (size_t i = 0; i < n; ++i) {
        // Casting through uint16_t keeps the two's-complement bits, so a negative sample splits
        // into the right low and high bytes.
        const auto v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * freq * double(i) / rate)));
        out[2 * i] = char(uint16_t(v) & 0xFF);
        out[2 * i + 1] = char(uint16_t(v) >> 8);
    }
    return out;
}

// A 440 Hz mono 16-bit tone at half amplitude; the real-device tests pass kMixRate so the clip's
// rate matches the mix.
std::string ToneWav(double seconds, uint32_t rate = 8000) {
    const std::string pcm = Tone(440.0, rate, seconds, 0.5);
    return BuildPcmWav(1, 16, rate, pcm.data(), pcm.size());
}

// rfind(prefix, 0) can only return 0 for a match at the very start, so this counts entries that
// begin with prefix; a short prefix such as "Audio: cannot load" counts every load failure.
size_t CountLog(const std::string& prefix) {
    size_t n = 0;
    for (const LogEntry& e : LogSnapshot()) n += e.text.rfind(prefix, 0) == 0;
    return n;
}

// A project folder of its own, with clips under Assets/Audio.
class AudioProject : public ::testing::Test {
protected:
    korvane::test::TempTree dir;

    // Each test gets a clean scene, a project root in its own temporary folder and an empty log,
    // so CountLog sees only this test's messages; stderr mirroring is off to keep output quiet.
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ASSERT_TRUE(SetProjectRoot(dir.path()));
        LogSetStderrMirror(false);
        LogClear();
    }
    // Audio is shut down while the test's own functions are still installed, and only then are the
    // real functions and the play-mode globals put back for the next test.
    void TearDown() override {
        AudioShutdown();
        g_audioApi = OpenAlSoftApi();
        g_playHooks = PlayHooks();
        g_playing = g_playPaused = false;
        g_playSnapshotValid = false;
        g_playStopForSceneReplaceHook = nullptr;
        g_scenePath[0] = '\0';
        korvane::test::ResetSceneModel();
        g_projectRoot[0] = '\0';
    }
    // Writes the bytes under Assets/Audio and returns the path relative to Assets, the form an
    // entity stores in its clip field.
    std::string Clip(const std::string& name, const std::string& bytes) {
        dir.Write("Assets/Audio/" + name, bytes);
        return "Audio/" + name;
    }
    // Adds a top-level entity (parent -1) with an audio component; playOnAwake defaults to true.
    static int32_t Source(const std::string& clip, Vec3 pos = Vec3(0, 0, 0), bool playOnAwake = true) {
        Entity* e = AddEnt("Speaker", -1);
        e->hasAudio = true;
        CopyTextField(e->audio.clip, clip.c_str());
        e->audio.playOnAwake = playOnAwake;
        e->transform.position = pos;
        return e->id;
    }
    // The id must name an existing entity; the result of GetEnt is dereferenced as is.
    static Entity& E(int32_t id) { return *GetEnt(id); }
};

class FakeAudio : public AudioProject {
protected:
    FakeAl al;
    // The fake is installed before AudioInit so the device and context come from it; the assertion
    // stops a test that would run without a context.
    void SetUp() override {
        AudioProject::SetUp();
        s_al = &al;
        g_audioApi = FakeApi();
        AudioInit();
        ASSERT_NE(g_audioCtx, nullptr);
    }
    // The base TearDown calls AudioShutdown, which still reaches the fake, so s_al is cleared only
    // afterwards.
    void TearDown() override {
        AudioProject::TearDown();
        s_al = nullptr;
    }
    // Call only for an entity that has a source: otherwise AudioSourceFor gives 0 and the map
    // index adds a default entry under name 0.
    const FakeSource& Src(int32_t id) { return al.sources[AudioSourceFor(id)]; }
    // The listener at the origin looking down -Z, as most tests need.
    static void Update() { AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1)); }
};

}  // namespace

// ---- Against the fake -------------------------------------------------------

TEST_F(FakeAudio, OneSourcePerEntityOverSharedBuffersWithClampedSettings) {
    const std::string a = Clip("a.wav", ToneWav(0.1)), b = Clip("b.wav", ToneWav(0.2));
    // e1 and e2 share clip a and so must share one buffer; e3 uses b.
    const int32_t e1 = Source(a, Vec3(1, 2, 3)), e2 = Source(a), e3 = Source(b);
    Entity& odd = E(e3);
    // Out-of-range settings; the expectations below show them clamped: volume 5 to 2, pitch 0 to
    // 0.1, a NaN min distance to 1, max distance 5000 to 1000.
    odd.audio.volume = 5.0f;
    odd.audio.pitch = 0.0f;
    odd.audio.loop = true;
    odd.audio.minDistance = std::numeric_limits<float>::quiet_NaN();
    odd.audio.maxDistance = 5000.0f;
    // A child sounds where it is in the world.
    Entity* child = AddEnt("Child", e1);
    child->hasAudio = true;
    CopyTextField(child->audio.clip, b.c_str());
    child->transform.position = Vec3(0, 1, 0);

    // Two frames: the second must reuse every source and buffer, which sourcesMade = 4 and two
    // "Audio loaded" lines confirm.
    Update();
    Update();
    EXPECT_EQ(AudioSourceCount(), 4u);
    EXPECT_EQ(al.sourcesMade, 4) << "made once, kept";
    EXPECT_EQ(g_audioClips.size(), 2u);
    EXPECT_EQ(al.buffers.size(), 2u);
    EXPECT_EQ(CountLog("Audio loaded: "), 2u);
    EXPECT_EQ(Src(e1).buffer, Src(e2).buffer);
    EXPECT_NE(Src(e1).buffer, Src(e3).buffer);
    EXPECT_NE(AudioSourceFor(e1), AudioSourceFor(e2));

    const FakeSource& s3 = Src(e3);
    EXPECT_FLOAT_EQ(s3.gain, 2.0f);
    EXPECT_FLOAT_EQ(s3.pitch, 0.1f);
    EXPECT_EQ(s3.looping, AL_TRUE);
    EXPECT_FLOAT_EQ(s3.reference, 1.0f);
    EXPECT_FLOAT_EQ(s3.maxDistance, 1000.0f);
    EXPECT_EQ(Src(e1).pos[2], 3.0f);
    const FakeSource& sc = Src(child->id);
    EXPECT_FLOAT_EQ(sc.pos[0], 1.0f);
    EXPECT_FLOAT_EQ(sc.pos[1], 3.0f);
    EXPECT_FLOAT_EQ(sc.pos[2], 3.0f);
}

// Gain and position are pushed each frame; pitch and looping are set only when the source is made,
// so after the first frame they stay at 1 and AL_FALSE.
TEST_F(FakeAudio, VolumeAndPositionFollowEveryFramePitchAndLoopDoNot) {
    const int32_t id = Source(Clip("a.wav", ToneWav(0.1)));
    Update();
    E(id).audio.volume = 0.25f;
    E(id).audio.pitch = 2.0f;
    E(id).audio.loop = true;
    E(id).transform.position = Vec3(4, 0, 0);
    Update();
    EXPECT_FLOAT_EQ(Src(id).gain, 0.25f);
    EXPECT_FLOAT_EQ(Src(id).pos[0], 4.0f);
    EXPECT_FLOAT_EQ(Src(id).pitch, 1.0f);
    EXPECT_EQ(Src(id).looping, AL_FALSE);
    // A non-finite position leaves the source where it was.
    E(id).transform.position.x = std::numeric_limits<float>::infinity();
    Update();
    EXPECT_FLOAT_EQ(Src(id).pos[0], 4.0f);
}

TEST_F(FakeAudio, PlayOnAwakeKeepsPlayingWithoutItNothingStarts) {
    const std::string clip = Clip("a.wav", ToneWav(0.1));
    const int32_t awake = Source(clip), quiet = Source(clip, Vec3(), false);
    Update();
    EXPECT_EQ(Src(awake).state, AL_PLAYING);
    EXPECT_EQ(Src(quiet).state, AL_INITIAL);
    // The clip ends: the next frame starts it again.
    al.sources[AudioSourceFor(awake)].state = AL_STOPPED;
    Update();
    EXPECT_EQ(Src(awake).state, AL_PLAYING);
    // Two plays: the one from the first frame and the restart after the stop.
    EXPECT_EQ(Src(awake).plays, 2);
    // Five more frames while the fake still reports AL_PLAYING must not start it again.
    for (int i = 0; i < 5; ++i) Update();
    EXPECT_EQ(Src(awake).plays, 2) << "a playing source is left alone";
    EXPECT_EQ(Src(quiet).plays, 0);
}

TEST_F(FakeAudio, PausePausesResumeResumesStopDeletesEverySource) {
    const std::string clip = Clip("a.wav", ToneWav(0.1));
    const int32_t a = Source(clip), b = Source(clip);
    // The hook makes each TickPlayMode drive AudioUpdate, as play mode does.
    g_playHooks.audioUpdate = [] { AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1)); };
    StartPlayMode();
    TickPlayMode(0.016f);
    ASSERT_EQ(AudioSourceCount(), 2u);

    // Pausing acts on every source at once, without waiting for a tick.
    TogglePlayPaused();
    EXPECT_EQ(Src(a).state, AL_PAUSED);
    EXPECT_EQ(Src(b).state, AL_PAUSED);
    TickPlayMode(0.016f);  // nothing runs while paused
    EXPECT_EQ(Src(a).state, AL_PAUSED);
    // Starting play again while paused resumes the paused sources rather than making new ones.
    StartPlayMode();  // Play while paused resumes
    EXPECT_EQ(Src(a).state, AL_PLAYING);
    TogglePlayPaused();
    TogglePlayPaused();
    EXPECT_EQ(Src(b).state, AL_PLAYING);

    // Stop deletes every source but keeps the decoded buffer, so the next play needs no reload.
    StopPlayMode("Stop");
    EXPECT_EQ(AudioSourceCount(), 0u);
    EXPECT_TRUE(al.sources.empty()) << "stopped and deleted";
    EXPECT_EQ(al.buffers.size(), 1u) << "the decoded clip stays for the next play";
    // Playing again makes fresh sources over the same buffer.
    StartPlayMode();
    TickPlayMode(0.016f);
    EXPECT_EQ(AudioSourceCount(), 2u);
    // Still one "Audio loaded" line: the new sources reuse the kept buffer.
    EXPECT_EQ(CountLog("Audio loaded: "), 1u);
    StopPlayMode();
}

TEST_F(FakeAudio, SceneLoadDropsSourcesAndClips) {
    InstallPlayModeGuards();
    const std::string clip = Clip("a.wav", ToneWav(0.1));
    Source(clip);
    // The scene is saved with the speaker in it, so loading it back still drops every source,
    // buffer and cached clip.
    const std::string scene = dir / "Assets/Scenes/Other.korvane";
    EnsureParentDirForFile(scene.c_str());
    ASSERT_TRUE(SaveScene(scene.c_str()));
    Update();
    ASSERT_EQ(AudioSourceCount(), 1u);
    ASSERT_TRUE(LoadScene(scene.c_str()));
    EXPECT_EQ(AudioSourceCount(), 0u);
    EXPECT_TRUE(al.sources.empty());
    EXPECT_TRUE(al.buffers.empty());
    EXPECT_TRUE(g_audioClips.empty());
}

TEST_F(FakeAudio, AChangedClipMakesANewSourceAndAnEntityThatGoesFallsSilent) {
    const std::string a = Clip("a.wav", ToneWav(0.1)), b = Clip("b.wav", ToneWav(0.2));
    const int32_t id = Source(a), other = Source(a);
    Update();
    const ALuint first = AudioSourceFor(id);
    // Pointing the entity at another clip must give it a new source over b's buffer, delete the
    // old one and start the new one playing.
    CopyTextField(E(id).audio.clip, b.c_str());
    Update();
    EXPECT_NE(AudioSourceFor(id), first);
    EXPECT_EQ(al.sources.count(first), 0u) << "the old source is deleted";
    EXPECT_EQ(Src(id).buffer, g_audioClips[b]);
    EXPECT_EQ(Src(id).state, AL_PLAYING);

    // Disabled, or its clip emptied: its source goes.
    E(id).enabled = false;
    E(other).audio.clip[0] = '\0';
    Update();
    EXPECT_EQ(AudioSourceCount(), 0u);
    EXPECT_TRUE(al.sources.empty());
    // A source the library dropped is made again.
    E(id).enabled = true;
    Update();
    // Erasing the fake's entry makes the library no longer know the source; the next frame must
    // make one again and start it.
    al.sources.erase(AudioSourceFor(id));
    Update();
    EXPECT_EQ(AudioSourceCount(), 1u);
    EXPECT_EQ(Src(id).state, AL_PLAYING);
}

TEST_F(FakeAudio, AFailedClipIsRememberedUntilTheFileChanges) {
    // The file does not exist yet; it is written later in the test.
    const int32_t missing = Source("Audio/later.wav");
    // A valid 8-bit file whose format code is overwritten so the loader rejects it with a mu-law
    // message.
    std::string mulaw = BuildPcmWav(1, 8, 8000, "\x7f\x7f\x7f\x7f", 4);
    mulaw[20] = 7;  // the format code
    Source(Clip("mulaw.wav", mulaw));
    // Ten frames but one log line per clip: a failed load is remembered, not retried each frame.
    for (int i = 0; i < 10; ++i) Update();
    EXPECT_EQ(AudioSourceCount(), 0u);
    EXPECT_EQ(CountLog("Audio: cannot load Audio/later.wav: "), 1u);
    EXPECT_EQ(CountLog("Audio: cannot load Audio/mulaw.wav: mu-law"), 1u);
    // Paths resolve under the project's Assets; the stored text stays the key.
    Clip("later.wav", ToneWav(0.1));
    Update();
    EXPECT_NE(AudioSourceFor(missing), 0u);
    EXPECT_EQ(g_audioClips.count("Audio/later.wav"), 1u);
    EXPECT_EQ(CountLog("Audio loaded: Audio/later.wav"), 1u);
}

TEST_F(FakeAudio, NoMoreSourcesThanTheDeviceGivesLoggedOnce) {
    // The fake device allows only two sources.
    al.maxSources = 2;
    const std::string clip = Clip("a.wav", ToneWav(0.1));
    int32_t ids[4];
    for (int32_t& id : ids) id = Source(clip);
    // Over five frames only two of four entities get sources, and running out is logged once, not
    // every frame.
    for (int i = 0; i < 5; ++i) Update();
    EXPECT_EQ(AudioSourceCount(), 2u);
    EXPECT_EQ(AudioSourceFor(ids[3]), 0u);
    EXPECT_EQ(CountLog("Audio: no more sources available"), 1u);
    // A freed slot goes to an entity that had none.
    E(ids[0]).enabled = false;
    Update();
    Update();
    EXPECT_NE(AudioSourceFor(ids[2]), 0u);
    EXPECT_EQ(AudioSourceCount(), 2u);

    // A library that hands out name 0 gives no source: 0 means "none".
    AudioReleaseSources(false);
    al.zeroSourceName = true;
    Update();
    EXPECT_EQ(AudioSourceCount(), 0u);
    EXPECT_TRUE(al.sources.empty());
}

TEST_F(FakeAudio, ShutdownDeletesSourcesBeforeBuffersThenClosesTheDevice) {
    const std::string a = Clip("a.wav", ToneWav(0.1)), b = Clip("b.wav", ToneWav(0.1));
    Source(a);
    Source(b);
    Update();
    // Cleared so only shutdown's own steps are compared.
    al.teardown.clear();
    AudioShutdown();
    // Sources go before buffers, so no buffer is still attached when deleted; then the context,
    // then the device.
    EXPECT_EQ(al.teardown, (std::vector<std::string>{"source", "source", "buffer", "buffer", "context", "device"}));
    EXPECT_EQ(g_audioCtx, nullptr);
    EXPECT_EQ(g_audioDev, nullptr);
    EXPECT_TRUE(g_audioClips.empty());
    EXPECT_EQ(AudioSourceCount(), 0u);
}

TEST_F(FakeAudio, ListenerSitsAtTheEyeLookingAtTheTarget) {
    // Eye (1, 2, 3) looking at (1, 2, 13) faces +Z: "at" is (0, 0, 1) and "up" (0, 1, 0), so
    // orientation[2] and orientation[4] are 1.
    AudioUpdate(Vec3(1, 2, 3), Vec3(1, 2, 13));
    EXPECT_EQ(al.listener[2], 3.0f);
    EXPECT_FLOAT_EQ(al.orientation[2], 1.0f);
    EXPECT_FLOAT_EQ(al.orientation[4], 1.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Vec3 eye, target;
        float at[3], up[3];
    } cases[] = {
        {"ahead", Vec3(0, 0, 0), Vec3(3, 0, 4), {0.6f, 0, 0.8f}, {0, 1, 0}},
        {"eye equals target", Vec3(2, 2, 2), Vec3(2, 2, 2), {0, 0, -1}, {0, 1, 0}},
        {"straight down", Vec3(0, 5, 0), Vec3(0, 0, 0), {0, -1, 0}, {0, 0, -1}},
        {"straight up", Vec3(0, 0, 0), Vec3(0, 5, 0), {0, 1, 0}, {0, 0, 1}},
        {"non-finite target", Vec3(0, 0, 0), Vec3(nan, 0, 0), {0, 0, -1}, {0, 1, 0}},
    };
    // "ahead" normalises (3, 0, 4) of length 5 to (0.6, 0, 0.8). With eye equal to target or a
    // non-finite target the fallback is -Z with up +Y; looking straight down or up, up becomes -Z
    // or +Z.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float o[6];
        ListenerOrientation(c.eye, c.target, o);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(o[i], c.at[i], 1e-6f);
            EXPECT_NEAR(o[3 + i], c.up[i], 1e-6f);
        }
    }
}

TEST_F(FakeAudio, TheEditorListensFromItsCameraABuiltGameFromTheGameCamera) {
    Source(Clip("a.wav", ToneWav(0.1)));
    Entity* cam = AddEnt("Camera", -1);
    cam->hasCamera = true;
    cam->transform.position = Vec3(7, 1, 2);
    cam->transform.rotation = Vec3(0, 90, 0);  // yaw 90 looks along +X
    // Starts runtime play, ticks once and clears g_playing directly, so the listener left in the
    // fake is the one that frame set.
    auto playOneFrame = [] {
        StartGameRuntimePlay();
        TickPlayMode(0.016f);
        g_playing = false;
    };

    // The editor: the editor camera, whatever cameras the scene holds.
    g_gameBuild = false;
    // The editor's camera looks from (-3, 4, 5) toward (-3, 4, 0), that is along -Z, so the
    // listener is at x = -3 with orientation[2] = -1 despite the scene camera at (7, 1, 2).
    InstallPlayMode([](float eye[3], float target[3]) {
        eye[0] = -3, eye[1] = 4, eye[2] = 5;
        target[0] = -3, target[1] = 4, target[2] = 0;
    });
    EXPECT_TRUE(g_loadingSteps[5].work) << "the audio step of the loading sequence";
    playOneFrame();
    EXPECT_FLOAT_EQ(al.listener[0], -3.0f);
    EXPECT_FLOAT_EQ(al.orientation[2], -1.0f);
    // Undoes the installed play mode so the built-game case installs its own.
    korvane::test::ResetInstalledPlayMode();

    // A built game: the camera it renders from.
    g_gameBuild = true;
    // With no eye provider in a built game, the listener takes the scene camera at (7, 1, 2),
    // facing +X at yaw 90.
    InstallPlayMode(nullptr);
    playOneFrame();
    EXPECT_FLOAT_EQ(al.listener[0], 7.0f);
    EXPECT_FLOAT_EQ(al.listener[2], 2.0f);
    EXPECT_NEAR(al.orientation[0], 1.0f, 1e-5f);
    korvane::test::ResetInstalledPlayMode();
    g_gameBuild = false;
}

// Uses the base fixture so AudioInit runs here with noDevice set instead of in FakeAudio::SetUp.
TEST_F(AudioProject, WithoutADeviceAudioStaysOffAndSilent) {
    FakeAl al;
    al.noDevice = true;
    s_al = &al;
    g_audioApi = FakeApi();
    AudioInit();
    EXPECT_EQ(g_audioDev, nullptr);
    EXPECT_EQ(g_audioCtx, nullptr);
    EXPECT_EQ(CountLog("Audio: no device"), 1u);
    const int32_t id = Source(Clip("a.wav", ToneWav(0.1)));
    AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
    // Without a device, loading a clip gives buffer 0 and no source is made, even for an existing
    // file.
    EXPECT_EQ(AudioLoadClip("Audio/a.wav"), 0u);
    EXPECT_EQ(AudioSourceFor(id), 0u);
    EXPECT_EQ(al.sourcesMade, 0);
    AudioShutdown();
    s_al = nullptr;
}

// ---- Against OpenAL Soft ------------------------------------------------------

namespace {

// Extension functions fetched by UseLoopback; kept globally because the lambdas put into
// g_audioApi capture nothing.
LPALCLOOPBACKOPENDEVICESOFT s_openLoopback = nullptr;
LPALCRENDERSAMPLESSOFT s_renderSamples = nullptr;
// The loopback context mixes at this rate and the test clips are written at it too.
constexpr int kMixRate = 48000;

class RealAudio : public AudioProject {
protected:
    void SetUp() override {
        AudioProject::SetUp();
        // OpenAL Soft reads ALSOFT_DRIVERS to pick its backend; the null backend outputs nothing,
        // so the tests need no sound hardware.
        setenv("ALSOFT_DRIVERS", "null", 1);
        g_audioApi = OpenAlSoftApi();
    }

    // AudioInit opens a loopback device instead of the default one, so the
    // test renders the mix itself.
    bool UseLoopback() {
        // Without the extension or either function the test skips rather than fails.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
        s_openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        s_renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!s_openLoopback || !s_renderSamples) return false;
        // A null name asks for the loopback device with no specific backend.
        g_audioApi.openDevice = [](const ALCchar*) { return s_openLoopback(nullptr); };
        g_audioApi.createContext = [](ALCdevice* device, const ALCint*) {
            // Stereo floats at kMixRate with HRTF off, so the measured level follows the plain
            // distance model; the list ends with 0.
            const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                    ALC_FREQUENCY, kMixRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
            return alcCreateContext(device, attrs);
        };
        return true;
    }

    // Renders frames of stereo floats, two values per frame, advancing playback by that many
    // frames.
    static std::vector<float> Render(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        s_renderSamples(g_audioDev, out.data(), frames);
        return out;
    }
    // The RMS over both channels together; frames must be positive or the division is 0/0.
    static double Rms(const std::vector<float>& v) {
        double sum = 0;
        for (float s : v) sum += double(s) * s;
        return std::sqrt(sum / double(v.size()));
    }
    // Asks the real library; the state stays 0 if the query fills nothing.
    static ALint State(int32_t id) {
        ALint state = 0;
        alGetSourcei(AudioSourceFor(id), AL_SOURCE_STATE, &state);
        return state;
    }
};

}  // namespace

TEST_F(RealAudio, OpensAndClosesTheNullDevice) {
    AudioInit();
    ASSERT_NE(g_audioCtx, nullptr) << "OpenAL Soft with ALSOFT_DRIVERS=null";
    EXPECT_NE(g_audioDev, nullptr);
    EXPECT_EQ(CountLog("Audio: OpenAL initialized"), 1u);
    // AudioInit sets the inverse-distance-clamped model that the loopback mix test relies on.
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    const int32_t id = Source(Clip("a.wav", ToneWav(0.5)));
    AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
    ASSERT_NE(AudioSourceFor(id), 0u);
    EXPECT_EQ(alIsSource(AudioSourceFor(id)), AL_TRUE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    AudioShutdown();
    EXPECT_EQ(g_audioCtx, nullptr);
    EXPECT_EQ(g_audioDev, nullptr);
    // Shutdown must also leave no current context.
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST_F(RealAudio, LoopbackMixFollowsTheInverseDistanceModel) {
    if (!UseLoopback()) GTEST_SKIP() << "no ALC_SOFT_loopback";
    AudioInit();
    ASSERT_NE(g_audioCtx, nullptr);
    const int32_t id = Source(Clip("tone.wav", ToneWav(1.0, kMixRate)), Vec3(0, 0, -1));
    // Looping keeps the one-second tone sounding through every render.
    E(id).audio.loop = true;
    E(id).audio.minDistance = 1.0f;
    E(id).audio.maxDistance = 50.0f;

    auto heardAt = [&](float distance) {
        E(id).transform.position = Vec3(0, 0, -distance);
        AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
        // The first 0.1 s after a move is thrown away so the gain change has settled before
        // measuring 0.2 s.
        Render(kMixRate / 10);  // let the gain change settle
        return Rms(Render(kMixRate / 5));
    };
    // The two declarators run in order: near first, then far.
    const double near1 = heardAt(1.0f), far4 = heardAt(4.0f);
    ASSERT_GT(near1, 0.01) << "the tone is heard";
    // Inverse distance clamped, reference 1, rolloff 1: gain 1 / (1 + (4 - 1)).
    EXPECT_NEAR(near1 / far4, 4.0, 0.2);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(RealAudio, LoopbackShortClipEndsAndPlayOnAwakeStartsItAgain) {
    if (!UseLoopback()) GTEST_SKIP() << "no ALC_SOFT_loopback";
    AudioInit();
    ASSERT_NE(g_audioCtx, nullptr);
    // 0.05 s at 48000 Hz is 2400 frames.
    const std::string clip = Clip("blip.wav", ToneWav(0.05, kMixRate));
    const int32_t awake = Source(clip, Vec3(0, 0, -1)), quiet = Source(clip, Vec3(0, 0, -1), false);
    AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
    EXPECT_EQ(State(awake), AL_PLAYING);
    Render(kMixRate / 5);  // four times the clip
    EXPECT_EQ(State(awake), AL_STOPPED);
    // The clip has stopped; this frame must start the playOnAwake source again and leave the other
    // in AL_INITIAL.
    AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
    EXPECT_EQ(State(awake), AL_PLAYING);
    EXPECT_EQ(State(quiet), AL_INITIAL);
    EXPECT_GT(Rms(Render(kMixRate / 100)), 0.01) << "sounding again";
}

// A tone written in each format a common tool makes plays at the level the
// 16-bit original does: the converted samples reach the device, stereo too.
TEST_F(RealAudio, LoopbackPlaysEveryWavSampleFormatAtTheSameLevel) {
    if (!UseLoopback()) GTEST_SKIP() << "no ALC_SOFT_loopback";
    AudioInit();
    ASSERT_NE(g_audioCtx, nullptr);
    const size_t frames = size_t(kMixRate);  // one second
    // Format 3 writes native floats; any other code writes integers scaled to 2^(bits-1) - 1 in
    // bits/8 little-endian bytes: for 24 bits the peak is llround(0.5 × 8388607) = 4194304, three
    // bytes.
    auto file = [&](uint16_t format, uint16_t bits, uint16_t channels, const WavLayout& layout) {
        std::string data;
        for (size_t i = 0; i < frames; ++i) {
            const double x = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / kMixRate);
            for (uint16_t c = 0; c < channels; ++c) {
                if (format == 3) {
                    const float f = float(x);
                    data.append(reinterpret_cast<const char*>(&f), 4);
                } else {
                    const int64_t v = std::llround(x * (std::ldexp(1.0, bits - 1) - 1.0));
                    for (int b = 0; b < bits / 8; ++b) data.push_back(char((uint64_t(v) >> (8 * b)) & 0xFF));
                }
            }
        }
        return BuildWav(format, channels, bits, kMixRate, data.data(), data.size(), layout);
    };
    // Measures one clip on its own: loop, settle 0.1 s, measure 0.2 s, then release sources and
    // remove the entity so the next case plays alone.
    auto level = [&](const std::string& name, const std::string& bytes) {
        const int32_t id = Source(Clip(name, bytes), Vec3(0, 0, -1));
        E(id).audio.loop = true;
        AudioUpdate(Vec3(0, 0, 0), Vec3(0, 0, -1));
        Render(kMixRate / 10);
        const double rms = Rms(Render(kMixRate / 5));
        AudioReleaseSources(false);
        RemoveEnt(id);
        return rms;
    };
    // Stereo clips are not positioned, so each channel count has its own
    // 16-bit reference.
    const double reference[3] = {0, level("ref.wav", file(1, 16, 1, WavLayout())),
                                 level("ref2.wav", file(1, 16, 2, WavLayout()))};
    ASSERT_GT(reference[1], 0.01);
    ASSERT_GT(reference[2], 0.01);
    const struct {
        const char* name;
        uint16_t format, bits, channels;
        WavLayout layout;
    } cases[] = {
        {"pcm24.wav", 1, 24, 1, {}},
        {"pcm32.wav", 1, 32, 1, {true, false, false}},
        {"float32.wav", 3, 32, 1, {false, true, true}},
        {"float32-stereo.wav", 3, 32, 2, {true, false, false}},
        {"pcm24-stereo.wav", 1, 24, 2, {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double got = level(c.name, file(c.format, c.bits, c.channels, c.layout));
        // Each format must come within 5% of the 16-bit reference for its channel count.
        EXPECT_NEAR(got / reference[c.channels], 1.0, 0.05);
    }
    EXPECT_EQ(CountLog("Audio: cannot load"), 0u);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// The clip picker's verdict, before Play: why a file will not sound, read
// from the start of the file and remembered until it changes.
TEST_F(AudioProject, ClipProblemsAreKnownBeforePlay) {
    // Clears remembered verdicts so earlier files cannot answer for these.
    ClearAudioClipChecks();
    const std::string tone = ToneWav(0.1);
    // Twelve zero bytes: one stereo 32-bit float frame uses eight of them, the 12-bit case all
    // twelve.
    const uint8_t pcm[12] = {};
    const struct {
        const char* name;
        std::string bytes;
        const char* problem;  // "" for a clip that plays
    } cases[] = {
        {"tone.wav", tone, ""},
        {"float.wav", BuildWav(3, 2, 32, 8000, pcm, 8, {true, false, false}), ""},
        {"pcm12.wav", BuildWav(1, 1, 12, 8000, pcm, 12, {}), "12-bit samples are not supported"},
        {"music.ogg", "OggS: this is not a RIFF wave file", "not a RIFF/WAVE file"},
        {"empty.wav", "", "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Clip(c.name, c.bytes);
        // find("") is 0 for any string, so playable cases pass this check trivially; the block
        // below then demands an empty verdict.
        EXPECT_NE(AudioClipProblem(clip.c_str()).find(c.problem), std::string::npos) << AudioClipProblem(clip.c_str());
        if (!*c.problem) {
            EXPECT_EQ(AudioClipProblem(clip.c_str()), "");
        }
    }
    EXPECT_EQ(AudioClipProblem("Audio/missing.wav"), "file not found");
    dir.Mkdir("Assets/Audio");
    // A named pipe would block a plain read with no writer, so the check has to judge the file
    // type before reading.
    ASSERT_EQ(mkfifo((dir / "Assets/Audio/pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(AudioClipProblem("Audio/pipe.wav"), "not a regular file") << "answered without blocking";
    // A file fixed on disk is judged again.
    const std::string clip = Clip("pcm12.wav", tone + std::string(7, 'x'));
    EXPECT_EQ(AudioClipProblem(clip.c_str()), "");
}
