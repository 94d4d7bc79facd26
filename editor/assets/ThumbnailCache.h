#pragma once
// The bookkeeping behind GetThumb: which thumbnails were used when, and how
// many bytes the uploaded ones hold. Least recently used entries go first
// once the cache is over its count or byte limit, but never one that was
// used in the frame just drawn (its texture may still be in that frame's
// draw lists). No GL here; Textures.cpp deletes the evicted textures.
//
//   ThumbLru                Touch, SetReady, Trim, Count, Bytes, Contains, Clear
//   kThumbCacheMaxCount, kThumbCacheMaxBytes, g_thumbCacheLimits

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

constexpr size_t kThumbCacheMaxCount = 512;
constexpr size_t kThumbCacheMaxBytes = size_t(64) << 20;

struct ThumbCacheLimits {
    size_t maxCount = kThumbCacheMaxCount;
    size_t maxBytes = kThumbCacheMaxBytes;
};
extern ThumbCacheLimits g_thumbCacheLimits;

class ThumbLru {
public:
    struct Evicted {
        std::string path;
        uint32_t tex = 0;  // 0: still pending
    };

    // Marks path as used in `frame` (added as pending when new).
    void Touch(const std::string& path, uint64_t frame);
    // Records the texture and its size once the thumbnail is uploaded.
    void SetReady(const std::string& path, uint32_t tex, size_t bytes);
    // Evicts from the least recently used end while over either limit,
    // stopping at the first entry used in protectFrame or later.
    std::vector<Evicted> Trim(size_t maxCount, size_t maxBytes, uint64_t protectFrame);

    size_t Count() const { return m_index.size(); }
    size_t Bytes() const { return m_bytes; }
    bool Contains(const std::string& path) const { return m_index.count(path) != 0; }
    void Clear();

private:
    struct Node {
        std::string path;
        uint32_t tex = 0;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };
    std::list<Node> m_order;  // most recently used first
    std::unordered_map<std::string, std::list<Node>::iterator> m_index;
    size_t m_bytes = 0;
};
