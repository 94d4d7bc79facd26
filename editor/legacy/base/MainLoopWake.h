#pragma once
// While nothing happens the editor's main loop sleeps until a window event
// arrives. Work finished on another thread is such an event: a worker that
// hands something to the main thread (a decoded image, a finished build)
// wakes the loop; background work that wants frames while it runs (a
// progress popup) is named in the main loop's idle rule.
//
//   SetMainLoopWakeHook(hook)   installed by the main loop (posts an empty
//                               window event); null before and after
//   WakeMainLoop()              any thread; counted even without a hook
//   MainLoopWakeCount()         wake-ups so far (did one come during a sleep?)
//   SetMainLoopFrameIdle / MainLoopFrameIsIdle
//                               this frame follows a sleep that ended by its
//                               timeout: no input, no wake-up, nothing handed
//                               over, so a 3D view may show its last picture
//   SetMainLoopLayoutPass / MainLoopIsLayoutPass
//                               this pass of the frame only lays the panels
//                               out and is never shown (see RunFrame: the
//                               editor's first frame), so a 3D view draws nothing

#include <cstdint>

void SetMainLoopWakeHook(void (*hook)());
void WakeMainLoop();
uint64_t MainLoopWakeCount();


// Main thread.
void SetMainLoopFrameIdle(bool idle);
bool MainLoopFrameIsIdle();
void SetMainLoopLayoutPass(bool layoutOnly);
bool MainLoopIsLayoutPass();
