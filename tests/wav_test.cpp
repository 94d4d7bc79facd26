// The WAV reader over byte-built files: the canonical layouts, the chunk
// walk past extra, short, extended, streamed and oversized chunks, and every
// kind of file that must not play with the reason it gives. Each fixture is
// handed over in a heap block of exactly its size, so a read past the end
// shows under the address sanitizer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/legacy/play/Wav.h"

namespace {

// Writes the value little-endian, low byte first, as every WAV field is stored; 0x1234 becomes the
// bytes 0x34, 0x12.
std::string U16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
// Low half first, then high half, so the whole value is little-endian; 44100 (0x0000AC44) becomes
// 44 AC 00 00.
std::string U32(uint32_t v) { return U16(uint16_t(v & 0xFFFF)) + U16(uint16_t(v >> 16)); }

// id, size (the body's unless given), body and the pad byte of odd sizes.
std::string Chunk(const char* id, const std::string& body, int64_t size = -1) {
    // An explicit size is written as given even when it disagrees with the body. This lets cases
    // claim a streamed 0xFFFFFFFF, a length past the end of the file, or less than the body holds.
    const uint32_t n = size < 0 ? uint32_t(body.size()) : uint32_t(size);
    std::string out = std::string(id, 4) + U32(n) + body;
    // The pad byte is added only when the size comes from the body. With an explicit size the
    // bytes go in exactly as built. For example, Chunk("LIST", "INFOx") is 4 + 4 + 5 + 1 = 14
    // bytes.
    if (size < 0 && (body.size() & 1)) out.push_back('\0');
    return out;
}

std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    // Bytes per frame, using integer division: 2 channels of 16 bits give 4, and 12-bit mono gives
    // 1. The byte rate below is the sample rate times this.
    const uint16_t align = uint16_t(channels * bits / 8);
    // The 16-byte fmt body in field order: format tag, channels, sample rate, byte rate, block
    // align, bits per sample.
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    return Chunk("fmt ", FmtBody(tag, channels, rate, bits));
}

// WAVE_FORMAT_EXTENSIBLE with the given sub-format code.
std::string FmtExtensible(uint16_t subFormat, uint16_t channels, uint32_t rate, uint16_t bits) {
    static const char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, char(0x80),
                                  0x00, 0x00, char(0xAA), 0x00, 0x38, char(0x9B), 0x71};
    // After the 16-byte body come the extension size 22, the valid bits, a channel mask of 3, the
    // sub-format code and 14 fixed bytes. Since 2 + 4 + 2 + 14 = 22, the extension is exactly its
    // declared size. The chunk totals 8 + 40 bytes, which puts the data at 12 + 48 + 8 = 68.
    return Chunk("fmt ", FmtBody(0xFFFE, channels, rate, bits) + U16(22) + U16(bits) + U32(3) + U16(subFormat) +
                             std::string(tail, sizeof tail));
}

std::string Samples(size_t n) {
    std::string s(n, '\0');
    // Byte i is i * 7 mod 256. Because 7 is odd, the first 256 bytes are all distinct, so a read
    // from the wrong offset cannot match Samples().
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7);
    return s;
}

std::string Data(size_t n) { return Chunk("data", Samples(n)); }

std::string Riff(const std::string& chunks, const char* magic = "RIFF") {
    // The RIFF size counts "WAVE" plus the chunks, which is the file length minus the 8-byte RIFF
    // header. `magic` lets a case write "RIFX" instead.
    return std::string(magic, 4) + U32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

bool Parse(const std::string& bytes, WavInfo* info, std::string* error) {
    // Exactly the file's bytes on the heap: one byte further is a sanitizer report.
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    // An empty file is handed over as a null pointer with size 0, so the parser's short-input
    // check is what must reject it.
    return ParseWav(block.empty() ? nullptr : block.data(), block.size(), info, error);
}

}  // namespace

