/*
 * Starts child processes with posix_spawn. Each child gets the parent's environment with the
 * caller's overrides applied, stdio wired to given fds, /dev/null or inherited, and every other fd
 * closed. A non-detached child leads its own process group so one kill reaches its descendants
 * too. A detached child starts a new session and goes into a mutex-guarded list, which each spawn
 * reaps without blocking. RunProcess spawns with pipes and polls them while checking cancel,
 * timeout and sink stop, then waits the child out; WaitProcess polls with backoff for a child from
 * SpawnProcess.
 */
#include "editor/legacy/platform/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Guards g_detachedPids, which is shared by spawning, reaping and counting.
std::mutex g_detachedMutex;
// Pids of detached children not yet seen to exit; trimmed by ReapDetachedChildren.
std::vector<pid_t> g_detachedPids;

// A bare entry with no '=' is its own name, so "LANG" names LANG just as "LANG=C" does.
std::string EnvName(const std::string& entry) {
    size_t eq = entry.find('=');
    return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The inherited environment with the caller's entries applied.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    // An entry with '=' replaces every inherited variable of that name, a bare name only removes
    // it, and empty entries are skipped; e.g. {"PATH=/opt/bin", "LANG"} swaps PATH and drops LANG,
    // and a later duplicate wins over an earlier one.
    for (const std::string& entry : extra) {
        if (entry.empty()) continue;
        std::string name = EnvName(entry);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& s) { return EnvName(s) == name; }),
                  env.end());
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
    return env;
}

// The PATH the child will see; the C library's default when it has none.
std::string ChildPathList(const std::vector<std::string>& env) {
    // Only the first PATH= entry counts, as it is the one returned.
    for (const std::string& e : env)
        if (e.compare(0, 5, "PATH=") == 0) return e.substr(5);
    return "/bin:/usr/bin";
}

// A normal exit gives its code with signal 0, and a killed child gives -1 and the signal number;
// any other status leaves out unchanged.
void ExitToResult(int status, ProcessRunResult* out) {
    if (WIFEXITED(status)) {
        out->exitCode = WEXITSTATUS(status);
        out->signal = 0;
    } else if (WIFSIGNALED(status)) {
        out->exitCode = -1;
        out->signal = WTERMSIG(status);
    }
}

// Stdio slot: an fd to dup2, /dev/null, or inherited.
void AddStdio(posix_spawn_file_actions_t* actions, int target, int fd, bool defaultNull) {
    if (fd >= 0) {
        if (fd != target) posix_spawn_file_actions_adddup2(actions, fd, target);
    } else if (fd == kSpawnDevNull || defaultNull) {
        posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
}

pid_t SpawnWithFds(const std::vector<std::string>& argv, const SpawnOptions& options, int outFd, int errFd) {
    // Fails the same way as a spawn error, with errno set and -1 returned.
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    // Finished detached children are reaped here so they do not stay as zombies between spawns.
    ReapDetachedChildren();

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore = BuildEnvironment(options.env);
    std::vector<char*> envp;
    envp.reserve(envStore.size() + 1);
    // envp points into envStore, which must stay alive until posix_spawn returns.
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    AddStdio(&actions, 0, options.stdinFd, options.detached);
    AddStdio(&actions, 1, outFd, options.detached);
    AddStdio(&actions, 2, errFd, options.detached);
    // Nothing else of ours leaks into the child (sockets, pipes, the scene file).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with nothing blocked and every signal at its default action, whatever the
    // parent blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.detached) {
        // A new session cuts the child off from the editor's terminal and process group.
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Own process group, so a timeout kills what the program started too.
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's pid its group id, which KillGroup relies on through
        // kill(-pid).
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    // A bare name is resolved here, in the parent: the child would search
    // PATH after changing into workDir, where "" and "." mean that folder.
    std::string program = argv[0];
    // An empty result means no match in the child's PATH, and that becomes ENOENT below.
    if (program.find('/') == std::string::npos) program = ResolveProgramInPath(program, ChildPathList(envStore));
    pid_t pid = -1;
    int rc = program.empty() ? ENOENT : posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno, so it is copied over.
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    if (options.detached) {
        std::lock_guard<std::mutex> lock(g_detachedMutex);
        g_detachedPids.push_back(pid);
    }
    return pid;
}

void KillGroup(pid_t pid) {
    // The whole group is signalled first, and the pid alone only when that fails.
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

// Reads what is available from a non-blocking pipe, handing each piece to
// take; false at end of stream or when take says stop (*stopped set).
bool Drain(int fd, const std::function<bool(const char*, size_t)>& take, bool* stopped) {
    char buf[16384];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the pipe is empty but still open, so true keeps it polled; any other error
        // counts as closed.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        if (!take(buf, static_cast<size_t>(n))) {
            *stopped = true;
            return false;
        }
    }
}

