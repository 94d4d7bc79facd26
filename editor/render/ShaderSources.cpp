/*
 * Holds the GLSL 150 text of three programs as raw string constants. The lit vertex stage passes
 * world position, normal, tangent, UVs and the shadow-map clip coordinate on to the fragment
 * stage. The fragment stage combines these with material, light and environment uniforms into a
 * tone-mapped, gamma-encoded, opaque colour; it consults the shadow map only for light 0 when that
 * light is directional. The shadow program writes depth alone, and the particle program draws
 * round point sprites that shrink with distance. The lit and shadow vertex sources pick between
 * per-draw uniforms and per-instance matrices from a buffer texture by INSTANCED.
 */
#include "editor/render/ShaderSources.h"

// Instanced lit draws read eight texels per instance: the model's four columns, then the MVP's.
// Instance i therefore starts at texel (uInstanceBase + i) * 8; with base 10 and gl_InstanceID 3,
// that is texels 104 to 111. Normals use the cofactor matrix, negated when det is negative. For
// scale (2, 1, 1) the cofactor is diag(1, 2, 2), proportional to the inverse transpose diag(0.5,
// 1, 1), so normals match after normalising. For scale (0, 1, 1) it stays finite where the inverse
// would not. The shadow coordinate still comes from uShadowMVP in the instanced variant.
const char* const g_vert = R"GLSL(#version 150
in vec3 aPos;
in vec3 aColor;
in vec3 aNormal;
in vec2 aUV;
in vec4 aTangent;

uniform mat4 uMVP;
uniform mat4 uModel;
uniform mat4 uShadowMVP;
#ifdef INSTANCED
// Model then model-view-projection matrix of each instance, one column a
// texel, from instance uInstanceBase on.
uniform int uInstanceBase;
uniform samplerBuffer uInstances;

mat4 instanceMatrix(int texel) {
    return mat4(texelFetch(uInstances, texel), texelFetch(uInstances, texel + 1), texelFetch(uInstances, texel + 2),
                texelFetch(uInstances, texel + 3));
}
#endif

out vec3 vColor;
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUV;
out vec4 vTangent;
out vec4 vShadowCoord;

// Scaling by the largest component first keeps tiny vectors from
// underflowing to a zero length; a zero or non-finite vector gives fallback.
vec3 safeNormalize(vec3 v, vec3 fallback) {
    float m = max(max(abs(v.x), abs(v.y)), abs(v.z));
    if (!(m > 1e-30) || isinf(m) || isnan(m)) return fallback;
    v /= m;
    return v / length(v);
}

void main() {
#ifdef INSTANCED
    int texel = (uInstanceBase + gl_InstanceID) * 8;
    mat4 model = instanceMatrix(texel);
    mat4 mvp = instanceMatrix(texel + 4);
#else
    mat4 model = uModel;
    mat4 mvp = uMVP;
#endif
    vec4 wp = model * vec4(aPos, 1.0);
    gl_Position = mvp * vec4(aPos, 1.0);
    vWorldPos = wp.xyz;

    // transpose(inverse(m)) equals the cofactor matrix divided by det(m).
    // The cofactor matrix stays finite when a scale axis is zero (where the
    // inverse would be NaN), and only the sign of det changes the direction,
    // so non-uniform and mirrored scales still get correct normals.
    mat3 m = mat3(model);
    mat3 cof = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    float det = dot(m[0], cof[0]);
    vNormal = safeNormalize(cof * aNormal * (det < 0.0 ? -1.0 : 1.0), vec3(0.0));
    vTangent = vec4(safeNormalize(m * aTangent.xyz, vec3(0.0)), aTangent.w);

    vColor = aColor;
    vUV = aUV;
    vShadowCoord = uShadowMVP * wp;
}
)GLSL";

// Lights use Lambert diffuse plus microfacet specular: a D distribution term, a G term with k = (r
// + 1)^2 / 8, and a Schlick-form F. Point and spot lights fall off as (1 - d/range)^4 / d^2; range
// 2 at distance 1 gives 0.5^4 / 1 = 0.0625. Only light 0, and only when directional, takes the 25
// shadow taps. The bias runs from 0.00015 facing the light to 0.0008 edge-on, plus slope times
// texel. uLit 0 returns raw albedo. Otherwise, fog covers at most 92%; tone mapping takes 1.0 to
// 2.54 / 3.16 ≈ 0.80, and gamma 1/2.2 brings it to about 0.91.
const char* const g_frag = R"GLSL(#version 150
const int MAX_LIGHTS = 32;
const float PI = 3.14159265;

in vec3 vColor;
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUV;
in vec4 vTangent;
in vec4 vShadowCoord;

