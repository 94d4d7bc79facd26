// korvane_sample_audio: synthesises the sample project's sound clips.
//
//   korvane_sample_audio <output.wav>
//
// Writes "OrbChime.wav": a soft two-note bell, 16-bit mono at 22050 Hz,
// two seconds long with the ring dying out before the end, so that looped
// it chimes every two seconds. Only rewrites the file when its bytes change.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/play/Wav.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr double kSeconds = 2.0;
constexpr double kPi = 3.14159265358979323846;

// A struck bell: a few inharmonic partials, each dying away at its own pace.
double Bell(double t, double f) {
    if (t < 0.0) return 0.0;
    static const double partials[][3] = {
        // ratio, amplitude, decay per second
        {1.0, 1.0, 3.0}, {2.76, 0.45, 5.0}, {5.40, 0.22, 8.0}, {8.93, 0.10, 12.0}};
    const double attack = std::min(1.0, t / 0.004);  // no click at the strike
    double v = 0.0;
    for (const auto& p : partials) v += p[1] * std::exp(-p[2] * t) * std::sin(2.0 * kPi * f * p[0] * t);
    return attack * v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_sample_audio <output.wav>\n");
        return 2;
    }
    const size_t frames = size_t(kRate * kSeconds);
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0.6 * Bell(t, 1318.5) + 0.5 * Bell(t - 0.22, 987.8);
        // Fade the tail so the loop point is silent.
        const double left = kSeconds - t;
        if (left < 0.1) v *= left / 0.1;
        pcm[i] = int16_t(std::lround(std::clamp(v * 0.3, -1.0, 1.0) * 32767.0));
    }
    // Little-endian samples, as the file stores them.
    std::string bytes(frames * 2, '\0');
    for (size_t i = 0; i < frames; ++i) {
        bytes[2 * i] = char(uint16_t(pcm[i]) & 0xFF);
        bytes[2 * i + 1] = char(uint16_t(pcm[i]) >> 8);
    }
    const std::string wav = BuildPcmWav(1, 16, kRate, bytes.data(), bytes.size());
    const std::string out = argv[1];
    if (!EnsureParentDir(out) || !WriteTextIfChanged(out, wav, 0644)) {
        std::fprintf(stderr, "korvane_sample_audio: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
