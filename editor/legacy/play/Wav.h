#pragma once
// Uncompressed WAV clips as bytes: the reader walks the RIFF chunks (id,
// size, padded to even) inside the bytes it is given to find "fmt " and
// "data", so extra chunks, short or extended format chunks and streamed
// data sizes all read; it never copies or allocates. The writer makes the
// canonical 44-byte-header file (sample content, tests, benchmarks).
//
//   ParseWav(data, size, &info, &error)   PCM, 1-2 channels, 8 or 16 bits, rate > 0
//   BuildPcmWav(channels, bits, rate, samples, bytes)   a canonical file

#include <cstddef>
#include <cstdint>
#include <string>

struct WavInfo {
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    size_t dataOffset = 0;  // the first sample byte, within the given bytes
    size_t dataBytes = 0;   // whole frames only, never past the given bytes
};

// True with info filled when the bytes hold a WAV clip that plays: PCM
// (format 1, or extensible with the PCM sub-format), mono or stereo, 8 or 16
// bits, a rate above 0 and at least one frame of samples. A data size larger
// than the bytes present (0xFFFFFFFF when streamed) is cut to what is there.
// Otherwise false with error saying why in a few words.
bool ParseWav(const uint8_t* data, size_t size, WavInfo* info, std::string* error);

// A RIFF/WAVE file: 16-byte "fmt " chunk (format 1), then "data" holding
// sampleBytes bytes of interleaved little-endian samples (plus a pad byte
// when odd).
std::string BuildPcmWav(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate, const void* samples,
                        size_t sampleBytes);
