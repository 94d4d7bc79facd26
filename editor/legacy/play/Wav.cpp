/*
 * Reads and writes RIFF/WAVE data held in memory. ParseWav walks the chunks after the 12-byte
 * header, reads the fmt chunk with ReadFmt, checks it with CheckFmt and records where the sample
 * bytes are. WavPlayableSamples then either points at 8- or 16-bit PCM in place or converts
 * 24/32-bit PCM and 32-bit float into 16-bit samples in a buffer the caller owns. BuildWav and
 * BuildPcmWav write files; BuildWav's layout options change the fmt form and the chunk order.
 * Every error goes through Fail, which fills the optional message and returns false.
 */
#include "editor/legacy/play/Wav.h"

#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatALaw = 6;
constexpr uint16_t kFormatMuLaw = 7;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Rates beyond any real device; also keeps the rate inside the int the
// audio library takes.
constexpr uint32_t kMaxSampleRate = 768000;

// Little-endian reads; callers make sure the bytes are present.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
bool Id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string Num(unsigned v) { return std::to_string(v); }

struct Fmt {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
};

// The 14 bytes after the format code in every standard sub-format GUID of
// an extensible format chunk.
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads the format code at offset 0, the channel count at 2, the rate at 4 and the bits at 14;
// byte rate and block align are ignored. For the extensible form, the size field at 16 must be at
// least 22, and the sub-format GUID at 24 begins with the real format code.
bool ReadFmt(const uint8_t* body, uint32_t bodySize, Fmt* fmt, std::string* error) {
    if (bodySize < 16) return Fail(error, "format chunk too short");
    fmt->tag = U16(body);
    fmt->channels = U16(body + 2);
    fmt->rate = U32(body + 4);
    fmt->bits = U16(body + 14);
    if (fmt->tag != kFormatExtensible) return true;
    if (bodySize < 40 || U16(body + 16) < 22) return Fail(error, "extensible format chunk too short");
    const uint8_t* guid = body + 24;
    // Only GUIDs ending in kGuidTail are accepted. The tag is replaced with the sub-format code,
    // so CheckFmt sees plain PCM or float.
    if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0)
        return Fail(error, "extensible format with an unknown sub-format (PCM or float only)");
    fmt->tag = U16(guid);
    return true;
}

// Accepts 8/16/24/32-bit PCM or 32-bit float, one or two channels, and a rate from 1 to
// kMaxSampleRate.
bool CheckFmt(const Fmt& fmt, std::string* error) {
    switch (fmt.tag) {
        case kFormatPcm:
            if (fmt.bits != 8 && fmt.bits != 16 && fmt.bits != 24 && fmt.bits != 32)
                return Fail(error, Num(fmt.bits) + "-bit samples are not supported (8, 16, 24 or 32-bit PCM)");
            break;
        case kFormatFloat:
            if (fmt.bits != 32)
                return Fail(error, Num(fmt.bits) + "-bit floating-point samples are not supported (32-bit float only)");
            break;
        case kFormatALaw: return Fail(error, "A-law samples are not supported (PCM or float only)");
        case kFormatMuLaw: return Fail(error, "mu-law samples are not supported (PCM or float only)");
        default: return Fail(error, "format code " + Num(fmt.tag) + " is not supported (PCM or float only)");
    }
    if (fmt.channels < 1 || fmt.channels > 2)
        return Fail(error, Num(fmt.channels) + " channels are not supported (mono or stereo only)");
    if (fmt.rate == 0) return Fail(error, "sample rate is 0");
    if (fmt.rate > kMaxSampleRate) return Fail(error, "sample rate " + Num(fmt.rate) + " is out of range");
    return true;
}

}  // namespace

