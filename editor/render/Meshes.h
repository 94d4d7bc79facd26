#pragma once
// The built-in meshes on the GPU: one vertex array per primitive shape, the
// grid, the axis lines and the nine gizmo handles. Main thread only.
//
//   ShapeGeo          vao, vbo, vertex count (0 = never created) and the box
//                     around the vertices
//   ShapeOutsideClip  whether a draw of the shape through a matrix lands
//                     wholly outside the clip volume (so can be skipped)
//   MakeVAO           repair missing normals, upload, bind the five attributes
//                     (and, when asked, an index buffer that reuses vertices)
//   DeleteShapeGeo    free and zero one mesh (safe on an empty one)
//   DrawShapeInstances  instanced triangles of one mesh
//   InitShapes        build and upload everything below, once a context exists
//   DestroyShapes     free everything InitShapes made

#include <cstdint>
#include <vector>

#include "editor/legacy/scene/Entity.h"
#include "editor/render/MeshGen.h"

struct ShapeGeo {
    uint32_t vao = 0;
    uint32_t vbo = 0;
    uint32_t ibo = 0;  // FirstOccurrenceIndices of the vertices (0 = none), bound in vao
    int32_t count = 0;
    float boundsMin[3] = {0, 0, 0};
    float boundsMax[3] = {0, 0, 0};
};

// True when every corner of the shape's box, through mvp, lies beyond one
// and the same clip plane: then every triangle is clipped away and the draw
// changes no pixel. False for an empty shape or a non-finite matrix.
bool ShapeOutsideClip(const ShapeGeo& geo, const Mat4& mvp);

// Whether a renderer draws one of g_shapes (an imported model draws its own
// parts), and which one: a shape out of range draws the cube.
inline bool IsPrimitiveRenderer(const MeshRenderer& mr) {
    return !(mr.shape == MeshShape_Custom && mr.modelPath[0] != '\0');
}
inline int PrimitiveShapeIndex(const MeshRenderer& mr) {
    return (mr.shape < 0 || mr.shape >= kPrimitiveShapeCount) ? 0 : mr.shape;
}

extern ShapeGeo g_shapes[7];  // 0..5 primitives; 6 (imported model) holds nothing
extern ShapeGeo g_gridGeo;
extern ShapeGeo g_axisGeo;
extern ShapeGeo g_gizmoArrow[3];
extern ShapeGeo g_gizmoRing[3];
extern ShapeGeo g_gizmoScaleCube[3];

void MakeVAO(ShapeGeo& geo, const std::vector<V3>& verts, bool reuseIndices = false);
void DeleteShapeGeo(ShapeGeo& geo);
// Binds the shape's vertex array and draws its triangles `instances` times,
// through its index buffer when it has one (same triangles, each distinct
// vertex shaded once).
void DrawShapeInstances(const ShapeGeo& geo, int instances);
// Instanced draws issued so far (tests check that batching happened).
extern uint64_t g_instancedDrawCount;
void InitShapes();
void DestroyShapes();
