// Play-mode costs. Audio: reading a 10 MB PCM clip from memory against a
// plain memcpy of the same bytes (the reader walks the chunks and copies
// nothing; loading into a buffer of the null device adds the library's own
// copy), and one audio frame of 200 playing sources on OpenAL Soft's null
// device against the same frame over library calls that do nothing.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/Wav.h"
#include "editor/legacy/scene/EntityStore.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double MedianMicros(int runs, F&& f) {
    std::vector<double> t;
    t.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        f();
        auto b = Clock::now();
        t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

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

int main() {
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
