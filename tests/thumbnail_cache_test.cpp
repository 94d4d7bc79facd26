// The thumbnail cache evicts for real: least recently used first, bounded in
// count and bytes, never a thumbnail the frame just drawn used, and an
// evicted thumbnail leaves g_thumbCache and the fast-texture table together
// with its texture deleted, so no deleted name is ever handed out. Runs
// without GL: uploads and deletions are counted by stand-ins.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/assets/ImageCodec.h"
#include "editor/assets/Textures.h"
#include "editor/assets/ThumbnailCache.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

TEST(ThumbLru, EvictsLeastRecentlyUsedOverCountOrBytes) {
    ThumbLru lru;
    for (const char* p : {"a", "b", "c", "d"}) lru.Touch(p, 1);
    lru.Touch("a", 2);  // a becomes the most recent
    for (const char* p : {"a", "b", "c", "d"}) lru.SetReady(p, 10, 100);
    EXPECT_EQ(lru.Bytes(), 400u);

    auto gone = lru.Trim(2, 1000, 2);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0].path, "b");
    EXPECT_EQ(gone[1].path, "c");
    EXPECT_TRUE(lru.Contains("a") && lru.Contains("d"));
    EXPECT_EQ(lru.Bytes(), 200u);

    gone = lru.Trim(10, 150, 2);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].path, "d") << "over the byte limit, the oldest goes";

    lru.Touch("e", 5);
    lru.Touch("f", 5);
    EXPECT_TRUE(lru.Trim(0, 0, 5).size() == 1u) << "only a, not used in the protected frame, goes";
    EXPECT_EQ(lru.Count(), 2u) << "what the last frame drew stays, even over the limits";
    lru.Clear();
    EXPECT_EQ(lru.Count(), 0u);
    EXPECT_EQ(lru.Bytes(), 0u);
}

class ThumbCache : public ::testing::Test {
protected:
    TempTree tree;
    static inline uint32_t nextName = 5000;
    static inline std::vector<uint32_t> deleted;

    void SetUp() override {
        Reset();
        g_fastTexUploader = [](const FastTextureDecoded&) -> uint32_t { return ++nextName; };
        g_textureDeleter = [](uint32_t tex) { deleted.push_back(tex); };
        deleted.clear();
        g_thumbCacheLimits = ThumbCacheLimits();
    }
    void TearDown() override {
        Reset();
        g_fastTexUploader = UploadFastTexture;
        g_thumbCacheLimits = ThumbCacheLimits();
    }
    static void Reset() {
        ShutdownFastTextureLoader();
        g_textureCache.clear();
        g_fastTexGpu.clear();
        g_thumbCache.clear();
        g_fastTexBytes.clear();
        g_thumbLru.Clear();
    }
    std::string Png(const std::string& name, int size) {
        std::vector<uint8_t> px(size_t(size) * size_t(size) * 4, 200);
        const std::string path = tree / name;
        EXPECT_TRUE(WritePngRGBA(path, size, size, px.data()));
        return path;
    }
    static void WaitProcessed(uint64_t n) {
        for (int i = 0; i < 3000 && g_fastTexProcessed.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One editor frame: uploads, the trim, then the frame's thumbnail requests.
    static std::vector<uint32_t> Frame(const std::vector<std::string>& visible) {
        PumpFastTextureUploads(64);
        TrimThumbnailCache();
        std::vector<uint32_t> names;
        for (const std::string& p : visible) names.push_back(GetThumb(p.c_str()));
        return names;
    }
    // Frames until every visible thumbnail is uploaded.
    static std::vector<uint32_t> Settle(const std::vector<std::string>& visible) {
        std::vector<uint32_t> names;
        for (int i = 0; i < 2000; ++i) {
            names = Frame(visible);
            bool all = true;
            for (uint32_t n : names) all = all && n != 0;
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return names;
    }
};

TEST_F(ThumbCache, ScrollingThroughManyImagesKeepsTheCacheBoundedAndNeverHandsOutADeletedName) {
    g_thumbCacheLimits.maxCount = 6;
    g_thumbCacheLimits.maxBytes = 64 * 64 * 4 * 100;
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) files.push_back(Png("img" + std::to_string(i) + ".png", 64));
    std::set<uint32_t> handedOut;
    // Three images in view at a time, scrolling one image per step.
    for (size_t first = 0; first + 3 <= files.size(); ++first) {
        const std::vector<std::string> view(files.begin() + long(first), files.begin() + long(first) + 3);
        for (uint32_t n : Settle(view)) handedOut.insert(n);
        EXPECT_LE(g_thumbCache.size(), 6u + 3u);
    }
    Frame({});
    EXPECT_LE(g_thumbLru.Count(), 6u);
    EXPECT_LE(g_thumbCache.size(), 6u);
    EXPECT_GE(deleted.size(), 30u - 6u) << "evicted thumbnails had their textures deleted";
    const std::set<uint32_t> gone(deleted.begin(), deleted.end());
    EXPECT_EQ(gone.size(), deleted.size()) << "each texture deleted once";
    for (const auto& [path, tex] : g_thumbCache) EXPECT_FALSE(gone.count(tex)) << path;
    for (const auto& [key, tex] : g_fastTexGpu) EXPECT_FALSE(gone.count(tex)) << key;
    EXPECT_EQ(g_fastTexGpu.size(), g_thumbCache.size()) << "no upload left behind unclaimed";

    // An evicted image is decoded again when it comes back into view.
    const uint32_t again = Settle({files[0]})[0];
    EXPECT_NE(again, 0u);
    EXPECT_FALSE(gone.count(again));
}

TEST_F(ThumbCache, AnEvictedRequestStillDecodingIsDroppedNotUploaded) {
    g_thumbCacheLimits.maxCount = 0;
    const std::string a = Png("a.png", 32);
    const uint64_t before = g_fastTexProcessed.load();
    EXPECT_EQ(Frame({a})[0], 0u);
    WaitProcessed(before + 1);
    TrimThumbnailCache();  // a was used in the frame just drawn: kept
    EXPECT_TRUE(g_thumbLru.Contains(a));
    TrimThumbnailCache();  // not used since: evicted while its image waits
    EXPECT_FALSE(g_thumbLru.Contains(a));
    EXPECT_EQ(PumpFastTextureUploads(3), 0) << "the cancelled image is not uploaded";
    EXPECT_TRUE(g_fastTexGpu.empty());
    EXPECT_TRUE(deleted.empty());
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    EXPECT_FALSE(g_fastTexQueued.count(ThumbKey(a))) << "a later request decodes it again";
}

TEST_F(ThumbCache, BytesOfUploadedThumbnailsCountTowardsTheLimit) {
    g_thumbCacheLimits.maxBytes = 100 * 100 * 4 + 1;
    const std::string a = Png("a.png", 100), b = Png("b.png", 100);
    Settle({a});
    EXPECT_EQ(g_thumbLru.Bytes(), 100u * 100u * 4u);
    Settle({b});
    Frame({b});
    Frame({b});
    EXPECT_FALSE(g_thumbLru.Contains(a)) << "two thumbnails exceed the byte limit";
    EXPECT_EQ(g_thumbLru.Bytes(), 100u * 100u * 4u);
}

} // namespace
