#include "editor/ui/viewport/ViewportRender.h"

#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/DrawBatches.h"
#include "editor/render/GL.h"
#include "editor/render/GridPass.h"
#include "editor/render/InstanceData.h"
#include "editor/render/LitPass.h"
#include "editor/render/Meshes.h"
#include "editor/render/ParticleRender.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ScenePasses.h"
#include "editor/render/ShadowMap.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "editor/legacy/scene/WorldMatrices.h"

namespace {

void DrawGeo(const ShapeGeo& geo, unsigned mode) {
    if (!geo.vao || geo.count <= 0) return;
    glBindVertexArray(geo.vao);
    glDrawArrays(mode, 0, geo.count);
}

// Lines drawn over the surface they outline lie at its very depth, where
// half of them lose the depth test to the triangles they border and the
// outline breaks into specks. Pulling them slightly towards the camera
// (more on steep triangles, whose depth changes fastest) keeps them whole
// without letting lines from behind the mesh through.
void BeginLinesOverOwnSurface() {
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(-1.0f, -4.0f);
}

void EndLinesOverOwnSurface() {
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_LINE);
}

} // namespace

void DrawGizmo(const Entity& selected) {
    if (g_gizmoMode < 0 || g_gizmoMode > 2 || !g_shader) return;
    const ShapeGeo* meshes = g_gizmoMode == kGizmoMove     ? g_gizmoArrow
                             : g_gizmoMode == kGizmoRotate ? g_gizmoRing
                                                           : g_gizmoScaleCube;
    const Mat4 model = GizmoModelMatrix(selected);
    glDisable(GL_DEPTH_TEST);
    SetMVP(m_mul(g_vpMat, model));
    SetModelLit(model, false, nullptr);
    for (int i = 0; i < 3; ++i)
        if (i != g_gizmoAxis) DrawGeo(meshes[i], GL_TRIANGLES);
    if (g_gizmoAxis >= 0 && g_gizmoAxis < 3) {
        // The dragged handle adds onto what lies behind it: brighter.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        DrawGeo(meshes[g_gizmoAxis], GL_TRIANGLES);
        glDisable(GL_BLEND);
    }
    glEnable(GL_DEPTH_TEST);
}

namespace {

// One entity's draws in the current view mode: the lit mesh, its wire
// overlay and, when selected, the blended outline.
void DrawViewportEntity(const Entity& e, const Mat4& model, const Mat4& mvp, int mode) {
    if (mode != 1) DrawMeshRendererLit(e.mesh, model, mvp, e.hasMaterial ? &e.material : nullptr);
    if (mode == 1 || mode == 2) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        SetLineWidth(mode == 2 ? 1.25f : 1.0f);
        if (mode == 2) BeginLinesOverOwnSurface();
        DrawMeshRendererUnlit(e.mesh, model, mvp);
        if (mode == 2) EndLinesOverOwnSurface();
        SetLineWidth(1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    if (e.id == g_selId && mode != 1) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        SetLineWidth(3.0f);
        BeginLinesOverOwnSurface();
        DrawMeshRendererUnlit(e.mesh, model, mvp);
        EndLinesOverOwnSurface();
        SetLineWidth(1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_BLEND);
    }
}

// Every visible mesh that can reach the view. Shaded mode batches the
// primitives by shape and material (DrawBatches.h); the wire modes draw a
// second, unlit pass per entity and stay entity by entity.
void DrawViewportMeshes(int mode) {
    static std::vector<const Entity*> drawn;
    static std::vector<Mat4> matrices;  // model, then model-view-projection, per entity
    static std::vector<DrawBatchItem> items;
    drawn.clear();
    matrices.clear();
    items.clear();
    const bool batching = mode == 0 && InstancedLitProgramAvailable();
    {
        const WorldMatrixReadScope readOnly;
        for (const Entity& e : g_ents) {
            if (!e.enabled || !e.hasMesh || !e.mesh.visible) continue;
            const Mat4 model = EntityModelMatrix(e);
            const Mat4 mvp = m_mul(g_vpMat, model);
            const bool primitive = IsPrimitiveRenderer(e.mesh);
            if (primitive && ShapeOutsideClip(g_shapes[PrimitiveShapeIndex(e.mesh)], mvp)) continue;
            if (!batching) {
                DrawViewportEntity(e, model, mvp, mode);
                continue;
            }
            drawn.push_back(&e);
            matrices.push_back(model);
            matrices.push_back(mvp);
            DrawBatchItem item;
            // Non-finite matrices draw nothing on their own; they stay there.
            item.shape = primitive && IsFinite(model) && IsFinite(mvp) ? PrimitiveShapeIndex(e.mesh) : -1;
            item.material = e.hasMaterial ? &e.material : nullptr;
            item.keepsPlace = e.id == g_selId;
            items.push_back(item);
        }
    }
    if (!batching) return;
    for (size_t i = 0; i < items.size(); ++i) items[i].mvp = matrices[2 * i + 1].m;
    const DrawPlan plan = PlanDrawBatches(items, 2);
    const std::vector<int> bases =
        UploadBatchInstances(InstanceStream::Lit, plan, reinterpret_cast<const float*>(matrices.data()), 2);
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const DrawStep& step = plan.steps[s];
        if (step.batch) {
            DrawPrimitiveInstancesLit(step.shape, step.material, bases[s], step.count);
            continue;
        }
        const size_t i = size_t(plan.order[size_t(step.first)]);
        UseInstancedLitProgram(false);
        DrawViewportEntity(*drawn[i], matrices[2 * i], matrices[2 * i + 1], mode);
    }
    UseInstancedLitProgram(false);
}

} // namespace

void RenderViewport3D() {
    if (!g_vpFBO) return;
    RenderShadowPass();
    if (BeginLitPass(g_vpFBO, g_vpW, g_vpH, g_camEye, g_vpMat)) {
        SetLineWidth(2.0f);
        DrawGeo(g_axisGeo, GL_LINES);
        SetLineWidth(1.0f);

        DrawViewportMeshes(g_viewMode);
        // Over the meshes, so the ground shows where the grid fades out.
        if (g_showGrid) DrawFadingGrid(g_camEye, g_vpMat, FocalPixels(g_projMat, g_vpH));
        if (g_gizmoMode >= 0) {
            if (const Entity* sel = GetEnt(g_selId)) DrawGizmo(*sel);
        }
        ParticleRender(g_vpMat, FocalPixels(g_projMat, g_vpH));
    }
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
