#include "editor/legacy/shell/IdleWait.h"

#include <algorithm>

bool FrameHasOwnWork(const IdleInputs& in) {
    return in.state == 1 || in.gameBuild || in.playing || in.cameraAnimating || in.workPending ||
           in.draggingWindow;
}

bool ShouldWaitForEvents(const IdleInputs& in) {
    if (in.gameBuild || (in.state != 0 && in.state != 2)) return false;
    if (FrameHasOwnWork(in) || in.inputHeld) return false;
    // Not a NaN or negative clock step either: only a real second of quiet.
    return in.sinceActivity > kIdleAfterSeconds;
}

double IdleWaitSeconds(const IdleInputs& in) {
    if (in.state == 0) return kHubIdleWaitSeconds;
    double wait = in.textInput ? kTextCaretWaitSeconds : kEditorIdleWaitSeconds;
    // Wake in time for the autosave rather than up to a timeout late.
    if (in.untilAutosave >= 0.0) wait = std::min(wait, std::max(in.untilAutosave, 0.01));
    return wait;
}
