#pragma once
// Per-instance matrices for instanced draws of the built-in shapes. GL 3.2
// has instanced draws but no per-instance attributes, so the matrices live in
// a buffer texture (RGBA32F, one column a texel) that the instanced program
// variants (Programs.h) read with texelFetch at (uInstanceBase +
// gl_InstanceID). Main thread only.
//
//   InstanceStream            one buffer per pass that fills it (shadow, lit)
//   UploadInstanceMatrices    replace a stream's contents, bind it on its unit
//   UploadBatchInstances      the matrices of a plan's batches, in plan order
//   DeleteInstanceBuffers     free both streams (with the programs)

#include <cstddef>
#include <vector>

#include "editor/render/DrawBatches.h"

enum class InstanceStream { Shadow, Lit };

// Texture unit of the buffer texture (units 0..7 are the UI's and the lit
// program's maps).
constexpr int kTexUnitInstances = 8;

// floats: 16 per matrix, matrices of one instance consecutive.
void UploadInstanceMatrices(InstanceStream stream, const float* floats, size_t count);

// Uploads the matrices of every batch step's items, in plan order: item i's
// matricesPerItem matrices start at matrices + i * matricesPerItem * 16.
// Returns each step's first instance (-1 for a step drawn on its own).
std::vector<int> UploadBatchInstances(InstanceStream stream, const DrawPlan& plan, const float* matrices,
                                      int matricesPerItem);

void DeleteInstanceBuffers();
