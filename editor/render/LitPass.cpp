/*
 * Sends the lit program's per-frame lighting and per-draw material state, and issues lit and unlit
 * mesh draws. Built-in shapes are drawn singly or instanced; imported models are drawn through
 * g_drawImportedPartsFn. A pass brackets its draws with BeginLitPassState and EndLitPassState.
 * Between the two, s_cache remembers uniform values and texture bindings, so SendMaterial, SendLit
 * and BindTexUnit skip repeats. Lighting locations are kept per program in two alternating sets,
 * and the last lighting upload is kept so the instanced variant receives it when a pass first
 * switches to it.
 */
#include "editor/render/LitPass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/GL.h"
#include "editor/render/InstanceData.h"
#include "editor/render/Meshes.h"
#include "editor/render/Programs.h"
#include "editor/render/ShadowMap.h"

// While this is null, every imported model counts as failed and is remembered in
// g_failedModelLoads.
DrawImportedPartsFn g_drawImportedPartsFn = nullptr;
// Incremented once for each texture request that resolved to 0; nothing in this file resets it.
uint64_t g_litPassMissingTextures = 0;
LoadFailureMemo g_failedModelLoads;

namespace {

// Locations of the per-frame lighting uniforms, looked up on the first
// upload after the lit program was (re)created; -2 = not looked up yet.
struct LightingLocations {
    unsigned program = 0;
    int ambientColor = -2, exposure = -2, skyTop = -2, skyHorizon = -2, fogColor = -2, fogDensity = -2,
        shadowSoftness = -2, ambientOcclusion = -2, bloomIntensity = -2, contactShadowStrength = -2,
        lightCount = -2;
    int type[kMaxLightSlots], pos[kMaxLightSlots], dir[kMaxLightSlots], color[kMaxLightSlots],
        intensity[kMaxLightSlots], range[kMaxLightSlots], spotCos[kMaxLightSlots], spotSoft[kMaxLightSlots];
};
// One set for each variant of the lit program (plain and instanced).
LightingLocations s_lightSets[2];
int s_lightNextSlot = 0;

// Fills the set at s_lightNextSlot and then flips the index. With the plain and instanced variants
// both in use, each keeps its own set, and a lookup for a third program overwrites the one filled
// less recently.
LightingLocations& LookupLightingLocations() {
    const unsigned p = g_shader;
    LightingLocations& s_light = s_lightSets[s_lightNextSlot];
    s_lightNextSlot = 1 - s_lightNextSlot;
    s_light.program = p;
    s_light.ambientColor = glGetUniformLocation(p, "uAmbientColor");
    s_light.exposure = glGetUniformLocation(p, "uExposure");
    s_light.skyTop = glGetUniformLocation(p, "uSkyTopColor");
    s_light.skyHorizon = glGetUniformLocation(p, "uSkyHorizonColor");
    s_light.fogColor = glGetUniformLocation(p, "uFogColor");
    s_light.fogDensity = glGetUniformLocation(p, "uFogDensity");
    s_light.shadowSoftness = glGetUniformLocation(p, "uShadowSoftness");
    s_light.ambientOcclusion = glGetUniformLocation(p, "uAmbientOcclusion");
    s_light.bloomIntensity = glGetUniformLocation(p, "uBloomIntensity");
    s_light.contactShadowStrength = glGetUniformLocation(p, "uContactShadowStrength");
    s_light.lightCount = glGetUniformLocation(p, "uLightCount");
    char name[64];
    for (int i = 0; i < kMaxLightSlots; ++i) {
        std::snprintf(name, sizeof name, "uLightType[%d]", i);
        s_light.type[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightPos[%d]", i);
        s_light.pos[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightDir[%d]", i);
        s_light.dir[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightColor[%d]", i);
        s_light.color[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightIntensity[%d]", i);
        s_light.intensity[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightRange[%d]", i);
        s_light.range[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightSpotCos[%d]", i);
        s_light.spotCos[i] = glGetUniformLocation(p, name);
        std::snprintf(name, sizeof name, "uLightSpotSoft[%d]", i);
        s_light.spotSoft[i] = glGetUniformLocation(p, name);
    }
    return s_light;
}

// A set matches by program name, and lightCount no longer -2 marks it as filled;
// glGetUniformLocation gives -1 for absent uniforms, never -2.
LightingLocations& LightingLocationsOfCurrentProgram() {
    for (LightingLocations& set : s_lightSets) {
        if (set.program == g_shader && set.lightCount != -2) return set;
    }
    return LookupLightingLocations();
}

// The last lighting a pass uploaded, for the instanced variant when a pass
// first switches to it.
struct LightingUpload {
    Vec3 eye;
    LightingEnv env;
    LightSlot slots[kMaxLightSlots];
    int n = 0;
};
// Written by UploadLightingWith on every call, and replayed by UseInstancedLitProgram.
LightingUpload s_lastLighting;

void Uniform3(int loc, const Vec3& v) {
    if (loc >= 0) glUniform3f(loc, v.x, v.y, v.z);
}
void Uniform1f(int loc, float v) {
    if (loc >= 0) glUniform1f(loc, v);
}
void Uniform1i(int loc, int v) {
    if (loc >= 0) glUniform1i(loc, v);
}

void DrawShapeTriangles(int shape) {
    // Out-of-range shape indices draw shape 0; a shape with no geometry draws nothing. The VAO is
    // left bound.
    if (shape < 0 || shape >= kPrimitiveShapeCount) shape = 0;
    const ShapeGeo& geo = g_shapes[shape];
    if (!geo.vao || geo.count <= 0) return;
    glBindVertexArray(geo.vao);
    glDrawArrays(GL_TRIANGLES, 0, geo.count);
}

// What the lit program and texture units hold during one lit pass, so the
// per-draw material set-up only sends what changed (state changes cost far
// more than the draws themselves under a software rasteriser). Valid only
// between BeginLitPassState and EndLitPassState; outside a pass everything is
// sent as asked.
struct LitStateCache {
    bool valid = false;
    unsigned program = 0;
    bool haveMaterial = false;
    float color[4] = {};
    float metallic = 0, roughness = 0, emissive[3] = {}, normalScale = 0, heightScale = 0;
    int use[6] = {};
    int lit = -1;
    unsigned tex[8] = {};
    bool texKnown[8] = {};
    bool samplerSet[8] = {};
    bool instancedReady = false;  // the instanced variant has this pass's lighting
};
LitStateCache s_cache;

// If the current program differs from the one the cache tracks, the cache is ignored and every
// value is sent.
bool CacheOn() { return s_cache.valid && s_cache.program == g_shader; }

void SendLit(int lit) {
    if (CacheOn() && s_cache.lit == lit) return;
    Uniform1i(g_uLit, lit);
    s_cache.lit = lit;
}

void SendMaterial(const float color[4], float metallic, float roughness, const float emissive[3], float normalScale,
                  float heightScale, const int use[6]) {
    // Values are compared only once a material has been sent since the pass began or since the
    // last program switch; until then everything is sent. A NaN never compares equal, so it is
    // always resent.
    const bool on = CacheOn() && s_cache.haveMaterial;
    LitStateCache& c = s_cache;
    if (!on || c.color[0] != color[0] || c.color[1] != color[1] || c.color[2] != color[2] || c.color[3] != color[3]) {
        if (g_uMatColor >= 0) glUniform4f(g_uMatColor, color[0], color[1], color[2], color[3]);
    }
    if (!on || c.metallic != metallic) Uniform1f(g_uMatMetallic, metallic);
    if (!on || c.roughness != roughness) Uniform1f(g_uMatRoughness, roughness);
    if (!on || c.emissive[0] != emissive[0] || c.emissive[1] != emissive[1] || c.emissive[2] != emissive[2]) {
        if (g_uMatEmissive >= 0) glUniform3f(g_uMatEmissive, emissive[0], emissive[1], emissive[2]);
    }
    if (!on || c.normalScale != normalScale) Uniform1f(g_uNormalScale, normalScale);
    if (!on || c.heightScale != heightScale) Uniform1f(g_uHeightScale, heightScale);
    const int locs[6] = {g_uUseAlbedoMap, g_uUseNormalMap, g_uUseMRMap, g_uUseAOMap, g_uUseEmissiveMap, g_uUseHeightMap};
    for (int i = 0; i < 6; ++i) {
        if (!on || c.use[i] != use[i]) Uniform1i(locs[i], use[i]);
    }
    // The stored values are updated even when the cache is off; BeginLitPassState discards them.
    for (int i = 0; i < 4; ++i) c.color[i] = color[i];
    c.metallic = metallic;
    c.roughness = roughness;
    for (int i = 0; i < 3; ++i) c.emissive[i] = emissive[i];
    c.normalScale = normalScale;
    c.heightScale = heightScale;
    for (int i = 0; i < 6; ++i) c.use[i] = use[i];
    c.haveMaterial = true;
}

bool IsImportedRenderer(const MeshRenderer& mr) { return mr.shape == MeshShape_Custom && mr.modelPath[0] != '\0'; }

// Non-finite values become the fallback, and negative values become 0.
float Positive(float v, float fallback) { return std::max(FiniteOr(v, fallback), 0.0f); }

} // namespace

void UploadLighting(Vec3 eye) {
    LightSlot slots[kMaxLightSlots];
    // The slot count is bounded by g_engine.maxLights as passed to CollectLightSlots.
    const int n = CollectLightSlots(g_ents, g_engine.maxLights, slots);
    UploadLightingWith(eye, CurrentLightingEnv(), slots, n);
}

void UploadLightingWith(Vec3 eye, const LightingEnv& env, const LightSlot* slots, int n) {
    // Without the lit program nothing is sent and s_lastLighting keeps the previous upload.
    if (!g_shader) return;
    s_lastLighting.eye = eye;
    s_lastLighting.env = env;
    // Clamping keeps the copy inside slots[kMaxLightSlots]; for example, a negative n copies
    // nothing.
    s_lastLighting.n = std::clamp(n, 0, kMaxLightSlots);
    std::copy(slots, slots + s_lastLighting.n, s_lastLighting.slots);
    const LightingLocations& s_light = LightingLocationsOfCurrentProgram();
    // A non-finite eye leaves the previous camera position in place.
    if (g_uCameraPos >= 0 && IsFinite(eye)) glUniform3f(g_uCameraPos, eye.x, eye.y, eye.z);
    Uniform3(s_light.ambientColor, env.ambient);
    Uniform1f(s_light.exposure, env.exposure);
    Uniform3(s_light.skyTop, env.skyTop);
    Uniform3(s_light.skyHorizon, env.skyHorizon);
    Uniform3(s_light.fogColor, env.fogColor);
    Uniform1f(s_light.fogDensity, env.fogDensity);
    Uniform1f(s_light.shadowSoftness, env.shadowSoftness);
    Uniform1f(s_light.ambientOcclusion, env.ambientOcclusion);
    Uniform1f(s_light.bloomIntensity, env.bloomIntensity);
    Uniform1f(s_light.contactShadowStrength, env.contactShadowStrength);
    n = std::clamp(n, 0, kMaxLightSlots);
    // Light uniforms past n keep older values; uLightCount tells the shader how many to read.
    for (int j = 0; j < n; ++j) {
        const LightSlot& s = slots[j];
        Uniform1i(s_light.type[j], s.type);
        Uniform3(s_light.pos[j], s.pos);
        Uniform3(s_light.dir[j], s.dir);
        Uniform3(s_light.color[j], s.color);
        Uniform1f(s_light.intensity[j], s.intensity);
        Uniform1f(s_light.range[j], s.range);
        Uniform1f(s_light.spotCos[j], s.spotCos);
        Uniform1f(s_light.spotSoft[j], s.spotSoft);
    }
    Uniform1i(s_light.lightCount, n);
}

void SetMVP(const Mat4& mvp) {
    if (g_uMVP >= 0) glUniformMatrix4fv(g_uMVP, 1, GL_FALSE, mvp.m);
}

void SetModelLit(const Mat4& model, bool lit, const Material* m) {
    if (g_uModel >= 0) glUniformMatrix4fv(g_uModel, 1, GL_FALSE, model.m);
    SendLit(lit ? 1 : 0);
    // Unlit draws pass a null material, which gives the default white values.
    SetRenderMaterial(lit ? m : nullptr);
}

void SetRenderMaterial(const Material* m) {
    // Without a material the defaults are white, metallic 0 and roughness 0.55. Every map flag is
    // off in either case, emissive is black and the scales are 1 and 0.
    float color[4] = {1, 1, 1, 1};
    float metallic = 0.0f, roughness = 0.55f;
    if (m) {
        const ImportedMaterial none;
        // Because m is non-null here, every value comes from m; the empty imported material only
        // matters when there is no override.
        const ResolvedMaterial r = ResolveMaterialValues(none, m);
        for (int i = 0; i < 4; ++i) color[i] = r.color[i];
        metallic = r.metallic;
        roughness = r.roughness;
    }
    const float black[3] = {0, 0, 0};
    const int off[6] = {0, 0, 0, 0, 0, 0};
    SendMaterial(color, metallic, roughness, black, 1.0f, 0.0f, off);
}

// A tex of 0 binds the fallback instead. Only units 0 to 7 are tracked, and other units are always
// rebound. The sampler uniform is set once per unit per program within a pass, and any rebind
// leaves that unit active.
void BindTexUnit(int unit, unsigned tex, unsigned fallback, int location) {
    const unsigned name = tex ? tex : fallback;
    const bool cached = CacheOn() && unit >= 0 && unit < 8;
    if (!cached || !s_cache.texKnown[unit] || s_cache.tex[unit] != name) {
        glActiveTexture(GL_TEXTURE0 + unsigned(unit));
        glBindTexture(GL_TEXTURE_2D, name);
        if (cached) {
            s_cache.tex[unit] = name;
            s_cache.texKnown[unit] = true;
        }
    }
    if (location >= 0 && (!cached || !s_cache.samplerSet[unit])) {
        glUniform1i(location, unit);
        if (cached) s_cache.samplerSet[unit] = true;
    }
}

void BeginLitPassState() {
    // The cache starts empty, so the first draw of the pass sends everything.
    s_cache = LitStateCache();
    s_cache.valid = true;
    s_cache.program = g_shader;
}

void EndLitPassState() {
    // The program switch has to come before the reset, because UseInstancedLitProgram does nothing
    // once the cache is invalid.
    UseInstancedLitProgram(false);
    s_cache = LitStateCache();
}

// A non-null override supplies every value and ignores the imported ones. Colour channels become 1
// when not finite and are then clamped to 0..1. Metallic, roughness, normal scale and height scale
// go through ClampFinite with the bounds shown, and with the default Material's value as the
// fallback.
ResolvedMaterial ResolveMaterialValues(const ImportedMaterial& im, const Material* ov) {
    const Material def;
    ResolvedMaterial r;
    const Vec4& c = ov ? ov->baseColor : im.baseColor;
    const float cc[4] = {c.x, c.y, c.z, c.w};
    for (int i = 0; i < 4; ++i) r.color[i] = std::clamp(FiniteOr(cc[i], 1.0f), 0.0f, 1.0f);
    r.metallic = ClampFinite(ov ? ov->metallic : im.metallic, 0.0f, 1.0f, def.metallic);
    r.roughness = ClampFinite(ov ? ov->roughness : im.roughness, 0.0f, 1.0f, def.roughness);
    const Vec3& e = ov ? ov->emissive : im.emissive;
    r.emissive[0] = Positive(e.x, 0.0f);
    r.emissive[1] = Positive(e.y, 0.0f);
    r.emissive[2] = Positive(e.z, 0.0f);
    r.normalScale = ClampFinite(ov ? ov->normalScale : im.normalScale, 0.0f, 16.0f, def.normalScale);
    r.heightScale = ClampFinite(ov ? ov->heightScale : im.heightScale, 0.0f, 1.0f, def.heightScale);
    return r;
}

unsigned ResolveRenderTexture(const char* path, bool srgb) {
    // A null or empty path returns 0 without any lookup.
    if (!path || !path[0]) return 0;
    return GetTextureFileForRender(path, srgb);
}

// Picks one texture per map for units kTexUnitAlbedo to kTexUnitAlbedo+5. With an override, only
// its paths count. Otherwise the imported texture is used, or failing that its path is resolved. A
// map left at 0 binds its fallback and sends a use flag of 0.
void SetImportedMaterialUniforms(const ImportedMaterial& im, const Material* ov) {
    struct Map {
        unsigned tex;
        int useLoc, samplerLoc, unit;
        unsigned fallback;
    };
    Map maps[6];
    const char* overridePaths[6] = {};
    const char* ownPaths[6] = {im.albedoPath, im.normalPath, im.metallicRoughnessPath,
                               im.aoPath,     im.emissivePath, im.heightPath};
    const unsigned ownTex[6] = {im.albedoTex, im.normalTex,   im.metallicRoughnessTex,
                                im.aoTex,     im.emissiveTex, im.heightTex};
    // Albedo and emissive are resolved as sRGB; the others are resolved as linear.
    const bool srgb[6] = {true, false, false, false, true, false};
    if (ov) {
        const char* p[6] = {ov->albedoTexture, ov->normalTexture,   ov->metallicRoughnessTexture,
                            ov->aoTexture,     ov->emissiveTexture, ov->heightTexture};
        for (int i = 0; i < 6; ++i) overridePaths[i] = p[i];
    }
    const int useLocs[6] = {g_uUseAlbedoMap, g_uUseNormalMap,   g_uUseMRMap,
                            g_uUseAOMap,     g_uUseEmissiveMap, g_uUseHeightMap};
    const int samplerLocs[6] = {g_uAlbedoMap, g_uNormalMap, g_uMRMap, g_uAOMap, g_uEmissiveMap, g_uHeightMap};
    // These keep a valid texture bound on each sampler whose map is absent.
    const unsigned fallbacks[6] = {g_texWhite, g_texFlatNormal, g_texWhite, g_texWhite, g_texBlack, g_texBlack};
    // A first request can create the texture right here, which binds it
    // (and then 0) on the active unit. Make that the albedo unit, rebound
    // below, so the shadow map on unit 1 or a cached binding never changes
    // behind the pass's back.
    bool resolved = false;
    // The albedo unit is made active only before the first resolve; later resolves stay on it.
    auto resolve = [&](const char* path, bool isSrgb) {
        if (!resolved) {
            glActiveTexture(GL_TEXTURE0 + kTexUnitAlbedo);
            resolved = true;
        }
        const unsigned tex = ResolveRenderTexture(path, isSrgb);
        if (!tex) ++g_litPassMissingTextures;
        return tex;
    };
    for (int i = 0; i < 6; ++i) {
        unsigned tex = 0;
        if (ov) {
            // The override replaces the imported material entirely.
            if (overridePaths[i][0]) tex = resolve(overridePaths[i], srgb[i]);
        } else {
            tex = ownTex[i];
            if (!tex && ownPaths[i][0]) tex = resolve(ownPaths[i], srgb[i]);
        }
        maps[i] = {tex, useLocs[i], samplerLocs[i], kTexUnitAlbedo + i, fallbacks[i]};
    }
    // A resolve may have changed the albedo unit's binding without the cache knowing, so that unit
    // is marked unknown to force the rebind below.
    if (resolved) s_cache.texKnown[kTexUnitAlbedo] = false;

    const ResolvedMaterial r = ResolveMaterialValues(im, ov);
    int use[6];
    for (int i = 0; i < 6; ++i) use[i] = maps[i].tex ? 1 : 0;
    // Each map flag is 1 exactly when that map got a texture.
    SendMaterial(r.color, r.metallic, r.roughness, r.emissive, r.normalScale, r.heightScale, use);
    for (const Map& m : maps) BindTexUnit(m.unit, m.tex, m.fallback, m.samplerLoc);
}

namespace {

// Builds an imported material from the given base colour with fixed defaults, so primitives take
// the same path as imported models. A non-null m replaces all of these values.
void SetDefaultMaterialUniforms(const Material* m, const float base[3]) {
    ImportedMaterial im;
    im.baseColor = Vec4(base[0], base[1], base[2], 1);
    im.metallic = 0.0f;
    im.roughness = 0.55f;
    im.emissive = Vec3(0, 0, 0);
    im.normalScale = 1.0f;
    im.heightScale = 0.03f;
    SetImportedMaterialUniforms(im, m);
}

} // namespace

void SetPrimitiveMaterialUniforms(const Material* m, int shape) {
    // Without a material the shape shows its own colour, lit like any
    // surface; a material replaces it entirely (the mesh itself is white).
    SetDefaultMaterialUniforms(m, PrimitiveBaseColor(shape));
}

// Returns true only when the parts function drew the model.
bool DrawImportedRenderer(const MeshRenderer& mr, const Material* override, bool lit) {
    const std::string path = mr.modelPath;
    // Stored paths are Assets-relative: the file state is the resolved file's.
    const std::string file = ResolveProjectAssetPath(path.c_str());
    // A remembered failure is skipped without another load attempt. It is checked with both the
    // stored path and the resolved file.
    if (g_failedModelLoads.KnownFailure(path, file)) return false;
    if (g_drawImportedPartsFn) {
        // A first draw loads the model and its textures, binding them on the
        // active unit; keep that off the shadow map's unit and out of the
        // pass's idea of what is bound.
        glActiveTexture(GL_TEXTURE0 + kTexUnitAlbedo);
        s_cache.texKnown[kTexUnitAlbedo] = false;
        if (g_drawImportedPartsFn(mr, override, lit)) return true;
    }
    // Reached when the load fails or when no parts function is installed.
    g_failedModelLoads.Remember(path, file);
    Log(4, "Imported model failed, NOT drawing cube fallback: %s", path.c_str());
    return false;
}

void DrawMeshRendererLit(const MeshRenderer& mr, const Mat4& model, const Mat4& mvp, const Material* m) {
    // A non-finite matrix skips the draw entirely, before any uniform is sent.
    if (!g_shader || !IsFinite(mvp) || !IsFinite(model)) return;
    SetMVP(mvp);
    if (g_uModel >= 0) glUniformMatrix4fv(g_uModel, 1, GL_FALSE, model.m);
    SendLit(1);
    // Imported models get the override through the parts function instead of the primitive
    // material path.
    if (IsImportedRenderer(mr)) {
        DrawImportedRenderer(mr, m, true);
        return;
    }
    SetPrimitiveMaterialUniforms(m, mr.shape);
    DrawShapeTriangles(mr.shape);
}

void UseInstancedLitProgram(bool instanced) {
    // Does nothing outside a pass, when the instanced variant is unavailable, or when the
    // requested variant is already selected.
    if (!s_cache.valid || !InstancedLitProgramAvailable() || LitInstancedSelected() == instanced) return;
    SelectLitProgram(instanced);
    // Texture bindings belong to the context and stay; uniforms belong to
    // the program, so what the cache knows of them starts over.
    s_cache.program = g_shader;
    // Clearing these forces the next material, lit flag and sampler uniforms to be resent to the
    // new program.
    s_cache.haveMaterial = false;
    s_cache.lit = -1;
    for (bool& b : s_cache.samplerSet) b = false;
    // Lighting is replayed into the instanced variant once per pass. It replays from a copy
    // because UploadLightingWith writes s_lastLighting from its own arguments.
    if (instanced && !s_cache.instancedReady) {
        const LightingUpload last = s_lastLighting;
        UploadLightingWith(last.eye, last.env, last.slots, last.n);
        // The shadow map is bound for the newly selected program as well.
        BindShadowMapForLitPass();
        s_cache.instancedReady = true;
    }
}

void DrawPrimitiveInstancesLit(int shape, const Material* m, int base, int count) {
    // The base comes from UploadBatchInstances for this step. A count of zero or less, or no
    // instance-base uniform, draws nothing.
    if (count <= 0 || g_uInstanceBase < 0) return;
    if (shape < 0 || shape >= kPrimitiveShapeCount) shape = 0;
    const ShapeGeo& geo = g_shapes[shape];
    if (!geo.vao || geo.count <= 0) return;
    UseInstancedLitProgram(true);
    // If the switch did not happen, for example outside a pass, nothing is drawn rather than
    // drawing instances with the plain program.
    if (!LitInstancedSelected()) return;
    SendLit(1);
    SetPrimitiveMaterialUniforms(m, shape);
    glUniform1i(g_uInstanceBase, base);
    DrawShapeInstances(geo, count);
}

void DrawMeshRendererUnlit(const MeshRenderer& mr, const Mat4& model, const Mat4& mvp) {
    if (!g_shader || !IsFinite(mvp) || !IsFinite(model)) return;
    static const float kWhite[3] = {1, 1, 1};
    // Imported models get a plain white base with no override; primitives keep their own colour.
    if (IsImportedRenderer(mr)) SetDefaultMaterialUniforms(nullptr, kWhite);
    else SetPrimitiveMaterialUniforms(nullptr, mr.shape);
    SetMVP(mvp);
    if (g_uModel >= 0) glUniformMatrix4fv(g_uModel, 1, GL_FALSE, model.m);
    SendLit(0);
    if (IsImportedRenderer(mr)) {
        DrawImportedRenderer(mr, nullptr, false);
        return;
    }
    DrawShapeTriangles(mr.shape);
}

void SetLineWidth(float width) {
    // The limits belong to the context; tests and the editor each use one.
    static GLFWwindow* s_context = nullptr;
    static bool s_forwardCompatible = false;
    static float s_maxWidth = 1.0f;
    GLFWwindow* current = glfwGetCurrentContext();
    // The line-width limits are queried again only when a different context becomes current.
    if (current != s_context) {
        s_context = current;
        GLint flags = 0;
        glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
        s_forwardCompatible = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
        GLfloat range[2] = {1.0f, 1.0f};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        s_maxWidth = range[1];
    }
    // The width is clamped using the forward-compatible flag and the largest aliased width the
    // context reports.
    glLineWidth(ClampLineWidth(width, s_forwardCompatible, s_maxWidth));
}
