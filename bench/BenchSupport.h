#pragma once
// What the benchmark programs share: wall and thread CPU clocks, the median
// of a set of runs, a hidden OpenGL 3.2 core window for the GL figures, and
// (from the tests' support) a Dear ImGui context without a window.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "editor/render/GL.h"
#include "tests/support/HeadlessUi.h"

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// CPU time of the calling thread (user and system), in milliseconds: steadier
// than wall time on a shared machine.
inline double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// glfwInit, then a hidden window with a current 3.2 core context; null (and
// GLFW terminated) when there is no display or no such context.
inline GLFWwindow* OpenHiddenGlWindow(int width, int height, const char* title) {
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    return window;
}

using korvane::test::CreateHeadlessImGuiContext;

}  // namespace korvane::bench
