/*
 * Appends CPU triangle and line lists of V3 vertices to caller-owned vectors: the six primitive
 * shapes, the ground grid and axis lines, and the gizmo handles. Primitive surfaces go through
 * PushSurface, which writes a white vertex with a normalised normal and tangent. The round shapes
 * all place points with Around and AroundTangent, so their seams and uv direction agree. Grid,
 * axis and gizmo geometry goes through Push, which keeps MakeGenVertex's default normal, uv and
 * tangent. Generators only append, so several meshes can share one vector; RepairMissingNormals
 * and FirstOccurrenceIndices post-process any such list.
 */
#include "editor/render/MeshGen.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

namespace {

// Float literals, so angle maths stays in float.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Minimal vector maths for the generators. norm returns the zero vector for a length at or below
// 1e-8 instead of dividing by it, so callers check the result's length where that matters.
struct F3 {
    float x, y, z;
    F3 operator+(F3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    F3 operator-(F3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    F3 operator*(float s) const { return {x * s, y * s, z * s}; }
    F3 cross(F3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float len() const { return std::sqrt(x * x + y * y + z * z); }
    F3 norm() const {
        float l = len();
        return l > 1e-8f ? F3{x / l, y / l, z / l} : F3{0, 0, 0};
    }
};

// A vertex coloured r, g, b that keeps V3's default normal (0, 1, 0), zero uv and tangent; used
// for unlit lines and gizmo handles.
void Push(std::vector<V3>& verts, F3 p, float r, float g, float b) {
    verts.push_back(MakeGenVertex(p.x, p.y, p.z, r, g, b));
}

// Side vectors of the plane perpendicular to a gizmo axis. An axis parallel
// to +Y falls back to X so the Y handles get a proper frame.
void GizmoFrame(F3 d, F3& u, F3& v) {
    // For d = +X this gives u = (0, 0, 1) and v = (0, -1, 0). For d = +Y the cross is zero, so X
    // is used: u = (0, 0, -1), v = (-1, 0, 0).
    u = d.cross({0, 1, 0});
    if (u.len() < 0.001f) u = d.cross({1, 0, 0});
    u = u.norm();
    v = d.cross(u).norm();
}

// Point on the unit circle spanned by u and v; theta = 0 gives u and pi/2 gives v.
F3 Ring(F3 u, F3 v, float theta) { return u * std::cos(theta) + v * std::sin(theta); }

}  // namespace

const float kGizmoAxisDir[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float kGizmoAxisColor[3][3] = {{1.0f, 0.22f, 0.22f}, {0.22f, 1.0f, 0.22f}, {0.22f, 0.35f, 1.0f}};

// Only position and colour are set; normal, uv and tangent keep V3's member defaults.
V3 MakeGenVertex(float x, float y, float z, float r, float g, float b) {
    V3 v;
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    v.color[0] = r;
    v.color[1] = g;
    v.color[2] = b;
    return v;
}

namespace {

// One surface vertex of a primitive: white (the material or the shape's base
// colour tints it), with its normal, uv and tangent (handedness +1: the
// tangent runs along +u and cross(normal, tangent) towards the image's top,
// as imported models have them).
void PushSurface(std::vector<V3>& verts, F3 p, F3 n, float u, float v, F3 t) {
    // A zero normal passed in stays zero after norm, which RepairMissingNormals later treats as
    // missing.
    V3 out = MakeGenVertex(p.x, p.y, p.z, 1.0f, 1.0f, 1.0f);
    const F3 nn = n.norm(), tn = t.norm();
    out.normal[0] = nn.x;
    out.normal[1] = nn.y;
    out.normal[2] = nn.z;
    out.uv[0] = u;
    out.uv[1] = v;
    out.tangent[0] = tn.x;
    out.tangent[1] = tn.y;
    out.tangent[2] = tn.z;
    out.tangent[3] = 1.0f;
    verts.push_back(out);
}

// Round shapes go around the Y axis from the back (-Z) so the uv seam faces
// away from a camera looking down -Z, and u grows to the right seen from
// outside (the texture is not mirrored).
F3 Around(float u) {
    // Around(0) = (0, 0, -1) and Around(0.25) = (-1, 0, 0).
    const float a = kTwoPi * u;
    return {-std::sin(a), 0.0f, -std::cos(a)};
}
// The derivative of Around with respect to the angle, so the tangent points towards growing u; at
// u = 0 it is (-1, 0, 0).
F3 AroundTangent(float u) {
    const float a = kTwoPi * u;
    return {-std::cos(a), 0.0f, std::sin(a)};
}

// A disc cap of radius r at height y facing up (+Y) or down, as a fan of n
// slices; uv maps the disc into the 0..1 square, upright seen from outside.
void PushCap(std::vector<V3>& verts, int n, float r, float y, bool up) {
    // uvOf maps x and z in -r..r onto 0..1, with the centre at (0.5, 0.5). The bottom cap flips v
    // so its image is upright seen from below.
    const F3 normal{0, up ? 1.0f : -1.0f, 0};
    const F3 tangent{1, 0, 0};
    auto uvOf = [r, up](F3 p, float& u, float& v) {
        u = 0.5f + p.x / (2.0f * r);
        v = up ? 0.5f + p.z / (2.0f * r) : 0.5f - p.z / (2.0f * r);
    };
    for (int i = 0; i < n; ++i) {
        F3 a = Around(float(i) / float(n)) * r, b = Around(float(i + 1) / float(n)) * r;
        a.y = b.y = y;
        const F3 c{0, y, 0};
        // Counter-clockwise seen from the side the cap faces.
        const F3 n = (a - c).cross(b - c);
        // With Around's step (a at angle i, b one slice further), n.y comes out positive. The top
        // cap therefore keeps c, a, b and the bottom cap swaps to c, b, a.
        const bool ccw = n.y > 0.0f ? up : !up;
        const F3 tri[3] = {c, ccw ? a : b, ccw ? b : a};
        for (const F3& p : tri) {
            float u, v;
            uvOf(p, u, v);
            PushSurface(verts, p, normal, u, v, tangent);
        }
    }
}

}  // namespace

// Rows follow the shape enum order from kShapeCube to kShapePlane.
const float kPrimitiveBaseColor[kPrimitiveShapeCount][3] = {
    {0.18f, 0.42f, 0.75f},  // Cube
    {0.82f, 0.45f, 0.18f},  // Sphere
    {0.25f, 0.55f, 0.6f},   // Cylinder
    {0.85f, 0.4f, 0.3f},    // Cone
    {0.45f, 0.35f, 0.7f},   // Torus
    {0.19f, 0.19f, 0.19f},  // Plane
};

const float* PrimitiveBaseColor(int shape) {
    // Any index outside 0..5, including kShapeCustom, returns the cube's row.
    return kPrimitiveBaseColor[shape >= 0 && shape < kPrimitiveShapeCount ? shape : kShapeCube];
}

// Six faces, each two triangles of six vertices: 36 vertices in all. A corner is (n + right*cx +
// up*cy) * a, and the tangent is the face's right vector.
void GenCube(std::vector<V3>& verts, float a) {
    struct Face {
        F3 n, right, up;  // right x up = n
    };
    const Face faces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    // Corners bottom-left, bottom-right, top-right, top-left seen from
    // outside; the face's image fills it upright (v = 0 is the image's top).
    static const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Two triangles, 0-1-2 and 0-2-3, sharing the 0-2 diagonal.
    static const int order[6] = {0, 1, 2, 0, 2, 3};
    for (const Face& f : faces) {
        for (int k : order) {
            const F3 p = (f.n + f.right * corner[k][0] + f.up * corner[k][1]) * a;
            PushSurface(verts, p, f.n, 0.5f + 0.5f * corner[k][0], 0.5f - 0.5f * corner[k][1], f.right);
        }
    }
}

// The first and last stacks are single pole triangles per slice; every other stack is a quad of
// two triangles. With 20 by 20 that is 20 * (3 + 3 + 18 * 6) = 2280 vertices.
void GenSphere(std::vector<V3>& verts, int stacks, int slices, float rad) {
    // v runs from the north pole (0) to the south pole (1).
    auto dir = [](float u, float v) {
        // v = 0 gives lat = pi/2, the north pole (0, 1, 0); v = 0.5 gives the equator; v = 1 gives
        // the south pole.
        const float lat = kPi * (0.5f - v);
        return Around(u) * std::cos(lat) + F3{0, std::sin(lat), 0};
    };
    auto push = [&](float u, float v) {
        const F3 n = dir(u, v);
        PushSurface(verts, n * rad, n, u, v, AroundTangent(u));
    };
    for (int i = 0; i < stacks; ++i) {
        const float v0 = float(i) / float(stacks), v1 = float(i + 1) / float(stacks);
        for (int j = 0; j < slices; ++j) {
            const float u0 = float(j) / float(slices), u1 = float(j + 1) / float(slices);
            // Each slice gets its own pole vertex, with u at the middle of the slice.
            const float um = 0.5f * (u0 + u1);  // a pole vertex takes the slice's middle
            if (i == 0) {
                push(um, v0), push(u0, v1), push(u1, v1);
            } else if (i == stacks - 1) {
                push(u0, v0), push(um, v1), push(u1, v0);
            } else {
                push(u0, v0), push(u0, v1), push(u1, v1);
                push(u0, v0), push(u1, v1), push(u1, v0);
            }
        }
    }
}

// Each segment adds two side triangles with horizontal smooth normals, v = 0 on the top rim and v
// = 1 on the bottom. The two caps add 3n vertices each, so n = 20 gives 240 vertices.
void GenCylinder(std::vector<V3>& verts, int n, float r, float height) {
    const float h = height * 0.5f;
    for (int i = 0; i < n; ++i) {
        const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
        const F3 d0 = Around(u0), d1 = Around(u1);
        const F3 t0 = AroundTangent(u0), t1 = AroundTangent(u1);
        const F3 top0 = d0 * r + F3{0, h, 0}, top1 = d1 * r + F3{0, h, 0};
        const F3 bot0 = d0 * r - F3{0, h, 0}, bot1 = d1 * r - F3{0, h, 0};
        PushSurface(verts, top0, d0, u0, 0, t0);
        PushSurface(verts, bot0, d0, u0, 1, t0);
        PushSurface(verts, bot1, d1, u1, 1, t1);
        PushSurface(verts, top0, d0, u0, 0, t0);
        PushSurface(verts, bot1, d1, u1, 1, t1);
        PushSurface(verts, top1, d1, u1, 0, t1);
    }
    // Top cap faces +Y at +h; bottom cap faces -Y at -h.
    PushCap(verts, n, r, h, true);
    PushCap(verts, n, r, -h, false);
}

void GenCone(std::vector<V3>& verts, int n, float r, float height) {
    const float h = height * 0.5f;
    // The side's normal leans up by the slope; v runs from the apex (0) to
    // the rim (1).
    auto normal = [r, height](float u) { return Around(u) * height + F3{0, r, 0}; };
    for (int i = 0; i < n; ++i) {
        const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n), um = 0.5f * (u0 + u1);
        // As with the sphere's poles, each slice has its own apex vertex at the slice's middle u.
        PushSurface(verts, {0, h, 0}, normal(um), um, 0, AroundTangent(um));
        PushSurface(verts, Around(u0) * r - F3{0, h, 0}, normal(u0), u0, 1, AroundTangent(u0));
        PushSurface(verts, Around(u1) * r - F3{0, h, 0}, normal(u1), u1, 1, AroundTangent(u1));
    }
    // Only a bottom cap; the apex closes the top.
    PushCap(verts, n, r, -h, false);
}

void GenTorus(std::vector<V3>& verts, int M, int N, float R, float r) {
    // u around the ring, v around the tube from its top (0) over the outer
    // side (0.25) and the bottom (0.5) to the inner side (0.75).
    auto push = [&](float u, float v) {
        // v = 0 gives b = pi/2, the top normal (0, 1, 0); v = 0.25 gives b = 0, the outward
        // Around(u); v = 0.5 gives the bottom.
        const float b = kTwoPi * (0.25f - v);
        const F3 n = Around(u) * std::cos(b) + F3{0, std::sin(b), 0};
        PushSurface(verts, Around(u) * R + n * r, n, u, v, AroundTangent(u));
    };
    // M by N quads at six vertices each; 32 by 16 gives 3072 vertices.
    for (int i = 0; i < M; ++i) {
        const float u0 = float(i) / float(M), u1 = float(i + 1) / float(M);
        for (int j = 0; j < N; ++j) {
            const float v0 = float(j) / float(N), v1 = float(j + 1) / float(N);
            push(u0, v0), push(u0, v1), push(u1, v1);
            push(u0, v0), push(u1, v1), push(u1, v0);
        }
    }
}

void GenPlaneGeo(std::vector<V3>& verts, float a) {
    // Sits at y = 0.01, below the grid lines (0.02) and axis lines (0.03).
    const float y = 0.01f;
    const F3 up{0, 1, 0}, right{1, 0, 0};
    // x = -a gives u = 0 and z = -a gives v = 0, so the image's top row lies along the -Z edge.
    auto push = [&](float x, float z) { PushSurface(verts, {x, y, z}, up, (x + a) / (2 * a), (z + a) / (2 * a), right); };
    // Both triangles' edge crosses point to +Y, e.g. (0, 0, 2a) x (2a, 0, 2a) = (0, 4a^2, 0).
    push(-a, -a), push(-a, a), push(a, a);
    push(-a, -a), push(a, a), push(a, -a);
}

// Every shape is unit-sized (half-extent or radius 0.5, height 1) except the plane, which spans 10
// by 10.
void GenPrimitiveShape(std::vector<V3>& verts, int shape) {
    switch (shape) {
    case kShapeCube: GenCube(verts, 0.5f); break;
    case kShapeSphere: GenSphere(verts, 20, 20, 0.5f); break;
    case kShapeCylinder: GenCylinder(verts, 20, 0.5f, 1.0f); break;
    case kShapeCone: GenCone(verts, 20, 0.5f, 1.0f); break;
    case kShapeTorus: GenTorus(verts, 32, 16, 0.5f, 0.15f); break;
    case kShapePlane: GenPlaneGeo(verts, 5.0f); break;
    default: break;
    }
}

// 101 lines in each direction, four vertices per i: 404 vertices. c fades from 1 at the centre to
// 0.15 at i = +-50; for example, i = 25 gives 0.575.
void GenGridLines(std::vector<V3>& verts) {
    for (int i = -50; i <= 50; ++i) {
        float c = 1.0f - 0.85f * std::fabs(float(i) / 50.0f);
        float r = 0.15f * c, g = 0.16f * c, b = 0.2f * c;
        float fi = float(i);
        Push(verts, {fi, 0.02f, -50}, r, g, b);
        Push(verts, {fi, 0.02f, 50}, r, g, b);
        Push(verts, {-50, 0.02f, fi}, r, g, b);
        Push(verts, {50, 0.02f, fi}, r, g, b);
    }
}

// Three 5-unit segments from the origin: X red, Y green going up, Z blue. They are lifted to y =
// 0.03 to sit above the grid.
void GenAxisLines(std::vector<V3>& verts) {
    const F3 o{0, 0.03f, 0};
    Push(verts, o, 1.0f, 0.25f, 0.25f);
    Push(verts, {5, 0.03f, 0}, 1.0f, 0.25f, 0.25f);
    Push(verts, o, 0.25f, 1.0f, 0.25f);
    Push(verts, {0, 5, 0}, 0.25f, 1.0f, 0.25f);
    Push(verts, o, 0.25f, 0.35f, 1.0f);
    Push(verts, {0, 0.03f, 5}, 0.25f, 0.35f, 1.0f);
}

// The shaft is an open hexagonal prism of radius sr from the origin to E = d * sl, shaded to 85%.
// The head is a six-triangle fan from a radius-hr ring at E to the tip, without a base. That
// totals 36 + 18 = 54 vertices.
void GenGizmoArrow(std::vector<V3>& verts, const float (&axis)[3], float r, float g, float b, float sr, float sl,
                   float hr, float hl) {
    F3 d{axis[0], axis[1], axis[2]}, u, v;
    GizmoFrame(d, u, v);
    const F3 E = d * sl;
    const F3 tip = d * (sl + hl);
    const float s = 0.85f;
    for (int k = 0; k < 6; ++k) {
        float t0 = kTwoPi * float(k) / 6.0f, t1 = kTwoPi * float(k + 1) / 6.0f;
        F3 p0 = Ring(u, v, t0) * sr, p1 = Ring(u, v, t1) * sr;
        Push(verts, p0, r * s, g * s, b * s);
        Push(verts, p0 + E, r * s, g * s, b * s);
        Push(verts, p1 + E, r * s, g * s, b * s);
        Push(verts, p0, r * s, g * s, b * s);
        Push(verts, p1 + E, r * s, g * s, b * s);
        Push(verts, p1, r * s, g * s, b * s);
    }
    for (int k = 0; k < 6; ++k) {
        float t0 = kTwoPi * float(k) / 6.0f, t1 = kTwoPi * float(k + 1) / 6.0f;
        Push(verts, E + Ring(u, v, t0) * hr, r, g, b);
        Push(verts, E + Ring(u, v, t1) * hr, r, g, b);
        Push(verts, tip, r, g, b);
    }
}

// A band of n quads at radius 0.58, 0.06 wide along the axis (+-0.03). The -d edge is shaded to
// 90% and the +d edge is full colour. That gives 6n vertices.
void GenGizmoRing(std::vector<V3>& verts, const float (&axis)[3], float r, float g, float b, int n) {
    F3 d{axis[0], axis[1], axis[2]}, u, v;
    GizmoFrame(d, u, v);
    const float radius = 0.58f, s = 0.9f;
    const F3 t = d * 0.03f;
    for (int k = 0; k < n; ++k) {
        float t0 = kTwoPi * float(k) / float(n), t1 = kTwoPi * float(k + 1) / float(n);
        F3 P0 = Ring(u, v, t0) * radius, P1 = Ring(u, v, t1) * radius;
        Push(verts, P0 - t, r * s, g * s, b * s);
        Push(verts, P0 + t, r, g, b);
        Push(verts, P1 + t, r, g, b);
        Push(verts, P0 - t, r * s, g * s, b * s);
        Push(verts, P1 + t, r, g, b);
        Push(verts, P1 - t, r * s, g * s, b * s);
    }
}

// A cube of half-edge 0.07 centred 0.82 along the axis, with edges along u, v and d. It has 12
// triangles, 36 vertices.
void GenGizmoScaleCube(std::vector<V3>& verts, const float (&axis)[3], float r, float g, float b) {
    F3 d{axis[0], axis[1], axis[2]}, u, v;
    GizmoFrame(d, u, v);
    const F3 centre = d * 0.82f;
    const float e = 0.07f;
    static const int sign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    F3 corner[8];
    for (int k = 0; k < 8; ++k) {
        corner[k] = centre + (u * float(sign[k][0]) + v * float(sign[k][1]) + d * float(sign[k][2])) * e;
    }
    static const int tris[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                    {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& t : tris) {
        for (int k : t) Push(verts, corner[k], r, g, b);
    }
}

// Vertices are taken in groups of three from index 0. A triangle is repaired only if all three
// normals are within 1e-4 of zero on every component.
void RepairMissingNormals(std::vector<V3>& verts) {
    auto zero = [](const V3& v) {
        return std::fabs(v.normal[0]) <= 1e-4f && std::fabs(v.normal[1]) <= 1e-4f && std::fabs(v.normal[2]) <= 1e-4f;
    };
    for (size_t i = 0; i + 2 < verts.size(); i += 3) {
        V3& a = verts[i];
        V3& b = verts[i + 1];
        V3& c = verts[i + 2];
        if (!zero(a) || !zero(b) || !zero(c)) continue;
        F3 p0{a.pos[0], a.pos[1], a.pos[2]}, p1{b.pos[0], b.pos[1], b.pos[2]}, p2{c.pos[0], c.pos[1], c.pos[2]};
        F3 n = (p1 - p0).cross(p2 - p0).norm();
        // norm returns zero for a zero-area triangle, which this length test catches.
        if (n.len() < 0.001f) n = {0, 1, 0};
        for (V3* t : {&a, &b, &c}) {
            t->normal[0] = n.x;
            t->normal[1] = n.y;
            t->normal[2] = n.z;
        }
    }
}

// Hashes each vertex's 15 raw 32-bit words with 64-bit FNV-1a and compares with memcmp. Equality
// is therefore bitwise: 0.0 and -0.0 differ. The set holds indices and reads verts through a
// pointer, so it is only valid during this call.
std::vector<uint32_t> FirstOccurrenceIndices(const std::vector<V3>& verts) {
    struct Hash {
        const std::vector<V3>* v;
        size_t operator()(uint32_t i) const {
            uint32_t w[15];
            std::memcpy(w, &(*v)[i], sizeof w);
            uint64_t h = 1469598103934665603ull;
            for (uint32_t x : w) h = (h ^ x) * 1099511628211ull;
            return size_t(h);
        }
    };
    struct Same {
        const std::vector<V3>* v;
        bool operator()(uint32_t a, uint32_t b) const { return std::memcmp(&(*v)[a], &(*v)[b], sizeof(V3)) == 0; }
    };
    std::unordered_set<uint32_t, Hash, Same> seen(verts.size(), Hash{&verts}, Same{&verts});
    std::vector<uint32_t> out(verts.size());
    // insert returns the already-present equal index, or i itself when new. For a cube face pushed
    // in corner order 0, 1, 2, 0, 2, 3, the result is 0, 1, 2, 0, 2, 5.
    for (uint32_t i = 0; i < uint32_t(verts.size()); ++i) out[i] = *seen.insert(i).first;
    return out;
}
