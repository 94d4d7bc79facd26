/*
 * Provides vector, column-major 4x4 matrix and quaternion math, Euler-angle conversions in
 * degrees, and entity transforms built from them. Matrix element row r, column c sits at m[c*4 +
 * r], and matrices act on column vectors, so m_mul(a, b) applies b first. Local transforms compose
 * as translate · Rx · Ry · Rz · scale, and QuatFromEuler uses the same x·y·z order so matrix and
 * quaternion paths agree. World values recurse up the parent chain through GetEnt, bounded by
 * kMaxTransformDepth and stopped at self-parents. Each of those GetEnt calls also stamps the
 * parent's change mark.
 */
#include "editor/legacy/scene/KorvaneMath.h"

#include <algorithm>
#include <cmath>

#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/WorldMatrices.h"

float Vec3::len() const { return std::sqrt(x * x + y * y + z * z); }

Vec3 Vec3::norm() const {
    float l = len();
    // Near-zero length returns the zero vector instead of dividing by almost nothing.
    if (l > 1e-8f) return {x / l, y / l, z / l};
    return {0.0f, 0.0f, 0.0f};
}

Mat4 m_perspective(float fovDeg, float aspect, float nearZ, float farZ) {
    Mat4 r;
    // e is the tangent of half the vertical field of view. With fov 90 and aspect 2, e = 1, m[5] =
    // 1 and m[0] = 0.5.
    float e = std::tan(fovDeg * 0.5f * kPi / 180.0f);
    r.m[0] = 1.0f / (aspect * e);
    r.m[5] = 1.0f / e;
    r.m[10] = -(farZ + nearZ) / (farZ - nearZ);
    // Copies -z of the view-space point into w for the perspective divide; near and far map to
    // clip z -1 and +1.
    r.m[11] = -1.0f;
    r.m[14] = -(2.0f * farZ * nearZ) / (farZ - nearZ);
    r.m[15] = 0.0f;
    return r;
}

// View matrix whose rows are s, u and -f, with translations -dot(axis, eye) so the eye lands at
// the origin looking down -z. Example: eye (0,0,5), target origin, up +y gives f (0,0,-1), s
// (1,0,0), u (0,1,0) and m[14] = -5, so the eye's z maps to 0.
Mat4 m_lookAt(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 f = (target - eye).norm();
    // If up is parallel to the view direction the cross product is zero and s becomes the zero
    // vector.
    Vec3 s = f.cross(up.norm()).norm();
    Vec3 u = s.cross(f);
    Mat4 r;
    // Row r, column c lives at m[c*4 + r].
    r.m[0] = s.x;
    r.m[4] = s.y;
    r.m[8] = s.z;
    r.m[12] = -s.dot(eye);
    r.m[1] = u.x;
    r.m[5] = u.y;
    r.m[9] = u.z;
    r.m[13] = -u.dot(eye);
    r.m[2] = -f.x;
    r.m[6] = -f.y;
    r.m[10] = -f.z;
    r.m[14] = f.dot(eye);
    r.m[3] = 0.0f;
    r.m[7] = 0.0f;
    r.m[11] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Mat4 m_mul(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            // Row `row` of a dotted with column c of b.
            r.m[c * 4 + row] = a.m[0 * 4 + row] * b.m[c * 4 + 0] + a.m[1 * 4 + row] * b.m[c * 4 + 1] +
                               a.m[2 * 4 + row] * b.m[c * 4 + 2] + a.m[3 * 4 + row] * b.m[c * 4 + 3];
        }
    }
    return r;
}

Mat4 m_translate(Vec3 t) {
    Mat4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Mat4 m_scale(Vec3 s) {
    Mat4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

// Axis-angle rotation, right-handed: rotating +x by 90 degrees about +z sets m[1] = 1, taking x
// onto y.
Mat4 m_rotate(float angleRad, Vec3 axis) {
    Vec3 n = axis.norm();
    float c = std::cos(angleRad), s = std::sin(angleRad), t = 1.0f - c;
    Mat4 r;
    r.m[0] = t * n.x * n.x + c;
    r.m[1] = t * n.x * n.y + s * n.z;
    r.m[2] = t * n.x * n.z - s * n.y;
    r.m[4] = t * n.x * n.y - s * n.z;
    r.m[5] = t * n.y * n.y + c;
    r.m[6] = t * n.y * n.z + s * n.x;
    r.m[8] = t * n.x * n.z + s * n.y;
    r.m[9] = t * n.y * n.z - s * n.x;
    r.m[10] = t * n.z * n.z + c;
    return r;
}

Vec3 m_mulDir(const Mat4& m, Vec3 v) {
    // Uses only the upper 3x3, so translation does not move directions.
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}

Vec3 m_mulPt(const Mat4& m, Vec3 p) {
    // Divides by the homogeneous w; w is 1 for affine matrices and carries -z after a perspective
    // matrix.
    float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
    return {(m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12]) / w,
            (m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13]) / w,
            (m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]) / w};
}