out vec4 fragColor;

uniform int uLit;
uniform vec4 uMatColor;
uniform float uMatMetallic;
uniform float uMatRoughness;
uniform vec3 uMatEmissive;
uniform float uNormalScale;
uniform float uHeightScale;

uniform int uUseAlbedoMap;
uniform int uUseNormalMap;
uniform int uUseMRMap;
uniform int uUseAOMap;
uniform int uUseEmissiveMap;
uniform int uUseHeightMap;
uniform sampler2D uAlbedoMap;
uniform sampler2D uNormalMap;
uniform sampler2D uMetallicRoughnessMap;
uniform sampler2D uAOMap;
uniform sampler2D uEmissiveMap;
uniform sampler2D uHeightMap;
uniform sampler2DShadow uShadowMap;

uniform vec3 uCameraPos;
uniform vec3 uAmbientColor;
uniform vec3 uSkyTopColor;
uniform vec3 uSkyHorizonColor;
uniform vec3 uFogColor;
uniform float uExposure;
uniform float uFogDensity;
uniform float uShadowSoftness;
uniform float uAmbientOcclusion;
uniform float uBloomIntensity;
uniform float uContactShadowStrength;

uniform int uLightCount;
uniform int uLightType[MAX_LIGHTS];
uniform vec3 uLightPos[MAX_LIGHTS];
uniform vec3 uLightDir[MAX_LIGHTS];
uniform vec3 uLightColor[MAX_LIGHTS];
uniform float uLightIntensity[MAX_LIGHTS];
uniform float uLightRange[MAX_LIGHTS];
uniform float uLightSpotCos[MAX_LIGHTS];
uniform float uLightSpotSoft[MAX_LIGHTS];

vec3 safeNormalize(vec3 v, vec3 fallback) {
    float m = max(max(abs(v.x), abs(v.y)), abs(v.z));
    if (!(m > 1e-30) || isinf(m) || isnan(m)) return fallback;
    v /= m;
    return v / length(v);
}

