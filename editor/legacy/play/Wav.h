#pragma once
// Uncompressed WAV clips as bytes: the reader walks the RIFF chunks (id,
// size, padded to even) inside the bytes it is given to find "fmt " and
// "data" in any order, so extra chunks, short or extended format chunks
// (WAVE_FORMAT_EXTENSIBLE) and streamed data sizes all read; it never copies
// or allocates. Samples the audio device takes as they are (8 and 16-bit)
// are used in place; 24 and 32-bit integers and 32-bit floats are converted
// once to 16-bit. The writer makes the canonical 44-byte-header file (sample
// content, tests, benchmarks).
//
//   ParseWav(data, size, &info, &error)   integer PCM 8/16/24/32 bits or float 32, 1-2 channels
//   WavPlayableSamples(data, info, &out)  the samples as 8 or 16-bit PCM (converted when needed)
//   BuildPcmWav(channels, bits, rate, samples, bytes)   a canonical file
//   BuildWav(format, channels, bits, rate, samples, bytes, extensible, chunkBeforeFmt)   any layout (tests)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WavInfo {
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;  // as stored: 8, 16, 24 or 32
    bool floatSamples = false;   // 32-bit IEEE float (else integer PCM)
    uint32_t sampleRate = 0;
    size_t dataOffset = 0;  // the first sample byte, within the given bytes
    size_t dataBytes = 0;   // whole frames only, never past the given bytes
};

// True with info filled when the bytes hold a WAV clip that plays: integer
// PCM of 8, 16, 24 or 32 bits or 32-bit float (format 1 or 3, or extensible
// with the PCM or float sub-format), mono or stereo, a rate above 0 and at
// least one frame of samples. A data size larger than the bytes present
// (0xFFFFFFFF when streamed) is cut to what is there. Otherwise false with
// error saying why in a few words.
bool ParseWav(const uint8_t* data, size_t size, WavInfo* info, std::string* error);

// The clip's samples as the device plays them: 8 and 16-bit PCM unchanged
// (a view into data, nothing copied), anything else converted to 16-bit
// into *converted (floats clamped to -1..1, integers keep their top 16
// bits). bits is 8 or 16 afterwards.
struct WavSamples {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint16_t bits = 0;
};
WavSamples WavPlayableSamples(const uint8_t* data, const WavInfo& info, std::vector<uint8_t>* converted);

// A RIFF/WAVE file: 16-byte "fmt " chunk (format 1), then "data" holding
// sampleBytes bytes of interleaved little-endian samples (plus a pad byte
// when odd).
std::string BuildPcmWav(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate, const void* samples,
                        size_t sampleBytes);
// Any layout tools write: format code (1 PCM, 3 float), optionally as
// WAVE_FORMAT_EXTENSIBLE, optionally with a "LIST" chunk before "fmt " and
// the data chunk before the format chunk.
struct WavLayout {
    bool extensible = false;
    bool listChunkFirst = false;
    bool dataBeforeFmt = false;
};
std::string BuildWav(uint16_t formatCode, uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate,
                     const void* samples, size_t sampleBytes, const WavLayout& layout);
