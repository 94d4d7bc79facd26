// Texture loading without a GL context: the box filter and target sizes, the
// decode worker's queue (one request per key, owned path copies, upload
// budget, draining shutdown), remembered synchronous failures and the lazy
// editor icons' time limit.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/assets/EditorIcons.h"
#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;

namespace {

// ---- Pure helpers --------------------------------------------------------------

std::vector<uint8_t> Pixels(std::initializer_list<uint8_t> values) { return std::vector<uint8_t>(values); }

// Each case checks exact bytes, so every averaged channel is truncated, never rounded. For
// example, the first case's red values 10, 11, 12 and 13 sum to 46, and 46 / 4 = 11.5 becomes 11.
// Its alpha values 255, 255, 255 and 254 give 1019 / 4, which becomes 254.
TEST(DownsampleRGBA, BoxFilterCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> src;
        int sw, sh, dw, dh;
        std::vector<uint8_t> expected;
    };
    // The box edges follow x * sw / dw in integer division. In the 3x1-to-2x1 case, pixel 0 covers
    // [0, 1) and pixel 1 covers [1, 3), so (60 + 91) / 2 = 75. In the 1x1-to-2x2 case, pixel 0's
    // box [0, 0) is empty and is widened to [0, 1).
    const Case cases[] = {
        {"2x2 to 1x1 truncates the average",
         Pixels({10, 0, 0, 255, 11, 0, 0, 255, 12, 0, 0, 255, 13, 1, 0, 254}),
         2, 2, 1, 1,
         Pixels({11, 0, 0, 254})},
        {"4x1 to 2x1 averages pairs",
         Pixels({0, 0, 0, 0, 100, 100, 100, 100, 200, 0, 0, 0, 255, 0, 0, 0}),
         4, 1, 2, 1,
         Pixels({50, 50, 50, 50, 227, 0, 0, 0})},
        {"3x1 to 2x1 uses uneven boxes [0,1) and [1,3)",
         Pixels({30, 0, 0, 0, 60, 0, 0, 0, 91, 0, 0, 0}),
         3, 1, 2, 1,
         Pixels({30, 0, 0, 0, 75, 0, 0, 0})},
        {"1x1 to 2x2 repeats the pixel (empty boxes widen to one)",
         Pixels({1, 2, 3, 4}),
         1, 1, 2, 2,
         Pixels({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4})},
        {"same size copies", Pixels({9, 8, 7, 6}), 1, 1, 1, 1, Pixels({9, 8, 7, 6})},
        {"zero target gives nothing", Pixels({9, 8, 7, 6}), 1, 1, 0, 1, {}},
        {"zero source gives nothing", Pixels({9, 8, 7, 6}), 0, 1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        // The output buffer starts with seven bytes of 0xAB. Each expected vector has exactly the
        // target size, so the function must resize or clear the buffer rather than write into it.
        std::vector<uint8_t> out(7, 0xAB);  // stale content must not survive
        DownsampleRGBA(c.src.data(), c.sw, c.sh, c.dw, c.dh, out);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // A null source empties a non-empty output, like the zero-size cases above.
    std::vector<uint8_t> out(3, 1);
    DownsampleRGBA(nullptr, 2, 2, 1, 1, out);
    EXPECT_TRUE(out.empty());
}

TEST(DownsampleRGBA, LargeBoxesDoNotOverflow) {
    // 512x512 white into one pixel: the sum exceeds 16 bits many times over.
    std::vector<uint8_t> src(512 * 512 * 4, 255), out;
    // 512 * 512 * 255 = 66,846,720 per channel, about a thousand times the 16-bit maximum, so a
    // narrow accumulator would wrap and give a dark pixel.
    DownsampleRGBA(src.data(), 512, 512, 1, 1, out);
    EXPECT_EQ(out, Pixels({255, 255, 255, 255}));
}

// The plain definition: each target pixel averages its box, box by box.
std::vector<uint8_t> ReferenceDownsample(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh) {
    // The same box rule as DownsampleRGBA's expected cases: truncating integer edges, empty boxes
    // widened to one pixel and clamped to the source size, and a truncating average per channel.
    std::vector<uint8_t> out(size_t(dw) * dh * 4, 0);
    for (int y = 0; y < dh; ++y) {
        int y0 = y * sh / dh, y1 = (y + 1) * sh / dh;
        // Upscaling makes y0 equal y1; without widening the box would be empty and n zero.
        if (y0 >= y1) y1 = y0 + 1;
        y1 = std::min(y1, sh);
        for (int x = 0; x < dw; ++x) {
            int x0 = x * sw / dw, x1 = (x + 1) * sw / dw;
            if (x0 >= x1) x1 = x0 + 1;
            x1 = std::min(x1, sw);
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0, n = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    for (int sx = x0; sx < x1; ++sx, ++n) sum += src[(size_t(sy) * sw + sx) * 4 + c];
                }
                // When the box is empty after clamping, n is zero and the channel becomes 0 rather
                // than dividing by zero.
                out[(size_t(y) * dw + x) * 4 + c] = n ? uint8_t(sum / n) : 0;
            }
        }
    }
    return out;
}