vec3 anyOrthogonal(vec3 n) {
    vec3 axis = abs(n.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    return normalize(cross(n, axis));
}

// A missing or degenerate tangent (zero-scaled axis, generated meshes that
// point it along the normal) must not turn the whole frame into NaN.
mat3 buildTBN(vec3 N) {
    vec3 T = vTangent.xyz;
    T = T - N * dot(N, T);
    T = safeNormalize(T, anyOrthogonal(N));
    float hand = vTangent.w < 0.0 ? -1.0 : 1.0;
    vec3 B = normalize(cross(N, T) * hand);
    return mat3(T, B, N);
}

// Shadow-map coordinates and how the receiver's depth changes across the
// map, taken from the drawn triangle's own plane (receiver-plane depth bias).
// Each filter tap compares against the receiver's depth at that tap, so a
// surface tilted to the light does not shadow itself however far the 5x5
// filter reaches, and contact shadows keep no extra offset. The generated
// shapes carry an up normal on every face, so the slope comes from the
// triangle, not from vNormal. Derivatives are taken in main(), before any
// branch that depends on the fragment.
vec3 gShadowP;
vec2 gShadowDepthSlope;
float gShadowCosL;

void prepareShadowPlane() {
    float w = abs(vShadowCoord.w) < 1e-8 ? 1.0 : vShadowCoord.w;
    gShadowP = vShadowCoord.xyz / w * 0.5 + 0.5;
    vec3 dx = dFdx(gShadowP);
    vec3 dy = dFdy(gShadowP);
    float det = dx.x * dy.y - dx.y * dy.x;
    vec2 slope = vec2(dy.y * dx.z - dx.y * dy.z, dx.x * dy.z - dy.x * dx.z);
    // A triangle seen edge-on from the light has no usable plane; 8 depth
    // units per map width is steeper than any surface the light still reaches.
    gShadowDepthSlope = abs(det) > 1e-12 ? clamp(slope / det, vec2(-8.0), vec2(8.0)) : vec2(0.0);
    vec3 face = cross(dFdx(vWorldPos), dFdy(vWorldPos));
    vec3 l = safeNormalize(-uLightDir[0], vec3(0.0, 1.0, 0.0));
    gShadowCosL = abs(dot(safeNormalize(face, vec3(0.0, 1.0, 0.0)), l));
}

float shadowFactor() {
    if (abs(vShadowCoord.w) < 1e-8) return 1.0;
    vec3 p = gShadowP;
    // Outside the map, in front of its near plane or beyond its far plane:
    // nothing there was drawn into the map, so the fragment is lit.
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z < 0.0 || p.z > 1.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
    // Each comparison is bilinear: its four texels lie up to one texel from
    // the tap, where the receiver's own depth differs by the slope.
    float bias = max(0.0008 * (1.0 - gShadowCosL), 0.00015) + dot(abs(gShadowDepthSlope), texel);
    float sum = 0.0;
    for (int x = -2; x <= 2; ++x) {
        for (int y = -2; y <= 2; ++y) {
            vec2 o = vec2(float(x), float(y)) * texel;
            sum += texture(uShadowMap, vec3(p.xy + o, p.z + dot(gShadowDepthSlope, o) - bias));
        }
    }
    return sum / 25.0;
}

void main() {
    prepareShadowPlane();
    vec3 N = safeNormalize(vNormal, vec3(0.0, 1.0, 0.0));
    vec3 V = safeNormalize(uCameraPos - vWorldPos, vec3(0.0, 0.0, 1.0));

    vec2 uv = vUV;
    if (uUseHeightMap != 0 && uHeightScale > 0.00001) {
        vec3 vts = safeNormalize(transpose(buildTBN(N)) * V, vec3(0.0, 0.0, 1.0));
        if (abs(vts.z) >= 0.08) {
            float h = texture(uHeightMap, vUV).r;
            uv = vUV - (vts.xy / vts.z) * (h - 0.5) * uHeightScale;
        }
    }

    vec4 base = uMatColor;
    if (uUseAlbedoMap != 0) base *= texture(uAlbedoMap, uv);
    vec3 albedo = max(base.rgb * vColor, vec3(0.001));
    float alpha = base.a;

    if (uUseNormalMap != 0) {
        vec3 t = texture(uNormalMap, uv).xyz * 2.0 - 1.0;
        t.xy *= uNormalScale;
        N = safeNormalize(buildTBN(N) * t, N);
    }

    float roughness = clamp(uMatRoughness, 0.02, 1.0);
    float metallic = clamp(uMatMetallic, 0.0, 1.0);
    if (uUseMRMap != 0) {
        vec4 mr = texture(uMetallicRoughnessMap, uv);
        roughness = clamp(mr.g * uMatRoughness, 0.02, 1.0);
        metallic = clamp(mr.b * uMatMetallic, 0.0, 1.0);
    }
    float ao = 1.0;
    if (uUseAOMap != 0) ao = texture(uAOMap, uv).r;
    vec3 emissive = uMatEmissive;
    if (uUseEmissiveMap != 0) emissive += texture(uEmissiveMap, uv).rgb;

    if (uLit == 0) {
        fragColor = vec4(albedo, alpha);
        return;
    }

    vec3 F0 = mix(vec3(0.04), albedo, metallic);
    float a = max(roughness * roughness, 0.001);
    float a2 = a * a;
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    vec3 Lo = vec3(0.0);
    int count = min(uLightCount, MAX_LIGHTS);
    for (int i = 0; i < count; ++i) {
        vec3 L;
        float attenuation = 1.0;
        if (uLightType[i] == 0) {
            L = safeNormalize(-uLightDir[i], vec3(0.0, 1.0, 0.0));
        } else {
            vec3 toLight = uLightPos[i] - vWorldPos;
            float d = length(toLight);
            L = toLight / max(d, 0.0001);
            float range = max(uLightRange[i], 0.01);
            float x = clamp(1.0 - d / range, 0.0, 1.0);
            attenuation = (x * x * x * x) / max(d * d, 0.04);
            if (uLightType[i] == 2) {
                vec3 sd = safeNormalize(uLightDir[i], vec3(0.0, 0.0, -1.0));
                attenuation *= smoothstep(uLightSpotCos[i] - uLightSpotSoft[i], uLightSpotCos[i], dot(sd, -L));
            }
        }
        float NdotL = max(dot(N, L), 0.0);
        if (NdotL <= 0.0) continue;
        vec3 H = safeNormalize(V + L, N);
        float NdotV = max(dot(N, V), 0.001);
        float NdotH = max(dot(N, H), 0.001);
        float VdotH = max(dot(V, H), 0.001);

        float dd = NdotH * NdotH * (a2 - 1.0) + 1.0;
        float D = a2 / (PI * dd * dd);
        float G = (NdotV / (NdotV * (1.0 - k) + k)) * (NdotL / (NdotL * (1.0 - k) + k));
        vec3 F = F0 + (1.0 - F0) * pow(1.0 - VdotH, 5.0);
        vec3 specular = D * G * F / max(4.0 * NdotV * NdotL, 0.001);
        vec3 kd = (vec3(1.0) - F) * (1.0 - metallic);

        float s = 1.0;
        if (i == 0 && uLightType[0] == 0) s = shadowFactor();
        s = mix(1.0, s, clamp(uShadowSoftness, 0.0, 1.0));
        s = mix(s, s * s, clamp(uContactShadowStrength, 0.0, 1.0));

        vec3 radiance = uLightColor[i] * uLightIntensity[i] * attenuation * s;
        Lo += (kd * albedo / PI + specular) * radiance * NdotL;
    }

    float skyT = clamp(N.y * 0.5 + 0.5, 0.0, 1.0);
    vec3 sky = mix(uSkyHorizonColor, uSkyTopColor, skyT);
    vec3 envSpec = sky * F0 * (1.0 - roughness) * 0.35;
    vec3 ambient = (albedo * uAmbientColor + albedo * sky * 0.22 + envSpec) *
                   mix(1.0, clamp(ao, 0.0, 1.0), clamp(uAmbientOcclusion, 0.0, 1.0));

    vec3 colour = ambient + Lo + emissive;

    float luma = dot(colour, vec3(0.2126, 0.7152, 0.0722));
    colour += max(colour - 1.0, 0.0) * uBloomIntensity + colour * smoothstep(1.0, 4.0, luma) * uBloomIntensity * 0.18;

    float f = 1.0 - exp(-uFogDensity * distance(uCameraPos, vWorldPos));
    colour = mix(colour, uFogColor, clamp(f, 0.0, 0.92));

    vec3 c = colour * uExposure;
    c = clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
    c = pow(c, vec3(1.0 / 2.2));
    // Opaque: the UI shows off-screen targets as images, and a material's
    // alpha below 1 would let the window background show through meshes.
    fragColor = vec4(c, 1.0);
}
)GLSL";

