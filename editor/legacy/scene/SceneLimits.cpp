/*
 * Answers whether the open scene may take more entities. It compares the live entity count, and
 * the count of entities with script fields, against the lower of each file limit and
 * g_sceneGrowthLimits. SceneCanGrow writes the refusal text, and SceneRoomFor logs it.
 */
#include "editor/legacy/scene/SceneLimits.h"

#include <algorithm>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"

SceneGrowthLimits g_sceneGrowthLimits;

size_t SceneScriptedEntityCount() {
    if (g_scriptMeta.empty()) return 0;
    size_t n = 0;
    for (const Entity& e : g_ents)
        if (g_scriptMeta.count(e.id)) ++n;
    return n;
}

bool SceneCanGrow(size_t more, size_t moreScripted, std::string* why) {
    const size_t maxEntities = std::min(g_sceneGrowthLimits.entities, kSceneMaxEntities);
    const size_t maxScripted = std::min(g_sceneGrowthLimits.scripted, kSceneMaxScriptMetas);
    const size_t have = g_ents.size();
    // Tested as have > max - more, not have + more > max, so the sum cannot wrap. Testing more >
    // max first keeps the subtraction from underflowing. Example: max 100000, have 99990, more 20:
    // 99990 > 99980, so it is refused.
    if (more > maxEntities || have > maxEntities - more) {
        if (why)
            *why = "the scene holds " + std::to_string(have) + " entities and " +
                   std::to_string(more) + " more would pass the " + std::to_string(maxEntities) +
                   " a scene may hold (it could not be opened again).";
        return false;
    }
    // Counting scripted entities walks every entity, so that count is skipped when no scripted
    // entity is added.
    if (moreScripted == 0) return true;
    const size_t scripted = SceneScriptedEntityCount();
    if (moreScripted > maxScripted || scripted > maxScripted - moreScripted) {
        if (why)
            *why = "the scene holds " + std::to_string(scripted) + " entities with script fields and " +
                   std::to_string(moreScripted) + " more would pass the " + std::to_string(maxScripted) +
                   " a scene may hold (it could not be opened again).";
        return false;
    }
    return true;
}

bool SceneRoomFor(size_t more, size_t moreScripted) {
    std::string why;
    if (SceneCanGrow(more, moreScripted, &why)) return true;
    Log(4, "Nothing added: %s", why.c_str());
    return false;
}
