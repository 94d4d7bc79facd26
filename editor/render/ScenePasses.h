#pragma once
// Scene passes drawn with the lit program: a camera entity's view into an
// off-screen target (camera preview, preview panel) and the built game's
// full-window view. Main thread only.
//
//   RenderCameraSceneToFBO(cameraId, fbo, w, h)   grid, axes and meshes
//   RenderPreviewFBO(cameraId)                    the same into the preview target
//   RenderGameDirect()                            built game: meshes + particles
//   BeginLitPass                                  the common set-up of a lit pass
//   WarmUpScenePasses(fbo, mipmappedAlbedo)       one cube through the shadow and
//                                                 lit passes and the grid, before
//                                                 any scene is shown
//
// A zero-sized target or window, a missing camera or a degenerate camera
// skips the pass; program 0 (failed link) clears the target and draws nothing.

#include "editor/legacy/scene/Entity.h"

void RenderCameraSceneToFBO(int cameraId, unsigned fbo, int w, int h);
void RenderPreviewFBO(int cameraId);
void RenderGameDirect();

// Binds fbo, sets the viewport, clears to the sky-tinted colour, enables
// depth testing and, when the lit program exists, uses it and uploads the
// lighting, shadow map, matrix and the unlit identity model. Returns false
// when there is no lit program (nothing should be drawn).
bool BeginLitPass(unsigned fbo, int w, int h, const Vec3& eye, const Mat4& viewProj);
void EndLitPass();

// Draws a cube through the shadow pass and, into fbo (a colour and depth
// target like the viewport's), the lit pass (with the fallback material and
// with mipmappedAlbedo, when not 0, as its albedo map), two more batched
// through each pass's instanced variant, and the grid. A driver
// that compiles its shaders for the state of their first draw (llvmpipe)
// does so here rather than in the first frame that shows a scene. Leaves the
// shadow map cleared (fully lit) and fbo's contents undefined. Needs the
// programs, the shapes and the shadow map; without them it does nothing.
void WarmUpScenePasses(unsigned fbo, unsigned mipmappedAlbedo);
