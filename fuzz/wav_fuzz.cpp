// WAV clips: any bytes given to ParseWav, the reader behind every audio
// clip. An accepted clip's samples lie inside the bytes, in whole frames, in
// a format that plays; a refusal says why; the samples the device gets are
// 8 or 16-bit whole frames of the clip's length; and the samples written
// back in the clip's own format read back the same.

#include <string>
#include <vector>

#include "editor/legacy/play/Wav.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WavInfo info;
    std::string error;
    if (!ParseWav(data, size, &info, &error)) {
        KORVANE_FUZZ_CHECK(!error.empty(), "a refusal without a reason");
        return 0;
    }
    KORVANE_FUZZ_CHECK(info.channels == 1 || info.channels == 2);
    KORVANE_FUZZ_CHECK(info.floatSamples ? info.bitsPerSample == 32
                                         : info.bitsPerSample == 8 || info.bitsPerSample == 16 ||
                                               info.bitsPerSample == 24 || info.bitsPerSample == 32);
    KORVANE_FUZZ_CHECK(info.sampleRate > 0);
    KORVANE_FUZZ_CHECK(info.dataOffset <= size && info.dataBytes <= size - info.dataOffset,
                       "samples past the end of the bytes");
    const size_t frame = size_t(info.channels) * (info.bitsPerSample / 8);
    KORVANE_FUZZ_CHECK(info.dataBytes > 0 && info.dataBytes % frame == 0, "not whole frames");

    std::vector<uint8_t> converted;
    const WavSamples played = WavPlayableSamples(data, info, &converted);
    KORVANE_FUZZ_CHECK(played.bits == 8 || played.bits == 16);
    const size_t samples = info.dataBytes / (info.bitsPerSample / 8);
    KORVANE_FUZZ_CHECK(played.bytes && played.size == samples * (played.bits / 8u), "converted length differs");

    const std::string again = BuildWav(info.floatSamples ? 3 : 1, info.channels, info.bitsPerSample, info.sampleRate,
                                       data + info.dataOffset, info.dataBytes, WavLayout());
    WavInfo back;
    KORVANE_FUZZ_CHECK(ParseWav(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back, &error),
                       "a written clip does not read: " + error);
    KORVANE_FUZZ_CHECK(back.channels == info.channels && back.bitsPerSample == info.bitsPerSample &&
                       back.floatSamples == info.floatSamples && back.sampleRate == info.sampleRate &&
                       back.dataBytes == info.dataBytes && back.dataOffset == 44);
    KORVANE_FUZZ_CHECK(again.compare(44, back.dataBytes, reinterpret_cast<const char*>(data + info.dataOffset),
                                     info.dataBytes) == 0,
                       "samples changed on the way back");
    return 0;
}