bool ParseWav(const uint8_t* data, size_t size, WavInfo* info, std::string* error) {
    // Checks the 12-byte RIFF header before any chunk is read.
    if (!data || size < 12) return Fail(error, "too short for a WAV header");
    if (Id(data, "RIFX")) return Fail(error, "big-endian RIFX files are not supported");
    if (!Id(data, "RIFF") || !Id(data + 8, "WAVE")) return Fail(error, "not a RIFF/WAVE file");

    // The RIFF size is not trusted (streamed files leave it 0 or 0xFFFFFFFF):
    // the chunks are walked within the bytes present.
    Fmt fmt;
    bool haveFmt = false, haveData = false, truncatedFmt = false;
    size_t dataOffset = 0, dataBytes = 0;
    size_t off = 12;
    // off never passes size, because it is only set to a next below size. The walk stops once both
    // chunks have been found.
    while (size - off >= 8 && !(haveFmt && haveData)) {
        const uint8_t* head = data + off;
        const uint32_t chunkSize = U32(head + 4);
        const size_t bodyOffset = off + 8;
        const size_t avail = size - bodyOffset;
        if (Id(head, "data") && !haveData) {
            haveData = true;
            dataOffset = bodyOffset;
            // The data chunk is clamped to the bytes present, so a truncated file plays what it
            // has; chunkSize 1000 with 600 bytes left gives 600.
            dataBytes = chunkSize <= avail ? chunkSize : avail;
            // Past a data chunk that runs to the end of the bytes nothing
            // else can be found.
            if (chunkSize > avail) break;
        } else if (Id(head, "fmt ") && !haveFmt) {
            // A fmt chunk cut off by the end of the data is not read; the error then says it was
            // truncated.
            if (chunkSize > avail) {
                truncatedFmt = true;
                break;
            }
            if (!ReadFmt(head + 8, chunkSize, &fmt, error)) return false;
            haveFmt = true;
        }
        // Odd-sized chunks are followed by a pad byte. The sum is 64-bit, so a chunk size near 4
        // GiB cannot wrap.
        const uint64_t next = uint64_t(bodyOffset) + chunkSize + (chunkSize & 1u);
        if (next >= size) break;
        off = size_t(next);
    }
    if (!haveFmt) return Fail(error, truncatedFmt ? "format chunk truncated" : "no format chunk");
    if (!CheckFmt(fmt, error)) return false;
    if (!haveData) return Fail(error, "no data chunk");

    // Bytes per frame, at least 1 once CheckFmt has passed; stereo 16-bit gives 4, so 1003 data
    // bytes are trimmed to 1000.
    const size_t frame = size_t(fmt.channels) * (fmt.bits / 8);
    dataBytes -= dataBytes % frame;
    if (dataBytes == 0) return Fail(error, "no sample data");
    if (info) {
        info->channels = fmt.channels;
        info->bitsPerSample = fmt.bits;
        info->floatSamples = fmt.tag == kFormatFloat;
        info->sampleRate = fmt.rate;
        info->dataOffset = dataOffset;
        info->dataBytes = dataBytes;
    }
    return true;
}