// Instanced shadow draws read four texels per instance, one light-space MVP, so instance i starts
// at texel (uInstanceBase + i) * 4. This is half the lit program's stride, which lines up with
// ShadowMap.cpp passing 1 to UploadBatchInstances where the lit stream passes 2. The plain variant
// takes uShadowMVP per draw, the same uniform name the lit vertex stage uses for its shadow
// coordinate.
const char* const g_shadowVert = R"GLSL(#version 150
in vec3 aPos;
#ifdef INSTANCED
// One matrix an instance, one column a texel, from instance uInstanceBase on.
uniform int uInstanceBase;
uniform samplerBuffer uInstances;
void main() {
    int texel = (uInstanceBase + gl_InstanceID) * 4;
    mat4 mvp = mat4(texelFetch(uInstances, texel), texelFetch(uInstances, texel + 1), texelFetch(uInstances, texel + 2),
                    texelFetch(uInstances, texel + 3));
    gl_Position = mvp * vec4(aPos, 1.0);
}
#else
uniform mat4 uShadowMVP;
void main() {
    gl_Position = uShadowMVP * vec4(aPos, 1.0);
}
#endif
)GLSL";

// An empty fragment stage: the shadow framebuffer has no colour attachment and draws to GL_NONE,
// so only the rasterised depth is written.
const char* const g_shadowFrag = R"GLSL(#version 150
void main() {
}
)GLSL";

// The point size in pixels is the world diameter times uFocalPixels, divided by clip w and clamped
// to [0, uMaxPointSize]. For example, aSize 0.5 with 600 focal pixels at w = 10 gives 30 pixels.
// The 0.0001 floor on w keeps a point at the eye from dividing by zero.
const char* const g_particleVert = R"GLSL(#version 150
in vec3 aPos;
in vec4 aColor;
in float aSize;
uniform mat4 uMVP;
uniform float uFocalPixels;
uniform float uMaxPointSize;
out vec4 vColor;
void main() {
    gl_Position = uMVP * vec4(aPos, 1.0);
    // aSize is a diameter in world units: it shrinks with distance.
    gl_PointSize = clamp(aSize * uFocalPixels / max(gl_Position.w, 0.0001), 0.0, uMaxPointSize);
    vColor = aColor;
}
)GLSL";

// gl_PointCoord runs from 0 to 1 across the sprite, so d is 0 at the centre and 1 at the edge of
// the inscribed circle. Alpha falls along a smoothstep: d = 0.5 gives 0.5, and the corners (d ≈
// 1.41) give 0. The particle's own colour alpha is multiplied in as well.
const char* const g_particleFrag = R"GLSL(#version 150
in vec4 vColor;
out vec4 fragColor;
void main() {
    float d = length(gl_PointCoord - vec2(0.5)) * 2.0;
    float alpha = 1.0 - smoothstep(0.0, 1.0, d);
    fragColor = vColor * vec4(1.0, 1.0, 1.0, alpha);
}
)GLSL";
