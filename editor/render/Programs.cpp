/*
 * Builds the scene's GL programs and the global uniform locations the passes read.
 * InitScenePrograms links the lit and shadow programs, fills every g_u* location from kLitUniforms
 * and points the lit samplers at fixed units. It then creates the 1x1 fallback textures and links
 * INSTANCED variants of both programs plus the grid program. The two lit variants share the g_u*
 * globals: each variant's locations are kept in a private array, and SelectLitProgram swaps
 * g_shader and the globals together. DeleteScenePrograms frees each program once, and
 * InitScenePrograms calls it first so a second init replaces rather than leaks.
 */
#include "editor/render/Programs.h"

#include <malloc.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "editor/render/GL.h"
#include "editor/render/GridPass.h"
#include "editor/render/InstanceData.h"
#include "editor/render/ShaderSources.h"

unsigned g_shader = 0;
unsigned g_shadowShader = 0;

int g_uMVP = -1, g_uModel = -1, g_uLit = -1, g_uMatColor = -1, g_uMatMetallic = -1, g_uMatRoughness = -1,
    g_uCameraPos = -1, g_uShadowMVP = -1, g_uShadowMapLoc = -1, g_uMatEmissive = -1, g_uNormalScale = -1,
    g_uHeightScale = -1;
int g_uUseAlbedoMap = -1, g_uUseNormalMap = -1, g_uUseMRMap = -1, g_uUseAOMap = -1, g_uUseEmissiveMap = -1,
    g_uUseHeightMap = -1;
int g_uAlbedoMap = -1, g_uNormalMap = -1, g_uMRMap = -1, g_uAOMap = -1, g_uEmissiveMap = -1, g_uHeightMap = -1;
unsigned g_shadowShaderInstanced = 0;
int g_uInstanceBase = -1, g_uShadowInstanceBase = -1;

unsigned g_texWhite = 0;
unsigned g_texFlatNormal = 0;
unsigned g_texBlack = 0;

