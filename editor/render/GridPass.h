#pragma once
// The ground grid, faded out where it would turn into noise. Its lines are
// one unit apart; towards the horizon they crowd closer than a pixel and
// shimmer into moire bands, and the grid ends in a hard edge. The grid's own
// program fades each line's alpha by how far apart neighbouring lines are
// on screen at that point (fully gone before two pixels) and towards the
// grid's border; near the camera the lines keep their colour ramp.
//
//   InitGridProgram / DeleteGridProgram   the grid's program (with the scene programs)
//   DrawFadingGrid                        the grid over what the pass has drawn
//
// Drawn after the opaque meshes, blended and without writing depth, so the
// ground under a faded line shows through instead of the clear colour.

#include "editor/legacy/scene/KorvaneMath.h"

extern unsigned g_gridShader;

void InitGridProgram();
void DeleteGridProgram();

// focalPixels: FocalPixels (RenderMath.h) of the pass's projection.
// Leaves the lit program in use again (or none when there is none), with
// blending off and depth writes on.
void DrawFadingGrid(const Vec3& eye, const Mat4& viewProj, float focalPixels);
