/*
 * Treats an Entity as a set of named parts, each one bit of a mask given by its index in
 * g_prefabFieldKeys. PrefabFieldByKey and PrefabFieldsText convert between keys and bits;
 * PrefabFieldsDiffering builds the mask of parts in which two entities differ, and
 * CopyPrefabFields copies the parts a mask names. Both compare records byte by byte, and a
 * component part counts its presence flag together with its record.
 */
#include "editor/legacy/files/PrefabFields.h"

#include <cstring>
#include <type_traits>

// Entry i is bit 1u << i, so the order fixes which bit each key maps to in PrefabFieldByKey and
// PrefabFieldsText.
const char* const g_prefabFieldKeys[PrefabField_COUNT] = {
    "name",      "enabled", "position", "rotation", "scale", "mesh",  "rb",     "collider", "script",
    "material",  "light",   "camera",   "particles", "liquid", "audio", "canvas", "ui"};

// Exact, case-sensitive match: "rb" gives 1u << 6 = 64, an unknown key 0.
uint32_t PrefabFieldByKey(std::string_view key) {
    for (int i = 0; i < PrefabField_COUNT; ++i) {
        if (key == g_prefabFieldKeys[i]) return 1u << i;
    }
    return 0;
}

// Keys in table order, single spaces: bits 0 and 2 give "name position"; bits at or above
// PrefabField_COUNT are ignored.
std::string PrefabFieldsText(uint32_t fields) {
    std::string out;
    for (int i = 0; i < PrefabField_COUNT; ++i) {
        if (!(fields & (1u << i))) continue;
        if (!out.empty()) out += ' ';
        out += g_prefabFieldKeys[i];
    }
    return out;
}

