/*
 * Renders 128 x 128 thumbnails off-screen into one colour-and-depth framebuffer, which is created
 * on the first render and kept until ReleaseThumbnailRenderer. Each kind of thumbnail (model,
 * material, entity tree, prefab) first builds a world-space box and a draw callback. It then hands
 * both to RenderThumbnail, which frames the box from a fixed direction, uploads fixed studio
 * lighting, runs the callback and reads the pixels back top row first. The caller's framebuffer
 * binding and viewport are restored afterwards. Whether the last draw met textures that were still
 * missing is kept for ThumbnailTexturesPending.
 */
#include "editor/assets/thumbnails/ThumbnailRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/gltf/GltfUpload.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/legacy/files/ImportSettings.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/GL.h"
#include "editor/render/LitPass.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderMath.h"
#include "editor/render/RenderTargets.h"

namespace {

// The shared target: framebuffer, colour texture and depth renderbuffer. All are zero before the
// first render and after a release.
unsigned s_fbo = 0, s_tex = 0, s_rbo = 0;
// Written by each RenderThumbnail that reaches its draw; an early false return leaves the previous
// value in place.
bool s_pending = false;

// Field of view in degrees; kYaw and kPitch are radians and go straight into sin and cos.
constexpr float kFovDeg = 35.0f;
constexpr float kYaw = 0.72f, kPitch = 0.42f;

// One key light from the upper front left and a soft fill: every thumbnail
// looks alike, whatever lights the open scene has.
void UploadStudioLighting(const Vec3& eye) {
    LightingEnv env;
    env.ambient = Vec3(0.32f, 0.32f, 0.36f);
    env.exposure = 1.0f;
    env.skyTop = Vec3(0.35f, 0.38f, 0.45f);
    env.skyHorizon = Vec3(0.3f, 0.3f, 0.32f);
    env.fogColor = Vec3(0, 0, 0);
    LightSlot slots[2];
    slots[0].type = LightType_Directional;
    slots[0].dir = Vec3(-0.45f, -0.75f, -0.5f).norm();
    slots[0].color = Vec3(1.0f, 0.97f, 0.92f);
    slots[0].intensity = 2.6f;
    slots[0].range = 100.0f;
    slots[1].type = LightType_Directional;
    slots[1].dir = Vec3(0.6f, -0.2f, 0.7f).norm();
    slots[1].color = Vec3(0.75f, 0.82f, 1.0f);
    slots[1].intensity = 0.8f;
    slots[1].range = 100.0f;
    UploadLightingWith(eye, env, slots, 2);
}

// The local box of a renderer's mesh: its model's selected parts, or the
// primitive's unit box.
bool RendererBox(const MeshRenderer& mr, Vec3& lo, Vec3& hi) {
    // Primitives use fixed boxes: the plane is 10 x 0.1 x 10, every other shape the unit box
    // around the origin.
    if (mr.shape != MeshShape_Custom) {
        const float h = mr.shape == MeshShape_Plane ? 5.0f : 0.5f;
        lo = Vec3(-h, mr.shape == MeshShape_Plane ? -0.05f : -h, -h);
        hi = Vec3(h, mr.shape == MeshShape_Plane ? 0.05f : h, h);
        return true;
    }
    // False when the model cannot be loaded or no selected part has indices, so the entity adds
    // nothing to the framed box.
    const ImportedModel* m = GetOrLoadImportedModel(mr.modelPath);
    if (!m) return false;
    bool any = false;
    for (const ImportedSubmesh& sm : m->submeshes) {
        if (!ImportedPartMatchesRenderer(mr, sm) || sm.indexCount <= 0) continue;
        lo = any ? MinPerAxis(lo, sm.boundsMin) : sm.boundsMin;
        hi = any ? MaxPerAxis(hi, sm.boundsMax) : sm.boundsMax;
        any = true;
    }
    return any;
}

// Skips non-finite points; the first accepted point sets both corners.
void Grow(Vec3& lo, Vec3& hi, bool& any, const Vec3& p) {
    if (!IsFinite(p)) return;
    lo = any ? MinPerAxis(lo, p) : p;
    hi = any ? MaxPerAxis(hi, p) : p;
    any = true;
}

}  // namespace

