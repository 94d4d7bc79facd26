// The node walk, primitives, node transforms and tangents of the loader.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "editor/assets/gltf/GltfBuild.h"

// Cap on the vertices of one whole model, 16 << 20 = 16777216, checked by overBudget in
// AppendGLTFPrimitive against the shared vertex array.
size_t g_gltfMaxVertices = size_t(16) << 20;

namespace {

// Only the first three floats are checked, so for a colour the alpha channel is not looked at.
bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Rejects magnitudes above 1e30 as well as NaN and infinity, so a node property holding such a
// value is ignored whole and the Transform default is kept.
bool FiniteAll(const std::vector<double>& v) {
    for (double d : v) {
        if (!std::isfinite(d) || std::fabs(d) > 1e30) return false;
    }
    return true;
}

// At least doubles the capacity when growth is needed. With capacity 1000, a need of 1200 reserves
// 2000, and a need of 5000 reserves 5000.
template <class T>
void ReserveGrowing(std::vector<T>& v, size_t need) {
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// out = v / |v|; false for a vector too short to have a direction, or one
// that is not finite (out is then not to be used).
inline bool Normalize3(const float* v, float* out) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also catches a NaN length, which fails every comparison.
    if (!(l > 1e-8f) || !std::isfinite(l)) return false;
    const float k = 1.0f / l;
    out[0] = v[0] * k;
    out[1] = v[1] * k;
    out[2] = v[2] * k;
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// The UV-derived tangent of one triangle; false when its UVs are degenerate
// (or the result is not finite).
inline bool TriangleTangent(const V3& a, const V3& b, const V3& c, float t[3]) {
    // Solves the triangle's edges as combinations of tangent and bitangent from their UV deltas,
    // keeping only the tangent, which is not normalised. For a=(0,0,0) uv(0,0), b=(1,0,0) uv(1,0),
    // c=(0,1,0) uv(0,1): du1=1, dv1=0, du2=0, dv2=1, det=1 and t=(1,0,0).
    const float du1 = b.uv[0] - a.uv[0], dv1 = b.uv[1] - a.uv[1];
    const float du2 = c.uv[0] - a.uv[0], dv2 = c.uv[1] - a.uv[1];
    const float det = du1 * dv2 - du2 * dv1;
    // Written negated so a NaN determinant is refused too. A near-zero determinant means collinear
    // or repeated UVs.
    if (!(std::fabs(det) >= 1e-8f)) return false;
    const float k = 1.0f / det;
    for (int i = 0; i < 3; ++i) {
        const float e1 = b.pos[i] - a.pos[i], e2 = c.pos[i] - a.pos[i];
        t[i] = (e1 * dv2 - e2 * dv1) * k;
    }
    return std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]);
}

