// When the main loop sleeps instead of drawing: only after a second without
// input, and never while something moves on its own (loading, play, a view
// transition, uploads or jobs, a held button, a dragged window, a running
// game). The sleep's timeout keeps the scene autosave on time and a text
// caret blinking. Workers wake the loop and holds keep it awake, from any
// thread.

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/MainLoopWake.h"
#include "editor/legacy/shell/IdleWait.h"

namespace {

IdleInputs Editor(double since) {
    IdleInputs in;
    in.state = 2;
    in.sinceActivity = since;
    return in;
}

TEST(IdleWait, WhenTheLoopMaySleep) {
    struct Case {
        const char* what;
        IdleInputs in;
        bool wait;
    };
    auto with = [](IdleInputs in, auto change) {
        change(in);
        return in;
    };
    const IdleInputs quiet = Editor(5.0);
    const Case cases[] = {
        {"an untouched editor", quiet, true},
        {"input half a second ago", Editor(0.5), false},
        {"input exactly a second ago", Editor(kIdleAfterSeconds), false},
        {"an untouched hub", with(quiet, [](IdleInputs& i) { i.state = 0; }), true},
        {"loading", with(quiet, [](IdleInputs& i) { i.state = 1; }), false},
        {"a running game", with(quiet, [](IdleInputs& i) { i.gameBuild = true; }), false},
        {"a button held", with(quiet, [](IdleInputs& i) { i.inputHeld = true; }), false},
        {"the window dragged", with(quiet, [](IdleInputs& i) { i.draggingWindow = true; }), false},
        {"a view transition", with(quiet, [](IdleInputs& i) { i.cameraAnimating = true; }), false},
        {"play mode", with(quiet, [](IdleInputs& i) { i.playing = true; }), false},
        {"uploads or a job", with(quiet, [](IdleInputs& i) { i.workPending = true; }), false},
        {"the hub with thumbnails arriving", with(quiet, [](IdleInputs& i) { i.state = 0, i.workPending = true; }),
         false},
        {"a focused text field", with(quiet, [](IdleInputs& i) { i.textInput = true; }), true},
        {"a clock that went wrong", Editor(std::numeric_limits<double>::quiet_NaN()), false},
        {"a clock that went back", Editor(-3.0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ShouldWaitForEvents(c.in), c.wait) << c.what;
}

TEST(IdleWait, WorkOfItsOwnCountsAsActivity) {
    IdleInputs in = Editor(5.0);
    EXPECT_FALSE(FrameHasOwnWork(in));
    for (bool IdleInputs::*flag :
         {&IdleInputs::playing, &IdleInputs::cameraAnimating, &IdleInputs::workPending, &IdleInputs::draggingWindow}) {
        IdleInputs busy = in;
        busy.*flag = true;
        EXPECT_TRUE(FrameHasOwnWork(busy));
    }
    in.state = 1;
    EXPECT_TRUE(FrameHasOwnWork(in)) << "loading";
    in.inputHeld = true;
    in.state = 2;
    EXPECT_FALSE(FrameHasOwnWork(in)) << "a held button alone moves nothing";
}

TEST(IdleWait, TimeoutKeepsTheAutosaveAndTheCaretOnTime) {
    struct Case {
        const char* what;
        int32_t state;
        bool textInput;
        double untilAutosave;
        double timeout;
    } const cases[] = {
        {"editor", 2, false, -1.0, kEditorIdleWaitSeconds},
        {"hub", 0, false, -1.0, kHubIdleWaitSeconds},
        {"caret", 2, true, -1.0, kTextCaretWaitSeconds},
        {"autosave far off", 2, false, 12.0, kEditorIdleWaitSeconds},
        {"autosave soon", 2, false, 0.3, 0.3},
        {"autosave soon, caret", 2, true, 0.25, 0.25},
        {"autosave overdue", 2, false, -0.0, 0.01},
    };
    for (const Case& c : cases) {
        IdleInputs in = Editor(5.0);
        in.state = c.state;
        in.textInput = c.textInput;
        in.untilAutosave = c.untilAutosave;
        EXPECT_DOUBLE_EQ(IdleWaitSeconds(in), c.timeout) << c.what;
    }
    // A frame after a full sleep stays under the loop's 1 s delta cap, so
    // the autosave timer keeps wall-clock pace.
    EXPECT_LT(kEditorIdleWaitSeconds, 0.95);
}

int s_hookCalls = 0;
void CountingHook() { ++s_hookCalls; }

TEST(MainLoopWake, WakesAreCountedAndPostedFromAnyThread) {
    s_hookCalls = 0;
    const uint64_t before = MainLoopWakeCount();
    WakeMainLoop();  // no hook yet: only counted
    EXPECT_EQ(MainLoopWakeCount(), before + 1);
    EXPECT_EQ(s_hookCalls, 0);

    SetMainLoopWakeHook(CountingHook);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([] { WakeMainLoop(); });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(MainLoopWakeCount(), before + 5);
    EXPECT_EQ(s_hookCalls, 4);
    SetMainLoopWakeHook(nullptr);
}

TEST(MainLoopWake, TheIdleFrameFlagIsWhatWasLastSet) {
    SetMainLoopFrameIdle(true);
    EXPECT_TRUE(MainLoopFrameIsIdle());
    SetMainLoopFrameIdle(false);
    EXPECT_FALSE(MainLoopFrameIsIdle());
}

} // namespace
