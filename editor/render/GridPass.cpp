/*
 * Builds the grid's own shader program and draws the grid geometry with it, blended and without
 * writing depth. InitGridProgram links the program and keeps its uniform locations in file
 * statics. DeleteGridProgram frees the program and resets those locations, and InitGridProgram
 * calls it first. DrawFadingGrid sends the eye, focal length and half extent on every draw. When
 * linking failed it uses the lit program unfaded instead, and it restores blending, the depth mask
 * and the program afterwards.
 */
#include "editor/render/GridPass.h"

#include <cmath>

#include "editor/render/GL.h"
#include "editor/render/LitPass.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"

unsigned g_gridShader = 0;

namespace {

// Half the grid's extent (GenGridLines: -50..50).
constexpr float kGridHalf = 50.0f;

// The vertices are used as world positions as they stand, since uMVP is the bare view-projection,
// so the fragment stage gets world coordinates without any model matrix.
const char* const kGridVert = R"GLSL(#version 150
in vec3 aPos;
in vec3 aColor;
uniform mat4 uMVP;
out vec3 vColor;
out vec3 vWorldPos;
void main() {
    gl_Position = uMVP * vec4(aPos, 1.0);
    vColor = aColor;
    vWorldPos = aPos;
}
)GLSL";

// Example: with uFocalPx 1000, the eye 2 units above a point 20 units away, dist2 ≈ 404 and min(2,
// 20.1) = 2, so spacing ≈ 4.95 px and crowd ≈ 0.49; edge fades from 1 at 30 units out to 0 at 50.
const char* const kGridFrag = R"GLSL(#version 150
in vec3 vColor;
in vec3 vWorldPos;
uniform vec3 uEye;
uniform float uFocalPx;
uniform float uGridHalf;
out vec4 fragColor;
void main() {
    vec3 d = vWorldPos - uEye;
    float dist2 = max(dot(d, d), 1e-6);
    // Screen distance between neighbouring lines (one unit apart): across
    // the view it shrinks with distance, along it also with the grazing
    // angle (height over distance). The closer pair decides.
    float spacing = uFocalPx * min(abs(d.y), sqrt(dist2)) / dist2;
    float crowd = smoothstep(2.0, 8.0, spacing);
    float edge = 1.0 - smoothstep(0.6 * uGridHalf, uGridHalf, max(abs(vWorldPos.x), abs(vWorldPos.z)));
    fragColor = vec4(vColor, crowd * edge);
}
)GLSL";

// A value of -1 means the uniform was not found or no program is linked; every upload checks for
// it and skips it.
int s_uMVP = -1, s_uEye = -1, s_uFocal = -1, s_uHalf = -1;

} // namespace

void InitGridProgram() {
    // Freeing first means a second init replaces the old program instead of leaking it.
    DeleteGridProgram();
    const AttribBinding attribs[] = {{0, "aPos"}, {1, "aColor"}};
    g_gridShader = LinkProgramWithAttribs(kGridVert, kGridFrag, attribs, 2, "Grid link:");
    // If linking fails, g_gridShader stays 0 and all locations stay -1, so DrawFadingGrid takes
    // the fallback branch.
    if (!g_gridShader) return;
    s_uMVP = glGetUniformLocation(g_gridShader, "uMVP");
    s_uEye = glGetUniformLocation(g_gridShader, "uEye");
    s_uFocal = glGetUniformLocation(g_gridShader, "uFocalPx");
    s_uHalf = glGetUniformLocation(g_gridShader, "uGridHalf");
}

void DeleteGridProgram() {
    if (g_gridShader) glDeleteProgram(g_gridShader);
    g_gridShader = 0;
    s_uMVP = s_uEye = s_uFocal = s_uHalf = -1;
}

void DrawFadingGrid(const Vec3& eye, const Mat4& viewProj, float focalPixels) {
    // With no grid geometry it returns before touching any GL state.
    if (!g_gridGeo.vao || g_gridGeo.count <= 0) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    if (g_gridShader) {
        glUseProgram(g_gridShader);
        if (s_uMVP >= 0) glUniformMatrix4fv(s_uMVP, 1, GL_FALSE, viewProj.m);
        if (s_uEye >= 0) glUniform3f(s_uEye, eye.x, eye.y, eye.z);
        if (s_uFocal >= 0) glUniform1f(s_uFocal, focalPixels);
        if (s_uHalf >= 0) glUniform1f(s_uHalf, kGridHalf);
    } else if (g_shader) {
        // Without its program the grid is drawn as before, unfaded.
        SetMVP(viewProj);
        // This uses an identity model and unlit, so the grid keeps its vertex colours under the
        // lit program.
        SetModelLit(Mat4(), false, nullptr);
    }
    glBindVertexArray(g_gridGeo.vao);
    glDrawArrays(GL_LINES, 0, g_gridGeo.count);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // This restores the lit program, which is 0 when none exists.
    glUseProgram(g_shader);
}
