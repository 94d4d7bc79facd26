/*
 * Turns image files into GL textures along two paths. The synchronous path decodes and uploads at
 * once, caching by "srgb:"/"lin:" plus the resolved path. The queued path has RequestFastUIImage
 * push a request, a worker thread decode and shrink it without GL, and PumpFastTextureUploads
 * upload finished images on the main thread within a per-call budget. g_fastTexQueued is the
 * shared record of live requests: erasing a key cancels it in either queue. Thumbnails add an LRU
 * layer that TrimThumbnailCache trims each frame, and ReleaseTextureCaches deletes every name
 * through g_textureDeleter.
 */
#include "editor/assets/Textures.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <unordered_set>

#include "editor/assets/EditorIcons.h"
#include "editor/assets/ImageCodec.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/render/GL.h"

std::unordered_map<std::string, uint32_t> g_textureCache;
std::unordered_map<std::string, uint32_t> g_fastTexGpu;
std::unordered_map<std::string, uint32_t> g_thumbCache;
std::unordered_map<std::string, TextureFileStamp> g_textureFailed;
std::unordered_map<std::string, size_t> g_fastTexBytes;
std::unordered_set<std::string> g_fastTexFailed;
uint64_t g_textureUploadGeneration = 0;
ThumbLru g_thumbLru;
uint64_t g_thumbFrame = 1;

std::deque<FastTextureRequest> g_fastTexQueue;
std::deque<FastTextureDecoded> g_fastTexReady;
std::unordered_map<std::string, bool> g_fastTexQueued;
std::mutex g_fastTexMutex;
std::condition_variable g_fastTexCv;
std::vector<std::thread> g_fastTexWorkers;
bool g_fastTexWorkerStarted = false;
bool g_fastTexStop = false;
std::atomic<uint64_t> g_fastTexProcessed{0};
int g_fastTexDecoding = 0;

uint32_t g_loaderTex = 0;
int32_t g_loaderW = 0, g_loaderH = 0;

uint32_t (*g_fastTexUploader)(const FastTextureDecoded& decoded) = UploadFastTexture;

namespace {
void DeleteGlTexture(uint32_t tex) {
    GLuint t = tex;
    glDeleteTextures(1, &t);
}
}  // namespace
void (*g_textureDeleter)(uint32_t tex) = DeleteGlTexture;

// ---- Pure helpers ------------------------------------------------------------

std::string FastTextureKey(const std::string& path, bool srgb, int maxDim, bool mipmaps, bool repeat) {
    // 64 bytes hold even the longest prefix, "tex:srgb:-2147483648:1:"; for example
    // LoadIcon("a.png") keys as "ui:lin:96:0:a.png".
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s:%s:%d:%d:", repeat ? "tex" : "ui", srgb ? "srgb" : "lin", maxDim,
                  mipmaps ? 1 : 0);
    return prefix + path;
}

void FastTextureTargetSize(int srcW, int srcH, int maxDim, int* dstW, int* dstH) {
    if (srcW <= 0 || srcH <= 0) {
        *dstW = *dstH = 0;
        return;
    }
    if (maxDim <= 0 || (srcW <= maxDim && srcH <= maxDim)) {
        *dstW = srcW;
        *dstH = srcH;
        return;
    }
    // Rounded to nearest: 4000 x 3000 at maxDim 384 gives scale 0.096, so 384 x 288; a 10000 x 1
    // strip at 100 gives a height of int(0.51) = 0, raised to 1.
    double scale = double(maxDim) / double(std::max(srcW, srcH));
    *dstW = std::max(1, int(double(srcW) * scale + 0.5));
    *dstH = std::max(1, int(double(srcH) * scale + 0.5));
}

