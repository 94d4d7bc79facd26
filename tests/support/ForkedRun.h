#pragma once
// Runs a piece of a test in a forked child, so what it does to the process
// (a file size limit, a hang, memory it would eat without end) stays there.
// Header only.
//
//   RunInChild(fn)               fn's return value as the exit status, 125 when it
//                                throws, or 128 + signal
//   RunBounded(fn, seconds)      the same under an alarm and, without ASan, a 1 GiB
//                                address-space limit: a hang ends as 128 + SIGALRM,
//                                a runaway allocation as 125 (std::bad_alloc)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_TEST_UNDER_ASAN 1
#endif
#endif

namespace korvane::test {

inline int RunInChild(const std::function<int()>& fn) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Nothing may unwind out of the child into the test runner.
        int code = 125;
        try {
            code = fn();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunBounded(const std::function<int()>& fn, unsigned seconds = 5) {
    return RunInChild([&] {
        alarm(seconds);
#ifndef KORVANE_TEST_UNDER_ASAN
        // ASan reserves terabytes of address space up front; elsewhere 1 GiB
        // is far more than any refused file may cost.
        struct rlimit lim = {1ul << 30, 1ul << 30};
        setrlimit(RLIMIT_AS, &lim);
#endif
        return fn();
    });
}

}  // namespace korvane::test
