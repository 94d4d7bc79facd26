/*
 * Turns scene entities and engine settings into the numbers the renderer uploads: light slots, the
 * lighting environment, the shadow light's matrix and camera views. Each value read from a scene
 * or setting is first made finite and clamped, with the type's default or a fixed value as
 * fallback. A bad value in a file therefore never reaches a uniform as NaN or out of range. Camera
 * views are built through MakeView, which composes view and projection and marks the result usable
 * only when their product is finite.
 */
#include "editor/render/RenderMath.h"

#include "editor/legacy/play/Behaviours.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3 FiniteVec(const Vec3& v, const Vec3& fallback) { return IsFinite(v) ? v : fallback; }

// A colour channel from a file: finite and not negative. Values above 1 are
// kept (a light may be brighter than white).
float Channel(float v, float fallback) { return std::max(FiniteOr(v, fallback), 0.0f); }

// Each channel goes through Channel with its own default. For example, {NaN, -0.5, 3} with
// defaults {0.2, 0.3, 0.4} gives (0.2, 0, 3).
Vec3 Colour3(const float (&c)[3], const float (&def)[3]) {
    return Vec3(Channel(c[0], def[0]), Channel(c[1], def[1]), Channel(c[2], def[2]));
}


CameraView MakeView(Vec3 eye, Vec3 forward, Vec3 up, float fov, float aspect, float nearZ, float farZ) {
    CameraView v;
    v.eye = eye;
    v.view = m_lookAt(eye, eye + forward, up);
    v.proj = m_perspective(fov, aspect, nearZ, farZ);
    v.viewProj = m_mul(v.proj, v.view);
    // ok covers the whole chain: a degenerate forward or up vector, or a bad projection, shows up
    // as a non-finite viewProj.
    v.ok = IsFinite(v.viewProj);
    return v;
}

} // namespace

Vec3 LightForward(const Entity& e) {
    const Vec3& r = e.transform.rotation;
    // A non-finite rotation falls back to the unrotated direction, straight down -Z.
    if (!IsFinite(r)) return Vec3(0, 0, -1);
    return QuatRotate(QuatFromEuler(r.x, r.y, r.z), Vec3(0, 0, -1)).norm();
}

// Slots fill in entity order until the limit is reached. maxLights is clamped to
// 1..kMaxLightSlots, so out needs room for at least one slot even when maxLights is 0 or negative.
int CollectLightSlots(const std::vector<Entity>& ents, int maxLights, LightSlot* out) {
    const int limit = std::clamp(maxLights, 1, kMaxLightSlots);
    const Light def;
    int n = 0;
    for (const Entity& e : ents) {
        if (n >= limit) break;
        if (!e.enabled || !e.hasLight) continue;
        const Light& l = e.light;
        LightSlot& s = out[n++];
        s.type = l.type;
        s.pos = FiniteVec(e.transform.position, Vec3(0, 0, 0));
        s.dir = LightForward(e);
        s.color = Vec3(Channel(l.color.x, 1), Channel(l.color.y, 1), Channel(l.color.z, 1));
        s.intensity = ClampFinite(l.intensity, 0.0f, 250.0f, def.intensity);
        s.range = ClampFinite(l.range, 0.1f, 500.0f, def.range);
        const float angle = ClampFinite(l.spotAngle, 1.0f, 179.0f, def.spotAngle);
        // Stores the cosine of half the cone angle: a 60-degree spot gives cos 30° ≈ 0.866. The
        // 1..179 clamp keeps the half-angle within 0.5..89.5 degrees.
        s.spotCos = std::cos(angle * 0.5f * kPi / 180.0f);
        s.spotSoft = ClampFinite(l.spotSoftness, 0.001f, 1.0f, def.spotSoftness);
    }
    return n;
}

LightingEnv CurrentLightingEnv() {
    const EngineRenderSettings def;
    LightingEnv env;
    const float s = ClampFinite(g_ambientStrength, 0.0f, 2.0f, 0.1f);
    // Blue is 12% stronger than red and green: a strength of 0.1 gives (0.1, 0.1, 0.112).
    env.ambient = Vec3(s, s, 1.12f * s);
    env.exposure = ClampFinite(g_lightingExposure, 0.01f, 8.0f, 1.15f);
    env.skyTop = Colour3(g_engine.skyTopColor, def.skyTopColor);
    env.skyHorizon = Colour3(g_engine.skyHorizonColor, def.skyHorizonColor);
    env.fogColor = Colour3(g_engine.fogColor, def.fogColor);
    env.fogDensity = ClampFinite(g_engine.fogDensity, 0.0f, 0.2f, def.fogDensity);
    env.shadowSoftness = ClampFinite(g_engine.shadowSoftness, 0.0f, 1.0f, def.shadowSoftness);
    env.ambientOcclusion = ClampFinite(g_engine.ambientOcclusion, 0.0f, 1.0f, def.ambientOcclusion);
    env.bloomIntensity = ClampFinite(g_engine.bloomIntensity, 0.0f, 2.0f, def.bloomIntensity);
    env.contactShadowStrength = ClampFinite(g_engine.contactShadowStrength, 0.0f, 1.0f, def.contactShadowStrength);
    return env;
}

Vec3 ShadowLightDirection(const std::vector<Entity>& ents) {
    for (const Entity& e : ents) {
        // The first enabled directional light in entity order decides. With none, the result is
        // the fixed slanted direction that ShadowLightViewProj also falls back to.
        if (e.enabled && e.hasLight && e.light.type == LightType_Directional) return LightForward(e);
    }
    return Vec3(0.5f, -1.0f, -0.3f);
}