// The vertex tangent from the summed UV tangent t: made orthogonal to the
// normal, handedness +1.
inline void FinishTangent(V3& v, const float t[3]) {
    const float* n = v.normal;
    float ortho[3] = {0, 0, 0};
    // A summed tangent shorter than 0.001 counts as having no direction, and the fallback axis is
    // used instead.
    const float tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    bool ok = false;
    if (tl >= 0.001f) {
        // Removes the component along the normal. With a unit normal, o is perpendicular to it.
        const float d = n[0] * t[0] + n[1] * t[1] + n[2] * t[2];
        const float o[3] = {t[0] - n[0] * d, t[1] - n[1] * d, t[2] - n[2] * d};
        ok = Normalize3(o, ortho);
    }
    if (!ok) {
        // No usable UV direction: any axis across the normal will do, but
        // never one along it (that would give a zero tangent).
        const float axis[3] = {std::fabs(n[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(n[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
        const float d = n[0] * axis[0] + n[1] * axis[1] + n[2] * axis[2];
        const float o[3] = {axis[0] - n[0] * d, axis[1] - n[1] * d, axis[2] - n[2] * d};
        // Reached only when the normal itself is unusable, for example zero. The tangent is then
        // plain +X.
        if (!Normalize3(o, ortho)) {
            ortho[0] = 1;
            ortho[1] = ortho[2] = 0;
        }
    }
    v.tangent[0] = ortho[0];
    v.tangent[1] = ortho[1];
    v.tangent[2] = ortho[2];
    // The handedness is fixed at +1. No bitangent sign is taken from mirrored UVs.
    v.tangent[3] = 1.0f;
}

// A glTF camera or KHR_lights_punctual light on the node, as the engine's
// component (orthographic cameras keep the default field of view).
void ReadNodeComponent(const tinygltf::Model& m, const tinygltf::Node& n, ImportedNode& out) {
    // A camera wins over a light: a node with both gets only the camera, because of the return
    // below.
    if (n.camera >= 0 && size_t(n.camera) < m.cameras.size()) {
        const tinygltf::Camera& c = m.cameras[size_t(n.camera)];
        out.component = kImportedNodeCamera;
        if (c.type == "perspective") {
            const tinygltf::PerspectiveCamera& p = c.perspective;
            // yfov is in radians and becomes degrees, limited to 1..179. For example, 0.8 rad
            // becomes about 45.8 degrees.
            if (std::isfinite(p.yfov) && p.yfov > 0.0) out.camera.fov = float(std::clamp(p.yfov * 180.0 / M_PI, 1.0, 179.0));
            // Near plane is limited to 0.001..10, and the far plane to 10..10000. Invalid or
            // non-positive values keep the component defaults.
            if (std::isfinite(p.znear) && p.znear > 0.0) out.camera.nearPlane = float(std::clamp(p.znear, 0.001, 10.0));
            if (std::isfinite(p.zfar) && p.zfar > 0.0) out.camera.farPlane = float(std::clamp(p.zfar, 10.0, 10000.0));
        }
        return;
    }
    auto ext = n.extensions.find("KHR_lights_punctual");
    if (ext == n.extensions.end() || !ext->second.IsObject() || !ext->second.Has("light")) return;
    const tinygltf::Value& index = ext->second.Get("light");
    if (!index.IsNumber()) return;
    const double li = index.GetNumberAsDouble();
    // The index arrives as a JSON number. The negated test refuses NaN and negatives, and the
    // size_t cast below truncates a fraction, so 1.7 picks light 1.
    if (!(li >= 0.0) || li >= double(m.lights.size())) return;
    const tinygltf::Light& l = m.lights[size_t(li)];
    out.component = kImportedNodeLight;
    Light& o = out.light;
    // Any type other than "point" or "spot" is treated as directional.
    o.type = l.type == "point" ? LightType_Point : l.type == "spot" ? LightType_Spot : LightType_Directional;
    // Colour is taken only when exactly three channels exist. A non-finite channel becomes 1 and
    // the others are clamped to 0..1.
    if (l.color.size() == 3) {
        float* rgb[3] = {&o.color.x, &o.color.y, &o.color.z};
        for (int i = 0; i < 3; ++i) {
            const double c = l.color[size_t(i)];
            *rgb[i] = std::isfinite(c) ? float(std::clamp(c, 0.0, 1.0)) : 1.0f;
        }
    }
    // The file's photometric units (lux, candela) have no fixed match here:
    // kept within what the lit pass takes.
    if (std::isfinite(l.intensity) && l.intensity >= 0.0) o.intensity = float(std::min(l.intensity, 250.0));
    // Range is limited to 0.1..500. A zero, negative or missing range keeps the default.
    if (std::isfinite(l.range) && l.range > 0.0) o.range = float(std::clamp(l.range, 0.1, 500.0));
    if (o.type == LightType_Spot) {
        // A non-finite outer angle falls back to pi/4 and a non-finite inner angle to 0.
        const double outer = std::isfinite(l.spot.outerConeAngle) ? l.spot.outerConeAngle : M_PI / 4.0;
        const double inner = std::isfinite(l.spot.innerConeAngle) ? l.spot.innerConeAngle : 0.0;
        // spotAngle is the full cone width in degrees, twice the outer half-angle. For outer pi/4
        // it is 90.
        o.spotAngle = float(std::clamp(2.0 * outer * 180.0 / M_PI, 1.0, 179.0));
        // Softness is the fraction of the cone that fades: inner 0 gives 1, and inner equal to
        // outer gives 0, clamped up to 0.001. A non-positive outer angle uses 0.12.
        o.spotSoftness = float(std::clamp(outer > 0.0 ? 1.0 - inner / outer : 0.12, 0.001, 1.0));
    }
}

}  // namespace

// One world matrix per ImportedNode, indexed like model.nodes. A parent index that is not smaller
// than the node's own is ignored, so that node's world matrix is its local one.
std::vector<Mat4> ImportedNodeWorldMatrices(const ImportedModel& model) {
    std::vector<Mat4> world(model.nodes.size());
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const ImportedNode& node = model.nodes[n];
        const Mat4 local = TransformMatrix(node.transform);
        // Pre-order: a parent's matrix is ready before its children's.
        world[n] = node.parent >= 0 && size_t(node.parent) < n ? m_mul(world[size_t(node.parent)], local) : local;
    }
    return world;
}

// Grows lo and hi by the eight corners of each submesh's box, carried through its node's world
// matrix. Submeshes without indices, or with an empty or NaN box (min not <= max), are skipped,
// and so are non-finite corners. Returns false, leaving lo and hi untouched, when no corner was
// usable.
bool ImportedModelBounds(const ImportedModel& model, Vec3& lo, Vec3& hi) {
    const std::vector<Mat4> world = ImportedNodeWorldMatrices(model);
    bool any = false;
    for (const ImportedSubmesh& sm : model.submeshes) {
        if (sm.indexCount <= 0 || !(sm.boundsMin.x <= sm.boundsMax.x)) continue;
        // A submesh without a valid node, such as one that was flattened, is taken as already in
        // model space.
        const bool placed = sm.nodeIndex >= 0 && size_t(sm.nodeIndex) < world.size();
        for (int c = 0; c < 8; ++c) {
            const Vec3 corner(c & 1 ? sm.boundsMax.x : sm.boundsMin.x, c & 2 ? sm.boundsMax.y : sm.boundsMin.y,
                              c & 4 ? sm.boundsMax.z : sm.boundsMin.z);
            const Vec3 p = placed ? m_mulPt(world[size_t(sm.nodeIndex)], corner) : corner;
            if (!IsFinite(p)) continue;
            lo = any ? MinPerAxis(lo, p) : p;
            hi = any ? MaxPerAxis(hi, p) : p;
            any = true;
        }
    }
    return any;
}

// Bakes each submesh's node world matrix into its own vertices and recomputes its box. It then
// keeps only camera and light nodes, as roots carrying their world transform. It relies on the
// de-indexed layout, where index i is vertex i, which holds because every primitive appends the
// same count to both arrays. It must run before the vertices are moved into the model.
void FlattenImportedModel(ImportedModel& model, std::vector<V3>& vertices) {
    const std::vector<Mat4> world = ImportedNodeWorldMatrices(model);
    for (ImportedSubmesh& sm : model.submeshes) {
        if (sm.nodeIndex >= 0 && size_t(sm.nodeIndex) < world.size()) {
            const Mat4& m = world[size_t(sm.nodeIndex)];
            // Columns of the upper 3x3, since Mat4 is stored column-major.
            const Vec3 c0(m.m[0], m.m[1], m.m[2]), c1(m.m[4], m.m[5], m.m[6]), c2(m.m[8], m.m[9], m.m[10]);
            // Normals by the cofactor matrix: right for any scale, mirrors too.
            const Vec3 k0 = c1.cross(c2), k1 = c2.cross(c0), k2 = c0.cross(c1);
            // The determinant is c0 . (c1 x c2). When it is negative the cofactor normals point
            // the wrong way, so they are flipped back. For scale (-1,1,1): k0=(1,0,0), the
            // determinant is -1, and normal (1,0,0) maps to (-1,0,0).
            const float sign = c0.dot(k0) < 0.0f ? -1.0f : 1.0f;
            // If no vertex of the submesh is in range, the box stays inverted (min > max), which
            // ImportedModelBounds then skips.
            Vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
            const size_t end = std::min(vertices.size(), size_t(sm.firstIndex) + size_t(sm.indexCount));
            for (size_t i = size_t(sm.firstIndex); i < end; ++i) {
                V3& v = vertices[i];  // de-indexed: vertex i is index i
                Vec3 p = m_mulPt(m, Vec3(v.pos[0], v.pos[1], v.pos[2]));
                if (!IsFinite(p)) p = Vec3(0, 0, 0);
                const Vec3 nv = (k0 * v.normal[0] + k1 * v.normal[1] + k2 * v.normal[2]) * sign;
                // Tangents follow surface directions, so they take the matrix itself rather than
                // the cofactors. The fourth component, the handedness, is untouched.
                const Vec3 tv = c0 * v.tangent[0] + c1 * v.tangent[1] + c2 * v.tangent[2];
                const float nn[3] = {nv.x, nv.y, nv.z}, tt[3] = {tv.x, tv.y, tv.z};
                float out[3];
                v.pos[0] = p.x, v.pos[1] = p.y, v.pos[2] = p.z;
                if (Normalize3(nn, out)) std::memcpy(v.normal, out, sizeof out);
                if (Normalize3(tt, out)) std::memcpy(v.tangent, out, sizeof out);
                lo = MinPerAxis(lo, p);
                hi = MaxPerAxis(hi, p);
            }
            sm.boundsMin = lo;
            sm.boundsMax = hi;
        }
        // Cleared for every submesh, including those whose node index was invalid and were left in
        // place.
        sm.nodeIndex = -1;
    }
    std::vector<ImportedNode> kept;
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        // Plain nodes are dropped because their geometry now lives in world space. Only camera and
        // light nodes survive.
        if (model.nodes[n].component == kImportedNodePlain) continue;
        ImportedNode node = model.nodes[n];
        node.transform = TransformFromMatrix(world[n].m);
        node.parent = -1;
        node.hasMesh = false;
        kept.push_back(node);
    }
    model.nodes = std::move(kept);
    model.flattened = true;
}

// Splits a column-major affine matrix into position, per-axis scale and XYZ Euler rotation.
// Translation comes from m[12..14], and each scale is a column length floored at 1e-4.
Transform TransformFromMatrix(const float m[16]) {
    Transform t;
    t.position = Vec3(m[12], m[13], m[14]);
    Vec3 c0{m[0], m[1], m[2]};
    Vec3 c1{m[4], m[5], m[6]};
    Vec3 c2{m[8], m[9], m[10]};
    float sx = std::max(c0.len(), 1e-4f), sy = std::max(c1.len(), 1e-4f), sz = std::max(c2.len(), 1e-4f);
    // A negative determinant means a mirror. Negating one column restores a proper rotation. For
    // column lengths 2, 1, 1 this gives sx = -2 with c0 reversed.
    if (c0.dot(c1.cross(c2)) < 0.0f) {
        // A mirror: one negative scale (on the largest axis) and a proper rotation.
        if (sx >= sy && sx >= sz) {
            sx = -sx;
            c0 = -c0;
        } else if (sy >= sz) {
            sy = -sy;
            c1 = -c1;
        } else {
            sz = -sz;
            c2 = -c2;
        }
    }
    t.scale = Vec3(sx, sy, sz);
    // Dividing each column by its scale magnitude leaves unit columns, so r0, r1 and r2 form a
    // rotation. The Euler call takes it row by row.
    const Vec3 r0 = c0 * (1.0f / std::fabs(sx)), r1 = c1 * (1.0f / std::fabs(sy)), r2 = c2 * (1.0f / std::fabs(sz));
    t.rotation = EulerXYZFromRotationMatrix(r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z);
    return t;
}

// Slot 0 stands for no material or an invalid one, and glTF material k maps to slot k + 1. That is
// why the loader sizes materials as count + 1.
int MaterialIndex(const tinygltf::Model& model, int material) {
    if (material < 0 || size_t(material) >= model.materials.size()) return 0;
    return material + 1;
}

// Translation, scale and rotation are each taken only when correctly sized and finite, and
// otherwise keep the Transform defaults. The quaternion comes in glTF's x, y, z, w order and
// becomes Euler degrees. A valid matrix replaces all three.
Transform NodeLocalTransform(const tinygltf::Node& node) {
    Transform t;
    if (node.translation.size() == 3 && FiniteAll(node.translation)) {
        t.position = Vec3(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
    }
    if (node.scale.size() == 3 && FiniteAll(node.scale)) {
        t.scale = Vec3(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    }
    if (node.rotation.size() == 4 && FiniteAll(node.rotation)) {
        const Vec3 e = QuatToEulerDeg(float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2]),
                                      float(node.rotation[3]));
        if (std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z)) t.rotation = e;
    }
    if (node.matrix.size() == 16 && FiniteAll(node.matrix)) {
        float m[16];
        for (int i = 0; i < 16; ++i) m[i] = float(node.matrix[size_t(i)]);  // column-major
        t = TransformFromMatrix(m);
    }
    return t;
}

// Turns a vertex sequence into a flat list of triangle corners. Strips and fans drop triangles
// with a repeated corner, plain lists keep them, and any other mode returns an empty list.
std::vector<uint32_t> TriangleCorners(int mode, const std::vector<uint32_t>& seq) {
    std::vector<uint32_t> out;
    const size_t n = seq.size();
    auto add = [&out](uint32_t a, uint32_t b, uint32_t c) {
        if (a == b || b == c || a == c) return;  // a restart or a degenerate corner
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    };
    switch (mode) {
    case TINYGLTF_MODE_TRIANGLES:
        // Trailing corners that do not form a whole triangle are dropped. For n=7 six corners are
        // kept, and for n<3 none.
        out.assign(seq.begin(), seq.begin() + std::ptrdiff_t(n - n % 3));
        break;
    case TINYGLTF_MODE_TRIANGLE_STRIP:
        // Every other triangle is flipped so all keep the first one's winding.
        if (n >= 3) out.reserve((n - 2) * 3);
        for (size_t i = 0; i + 2 < n; ++i) {
            // For n=5 this yields (0,1,2), (1,3,2) and (2,3,4).
            if (i % 2 == 0) add(seq[i], seq[i + 1], seq[i + 2]);
            else add(seq[i], seq[i + 2], seq[i + 1]);
        }
        break;
    case TINYGLTF_MODE_TRIANGLE_FAN:
        if (n >= 3) out.reserve((n - 2) * 3);
        // The corners (i+1, i+2, 0) are a rotation of (0, i+1, i+2), so the winding is unchanged.
        // For n=4: (1,2,0) and (2,3,0).
        for (size_t i = 0; i + 2 < n; ++i) add(seq[i + 1], seq[i + 2], seq[0]);
        break;
    default: break;
    }
    return out;
}

// De-indexes one primitive into the model-wide arrays, appending one submesh that covers its new
// indices. Points and lines are only counted. Without a POSITION attribute the primitive is
// dropped silently.
void AppendGLTFPrimitive(GltfBuild& b, const tinygltf::Primitive& prim, int nodeIndex, std::vector<V3>& vertices,
                         std::vector<uint32_t>& indices, ImportedModel& model) {
    const tinygltf::Model& m = b.data.model;
    const int mode = prim.mode;
    if (mode == TINYGLTF_MODE_POINTS || mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_LINE_LOOP ||
        mode == TINYGLTF_MODE_LINE_STRIP) {
        ++b.pointLinePrimitives;
        return;
    }
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        b.Warn("glTF primitive skipped: unknown mode " + std::to_string(mode) + " (node " + std::to_string(nodeIndex) +
               ")");
        return;
    }
    auto attr = [&](const char* name, AccessorView& view) {
        auto it = prim.attributes.find(name);
        return it != prim.attributes.end() && OpenAccessor(m, it->second, view);
    };
    AccessorView pos, nrm, uv, col;
    if (!attr("POSITION", pos)) return;
    const bool hasNormal = attr("NORMAL", nrm);
    const bool hasUV = attr("TEXCOORD_0", uv);
    const bool hasColor = attr("COLOR_0", col);
    // Tangents in the file are not read: each triangle makes its own below.
    const UvTransform* uvt = nullptr;
    // uvTransforms is indexed by the glTF material index, not by the slot that MaterialIndex
    // returns. Identity transforms are skipped so the per-vertex multiply is avoided.
    if (prim.material >= 0 && size_t(prim.material) < b.uvTransforms.size() &&
        !b.uvTransforms[size_t(prim.material)].identity)
        uvt = &b.uvTransforms[size_t(prim.material)];

    AccessorView idx;
    const bool indexed = prim.indices >= 0;
    if (indexed) {
        if (!OpenAccessor(m, prim.indices, idx) || idx.components != 1 ||
            !(idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
              idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
              idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
            b.Warn("glTF primitive skipped: its index accessor is not unsigned integer scalars (node " +
                   std::to_string(nodeIndex) + ")");
            return;
        }
    }
    // The subtraction form checks vertices + count <= the cap without overflowing. Index counts
    // must fit int32 because firstIndex and indexCount are int32. The warning is given once per
    // build.
    auto overBudget = [&](size_t count) {
        if (count <= g_gltfMaxVertices && vertices.size() <= g_gltfMaxVertices - count &&
            indices.size() + count <= size_t(INT32_MAX))
            return false;
        if (!b.budgetWarned) {
            b.Warn("glTF primitive skipped: the model would exceed " + std::to_string(g_gltfMaxVertices) +
                   " vertices");
            b.budgetWarned = true;
        }
        return true;
    };
    // A plain list without indices reads its vertices in order; anything
    // else goes through the vertex each corner uses, read once: an index
    // past the vertices would read another primitive's data, or none at
    // all, so the primitive is refused whole.
    const bool direct = !indexed && mode == TINYGLTF_MODE_TRIANGLES;
    std::vector<uint32_t> source;
    size_t count = 0;
    if (direct) {
        // For 10 positions, 9 corners (three triangles) are read.
        count = pos.count - pos.count % 3;  // whole triangles only
    } else {
        const size_t n = indexed ? idx.count : pos.count;
        // Strips and fans unroll to about three corners per entry.
        if (overBudget(mode == TINYGLTF_MODE_TRIANGLES ? n : n * 3)) return;
        std::vector<uint32_t> sequence(n);
        for (size_t k = 0; k < n; ++k) {
            uint32_t v = uint32_t(k);
            if (indexed) ReadAccessorUint(idx, k, v);
            // For a non-indexed strip or fan, v is just k, which is always in range.
            if (v >= pos.count) {
                b.Warn("glTF primitive skipped: index " + std::to_string(v) + " is past its " +
                       std::to_string(pos.count) + " vertices (node " + std::to_string(nodeIndex) + ")");
                return;
            }
            sequence[k] = v;
        }
        source = TriangleCorners(mode, sequence);
        count = source.size();
    }
    // No submesh is added for a primitive that yields no triangles.
    if (count == 0) return;
    // The only budget check for the direct path, and the exact one for the others.
    if (overBudget(count)) return;

    ImportedSubmesh sm;
    // firstIndex equals base, because both arrays grow by count for every primitive.
    sm.firstIndex = int32_t(indices.size());
    sm.materialIndex = MaterialIndex(m, prim.material);
    sm.nodeIndex = nodeIndex;
    const size_t base = vertices.size();
    // Room for this primitive, growing geometrically: the vectors are shared
    // by every primitive of the model, and an exact reserve per primitive
    // would copy all earlier vertices again each time.
    ReserveGrowing(vertices, base + count);
    ReserveGrowing(indices, indices.size() + count);
    float lo[3] = {sm.boundsMin.x, sm.boundsMin.y, sm.boundsMin.z};
    float hi[3] = {sm.boundsMax.x, sm.boundsMax.y, sm.boundsMax.z};
    for (size_t k = 0; k < count; ++k) {
        const uint32_t src = direct ? uint32_t(k) : source[k];
        V3 v;
        ReadAccessorVec3(pos, src, v.pos);
        // Each non-finite component becomes 0 on its own, and the vertex is counted once for the
        // loader's warning.
        if (!Finite3(v.pos)) {
            for (float& c : v.pos) c = std::isfinite(c) ? c : 0.0f;
            ++b.nonFinite;
        }
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], v.pos[c]);
            hi[c] = std::max(hi[c], v.pos[c]);
        }
        if (hasNormal) {
            // A zero or non-finite normal becomes +Y. Without NORMAL the vertex keeps V3's default
            // normal.
            float n[3] = {0, 1, 0};
            ReadAccessorVec3(nrm, src, n);
            if (!Normalize3(n, v.normal)) {
                v.normal[0] = 0;
                v.normal[1] = 1;
                v.normal[2] = 0;
            }
        }
        if (hasUV) {
            float t[2] = {0, 0};
            ReadAccessorVec2(uv, src, t);
            // An affine 2x3 map, u' = m0*u + m1*v + m2. With m = {2,0,0.5, 0,2,0}, uv (0.25,0)
            // becomes (1,0).
            if (uvt) {
                const float u = t[0], w = t[1];
                t[0] = uvt->m[0] * u + uvt->m[1] * w + uvt->m[2];
                t[1] = uvt->m[3] * u + uvt->m[4] * w + uvt->m[5];
            }
            // A non-finite result leaves V3's default UV.
            if (std::isfinite(t[0]) && std::isfinite(t[1])) {
                v.uv[0] = t[0];
                v.uv[1] = t[1];
            }
        }
        if (hasColor) {
            float c[4] = {1, 1, 1, 1};
            ReadAccessorVec4(col, src, c);
            // Only RGB is checked for finiteness before the copy.
            if (Finite3(c)) std::memcpy(v.color, c, sizeof v.color);
        }
        vertices.push_back(v);
        indices.push_back(uint32_t(base + k));
        // count is always a multiple of three, so every vertex gets its tangent here.
        if (k % 3 == 2) {
            // De-indexed, each vertex has exactly one triangle: its tangent is
            // that triangle's (what GenerateTangents gives), made here while
            // the three vertices are still in cache.
            V3* tri = &vertices[vertices.size() - 3];
            float t[3] = {0, 0, 0};
            // Degenerate UVs pass a zero tangent, which sends FinishTangent to its fallback axis.
            if (!TriangleTangent(tri[0], tri[1], tri[2], t)) t[0] = t[1] = t[2] = 0;
            for (int c = 0; c < 3; ++c) FinishTangent(tri[c], t);
        }
    }
    sm.boundsMin = Vec3(lo[0], lo[1], lo[2]);
    sm.boundsMax = Vec3(hi[0], hi[1], hi[2]);
    sm.indexCount = int32_t(count);
    model.submeshes.push_back(sm);
}

