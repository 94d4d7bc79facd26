/*
 * Draws the scene with the lit program into a target. BeginLitPass binds and clears the target,
 * then sets up lighting, the shadow map and the view-projection. The callers then walk g_ents and
 * draw meshes, and EndLitPass resets the program, vertex array and depth test. The camera preview
 * takes its view from a camera entity and adds axes and the grid; the game pass uses the window's
 * framebuffer size and adds particles. WarmUpScenePasses sends one cube and a two-cube batch
 * through the shadow and lit programs at 8x8 pixels. EndLitPass runs even when BeginLitPass
 * returned false, so the two stay paired.
 */
#include "editor/render/ScenePasses.h"

#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/DrawBatches.h"
#include "editor/render/GL.h"
#include "editor/render/GridPass.h"
#include "editor/render/ImportedMaterial.h"
#include "editor/render/InstanceData.h"
#include "editor/render/LitPass.h"
#include "editor/render/Meshes.h"
#include "editor/render/ParticleRender.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderMath.h"
#include "editor/render/RenderTargets.h"
#include "editor/render/ShadowMap.h"

namespace {

// Draws a line-list shape. A shape with no vertex array or no vertices draws nothing.
void DrawLines(const ShapeGeo& geo) {
    if (!geo.vao || geo.count <= 0) return;
    glBindVertexArray(geo.vao);
    glDrawArrays(GL_LINES, 0, geo.count);
}

// The pointer is null when the entity has no material. Otherwise it points at the entity's own
// member, which stays valid while g_ents is not resized.
const Material* MaterialOf(const Entity& e) { return e.hasMaterial ? &e.material : nullptr; }

} // namespace

bool BeginLitPass(unsigned fbo, int w, int h, const Vec3& eye, const Mat4& viewProj) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    const LightingEnv env = CurrentLightingEnv();
    // The horizon colour scaled to a fifth, with blue at 0.24 for a cool cast. For example,
    // horizon (1, 1, 1) clears to (0.2, 0.2, 0.24).
    glClearColor(env.skyHorizon.x * 0.2f, env.skyHorizon.y * 0.2f, env.skyHorizon.z * 0.24f, 1.0f);
    // glClear honours the depth mask, so a pass that left depth writes off would otherwise leave
    // stale depth in the target.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Returning only after the clear means a failed lit program still shows a cleared target, not
    // an old frame.
    if (!g_shader) return false;
    glUseProgram(g_shader);
    BeginLitPassState();
    UploadLighting(eye);
    // Every lit pass binds the shadow map itself; relying on the last pass
    // that did would sample whatever another panel left on unit 1.
    BindShadowMapForLitPass();
    SetMVP(viewProj);
    // Identity model with lighting off, so draws that set no model of their own, such as the axis
    // lines, are drawn unlit in world space.
    SetModelLit(Mat4(), false, nullptr);
    return true;
}

// Leaves program 0, vertex array 0 and depth testing off. It does not unbind the framebuffer;
// callers that drew off-screen do that themselves.
void EndLitPass() {
    EndLitPassState();
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
}