// Expects info from ParseWav on the same data.
WavSamples WavPlayableSamples(const uint8_t* data, const WavInfo& info, std::vector<uint8_t>* converted) {
    WavSamples out;
    if (!data || info.dataBytes == 0) return out;
    const uint8_t* in = data + info.dataOffset;
    // No copy is made, so data must outlive the returned samples.
    if (!info.floatSamples && (info.bitsPerSample == 8 || info.bitsPerSample == 16)) {
        out.bytes = in;
        out.size = info.dataBytes;
        out.bits = info.bitsPerSample;
        return out;
    }
    // Conversion needs a buffer; without one the result stays empty.
    if (!converted) return out;
    const size_t width = info.bitsPerSample / 8;
    // Only 3- and 4-byte samples are converted; any other width gives an empty result.
    if (width < 3 || width > 4) return out;
    const size_t count = info.dataBytes / width;
    // Each output sample takes two bytes.
    converted->resize(count * 2);
    uint8_t* dst = converted->data();
    for (size_t i = 0; i < count; ++i, in += width) {
        int32_t v = 0;
        if (info.floatSamples) {
            float f;
            std::memcpy(&f, in, 4);
            // Not a number plays as silence; beyond full scale is clipped.
            if (!(f == f)) f = 0.0f;
            f = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
            // Scaled to ±32767, rounding half away from zero: 0.5 becomes 16384.
            v = int32_t(f * 32767.0f + (f >= 0 ? 0.5f : -0.5f));
        } else {
            // The top two bytes of a little-endian signed sample.
            v = int16_t(uint16_t(in[width - 2] | (in[width - 1] << 8)));
        }
        // Output samples are stored little-endian.
        dst[2 * i] = uint8_t(v & 0xFF);
        dst[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
    }
    out.bytes = converted->data();
    out.size = converted->size();
    out.bits = 16;
    return out;
}

std::string BuildWav(uint16_t formatCode, uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate,
                     const void* samples, size_t sampleBytes, const WavLayout& layout) {
    std::string body;
    auto u16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // Bytes per frame; stereo 16-bit gives 4.
    const uint16_t blockAlign = uint16_t(channels * (bitsPerSample / 8));
    std::string fmt = "fmt ";
    // The extensible fmt body is 40 bytes: the 16 standard bytes, a 2-byte size field and 22 extra
    // bytes.
    u32(fmt, layout.extensible ? 40 : 16);
    u16(fmt, layout.extensible ? kFormatExtensible : formatCode);
    u16(fmt, channels);
    u32(fmt, sampleRate);
    u32(fmt, sampleRate * blockAlign);
    u16(fmt, blockAlign);
    u16(fmt, bitsPerSample);
    if (layout.extensible) {
        // Size of the extension that follows.
        u16(fmt, 22);
        u16(fmt, bitsPerSample);                         // valid bits
        u32(fmt, channels == 2 ? 0x3u : 0x4u);           // speaker mask
        u16(fmt, formatCode);                            // sub-format GUID
        fmt.append(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
    }
    std::string data = "data";
    u32(data, uint32_t(sampleBytes));
    if (sampleBytes) data.append(static_cast<const char*>(samples), sampleBytes);
    // The pad byte after odd data is not counted in the chunk size.
    if (sampleBytes & 1u) data.push_back('\0');
    if (layout.listChunkFirst) {
        body += "LIST";
        // Declares 9 bytes: the 8 characters written next and 'k'. The zero after them pads the
        // odd size.
        u32(body, 9);
        body += "INFOISFT";
        body.push_back('k');
        body.push_back('\0');  // pad to even
    }
    body += layout.dataBeforeFmt ? data + fmt : fmt + data;
    std::string out = "RIFF";
    // The RIFF size counts "WAVE" plus all chunks.
    u32(out, uint32_t(4 + body.size()));
    out += "WAVE";
    return out + body;
}

// Writes the plain 44-byte header with fmt before data.
std::string BuildPcmWav(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate, const void* samples,
                        size_t sampleBytes) {
    std::string out;
    out.reserve(44 + sampleBytes + 1);
    auto u16 = [&out](uint16_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const uint32_t pad = sampleBytes & 1u;
    const uint16_t blockAlign = uint16_t(channels * (bitsPerSample / 8));
    out += "RIFF";
    // 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data header; the pad byte is
    // included.
    u32(uint32_t(36 + sampleBytes + pad));
    out += "WAVEfmt ";
    u32(16);
    u16(kFormatPcm);
    u16(channels);
    u32(sampleRate);
    // Byte rate; 44100 Hz stereo 16-bit gives 176400.
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bitsPerSample);
    out += "data";
    u32(uint32_t(sampleBytes));
    if (sampleBytes) out.append(static_cast<const char*>(samples), sampleBytes);
    if (pad) out.push_back('\0');
    return out;
}
