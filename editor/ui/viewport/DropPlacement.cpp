/*
 * Works out where new scene content lands and moves the camera back when that content would
 * otherwise fill or surround the view. PlacementHitForRay normalises the ray and asks
 * NearestSurface for the first exact mesh hit and SurfaceNormalNear for the way that surface
 * faces. Failing a mesh hit it uses the ground plane, then a fixed point ahead. The view-centre
 * helpers build that ray from g_vpDispW and g_vpDispH through ScreenToRay. RestingPosition and
 * RendererLocalBox turn a hit plus a mesh box into an origin that sits on the surface.
 * EntityTreeWorldBounds feeds FrameEntityTreeIfLarge, which writes the orbit globals and rebuilds
 * the view matrices.
 */
#include "editor/ui/viewport/DropPlacement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Picking.h"

namespace {

// Linear scan; it serves both a caller's ignore list and the visited set in EntityTreeWorldBounds.
bool Ignored(const std::vector<int32_t>& ignore, int32_t id) {
    return std::find(ignore.begin(), ignore.end(), id) != ignore.end();
}

// The nearest exact mesh surface along the ray (boxes and screen radii do
// not count: a dropped thing rests on what is drawn).
bool NearestSurface(const Ray& ray, const std::vector<int32_t>& ignore, float& best) {
    // best stays at FLT_MAX when nothing is hit; the first non-negative hit always replaces it.
    best = FLT_MAX;
    bool found = false;
    for (const Entity& e : g_ents) {
        if (!e.enabled || !e.hasMesh || !e.mesh.visible || Ignored(ignore, e.id)) continue;
        float t = 0.0f;
        const bool hit = e.mesh.shape == MeshShape_Custom ? RayImportedEntityExact(ray, e, t)
                                                          : RayPrimitiveEntityExact(ray, e, t);
        // Hits behind the origin are dropped, and the strict < keeps the earlier entity in g_ents
        // when two surfaces lie at the same distance.
        if (hit && t >= 0.0f && t < best) {
            best = t;
            found = true;
        }
    }
    return found;
}

// The local box a renderer draws: the parts of its model it selects, or its
// primitive's bounds.
bool RendererLocalBox(const MeshRenderer& mr, Vec3& lo, Vec3& hi) {
    // A primitive's box comes from its shape alone, so this path cannot fail.
    if (mr.shape != MeshShape_Custom) {
        MeshLocalBounds(mr.shape, lo, hi);
        return true;
    }
    PickModelView model;
    // An empty model path, no provider, or a provider that cannot supply the model gives false,
    // and callers then treat the renderer as having no box.
    if (!mr.modelPath[0] || !g_pickModelProvider || !g_pickModelProvider(mr.modelPath, model)) return false;
    bool any = false;
    for (int32_t i = 0; i < model.submeshCount; ++i) {
        const PickSubmesh& sm = model.submeshes[i];
        // Submeshes without indices, or not drawn by this renderer, do not count; the first one
        // that counts seeds lo and hi, and later ones widen them per axis.
        if (sm.indexCount <= 0 || !ImportedPartMatchesRenderer(mr, sm.nodeIndex, sm.materialIndex)) continue;
        lo = any ? MinPerAxis(lo, sm.boundsMin) : sm.boundsMin;
        hi = any ? MaxPerAxis(hi, sm.boundsMax) : sm.boundsMax;
        any = true;
    }
    return any;
}

}  // namespace