TEST(Wav, ReadsEveryLayoutThatPlays) {
    const std::string pcm100 = Samples(100);
    // The expected offsets follow from the builders. A 12-byte RIFF header, a 24-byte fmt chunk
    // and an 8-byte data header give 44. An 18-byte fmt body gives 46, a padded 14-byte LIST gives
    // 58, a 36-byte JUNK chunk gives 80, and data first gives 12 + 8 = 20. Streamed and oversized
    // sizes are cut to the 64 bytes present. Odd lengths drop to whole frames: 101 becomes 100,
    // and 70 at 4-byte stereo frames becomes 68.
    const struct {
        const char* what;
        std::string bytes;
        uint16_t channels, bits;
        uint32_t rate;
        size_t offset, dataBytes;
    } cases[] = {
        {"canonical 16-bit mono", BuildPcmWav(1, 16, 22050, pcm100.data(), 100), 1, 16, 22050, 44, 100},
        {"canonical 8-bit stereo", Riff(Fmt(1, 2, 11025, 8) + Data(50)), 2, 8, 11025, 44, 50},
        {"18-byte fmt chunk", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16) + U16(0)) + Data(40)), 1, 16, 8000, 46, 40},
        {"LIST (odd size, padded) before data", Riff(Fmt(1, 1, 8000, 16) + Chunk("LIST", "INFOx") + Data(40)), 1, 16,
         8000, 58, 40},
        {"JUNK before fmt", Riff(Chunk("JUNK", std::string(28, '\0')) + Fmt(1, 1, 44100, 16) + Data(40)), 1, 16,
         44100, 80, 40},
        {"data before fmt", Riff(Data(40) + Fmt(1, 1, 8000, 16)), 1, 16, 8000, 20, 40},
        {"extensible PCM16 stereo", Riff(FmtExtensible(1, 2, 48000, 16) + Data(64)), 2, 16, 48000, 68, 64},
        {"streamed data size 0xFFFFFFFF", Riff(Fmt(1, 1, 8000, 16) + Chunk("data", Samples(64), 0xFFFFFFFF)), 1, 16,
         8000, 44, 64},
        {"data size beyond the file", Riff(Fmt(1, 1, 8000, 16) + Chunk("data", Samples(64), 1000)), 1, 16, 8000, 44,
         64},
        {"odd 16-bit length rounds down to whole frames", Riff(Fmt(1, 1, 8000, 16) + Data(101)), 1, 16, 8000, 44, 100},
        {"odd 16-bit stereo length", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", Samples(70), 70)), 2, 16, 8000, 44, 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavInfo info;
        std::string error;
        ASSERT_TRUE(Parse(c.bytes, &info, &error)) << error;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.dataOffset, c.offset);
        EXPECT_EQ(info.dataBytes, c.dataBytes);
        // The reported sample region never reaches past the bytes the parser was given.
        EXPECT_LE(info.dataOffset + info.dataBytes, c.bytes.size());
        // The samples are where the file has them.
        EXPECT_EQ(c.bytes.substr(info.dataOffset, info.dataBytes), Samples(c.dataBytes));
    }
}

TEST(Wav, RefusesWhatDoesNotPlayAndSaysWhy) {
    const struct {
        const char* what;
        std::string bytes;
        // The reason only has to appear somewhere in the error text, because it is found with
        // find() below. In "shorter than a header", the std::string built from the literal stops
        // at its first '\0', leaving the 5 bytes "RIFF\x10".
        const char* reason;
    } cases[] = {
        {"empty", "", "too short"},
        {"shorter than a header", "RIFF\x10\0\0", "too short"},
        {"big-endian RIFX", Riff(Fmt(1, 1, 8000, 16) + Data(8), "RIFX"), "RIFX"},
        {"not WAVE", "RIFF" + U32(4) + "AVI " + Fmt(1, 1, 8000, 16), "not a RIFF/WAVE"},
        {"mu-law", Riff(Fmt(7, 1, 8000, 8) + Data(8)), "mu-law"},
        {"A-law", Riff(Fmt(6, 1, 8000, 8) + Data(8)), "A-law"},
        {"64-bit float", Riff(Fmt(3, 1, 8000, 64) + Data(16)), "64-bit floating-point"},
        {"extensible 16-bit float", Riff(FmtExtensible(3, 2, 48000, 16) + Data(16)), "16-bit floating-point"},
        {"extensible without a standard sub-format", Riff(Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16) + U16(22) +
                                                                            U16(16) + U32(4) + std::string(16, 'x')) +
                                                          Data(8)),
         "sub-format"},
        {"short extensible", Riff(Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16) + U16(0)) + Data(8)), "too short"},
        {"ADPCM", Riff(Fmt(2, 1, 8000, 4) + Data(8)), "format code 2"},
        {"12-bit PCM", Riff(Fmt(1, 1, 48000, 12) + Data(12)), "12-bit"},
        {"sample rate 0", Riff(Fmt(1, 1, 0, 16) + Data(8)), "sample rate is 0"},
        {"sample rate past what a device takes", Riff(Fmt(1, 1, 0x80000000u, 16) + Data(8)), "out of range"},
        {"0 channels", Riff(Fmt(1, 0, 8000, 16) + Data(8)), "0 channels"},
        {"6 channels", Riff(Fmt(1, 6, 8000, 16) + Data(24)), "6 channels"},
        {"fmt chunk shorter than 16 bytes", Riff(Chunk("fmt ", std::string(14, '\x01')) + Data(8)), "too short"},
        {"fmt chunk cut by the end of the file", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16).substr(0, 10), 16)),
         "truncated"},
        {"no fmt chunk", Riff(Data(8)), "no format chunk"},
        {"no data chunk", Riff(Fmt(1, 1, 8000, 16) + Chunk("LIST", "abcd")), "no data chunk"},
        {"huge chunk size hides the data", Riff(Fmt(1, 1, 8000, 16) + Chunk("LIST", "abcd", 0xFFFFFFF0) + Data(8)),
         "no data chunk"},
        {"data holds less than one frame", Riff(Fmt(1, 2, 8000, 16) + Data(3)), "no sample data"},
        {"empty data", Riff(Fmt(1, 1, 8000, 8) + Data(0)), "no sample data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavInfo info;
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, &info, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refused file leaves dataBytes at 0, so a caller that ignores the result still sees no
        // samples.
        EXPECT_EQ(info.dataBytes, 0u) << "nothing filled in";
    }
}