// Walks the glTF subtree from node, appending one ImportedNode per visited node and the primitives
// of its mesh. The parent field holds the ImportedNode index, so a parent always precedes its
// children, as ImportedNodeWorldMatrices needs. b.visited is shared across roots, so a node
// reached from two roots is imported once.
void RegisterGLTFNode(GltfBuild& b, int node, int parentIndex, std::vector<V3>& vertices,
                      std::vector<uint32_t>& indices, ImportedModel& model) {
    const tinygltf::Model& m = b.data.model;
    // Depth-first pre-order with an explicit stack: deep chains cannot
    // overflow the call stack, and a node met again (a cycle, or a child
    // shared by two parents) is skipped with a warning.
    struct Item {
        int node, parent;
    };
    std::vector<Item> stack{{node, parentIndex}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        // Out-of-range child indices are skipped without a warning.
        if (it.node < 0 || size_t(it.node) >= m.nodes.size()) continue;
        if (b.visited[size_t(it.node)]) {
            b.Warn("glTF node " + std::to_string(it.node) + " is reached more than once (a cycle or a shared child); "
                   "the repeat is skipped");
            continue;
        }
        b.visited[size_t(it.node)] = 1;
        const tinygltf::Node& n = m.nodes[size_t(it.node)];
        ImportedNode out;
        CopyTextField(out.name, n.name.empty() ? "Object" : n.name.c_str());
        out.parent = it.parent;
        out.hasMesh = n.mesh >= 0 && size_t(n.mesh) < m.meshes.size();
        out.transform = NodeLocalTransform(n);
        ReadNodeComponent(m, n, out);
        // A node that is only a camera or a light is left out when those are
        // not wanted.
        if (out.component != kImportedNodePlain && !b.camerasAndLights) {
            // A camera or light node without a mesh or children is dropped. One with either is
            // kept as a plain node, so its children still have their parent.
            if (!out.hasMesh && n.children.empty()) continue;
            out.component = kImportedNodePlain;
        }
        const int nodeIndex = int(model.nodes.size());
        model.nodes.push_back(out);
        if (out.hasMesh) {
            for (const tinygltf::Primitive& p : m.meshes[size_t(n.mesh)].primitives) {
                AppendGLTFPrimitive(b, p, nodeIndex, vertices, indices, model);
            }
        }
        // Children are pushed in reverse so the first child is popped first, keeping the file's
        // child order in the node list.
        for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) stack.push_back({*c, nodeIndex});
    }
}

// For indexed geometry, adds each triangle's UV tangent onto its three vertices, then finishes
// every vertex. Triangles with an out-of-range index or degenerate UVs contribute nothing, and
// vertices with no contribution get the fallback axis. A trailing partial triangle is ignored.
void GenerateTangents(std::vector<V3>& vertices, const std::vector<uint32_t>& indices) {
    const size_t nv = vertices.size();
    std::vector<float> acc(nv * 3, 0.0f);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
        if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
        float t[3];
        if (!TriangleTangent(vertices[i0], vertices[i1], vertices[i2], t)) continue;
        for (uint32_t v : {i0, i1, i2}) {
            for (int c = 0; c < 3; ++c) acc[size_t(v) * 3 + size_t(c)] += t[c];
        }
    }
    for (size_t i = 0; i < nv; ++i) FinishTangent(vertices[i], &acc[i * 3]);
}