bool RenderThumbnail(Vec3 lo, Vec3 hi, const std::function<void(const Mat4& viewProj)>& draw,
                     std::vector<uint8_t>& rgba) {
    // An inverted box is refused, but a single point passes; the radius floor below keeps the
    // distance above zero.
    if (!g_shader || !IsFinite(lo) || !IsFinite(hi) || !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return false;
    if (!s_fbo) InitColorDepthFBO(s_fbo, s_tex, s_rbo, kThumbnailSize, kThumbnailSize, "Thumbnail");
    if (!s_fbo) return false;
    const Vec3 centre = (lo + hi) * 0.5f;
    const float radius = std::max(1e-4f, (hi - lo).len() * 0.5f);
    // Puts the bounding sphere inside the field of view with 2% to spare. For the unit box the
    // radius is 0.866, and 0.866 / sin(17.5°) * 1.02 ≈ 2.94.
    const float distance = radius / std::sin(kFovDeg * 0.5f * kDegToRad) * 1.02f;
    const Vec3 eye = centre + Vec3(std::cos(kPitch) * std::sin(kYaw), std::sin(kPitch), std::cos(kPitch) * std::cos(kYaw)) *
                                  distance;
    // The sphere lies between about 0.7 and 1.3 times the distance, well within near (0.02 d) and
    // far (3 d).
    const Mat4 viewProj = m_mul(m_perspective(kFovDeg, 1.0f, distance * 0.02f, distance * 3.0f),
                                m_lookAt(eye, centre, Vec3(0, 1, 0)));
    if (!IsFinite(viewProj)) return false;

    // Saved so the caller's framebuffer and viewport come back after the readback.
    GLint previousFbo = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, s_fbo);
    glViewport(0, 0, kThumbnailSize, kThumbnailSize);
    glClearColor(0, 0, 0, 0);
    // Depth writes are switched on before the clear, because a disabled mask would stop the depth
    // buffer from being cleared.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(g_shader);
    BeginLitPassState();
    UploadStudioLighting(eye);
    // Any lit draw inside this render that counts a missing texture makes the counter differ,
    // which sets s_pending.
    const uint64_t missingBefore = g_litPassMissingTextures;
    draw(viewProj);
    s_pending = g_litPassMissingTextures != missingBefore;
    EndLitPassState();
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);

    std::vector<uint8_t> raw(size_t(kThumbnailSize) * kThumbnailSize * 4);
    // Rows are read tightly packed, matching the row size used by the flip below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kThumbnailSize, kThumbnailSize, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // GL's first row is the bottom one.
    rgba.resize(raw.size());
    // Output row y takes GL row 127 - y.
    const size_t row = size_t(kThumbnailSize) * 4;
    for (int y = 0; y < kThumbnailSize; ++y)
        std::memcpy(&rgba[size_t(y) * row], &raw[size_t(kThumbnailSize - 1 - y) * row], row);
    return true;
}

bool RenderModelThumbnail(const char* modelPath, std::vector<uint8_t>& rgba) {
    const ImportedModel* model = GetOrLoadImportedModel(modelPath);
    Vec3 lo, hi;
    if (!model || !ImportedModelBounds(*model, lo, hi)) return false;
    const std::string path = modelPath;
    // The model is drawn with an identity matrix, so its own bounds are the box that gets framed.
    return RenderThumbnail(lo, hi, [&](const Mat4& viewProj) { DrawImportedModelWhole(path.c_str(), Mat4(), viewProj); },
                           rgba);
}

bool RenderMaterialThumbnail(const Material& material, std::vector<uint8_t>& rgba) {
    // A default renderer set to the sphere shape; its box matches the unit box RendererBox gives
    // primitives.
    MeshRenderer sphere;
    sphere.shape = MeshShape_Sphere;
    return RenderThumbnail(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
                           [&](const Mat4& viewProj) { DrawMeshRendererLit(sphere, Mat4(), viewProj, &material); },
                           rgba);
}