void DownsampleRGBA(const uint8_t* src, int srcW, int srcH, int dstW, int dstH, std::vector<uint8_t>& out) {
    out.clear();
    if (!src || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
    out.assign(size_t(dstW) * size_t(dstH) * 4, 0);
    // Column ranges are the same for every target row.
    std::vector<int> xs0(static_cast<size_t>(dstW)), xs1(static_cast<size_t>(dstW));
    for (int x = 0; x < dstW; ++x) {
        // The 64-bit product cannot overflow; srcW 5 into dstW 2 gives boxes [0,2) and [2,5), and
        // 2 into 3 gives [0,1), [0,1), [1,2), each at least one column wide.
        int x0 = int(int64_t(x) * srcW / dstW);
        int x1 = int(int64_t(x + 1) * srcW / dstW);
        if (x0 >= x1) x1 = x0 + 1;
        xs0[size_t(x)] = x0;
        xs1[size_t(x)] = std::min(x1, srcW);
    }
    // Per target row, sum the covered source rows column by column (one
    // sequential pass over the source), then sum each box's columns.
    std::vector<uint64_t> columns(static_cast<size_t>(srcW) * 4);
    for (int y = 0; y < dstH; ++y) {
        int y0 = int(int64_t(y) * srcH / dstH);
        int y1 = int(int64_t(y + 1) * srcH / dstH);
        if (y0 >= y1) y1 = y0 + 1;
        y1 = std::min(y1, srcH);
        // Reset per target row, since the covered source rows change with y.
        std::fill(columns.begin(), columns.end(), 0);
        for (int sy = y0; sy < y1; ++sy) {
            const uint8_t* row = src + size_t(sy) * size_t(srcW) * 4;
            for (size_t i = 0, n = size_t(srcW) * 4; i < n; ++i) columns[i] += row[i];
        }
        const uint64_t rows = uint64_t(std::max(0, y1 - y0));
        uint8_t* dst = &out[size_t(y) * size_t(dstW) * 4];
        for (int x = 0; x < dstW; ++x, dst += 4) {
            const int x0 = xs0[size_t(x)], x1 = xs1[size_t(x)];
            const uint64_t n = rows * uint64_t(std::max(0, x1 - x0));
            if (n == 0) continue;  // only when the target is larger than the source at its edge
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sx = x0; sx < x1; ++sx) {
                const uint64_t* c = &columns[size_t(sx) * 4];
                sum[0] += c[0];
                sum[1] += c[1];
                sum[2] += c[2];
                sum[3] += c[3];
            }
            for (int c = 0; c < 4; ++c) dst[c] = uint8_t(sum[c] / n);
        }
    }
}

FastTextureDecoded DecodeFastTexture(const FastTextureRequest& request) {
    // The request's fields are copied so the result is self-describing; on failure width, height
    // and pixels stay empty, which PumpFastTextureUploads treats as a failed decode.
    FastTextureDecoded out;
    out.key = request.key;
    out.path = request.path;
    out.srgb = request.srgb;
    out.mipmaps = request.mipmaps;
    out.repeat = request.repeat;
    DecodedImage image;
    if (!image.Load(request.path.c_str())) {
        // Said once (a request is queued once); the fallback stays in place.
        if (image.SizeRefused())
            Log(4, "Image refused: %s: %s", request.path.c_str(), image.Error().c_str());
        return out;
    }
    const int w = image.Width(), h = image.Height();
    int tw = 0, th = 0;
    FastTextureTargetSize(w, h, request.maxDim, &tw, &th);
    // No shrink needed: the decoded buffer, w * h * 4 bytes, is copied as is.
    if (tw == w && th == h) {
        out.pixels.assign(image.Pixels(), image.Pixels() + size_t(w) * size_t(h) * 4);
    } else {
        DownsampleRGBA(image.Pixels(), w, h, tw, th, out.pixels);
    }
    out.width = tw;
    out.height = th;
    return out;
}

TextureFileStamp StampTextureFile(const std::string& path) {
    TextureFileStamp s;
    struct stat st{};
    // A missing file gives exists false and zeros, so a key that failed on a missing file is
    // retried once the file appears.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    // Nanosecond precision lets a rewrite within the same second change the stamp.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + int64_t(st.st_mtim.tv_nsec);
    s.size = int64_t(st.st_size);
    return s;
}

// ---- GL upload ---------------------------------------------------------------

