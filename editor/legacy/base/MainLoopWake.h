#pragma once
// While nothing happens the editor's main loop sleeps until a window event
// arrives. Work finished on another thread is such an event: a worker that
// hands something to the main thread (a decoded image, a finished build)
// wakes the loop, and background work that wants frames while it runs (a
// progress popup) holds the loop awake.
//
//   SetMainLoopWakeHook(hook)   installed by the main loop (posts an empty
//                               window event); null before and after
//   WakeMainLoop()              any thread; counted even without a hook
//   MainLoopWakeCount()         wake-ups so far (did one come during a sleep?)
//   MainLoopAwakeHold           RAII: the loop does not sleep while one lives
//   MainLoopHeldAwake()         some hold is alive
//   SetMainLoopFrameIdle / MainLoopFrameIsIdle
//                               this frame follows a sleep that ended by its
//                               timeout: no input, no wake-up, nothing handed
//                               over, so a 3D view may show its last picture

#include <cstdint>

void SetMainLoopWakeHook(void (*hook)());
void WakeMainLoop();
uint64_t MainLoopWakeCount();

class MainLoopAwakeHold {
public:
    MainLoopAwakeHold();
    ~MainLoopAwakeHold();  // wakes the loop, which may go to sleep again
    MainLoopAwakeHold(const MainLoopAwakeHold&) = delete;
    MainLoopAwakeHold& operator=(const MainLoopAwakeHold&) = delete;
};
bool MainLoopHeldAwake();

// Main thread.
void SetMainLoopFrameIdle(bool idle);
bool MainLoopFrameIsIdle();