// A take that keeps up to limit bytes and drops the rest.
std::function<bool(const char*, size_t)> Keeper(std::string& into, size_t limit, bool& truncated) {
    return [&into, limit, &truncated](const char* data, size_t n) {
        // E.g. limit 10, holding 8 and a chunk of 5: 2 bytes are kept and truncated is set. Later
        // chunks keep 0 but still return true, so the child is never stopped for output size.
        size_t room = into.size() < limit ? limit - into.size() : 0;
        size_t keep = std::min(room, n);
        into.append(data, keep);
        if (keep < n) truncated = true;
        return true;
    };
}

} // namespace

std::string ResolveProgramInPath(const std::string& name, const std::string& pathList) {
    // An empty string is the not-found answer, also for names with '/' and for "." or "..".
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
    size_t start = 0;
    // The <= visits the element after a trailing ':', so "/bin:" yields "/bin" and then ""
    // (skipped); an empty list runs once and finds nothing.
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) end = pathList.size();
        const std::string dir = pathList.substr(start, end - start);
        start = end + 1;
        // Relative and empty entries are skipped, so the lookup never depends on a working
        // directory.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    return SpawnWithFds(argv, options, options.stdoutFd, options.stderrFd);
}

bool TryReapProcess(pid_t pid, ProcessRunResult* out) {
    // A non-positive pid counts as done, so waitpid is never given 0 or -1, which would reap some
    // other child.
    if (pid <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r == pid && out) ExitToResult(status, out);
    // out stays untouched when the pid is no longer ours.
    return true;  // ended, or not our child any more (ECHILD)
}

