/*
 * Holds the preview panel's camera, dirty flag and text cache as globals that the panel reads each
 * frame. PreviewCameraFor stores the last frame's target and radius, which PreviewPan needs to
 * move in the view plane, so a pan matches the view only once a camera has been computed. Input
 * functions change angles, zoom or pan and set g_previewDirty; PreviewNoteSelection sets it when
 * the selection changes. Text listings are cached for one file at a time, and model files reach a
 * drawable GLB through installable hooks with a plain-file fallback.
 */
#include "editor/legacy/project/PreviewModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/scene/EntityStore.h"

// Starts true so the first frame renders.
bool g_previewDirty = true;
float g_previewYaw = kPreviewDefaultYaw, g_previewPitch = kPreviewDefaultPitch;
float g_previewDistMul = 1.0f;
Vec3 g_previewPan;
Vec3 g_previewLastTarget;
float g_previewLastRadius = 1.0f;
char g_previewContext[1024] = "";
uint64_t g_textPreviewReads = 0;
MeshPreparationHooks g_meshPreparationHooks;

namespace {

int32_t s_lastSelId = -1;
std::string s_lastSelFile;

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

Vec3 FiniteVec(Vec3 v) { return Vec3(Finite(v.x, 0.0f), Finite(v.y, 0.0f), Finite(v.z, 0.0f)); }

} // namespace

void PreviewResetCamera(const char* context) {
    const char* c = context ? context : "";
    // Comparing at most what the field can hold means a context longer than the stored part still
    // counts as the same one. A new context resets the camera but does not set g_previewDirty.
    if (std::strncmp(c, g_previewContext, sizeof g_previewContext - 1) == 0) return;
    CopyTextField(g_previewContext, c);
    g_previewYaw = kPreviewDefaultYaw;
    g_previewPitch = kPreviewDefaultPitch;
    g_previewDistMul = 1.0f;
    g_previewPan = Vec3();
}

void PreviewResetView() {
    g_previewYaw = kPreviewDefaultYaw;
    g_previewPitch = kPreviewDefaultPitch;
    g_previewDistMul = 1.0f;
    g_previewPan = Vec3();
    g_previewDirty = true;
}

Vec3 PreviewOrbitEye(Vec3 target, float radius) {
    // Example: radius 1 at zoom 1 gives d = 2.75; radius 0.5 gives 1.375, raised to 2. A
    // non-finite product also gives 2.
    const float d = std::max(2.0f, Finite(radius * 2.75f * g_previewDistMul, 2.0f));
    const float cp = std::cos(g_previewPitch), sp = std::sin(g_previewPitch);
    return target + Vec3(d * cp * std::sin(g_previewYaw), d * sp, d * cp * std::cos(g_previewYaw));
}

void PreviewZoom(float wheel) {
    if (!std::isfinite(wheel) || wheel == 0.0f) return;
    // A positive wheel zooms in: w = 1 multiplies by exp(-0.16), about 0.85; w = -1 by about 1.17.
    g_previewDistMul = std::clamp(g_previewDistMul * std::exp(-0.16f * wheel), kPreviewMinZoom, kPreviewMaxZoom);
    g_previewDirty = true;
}

void PreviewOrbit(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    g_previewYaw += 0.01f * dx;
    // Yaw is never wrapped; pitch stays within +-1.45, short of straight up or down.
    g_previewPitch = std::clamp(g_previewPitch - 0.01f * dy, -kPreviewMaxPitch, kPreviewMaxPitch);
    g_previewDirty = true;
}

void PreviewPan(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    // Uses the target and radius last stored by PreviewCameraFor, so the pan moves in the plane of
    // the view drawn.
    const Vec3 centre = g_previewLastTarget + g_previewPan;
    const Vec3 eye = PreviewOrbitEye(centre, g_previewLastRadius);
    const Vec3 forward = (centre - eye).norm();
    Vec3 right = forward.cross(Vec3(0, 1, 0));
    // Falls back to the x axis when forward is nearly vertical and its cross product with up is
    // close to zero.
    right = right.len() < 0.001f ? Vec3(1, 0, 0) : right.norm();
    const Vec3 up = right.cross(forward).norm();
    // Example: radius 2 at zoom 1 moves 0.007 units per pixel; the 0.001 floor keeps a step for a
    // tiny or zero radius.
    const float speed = std::max(0.001f, g_previewLastRadius * 0.0035f * g_previewDistMul);
    g_previewPan = g_previewPan + right * (-dx * speed) + up * (dy * speed);
    g_previewDirty = true;
}

void PreviewNoteSelection(int32_t selId, const char* selFile, bool gizmoDragging) {
    const char* file = selFile ? selFile : "";
    // The file is compared by content, so a new pointer to the same path does not trigger a
    // render.
    if (selId != s_lastSelId || s_lastSelFile != file) {
        s_lastSelId = selId;
        s_lastSelFile = file;
        g_previewDirty = true;
    }
    if (gizmoDragging) g_previewDirty = true;
}

void PreviewResetSelectionMemory() {
    s_lastSelId = -1;
    s_lastSelFile.clear();
}

PreviewFrame EntityPreviewFrame(const Entity* e) {
    PreviewFrame f;
    if (!e) return f;
    f.target = FiniteVec(EntityWorldPos(*e));
    const Vec3 s = e->transform.scale;
    const float largest = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    // Example: scale (1, -3, 0.5) gives largest 3 and radius 6.6; the radius is never below 1.
    f.radius = std::max(1.0f, Finite(2.2f * largest, 1.0f));
    return f;
}