namespace {

// Each entry ties a uniform name to the global that receives its location. LookupLitUniforms, the
// save and load helpers and LitUniformTable all walk this table in the same order, so the
// saved-location arrays are indexed by table position.
const NamedUniformLocation kLitUniforms[] = {
    {"uMVP", &g_uMVP},
    {"uModel", &g_uModel},
    {"uLit", &g_uLit},
    {"uMatColor", &g_uMatColor},
    {"uMatMetallic", &g_uMatMetallic},
    {"uMatRoughness", &g_uMatRoughness},
    {"uCameraPos", &g_uCameraPos},
    {"uShadowMVP", &g_uShadowMVP},
    {"uShadowMap", &g_uShadowMapLoc},
    {"uMatEmissive", &g_uMatEmissive},
    {"uNormalScale", &g_uNormalScale},
    {"uHeightScale", &g_uHeightScale},
    {"uUseAlbedoMap", &g_uUseAlbedoMap},
    {"uUseNormalMap", &g_uUseNormalMap},
    {"uUseMRMap", &g_uUseMRMap},
    {"uUseAOMap", &g_uUseAOMap},
    {"uUseEmissiveMap", &g_uUseEmissiveMap},
    {"uUseHeightMap", &g_uUseHeightMap},
    {"uAlbedoMap", &g_uAlbedoMap},
    {"uNormalMap", &g_uNormalMap},
    {"uMetallicRoughnessMap", &g_uMRMap},
    {"uAOMap", &g_uAOMap},
    {"uEmissiveMap", &g_uEmissiveMap},
    {"uHeightMap", &g_uHeightMap},
};

// These locations, bound before linking, match the five attributes MakeVAO enables on every mesh.
const AttribBinding kMeshAttribs[] = {
    {0, "aPos"}, {1, "aColor"}, {2, "aNormal"}, {3, "aUV"}, {4, "aTangent"},
};

void PointSamplersAtUnits() {
    if (!g_shader) return;
    GLint previous = 0;
    // glUniform1i writes to the current program, so the lit program is made current for the loop
    // and the caller's program is put back afterwards.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(g_shader);
    const struct {
        int loc;
        int unit;
    } samplers[] = {
        {g_uShadowMapLoc, kTexUnitShadow}, {g_uAlbedoMap, kTexUnitAlbedo},     {g_uNormalMap, kTexUnitNormal},
        {g_uMRMap, kTexUnitMR},            {g_uAOMap, kTexUnitAO},             {g_uEmissiveMap, kTexUnitEmissive},
        {g_uHeightMap, kTexUnitHeight},
    };
    // Every sampler defaults to unit 0; left there, the shadow sampler and
    // the colour samplers would share one unit of different types and the
    // draw would fail validation until each pass happened to set them all.
    for (const auto& s : samplers) {
        if (s.loc >= 0) glUniform1i(s.loc, s.unit);
    }
    glUseProgram(GLuint(previous));
}

// The same source with INSTANCED defined (the line after #version).
std::string InstancedSource(const char* source) {
    std::string text = source;
    const size_t eol = text.find('\n');
    // For example, "#version 330 core\nvoid main..." becomes "#version 330 core\n#define INSTANCED
    // 1\nvoid main...", keeping #version first as GLSL requires. A source with no newline gets the
    // define appended at its end.
    text.insert(eol == std::string::npos ? text.size() : eol + 1, "#define INSTANCED 1\n");
    return text;
}

// The lit program's two variants and each one's locations of the table.
unsigned s_litPlain = 0, s_litInstanced = 0;
// Each array has room for 32 locations; the table has 24 entries, which the static_assert below
// checks against 32.
int s_plainLocations[32], s_instancedLocations[32];
constexpr int kLitUniformCount = int(sizeof(kLitUniforms) / sizeof(kLitUniforms[0]));
static_assert(kLitUniformCount <= 32, "location sets hold the whole table");

void SaveLitLocations(int* out) {
    for (int i = 0; i < kLitUniformCount; ++i) out[i] = *kLitUniforms[i].location;
}
void LoadLitLocations(const int* in) {
    for (int i = 0; i < kLitUniformCount; ++i) *kLitUniforms[i].location = in[i];
}

// Each instanced variant's base location, and its instance sampler pointed
// at the buffer texture's unit.
int InstanceUniforms(unsigned program) {
    // Returns -1 for program 0. The sampler is set while the program is current. The base location
    // is read after the previous program is restored, because glGetUniformLocation takes the
    // program as an argument.
    if (!program) return -1;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    const int sampler = glGetUniformLocation(program, "uInstances");
    if (sampler >= 0) glUniform1i(sampler, kTexUnitInstances);
    glUseProgram(GLuint(previous));
    return glGetUniformLocation(program, "uInstanceBase");
}

void LinkInstancedVariants() {
    const std::string vert = InstancedSource(g_vert);
    // The steps below make the instanced program g_shader for a moment, so that LookupLitUniforms
    // and PointSamplersAtUnits work on it. The plain locations must be saved first, because
    // LookupLitUniforms overwrites them. They are loaded back at the end so the plain program
    // stays selected.
    s_litPlain = g_shader;
    SaveLitLocations(s_plainLocations);
    // No instanced variant is built when the plain lit program failed. s_litInstanced then stays
    // 0, and SelectLitProgram does nothing.
    s_litInstanced = g_shader ? LinkProgramWithAttribs(vert.c_str(), g_frag, kMeshAttribs, 5, "Program link:") : 0;
    g_shader = s_litInstanced;
    LookupLitUniforms();
    PointSamplersAtUnits();
    SaveLitLocations(s_instancedLocations);
    g_uInstanceBase = InstanceUniforms(s_litInstanced);
    g_shader = s_litPlain;
    LoadLitLocations(s_plainLocations);

    const std::string shadowVert = InstancedSource(g_shadowVert);
    const AttribBinding shadowAttribs[] = {{0, "aPos"}};
    // Likewise, the shadow variant is linked only when the plain shadow program exists.
    g_shadowShaderInstanced =
        g_shadowShader ? LinkProgramWithAttribs(shadowVert.c_str(), g_shadowFrag, shadowAttribs, 1, "Shadow link:")
                       : 0;
    g_uShadowInstanceBase = InstanceUniforms(g_shadowShaderInstanced);
}

} // namespace

// A failed compile prints the log but still returns the shader object, so the following link fails
// and is reported there. The buffer is one byte longer than the length passed, so the log text
// stays terminated.
unsigned CompileShader(unsigned type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[513] = {};
        glGetShaderInfoLog(shader, 512, nullptr, log);
        std::fprintf(stderr, "Shader:%s\n", log);
    }
    return shader;
}

unsigned LinkProgramWithAttribs(const char* vertSrc, const char* fragSrc, const AttribBinding* attribs,
                                int attribCount, const char* failPrefix) {
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertSrc);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragSrc);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect only at link time, so they are bound before glLinkProgram.
    for (int i = 0; i < attribCount; ++i) glBindAttribLocation(program, attribs[i].location, attribs[i].name);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok && failPrefix) {
        char log[513] = {};
        glGetProgramInfoLog(program, 512, nullptr, log);
        std::fprintf(stderr, "%s%s\n", failPrefix, log);
    }
    // The shader objects are detached and deleted whether or not the link succeeded; a linked
    // program keeps working without them.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!ok) {
        // A half-made program would be "used" by every pass and draw
        // undefined results; 0 makes the passes skip drawing instead.
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void LookupLitUniforms() {
    // With g_shader 0, every location becomes -1; this is how DeleteScenePrograms clears them.
    for (const NamedUniformLocation& u : kLitUniforms) {
        *u.location = g_shader ? glGetUniformLocation(g_shader, u.name) : -1;
    }
}

