#pragma once
// One lit pass over every visible mesh entity of the scene, timed on the
// calling thread: what the draw benchmarks compare.

#include "bench/BenchSupport.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/KorvaneMath.h"
#include "editor/render/LitPass.h"
#include "editor/render/ScenePasses.h"

namespace korvane::bench {

// Thread CPU milliseconds of submitting the pass into fbo (w x h); the GPU
// work is finished (glFinish) after the clock stops.
inline double SubmitLitPassCpuMs(unsigned fbo, int w, int h, const Mat4& vp, const Vec3& eye) {
    const double a = ThreadCpuMs();
    BeginLitPass(fbo, w, h, eye, vp);
    for (const Entity& e : g_ents) {
        if (!e.enabled || !e.hasMesh || !e.mesh.visible) continue;
        const Mat4 model = EntityModelMatrix(e);
        DrawMeshRendererLit(e.mesh, model, m_mul(vp, model), e.hasMaterial ? &e.material : nullptr);
    }
    EndLitPass();
    const double b = ThreadCpuMs();
    glFinish();
    return b - a;
}

}  // namespace korvane::bench