void RenderCameraSceneToFBO(int cameraId, unsigned fbo, int w, int h) {
    const Entity* cam = GetEnt(cameraId);
    // An unknown id, an entity without a camera or a zero target returns before any GL call.
    if (!cam || !cam->hasCamera || !fbo) return;
    const CameraView view = CameraEntityView(*cam, w, h);
    if (!view.ok) return;

    if (BeginLitPass(fbo, w, h, view.eye, view.viewProj)) {
        // Axes at width 2, then back to 1 so the grid drawn afterwards is not thickened.
        SetLineWidth(2.0f);
        DrawLines(g_axisGeo);
        SetLineWidth(1.0f);

        // The camera preview shows hidden meshes too (only the game hides them).
        for (const Entity& e : g_ents) {
            if (!e.enabled || !e.hasMesh) continue;
            const Mat4 model = EntityModelMatrix(e);
            // Each mesh gets its model matrix for world position and normals, plus the combined
            // view-projection-model for clip space.
            DrawMeshRendererLit(e.mesh, model, m_mul(view.viewProj, model), MaterialOf(e));
        }
        if (g_showGrid) DrawFadingGrid(view.eye, view.viewProj, FocalPixels(view.proj, h));
    }
    EndLitPass();
    // Restores the default framebuffer so later UI drawing does not land in the camera's target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderPreviewFBO(int cameraId) { RenderCameraSceneToFBO(cameraId, g_pvFBO, g_pvW, g_pvH); }

void RenderGameDirect() {
    int w = 0, h = 0;
    GLFWwindow* window = glfwGetCurrentContext();
    // With no current context, w and h stay 0 and the view below comes back not ok.
    if (window) glfwGetFramebufferSize(window, &w, &h);
    // A minimised window has no pixels to draw.
    const CameraView view = GameDirectView(g_ents, w, h);
    if (!view.ok) return;

    if (BeginLitPass(0, w, h, view.eye, view.viewProj)) {
        for (const Entity& e : g_ents) {
            // Unlike the camera preview, meshes marked invisible are skipped here.
            if (!e.enabled || !e.hasMesh || !e.mesh.visible) continue;
            const Mat4 model = EntityModelMatrix(e);
            DrawMeshRendererLit(e.mesh, model, m_mul(view.viewProj, model), MaterialOf(e));
        }
        // Particles come after every mesh, while depth testing from BeginLitPass is still on.
        ParticleRender(view.viewProj, FocalPixels(view.proj, h));
    }
    EndLitPass();
}

void WarmUpScenePasses(unsigned fbo, unsigned mipmappedAlbedo) {
    const ShapeGeo& cube = g_shapes[MeshShape_Cube];
    // The warm-up needs every program, the shadow framebuffer and the cube geometry; if any one is
    // missing, the whole warm-up is skipped.
    if (!fbo || !g_shader || !g_shadowShader || !g_shadowFBO || !cube.vao || cube.count <= 0) return;
    // A few pixels are enough: what is compiled depends on the state, not on
    // how much is drawn.
    constexpr int kSide = 8;
    const Mat4 identity;

    // Two cubes batched the way the passes batch primitives (DrawBatches.h).
    const std::vector<DrawBatchItem> items(2, DrawBatchItem{MeshShape_Cube, nullptr, nullptr, false});
    const DrawPlan plan = PlanDrawBatches(items, 2);
    // Four identity matrices cover both streams: the lit stream reads two per instance and the
    // shadow stream one, so two instances need at most four.
    const Mat4 matrices[4] = {identity, identity, identity, identity};
    const float* floats = matrices[0].m;

    // The shadow pass's state (RenderShadowPass): one cube on its own, then
    // the batch through the instanced variant.
    glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFBO);
    glViewport(0, 0, kSide, kSide);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(g_shadowShader);
    const int shadowMvp = glGetUniformLocation(g_shadowShader, "uShadowMVP");
    if (shadowMvp >= 0) glUniformMatrix4fv(shadowMvp, 1, GL_FALSE, identity.m);
    glBindVertexArray(cube.vao);
    glDrawArrays(GL_TRIANGLES, 0, cube.count);
    if (g_shadowShaderInstanced && plan.steps.size() == 1 && plan.steps[0].batch) {
        const std::vector<int> bases = UploadBatchInstances(InstanceStream::Shadow, plan, floats, 1);
        glUseProgram(g_shadowShaderInstanced);
        if (g_uShadowInstanceBase >= 0) glUniform1i(g_uShadowInstanceBase, bases[0]);
        DrawShapeInstances(cube, plan.steps[0].count);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    // Back to fully lit, as InitShadowFBO left it.
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    InvalidateShadowMap();

    if (BeginLitPass(fbo, kSide, kSide, Vec3(0, 0, 2), identity)) {
        MeshRenderer mr;
        mr.shape = MeshShape_Cube;
        DrawMeshRendererLit(mr, identity, identity, nullptr);
        if (mipmappedAlbedo) {
            ImportedMaterial textured;
            textured.albedoTex = mipmappedAlbedo;
            // Only the albedo map is set, and the cube is drawn again so the textured material
            // path is exercised too.
            SetImportedMaterialUniforms(textured, nullptr);
            glBindVertexArray(cube.vao);
            glDrawArrays(GL_TRIANGLES, 0, cube.count);
        }
        if (InstancedLitProgramAvailable() && plan.steps.size() == 1 && plan.steps[0].batch) {
            const std::vector<int> bases = UploadBatchInstances(InstanceStream::Lit, plan, floats, 2);
            DrawPrimitiveInstancesLit(MeshShape_Cube, nullptr, bases[0], plan.steps[0].count);
            // Back to the ordinary lit program before the grid draw.
            UseInstancedLitProgram(false);
        }
        DrawFadingGrid(Vec3(0, 2, 2), identity, float(kSide));
    }
    EndLitPass();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