// An eye 66 units from the centre with an extent of 38.4 gives 104.4; any sum under 100 becomes
// 100.
float ShadowFarPlane(float eyeDistance, float extent) { return std::max(100.0f, eyeDistance + extent); }

Mat4 ShadowLightViewProj(Vec3 dir, Vec3 centre, float shadowDistance) {
    if (!IsFinite(dir) || dir.len() < 1e-6f) dir = Vec3(0.5f, -1.0f, -0.3f);
    if (!IsFinite(centre)) centre = Vec3(0, 1, 0);
    const float sd = ClampFinite(shadowDistance, 10.0f, 500.0f, 120.0f);
    // With the default distance of 120, the light sits max(30, 66) = 66 units back along dir from
    // the centre.
    const float dist = std::max(30.0f, sd * 0.55f);
    const Vec3 eye = centre - dir * dist;
    // lookAt has no defined sideways axis when up is parallel to the view direction, so a
    // near-vertical light uses +X as up.
    const Vec3 up = std::fabs(dir.norm().y) > 0.999f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Mat4 view = m_lookAt(eye, centre, up);

    // The box must reach past the orbit centre by its own extent, or large
    // shadow distances push the casters behind the far plane and the
    // shadows vanish; 100 stays the floor for small distances.
    const float extent = std::max(18.0f, sd * 0.32f);
    const float nearZ = 0.1f;
    // dir is not normalised here, so the eye's true distance from the centre is dist times its
    // length.
    const float farZ = ShadowFarPlane(dist * dir.len(), extent);
    Mat4 proj;
    // Builds an orthographic box: x and y span -extent..extent (±38.4 at the default distance),
    // and m[10] and m[14] map depth near..far onto -1..1.
    proj.m[0] = 1.0f / extent;
    proj.m[5] = 1.0f / extent;
    proj.m[10] = -2.0f / (farZ - nearZ);
    proj.m[11] = 0.0f;
    proj.m[14] = -(farZ + nearZ) / (farZ - nearZ);
    proj.m[15] = 1.0f;
    return m_mul(proj, view);
}

CameraView CameraEntityView(const Entity& cam, int w, int h) {
    CameraView none;
    if (w <= 0 || h <= 0) return none;
    const Camera def;
    const float fov = ClampFinite(cam.camera.fov, 1.0f, 179.0f, def.fov);
    const float nearZ = ClampFinite(cam.camera.nearPlane, 0.001f, 10.0f, def.nearPlane);
    float farZ = ClampFinite(cam.camera.farPlane, 10.0f, 10000.0f, def.farPlane);
    // Both clamps allow near 10 and far 10 together; far then becomes 20, so the projection keeps
    // a non-zero depth range.
    if (farZ <= nearZ) farZ = nearZ * 2.0f;

    // The camera looks the way the game looks through it (yaw 90 = +X, its
    // parents' rotation and its roll included), so the preview shows what
    // play will show.
    const GameCameraPose pose = GameCameraWorldPose(cam);
    if (!pose.ok) return none;
    // The aspect is width over height, so a 1280x720 target gives about 1.778.
    return MakeView(pose.eye, pose.forward, pose.up, fov, float(w) / float(std::max(1, h)), nearZ, farZ);
}

CameraView GameDirectView(const std::vector<Entity>& ents, int w, int h) {
    CameraView none;
    if (w <= 0 || h <= 0) return none;
    Vec3 eye(0, 2, 5);
    Vec3 forward = (Vec3(0, 1, 0) - eye).norm();
    Vec3 up(0, 1, 0);
    // The first enabled entity with a camera decides. With none, the view looks from (0, 2, 5)
    // toward (0, 1, 0) with a fixed 60-degree field of view, near 0.1 and far 200.
    for (const Entity& e : ents) {
        if (!e.enabled || !e.hasCamera) continue;
        const GameCameraPose pose = GameCameraWorldPose(e);
        eye = pose.ok ? pose.eye : Vec3(0, 0, 0);
        forward = pose.forward;
        up = pose.up;
        break;
    }
    return MakeView(eye, forward, up, 60.0f, float(w) / float(std::max(1, h)), 0.1f, 200.0f);
}

float FocalPixels(const Mat4& proj, int targetHeight) {
    // For a perspective matrix of the usual form, m[5] is the cotangent of half the vertical field
    // of view, so this is pixels per world unit at distance 1. A 90-degree view and 720 rows give
    // 1 × 0.5 × 720 = 360. A non-finite or non-positive result, such as from a zero height, gives
    // 0.
    const float f = proj.m[5] * 0.5f * float(targetHeight);
    return std::isfinite(f) && f > 0.0f ? f : 0.0f;
}

float ClampLineWidth(float width, bool forwardCompatible, float maxWidth) {
    // A non-finite, zero or negative width gives 1. Otherwise a width of 3 gives 3 with a reported
    // maximum of 7 and 2 with a maximum of 2. A forward-compatible context, or a maximum that is
    // non-finite or below 1, limits it to 1.
    if (!std::isfinite(width) || width <= 0.0f) return 1.0f;
    // Wide lines are an error in forward-compatible core contexts (Mesa
    // raises GL_INVALID_VALUE), whatever the reported range says.
    if (forwardCompatible) return std::min(width, 1.0f);
    if (std::isfinite(maxWidth) && maxWidth >= 1.0f) return std::min(width, maxWidth);
    return std::min(width, 1.0f);
}