Mat4 m_inverse(const Mat4& in) {
    // Work in double: the determinant of a small-scale model matrix (0.002^3)
    // is far below any fixed float threshold although the matrix is perfectly
    // invertible. Singularity is judged against the Hadamard bound (product of
    // the column lengths), which scales exactly like the determinant.
    double a[16];
    for (int i = 0; i < 16; ++i) {
        // Any non-finite entry returns a default Mat4 without computing anything.
        if (!std::isfinite(in.m[i])) return Mat4();
        a[i] = in.m[i];
    }
    double inv[16];
    // inv receives the adjugate (transposed cofactors), which is divided by the determinant below.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Laplace expansion along the first column, reusing cofactors already stored in inv.
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];

    // Example: uniform scale 0.002 with no translation has column lengths 0.002, 0.002, 0.002 and
    // 1, so bound = 8e-9 = |det|, a ratio of 1 that inverts.
    double bound = 1.0;
    for (int c = 0; c < 4; ++c) {
        bound *= std::sqrt(a[c * 4] * a[c * 4] + a[c * 4 + 1] * a[c * 4 + 1] + a[c * 4 + 2] * a[c * 4 + 2] +
                           a[c * 4 + 3] * a[c * 4 + 3]);
    }
    // |det| <= bound always, and the ratio does not change when a column is
    // scaled. Only a ratio at double rounding level means truly dependent
    // columns; a far-away translation (large last column) still inverts.
    if (!(bound > 0.0) || !std::isfinite(det) || std::fabs(det) <= 1e-13 * bound) return Mat4();

    Mat4 r;
    double invDet = 1.0 / det;
    for (int i = 0; i < 16; ++i) {
        double v = inv[i] * invDet;
        // An entry beyond float range would overflow in the cast, so the default Mat4 is returned.
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return Mat4();
        r.m[i] = static_cast<float>(v);
    }
    return r;
}

Quat QuatFromAxisAngle(Vec3 axis, float angleRad) {
    Vec3 n = axis.norm();
    float s = std::sin(angleRad * 0.5f);
    // Unit quaternion (axis · sin(θ/2), cos(θ/2)), stored x, y, z, w.
    return {n.x * s, n.y * s, n.z * s, std::cos(angleRad * 0.5f)};
}

Quat QuatMul(const Quat& a, const Quat& b) {
    // Hamilton product; rotating by QuatMul(a, b) applies b first, then a.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat QuatNormalize(const Quat& q) {
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated test also catches a NaN length, giving the default Quat.
    if (!(l >= 1e-8f)) return Quat();
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

Quat QuatFromEuler(float xDeg, float yDeg, float zDeg) {
    Quat qx = QuatFromAxisAngle({1, 0, 0}, xDeg * kPi / 180.0f);
    Quat qy = QuatFromAxisAngle({0, 1, 0}, yDeg * kPi / 180.0f);
    Quat qz = QuatFromAxisAngle({0, 0, 1}, zDeg * kPi / 180.0f);
    // qx·qy·qz applies z, then y, then x, matching the Rx·Ry·Rz order in TransformMatrix.
    return QuatNormalize(QuatMul(QuatMul(qx, qy), qz));
}

Quat QuatInverse(const Quat& q) {
    Quat n = QuatNormalize(q);
    // For a unit quaternion the conjugate is the inverse.
    return {-n.x, -n.y, -n.z, n.w};
}

Vec3 QuatRotate(const Quat& q, Vec3 v) {
    // Computes q·v·conjugate(q); for a non-unit q the result is also scaled by |q|².
    Quat p = QuatMul(q, Quat(v.x, v.y, v.z, 0.0f));
    Quat r = QuatMul(p, Quat(-q.x, -q.y, -q.z, q.w));
    return {r.x, r.y, r.z};
}

Vec3 EulerXYZFromRotationMatrix(float r00, float r01, float r02, float r10, float r11, float r12, float r20,
                                float r21, float r22) {
    (void)r10;
    (void)r20;
    // For R = Rx·Ry·Rz, r02 = sin y; clamping keeps rounding just past ±1 from turning asin into
    // NaN.
    float sy = std::clamp(r02, -1.0f, 1.0f);
    float y = std::asin(sy);
    float x, z;
    if (std::fabs(std::cos(y)) > 1e-5f) {
        x = std::atan2(-r12, r22);
        z = std::atan2(-r01, r00);
    } else {
        // Gimbal lock: with cos y near 0, x and z turn about the same axis, so z is fixed at 0 and
        // x takes the combined angle.
        x = std::atan2(r21, r11);
        z = 0.0f;
    }
    return {x * kRadToDeg, y * kRadToDeg, z * kRadToDeg};
}

Vec3 QuatToEulerDeg(float x, float y, float z, float w) {
    // Rotation matrix of a unit quaternion; rIJ is row I, column J.
    float r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
    float r10 = 2 * (x * y + w * z), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x);
    float r20 = 2 * (x * z - w * y), r21 = 2 * (y * z + w * x), r22 = 1 - 2 * (x * x + y * y);
    return EulerXYZFromRotationMatrix(r00, r01, r02, r10, r11, r12, r20, r21, r22);
}

