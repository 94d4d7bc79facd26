#pragma once
// What the headless scene benchmarks share: a median timer and an empty
// scene to build on.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"

namespace korvane::bench {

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

// Resident memory of this process, in bytes (/proc/self/statm); 0 when unknown.
inline long StatmResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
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

}  // namespace korvane::bench