// The sizes mix downscaling, same size, very thin images in both directions, and upscaling (7x5 to
// 9x11), so every branch of the box rule is compared.
TEST(DownsampleRGBA, MatchesTheBoxDefinitionOnOddSizes) {
    const int sizes[][4] = {{97, 61, 13, 7}, {64, 64, 64, 64}, {300, 17, 96, 5}, {5, 300, 1, 96}, {7, 5, 9, 11}};
    uint32_t seed = 7;
    for (const auto& z : sizes) {
        std::vector<uint8_t> src(size_t(z[0]) * z[1] * 4);
        // A linear congruential generator on uint32_t wraps modulo 2^32. Its top byte fills each
        // source byte, so every run sees the same pseudo-random image.
        for (uint8_t& b : src) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        std::vector<uint8_t> out;
        DownsampleRGBA(src.data(), z[0], z[1], z[2], z[3], out);
        EXPECT_EQ(out, ReferenceDownsample(src, z[0], z[1], z[2], z[3])) << z[0] << "x" << z[1] << " -> " << z[2]
                                                                         << "x" << z[3];
    }
}

// The longer side is limited to maxDim and the shorter side scales with it. 4000x1000 at 384 gives
// 384x96, and 1x1000 at 96 would scale to 0 wide but stays 1. A maxDim of 0 or below keeps the
// full size. 385x10 at 384 gives 10 rather than the truncated 9, and a zero-width source gives
// 0x0.
TEST(FastTextureTargetSize, LongerSideLimitedNeverBelowOne) {
    struct Case {
        int w, h, maxDim, ew, eh;
    } cases[] = {
        {4000, 1000, 384, 384, 96}, {200, 100, 384, 200, 100}, {1, 1000, 96, 1, 96},   {1000, 1, 96, 96, 1},
        {2048, 2048, 384, 384, 384}, {5000, 3000, 0, 5000, 3000}, {5000, 3000, -1, 5000, 3000},
        {384, 384, 384, 384, 384},  {385, 10, 384, 384, 10},     {0, 10, 96, 0, 0},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        FastTextureTargetSize(c.w, c.h, c.maxDim, &w, &h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " max " << c.maxDim;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " max " << c.maxDim;
    }
}

// The key joins a prefix, the colour mode, maxDim, a 0/1 flag and the path with colons. The
// optional fifth argument switches the prefix from "ui" to "tex", so two requests for the same
// file differ in key whenever any of these differ.
TEST(FastTextureKey, SpellsModeSizeMipmapsAndWrap) {
    EXPECT_EQ(FastTextureKey("/a/b.png", false, 96, false), "ui:lin:96:0:/a/b.png");
    EXPECT_EQ(FastTextureKey("/a/b.png", true, 0, true), "ui:srgb:0:1:/a/b.png");
    EXPECT_EQ(FastTextureKey("/a/b.png", true, 0, true, true), "tex:srgb:0:1:/a/b.png");
}

// ---- Fixture with image files and a clean loader ------------------------------

class TextureLoader : public ::testing::Test {
protected:
    fs::path dir;

    // mkdtemp replaces the X's in place, so the template must be a writable array. Reset runs
    // before anything else so that a worker or a cache left by an earlier test cannot leak in.
    void SetUp() override {
        char tmpl[] = "/tmp/korvane_tex_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        Reset();
        // The fake uploader needs no GL context. It records each key and returns 1001, 1002 and so
        // on, so a real name is never 0, which the loader's callers read as "not ready".
        g_fastTexUploader = [](const FastTextureDecoded& d) -> uint32_t {
            uploads.push_back(d.key);
            return uint32_t(1000 + uploads.size());
        };
        // LogClear lets the tests count log lines from zero.
        uploads.clear();
        LogClear();
    }
    void TearDown() override {
        Reset();
        // The real uploader is restored so that code outside this fixture uploads through GL
        // again.
        g_fastTexUploader = UploadFastTexture;
        fs::remove_all(dir);
    }
    static void Reset() {
        // The worker is shut down first; clearing the maps while it runs could let a late decode
        // land in a cleared queue.
        ShutdownFastTextureLoader();
        // No context here: forget the fake names without deleting them.
        g_textureCache.clear();
        g_fastTexGpu.clear();
        g_thumbCache.clear();
        g_textureFailed.clear();
        ResetEditorIconGlobals();
    }

    std::string WritePng(const std::string& name, int w, int h, uint8_t value = 128) {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, value);
        std::string path = (dir / name).string();
        EXPECT_TRUE(WritePngRGBA(path, w, h, px.data()));
        return path;
    }

    // g_fastTexReady is shared with the worker, so it is read under the loader's own mutex.
    static size_t ReadyCount() {
        std::lock_guard<std::mutex> lock(g_fastTexMutex);
        return g_fastTexReady.size();
    }
    // Polls every 2 ms for up to 2000 rounds, about four seconds, before failing.
    static bool WaitReady(size_t n) {
        for (int i = 0; i < 2000; ++i) {
            if (ReadyCount() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The fake uploader lambda captures nothing, so it records into this static member; SetUp
    // clears it.
    static inline std::vector<std::string> uploads;
};

TEST_F(TextureLoader, DecodeShrinksUiImagesAndReportsFailures) {
    FastTextureRequest r;
    r.path = WritePng("wide.png", 400, 100);
    r.maxDim = 96;
    // 400x100 with maxDim 96 gives 96x24, and the uniform fill value 128 survives the box filter
    // unchanged.
    FastTextureDecoded d = DecodeFastTexture(r);
    EXPECT_EQ(d.width, 96);
    EXPECT_EQ(d.height, 24);
    EXPECT_EQ(d.pixels.size(), size_t(96 * 24 * 4));
    EXPECT_EQ(d.pixels[0], 128);

    // maxDim 0 keeps the source size.
    r.maxDim = 0;
    d = DecodeFastTexture(r);
    EXPECT_EQ(d.width, 400);

    r.path = (dir / "missing.png").string();
    d = DecodeFastTexture(r);
    EXPECT_TRUE(d.pixels.empty());
    EXPECT_EQ(d.width, 0);

    // A FIFO named like an image is refused without waiting for a writer
    // (the worker would otherwise block for good).
    r.path = (dir / "pipe.png").string();
    // mkfifo creates the pipe, and both DecodeFastTexture and DecodedImage::Load must return at
    // once with an error.
    ASSERT_EQ(mkfifo(r.path.c_str(), 0600), 0);
    d = DecodeFastTexture(r);
    EXPECT_TRUE(d.pixels.empty());
    DecodedImage img;
    EXPECT_FALSE(img.Load(r.path.c_str()));
    EXPECT_EQ(img.Error(), "not a regular file");
}

// A small PNG whose header declares a huge image is refused from the header,
// before any pixel memory is asked for (in a bounded child: without the
// check the decoder asks for gigabytes).
TEST_F(TextureLoader, OversizedHeadersAreRefusedBeforeDecoding) {
    // The 4x4 PNG's bytes are the template; only the declared size is rewritten, at offsets 16 and
    // 20, after the 8-byte signature and the IHDR chunk's length and type.
    const std::string small = korvane::test::ReadAll(WritePng("small.png", 4, 4));
    auto declaring = [&](uint32_t w, uint32_t h) {
        std::string bytes = small;  // IHDR width and height: big-endian at 16 and 20
        for (int i = 0; i < 4; ++i) {
            bytes[size_t(16 + i)] = char(w >> (24 - 8 * i));
            bytes[size_t(20 + i)] = char(h >> (24 - 8 * i));
        }
        return bytes;
    };
    struct Case {
        uint32_t w, h;
        bool refused;
    } cases[] = {{16000, 16000, true}, {16384, 16384, true}, {20000, 2, true}, {2, 16385, true}, {4, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::string path = (dir / "declared.png").string();
        std::ofstream(path, std::ios::binary) << declaring(c.w, c.h);
        // The child returns 1 when the size message appears, 2 when the image loaded and 3 for any
        // other failure. The bound limits how much memory a decoder that asks for the declared
        // size can take.
        const int rc = korvane::test::RunBounded([&] {
            DecodedImage img;
            const bool loaded = img.Load(path.c_str());
            return img.Error().find("pixels, more than the limit") != std::string::npos ? 1 : loaded ? 2 : 3;
        });
        EXPECT_EQ(rc, c.refused ? 1 : 2);
    }
    // 8192 * 8192 = 67,108,864, exactly 64 * 2^20, so it sits on the total limit and is allowed.
    // 16384x16384 is refused although each side equals the side limit, because its total is four
    // times 64 M.
    EXPECT_FALSE(ImageSizeAllowed(16000, 16000));
    EXPECT_TRUE(ImageSizeAllowed(8192, 8192));
    FastTextureRequest r;
    r.path = (dir / "huge.png").string();
    std::ofstream(r.path, std::ios::binary) << declaring(16000, 16000);
    const size_t before = LogCount();
    // Refusal through the worker's decode path also logs one line that gives the path and the
    // declared size.
    EXPECT_TRUE(DecodeFastTexture(r).pixels.empty());
    bool said = false;
    for (const LogEntry& e : LogSnapshot())
        said = said || e.text == "Image refused: " + r.path +
                                     ": the image declares 16000 x 16000 pixels, more than the limit of 16384 on a "
                                     "side and 64 M pixels in all";
    EXPECT_TRUE(said && LogCount() > before);
}

TEST_F(TextureLoader, DuplicateRequestsQueueOnceAndBothStayPending) {
    std::string path = WritePng("a.png", 8, 8);
    bool pending1 = false, pending2 = false;
    // g_fastTexProcessed counts decodes, so its difference shows how many times the worker ran for
    // this test.
    uint64_t before = g_fastTexProcessed.load();
    EXPECT_EQ(RequestFastUIImage(path.c_str(), false, 96, false, &pending1), 0u);
    EXPECT_EQ(RequestFastUIImage(path.c_str(), false, 96, false, &pending2), 0u);
    EXPECT_TRUE(pending1);
    EXPECT_TRUE(pending2);
    ASSERT_TRUE(WaitReady(1));
    // The extra 20 ms gives a second, duplicate decode time to show up before the count is checked
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadyCount(), 1u);
    EXPECT_EQ(g_fastTexProcessed.load() - before, 1u);

    // A budget of 3 with one ready entry uploads that one entry and returns 1.
    EXPECT_EQ(PumpFastTextureUploads(3), 1);
    // Once uploaded, both callers get the same cached name and pending is cleared; the upload
    // count stays at one.
    uint32_t a = RequestFastUIImage(path.c_str(), false, 96, false, &pending1);
    uint32_t b = RequestFastUIImage(path.c_str(), false, 96, false, &pending2);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(pending1);
    EXPECT_EQ(uploads.size(), 1u);

    // The same file as sRGB is another texture.
    EXPECT_EQ(RequestFastUIImage(path.c_str(), true, 96, false), 0u);
    ASSERT_TRUE(WaitReady(1));
    PumpFastTextureUploads(3);
    EXPECT_NE(RequestFastUIImage(path.c_str(), true, 96, false), a);
}

TEST_F(TextureLoader, AwaitingRequestsUploadsEveryOneIncludingFailures) {
    // With nothing queued or ready, a zero wait already succeeds.
    EXPECT_TRUE(AwaitFastTextureRequests(0.0)) << "nothing asked for";
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(WritePng("wait" + std::to_string(i) + ".png", 64, 64));
    const std::string missing = (dir / "missing.png").string();
    // Five of the six requests use the "tex" variant with the last argument true. The missing file
    // adds a failure that must be consumed without an upload.
    for (const auto& p : paths) RequestFastUIImage(p.c_str(), true, 0, true, nullptr, true);
    RequestFastUIImage(missing.c_str(), false, 96, false);
    // The wait returns only after the worker has decoded all seven requests and they have been
    // pumped, which leaves the ready list empty with six uploads.
    ASSERT_TRUE(AwaitFastTextureRequests(10000.0));
    EXPECT_EQ(uploads.size(), paths.size());
    EXPECT_EQ(ReadyCount(), 0u);
    for (const auto& p : paths) EXPECT_NE(RequestFastUIImage(p.c_str(), true, 0, true, nullptr, true), 0u) << p;
    // Without time to wait, a request still decoding is reported outstanding.
    const std::string big = WritePng("slow.png", 1024, 1024);
    RequestFastUIImage(big.c_str(), false, 0, false);
    // A 1024x1024 decode may or may not finish before the zero-time call. Both outcomes are
    // accepted, but a long wait must then finish it.
    if (!AwaitFastTextureRequests(0.0)) EXPECT_TRUE(AwaitFastTextureRequests(10000.0));
    EXPECT_NE(RequestFastUIImage(big.c_str(), false, 0, false), 0u);
}

TEST_F(TextureLoader, RequestOwnsItsPathCopy) {
    // Callers pass AssetPath's shared buffer, which the next call rewrites.
    g_assetRoot = dir.string();
    WritePng("one.png", 4, 4);
    const char* shared = AssetPath("one.png");
    std::string expected = shared;
    RequestFastUIImage(shared, false, 96, false);
    // The longer name overwrites the shared buffer. If the request had kept the pointer, the
    // decoded entry would carry the new path or fail to load.
    AssetPath("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz.png");
    ASSERT_TRUE(WaitReady(1));
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    EXPECT_EQ(g_fastTexReady.front().path, expected);
    EXPECT_FALSE(g_fastTexReady.front().pixels.empty());
}

TEST_F(TextureLoader, UploadBudgetLimitsEachPumpAndFailuresUseIt) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(WritePng("img" + std::to_string(i) + ".png", 4, 4));
    std::string missing = (dir / "missing.png").string();
    // The failed request is queued first, so the first pump meets it first.
    RequestFastUIImage(missing.c_str(), false, 96, false);  // fails first, in queue order
    for (const auto& p : paths) RequestFastUIImage(p.c_str(), false, 96, false);
    ASSERT_TRUE(WaitReady(6));

    // Budgets of zero or below upload nothing and leave all six entries ready.
    EXPECT_EQ(PumpFastTextureUploads(0), 0);
    EXPECT_EQ(PumpFastTextureUploads(-2), 0);
    EXPECT_EQ(ReadyCount(), 6u);
    // Three budget units: one for the failure, two for uploads, leaving three ready for the next
    // pump.
    EXPECT_EQ(PumpFastTextureUploads(3), 2) << "the failed decode took one unit";
    EXPECT_EQ(ReadyCount(), 3u);
    EXPECT_EQ(PumpFastTextureUploads(3), 3);
    EXPECT_EQ(PumpFastTextureUploads(3), 0);
    EXPECT_EQ(uploads.size(), 5u);

    // A failed request stays pending and is never queued again.
    bool pending = false;
    // The key is remembered as queued, so asking again neither requeues it nor decodes it; it
    // reports pending with name 0.
    EXPECT_EQ(RequestFastUIImage(missing.c_str(), false, 96, false, &pending), 0u);
    EXPECT_TRUE(pending);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadyCount(), 0u);
}

TEST_F(TextureLoader, ShutdownWithAFullQueueDrainsAndJoins) {
    std::string path = WritePng("big.png", 256, 256);
    uint64_t before = g_fastTexProcessed.load();
    // Distinct keys for one file: every request is decoded.
    for (int i = 1; i <= 40; ++i) RequestFastUIImage(path.c_str(), false, i, false);
    // Shutdown processes all 40 queued requests before joining the worker, then empties the queue,
    // the ready list and the set of queued keys.
    ShutdownFastTextureLoader();
    EXPECT_EQ(g_fastTexProcessed.load() - before, 40u);
    EXPECT_FALSE(g_fastTexWorkerStarted);
    EXPECT_TRUE(g_fastTexWorkers.empty());
    EXPECT_TRUE(g_fastTexQueue.empty());
    EXPECT_TRUE(g_fastTexReady.empty());
    EXPECT_TRUE(g_fastTexQueued.empty());
    // A second shutdown is harmless, and the loader starts again on demand.
    ShutdownFastTextureLoader();
    // After shutdown, a new request starts the worker again.
    RequestFastUIImage(path.c_str(), false, 96, false);
    EXPECT_TRUE(g_fastTexWorkerStarted);
    ASSERT_TRUE(WaitReady(1));
}

TEST_F(TextureLoader, FailedSynchronousLoadIsRememberedUntilTheFileChanges) {
    std::string path = (dir / "late.png").string();
    // The missing file is tried once and remembered, so ten calls give one warning line at level
    // 4.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(LoadTextureFileCached(path.c_str(), true), 0u);
    ASSERT_EQ(LogCount(), 1u);
    EXPECT_EQ(LogSnapshot()[0].text, "Texture not found/decode failed: " + path);
    EXPECT_EQ(LogSnapshot()[0].level, 4);

    // The file appears, but broken: one more attempt and one more line.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
    // The file now exists, so one more attempt fails on decoding; the five calls add only one
    // line.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LoadTextureFileCached(path.c_str(), true), 0u);
    EXPECT_EQ(LogCount(), 2u);
    // The linear variant is its own key.
    EXPECT_EQ(LoadTextureFileCached(path.c_str(), false), 0u);
    EXPECT_EQ(LogCount(), 3u);
    // An empty path returns 0 without logging.
    EXPECT_EQ(LoadTextureFileCached("", false), 0u);
    EXPECT_EQ(LogCount(), 3u);
}

TEST_F(TextureLoader, ThumbsAndIconsUseTheirSizes) {
    std::string path = WritePng("photo.png", 1000, 250);
    EXPECT_EQ(GetThumb(path.c_str()), 0u);
    EXPECT_EQ(LoadIcon(path.c_str()), 0u);
    ASSERT_TRUE(WaitReady(2));
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    // GetThumb asks for a linear, non-repeating image with a longer side of 384, so 1000x250
    // becomes 384x96. LoadIcon's entry uses 96 and gives 96x24.
    EXPECT_EQ(g_fastTexReady[0].key, FastTextureKey(path, false, 384, false));
    EXPECT_EQ(g_fastTexReady[0].width, 384);
    EXPECT_EQ(g_fastTexReady[0].height, 96);
    EXPECT_FALSE(g_fastTexReady[0].repeat);
    EXPECT_EQ(g_fastTexReady[1].width, 96);
    EXPECT_EQ(g_fastTexReady[1].height, 24);
}

TEST_F(TextureLoader, MaterialTexturesRequestRepeatWithMipmaps) {
    std::string path = WritePng("brick.png", 16, 16);
    // RequestTextureFileCachedAsync with sRGB asks for a repeating, mipmapped sRGB texture at full
    // size (no maxDim).
    EXPECT_EQ(RequestTextureFileCachedAsync(path.c_str(), true), 0u);
    ASSERT_TRUE(WaitReady(1));
    {
        std::lock_guard<std::mutex> lock(g_fastTexMutex);
        const FastTextureDecoded& d = g_fastTexReady.front();
        EXPECT_TRUE(d.repeat);
        EXPECT_TRUE(d.mipmaps);
        EXPECT_TRUE(d.srgb);
        EXPECT_EQ(d.width, 16);
    }
    PumpFastTextureUploads(3);
    uint32_t tex = RequestTextureFileCachedAsync(path.c_str(), true);
    EXPECT_NE(tex, 0u);
    // After the upload, the name is also stored in g_textureCache under "srgb:" plus the path.
    EXPECT_EQ(g_textureCache.at("srgb:" + path), tex);
}

TEST_F(TextureLoader, LazyIconsGiveUpAfterTheTimeLimit) {
    g_assetRoot = dir.string();  // no icons here
    // The first tick with no icons present starts the clock and logs nothing.
    TickLazyEditorIcons(64);
    EXPECT_FALSE(g_lazyIconsDone);
    EXPECT_GT(g_lazyIconsStartTime, 0.0);
    EXPECT_EQ(LogCount(), 0u);
    // Moving the start time 1.6 s back puts the limit behind it, so the next tick gives up with
    // one level-3 line.
    g_lazyIconsStartTime = LazyIconClock() - 1.6;
    TickLazyEditorIcons(64);
    EXPECT_TRUE(g_lazyIconsDone);
    ASSERT_EQ(LogCount(), 1u);
    EXPECT_EQ(LogSnapshot()[0].level, 3);
    EXPECT_EQ(LogSnapshot()[0].text,
              "Continuing startup with fallback editor icons; some optional icon textures did not load.");
    TickLazyEditorIcons(64);  // done: nothing more
    EXPECT_EQ(LogCount(), 1u);
    // Giving up leaves missing icons at 0 rather than filling in names.
    EXPECT_EQ(g_icoCam, 0u);
}

TEST_F(TextureLoader, IconIndicesBeyondTheTable) {
    // Without extra slots, 35 and 36 have nothing to wait for.
    EXPECT_TRUE(LoadEditorIconByIndex(35));
    EXPECT_TRUE(LoadEditorIconByIndex(36));
    EXPECT_FALSE(g_lazyIconsDone);
    // Index 37 lies past both extra slots and marks the lazy icons done, as -1 does below.
    EXPECT_TRUE(LoadEditorIconByIndex(37));
    EXPECT_TRUE(g_lazyIconsDone);
    g_lazyIconsDone = false;
    EXPECT_TRUE(LoadEditorIconByIndex(-1));
    EXPECT_TRUE(g_lazyIconsDone);
    // Icons that share an image share a table file.
    EXPECT_STREQ(kEditorIcons[4].file, kEditorIcons[14].file);
    EXPECT_STREQ(kEditorIcons[18].file, kEditorIcons[25].file);
}

TEST_F(TextureLoader, LazyIconsFinishWhenEveryIconArrives) {
    g_assetRoot = KORVANE_RESOURCES_DIR;
    uint32_t lockClosed = 0, lockOpen = 0;
    // Extra slots 35 and 36 point at local variables; slot 37 is past them and its file is never
    // requested.
    SetExtraEditorIcon(35, &lockClosed, "icons/lock_closed.png");
    SetExtraEditorIcon(36, &lockOpen, "icons/lock_open.png");
    SetExtraEditorIcon(37, &lockOpen, "icons/ignored.png");
    // At most 2000 ticks of about 1 ms each. Resetting the start time every round keeps the time
    // limit from ending the load early.
    for (int i = 0; i < 2000 && !g_lazyIconsDone; ++i) {
        TickLazyEditorIcons(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Keep the time limit out of the way on a slow machine.
        g_lazyIconsStartTime = LazyIconClock();
    }
    EXPECT_TRUE(g_lazyIconsDone);
    EXPECT_EQ(LogCount(), 0u);
    // Every table entry received a non-zero name. Entries that share a file (the pairs checked in
    // IconIndicesBeyondTheTable) hold the same name.
    for (const EditorIconEntry& e : kEditorIcons) EXPECT_NE(*e.global, 0u) << e.file;
    EXPECT_EQ(g_icoObj, g_icoFile);
    EXPECT_EQ(g_icoGrid, g_icoGridShow);
    EXPECT_NE(lockClosed, 0u);
    EXPECT_NE(lockOpen, 0u);
    EXPECT_NE(lockClosed, lockOpen);
    // Uploads are counted per distinct key, so entries sharing a file add no upload.
    EXPECT_EQ(uploads.size(), 35u) << "two table entries reuse another's image";
    // The reset also zeroes the extras' targets.
    ResetEditorIconGlobals();
    EXPECT_EQ(lockClosed, 0u);
    // Clearing both extra slots restores the state that IconIndicesBeyondTheTable expects, where
    // 35 and 36 have nothing to wait for.
    SetExtraEditorIcon(35, nullptr, nullptr);
    SetExtraEditorIcon(36, nullptr, nullptr);
}

}  // namespace