namespace {

// The surface's normal at the hit, from two neighbouring rays that meet the
// same surfaces (the pickers give distances, not normals). Faces the ray's
// origin; the reverse ray direction when the neighbours miss or meet an edge.
Vec3 SurfaceNormalNear(const Ray& r, float t, const std::vector<int32_t>& ignore) {
    const Vec3 fallback = r.dir * -1.0f;
    // The helper axis is kept away from the ray direction so that the cross products below do not
    // vanish; a nearly vertical ray uses x instead of y.
    const Vec3 side = std::fabs(r.dir.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
    const Vec3 u = r.dir.cross(side).norm();
    const Vec3 v = r.dir.cross(u).norm();
    const Vec3 p = r.origin + r.dir * t;
    const float step = 1e-3f;
    Vec3 q[2];
    const Vec3 offsets[2] = {u, v};
    for (int i = 0; i < 2; ++i) {
        const Ray n{r.origin, (r.dir + offsets[i] * step).norm()};
        float tn = 0.0f;
        // If either neighbour misses, the surface cannot be sampled here.
        if (!NearestSurface(n, ignore, tn)) return fallback;
        q[i] = n.origin + n.dir * tn;
    }
    // p, q[0] and q[1] all lie on the surface, so the cross product of the two edge vectors is
    // perpendicular to it.
    Vec3 normal = (q[0] - p).cross(q[1] - p);
    if (!IsFinite(normal) || normal.len() < 1e-12f) return fallback;
    normal = normal.norm();
    // Flipped to point back towards the ray origin, whatever winding the two samples had.
    if (normal.dot(r.dir) > 0.0f) normal = normal * -1.0f;
    // Neighbours on another face (an edge) give a normal that barely faces the ray.
    return normal.dot(fallback) < 0.05f ? fallback : normal;
}

}  // namespace

PlacementHit PlacementHitForRay(const Ray& ray, const std::vector<int32_t>& ignore) {
    Vec3 dir = ray.dir;
    // A non-finite or zero-length ray has no direction; the result is then the world origin with
    // an up normal, not NaN.
    if (!IsFinite(ray.origin) || !IsFinite(dir) || dir.len() < 1e-6f) return {Vec3(0, 0, 0), Vec3(0, 1, 0)};
    dir = dir.norm();
    const Ray r{ray.origin, dir};
    float t = 0.0f;
    if (NearestSurface(r, ignore, t)) return {r.origin + r.dir * t, SurfaceNormalNear(r, t, ignore)};
    Vec3 ground;
    // The y = 0 plane counts only within kPlacementMaxGroundDistance of the origin.
    if (RayPlane(r, Vec3(0, 1, 0), Vec3(0, 0, 0), ground) && (ground - r.origin).len() <= kPlacementMaxGroundDistance)
        return {ground, Vec3(0, 1, 0)};
    // A zero normal makes RestingPosition return this point unchanged.
    return {r.origin + r.dir * kPlacementInFrontDistance, Vec3(0, 0, 0)};
}

Vec3 PlacementPointForRay(const Ray& ray, const std::vector<int32_t>& ignore) {
    return PlacementHitForRay(ray, ignore).point;
}

Vec3 RestingPosition(const PlacementHit& hit, const Vec3& lo, const Vec3& hi, const Vec3& scale) {
    const float n[3] = {hit.normal.x, hit.normal.y, hit.normal.z};
    const float l[3] = {lo.x * scale.x, lo.y * scale.y, lo.z * scale.z};
    const float h[3] = {hi.x * scale.x, hi.y * scale.y, hi.z * scale.z};
    // The box's lowest extent along the normal: its corner that touches the surface.
    float lowest = 0.0f;
    // Example: normal (0,1,0), box [-0.5,0.5] on each axis and scale 2 give l = -1 and h = 1; only
    // y counts, so lowest = min(-1, 1) = -1 and p = point + (0,1,0). The centre sits one unit up
    // and the bottom face touches the surface.
    for (int i = 0; i < 3; ++i) lowest += std::min(n[i] * l[i], n[i] * h[i]);
    const Vec3 p = hit.point - hit.normal * lowest;
    return IsFinite(p) ? p : hit.point;
}

bool PlaceNewEntityAtViewCentre(Entity& e) {
    if (g_vpDispW <= 0 || g_vpDispH <= 0) return false;
    // The entity's own id is ignored, so it never lands on its own mesh.
    const PlacementHit hit = PlacementHitForRay(ScreenToRay(float(g_vpDispW) * 0.5f, float(g_vpDispH) * 0.5f), {e.id});
    if (!IsFinite(hit.point)) return false;
    Vec3 lo, hi;
    // A mesh with a box and a finite scale rests on the surface. Anything else has the hit added
    // to its current position, which keeps an offset such as a light's height.
    if (e.hasMesh && RendererLocalBox(e.mesh, lo, hi) && IsFinite(e.transform.scale))
        e.transform.position = RestingPosition(hit, lo, hi, e.transform.scale);
    else
        e.transform.position = hit.point + e.transform.position;
    return true;
}

Vec3 PlacementPointAtViewportPoint(float x, float y) { return PlacementPointForRay(ScreenToRay(x, y)); }

bool PlacementPointAtViewCentre(Vec3& out) {
    if (g_vpDispW <= 0 || g_vpDispH <= 0) return false;
    out = PlacementPointAtViewportPoint(float(g_vpDispW) * 0.5f, float(g_vpDispH) * 0.5f);
    return IsFinite(out);
}

bool EntityTreeWorldBounds(int32_t rootId, Vec3& lo, Vec3& hi) {
    bool any = false;
    std::vector<int32_t> stack{rootId};
    std::vector<int32_t> seen;
    while (!stack.empty()) {
        const int32_t id = stack.back();
        stack.pop_back();
        const Entity* e = GetEnt(id);
        // Missing or disabled entities are skipped before their children are pushed, so a disabled
        // entity hides its whole subtree. seen stops a repeated child or a cycle from being walked
        // twice.
        if (!e || !e->enabled || Ignored(seen, id)) continue;
        seen.push_back(id);
        for (int32_t c : e->children) stack.push_back(c);
        Vec3 blo, bhi;
        if (!e->hasMesh || !e->mesh.visible || !RendererLocalBox(e->mesh, blo, bhi)) continue;
        const Mat4 m = EntityModelMatrix(*e);
        if (!IsFinite(m)) continue;
        // Bits of c choose hi or lo per axis (1 for x, 2 for y, 4 for z); for example, c = 5 is
        // (hi.x, lo.y, hi.z). Transforming all eight corners bounds the rotated box.
        for (int c = 0; c < 8; ++c) {
            const Vec3 corner(c & 1 ? bhi.x : blo.x, c & 2 ? bhi.y : blo.y, c & 4 ? bhi.z : blo.z);
            const Vec3 w = m_mulPt(m, corner);
            if (!IsFinite(w)) continue;
            lo = any ? MinPerAxis(lo, w) : w;
            hi = any ? MaxPerAxis(hi, w) : w;
            any = true;
        }
    }
    return any;
}

bool FrameEntityTreeIfLarge(int32_t rootId) {
    Vec3 lo, hi;
    if (!EntityTreeWorldBounds(rootId, lo, hi)) return false;
    const Vec3 centre = (lo + hi) * 0.5f;
    const float radius = (hi - lo).len() * 0.5f;
    const Vec3 eye = EditorCameraEye();
    const float halfFov = kCamFovDeg * 0.5f * kDegToRad;
    const float distance = (eye - centre).len();
    const bool inside = eye.x >= lo.x && eye.x <= hi.x && eye.y >= lo.y && eye.y <= hi.y && eye.z >= lo.z && eye.z <= hi.z;
    // "Much larger": more than twice the height the view shows at its distance.
    const bool large = radius > 2.0f * distance * std::tan(halfFov);
    // With kCamFovDeg 60, tan(30°) ≈ 0.577. At distance 10 a box counts as large once its radius
    // exceeds about 11.5.
    if (!inside && !large) return false;
    g_camTarg = centre;
    // radius / sin(halfFov) is the distance at which a sphere of that radius just fits the view,
    // and 1.1 adds margin. For example, radius 10 gives 10 / 0.5 * 1.1 = 22.
    g_camDist = std::clamp(radius / std::sin(halfFov) * 1.1f, kCamDistMin, kCamDistMax);
    // Matching the target keeps a running transition from pulling the distance back.
    g_camDistTarget = g_camDist;
    RecomputeViewMatrices();
    return true;
}
