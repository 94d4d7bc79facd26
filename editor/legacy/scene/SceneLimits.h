#pragma once
// How large a scene may grow. The scene file's reader refuses a file over
// these limits, so every path that adds entities to the open scene (create,
// duplicate, drop, import, prefab instances, a script's spawn) asks here
// first: a scene the editor saves must always load again.
//
//   kSceneMaxEntities, kSceneMaxScriptMetas   the limits
//   SceneScriptedEntityCount()                entities now carrying script fields
//   SceneCanGrow(more, moreScripted, why)     the check, with the user's message
//   SceneRoomFor(more, moreScripted)          the same, the refusal logged

#include <cstddef>
#include <string>

constexpr size_t kSceneMaxEntities = 100000;
constexpr size_t kSceneMaxScriptMetas = 20000;

// The limits the checks below apply: the file's, unless a test lowers them
// (filling a scene to 100,000 entities would cost a test half a gigabyte).
struct SceneGrowthLimits {
    size_t entities = kSceneMaxEntities;
    size_t scripted = kSceneMaxScriptMetas;
};
extern SceneGrowthLimits g_sceneGrowthLimits;

// Entities of the open scene with script fields (a g_scriptMeta entry), as
// the scene file writes them.
size_t SceneScriptedEntityCount();

// Whether `more` new entities, `moreScripted` of them with script fields,
// fit in the open scene. When not, *why says so ("the scene holds ...").
bool SceneCanGrow(size_t more, size_t moreScripted, std::string* why);

// SceneCanGrow, with a refusal logged as an error ("Nothing added: ...").
bool SceneRoomFor(size_t more, size_t moreScripted);
