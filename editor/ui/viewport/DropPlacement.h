#pragma once
// Where something new goes in the scene, and keeping the camera outside what
// arrived. One rule for every placement (a project file dropped under the
// mouse, a model whose conversion finishes later, an entity made from a
// menu): the surface the ray meets first (exact picking of the meshes in
// the scene), else the ground plane y = 0 within reach, else a few units in
// front of the camera along the ray. No window or GL here.
//
//   PlacementHitForRay(ray, ignore)        the rule itself: ray in, point and surface normal out
//   PlacementPointForRay(ray, ignore)      its point alone
//   RestingPosition(hit, lo, hi, scale)    where a box's centre goes so it rests on the hit
//   PlaceNewEntityAtViewCentre(e)          a created entity: through the view's centre, resting
//   PlacementPointAtViewportPoint(x, y)    through a viewport pixel (the mouse)
//   PlacementPointAtViewCentre(out)        through the viewport's centre (menus, the hierarchy)
//   EntityTreeWorldBounds(rootId, lo, hi)  the world box of an entity and its descendants' meshes
//   FrameEntityTreeIfLarge(rootId)         frames it when it is much larger than the view
//                                          or holds the camera

#include <cstdint>
#include <vector>

#include "editor/legacy/scene/KorvaneMath.h"
#include "editor/ui/viewport/RayMath.h"

// Ground hits farther than this (near the horizon) fall back to the point
// in front of the camera.
constexpr float kPlacementMaxGroundDistance = 200.0f;
constexpr float kPlacementInFrontDistance = 5.0f;

// Where the rule lands: the point, and the normal of what it met (unit,
// facing the ray's origin), or a zero normal for the point in front of the
// camera (nothing to rest on).
struct PlacementHit {
    Vec3 point;
    Vec3 normal;
};

// Entities listed in ignore (and their meshes) are not surfaces.
PlacementHit PlacementHitForRay(const Ray& ray, const std::vector<int32_t>& ignore = {});
// A box [lo, hi] (local, unrotated) scaled by scale, moved out along the
// hit's normal until it touches the surface from outside: the box's origin.
Vec3 RestingPosition(const PlacementHit& hit, const Vec3& lo, const Vec3& hi, const Vec3& scale);
// Puts a newly created root entity where the view's centre meets the scene:
// a mesh rests on the surface (never inside what is there), anything else
// sits at the point, keeping its own offset (a light's height). False, and
// nothing changes, without a viewport.
bool PlaceNewEntityAtViewCentre(Entity& e);

Vec3 PlacementPointForRay(const Ray& ray, const std::vector<int32_t>& ignore = {});
Vec3 PlacementPointAtViewportPoint(float x, float y);
bool PlacementPointAtViewCentre(Vec3& out);

bool EntityTreeWorldBounds(int32_t rootId, Vec3& lo, Vec3& hi);
// True when it moved the camera: the box's centre becomes the orbit centre
// at a distance that shows it whole (within the camera's distance limits).
bool FrameEntityTreeIfLarge(int32_t rootId);
