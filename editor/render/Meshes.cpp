/*
 * Builds the editor's fixed meshes on the GPU and draws them. InitShapes runs a generator into one
 * shared vertex vector per mesh. MakeVAO copies those vertices, repairs normals, uploads them with
 * five interleaved attributes, and records the vertex count and a box around the positions.
 * DeleteShapeGeo frees a mesh and zeroes its names. ShapeOutsideClip tests that box against a
 * matrix so a caller can skip a draw, and DrawShapeInstances issues instanced triangles, counting
 * each draw in g_instancedDrawCount.
 */
#include "editor/render/Meshes.h"

#include <algorithm>
#include <cmath>

#include <cstddef>

#include "editor/render/GL.h"

ShapeGeo g_shapes[7];
ShapeGeo g_gridGeo;
ShapeGeo g_axisGeo;
ShapeGeo g_gizmoArrow[3];
ShapeGeo g_gizmoRing[3];
ShapeGeo g_gizmoScaleCube[3];

// Works on a copy, so RepairMissingNormals never changes the caller's vector. An empty input still
// gets a vertex array and buffer, with count 0 and an all-zero box, which DrawShapeInstances and
// ShapeOutsideClip then treat as nothing to draw.
void MakeVAO(ShapeGeo& geo, const std::vector<V3>& verts, bool reuseIndices) {
    std::vector<V3> data = verts;
    RepairMissingNormals(data);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(V3)), data.empty() ? nullptr : data.data(),
                 GL_STATIC_DRAW);
    struct Attr {
        GLuint loc;
        GLint size;
        size_t offset;
    };
    static const Attr attrs[5] = {{0, 3, offsetof(V3, pos)},
                                  {1, 3, offsetof(V3, color)},
                                  {2, 3, offsetof(V3, normal)},
                                  {3, 2, offsetof(V3, uv)},
                                  {4, 4, offsetof(V3, tangent)}};
    for (const Attr& a : attrs) {
        // Each pointer captures the buffer bound to GL_ARRAY_BUFFER at this moment, so vbo must be
        // bound before the loop. The stride is one whole V3, so attribute 3 reads two floats at
        // offsetof(V3, uv) within every vertex.
        glVertexAttribPointer(a.loc, a.size, GL_FLOAT, GL_FALSE, sizeof(V3), reinterpret_cast<const void*>(a.offset));
        glEnableVertexAttribArray(a.loc);
    }
    GLuint ibo = 0;
    if (reuseIndices && !data.empty()) {
        const std::vector<uint32_t> indices = FirstOccurrenceIndices(data);
        glGenBuffers(1, &ibo);
        // The element buffer binding is stored in the bound vertex array, which is why the upload
        // happens before the array is unbound below.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
    }
    // Unbinding the vertex array first leaves ibo attached to it. The array buffer binding is not
    // vertex-array state, so unbinding it afterwards does not disturb the attributes.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    geo.vao = vao;
    geo.vbo = vbo;
    geo.ibo = ibo;
    // count is the number of vertices, and DrawShapeInstances also uses it as the element count
    // when ibo is set.
    geo.count = int32_t(data.size());
    for (int k = 0; k < 3; ++k) {
        // The box starts at the first vertex rather than at zero. A mesh lying wholly at x = 5..6
        // therefore gets boundsMin.x 5, not 0.
        geo.boundsMin[k] = data.empty() ? 0.0f : data[0].pos[k];
        geo.boundsMax[k] = geo.boundsMin[k];
    }
    for (const V3& v : data)
        for (int k = 0; k < 3; ++k) {
            geo.boundsMin[k] = std::min(geo.boundsMin[k], v.pos[k]);
            geo.boundsMax[k] = std::max(geo.boundsMax[k], v.pos[k]);
        }
}

