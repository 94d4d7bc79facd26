/*
 * Owns the depth-only shadow map. InitShadowFBO creates a square depth texture with comparison
 * sampling and clears it to depth 1. RenderShadowPass draws the enabled, visible, shadow-casting
 * meshes from the shadow light's view, apart from culled or non-finite ones; primitives are
 * grouped into instanced draws and other meshes drawn one by one. BindShadowMapForLitPass hands
 * the lit program that texture, or a 1x1 depth-1 fallback, together with g_shadowMat. A pass whose
 * shapes, matrices, target and program equal the last drawn ones keeps the map.
 * InvalidateShadowMap makes the next pass draw, and is needed whenever the map is written
 * elsewhere.
 */
#include "editor/render/ShadowMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/DrawBatches.h"
#include "editor/render/GL.h"
#include "editor/render/InstanceData.h"
#include "editor/render/LitPass.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/RenderTargets.h"
#include "editor/legacy/scene/WorldMatrices.h"

unsigned g_shadowFBO = 0;
unsigned g_shadowTex = 0;
// The light view-projection of the latest pass, uploaded to the lit program so each fragment can
// find its map coordinate.
Mat4 g_shadowMat;
// The point the orthographic shadow frustum is centred on.
Vec3 g_camTarg(0, 1, 0);

namespace {

// Created the first time a lit pass needs it, and deleted with the shadow map.
unsigned s_fallbackShadowTex = 0;

// What the map holds: drawn from these casters' light-space matrices and
// shapes into this texture with this program. A pass whose inputs are all
// the same would draw the same depths again (the camera orbiting, a
// selection, a hover), so it keeps the map. Imported models can be reloaded
// under the same matrix, so a pass with any of them always draws.
struct DrawnShadowMap {
    // False makes the next pass draw.
    bool valid = false;
    unsigned fbo = 0, tex = 0, program = 0;
    // Parallel to mvps: one entry per caster, in pass order.
    std::vector<int> shapes;
    std::vector<Mat4> mvps;
};
DrawnShadowMap s_drawn;
// Counts only the passes that actually cleared and drew.
uint64_t s_shadowDraws = 0;

// Shapes are compared by index and matrices by raw bytes. Matrices equal in value but differing in
// bytes, such as -0 against +0, just cause a redraw. The memcmp stays in bounds because both
// stored vectors were filled from the same caster list, and the shape counts already matched.
bool SameAsDrawn(const std::vector<DrawBatchItem>& items, const std::vector<Mat4>& mvps) {
    if (!s_drawn.valid || s_drawn.fbo != g_shadowFBO || s_drawn.tex != g_shadowTex ||
        s_drawn.program != g_shadowShaderInstanced || s_drawn.shapes.size() != items.size())
        return false;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].shape != s_drawn.shapes[i]) return false;
    return mvps.empty() || std::memcmp(mvps.data(), s_drawn.mvps.data(), mvps.size() * sizeof(Mat4)) == 0;
}

void RememberDrawn(const std::vector<DrawBatchItem>& items, const std::vector<Mat4>& mvps) {
    // A caster with shape -1 leaves the record invalid, so passes with imported models always
    // draw. With no casters, all_of over nothing is true, so a second empty pass keeps the cleared
    // map.
    s_drawn.valid = std::all_of(items.begin(), items.end(), [](const DrawBatchItem& i) { return i.shape >= 0; });
    s_drawn.fbo = g_shadowFBO;
    s_drawn.tex = g_shadowTex;
    s_drawn.program = g_shadowShaderInstanced;
    s_drawn.shapes.clear();
    for (const DrawBatchItem& i : items) s_drawn.shapes.push_back(i.shape);
    s_drawn.mvps = mvps;
}

int s_suLoc = -2;  // uShadowMVP in g_shadowShader; -2 = not looked up yet
// The program the cached location belongs to; a different program name triggers a new lookup.
unsigned s_suProgram = 0;

// Works on the texture bound to GL_TEXTURE_2D. Linear filtering with compare mode makes each
// sample a bilinear blend of four comparisons. The white border makes taps past the edge compare
// against depth 1, so they read as lit. LEQUAL counts a fragment at or nearer than the stored
// depth as lit.
void SetDepthCompareParams() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[4] = {1, 1, 1, 1};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

