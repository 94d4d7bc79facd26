// Generated meshes: vertex counts and extents of every built-in mesh, the
// primitives' surfaces (normals, uvs, tangents, winding), the gizmo frames
// and the repair of missing normals.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "editor/render/MeshGen.h"

namespace {

// Axis-aligned box of a vertex set, minimum and maximum per axis.
struct Bounds {
    float min[3], max[3];
};

// Starts at plus and minus 1e30, so the first vertex replaces both ends. An empty set keeps those
// sentinels, which no expected box matches. fmin and fmax return the non-NaN argument, so NaN
// positions never reach the box; the isfinite loop in CountAndBounds catches them instead.
Bounds BoundsOf(const std::vector<V3>& verts) {
    Bounds b{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const V3& v : verts) {
        for (int k = 0; k < 3; ++k) {
            b.min[k] = std::fmin(b.min[k], v.pos[k]);
            b.max[k] = std::fmax(b.max[k], v.pos[k]);
        }
    }
    return b;
}

// Unit axis directions handed to the gizmo generators, one per coordinate axis.
const float kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// One generated mesh: a generator that appends to the vector, the exact vertex count it must
// produce, and its expected box, checked to 1e-4. For example, the cube's 36 is 6 faces x 2
// triangles x 3 vertices, and the grid's 404 is 101 lines per direction x 4 vertices.
struct MeshCase {
    const char* name;
    std::function<void(std::vector<V3>&)> gen;
    size_t count;
    Bounds bounds;
};
// Keeps test names readable in listings (instead of a byte dump).
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

// The parameters the start-up upload uses, so the counts are the uploaded ones.
const MeshCase kMeshes[] = {
    {"Cube", [](auto& v) { GenPrimitiveShape(v, kShapeCube); }, 36, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
    // The polar rows hold one triangle per slice (no zero-area ones).
    {"Sphere", [](auto& v) { GenPrimitiveShape(v, kShapeSphere); }, 2280, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
    {"Cylinder", [](auto& v) { GenPrimitiveShape(v, kShapeCylinder); }, 240,
     {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
    {"Cone", [](auto& v) { GenPrimitiveShape(v, kShapeCone); }, 120, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
    {"Torus", [](auto& v) { GenPrimitiveShape(v, kShapeTorus); }, 3072,
     {{-0.65f, -0.15f, -0.65f}, {0.65f, 0.15f, 0.65f}}},
    {"Plane", [](auto& v) { GenPrimitiveShape(v, kShapePlane); }, 6, {{-5, 0.01f, -5}, {5, 0.01f, 5}}},
    {"Grid", [](auto& v) { GenGridLines(v); }, 404, {{-50, 0.02f, -50}, {50, 0.02f, 50}}},
    {"Axes", [](auto& v) { GenAxisLines(v); }, 6, {{0, 0.03f, 0}, {5, 5, 5}}},
    // Hexagonal heads: one side vector reaches the full head radius, the
    // other only radius x cos 30 degrees.
    {"ArrowX", [](auto& v) { GenGizmoArrow(v, kX, 1, 0.22f, 0.22f, 0.03f, 0.8f, 0.06f, 0.12f); }, 54,
     {{0, -0.0519615f, -0.06f}, {0.92f, 0.0519615f, 0.06f}}},
    {"ArrowY", [](auto& v) { GenGizmoArrow(v, kY, 0.22f, 1, 0.22f, 0.03f, 0.8f, 0.06f, 0.12f); }, 54,
     {{-0.0519615f, 0, -0.06f}, {0.0519615f, 0.92f, 0.06f}}},
    {"RingX", [](auto& v) { GenGizmoRing(v, kX, 1, 0.22f, 0.22f, 72); }, 432,
     {{-0.03f, -0.58f, -0.58f}, {0.03f, 0.58f, 0.58f}}},
    {"RingY", [](auto& v) { GenGizmoRing(v, kY, 0.22f, 1, 0.22f, 72); }, 432,
     {{-0.58f, -0.03f, -0.58f}, {0.58f, 0.03f, 0.58f}}},
    {"RingZ", [](auto& v) { GenGizmoRing(v, kZ, 0.22f, 0.35f, 1, 72); }, 432,
     {{-0.58f, -0.58f, -0.03f}, {0.58f, 0.58f, 0.03f}}},
    {"ScaleCubeY", [](auto& v) { GenGizmoScaleCube(v, kY, 0.22f, 1, 0.22f); }, 36,
     {{-0.07f, 0.75f, -0.07f}, {0.07f, 0.89f, 0.07f}}},
    {"ScaleCubeZ", [](auto& v) { GenGizmoScaleCube(v, kZ, 0.22f, 0.35f, 1); }, 36,
     {{-0.07f, -0.07f, 0.75f}, {0.07f, 0.07f, 0.89f}}},
};

// Parameterised fixture with one instance per row of kMeshes.
class MeshGenCase : public ::testing::TestWithParam<MeshCase> {};

// The arrows' 54 is 36 shaft vertices plus 18 head vertices (6 triangles). Their side extent of
// 0.0519615 is 0.06 x cos 30 = 0.06 x 0.8660254. The tip at 0.92 is 0.8 + 0.12, and each ring's
// 432 is 72 segments x 6 vertices.
TEST_P(MeshGenCase, CountAndBounds) {
    const MeshCase& c = GetParam();
    std::vector<V3> verts;
    c.gen(verts);
    // ASSERT rather than EXPECT, so a wrong count stops the case before the box and finiteness
    // loops run on the wrong data.
    ASSERT_EQ(verts.size(), c.count);
    Bounds b = BoundsOf(verts);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], c.bounds.min[k], 1e-4f) << "axis " << k;
        EXPECT_NEAR(b.max[k], c.bounds.max[k], 1e-4f) << "axis " << k;
    }
    for (size_t i = 0; i < verts.size(); ++i) {
        for (float f : verts[i].pos) ASSERT_TRUE(std::isfinite(f)) << i;
    }
}

// The test name suffix is the row's name, e.g. Builtin/MeshGenCase.CountAndBounds/Torus.
INSTANTIATE_TEST_SUITE_P(Builtin, MeshGenCase, ::testing::ValuesIn(kMeshes),
                         [](const auto& info) { return std::string(info.param.name); });

// Primitive surfaces ----------------------------------------------------------

using F = std::array<float, 3>;
// Small vector helpers. Sub, Dot and Vec read raw float[3] arrays such as pos and normal, so the
// vertex fields can be used without copying.
F Sub(const float* a, const float* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
F Cross(const F& a, const F& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float Dot(const F& a, const F& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot(const float* a, const F& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Len(const F& a) { return std::sqrt(Dot(a, a)); }
F Vec(const float* a) { return {a[0], a[1], a[2]}; }

// One primitive shape, plus the exact outward direction its surface has at each vertex. The
// shape's normals are checked against that direction.
struct SurfaceCase {
    const char* name;
    int shape;
    // Where the surface's outward normal points at vertex k of triangle t.
    std::function<F(const V3* t, int k)> outward;
};
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

// No guard against zero length. Callers pass only vectors that cannot be zero, which is why the
// cone replaces its apex's zero radial part first.
F Unit(F v) {
    const float l = Len(v);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Per-shape outward directions. The sphere's is the position itself. The cylinder's caps point
// straight up or down, and its side points out from the axis. The torus's points away from the
// nearest centre of its tube, a circle of radius 0.5: the outer point (0.65, 0, 0) has ring
// direction (1, 0, 0) and gives (0.15, 0, 0), which normalises to (1, 0, 0).
const SurfaceCase kSurfaces[] = {
    {"Cube", kShapeCube,
     [](const V3* t, int) {
         // The face is the side all three corners lie on.
         F n{};
         // A cube face triangle has all three corners on one ±0.5 plane. On each other axis its
         // corners take two distinct values, so exactly one axis qualifies.
         for (int a = 0; a < 3; ++a) {
             const float s = t[0].pos[a];
             if (std::fabs(std::fabs(s) - 0.5f) < 1e-6f && t[1].pos[a] == s && t[2].pos[a] == s) n[a] = s > 0 ? 1.0f : -1.0f;
         }
         return n;
     }},
    {"Sphere", kShapeSphere, [](const V3* t, int k) { return Unit(Vec(t[k].pos)); }},
    {"Cylinder", kShapeCylinder,
     [](const V3* t, int k) {
         // Cap triangles lie at one height; side triangles span both heights.
         const bool cap = std::fabs(t[0].pos[1] - t[1].pos[1]) < 1e-6f && std::fabs(t[1].pos[1] - t[2].pos[1]) < 1e-6f;
         if (cap) return F{0, t[0].pos[1] > 0 ? 1.0f : -1.0f, 0};
         return Unit({t[k].pos[0], 0, t[k].pos[2]});
     }},
    {"Cone", kShapeCone,
     [](const V3* t, int k) {
         // A base triangle has all corners at y = -0.5.
         const bool base = t[0].pos[1] < -0.49f && t[1].pos[1] < -0.49f && t[2].pos[1] < -0.49f;
         if (base) return F{0, -1, 0};
         // The side leans up by the slope (radius 0.5 over height 1); the
         // apex takes the direction of the middle of its slice.
         F radial = {t[k].pos[0], 0, t[k].pos[2]};
         if (Len(radial) < 1e-5f) radial = {t[(k + 1) % 3].pos[0] + t[(k + 2) % 3].pos[0], 0,
                                            t[(k + 1) % 3].pos[2] + t[(k + 2) % 3].pos[2]};
         radial = Unit(radial);
         // The radial direction (1, 0, 0) gives (1, 0.5, 0) / 1.118, about (0.894, 0.447, 0), the
         // normal of a side that climbs 1 over an inward run of 0.5.
         return Unit({radial[0], 0.5f, radial[2]});
     }},
    {"Torus", kShapeTorus,
     [](const V3* t, int k) {
         const float* p = t[k].pos;
         const F ring = Unit({p[0], 0, p[2]});
         return Unit({p[0] - 0.5f * ring[0], p[1], p[2] - 0.5f * ring[2]});
     }},
    {"Plane", kShapePlane, [](const V3*, int) { return F{0, 1, 0}; }},
};

// SetUp generates the parameter's shape once for each test, into verts.
class PrimitiveSurface : public ::testing::TestWithParam<SurfaceCase> {
protected:
    std::vector<V3> verts;
    void SetUp() override { GenPrimitiveShape(verts, GetParam().shape); }
};

// verts[i - i % 3] is the first corner of vertex i's triangle. A dot of about 1 with the unit
// outward direction requires the normal to be unit length and to point outward.
TEST_P(PrimitiveSurface, NormalsPointOutOfTheSurfaceAndTrianglesFaceOutwards) {
    ASSERT_EQ(verts.size() % 3, 0u);
    for (size_t i = 0; i < verts.size(); ++i) {
        const V3& v = verts[i];
        const F want = GetParam().outward(&verts[i - i % 3], int(i % 3));
        ASSERT_NEAR(Dot(v.normal, want), 1.0f, 1e-3f) << "vertex " << i;
        // White: the material or the shape's own colour decides what it shows.
        for (float c : v.color) ASSERT_EQ(c, 1.0f) << i;
    }
    for (size_t i = 0; i < verts.size(); i += 3) {
        // The cross product of the two edges points toward the side from which the corners run
        // counter-clockwise. A positive dot with every corner's normal means the triangle winds
        // counter-clockwise seen from outside.
        const F face = Cross(Sub(verts[i + 1].pos, verts[i].pos), Sub(verts[i + 2].pos, verts[i].pos));
        ASSERT_GT(Len(face), 1e-7f) << "zero-area triangle at " << i;
        for (int k = 0; k < 3; ++k) ASSERT_GT(Dot(verts[i + k].normal, face), 0.0f) << "winding of triangle " << i;
    }
}

// Solves e1 = du1*dPdu + dv1*dPdv and e2 = du2*dPdu + dv2*dPdv for the surface directions of +u
// and +v in each triangle. A zero determinant means the uvs give no such directions.
TEST_P(PrimitiveSurface, TangentsFollowTheUvsSoTexturesAreUprightAndNotMirrored) {
    for (size_t i = 0; i < verts.size(); i += 3) {
        const V3 &a = verts[i], &b = verts[i + 1], &c = verts[i + 2];
        const F e1 = Sub(b.pos, a.pos), e2 = Sub(c.pos, a.pos);
        const float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
        const float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
        const float det = du1 * dv2 - du2 * dv1;
        ASSERT_GT(std::fabs(det), 1e-9f) << "triangle " << i << " has no uv area";
        F dPdu{}, dPdv{};
        for (int k = 0; k < 3; ++k) {
            dPdu[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
            dPdv[k] = (e2[k] * du1 - e1[k] * du2) / det;
        }
        // The face normal of the uv layout (u right, image top up) must be
        // the outward one: a mirrored layout would flip it.
        const F layout = Cross(dPdu, {-dPdv[0], -dPdv[1], -dPdv[2]});
        for (int k = 0; k < 3; ++k) {
            const V3& v = verts[i + k];
            ASSERT_GT(Dot(v.normal, layout), 0.0f) << "mirrored uvs at triangle " << i;
            // Uvs stay within 0..1, and tangents are unit length, at right angles to the normal,
            // and carry a handedness w of 1.
            for (float t : v.uv) ASSERT_TRUE(t >= 0.0f && t <= 1.0f) << i;
            const F t = Vec(v.tangent);
            ASSERT_NEAR(Len(t), 1.0f, 1e-4f) << i;
            ASSERT_NEAR(Dot(v.normal, t), 0.0f, 1e-4f) << "tangent across the normal at " << i;
            ASSERT_EQ(v.tangent[3], 1.0f) << i;
            // Along +u, and cross(normal, tangent) towards the image's top.
            ASSERT_GT(Dot(t, Unit(dPdu)), 0.7f) << "tangent against +u at triangle " << i;
            // -dPdv points toward the image's top row, since v grows downward from v = 0.
            ASSERT_GT(Dot(Cross(Vec(v.normal), t), Unit({-dPdv[0], -dPdv[1], -dPdv[2]})), 0.7f) << i;
        }
    }
}

// Vertices are keyed by position and normal rounded to 1e-4. Duplicates must carry the same u and
// v, or values exactly 1 apart at a seam. Keying on the normal keeps the cube's three corner
// vertices with different normals apart.
TEST_P(PrimitiveSurface, UvsAreContinuousAcrossNeighbouringTriangles) {
    // Every point of the surface has one uv (the round shapes' seams, where u
    // or v is 0 on one side and 1 on the other, and the sphere's poles aside),
    // and the whole 0..1 range is used: no repeat per facet.
    std::map<std::tuple<long, long, long, long, long, long>, std::array<float, 2>> seen;
    float umin = 1, umax = 0, vmin = 1, vmax = 0;
    for (const V3& v : verts) {
        umin = std::fmin(umin, v.uv[0]), umax = std::fmax(umax, v.uv[0]);
        vmin = std::fmin(vmin, v.uv[1]), vmax = std::fmax(vmax, v.uv[1]);
        // Skips points on the y axis with a vertical normal, such as sphere poles and the centres
        // of caps and the cone's base, where several uvs meet.
        if (std::fabs(v.normal[1]) > 0.999f && std::fabs(v.pos[0]) < 1e-5f && std::fabs(v.pos[2]) < 1e-5f) continue;
        auto q = [](float f) { return std::lround(f * 1e4f); };
        const auto key = std::make_tuple(q(v.pos[0]), q(v.pos[1]), q(v.pos[2]), q(v.normal[0]), q(v.normal[1]),
                                         q(v.normal[2]));
        auto [it, fresh] = seen.emplace(key, std::array<float, 2>{v.uv[0], v.uv[1]});
        if (fresh) continue;
        for (int k = 0; k < 2; ++k) {
            const float d = std::fabs(it->second[k] - v.uv[k]);
            EXPECT_TRUE(d < 1e-5f || std::fabs(d - 1.0f) < 1e-5f)
                << (k ? "v " : "u ") << it->second[k] << " vs " << v.uv[k] << " at " << v.pos[0] << "," << v.pos[1]
                << "," << v.pos[2];
        }
    }
    EXPECT_NEAR(umin, 0.0f, 1e-5f);
    EXPECT_NEAR(umax, 1.0f, 1e-5f);
    EXPECT_NEAR(vmin, 0.0f, 1e-5f);
    EXPECT_NEAR(vmax, 1.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Builtin, PrimitiveSurface, ::testing::ValuesIn(kSurfaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The 36 vertices form six faces of six consecutive vertices each. Every face must reach exactly 0
// and 1 in both u and v.
TEST(MeshGen, EveryCubeFaceHoldsTheWholeImageUpright) {
    std::vector<V3> verts;
    GenCube(verts, 0.25f);
    ASSERT_EQ(verts.size(), 36u);
    for (int f = 0; f < 6; ++f) {
        float umin = 1, umax = 0, vmin = 1, vmax = 0;
        for (int k = 0; k < 6; ++k) {
            const V3& v = verts[size_t(f * 6 + k)];
            umin = std::fmin(umin, v.uv[0]), umax = std::fmax(umax, v.uv[0]);
            vmin = std::fmin(vmin, v.uv[1]), vmax = std::fmax(vmax, v.uv[1]);
            // On the four sides the image's top row (v = 0) is at the top.
            if (std::fabs(v.normal[1]) < 0.5f) {
                // On the side faces, v is exactly 0 on the upper edge and only there.
                EXPECT_EQ(v.uv[1] == 0.0f, v.pos[1] > 0.0f) << "face " << f;
            }
        }
        EXPECT_EQ(umin, 0.0f);
        EXPECT_EQ(umax, 1.0f);
        EXPECT_EQ(vmin, 0.0f);
        EXPECT_EQ(vmax, 1.0f);
    }
}

TEST(MeshGen, GridDarkensTowardsItsEdgesAndLinesKeepOneColour) {
    std::vector<V3> grid;
    GenGridLines(grid);
    // Lines are generated from i = -50 upward, two lines (four vertices) each.
    const V3& edge = grid[0];
    // Index 200 = 50 lines x 4 vertices is the first vertex of line i = 0, which lies at x = 0.
    // Its blue of 0.2 falls to 0.2 x 0.15 = 0.03 at the outermost line.
    const V3& centre = grid[50 * 4];
    EXPECT_FLOAT_EQ(centre.pos[0], 0.0f);
    EXPECT_FLOAT_EQ(centre.color[2], 0.2f);
    EXPECT_NEAR(edge.color[2], 0.2f * 0.15f, 1e-6f);
    // Each pair of vertices is one segment, and both of its ends must share a colour.
    for (size_t i = 0; i < grid.size(); i += 2) EXPECT_EQ(grid[i].color[0], grid[i + 1].color[0]);
    std::vector<V3> axes;
    GenAxisLines(axes);
    for (size_t i = 0; i < axes.size(); i += 2) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(axes[i].color[ch], axes[i + 1].color[ch]);
    }
    // Vertices 1, 3 and 5 are the far ends of the x, y and z axis lines, each 5 units out.
    EXPECT_FLOAT_EQ(axes[1].pos[0], 5.0f);
    EXPECT_FLOAT_EQ(axes[3].pos[1], 5.0f);
    EXPECT_FLOAT_EQ(axes[5].pos[2], 5.0f);
}

TEST(MeshGen, GizmoRingsAreCirclesAboutTheirAxisEvenForY) {
    // +Y is parallel to the first helper vector; the frame must still be
    // well formed, so every ring point sits at radius 0.58 off the axis.
    const float(*axes[3])[3] = {&kX, &kY, &kZ};
    for (int a = 0; a < 3; ++a) {
        std::vector<V3> ring;
        GenGizmoRing(ring, *axes[a], 1, 1, 1, 72);
        for (const V3& v : ring) {
            float along = v.pos[a];
            // Squared distance from the ring's axis: the squared length of the position minus the
            // squared part along the axis. This works because each axis here is a coordinate axis.
            float r2 = v.pos[0] * v.pos[0] + v.pos[1] * v.pos[1] + v.pos[2] * v.pos[2] - along * along;
            ASSERT_NEAR(std::sqrt(r2), 0.58f, 1e-4f) << "axis " << a;
            ASSERT_NEAR(std::fabs(along), 0.03f, 1e-6f);
            // -d side shaded, +d side in full colour.
            ASSERT_FLOAT_EQ(v.color[0], along < 0 ? 0.9f : 1.0f);
        }
    }
}

// The first 36 vertices are the shaft, with blue 0.85, and the last 18 the six-sided head, with
// blue 1.0. Within each head triangle the first corner sits on the head's base at 0.8 and the
// third at the tip, 0.8 + 0.12 = 0.92.
TEST(MeshGen, ArrowShaftIsShadedAndHeadEndsAtTheTip) {
    std::vector<V3> arrow;
    GenGizmoArrow(arrow, kZ, 0.2f, 0.4f, 1.0f, 0.03f, 0.8f, 0.06f, 0.12f);
    ASSERT_EQ(arrow.size(), 54u);
    for (size_t i = 0; i < 36; ++i) EXPECT_FLOAT_EQ(arrow[i].color[2], 0.85f);
    for (size_t i = 36; i < 54; i += 3) {
        EXPECT_FLOAT_EQ(arrow[i].color[2], 1.0f);
        EXPECT_FLOAT_EQ(arrow[i + 2].pos[2], 0.92f);
        EXPECT_FLOAT_EQ(arrow[i].pos[2], 0.8f);
    }
}

// kShapeCustom and a negative index both fall outside the generated shapes and append nothing.
TEST(MeshGen, UnknownShapeIndexAppendsNothing) {
    std::vector<V3> verts;
    GenPrimitiveShape(verts, kShapeCustom);
    GenPrimitiveShape(verts, -1);
    EXPECT_TRUE(verts.empty());
}

// Normal repair ---------------------------------------------------------------

V3 Vert(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0) {
    // A white vertex whose normal defaults to zero, which the repair treats as missing.
    V3 v = MakeGenVertex(x, y, z, 1, 1, 1);
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.normal[2] = nz;
    return v;
}

// Input vertices with the exact normal each must have after repair.
struct RepairCase {
    const char* what;
    std::vector<V3> in;
    std::vector<std::array<float, 3>> expected;  // one normal per vertex
};

// A triangle whose three normals are all within 1e-4 of zero gets its face normal, cross(b - a, c
// - a) normalised. For (0,0,0), (1,0,0), (0,1,0) that is (1,0,0) x (0,1,0) = (0,0,1). In the
// tolerance row the edges are (0,0,1) and (1,0,0), and their cross is (0,1,0). Collinear or NaN
// corners fall back to straight up. A triangle with any real normal, and any trailing vertices
// short of a triangle, are left unchanged.
TEST(MeshGen, RepairMissingNormalsTable) {
    const float nan = std::nanf("");
    const RepairCase cases[] = {
        {"zero normals get the counter-clockwise face normal",
         {Vert(0, 0, 0), Vert(1, 0, 0), Vert(0, 1, 0)},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"clockwise winding flips it",
         {Vert(0, 0, 0), Vert(0, 1, 0), Vert(1, 0, 0)},
         {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}},
        {"a zero-area triangle gets up",
         {Vert(1, 1, 1), Vert(2, 2, 2), Vert(3, 3, 3)},
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"components within 1e-4 of zero count as missing",
         {Vert(0, 0, 0, 5e-5f, 0, -5e-5f), Vert(0, 0, 1), Vert(1, 0, 0)},
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"one real normal keeps the triangle as it is",
         {Vert(0, 0, 0), Vert(1, 0, 0, 0, 0, 0.5f), Vert(0, 1, 0)},
         {{0, 0, 0}, {0, 0, 0.5f}, {0, 0, 0}}},
        {"trailing vertices that make no triangle are untouched",
         {Vert(0, 0, 0), Vert(1, 0, 0), Vert(0, 1, 0), Vert(0, 0, 0), Vert(1, 0, 0)},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
        {"a non-finite position never yields a non-finite normal",
         {Vert(nan, 0, 0), Vert(1, 0, 0), Vert(0, 1, 0)},
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
    };
    for (const RepairCase& c : cases) {
        std::vector<V3> verts = c.in;
        RepairMissingNormals(verts);
        ASSERT_EQ(verts.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < verts.size(); ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(verts[i].normal[k], c.expected[i][k], 1e-6f) << c.what << " v" << i;
        }
    }
}

// Repair runs over every generated primitive and the grid together. The y component of every
// normal must come out bit-for-bit equal.
TEST(MeshGen, RepairLeavesGeneratedMeshesAlone) {
    std::vector<V3> verts;
    for (int s = 0; s < kPrimitiveShapeCount; ++s) GenPrimitiveShape(verts, s);
    GenGridLines(verts);
    std::vector<V3> repaired = verts;
    RepairMissingNormals(repaired);
    ASSERT_EQ(repaired.size(), verts.size());
    for (size_t i = 0; i < verts.size(); ++i) ASSERT_EQ(repaired[i].normal[1], verts[i].normal[1]);
}

}  // namespace