PreviewFrame ModelPreviewFrame(bool ok, Vec3 boundsMin, Vec3 boundsMax) {
    PreviewFrame f;
    if (!ok) return f;
    const Vec3 lo = FiniteVec(boundsMin), hi = FiniteVec(boundsMax);
    f.target = (lo + hi) * 0.5f;
    // Example: bounds (-1,-1,-1) to (1,1,1) give a diagonal of about 3.46 and a radius of about
    // 1.9; the floor is 0.75.
    f.radius = std::max(0.75f, Finite(0.55f * (hi - lo).len(), 0.75f));
    return f;
}

PreviewCamera PreviewCameraFor(const PreviewFrame& f, int w, int h) {
    g_previewLastTarget = f.target;
    g_previewLastRadius = f.radius;
    PreviewCamera c;
    c.centre = f.target + g_previewPan;
    c.eye = PreviewOrbitEye(c.centre, f.radius);
    // max(1, h) keeps a zero height from dividing by zero.
    const Mat4 proj = m_perspective(45.0f, float(w) / float(std::max(1, h)), 0.05f, 1000.0f);
    c.viewProj = m_mul(proj, m_lookAt(c.eye, c.centre, Vec3(0, 1, 0)));
    return c;
}

std::vector<int32_t> PreviewEntityDrawList(const Entity& root) {
    std::vector<int32_t> out;
    std::unordered_set<int32_t> seen;
    std::vector<int32_t> stack{root.id};
    while (!stack.empty()) {
        const int32_t id = stack.back();
        stack.pop_back();
        // The root is used through the given reference; other ids are looked up, and one no longer
        // in the store is skipped.
        const Entity* e = id == root.id ? &root : GetEnt(id);
        // A disabled entity ends the walk into its children, and the seen set keeps a cycle among
        // children from looping forever.
        if (!e || !e->enabled || !seen.insert(id).second) continue;
        if (e->hasMesh && e->mesh.visible) out.push_back(id);
        // Reversed onto the stack so children are visited in list order.
        for (auto c = e->children.rbegin(); c != e->children.rend(); ++c) stack.push_back(*c);
    }
    return out;
}

ImageBox ContainedImageSize(int iw, int ih, float aw, float ah) {
    // Example: a 200 x 100 image in a 300 x 300 area has aspect 2, wider than the area's 1, so the
    // box becomes 300 x 150.
    const float aspect = (iw < 1 || ih < 1) ? 1.0f : float(iw) / float(ih);
    ImageBox b{std::max(64.0f, Finite(aw, 64.0f)), std::max(64.0f, Finite(ah, 64.0f))};
    if (aspect < b.w / b.h) b.w = b.h * aspect;
    else b.h = b.w / aspect;
    return b;
}

namespace {

// A single-entry cache: previewing another file replaces it.
struct TextPreviewCache {
    std::string path;
    int64_t mtimeNs = -1, size = -1;
    TextPreview preview;
} s_text;

bool ReadTextHead(const std::string& path, std::string& out) {
    out.clear();
    // Non-blocking: a pipe or device in the project never holds up the editor.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // One byte more than the limit is read so a longer file can be told apart from one of
        // exactly the limit.
        out.resize(kTextPreviewMaxBytes + 1);
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = read(fd, &out[got], out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // A read error fails the whole read; zero ends the loop as end of file.
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += size_t(n);
        }
        out.resize(got);
    }
    close(fd);
    return ok;
}

} // namespace

const TextPreview& TextPreviewFor(const std::string& path) {
    struct stat st;
    int64_t mtimeNs = -1, size = -1;
    if (stat(path.c_str(), &st) == 0) {
        // A stat failure leaves -1 for both, so a missing file stays cached as unreadable until
        // stat succeeds.
        mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        size = int64_t(st.st_size);
    }
    // A file rewritten without its modification time or size changing is not read again.
    if (s_text.path == path && s_text.mtimeNs == mtimeNs && s_text.size == size) return s_text.preview;
    s_text.path = path;
    s_text.mtimeNs = mtimeNs;
    s_text.size = size;
    s_text.preview = TextPreview();
    ++g_textPreviewReads;
    std::string text;
    if (!ReadTextHead(path, text)) return s_text.preview;
    if (text.size() > kTextPreviewMaxBytes) {
        // Never half a character: back up to the start of the one at the cut.
        size_t cut = kTextPreviewMaxBytes;
        while (cut > kTextPreviewMaxBytes - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        text += kTextPreviewTruncated;
    }
    s_text.preview.ok = true;
    s_text.preview.text = std::move(text);
    return s_text.preview;
}

bool PrepareMeshAssetForPreview(const char* path, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (!path || !path[0]) return false;
    const MeshPreparationHooks& h = g_meshPreparationHooks;
    std::string glb;
    bool ready = false;
    // A ready conversion cache takes precedence over every other route.
    if (h.conversionCacheReady && h.conversionCacheReady(path, glb)) {
        ready = true;
    } else {
        const std::string ext = Ext(path);
        const bool direct = ext == ".glb" || ext == ".gltf";
        // Without a needsConversion hook, every extension but .glb and .gltf needs conversion; the
        // import is only started here and the call returns false.
        const bool convert = h.needsConversion ? h.needsConversion(path) : !direct;
        if (convert) {
            if (h.startAsyncModelImport) h.startAsyncModelImport(path, false);
            return false;
        }
        if (h.prepareMeshAsset) {
            ready = h.prepareMeshAsset(path, glb);
        } else {
            // Without a prepareMeshAsset hook, the path is resolved under the project and used
            // when that file exists.
            glb = ResolveProjectAssetPath(path);
            ready = FileExists(glb.c_str());
        }
    }
    // The GLB path must be shorter than outSize to fit with its terminator; otherwise out stays
    // empty.
    if (!ready || glb.empty() || glb.size() >= outSize) return false;
    std::memcpy(out, glb.c_str(), glb.size() + 1);
    return true;
}