namespace {

// Records are copied wholesale everywhere, so equal values are equal bytes.
template <class T>
bool Same(const T& a, const T& b) {
    // Padding takes part too, and 0.0f and -0.0f count as different values.
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
bool Assign(T& dst, const T& src) {
    // Returns whether dst changed; equal bytes are not rewritten.
    if (Same(dst, src)) return false;
    std::memcpy(static_cast<void*>(&dst), &src, sizeof(T));
    return true;
}

// A component part: its presence flag and its record.
template <class T>
bool SamePart(bool ha, const T& a, bool hb, const T& b) {
    // Two absent parts are equal whatever their records hold.
    return ha == hb && (!ha || Same(a, b));
}
template <class T>
bool AssignPart(bool& hd, T& d, bool hs, const T& s) {
    // Assign sits left of ||, so the record is copied even when src lacks the part, and the result
    // is true if either the flag or the bytes changed.
    bool changed = hd != hs;
    hd = hs;
    return Assign(d, s) || changed;
}

}  // namespace

uint32_t PrefabFieldsDiffering(const Entity& a, const ScriptMeta* am, const Entity& b, const ScriptMeta* bm) {
    uint32_t d = 0;
    // Names are compared up to the buffer size, so no terminator is needed.
    if (std::strncmp(a.name, b.name, sizeof a.name) != 0) d |= PrefabField_Name;
    // Enabled covers both enabled and spareFlag.
    if (a.enabled != b.enabled || a.spareFlag != b.spareFlag) d |= PrefabField_Enabled;
    if (!Same(a.transform.position, b.transform.position)) d |= PrefabField_Position;
    if (!Same(a.transform.rotation, b.transform.rotation)) d |= PrefabField_Rotation;
    if (!Same(a.transform.scale, b.transform.scale)) d |= PrefabField_Scale;
    if (!SamePart(a.hasMesh, a.mesh, b.hasMesh, b.mesh)) d |= PrefabField_Mesh;
    if (!SamePart(a.hasRigidBody, a.rigidBody, b.hasRigidBody, b.rigidBody)) d |= PrefabField_RigidBody;
    if (!SamePart(a.hasCollider, a.collider, b.hasCollider, b.collider)) d |= PrefabField_Collider;
    // The script part also differs when only one side has a ScriptMeta or the two metas differ
    // bytewise, even if neither entity has a script.
    if (!SamePart(a.hasScript, a.script, b.hasScript, b.script) || (am == nullptr) != (bm == nullptr) ||
        (am && !Same(*am, *bm)))
        d |= PrefabField_Script;
    if (!SamePart(a.hasMaterial, a.material, b.hasMaterial, b.material)) d |= PrefabField_Material;
    if (!SamePart(a.hasLight, a.light, b.hasLight, b.light)) d |= PrefabField_Light;
    if (!SamePart(a.hasCamera, a.camera, b.hasCamera, b.camera)) d |= PrefabField_Camera;
    if (!SamePart(a.hasParticles, a.emitter, b.hasParticles, b.emitter)) d |= PrefabField_Particles;
    if (!SamePart(a.hasLiquid, a.liquid, b.hasLiquid, b.liquid)) d |= PrefabField_Liquid;
    if (!SamePart(a.hasAudio, a.audio, b.hasAudio, b.audio)) d |= PrefabField_Audio;
    if (!SamePart(a.hasCanvas, a.canvas, b.hasCanvas, b.canvas)) d |= PrefabField_Canvas;
    if (!SamePart(a.hasUI, a.ui, b.hasUI, b.ui)) d |= PrefabField_UI;
    return d;
}

bool CopyPrefabFields(Entity& dst, const Entity& src, uint32_t f) {
    bool c = false;
    if (f & PrefabField_Name) c |= Assign(dst.name, src.name);
    if (f & PrefabField_Enabled) {
        // Copied field by field; reports a change when either flag differed.
        c |= dst.enabled != src.enabled || dst.spareFlag != src.spareFlag;
        dst.enabled = src.enabled;
        dst.spareFlag = src.spareFlag;
    }
    if (f & PrefabField_Position) c |= Assign(dst.transform.position, src.transform.position);
    if (f & PrefabField_Rotation) c |= Assign(dst.transform.rotation, src.transform.rotation);
    if (f & PrefabField_Scale) c |= Assign(dst.transform.scale, src.transform.scale);
    if (f & PrefabField_Mesh) c |= AssignPart(dst.hasMesh, dst.mesh, src.hasMesh, src.mesh);
    if (f & PrefabField_RigidBody) c |= AssignPart(dst.hasRigidBody, dst.rigidBody, src.hasRigidBody, src.rigidBody);
    if (f & PrefabField_Collider) c |= AssignPart(dst.hasCollider, dst.collider, src.hasCollider, src.collider);
    // Only the script record and flag are copied; the ScriptMeta compared in PrefabFieldsDiffering
    // is not touched here.
    if (f & PrefabField_Script) c |= AssignPart(dst.hasScript, dst.script, src.hasScript, src.script);
    if (f & PrefabField_Material) c |= AssignPart(dst.hasMaterial, dst.material, src.hasMaterial, src.material);
    if (f & PrefabField_Light) c |= AssignPart(dst.hasLight, dst.light, src.hasLight, src.light);
    if (f & PrefabField_Camera) c |= AssignPart(dst.hasCamera, dst.camera, src.hasCamera, src.camera);
    if (f & PrefabField_Particles) c |= AssignPart(dst.hasParticles, dst.emitter, src.hasParticles, src.emitter);
    if (f & PrefabField_Liquid) c |= AssignPart(dst.hasLiquid, dst.liquid, src.hasLiquid, src.liquid);
    if (f & PrefabField_Audio) c |= AssignPart(dst.hasAudio, dst.audio, src.hasAudio, src.audio);
    if (f & PrefabField_Canvas) c |= AssignPart(dst.hasCanvas, dst.canvas, src.hasCanvas, src.canvas);
    if (f & PrefabField_UI) c |= AssignPart(dst.hasUI, dst.ui, src.hasUI, src.ui);
    return c;
}
