#pragma once
// The parts of an entity a prefab instance may keep as its own (its
// overrides): one bit per part, each with the word the scene file's
// "overrides" line uses for it.
//
//   PrefabField, kPrefabRootKeeps, kPrefabAllFields, g_prefabFieldKeys
//   PrefabFieldsDiffering(a, am, b, bm)   the parts that differ
//   CopyPrefabFields(dst, src, fields)    the parts copied, nothing else
//   PrefabFieldsText / PrefabFieldByKey   the stored words

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/legacy/scene/Entity.h"

enum PrefabField : uint32_t {
    PrefabField_Name = 1u << 0,
    PrefabField_Enabled = 1u << 1,
    PrefabField_Position = 1u << 2,
    PrefabField_Rotation = 1u << 3,
    PrefabField_Scale = 1u << 4,
    PrefabField_Mesh = 1u << 5,
    PrefabField_RigidBody = 1u << 6,
    PrefabField_Collider = 1u << 7,
    PrefabField_Script = 1u << 8,  // the script and its field values
    PrefabField_Material = 1u << 9,
    PrefabField_Light = 1u << 10,
    PrefabField_Camera = 1u << 11,
    PrefabField_Particles = 1u << 12,
    PrefabField_Liquid = 1u << 13,
    PrefabField_Audio = 1u << 14,
    PrefabField_Canvas = 1u << 15,
    PrefabField_UI = 1u << 16,
    PrefabField_COUNT = 17
};
constexpr uint32_t kPrefabAllFields = (1u << PrefabField_COUNT) - 1;
// An instance's root always stands where it was placed.
constexpr uint32_t kPrefabRootKeeps = PrefabField_Position | PrefabField_Rotation | PrefabField_Scale;

// "name" "enabled" "position" "rotation" "scale" "mesh" "rb" "collider"
// "script" "material" "light" "camera" "particles" "liquid" "audio" "canvas"
// "ui", indexed by bit number.
extern const char* const g_prefabFieldKeys[PrefabField_COUNT];

// The bit of a stored word, 0 for a word this version does not know.
uint32_t PrefabFieldByKey(std::string_view key);
// The words of the bits set, blank separated, in bit order.
std::string PrefabFieldsText(uint32_t fields);

// Parts whose values differ between a and b (script metadata am / bm, null
// when the entity has none, belongs to the script part).
uint32_t PrefabFieldsDiffering(const Entity& a, const ScriptMeta* am, const Entity& b, const ScriptMeta* bm);

// Copies the parts in fields (presence flag and values) from src to dst; id,
// parent, children and the prefab reference stay. True when dst changed.
bool CopyPrefabFields(Entity& dst, const Entity& src, uint32_t fields);
