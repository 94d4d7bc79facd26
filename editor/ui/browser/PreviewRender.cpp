/*
 * Renders the preview panel's 3D pictures into the preview target: either an entity with the
 * entities PreviewEntityDrawList lists for it, or a model file through the imported-model cache.
 * Both size the target, aim a camera from PreviewCameraFor, draw inside a lit pass, unbind the
 * framebuffer, and then set g_previewMissedTextures by whether g_litPassMissingTextures grew
 * during the pass.
 */
#include "editor/ui/browser/PreviewRender.h"

#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/GL.h"
#include "editor/render/LitPass.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"

bool g_previewMissedTextures = false;

void DrawSelectedEntityPreviewToFBO(const Entity* e, int w, int h) {
    if (!g_pvFBO) return;
    ResizePreviewFBO(w, h);
    // The camera uses g_pvW and g_pvH as the resize left them, not the requested w and h.
    const PreviewCamera cam = PreviewCameraFor(EntityPreviewFrame(e), g_pvW, g_pvH);
    // The counter before the pass; any change afterwards means this render drew without some of
    // its textures.
    const uint64_t missing = g_litPassMissingTextures;
    if (BeginLitPass(g_pvFBO, g_pvW, g_pvH, cam.eye, cam.viewProj) && e) {
        for (int32_t id : PreviewEntityDrawList(*e)) {
            // The selected entity is used directly; other ids are looked up, and ids that no
            // longer resolve are skipped.
            const Entity* d = id == e->id ? e : GetEnt(id);
            if (!d) continue;
            const Mat4 model = EntityModelMatrix(*d);
            // Each entity gets its model matrix and its full MVP, and no material when it has
            // none.
            DrawMeshRendererLit(d->mesh, model, m_mul(cam.viewProj, model), d->hasMaterial ? &d->material : nullptr);
        }
    }
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_previewMissedTextures = g_litPassMissingTextures != missing;
}

void DrawModelAssetPreviewToFBO(const char* path, int w, int h) {
    if (!g_pvFBO) return;
    ResizePreviewFBO(w, h);
    char glb[1024];
    // The drawable .glb path is written into a 1024-byte buffer. Until it is ready, the target is
    // cleared and g_previewMissedTextures keeps its last value.
    if (!PrepareMeshAssetForPreview(path, glb, sizeof glb)) {
        glBindFramebuffer(GL_FRAMEBUFFER, g_pvFBO);
        glViewport(0, 0, g_pvW, g_pvH);
        glClearColor(0.035f, 0.035f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // The text entities store: the preview and the scene share one model.
    const std::string stored = StoredModelPath(glb);
    const ImportedModel* model = GetOrLoadImportedModel(stored.c_str());
    Vec3 lo, hi;
    // Without a model or its bounds, the frame falls back to the unframed default.
    const bool framed = model && ImportedModelBounds(*model, lo, hi);
    const PreviewFrame frame = framed ? ModelPreviewFrame(true, lo, hi) : ModelPreviewFrame(false, Vec3(), Vec3());
    const PreviewCamera cam = PreviewCameraFor(frame, g_pvW, g_pvH);
    const uint64_t missing = g_litPassMissingTextures;
    // Every part at its node's place, as the imported hierarchy shows it.
    if (BeginLitPass(g_pvFBO, g_pvW, g_pvH, cam.eye, cam.viewProj) && model)
        DrawImportedModelWhole(stored.c_str(), Mat4(), cam.viewProj);
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_previewMissedTextures = g_litPassMissingTextures != missing;
}