bool ShapeOutsideClip(const ShapeGeo& geo, const Mat4& mvp) {
    if (geo.count <= 0) return false;
    // Bits of the planes every corner so far lies beyond.
    unsigned beyondAll = 0x3F;
    // Each corner gets a 6-bit mask of the planes it lies beyond, and AND-ing the masks keeps a
    // bit only when all corners share that plane. If all eight corners have cx < -w, bit 1
    // survives and the result is true. If one corner is left of the volume and another right, the
    // masks share no bit and the shape is kept. The loop stops as soon as the AND reaches 0.
    for (int c = 0; c < 8 && beyondAll; ++c) {
        const float x = (c & 1) ? geo.boundsMax[0] : geo.boundsMin[0];
        const float y = (c & 2) ? geo.boundsMax[1] : geo.boundsMin[1];
        const float z = (c & 4) ? geo.boundsMax[2] : geo.boundsMin[2];
        const float* m = mvp.m;
        // Column-major product: m[12..15] is the translation column, so these are the corner's
        // clip coordinates.
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        // A non-finite corner cannot be classified, so the shape is reported as inside and gets
        // drawn.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz) || !std::isfinite(cw)) return false;
        // A margin of a thousandth of w keeps rounding from dropping a shape
        // that touches the volume.
        const float w = cw + std::fabs(cw) * 1e-3f + 1e-6f;
        unsigned beyond = 0;
        if (cx < -w) beyond |= 1;
        if (cx > w) beyond |= 2;
        if (cy < -w) beyond |= 4;
        if (cy > w) beyond |= 8;
        if (cz < -w) beyond |= 16;
        if (cz > w) beyond |= 32;
        beyondAll &= beyond;
    }
    return beyondAll != 0;
}

// Every name is checked before deletion, so on a never-built or already-freed mesh this only sets
// count to 0. The bounds are left as they were.
void DeleteShapeGeo(ShapeGeo& geo) {
    if (geo.ibo) {
        GLuint b = geo.ibo;
        glDeleteBuffers(1, &b);
        geo.ibo = 0;
    }
    if (geo.vbo) {
        GLuint b = geo.vbo;
        glDeleteBuffers(1, &b);
        geo.vbo = 0;
    }
    if (geo.vao) {
        GLuint a = geo.vao;
        glDeleteVertexArrays(1, &a);
        geo.vao = 0;
    }
    geo.count = 0;
}

uint64_t g_instancedDrawCount = 0;

void DrawShapeInstances(const ShapeGeo& geo, int instances) {
    // Nothing is counted for an empty or unbuilt mesh, so g_instancedDrawCount counts only draws
    // actually issued.
    if (!geo.vao || geo.count <= 0 || instances <= 0) return;
    ++g_instancedDrawCount;
    glBindVertexArray(geo.vao);
    if (geo.ibo) {
        glDrawElementsInstanced(GL_TRIANGLES, geo.count, GL_UNSIGNED_INT, nullptr, instances);
    } else {
        glDrawArraysInstanced(GL_TRIANGLES, 0, geo.count, instances);
    }
}

void InitShapes() {
    std::vector<V3> verts;
    auto upload = [&verts](ShapeGeo& geo, bool reuseIndices = false) {
        DeleteShapeGeo(geo);  // a second call replaces, never leaks
        MakeVAO(geo, verts, reuseIndices);
        // Clearing after each upload leaves verts empty for the next generator call.
        verts.clear();
    };
    // Instanced draws of the shapes go through the index buffer.
    for (int s = 0; s < kPrimitiveShapeCount; ++s) {
        GenPrimitiveShape(verts, s);
        upload(g_shapes[s], true);
    }
    GenGridLines(verts);
    upload(g_gridGeo);
    GenAxisLines(verts);
    upload(g_axisGeo);
    for (int a = 0; a < 3; ++a) {
        const float* c = kGizmoAxisColor[a];
        GenGizmoArrow(verts, kGizmoAxisDir[a], c[0], c[1], c[2], 0.03f, 0.8f, 0.06f, 0.12f);
        upload(g_gizmoArrow[a]);
    }
    for (int a = 0; a < 3; ++a) {
        const float* c = kGizmoAxisColor[a];
        GenGizmoRing(verts, kGizmoAxisDir[a], c[0], c[1], c[2], 72);
        upload(g_gizmoRing[a]);
    }
    for (int a = 0; a < 3; ++a) {
        const float* c = kGizmoAxisColor[a];
        GenGizmoScaleCube(verts, kGizmoAxisDir[a], c[0], c[1], c[2]);
        upload(g_gizmoScaleCube[a]);
    }
}

// g_shapes[6] is included too; its names are 0, so DeleteShapeGeo skips it.
void DestroyShapes() {
    for (ShapeGeo& g : g_shapes) DeleteShapeGeo(g);
    DeleteShapeGeo(g_gridGeo);
    DeleteShapeGeo(g_axisGeo);
    for (int a = 0; a < 3; ++a) {
        DeleteShapeGeo(g_gizmoArrow[a]);
        DeleteShapeGeo(g_gizmoRing[a]);
        DeleteShapeGeo(g_gizmoScaleCube[a]);
    }
}