int LitUniformTable(const NamedUniformLocation** out) {
    *out = kLitUniforms;
    return int(sizeof(kLitUniforms) / sizeof(kLitUniforms[0]));
}

void KeepFrameMemory() {
    // The software rasteriser fills tens of megabytes of bins a frame in
    // small blocks and frees them once the frame is drawn. With the default
    // threshold the heap's top goes back to the system each frame and every
    // page faults in again on the next (a third of a 10,000-mesh frame's CPU).
    // Setting it also fixes the large-block threshold, so that is raised from
    // its 128 KiB default to the dynamic limit it would otherwise grow to.
    static bool s_done = false;
    // The static flag means the thresholds are set only once, however many times InitScenePrograms
    // calls this.
    if (s_done) return;
    s_done = true;
    // 64 << 20 is 64 MiB of free memory kept at the heap's top before trimming; 32 << 20 is 32
    // MiB, the smallest block served by mmap.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void InitScenePrograms() {
    KeepFrameMemory();
    // Freeing first makes a second call replace every program instead of leaking it.
    DeleteScenePrograms();
    g_shader = LinkProgramWithAttribs(g_vert, g_frag, kMeshAttribs, 5, "Program link:");
    LookupLitUniforms();
    PointSamplersAtUnits();
    // A texture is created only where its name is still 0, so repeat calls keep the existing ones.
    InitDefaultPBRTextures();
    const AttribBinding shadowAttribs[] = {{0, "aPos"}};
    g_shadowShader = LinkProgramWithAttribs(g_shadowVert, g_shadowFrag, shadowAttribs, 1, "Shadow link:");
    // Must follow LookupLitUniforms and PointSamplersAtUnits, because LinkInstancedVariants saves
    // the plain program's locations as they stand at this point.
    LinkInstancedVariants();
    InitGridProgram();
}

// The instanced lit variant counts as available only when it linked and exposes uInstanceBase.
bool InstancedLitProgramAvailable() { return s_litInstanced != 0 && g_uInstanceBase >= 0; }

bool LitInstancedSelected() { return s_litInstanced != 0 && g_shader == s_litInstanced; }

void SelectLitProgram(bool instanced) {
    // Does nothing unless both variants exist, or when the requested one is already selected,
    // which avoids a redundant glUseProgram.
    if (!s_litPlain || !s_litInstanced || LitInstancedSelected() == instanced) return;
    g_shader = instanced ? s_litInstanced : s_litPlain;
    LoadLitLocations(instanced ? s_instancedLocations : s_plainLocations);
    glUseProgram(g_shader);
}

void DeleteScenePrograms() {
    // Selecting the plain variant first makes g_shader the plain program. Otherwise, with the
    // instanced variant selected, g_shader and s_litInstanced would name the same program and the
    // plain one would never be freed.
    SelectLitProgram(false);
    if (g_shader) glDeleteProgram(g_shader);
    if (g_shadowShader) glDeleteProgram(g_shadowShader);
    if (s_litInstanced) glDeleteProgram(s_litInstanced);
    if (g_shadowShaderInstanced) glDeleteProgram(g_shadowShaderInstanced);
    g_shader = 0;
    g_shadowShader = 0;
    s_litPlain = s_litInstanced = 0;
    g_shadowShaderInstanced = 0;
    DeleteGridProgram();
    DeleteInstanceBuffers();
    // Runs after g_shader is set to 0, so every lit location is reset to -1.
    LookupLitUniforms();
    g_uInstanceBase = g_uShadowInstanceBase = -1;
}

unsigned MakeSolidTex(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool srgb) {
    const uint8_t pixel[4] = {r, g, b, a};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // A single RGBA pixel needs no row padding; the alignment of 1 stays set after this call.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

void InitDefaultPBRTextures() {
    if (!g_texWhite) g_texWhite = MakeSolidTex(255, 255, 255, 255, true);
    // 128 sits at about the middle of 0..255, so this colour decodes to a normal of roughly (0, 0,
    // 1), pointing straight out of the surface.
    if (!g_texFlatNormal) g_texFlatNormal = MakeSolidTex(128, 128, 255, 255, false);
    if (!g_texBlack) g_texBlack = MakeSolidTex(0, 0, 0, 255, false);
}

void DeleteDefaultPBRTextures() {
    // Each name is zeroed even when it was already 0, so the next InitDefaultPBRTextures recreates
    // all three.
    for (unsigned* t : {&g_texWhite, &g_texFlatNormal, &g_texBlack}) {
        if (*t) glDeleteTextures(1, t);
        *t = 0;
    }
}
