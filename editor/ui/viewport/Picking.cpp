/*
 * Ray-casts the viewport's entities so that a click selects what lies under the mouse. Each mesh
 * test first rejects unusable transforms. It then moves the world ray into the entity's local
 * space through the inverted world matrix and tests a local box, the cached triangles of a
 * primitive shape, or the triangles and part boxes of an imported model fetched through
 * g_pickModelProvider. Triangle hits are mapped back onto the world ray, so hits on differently
 * scaled entities compare as distances along one ray. Entities with no mesh hit but a camera,
 * light, collider, audio or particles are hit by a screen circle around their projected position,
 * and PickEntityAtViewportPoint keeps the nearest hit over all enabled entities.
 */
#include "editor/ui/viewport/Picking.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/RayMath.h"
#include "editor/render/Meshes.h"
#include "editor/legacy/scene/WorldMatrices.h"

// Fills a PickModelView for a model path and returns whether it could. It starts out null, and
// while it stays null RayImportedEntityExact never reports a hit.
bool (*g_pickModelProvider)(const char* modelPath, PickModelView& out) = nullptr;

namespace {

// False as soon as any component is NaN or infinite.
bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every entity ray test below calls this first, so a broken transform never reaches the matrix
// inverse.
bool TransformUsable(const Entity& e) {
    const Transform& tr = e.transform;
    if (!Finite(tr.position) || !Finite(tr.rotation) || !Finite(tr.scale)) return false;
    // A flat axis has no inverse: the entity cannot be hit through its mesh.
    return std::fabs(tr.scale.x) >= 1e-6f && std::fabs(tr.scale.y) >= 1e-6f && std::fabs(tr.scale.z) >= 1e-6f;
}

// Keeps the world matrix next to the ray in local space, so a local hit parameter can be mapped
// back to the world ray.
struct LocalRay {
    Mat4 model;
    Ray ray;
};

// Moves the ray into the space of a world matrix. False when the matrix
// cannot be inverted (an ancestor scaled flat): the inverse would silently
// be the identity and hit the wrong place.
bool ToLocal(const Ray& r, const Mat4& model, LocalRay& lr) {
    lr.model = model;
    const float* m = model.m;
    // Determinant of the upper 3x3 block, computed in double. For example, a uniform scale of 1e-9
    // gives 1e-27, which is below 1e-24 and is rejected.
    double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                 double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                 double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-24) return false;
    Mat4 inv = m_inverse(model);
    lr.ray.origin = m_mulPt(inv, r.origin);
    lr.ray.dir = m_mulDir(inv, r.dir);
    return true;
}

bool ToLocal(const Ray& r, const Entity& e, LocalRay& lr) { return ToLocal(r, EntityModelMatrix(e), lr); }

// Cheap early out before inverting anything: the sphere around the local
// box (centred on the origin) after the world matrix, against the ray.
bool BoundingSphereMayHit(const Ray& r, const Mat4& model, Vec3 half) {
    const float* m = model.m;
    // Each sum is the squared length of one basis column, that is, the squared scale along that
    // axis. The largest one times |half|^2 bounds every box corner under any rotation. Example:
    // half (0.5,0.5,0.5) and scale (2,1,1) give sx = 4 and radius2 = 0.75 * 4 = 3.
    float sx = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    float sy = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
    float sz = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
    float radius2 = half.dot(half) * std::max({sx, sy, sz});
    // Columns 12..14 hold the translation, which is the box centre. along is its projection on the
    // ray and d2 is its squared distance from the ray line, which holds only when r.dir has unit
    // length.
    Vec3 v = Vec3(m[12], m[13], m[14]) - r.origin;
    float along = v.dot(r.dir);
    float d2 = v.dot(v) - along * along;
    // The 1.0001 factor and the 1e-6 term are slack, so a ray grazing the sphere is not lost to
    // rounding.
    if (!(d2 <= radius2 * 1.0001f + 1e-6f)) return false;  // NaN: no hit
    // Entirely behind the ray's origin.
    return !(along < 0.0f && along * along > radius2 * 1.0001f + 1e-6f);
}

// Declared here so that the namespace below can define it after the public RayEntity.
bool PrimitiveTriangles(const Ray& r, const LocalRay& lr, int shape, float& t);

