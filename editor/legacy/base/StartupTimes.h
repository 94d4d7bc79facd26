#pragma once
// Where start-up time goes, by phase ("fonts", "shaders", "icons", "scene",
// "layout"): each phase's work adds its time here, and the editor's start
// logs the totals once ("Startup fonts: 12.3 ms"), for the start-up figures.
//
//   StartupPhaseTimer   adds the time from construction to destruction
//   AddStartupTime      adds a measured span
//   LogStartupTimes     one line per phase, in first-seen order

void AddStartupTime(const char* phase, double ms);
void LogStartupTimes();

class StartupPhaseTimer {
public:
    explicit StartupPhaseTimer(const char* phase);
    ~StartupPhaseTimer();
    StartupPhaseTimer(const StartupPhaseTimer&) = delete;
    StartupPhaseTimer& operator=(const StartupPhaseTimer&) = delete;

private:
    const char* phase_;
    double startMs_;
};