bool RenderEntitiesThumbnail(const std::vector<int32_t>& ids, std::vector<uint8_t>& rgba) {
    // Every enabled entity with a visible mesh among them and below them.
    std::vector<int32_t> drawn, stack(ids.rbegin(), ids.rend());
    Vec3 lo, hi;
    bool any = false;
    while (!stack.empty()) {
        const int32_t id = stack.back();
        stack.pop_back();
        const Entity* e = GetEnt(id);
        // A disabled entity is skipped together with its whole subtree, because its children are
        // only pushed after this check.
        if (!e || !e->enabled || std::find(drawn.begin(), drawn.end(), id) != drawn.end()) continue;
        drawn.push_back(id);
        for (auto c = e->children.rbegin(); c != e->children.rend(); ++c) stack.push_back(*c);
        Vec3 blo, bhi;
        // An entity without a visible mesh still has its children walked.
        if (!e->hasMesh || !e->mesh.visible || !RendererBox(e->mesh, blo, bhi)) continue;
        const Mat4 m = EntityModelMatrix(*e);
        // All eight corners go through the model matrix, so a rotated box is still enclosed.
        for (int c = 0; c < 8; ++c)
            Grow(lo, hi, any, m_mulPt(m, Vec3(c & 1 ? bhi.x : blo.x, c & 2 ? bhi.y : blo.y, c & 4 ? bhi.z : blo.z)));
    }
    if (!any) return false;
    return RenderThumbnail(lo, hi,
                           [&](const Mat4& viewProj) {
                               for (int32_t id : drawn) {
                                   const Entity* e = GetEnt(id);
                                   // drawn also holds entities without a mesh (they were needed
                                   // for the walk), so the mesh test is repeated here.
                                   if (!e || !e->hasMesh || !e->mesh.visible) continue;
                                   const Mat4 m = EntityModelMatrix(*e);
                                   DrawMeshRendererLit(e->mesh, m, m_mul(viewProj, m),
                                                       e->hasMaterial ? &e->material : nullptr);
                               }
                           },
                           rgba);
}

bool RenderPrefabThumbnail(const PrefabContent& prefab, std::vector<uint8_t>& rgba) {
    // Content is in pre-order: a parent's world matrix is known before its children's.
    std::vector<Mat4> world(prefab.ents.size());
    Vec3 lo, hi;
    bool any = false;
    for (size_t i = 0; i < prefab.ents.size(); ++i) {
        const Entity& e = prefab.ents[i];
        const Mat4 local = TransformMatrix(e.transform);
        // The root, or an entity whose parent is absent or not earlier in the list, takes its
        // local transform as its world transform.
        auto p = i == 0 ? prefab.at.end() : prefab.at.find(e.parent);
        world[i] = p != prefab.at.end() && p->second < i ? m_mul(world[p->second], local) : local;
        Vec3 blo, bhi;
        // The world matrix is stored before this skip, so children of meshless entities still find
        // their parent's matrix.
        if (!e.enabled || !e.hasMesh || !e.mesh.visible || !RendererBox(e.mesh, blo, bhi)) continue;
        for (int c = 0; c < 8; ++c)
            Grow(lo, hi, any, m_mulPt(world[i], Vec3(c & 1 ? bhi.x : blo.x, c & 2 ? bhi.y : blo.y, c & 4 ? bhi.z : blo.z)));
    }
    if (!any) return false;
    return RenderThumbnail(lo, hi,
                           [&](const Mat4& viewProj) {
                               for (size_t i = 0; i < prefab.ents.size(); ++i) {
                                   const Entity& e = prefab.ents[i];
                                   if (!e.enabled || !e.hasMesh || !e.mesh.visible) continue;
                                   DrawMeshRendererLit(e.mesh, world[i], m_mul(viewProj, world[i]),
                                                       e.hasMaterial ? &e.material : nullptr);
                               }
                           },
                           rgba);
}

bool LoadModelForThumbnail(const std::string& file, const std::string& key) {
    GltfLoadOptions options;
    options.writeProjectAssets = false;
    const ImportSettings settings = ReadImportSettingsFile(ImportSettingsFileFor(file));
    // The file's import settings choose cameras, lights and flattening unless they were refused;
    // otherwise the loader's defaults apply.
    if (!settings.refused) {
        options.camerasAndLights = settings.options.camerasAndLights;
        options.flatten = settings.options.mode == ImportMode::Single;
    }
    ImportedModel model;
    GltfMessages messages;
    if (!LoadImportedGLTFModelCpu(file.c_str(), model, options, messages)) return false;
    RequestImportedModelTextures(model);
    // On a failed upload, GL objects already created are released and nothing is cached.
    if (!UploadImportedModel(model)) {
        ReleaseImportedModelGL(model);
        return false;
    }
    // Replaces any model already cached under the same key.
    g_importedModels[key] = std::move(model);
    return true;
}

bool ThumbnailTexturesPending() { return s_pending; }

void ReleaseThumbnailRenderer() {
    DeleteFramebuffer(s_fbo);
    DeleteTexture(s_tex);
    DeleteRenderbuffer(s_rbo);
    // Zeroing lets the next RenderThumbnail create the target again.
    s_fbo = s_tex = s_rbo = 0;
}