// Distance along the world ray of a point given by the local ray parameter.
float WorldDistance(const Ray& world, const LocalRay& lr, float u) {
    // Maps the local hit point back through the world matrix and measures it along the world ray,
    // so every entity's t is on the same scale.
    Vec3 wp = m_mulPt(lr.model, lr.ray.origin + lr.ray.dir * u);
    return (wp - world.origin).dot(world.dir);
}

// Any shape outside 0..5 falls back to shape 0 before it is used to index the per-shape tables.
int ClampPrimitiveShape(int shape) { return (shape < 0 || shape > 5) ? 0 : shape; }

} // namespace

// Half extents are centred on the local origin, and the default is the unit box of ±0.5. A custom
// mesh gets a fixed ±2 box here, not its model's own bounds.
void MeshLocalBounds(int meshType, Vec3& bmin, Vec3& bmax) {
    Vec3 h(0.5f, 0.5f, 0.5f);
    switch (meshType) {
    case MeshShape_Torus: h = Vec3(0.65f, 0.18f, 0.65f); break;
    case MeshShape_Plane: h = Vec3(5.0f, 0.05f, 5.0f); break;
    case MeshShape_Custom: h = Vec3(2.0f, 2.0f, 2.0f); break;
    default: break;
    }
    bmin = -h;
    bmax = h;
}

void BuildPrimitivePickVerts(int meshType, std::vector<V3>& out) {
    out.clear();
    // Same generators and parameters as the render meshes.
    GenPrimitiveShape(out, ClampPrimitiveShape(meshType));
}

// Each shape's vertex list is built on its first request and kept in static storage. The returned
// reference therefore stays valid for later calls, and consecutive triples of vertices form the
// triangles.
const std::vector<V3>& PrimitivePickVerts(int meshType) {
    static std::vector<V3> cache[kPrimitiveShapeCount];
    static bool built[kPrimitiveShapeCount] = {};
    int s = ClampPrimitiveShape(meshType);
    if (!built[s]) {
        BuildPrimitivePickVerts(s, cache[s]);
        built[s] = true;
    }
    return cache[s];
}

// This is a box-only test. t comes straight from the local ray, without the WorldDistance mapping
// that the triangle tests apply.
bool RayEntity(const Ray& r, const Entity& e, float& t) {
    if (!TransformUsable(e)) return false;
    int shape = e.mesh.shape;
    // Shapes outside 0..6 use shape 0's bounds.
    if (shape < 0 || shape > 6) shape = 0;
    Vec3 bmin, bmax;
    MeshLocalBounds(shape, bmin, bmax);
    LocalRay lr;
    if (!ToLocal(r, e, lr)) return false;
    return RayAABB(lr.ray, bmin, bmax, t);
}

namespace {

bool PrimitiveTriangles(const Ray& r, const LocalRay& lr, int shape, float& t) {
    Vec3 bmin, bmax;
    MeshLocalBounds(shape, bmin, bmax);
    float boxT = 0.0f;
    // A miss on the local box skips every triangle; boxT itself is not used.
    if (!RayAABB(lr.ray, bmin, bmax, boxT)) return false;
    const std::vector<V3>& verts = PrimitivePickVerts(shape);
    bool found = false;
    float best = FLT_MAX;
    // i + 2 < size stops at the last full triple. With 7 vertices, triangles start at 0 and 3, and
    // vertex 6 is ignored.
    for (size_t i = 0; i + 2 < verts.size(); i += 3) {
        const float* a = verts[i].pos;
        const float* b = verts[i + 1].pos;
        const float* c = verts[i + 2].pos;
        float u = 0.0f;
        if (!RayTriangleMT(lr.ray, Vec3(a[0], a[1], a[2]), Vec3(b[0], b[1], b[2]), Vec3(c[0], c[1], c[2]), u))
            continue;
        float wt = WorldDistance(r, lr, u);
        // Negative distances are hits behind the ray origin. Among the rest, the nearest is kept.
        if (wt >= 0.0f && wt < best) {
            best = wt;
            found = true;
        }
    }
    if (found) t = best;
    return found;
}

// Primitive triangles, else the local box: the mesh part of a viewport pick
// with the world matrix computed and inverted once.
bool PrimitiveOrBox(const Ray& r, const Entity& e, float& t, int& priority) {
    if (!TransformUsable(e)) return false;
    int boxShape = e.mesh.shape;
    if (boxShape < 0 || boxShape > 6) boxShape = 0;
    Vec3 bmin, bmax;
    MeshLocalBounds(boxShape, bmin, bmax);
    const Mat4 model = EntityModelMatrix(e);
    if (!BoundingSphereMayHit(r, model, bmax)) return false;
    LocalRay lr;
    if (!ToLocal(r, model, lr)) return false;
    if (PrimitiveTriangles(r, lr, ClampPrimitiveShape(e.mesh.shape), t)) {
        priority = kPickPriorityPrimitive;
        return true;
    }
    // Reached when the box is hit but no triangle is. t is then the local box parameter and gets
    // the lower box priority.
    if (RayAABB(lr.ray, bmin, bmax, t)) {
        priority = kPickPriorityBox;
        return true;
    }
    return false;
}

} // namespace

