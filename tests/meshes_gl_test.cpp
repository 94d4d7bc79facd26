// The built-in meshes on the GPU: every slot is uploaded with its vertex
// count, the buffers hold the vertex format with its five attributes, missing
// normals are repaired on upload, and deleting is safe and complete.

#include <gtest/gtest.h>

#include <cstddef>

#include "editor/render/GL.h"
#include "editor/render/Meshes.h"
#include "tests/support/GlHarness.h"

using namespace korvane::test;

namespace {

// Each test uploads into the global slots or creates its own geometry, so TearDown calls
// DestroyShapes to free the slots even when an ASSERT ends a test early, and the next test starts
// from empty slots.
class Meshes : public GlTest {
protected:
    void TearDown() override { DestroyShapes(); }
};

// Asks GL for the byte size of the vertex buffer by binding it to GL_ARRAY_BUFFER and querying
// GL_BUFFER_SIZE, then unbinds so no binding leaks into later calls; size stays 0 if the query
// writes nothing.
GLint BufferSize(const ShapeGeo& g) {
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

TEST_F(Meshes, InitShapesUploadsEverySlot) {
    InitShapes();
    struct Slot {
        const ShapeGeo* geo;
        int count;
    };
    // Expected vertex count for each uploaded slot; the gizmo arrays hold three entries each, with
    // equal counts within each array.
    const Slot slots[] = {{&g_shapes[0], 36},   {&g_shapes[1], 2280},    {&g_shapes[2], 240},
                          {&g_shapes[3], 120},  {&g_shapes[4], 3072},    {&g_shapes[5], 6},
                          {&g_gridGeo, 404},    {&g_axisGeo, 6},         {&g_gizmoArrow[0], 54},
                          {&g_gizmoArrow[1], 54}, {&g_gizmoArrow[2], 54}, {&g_gizmoRing[0], 432},
                          {&g_gizmoRing[1], 432}, {&g_gizmoRing[2], 432}, {&g_gizmoScaleCube[0], 36},
                          {&g_gizmoScaleCube[1], 36}, {&g_gizmoScaleCube[2], 36}};
    for (const Slot& s : slots) {
        ASSERT_NE(s.geo->vao, 0u);
        ASSERT_NE(s.geo->vbo, 0u);
        EXPECT_EQ(s.geo->count, s.count);
        // Each vertex takes 60 bytes, so the buffer size is the count times 60: the 36-vertex slot
        // must hold 2160 bytes, the 2280-vertex slot 136800.
        EXPECT_EQ(BufferSize(*s.geo), s.count * 60);
    }
    // The imported-model slot holds no geometry.
    EXPECT_EQ(g_shapes[6].vao, 0u);
    EXPECT_EQ(g_shapes[6].count, 0);
    // A GL error raised by any of the uploads above would still be pending here.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Meshes, VertexArrayBindsTheFiveAttributes) {
    InitShapes();
    glBindVertexArray(g_shapes[0].vao);
    const struct {
        GLuint loc;
        GLint size;
        size_t offset;
    } attrs[] = {{0, 3, 0}, {1, 3, 12}, {2, 3, 24}, {3, 2, 36}, {4, 4, 44}};
    for (const auto& a : attrs) {
        // normalized starts at 1 so that a query which writes nothing fails the GL_FALSE check
        // instead of passing by default.
        GLint enabled = 0, size = 0, stride = 0, type = 0, normalized = 1;
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(a.loc, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        void* ptr = nullptr;
        glGetVertexAttribPointerv(a.loc, GL_VERTEX_ATTRIB_ARRAY_POINTER, &ptr);
        EXPECT_EQ(enabled, GL_TRUE) << a.loc;
        EXPECT_EQ(size, a.size) << a.loc;
        EXPECT_EQ(stride, 60) << a.loc;
        EXPECT_EQ(type, GL_FLOAT) << a.loc;
        EXPECT_EQ(normalized, GL_FALSE) << a.loc;
        EXPECT_EQ(reinterpret_cast<size_t>(ptr), a.offset) << a.loc;
    }
    glBindVertexArray(0);
}

TEST_F(Meshes, MakeVAORepairsACopyAndUploadsTrailingVertices) {
    std::vector<V3> verts;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {5.f, 5.f}}) {
        V3 v = MakeGenVertex(x, y, 0, 1, 1, 1);
        // The normal is zeroed so that only a repair in MakeVAO can make it non-zero; the fourth
        // vertex is left over once the first three make one triangle.
        v.normal[0] = v.normal[1] = v.normal[2] = 0;
        verts.push_back(v);
    }
    ShapeGeo geo;
    MakeVAO(geo, verts);
    EXPECT_EQ(geo.count, 4);
    EXPECT_EQ(verts[0].normal[2], 0.0f) << "the caller's list is not modified";
    std::vector<V3> back(4);
    glBindBuffer(GL_ARRAY_BUFFER, geo.vbo);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(V3), back.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The triangle (0,0), (1,0), (0,1) lies in the z = 0 plane, so its repaired normal is +Z with
    // z equal to 1; the leftover fourth vertex keeps its zero normal but is still in the buffer
    // with its position.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(back[size_t(i)].normal[2], 1.0f);
    EXPECT_EQ(back[3].normal[2], 0.0f);
    EXPECT_EQ(back[3].pos[0], 5.0f);
    DeleteShapeGeo(geo);
}

TEST_F(Meshes, DeleteIsSafeOnEmptyAndFreesNames) {
    ShapeGeo never;
    // A ShapeGeo that was never uploaded has zero names; deleting it must not fail and must leave
    // it zeroed.
    DeleteShapeGeo(never);
    EXPECT_EQ(never.vao, 0u);
    EXPECT_EQ(never.count, 0);

    InitShapes();
    // The names are copied before DestroyShapes because it zeroes the fields; glIsVertexArray and
    // glIsBuffer on the copies show the names were freed on the GPU.
    GLuint vao = g_gizmoRing[1].vao, vbo = g_gizmoRing[1].vbo;
    DestroyShapes();
    EXPECT_EQ(g_gizmoRing[1].vao, 0u);
    EXPECT_EQ(g_gizmoRing[1].count, 0);
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
