#include "editor/ui/browser/PreviewRender.h"

#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/GL.h"
#include "editor/render/LitPass.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"

void DrawSelectedEntityPreviewToFBO(const Entity* e, int w, int h) {
    if (!g_pvFBO) return;
    ResizePreviewFBO(w, h);
    const PreviewCamera cam = PreviewCameraFor(EntityPreviewFrame(e), g_pvW, g_pvH);
    if (BeginLitPass(g_pvFBO, g_pvW, g_pvH, cam.eye, cam.viewProj) && e) {
        for (int32_t id : PreviewEntityDrawList(*e)) {
            const Entity* d = id == e->id ? e : GetEnt(id);
            if (!d) continue;
            const Mat4 model = EntityModelMatrix(*d);
            DrawMeshRendererLit(d->mesh, model, m_mul(cam.viewProj, model), d->hasMaterial ? &d->material : nullptr);
        }
    }
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DrawModelAssetPreviewToFBO(const char* path, int w, int h) {
    if (!g_pvFBO) return;
    ResizePreviewFBO(w, h);
    char glb[1024];
    if (!PrepareMeshAssetForPreview(path, glb, sizeof glb)) {
        glBindFramebuffer(GL_FRAMEBUFFER, g_pvFBO);
        glViewport(0, 0, g_pvW, g_pvH);
        glClearColor(0.035f, 0.035f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    MeshRenderer mr;
    mr.shape = MeshShape_Custom;
    CopyPathField(mr.modelPath, glb);
    mr.visible = true;
    mr.importedNode = -1;
    mr.importedMaterialSlot = -1;
    const ImportedModel* model = GetOrLoadImportedModel(glb);
    const PreviewFrame frame =
        model ? ModelPreviewFrame(true, model->boundsMin, model->boundsMax) : ModelPreviewFrame(false, Vec3(), Vec3());
    const PreviewCamera cam = PreviewCameraFor(frame, g_pvW, g_pvH);
    if (BeginLitPass(g_pvFBO, g_pvW, g_pvH, cam.eye, cam.viewProj) && model)
        DrawMeshRendererLit(mr, Mat4(), cam.viewProj, nullptr);
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