// Triangles only: this version has no bounding-sphere early out and no box fallback.
bool RayPrimitiveEntityExact(const Ray& r, const Entity& e, float& t) {
    if (!TransformUsable(e)) return false;
    LocalRay lr;
    if (!ToLocal(r, e, lr)) return false;
    return PrimitiveTriangles(r, lr, ClampPrimitiveShape(e.mesh.shape), t);
}

bool RayImportedModelExact(const Ray& r, const Entity& e, const PickModelView& model, float& t) {
    if (!TransformUsable(e)) return false;
    LocalRay lr;
    if (!ToLocal(r, e, lr)) return false;
    // The negated >= also rejects a NaN length, not only a direction that inverted to near zero.
    if (!(lr.ray.dir.len() >= 1e-8f)) return false;
    float boxT = 0.0f;
    if (!RayAABB(lr.ray, model.boundsMin, model.boundsMax, boxT)) return false;

    auto pos = [&](uint32_t i) {
        // A stride below 3 counts as packed xyz. With a stride of 8, vertex 2 starts at float 16.
        const float* p = model.positions + size_t(i) * size_t(std::max(3, model.positionStride));
        return Vec3(p[0], p[1], p[2]);
    };
    bool found = false;
    float best = FLT_MAX;
    for (int32_t si = 0; si < model.submeshCount; ++si) {
        const PickSubmesh& sm = model.submeshes[si];
        // Parts that the renderer would not draw for this entity, and parts with no indices, are
        // skipped.
        if (!ImportedPartMatchesRenderer(e.mesh, sm.nodeIndex, sm.materialIndex) || sm.indexCount <= 0) continue;
        float sbt = 0.0f;
        if (!RayAABB(lr.ray, sm.boundsMin, sm.boundsMax, sbt)) continue;
        int64_t begin = std::max<int64_t>(0, sm.firstIndex);
        // The range is clamped to the model's index buffer. Example: firstIndex 90, indexCount 30
        // and a model indexCount of 100 give end 100, so triangles start at 90, 93 and 96.
        int64_t end = std::min<int64_t>(model.indexCount, int64_t(sm.firstIndex) + int64_t(sm.indexCount));
        if (!model.positions || !model.indices) continue;
        for (int64_t k = begin; k + 2 < end; k += 3) {
            uint32_t i0 = model.indices[k], i1 = model.indices[k + 1], i2 = model.indices[k + 2];
            uint32_t limit = uint32_t(std::max(0, model.positionCount));
            // A triangle that refers past positionCount is skipped, not read.
            if (i0 >= limit || i1 >= limit || i2 >= limit) continue;
            float u = 0.0f;
            if (!RayTriangleMT(lr.ray, pos(i0), pos(i1), pos(i2), u)) continue;
            float wt = WorldDistance(r, lr, u);
            if (wt >= 0.0f && wt < best) {
                best = wt;
                found = true;
            }
        }
    }
    if (!found) {
        // Models without usable triangles (or rays that slip between them)
        // still pick through the boxes of the parts they draw.
        for (int32_t si = 0; si < model.submeshCount; ++si) {
            const PickSubmesh& sm = model.submeshes[si];
            if (!ImportedPartMatchesRenderer(e.mesh, sm.nodeIndex, sm.materialIndex)) continue;
            float sbt = 0.0f;
            if (!RayAABB(lr.ray, sm.boundsMin, sm.boundsMax, sbt)) continue;
            // sbt is where the local ray enters the part's box. It is mapped to the world ray like
            // a triangle hit.
            float wt = WorldDistance(r, lr, sbt);
            if (wt >= 0.0f && wt < best) {
                best = wt;
                found = true;
            }
        }
    }
    if (found) t = best;
    return found;
}