// A single texel at depth 1, so any comparison depth in [0, 1] passes and the lit program shades
// as unshadowed.
unsigned FallbackShadowTex() {
    if (!s_fallbackShadowTex) {
        const float one = 1.0f;
        glGenTextures(1, &s_fallbackShadowTex);
        glBindTexture(GL_TEXTURE_2D, s_fallbackShadowTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
        SetDepthCompareParams();
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return s_fallbackShadowTex;
}

} // namespace

void InvalidateShadowMap() { s_drawn.valid = false; }

uint64_t ShadowMapDrawCount() { return s_shadowDraws; }

void InitShadowFBO() {
    // Returns if the framebuffer already exists, so repeated calls do not leak names.
    if (g_shadowFBO) return;
    InvalidateShadowMap();
    glGenFramebuffers(1, &g_shadowFBO);
    glGenTextures(1, &g_shadowTex);
    glBindTexture(GL_TEXTURE_2D, g_shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT,
                 GL_FLOAT, nullptr);
    SetDepthCompareParams();
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g_shadowTex, 0);
    // With no colour attachment, the draw and read buffers are set to none so the framebuffer can
    // be complete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (CheckFramebufferComplete("Shadow")) {
        // Undefined contents would shadow at random in any view drawn before
        // the first shadow pass; depth 1 reads as fully lit.
        GLboolean depthMask = GL_TRUE;
        // The caller's depth mask is saved here and restored after the clear.
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDepthMask(depthMask);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void DeleteShadowFBO() {
    // Invalidated so a rebuilt map that reuses the same GL names is redrawn rather than trusted.
    InvalidateShadowMap();
    DeleteFramebuffer(g_shadowFBO);
    DeleteTexture(g_shadowTex);
    DeleteTexture(s_fallbackShadowTex);
}

void DrawMeshRendererShadow(const MeshRenderer& mr) {
    // Custom meshes with a model path go through the imported-model draw. Other out-of-range shape
    // indices fall back to shape 0. The caller has already set the program and uShadowMVP.
    if (mr.shape == MeshShape_Custom && mr.modelPath[0]) {
        DrawImportedRenderer(mr, nullptr, false);
        return;
    }
    int shape = mr.shape;
    if (shape < 0 || shape >= kPrimitiveShapeCount) shape = 0;
    const ShapeGeo& geo = g_shapes[shape];
    if (!geo.vao || geo.count <= 0) return;
    glBindVertexArray(geo.vao);
    glDrawArrays(GL_TRIANGLES, 0, geo.count);
}

void RenderShadowPass() {
    if (!g_shadowFBO || !g_shadowShader) return;
    const Mat4 lightViewProj = ShadowLightViewProj(ShadowLightDirection(g_ents), g_camTarg, g_engine.shadowDistance);

    // Depth alone is drawn, and the nearest depth is the same in any order:
    // every primitive of one shape goes into one instanced draw.
    static std::vector<const Entity*> casters;
    static std::vector<Mat4> mvps;
    static std::vector<DrawBatchItem> items;
    casters.clear();
    mvps.clear();
    items.clear();
    {
        const WorldMatrixReadScope readOnly;
        for (const Entity& e : g_ents) {
            if (!e.enabled || !e.hasMesh || !e.mesh.visible || !e.mesh.castShadows) continue;
            const Mat4 mvp = m_mul(lightViewProj, EntityModelMatrix(e));
            // Casters whose light-space matrix is non-finite are dropped rather than drawn.
            if (!IsFinite(mvp)) continue;
            const bool primitive = IsPrimitiveRenderer(e.mesh);
            // Primitive casters wholly outside the light's clip volume are culled; imported models
            // are kept regardless.
            if (primitive && ShapeOutsideClip(g_shapes[PrimitiveShapeIndex(e.mesh)], mvp)) continue;
            casters.push_back(&e);
            mvps.push_back(mvp);
            DrawBatchItem item;
            // Shape -1 marks an item that cannot be batched: an imported model, or no instanced
            // shadow program.
            item.shape = primitive && g_shadowShaderInstanced ? PrimitiveShapeIndex(e.mesh) : -1;
            items.push_back(item);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFBO);
    glViewport(0, 0, kShadowMapSize, kShadowMapSize);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    // Set before the cache test: with no casters the map is kept even if the light has moved, and
    // lit passes still need the new matrix.
    g_shadowMat = lightViewProj;
    if (SameAsDrawn(items, mvps)) {
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    RememberDrawn(items, mvps);
    ++s_shadowDraws;
    // Cleared only when drawing, so a kept map retains its depths.
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(g_shadowShader);
    if (s_suLoc == -2 || s_suProgram != g_shadowShader) {
        s_suLoc = glGetUniformLocation(g_shadowShader, "uShadowMVP");
        s_suProgram = g_shadowShader;
    }
    // Batch steps draw all instances of one shape at once. bases[s] is where step s's matrices
    // start in the instance buffer.
    const DrawPlan plan = PlanDrawBatches(items, 2);
    const std::vector<int> bases =
        UploadBatchInstances(InstanceStream::Shadow, plan, reinterpret_cast<const float*>(mvps.data()), 1);
    // Tracks the bound program so consecutive steps of the same kind skip glUseProgram.
    unsigned current = g_shadowShader;
    for (size_t s = 0; s < plan.steps.size(); ++s) {
        const DrawStep& step = plan.steps[s];
        const unsigned program = step.batch ? g_shadowShaderInstanced : g_shadowShader;
        if (program != current) {
            glUseProgram(program);
            current = program;
        }
        if (step.batch) {
            if (g_uShadowInstanceBase >= 0) glUniform1i(g_uShadowInstanceBase, bases[s]);
            DrawShapeInstances(g_shapes[step.shape], step.count);
            continue;
        }
        // step.first indexes plan.order, which maps back to the caster and matrix lists.
        const int i = plan.order[size_t(step.first)];
        if (s_suLoc >= 0) glUniformMatrix4fv(s_suLoc, 1, GL_FALSE, mvps[size_t(i)].m);
        DrawMeshRendererShadow(casters[size_t(i)]->mesh);
    }

    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Uploads uniforms to whichever program is current, so the lit program must already be in use, as
// BeginLitPass ensures.
void BindShadowMapForLitPass() {
    glActiveTexture(GL_TEXTURE0 + kTexUnitShadow);
    const unsigned tex = g_shadowTex ? g_shadowTex : FallbackShadowTex();
    glBindTexture(GL_TEXTURE_2D, tex);
    if (g_uShadowMapLoc >= 0) glUniform1i(g_uShadowMapLoc, kTexUnitShadow);
    if (g_uShadowMVP >= 0) glUniformMatrix4fv(g_uShadowMVP, 1, GL_FALSE, g_shadowMat.m);
}