void QuatToEuler(const Quat& q, float& xDeg, float& yDeg, float& zDeg) {
    // Normalizing first makes the matrix a true rotation, so the asin/atan2 decoding holds.
    Quat n = QuatNormalize(q);
    Vec3 e = QuatToEulerDeg(n.x, n.y, n.z, n.w);
    xDeg = e.x;
    yDeg = e.y;
    zDeg = e.z;
}

Mat4 EntityLocalMatrix(const Entity& e) { return TransformMatrix(e.transform); }

Mat4 TransformMatrix(const Transform& t) {
    // Scale is applied first, then Rz, Ry, Rx, then translation.
    Mat4 m = m_translate(t.position);
    m = m_mul(m, m_rotate(t.rotation.x * kDegToRad, {1, 0, 0}));
    m = m_mul(m, m_rotate(t.rotation.y * kDegToRad, {0, 1, 0}));
    m = m_mul(m, m_rotate(t.rotation.z * kDegToRad, {0, 0, 1}));
    return m_mul(m, m_scale(t.scale));
}

Mat4 EntityModelMatrixDepth(const Entity& e, int depth) {
    Mat4 local = EntityLocalMatrix(e);
    // Parent world times local, recursively; a missing parent, a self-parent or passing
    // kMaxTransformDepth ends the chain and the remaining matrix counts as world.
    if (e.parent >= 0 && depth <= kMaxTransformDepth) {
        const Entity* p = GetEnt(e.parent);
        if (p && p->id != e.id) return m_mul(EntityModelMatrixDepth(*p, depth + 1), local);
    }
    return local;
}

Mat4 EntityModelMatrix(const Entity& e) {
    Mat4 world;
    // The cached world matrix is used when available; otherwise the parent chain is walked.
    if (CachedEntityWorldMatrix(e, world)) return world;
    return EntityModelMatrixDepth(e, 0);
}

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const Mat4& m) {
    for (float f : m.m) {
        if (!std::isfinite(f)) return false;
    }
    return true;
}

float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float ClampFinite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    // Non-finite values take the fallback, because std::clamp would pass NaN through.
    return std::clamp(v, lo, hi);
}

Vec3 EntityWorldPos(const Entity& e) {
    Mat4 m = EntityModelMatrix(e);
    // The translation column of the world matrix is the entity origin in world space.
    return {m.m[12], m.m[13], m.m[14]};
}

Quat EntityLocalQuat(const Entity& e) {
    return QuatFromEuler(e.transform.rotation.x, e.transform.rotation.y, e.transform.rotation.z);
}

Quat EntityWorldQuatDepth(const Entity& e, int depth) {
    Quat a = EntityLocalQuat(e);
    if (e.parent < 0 || depth > kMaxTransformDepth) return a;
    const Entity* p = GetEnt(e.parent);
    if (!p || p->id == e.id) return a;
    // Renormalized at every level so rounding does not build up along long chains.
    return QuatNormalize(QuatMul(EntityWorldQuatDepth(*p, depth + 1), a));
}

Quat EntityWorldQuat(const Entity& e) { return EntityWorldQuatDepth(e, 0); }

Quat EntityParentWorldQuat(const Entity& e) {
    if (e.parent >= 0) {
        // A root or a missing parent yields the default Quat.
        if (const Entity* p = GetEnt(e.parent)) return EntityWorldQuat(*p);
    }
    return Quat();
}
