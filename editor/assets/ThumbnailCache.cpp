/*
 * Keeps thumbnails in a list ordered by last use, most recent first, with a map from path to list
 * node, so Touch costs one lookup and a splice. m_bytes is the running sum of the nodes' byte
 * counts, kept in step by SetReady, Trim and Clear.
 */
#include "editor/assets/ThumbnailCache.h"

ThumbCacheLimits g_thumbCacheLimits;

void ThumbLru::Touch(const std::string& path, uint64_t frame) {
    auto it = m_index.find(path);
    if (it == m_index.end()) {
        m_order.push_front(Node{path, 0, 0, frame});
        m_index.emplace(path, m_order.begin());
        return;
    }
    it->second->lastUse = frame;
    if (it->second != m_order.begin()) m_order.splice(m_order.begin(), m_order, it->second);
}

void ThumbLru::SetReady(const std::string& path, uint32_t tex, size_t bytes) {
    auto it = m_index.find(path);
    if (it == m_index.end()) return;
    m_bytes -= it->second->bytes;
    it->second->tex = tex;
    it->second->bytes = bytes;
    m_bytes += bytes;
}

std::vector<ThumbLru::Evicted> ThumbLru::Trim(size_t maxCount, size_t maxBytes, uint64_t protectFrame) {
    std::vector<Evicted> out;
    while (!m_order.empty() && (m_index.size() > maxCount || m_bytes > maxBytes)) {
        Node& oldest = m_order.back();
        // Touch moves each used node to the front, so with frames that never decrease, every node
        // ahead of the first protected one is protected too; the loop stops even while still over
        // a limit.
        if (oldest.lastUse >= protectFrame) break;
        out.push_back({oldest.path, oldest.tex});
        m_bytes -= oldest.bytes;
        m_index.erase(oldest.path);
        m_order.pop_back();
    }
    return out;
}

void ThumbLru::Clear() {
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}