uint32_t CreateTextureRGBA(const uint8_t* pixels, int width, int height, bool srgb, bool mipmaps, bool repeat) {
    if (!pixels || width <= 0 || height <= 0) return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    std::vector<uint8_t> shrunk;
    // shrunk must outlive glTexImage2D, since pixels then points into it.
    if (maxSize > 0 && (width > maxSize || height > maxSize)) {
        int tw = 0, th = 0;
        FastTextureTargetSize(width, height, maxSize, &tw, &th);
        DownsampleRGBA(pixels, width, height, tw, th, shrunk);
        pixels = shrunk.data();
        width = tw;
        height = th;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The caller's unpack alignment is saved and restored so the change to 1 does not carry into
    // other uploads.
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
    if (mipmaps) {
        // Mip levels are built from level 0, so this must follow glTexImage2D.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

uint32_t UploadFastTexture(const FastTextureDecoded& d) {
    return CreateTextureRGBA(d.pixels.data(), d.width, d.height, d.srgb, d.mipmaps, d.repeat);
}

// ---- Synchronous path ----------------------------------------------------------

uint32_t LoadTextureFileCached(const char* path, bool srgb) {
    if (!path || !*path) return 0;
    std::string resolved = ResolveProjectAssetPath(path);
    // Keyed on the resolved path, so different spellings of one asset share an entry;
    // RequestTextureFileCachedAsync uses the same key format and cache.
    std::string key = (srgb ? "srgb:" : "lin:") + resolved;
    auto hit = g_textureCache.find(key);
    if (hit != g_textureCache.end()) return hit->second;

    // The renderer asks every frame; a file that failed is tried again only
    // once it changes on disk, and logged once per change.
    TextureFileStamp stamp = StampTextureFile(resolved);
    auto failed = g_textureFailed.find(key);
    // Same key and identical stamp as the failed attempt: skipped without decoding or logging
    // again.
    if (failed != g_textureFailed.end() && failed->second == stamp) return 0;

    DecodedImage image;
    uint32_t tex = 0;
    if (image.Load(resolved.c_str())) {
        // Synchronous loads are always mipmapped and repeating.
        tex = CreateTextureRGBA(image.Pixels(), image.Width(), image.Height(), srgb, true, true);
    }
    if (!tex) {
        Log(4, "Texture not found/decode failed: %s", resolved.c_str());
        if (image.SizeRefused()) Log(4, "Image refused: %s: %s", resolved.c_str(), image.Error().c_str());
        g_textureFailed[key] = stamp;
        return 0;
    }
    g_textureFailed.erase(key);
    g_textureCache[key] = tex;
    return tex;
}

// ---- Worker ----------------------------------------------------------------------

namespace {

void FastTextureWorkerMain() {
    for (;;) {
        FastTextureRequest request;
        {
            std::unique_lock<std::mutex> lock(g_fastTexMutex);
            // Spurious wakeups re-check the predicate; the worker sleeps only while the queue is
            // empty and no stop is asked.
            g_fastTexCv.wait(lock, [] { return g_fastTexStop || !g_fastTexQueue.empty(); });
            // Pending requests are drained before stopping.
            if (g_fastTexQueue.empty()) return;
            request = std::move(g_fastTexQueue.front());
            g_fastTexQueue.pop_front();
            // Cancelled (an evicted thumbnail): not worth decoding.
            if (!g_fastTexQueued.count(request.key)) {
                g_fastTexProcessed.fetch_add(1);
                continue;
            }
            // Counts a request that is in neither queue while it decodes, so
            // AwaitFastTextureRequests does not see an idle loader mid-decode.
            ++g_fastTexDecoding;
        }
        // Decoding runs without the lock so requests can be queued meanwhile.
        FastTextureDecoded decoded = DecodeFastTexture(request);
        {
            std::lock_guard<std::mutex> lock(g_fastTexMutex);
            g_fastTexReady.push_back(std::move(decoded));
            --g_fastTexDecoding;
        }
        g_fastTexProcessed.fetch_add(1);
        // An idle editor sleeps until an event: this upload is one.
        WakeMainLoop();
    }
}

}  // namespace

void EnsureFastTextureWorker() {
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    // One worker per start; ShutdownFastTextureLoader clears the flag so a later request starts a
    // new one.
    if (g_fastTexWorkerStarted) return;
    g_fastTexStop = false;
    g_fastTexWorkerStarted = true;
    g_fastTexWorkers.emplace_back(FastTextureWorkerMain);
}

uint32_t RequestFastUIImage(const char* path, bool srgb, int maxDim, bool mipmaps, bool* pending, bool repeat) {
    if (pending) *pending = false;
    if (!path || !*path) return 0;
    // Keyed on path as given, not resolved.
    std::string key = FastTextureKey(path, srgb, maxDim, mipmaps, repeat);
    auto hit = g_fastTexGpu.find(key);
    if (hit != g_fastTexGpu.end()) return hit->second;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(g_fastTexMutex);
        // operator[] adds the key as false on first sight; it stays true after upload or failure,
        // so a key is queued at most once until cancelled or shut down.
        bool& queued = g_fastTexQueued[key];
        if (!queued) {
            queued = true;
            FastTextureRequest r;
            r.key = key;
            r.path = path;
            r.srgb = srgb;
            r.mipmaps = mipmaps;
            r.repeat = repeat;
            r.maxDim = maxDim;
            g_fastTexQueue.push_back(std::move(r));
            // The worker is started after the lock is released, since EnsureFastTextureWorker
            // locks the same non-recursive mutex.
            start = !g_fastTexWorkerStarted;
        }
    }
    if (start) EnsureFastTextureWorker();
    g_fastTexCv.notify_one();
    // Also true for a key whose decode failed: it never reaches g_fastTexGpu, so it reads as
    // pending on every call.
    if (pending) *pending = true;
    return 0;
}

bool FastTextureUploadsPending() {
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    return !g_fastTexReady.empty();
}

int PumpFastTextureUploads(int budget) {
    int made = 0;
    // i advances inside the body so cancelled images cost no budget.
    for (int i = 0; i < budget;) {
        FastTextureDecoded d;
        {
            std::lock_guard<std::mutex> lock(g_fastTexMutex);
            if (g_fastTexReady.empty()) break;
            d = std::move(g_fastTexReady.front());
            g_fastTexReady.pop_front();
            // Cancelled while it was decoded: dropped without using the budget.
            if (!g_fastTexQueued.count(d.key)) continue;
        }
        ++i;
        // A failed decode still costs its unit of the budget and stays pending.
        if (d.pixels.empty() || d.width <= 0 || d.height <= 0) {
            g_fastTexFailed.insert(d.key);
            continue;
        }
        // A key already uploaded keeps its existing texture; this image still uses a unit of
        // budget.
        if (g_fastTexGpu.count(d.key)) continue;
        uint32_t tex = g_fastTexUploader(d);
        // An upload that returns 0 records nothing, and the key stays queued, so it is not
        // requested again.
        if (!tex) continue;
        g_fastTexGpu[d.key] = tex;
        g_fastTexBytes[d.key] = size_t(d.width) * size_t(d.height) * 4;
        ++made;
    }
    // Advances at most once per call, however many textures were made.
    if (made) ++g_textureUploadGeneration;
    return made;
}

bool AwaitFastTextureRequests(double waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(waitMs);
    for (;;) {
        // Uploads run on the calling thread, so this needs the GL context that
        // PumpFastTextureUploads needs.
        PumpFastTextureUploads(64);
        {
            std::lock_guard<std::mutex> lock(g_fastTexMutex);
            // All three checks under one lock, so a request cannot be between states when they are
            // read.
            if (g_fastTexQueue.empty() && g_fastTexDecoding == 0 && g_fastTexReady.empty()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void ShutdownFastTextureLoader() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(g_fastTexMutex);
        if (!g_fastTexWorkerStarted) return;
        g_fastTexStop = true;
        // Swapped out so the joins run without the lock, which the worker needs to drain its
        // queue.
        workers.swap(g_fastTexWorkers);
    }
    g_fastTexCv.notify_all();
    // The worker decodes every request still queued before it returns, so this waits for all of
    // them.
    for (std::thread& t : workers) {
        if (t.joinable()) t.join();
    }
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    // Decoded images not yet uploaded are dropped; textures in g_fastTexGpu stay. Clearing
    // g_fastTexQueued lets later calls queue those keys again.
    g_fastTexQueue.clear();
    g_fastTexReady.clear();
    g_fastTexQueued.clear();
    g_fastTexWorkerStarted = false;
    g_fastTexStop = false;
}

// ---- Entry points ------------------------------------------------------------------

uint32_t RequestTextureFileCachedAsync(const char* path, bool srgb) {
    if (!path || !*path) return 0;
    std::string resolved = ResolveProjectAssetPath(path);
    std::string key = (srgb ? "srgb:" : "lin:") + resolved;
    auto hit = g_textureCache.find(key);
    if (hit != g_textureCache.end()) return hit->second;
    // Material textures repeat in the editor exactly as in a built game.
    uint32_t tex = RequestFastUIImage(resolved.c_str(), srgb, 0, true, nullptr, true);
    if (tex) g_textureCache[key] = tex;
    return tex;
}

bool TextureFileFailed(const char* path, bool srgb) {
    if (!path || !*path) return false;
    // These arguments must match those RequestTextureFileCachedAsync passes, or the key differs
    // and the lookup misses.
    return g_fastTexFailed.count(FastTextureKey(ResolveProjectAssetPath(path), srgb, 0, true, true)) != 0;
}

uint32_t GetTextureFileForRender(const char* path, bool srgb) {
    // g_gameBuild chooses the path: synchronous when set, queued through the worker otherwise.
    return g_gameBuild ? LoadTextureFileCached(path, srgb) : RequestTextureFileCachedAsync(path, srgb);
}

uint32_t LoadIcon(const char* path) { return RequestFastUIImage(path, false, 96, false); }

// Must match GetThumb's RequestFastUIImage arguments (linear, 384, no mipmaps, clamp), or the byte
// lookup and eviction miss its texture.
std::string ThumbKey(const std::string& path) { return FastTextureKey(path, false, 384, false); }

uint32_t GetThumb(const char* path) {
    if (!path || !*path) return 0;
    const std::string p = path;
    // Touched before the lookup, so a pending thumbnail also enters the LRU, with 0 bytes.
    g_thumbLru.Touch(p, g_thumbFrame);
    auto hit = g_thumbCache.find(p);
    if (hit != g_thumbCache.end()) return hit->second;
    uint32_t tex = RequestFastUIImage(path, false, 384, false);
    if (tex) {
        g_thumbCache[p] = tex;
        auto bytes = g_fastTexBytes.find(ThumbKey(p));
        // Byte count from the uploaded size: a 4000 x 3000 photo shrunk to 384 x 288 records
        // 442,368 bytes.
        g_thumbLru.SetReady(p, tex, bytes == g_fastTexBytes.end() ? 0 : bytes->second);
    }
    return tex;
}

int TrimThumbnailCache() {
    const std::vector<ThumbLru::Evicted> evicted =
        g_thumbLru.Trim(g_thumbCacheLimits.maxCount, g_thumbCacheLimits.maxBytes, g_thumbFrame);
    ++g_thumbFrame;
    if (evicted.empty()) return 0;
    std::vector<std::string> keys;
    keys.reserve(evicted.size());
    for (const ThumbLru::Evicted& e : evicted) {
        const std::string key = ThumbKey(e.path);
        g_thumbCache.erase(e.path);
        // An upload nobody claimed yet is the thumbnail's texture too.
        uint32_t tex = e.tex;
        auto gpu = g_fastTexGpu.find(key);
        if (gpu != g_fastTexGpu.end()) {
            // Uploaded but not yet claimed by a GetThumb call, so the LRU node still holds 0.
            if (!tex) tex = gpu->second;
            g_fastTexGpu.erase(gpu);
        }
        g_fastTexBytes.erase(key);
        // Every key has a texture of its own (an icon or material texture of
        // the same file has another key), so nothing else still uses it.
        if (tex) g_textureDeleter(tex);
        keys.push_back(key);
    }
    std::lock_guard<std::mutex> lock(g_fastTexMutex);
    // Erasing the keys cancels decodes still queued and drops images already decoded before their
    // upload.
    for (const std::string& key : keys) g_fastTexQueued.erase(key);
    return int(evicted.size());
}

void EnsureLoaderImageLoaded() {
    if (g_loaderTex) return;
    uint32_t tex = RequestFastUIImage(AssetPath("Loader.jpg"), false, 1280, false);
    if (!tex) return;
    g_loaderTex = tex;
    // The stored size is 1280 x 720, not the decoded size, unless g_loaderW and g_loaderH already
    // hold positive values.
    if (g_loaderW <= 0 || g_loaderH <= 0) {
        g_loaderW = 1280;
        g_loaderH = 720;
    }
}

void PrewarmLoaderArtwork() { EnsureLoaderImageLoaded(); }

void ReleaseTextureCaches() {
    // A set, because one GL name can sit in several caches (see RequestTextureFileCachedAsync) and
    // must be deleted once.
    std::unordered_set<uint32_t> names;
    for (auto* cache : {&g_textureCache, &g_fastTexGpu, &g_thumbCache}) {
        for (const auto& [key, tex] : *cache) {
            if (tex) names.insert(tex);
        }
        cache->clear();
    }
    // The loader texture may also be in g_fastTexGpu; the set deletes it only once.
    if (g_loaderTex) names.insert(g_loaderTex);
    for (uint32_t tex : names) g_textureDeleter(tex);
    g_loaderTex = 0;
    g_textureFailed.clear();
    g_fastTexBytes.clear();
    g_fastTexFailed.clear();
    g_thumbLru.Clear();
    ResetEditorIconGlobals();
}