bool RayImportedEntityExact(const Ray& r, const Entity& e, float& t) {
    // Only a custom shape with a non-empty model path has a model to test.
    if (e.mesh.shape != MeshShape_Custom || e.mesh.modelPath[0] == '\0') return false;
    PickModelView model;
    if (!g_pickModelProvider || !g_pickModelProvider(e.mesh.modelPath, model)) return false;
    return RayImportedModelExact(r, e, model, t);
}

// Sets priority to 0 first. An imported model returns its exact result. A primitive tries
// triangles, then its box. Only when the mesh is missed or absent does the screen circle apply.
bool RayEntityViewportPick(const Ray& r, const Entity& e, float mouseX, float mouseY, float& t, int& priority) {
    priority = 0;
    bool hit = false;
    if (e.hasMesh && e.mesh.visible) {
        if (e.mesh.shape == MeshShape_Custom && e.mesh.modelPath[0] != '\0') {
            // An imported model that is missed returns false at once, even if the entity also has
            // a light or camera.
            if (!RayImportedEntityExact(r, e, t)) return false;
            priority = kPickPriorityImported;
            return true;
        }
        hit = PrimitiveOrBox(r, e, t, priority);
    }
    if (!hit && (e.hasCamera || e.hasLight || e.hasCollider || e.hasAudio || e.hasParticles)) {
        Vec3 wp = EntityWorldPos(e);
        ImVec2 sp;
        if (Finite(wp) && WorldToScreen(wp, sp)) {
            // A collider gets its own radius and everything else shares one, both in screen pixels
            // around the projected position.
            float radius = e.hasCollider ? kPickRadiusCollider : kPickRadiusOther;
            float dx = sp.x - mouseX, dy = sp.y - mouseY;
            if (dx * dx + dy * dy <= radius * radius) {
                // The entity's position projected onto the ray serves as the depth of a
                // screen-circle hit. Positions behind the ray origin are dropped.
                float wt = (wp - r.origin).dot(r.dir);
                if (wt >= 0.0f) {
                    t = wt;
                    priority = kPickPriorityScreenRadius;
                    hit = true;
                }
            }
        }
    }
    return hit;
}

// Skips disabled entities. On a miss it writes id -1 and t 0.
bool PickEntityAtViewportPoint(float x, float y, int& id, float& t) {
    const WorldMatrixReadScope readOnly;
    Ray ray = ScreenToRay(x, y);
    float bestT = FLT_MAX;
    int bestId = -1, bestDepth = -1, bestPriority = -1;
    for (const Entity& e : g_ents) {
        if (!e.enabled) continue;
        float et = 0.0f;
        int priority = 0;
        if (!RayEntityViewportPick(ray, e, x, y, et, priority)) continue;
        int depth = EntityHierarchyDepth(e.id);
        // A custom mesh with a material slot outranks an equal hit at the same depth.
        if (e.mesh.shape == MeshShape_Custom && e.mesh.importedMaterialSlot >= 0) priority += 1;
        // More than kPickTieDistance nearer always wins. Inside the tie band, the deeper entity in
        // the hierarchy wins, then the higher priority. The winner's t becomes bestT, so later
        // ties are measured against it.
        bool closer = et < bestT - kPickTieDistance;
        bool tie = std::fabs(et - bestT) <= kPickTieDistance;
        if (closer || (tie && (depth > bestDepth || (depth == bestDepth && priority > bestPriority)))) {
            bestT = et;
            bestId = e.id;
            bestDepth = depth;
            bestPriority = priority;
        }
    }
    if (bestId < 0) {
        id = -1;
        t = 0.0f;
        return false;
    }
    id = bestId;
    t = bestT;
    return true;
}
