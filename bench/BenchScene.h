#pragma once
// What the headless scene benchmarks share: a median timer and an empty
// scene to build on.

#include <algorithm>
#include <chrono>
#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"

namespace bench {

// Median of `runs` timings of f, in microseconds.
template <class F>
double MedianMicros(int runs, F&& f) {
    std::vector<double> t;
    t.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        const auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// No entities, no script metadata, no history; ids start at 1.
inline void ResetScene() {
    UndoClearHistory();
    g_ents.clear();
    g_entIdx.clear();
    g_scriptMeta.clear();
    g_nextId = 1;
    g_selId = -1;
}

}  // namespace bench