TEST(Wav, WriterMakesTheCanonicalHeader) {
    const std::string odd = Samples(7);
    const std::string wav = BuildPcmWav(1, 8, 8000, odd.data(), odd.size());
    // A 44-byte header, 7 data bytes and 1 pad byte give 52.
    ASSERT_EQ(wav.size(), 44u + 7u + 1u) << "pad byte after an odd data chunk";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size 44 counts the pad: 4 ("WAVE") + 24 (fmt) + 8 (data header) + 7 + 1 = 52 - 8.
    EXPECT_EQ(wav.substr(4, 4), U32(36 + 8));
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    // Offset 22 is the 12-byte RIFF header, the 8-byte fmt chunk header and the 2-byte format tag.
    EXPECT_EQ(wav.substr(22, 2), U16(1));      // channels
    EXPECT_EQ(wav.substr(24, 4), U32(8000));  // rate
    EXPECT_EQ(wav.substr(34, 2), U16(8));     // bits
    // The data chunk's size field holds the true length 7, not the padded 8.
    EXPECT_EQ(wav.substr(36, 8), "data" + U32(7));
    WavInfo info;
    // A null error pointer is accepted when the reason is not wanted.
    ASSERT_TRUE(ParseWav(reinterpret_cast<const uint8_t*>(wav.data()), wav.size(), &info, nullptr));
    EXPECT_EQ(info.dataBytes, 7u);
}

namespace {

// One value per sample: a sine at 0.6 of full scale, and a clipped peak.
std::vector<double> Wave(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = 0.6 * std::sin(double(i) * 0.37);
    // Sample 5 is set to exactly full scale, so the conversion's top value is tested and not only
    // the sine's ±0.6.
    if (n > 5) v[5] = 1.0;
    return v;
}

// The wave stored as the format keeps it: integers of `bits`, or floats.
std::string Encode(const std::vector<double>& v, uint16_t bits, bool isFloat) {
    std::string out;
    for (double x : v) {
        if (isFloat) {
            const float f = float(x);
            out.append(reinterpret_cast<const char*>(&f), 4);
        } else if (bits == 8) {
            // Unsigned 8-bit samples are centred on 128. For example, 1.0 gives 127 + 128 = 255,
            // and -0.6 gives 128 - 76 = 52.
            out.push_back(char(uint8_t(std::lround(x * 127.0) + 128)));
        } else {
            // Full scale for signed `bits`: 2^(bits-1) - 1, which is 8388607 for 24 bits and
            // 2147483647 for 32 bits.
            const double full = std::ldexp(1.0, bits - 1) - 1.0;
            const int64_t s = std::llround(x * full);
            // Writes the bits/8 low bytes of the two's-complement value, low byte first. A
            // negative value cast to uint64 keeps its sign in the high bytes, so cutting those off
            // still leaves the right 24-bit pattern.
            for (int b = 0; b < bits / 8; ++b) out.push_back(char((uint64_t(s) >> (8 * b)) & 0xFF));
        }
    }
    return out;
}

}  // namespace

