// Play mode costs: Start + Stop with 1,000 scripted entities, one frame of
// the built-in behaviours for 1,000 entities (100 enemies, 20 whose script
// file is missing), one physics frame with 1,000 and with 300 boxes, and one
// liquid update with 100 liquids over 100 bodies. Each figure has a bare loop
// over the same entities, measured in the same run, as its baseline.
//
// Audio: reading a 10 MB PCM clip from memory against a
// plain memcpy of the same bytes (the reader walks the chunks and copies
// nothing; loading into a buffer of the null device adds the library's own
// copy), and one audio frame of 200 playing sources on OpenAL Soft's null
// device against the same frame over library calls that do nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/Liquids.h"
#include "editor/legacy/play/Physics.h"
#include "editor/legacy/play/PlayMode.h"
#include "editor/legacy/play/Wav.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scripting/ScriptMeta.h"

using korvane::bench::MedianMicros;
using korvane::bench::ResetScene;

namespace {

using Clock = std::chrono::steady_clock;

volatile float g_sink;

void WriteText(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

// A project folder with the scripts the behaviours read their fields from.
std::string MakeProject() {
    char dir[] = "/tmp/korvane_bench_playXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    const std::string root = dir;
    mkdir((root + "/Assets").c_str(), 0755);
    mkdir((root + "/Assets/Scripts").c_str(), 0755);
    WriteText(root + "/Assets/Scripts/Player.fs",
              "-- @export float moveSpeed 5.0\n-- @export float jumpForce 8.0\n-- @export bool firstPerson false\n"
              "return function(self, dt) end\n");
    WriteText(root + "/Assets/Scripts/Enemy.fs",
              "-- @export float patrolSpeed 2.0\n-- @export float chaseSpeed 5.0\n-- @export float detectRange 8.0\n"
              "return function(self, dt) end\n");
    WriteText(root + "/Assets/Scripts/Spinner.fs",
              "-- @export float spinSpeed 90.0\n-- @export float bobHeight 0.3\n-- @export float bobSpeed 2.0\n"
              "return function(self, dt) end\n");
    WriteText(root + "/Assets/Scripts/Platform.fs", "return function(self, dt) end\n");
    return root;
}

void RemoveProject(const std::string& root) {
    for (const char* name : {"Player.fs", "Enemy.fs", "Spinner.fs", "Platform.fs"})
        std::remove((root + "/Assets/Scripts/" + name).c_str());
    rmdir((root + "/Assets/Scripts").c_str());
    rmdir((root + "/Assets").c_str());
    rmdir(root.c_str());
}

// 1,000 scripted entities: one player with a camera to drive, 100 enemies,
// 20 whose script file does not exist, the rest spinners and platforms. Some
// carry rigid bodies and colliders, as a level's props do.
void BuildScriptedScene() {
    ResetScene();
    g_ents.reserve(1001);
    Entity* cam = AddEnt("Camera", -1);
    cam->hasCamera = true;
    cam->transform.position = Vec3(0, 3, 10);
    for (int i = 0; i < 1000; ++i) {
        const char* script = "Platform.fs";
        if (i == 0) script = "Player.fs";
        else if (i <= 100) script = "Enemy.fs";
        else if (i <= 120) script = "Missing.fs";
        else if (i % 2) script = "Spinner.fs";
        Entity* e = AddEnt("Scripted", -1);
        e->hasScript = e->hasMesh = e->hasMaterial = true;
        CopyTextField(e->script.scriptPath, script);
        e->transform.position = Vec3(float(i % 40) * 2.0f, 0.0f, float(i / 40) * 2.0f);
        if (i % 4 == 0) e->hasRigidBody = e->hasCollider = true;
    }
    // Fields parsed once, as the inspector leaves them.
    for (const Entity& e : std::vector<Entity>(g_ents)) EnsureScriptMeta(e.id);
}

// Boxes in columns of 10, stacked face to face, the columns 1.25 apart so
// neighbours do not touch; gravity presses each stack together.
void BuildBoxes(int count) {
    ResetScene();
    g_ents.reserve(size_t(count) + 1);
    Entity* ground = AddEnt("Ground", -1);
    ground->hasCollider = true;
    ground->collider.size = Vec3(200, 1, 200);
    ground->transform.position = Vec3(0, -0.5f, 0);
    const int columns = (count + 9) / 10;
    int perRow = 1;
    while (perRow * perRow < columns) ++perRow;
    for (int i = 0; i < count; ++i) {
        const int column = i / 10, level = i % 10;
        Entity* e = AddEnt("Box", -1);
        e->hasRigidBody = e->hasCollider = e->hasMesh = true;
        e->transform.position =
            Vec3(float(column % perRow) * 1.25f, 0.5f + float(level), float(column / perRow) * 1.25f);
    }
}

// 100 liquids of side 6 in a row of squares and 100 bodies spread over them,
// half dipping into their liquid.
void BuildLiquids() {
    ResetScene();
    for (int i = 0; i < 100; ++i) {
        Entity* l = AddEnt("Water", -1);
        l->hasLiquid = true;
        l->liquid.size = 6.0f;
        l->liquid.liquidType = i % 3;
        l->transform.position = Vec3(float(i % 10) * 6.0f, 0.0f, float(i / 10) * 6.0f);
    }
    for (int i = 0; i < 100; ++i) {
        Entity* b = AddEnt("Crate", -1);
        b->hasRigidBody = b->hasCollider = true;
        b->transform.position = Vec3(float(i % 10) * 6.0f + 0.5f, i % 2 ? 0.2f : 3.0f, float(i / 10) * 6.0f);
    }
}

}  // namespace

void PlayModeFigures() {
    LogSetStderrMirror(false);
    const std::string project = MakeProject();
    CopyTextField(g_projectRoot, project.c_str());
    g_assetRoot.clear();
    SetupDefaultInputs();
    const float dt = 1.0f / 60.0f;

    // Start + Stop, with one frame of play between them so Stop puts back
    // the entities that moved.
    BuildScriptedScene();
    double startStop = 0.0;
    {
        std::vector<double> runs;
        for (int i = 0; i < 40; ++i) {
            const auto a = Clock::now();
            StartPlayMode();
            const auto b = Clock::now();
            TickPlayMode(dt);
            const auto c = Clock::now();
            StopPlayMode("Stop");
            const auto d = Clock::now();
            runs.push_back(std::chrono::duration<double, std::milli>((b - a) + (d - c)).count());
            LogClear();
        }
        std::sort(runs.begin(), runs.end());
        startStop = runs[runs.size() / 2];
    }
    // Baseline: every entity copied out and back once.
    const double copyLoop = MedianMicros(40, [] {
        std::vector<Entity> copy;
        copy.reserve(g_ents.size());
        for (const Entity& e : g_ents) copy.push_back(e);
        for (size_t i = 0; i < copy.size(); ++i) g_ents[i] = copy[i];
        g_sink = g_ents.back().transform.position.x;
    }) / 1000.0;
    std::printf("play_start_stop_1k_scripted_ms %.3f ms\n", startStop);
    std::printf("play_start_stop_1k_copy_loop_baseline_ms %.3f ms\n", copyLoop);

    // The behaviours alone, one frame at a time.
    BuildScriptedScene();
    const double behaviours = MedianMicros(200, [&] { RunBehaviours(dt); });
    const double bareScripted = MedianMicros(200, [&] {
        float acc = 0;
        for (Entity& e : g_ents) {
            if (!e.enabled || !e.hasScript || !e.script.scriptPath[0]) continue;
            e.transform.rotation.y += dt;
            acc += e.transform.position.x;
        }
        g_sink = acc;
    });
    std::printf("behaviours_tick_1k_us %.1f us\n", behaviours);
    std::printf("behaviours_tick_1k_bare_loop_baseline_us %.1f us\n", bareScripted);

    // One physics frame (3 substeps) from the same starting scene each time.
    for (const int count : {1000, 300}) {
        BuildBoxes(count);
        g_engine.physicsSubsteps = 3;
        const std::vector<Entity> start = g_ents;
        std::vector<double> runs;
        for (int i = 0; i < 60; ++i) {
            g_ents = start;
            const auto a = Clock::now();
            PhysicsSimulate(dt);
            runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
        std::sort(runs.begin(), runs.end());
        // Baseline: the same substeps as a bare loop moving every body.
        const double bare = MedianMicros(60, [&] {
            const float h = dt / 3.0f;
            for (int s = 0; s < 3; ++s)
                for (Entity& e : g_ents) {
                    if (!e.enabled || !e.hasRigidBody) continue;
                    e.rigidBody.velocity.y -= 15.0f * h;
                    e.transform.position = e.transform.position + e.rigidBody.velocity * h;
                }
            g_sink = g_ents.back().transform.position.y;
        }) / 1000.0;
        std::printf("physics_%d_boxes_ms %.3f ms\n", count, runs[runs.size() / 2]);
        std::printf("physics_%d_boxes_bare_loop_baseline_ms %.3f ms\n", count, bare);
    }

    // One liquid update: 100 liquids, each over every entity.
    BuildLiquids();
    const std::vector<Entity> liquidStart = g_ents;
    const double liquids = MedianMicros(200, [&] { LiquidUpdateAll(dt); });
    g_ents = liquidStart;
    const double bareLiquids = MedianMicros(200, [&] {
        float acc = 0;
        for (const Entity& l : g_ents) {
            if (!l.enabled || !l.hasLiquid) continue;
            for (Entity& b : g_ents) {
                if (b.id == l.id || !b.enabled || !b.hasRigidBody) continue;
                b.rigidBody.velocity.y += dt * 0.001f;
                acc += b.transform.position.x - l.transform.position.x;
            }
        }
        g_sink = acc;
    });
    std::printf("liquids_tick_100x100_us %.1f us\n", liquids);
    std::printf("liquids_tick_100x100_bare_loop_baseline_us %.1f us\n", bareLiquids);

    ResetScene();
    RemoveProject(project);
    return;
}

namespace audio_figures {

namespace {

volatile size_t g_sink;

std::string ToneBytes(size_t frames, int channels) {
    std::string pcm(frames * channels * 2, '\0');
    for (size_t i = 0; i < frames * channels; ++i) {
        const auto v = int16_t(8000.0 * std::sin(double(i) * 0.0627));
        pcm[2 * i] = char(uint16_t(v) & 0xFF);
        pcm[2 * i + 1] = char(uint16_t(v) >> 8);
    }
    return pcm;
}

void WavFigures() {
    const std::string pcm = ToneBytes(10 * 1024 * 1024 / 4, 2);
    const std::string wav = BuildPcmWav(2, 16, 44100, pcm.data(), pcm.size());
    std::vector<char> copy(wav.size());
    const double copyUs = MedianMicros(30, [&] {
        std::memcpy(copy.data(), wav.data(), wav.size());
        g_sink = size_t(copy[wav.size() / 2]);
    });
    const double parseUs = MedianMicros(30, [&] {
        WavInfo info;
        ParseWav(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), &info, nullptr);
        g_sink = info.dataBytes;
    });
    std::printf("wav_parse_10mb_ms %.6f ms\n", parseUs / 1000.0);
    std::printf("wav_parse_10mb_memcpy_baseline_ms %.4f ms\n", copyUs / 1000.0);

    // The same clip into a buffer of the open device.
    if (!g_audioCtx) return;
    const double loadUs = MedianMicros(10, [&] {
        WavInfo info;
        ParseWav(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), &info, nullptr);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, wav.data() + info.dataOffset, ALsizei(info.dataBytes),
                     ALsizei(info.sampleRate));
        alDeleteBuffers(1, &buffer);
    });
    std::printf("wav_load_10mb_null_device_ms %.3f ms\n", loadUs / 1000.0);
}

// A project with one clip and 200 entities playing it, spread around.
std::string MakeScene(int count) {
    char dir[] = "/tmp/korvane_bench_play_XXXXXX";
    if (!mkdtemp(dir)) return {};
    SetProjectRoot(dir);
    const std::string folder = std::string(dir) + "/Assets";
    MkdirP(folder);
    const std::string pcm = ToneBytes(22050, 1);
    const std::string wav = BuildPcmWav(1, 16, 22050, pcm.data(), pcm.size());
    FILE* f = std::fopen((folder + "/loop.wav").c_str(), "wb");
    if (f) {
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    for (int i = 0; i < count; ++i) {
        Entity* e = AddEnt("Speaker", -1);
        e->hasAudio = true;
        CopyTextField(e->audio.clip, "loop.wav");
        e->audio.playOnAwake = true;
        e->audio.loop = true;
        e->transform.position = Vec3(float(i % 20) * 2.0f, 0.0f, float(i / 20) * 2.0f);
    }
    return dir;
}

double UpdateMicros() {
    AudioUpdate(Vec3(0, 2, 5), Vec3(0, 0, 0));  // the sources are made here
    float t = 0.0f;
    return MedianMicros(300, [&] {
        t += 0.016f;
        g_ents[0].transform.position.x = std::sin(t);
        AudioUpdate(Vec3(std::cos(t), 2, 5), Vec3(0, 0, 0));
    });
}

AudioApi NoOpApi() {
    AudioApi api = OpenAlSoftApi();
    api.getError = [] { return ALenum(AL_NO_ERROR); };
    api.genSources = [](ALsizei, ALuint* s) {
        static ALuint next = 1;
        *s = next++;
    };
    api.deleteSources = [](ALsizei, const ALuint*) {};
    api.isSource = [](ALuint) -> ALboolean { return AL_TRUE; };
    api.sourcei = [](ALuint, ALenum, ALint) {};
    api.sourcef = [](ALuint, ALenum, ALfloat) {};
    api.source3f = [](ALuint, ALenum, ALfloat, ALfloat, ALfloat) {};
    api.getSourcei = [](ALuint, ALenum, ALint* v) { *v = AL_PLAYING; };
    api.sourcePlay = api.sourcePause = api.sourceStop = [](ALuint) {};
    api.listener3f = [](ALenum, ALfloat, ALfloat, ALfloat) {};
    api.listenerfv = [](ALenum, const ALfloat*) {};
    return api;
}

}  // namespace

int AudioFigures() {
    LogSetStderrMirror(false);
    setenv("ALSOFT_DRIVERS", "null", 0);
    AudioInit();
    WavFigures();
    if (!g_audioCtx) {
        std::fprintf(stderr, "no audio device: the audio update figures are left out\n");
        return 0;
    }
    const std::string dir = MakeScene(200);
    const double real = UpdateMicros();
    AudioReleaseSources(false);
    // The same frame with the library calls doing nothing: the bookkeeping alone.
    const AudioApi real_api = g_audioApi;
    g_audioApi = NoOpApi();
    const double noop = UpdateMicros();
    AudioReleaseSources(false);
    g_audioApi = real_api;
    std::printf("audio_update_200_sources_us %.1f us\n", real);
    std::printf("audio_update_200_sources_noop_api_baseline_us %.1f us\n", noop);
    AudioShutdown();
    if (!dir.empty()) {
        std::remove((dir + "/Assets/loop.wav").c_str());
        rmdir((dir + "/Assets").c_str());
        rmdir(dir.c_str());
    }
    return 0;
}

} // namespace audio_figures

int main() {
    PlayModeFigures();
    return audio_figures::AudioFigures();
}
