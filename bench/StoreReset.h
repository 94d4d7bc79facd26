// Figure printing and an empty entity store for the benchmarks that build
// scenes in memory.
#pragma once

#include <cstdio>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"

namespace korvane::bench {

inline void Print(const char* name, double value, const char* unit) {
    std::printf("%s %.2f %s\n", name, value, unit);
}

// No entities, no selection, ids from 1 and no undo history.
inline void ClearStore() {
    g_ents.clear();
    g_entIdx.clear();
    g_scriptMeta.clear();
    g_nextId = 1;
    g_selId = -1;
    UndoClearHistory();
}

}  // namespace korvane::bench