// What common tools write: every sample format in mono and stereo and in the
// layouts they use, read and handed to the device as 8 or 16-bit samples
// whose values are the wave's.
TEST(Wav, EverySampleFormatPlaysConvertedOnceToWhatTheDeviceTakes) {
    const struct {
        const char* what;
        uint16_t format, bits;
        bool isFloat;
        uint16_t playedBits;
        // The tolerance is added to the half-step rounding error allowed below. Widths that must
        // be converted to 16 bits get one extra step.
        double tolerance;  // in 16-bit steps (8-bit: its own step)
    } formats[] = {
        {"8-bit PCM", 1, 8, false, 8, 0},       {"16-bit PCM", 1, 16, false, 16, 0},
        {"24-bit PCM", 1, 24, false, 16, 1.0}, {"32-bit PCM", 1, 32, false, 16, 1.0},
        {"32-bit float", 3, 32, true, 16, 1.0},
    };
    // {} is the canonical layout. Each other entry turns on exactly one of WavLayout's three
    // flags.
    const struct {
        const char* what;
        WavLayout layout;
    } layouts[] = {
        {"canonical", {}},
        {"WAVE_FORMAT_EXTENSIBLE", {true, false, false}},
        {"LIST chunk first", {false, true, false}},
        {"data before fmt", {false, false, true}},
    };
    for (const auto& f : formats) {
        for (uint16_t channels : {uint16_t(1), uint16_t(2)}) {
            for (const auto& l : layouts) {
                SCOPED_TRACE(std::string(f.what) + ", " + std::to_string(channels) + " channel(s), " + l.what);
                // One wave value per sample, so stereo gets 80 interleaved samples for 40 frames.
                const std::vector<double> wave = Wave(size_t(40) * channels);
                const std::string samples = Encode(wave, f.bits, f.isFloat);
                const std::string file =
                    BuildWav(f.format, channels, f.bits, 22050, samples.data(), samples.size(), l.layout);
                std::vector<uint8_t> block(file.begin(), file.end());
                WavInfo info;
                std::string error;
                ASSERT_TRUE(ParseWav(block.data(), block.size(), &info, &error)) << error;
                EXPECT_EQ(info.channels, channels);
                EXPECT_EQ(info.bitsPerSample, f.bits);
                EXPECT_EQ(info.floatSamples, f.isFloat);
                EXPECT_EQ(info.dataBytes, samples.size());
                std::vector<uint8_t> converted;
                // `converted` gives a conversion somewhere to put its output. When the file is
                // already 8 or 16-bit, the result points at the file's own data, as checked below.
                const WavSamples played = WavPlayableSamples(block.data(), info, &converted);
                ASSERT_EQ(played.bits, f.playedBits);
                // The size is in bytes: 80 stereo samples played at 16 bits give 160.
                ASSERT_EQ(played.size, wave.size() * (played.bits / 8));
                // 8 and 16-bit samples are the file's own bytes, not a copy.
                if (f.bits == played.bits) {
                    EXPECT_EQ(played.bytes, block.data() + info.dataOffset);
                }
                for (size_t i = 0; i < wave.size(); ++i) {
                    double got;
                    if (played.bits == 8) {
                        // Maps an unsigned byte back onto the 16-bit scale, one 8-bit step being
                        // 32767 / 127 ≈ 258.
                        got = (double(played.bytes[i]) - 128.0) / 127.0 * 32767.0;
                    } else {
                        int16_t s;
                        std::memcpy(&s, played.bytes + 2 * i, 2);
                        got = s;
                    }
                    const double want = wave[i] * 32767.0;
                    const double step = played.bits == 8 ? 32767.0 / 127.0 : 1.0;
                    // The allowed error is step * (0.5 + tolerance): ±0.5 for 16-bit, ±1.5 for
                    // 24-bit, 32-bit and float, and about ±129 for 8-bit.
                    EXPECT_NEAR(got, want, step * (0.5 + f.tolerance)) << "sample " << i;
                }
            }
        }
    }
}

TEST(Wav, FloatSamplesBeyondFullScaleOrNotANumberAreClippedOrSilent) {
    const float in[4] = {2.5f, -7.0f, std::nanf(""), -1.0f};
    const std::string file = BuildWav(3, 1, 32, 8000, in, sizeof in, WavLayout());
    std::vector<uint8_t> block(file.begin(), file.end());
    WavInfo info;
    ASSERT_TRUE(ParseWav(block.data(), block.size(), &info, nullptr));
    std::vector<uint8_t> converted;
    const WavSamples played = WavPlayableSamples(block.data(), info, &converted);
    // Four samples at 2 bytes each.
    ASSERT_EQ(played.size, 8u);
    int16_t out[4];
    std::memcpy(out, played.bytes, sizeof out);
    // Values above full scale clip to 32767.
    EXPECT_EQ(out[0], 32767);
    // Negative values clip to -32767, not -32768, so -7.0 and -1.0 both land there.
    EXPECT_EQ(out[1], -32767);
    // NaN becomes silence.
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], -32767);
}
