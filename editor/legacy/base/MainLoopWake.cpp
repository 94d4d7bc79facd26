/*
 * Holds the main loop's shared state: a wake hook and counter that any thread may use through
 * atomics, and two plain per-frame flags for the main thread.
 */
#include "editor/legacy/base/MainLoopWake.h"

#include <atomic>

namespace {
std::atomic<void (*)()> s_wakeHook{nullptr};
std::atomic<uint64_t> s_wakes{0};
bool s_idleFrame = false;
bool s_layoutPass = false;
} // namespace

void SetMainLoopWakeHook(void (*hook)()) { s_wakeHook.store(hook); }

void WakeMainLoop() {
    s_wakes.fetch_add(1);
    // The hook is loaded once, so clearing it concurrently cannot lead to a null call here.
    if (void (*hook)() = s_wakeHook.load()) hook();
}

uint64_t MainLoopWakeCount() { return s_wakes.load(); }

void SetMainLoopFrameIdle(bool idle) { s_idleFrame = idle; }
bool MainLoopFrameIsIdle() { return s_idleFrame; }

void SetMainLoopLayoutPass(bool layoutOnly) { s_layoutPass = layoutOnly; }
bool MainLoopIsLayoutPass() { return s_layoutPass; }
