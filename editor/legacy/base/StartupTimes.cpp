/*
 * Sums elapsed milliseconds per named phase in one static list and logs each total once, in
 * first-seen order; StartupPhaseTimer adds the steady-clock span from its construction to its
 * destruction.
 */
#include "editor/legacy/base/StartupTimes.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "editor/legacy/base/EditorLog.h"

namespace {

// Main thread only; a handful of phases.
std::vector<std::pair<const char*, double>>& Phases() {
    static std::vector<std::pair<const char*, double>> phases;
    return phases;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Names match by content (strcmp), not by pointer, so two literals spelling one phase share a
// total.
void AddStartupTime(const char* phase, double ms) {
    for (auto& [name, total] : Phases())
        if (std::strcmp(name, phase) == 0) {
            total += ms;
            return;
        }
    Phases().emplace_back(phase, ms);
}

void LogStartupTimes() {
    for (const auto& [name, total] : Phases()) Log(1, "Startup %s: %.1f ms", name, total);
}

StartupPhaseTimer::StartupPhaseTimer(const char* phase) : phase_(phase), startMs_(NowMs()) {}

StartupPhaseTimer::~StartupPhaseTimer() { AddStartupTime(phase_, NowMs() - startMs_); }