ProcessRunResult WaitProcess(pid_t pid, double timeoutSeconds) {
    ProcessRunResult result;
    result.started = pid > 0;
    if (pid <= 0) return result;
    // A timeout of zero or less waits without limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto pause = std::chrono::milliseconds(1);
    while (!TryReapProcess(pid, &result)) {
        if (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            KillGroup(pid);
            result.timedOut = true;
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ExitToResult(status, &result);
            break;
        }
        std::this_thread::sleep_for(pause);
        // Pauses grow 1, 2, 4, 8, 16, then stay at 20 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return result;
}

ProcessRunResult RunProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    ProcessRunResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeFd = [](int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    };
    // A stdout sink also needs the pipe, since it reads what the child writes.
    const bool pipeStdout = options.captureStdout || options.stdoutSink;
    // The child's dup2 copy has no close-on-exec, so only the wired stdout and stderr survive
    // exec.
    if (pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) {
        result.spawnError = errno;
        return result;
    }
    if (options.captureStderr && pipe2(errPipe, O_CLOEXEC) != 0) {
        result.spawnError = errno;
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        return result;
    }
    SpawnOptions opts = options;
    // The run is always waited for and must be killable by group, so it is never detached or
    // listed.
    opts.detached = false;
    pid_t pid = SpawnWithFds(argv, opts, pipeStdout ? outPipe[1] : options.stdoutFd,
                             options.captureStderr ? errPipe[1] : options.stderrFd);
    // errno is read before the closes below can change it.
    int spawnErr = errno;
    // The parent's write ends must close, or reads would never see end of stream once the child
    // exits.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (pid < 0) {
        result.spawnError = spawnErr;
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        return result;
    }
    result.started = true;
    // Non-blocking, so Drain empties the pipe until EAGAIN without stalling the loop.
    if (outPipe[0] >= 0) fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    if (errPipe[0] >= 0) fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    // A sink receives stdout with no limit; otherwise stdout and stderr are kept up to
    // captureLimit each.
    const std::function<bool(const char*, size_t)> takeOut =
        options.stdoutSink ? options.stdoutSink : Keeper(result.out, options.captureLimit, result.outTruncated);
    const std::function<bool(const char*, size_t)> takeErr = Keeper(result.err, options.captureLimit, result.errTruncated);
    bool sinkStopped = false;
    auto start = std::chrono::steady_clock::now();
    bool killed = false;
    int status = 0;
    bool reaped = false;
    for (;;) {
        pollfd fds[2];
        int nfds = 0;
        if (outPipe[0] >= 0) fds[nfds++] = {outPipe[0], POLLIN, 0};
        if (errPipe[0] >= 0) fds[nfds++] = {errPipe[0], POLLIN, 0};
        // Both pipes are closed or none was made, so the only thing left is the exit.
        if (nfds == 0) {
            // Nothing to read: wait for the exit in short steps.
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                reaped = true;
                break;
            }
            // Any other error ends the loop, and the blocking wait below is used instead.
            if (r < 0 && errno != EINTR) break;
        } else {
            // The 20 ms poll bounds how late cancel and timeout are noticed.
            int pr = poll(fds, static_cast<nfds_t>(nfds), 20);
            if (pr > 0) {
                for (int i = 0; i < nfds; ++i) {
                    // POLLHUP with no data still goes to Drain, which reads 0 and closes that end.
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    bool isOut = fds[i].fd == outPipe[0];
                    bool open = Drain(fds[i].fd, isOut ? takeOut : takeErr, &sinkStopped);
                    if (!open) closeFd(isOut ? outPipe[0] : errPipe[0]);
                }
            }
        }
        bool cancel = options.cancel && options.cancel->load();
        bool late = options.timeoutSeconds > 0 &&
                    std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(options.timeoutSeconds);
        // The kill is sent once; cancel takes precedence over timeout and timeout over sink stop,
        // so exactly one reason flag is set.
        if (!killed && (cancel || late || sinkStopped)) {
            KillGroup(pid);
            killed = true;
            result.cancelled = cancel;
            result.timedOut = !cancel && late;
            result.sinkStopped = !cancel && !late && sinkStopped;
        }
        if (killed) {
            // The pipes may be held open by a grandchild that ignored the
            // signal's group; stop reading once the child itself has gone.
            closeFd(outPipe[0]);
            closeFd(errPipe[0]);
        }
        // Between non-blocking waitpid checks the loop sleeps 2 ms instead of spinning.
        if (nfds == 0 && !reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    // Only reached when waitpid failed inside the loop.
    if (!reaped) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ExitToResult(status, &result);
    return result;
}

// Entries for children that have exited, or are no longer ours, are dropped; the count of those
// still running is returned.
size_t ReapDetachedChildren() {
    std::lock_guard<std::mutex> lock(g_detachedMutex);
    g_detachedPids.erase(std::remove_if(g_detachedPids.begin(), g_detachedPids.end(),
                                        [](pid_t pid) { return TryReapProcess(pid, nullptr); }),
                         g_detachedPids.end());
    return g_detachedPids.size();
}

// Counts without reaping, so finished but unreaped children are still included.
size_t DetachedChildCount() {
    std::lock_guard<std::mutex> lock(g_detachedMutex);
    return g_detachedPids.size();
}
