// The spawn helper: argument vectors reach the program untouched, stdio,
// working directory and environment are set as asked, timeouts and
// cancellation kill the child, and no child is ever left a zombie.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editor/legacy/platform/Spawn.h"
#include "tests/support/TempTree.h"

using korvane::test::TempTree;

namespace {

// waitpid(-1, WNOHANG) fails with ECHILD only when this process has no children at all, neither
// running nor zombie. A running child gives 0, and a zombie is reaped and returns its pid. Either
// way the result is false.
bool NoUnreapedChildren() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Calls ReapDetachedChildren every 5 ms until it returns 0, and gives up once the deadline passes.
// With 10 seconds that is at most about 2000 polls.
bool WaitDetachedGone(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ReapDetachedChildren() != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(Spawn, ArgumentsReachTheProgramVerbatim) {
    TempTree tmp;
    SpawnOptions o;
    o.captureStdout = true;
    o.workDir = tmp.path();
    // printf repeats "%s|" for each later argument, so every shell metacharacter must come back as
    // literal text. Because workDir is tmp, any touch that was actually run would leave PWNED
    // there.
    ProcessRunResult r = RunProcess({"printf", "%s|", "a b", "$(touch PWNED)", "`touch PWNED`", "'\"; touch PWNED"}, o);
    ASSERT_TRUE(r.Succeeded()) << r.spawnError;
    EXPECT_EQ(r.out, "a b|$(touch PWNED)|`touch PWNED`|'\"; touch PWNED|");
    EXPECT_FALSE(std::filesystem::exists(tmp / "PWNED"));
    EXPECT_TRUE(NoUnreapedChildren());
}

TEST(Spawn, ExitStatusMissingProgramAndEmptyArgv) {
    ProcessRunResult r = RunProcess({"sh", "-c", "exit 7"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_FALSE(r.Succeeded());

    // A bare name that matches nothing on PATH and an absolute path that does not exist both
    // report ENOENT with started false.
    r = RunProcess({"korvane-no-such-program-here"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.spawnError, ENOENT);

    r = RunProcess({"/nonexistent/dir/prog"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.spawnError, ENOENT);

    // errno is cleared first, so EINVAL can only come from SpawnProcess rejecting the empty argv.
    errno = 0;
    EXPECT_EQ(SpawnProcess({}), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(NoUnreapedChildren());
}

TEST(Spawn, WorkingDirectoryEnvironmentAndStdin) {
    TempTree tmp;
    setenv("KORVANE_SPAWN_INHERITED", "yes", 1);
    setenv("KORVANE_SPAWN_DROPPED", "yes", 1);
    SpawnOptions o;
    o.captureStdout = true;
    o.workDir = tmp.path();
    // The expected output shows the rules: a NAME=value entry adds a variable or overrides the
    // inherited one, and a bare name with no '=' removes it from the child's environment.
    o.env = {"KORVANE_SPAWN_ADDED=a b", "KORVANE_SPAWN_INHERITED=replaced", "KORVANE_SPAWN_DROPPED"};
    ProcessRunResult r = RunProcess({"sh", "-c",
                                     "pwd; echo \"$KORVANE_SPAWN_ADDED\"; echo \"$KORVANE_SPAWN_INHERITED\"; "
                                     "echo \"${KORVANE_SPAWN_DROPPED-unset}\"; cat"},
                                    o);
    // The variables are removed before the assertion, so a failing ASSERT cannot leave them set in
    // the test process.
    unsetenv("KORVANE_SPAWN_INHERITED");
    unsetenv("KORVANE_SPAWN_DROPPED");
    ASSERT_TRUE(r.Succeeded());
    // stdin is /dev/null: cat ends at once instead of waiting on our terminal.
    EXPECT_EQ(r.out, std::filesystem::canonical(tmp.path()).string() + "\na b\nreplaced\nunset\n");
}

// A bare program name must never find a program in the folder the child
// starts in: a received project could put a "zip" or "blender" there.
TEST(Spawn, BareNamesIgnoreEmptyAndRelativePathEntries) {
    TempTree tmp;
    const std::string project = tmp.Mkdir("project");
    const std::string planted = tmp.Write("project/korvane-planted-tool", "#!/bin/sh\ntouch PLANTED\n");
    tmp.Write("project/bin/korvane-planted-tool", "#!/bin/sh\ntouch PLANTED\n");
    const std::string trusted = tmp.Write("trusted/korvane-trusted-tool", "#!/bin/sh\necho trusted\n");
    // The scripts are made executable, so only the PATH lookup rule stands between them and
    // running.
    for (const std::string& p : {planted, project + "/bin/korvane-planted-tool", trusted}) chmod(p.c_str(), 0755);
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"empty entry first", ":/usr/bin:/bin"},
        {"empty entry last", "/usr/bin:/bin:"},
        {"dot entry", ".:/usr/bin:/bin"},
        {"relative entry", "bin:/usr/bin:/bin"},
    };
    // In every case the PATH holds /usr/bin and /bin plus one entry that, from workDir, points
    // into project. The tool exists only there, so it must not start.
    for (const Case& c : cases) {
        SpawnOptions o;
        o.workDir = project;
        o.env = {"PATH=" + c.path};
        ProcessRunResult r = RunProcess({"korvane-planted-tool"}, o);
        EXPECT_FALSE(r.started) << c.what;
        EXPECT_EQ(r.spawnError, ENOENT) << c.what;
        EXPECT_FALSE(std::filesystem::exists(project + "/PLANTED")) << c.what;
        // The same PATH given to ResolveProgramInPath must yield an empty string.
        EXPECT_EQ(ResolveProgramInPath("korvane-planted-tool", c.path), "") << c.what;
    }
    // Absolute entries still work, from the child's PATH.
    SpawnOptions o;
    o.workDir = project;
    o.captureStdout = true;
    // This PATH is the child's own: the leading empty entry is skipped and the absolute trusted
    // folder is searched.
    o.env = {"PATH=:" + tmp / "trusted"};
    ProcessRunResult r = RunProcess({"korvane-trusted-tool"}, o);
    ASSERT_TRUE(r.Succeeded()) << r.spawnError;
    EXPECT_EQ(r.out, "trusted\n");
    // The "." entry is skipped and the full path of the trusted script is returned.
    EXPECT_EQ(ResolveProgramInPath("korvane-trusted-tool", ".:" + tmp / "trusted"), trusted);
}

TEST(Spawn, CapturesBothStreamsUpToTheLimit) {
    SpawnOptions o;
    o.captureStdout = o.captureStderr = true;
    o.captureLimit = 1000;
    // 200000 zero bytes meet a 1000-byte limit, so out keeps exactly 1000 bytes and is flagged
    // truncated. The 5-byte "oops\n" fits under the limit. Succeeded still requires exit status 0.
    ProcessRunResult r = RunProcess({"sh", "-c", "head -c 200000 /dev/zero; echo oops >&2"}, o);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(r.out.size(), 1000u);
    EXPECT_TRUE(r.outTruncated);
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_FALSE(r.errTruncated);
}

TEST(Spawn, RedirectsToAnFdAndLeaksNoOtherDescriptor) {
    TempTree tmp;
    std::string outPath = tmp / "out.txt";
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // dup2 leaves the new descriptor without close-on-exec. If the child saw fd 57, "leaked" would
    // land in out.txt, so the exact "hello\n" check covers both the redirection and the leak.
    int stray = dup2(fd, 57);  // no close-on-exec: the child must still not see it
    ASSERT_EQ(stray, 57);
    SpawnOptions o;
    o.stdoutFd = fd;
    ProcessRunResult r = RunProcess({"sh", "-c", "echo hello; if test -e /proc/self/fd/57; then echo leaked; fi"}, o);
    close(fd);
    close(stray);
    ASSERT_TRUE(r.Succeeded());
    EXPECT_EQ(korvane::test::ReadAll(outPath), "hello\n");
}

TEST(Spawn, TimeoutAndCancelKillTheWholeGroup) {
    TempTree tmp;
    auto t0 = std::chrono::steady_clock::now();
    SpawnOptions o;
    // The background sleep inherits the capture pipe, so reading to EOF would take 30 s unless the
    // whole group is killed. The check took < 10 stands for that.
    o.timeoutSeconds = 0.3;
    o.captureStdout = true;
    // The grandchild holds the pipe open: it must die with the child.
    ProcessRunResult r = RunProcess({"sh", "-c", "sleep 30 & sleep 30"}, o);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_LT(took, 10.0);

    std::atomic<bool> cancel{false};
    // After 100 ms the flag is set from another thread. The result must show cancelled rather than
    // timedOut, ended by SIGKILL.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    SpawnOptions c;
    c.cancel = &cancel;
    r = RunProcess({"sleep", "30"}, c);
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(NoUnreapedChildren());
}

TEST(Spawn, OwnedChildPolledThenWaited) {
    pid_t pid = SpawnProcess({"sh", "-c", "sleep 0.1; exit 3"});
    ASSERT_GT(pid, 0);
    ProcessRunResult r;
    // The child is still inside sleep 0.1 here, so polling must not reap it. The 10 s wait then
    // collects exit status 3.
    EXPECT_FALSE(TryReapProcess(pid, &r));
    r = WaitProcess(pid, 10);
    EXPECT_EQ(r.exitCode, 3);

    pid = SpawnProcess({"sleep", "30"});
    ASSERT_GT(pid, 0);
    // A 0.1 s wait on sleep 30 reports timedOut. The check that follows shows the child was also
    // killed and reaped.
    r = WaitProcess(pid, 0.1);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(NoUnreapedChildren());
}

TEST(Spawn, DetachedChildrenRunInTheirOwnSessionAndAreReaped) {
    SpawnOptions o;
    o.detached = true;
    pid_t pid = SpawnProcess({"sleep", "0.2"}, o);
    ASSERT_GT(pid, 0);
    // getsid(pid) == pid means the child leads its own session.
    EXPECT_EQ(getsid(pid), pid);
    // The count is checked as at least 1 because other detached children may still be counted.
    EXPECT_GE(DetachedChildCount(), 1u);
    ASSERT_TRUE(WaitDetachedGone(10));
    EXPECT_TRUE(NoUnreapedChildren());
}
