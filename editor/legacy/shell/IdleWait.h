#pragma once
// When the main loop may sleep until the next window event instead of
// drawing another frame. An untouched editor redraws an unchanged picture
// sixty times a second otherwise; software rendering makes that cost whole
// cores. The loop feeds the frame's facts in and waits, with the timeout
// given here, only when nothing moves on its own.
//
//   IdleInputs              what the loop knows this frame
//   FrameHasOwnWork         the frame advances something without input
//                           (counts as activity, like input does)
//   ShouldWaitForEvents     sleep until an event or the timeout
//   IdleWaitSeconds         the timeout for that sleep

#include <cstdint>

struct IdleInputs {
    int32_t state = 0;              // g_state: 0 hub, 1 loading, 2 editor
    bool gameBuild = false;         // a running game never waits
    double sinceActivity = 0.0;     // seconds since the last input or frame with work
    bool inputHeld = false;         // a mouse button or key is down
    bool textInput = false;         // a text field has the keyboard (its caret blinks)
    bool draggingWindow = false;    // the frameless window is being moved
    bool cameraAnimating = false;   // a view transition runs
    bool playing = false;           // play mode (paused too: the game view stays live)
    bool workPending = false;       // textures to upload, icons to create, a job running
    double untilAutosave = -1.0;    // seconds until the scene autosave is due; < 0: not counting
};

// Input keeps the loop at full rate this long, so hover, popups and the
// frames Dear ImGui needs to settle a change all run.
constexpr double kIdleAfterSeconds = 1.0;
// Timeouts of an idle sleep. The editor wakes about once a second for its
// timers (rescans, the layout autosave; the scene autosave gets its own
// wake-up), more often while a text caret blinks; each of these frames
// redraws the whole window, which software rendering pays for. The frame's
// delta time stays below the loop's 1 s cap, so timers keep their pace.
constexpr double kEditorIdleWaitSeconds = 0.9;
constexpr double kTextCaretWaitSeconds = 0.4;
constexpr double kHubIdleWaitSeconds = 0.1;

bool FrameHasOwnWork(const IdleInputs& in);
bool ShouldWaitForEvents(const IdleInputs& in);
double IdleWaitSeconds(const IdleInputs& in);
