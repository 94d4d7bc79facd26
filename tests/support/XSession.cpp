/*
 * Drives the real editor for end-to-end tests. XvfbServer starts a private Xvfb and reads back the
 * display number it picks. EditorSession spawns the editor with stderr piped to a reader thread;
 * that thread appends complete lines to m_lines under m_mutex and wakes waiters through m_cv. The
 * wait methods scan m_lines for text or probe rectangles until a deadline or end of output. Mouse,
 * key, drag and screenshot helpers run xdotool or import against the display, sleeping between
 * steps so the editor draws frames in between. RequestWindowClose sends a WM_DELETE_WINDOW message
 * through libX11 loaded at run time.
 */
#include "tests/support/XSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Process.h"

#include "editor/assets/ImageCodec.h"

// The process environment, passed on to Xvfb and read by BuildEnv.
extern char** environ;

namespace korvane::test {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Copies the current environment into a sorted map, applies the overrides, and returns "KEY=VALUE"
// strings. For example, {DISPLAY: ":5", WAYLAND_DISPLAY: nullopt} yields DISPLAY=:5 whatever was
// inherited, with no WAYLAND_DISPLAY entry at all.
std::vector<std::string> BuildEnv(const std::map<std::string, std::optional<std::string>>& overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The entry is split at its first '=' so that values may contain '='. Entries without any
        // '=' are dropped.
        if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : overrides) {
        if (v) env[k] = *v; else env.erase(k);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// Success means exit code 0. A timeout or a death by signal both count as failure.
bool RunTool(const std::string& display, const std::vector<std::string>& argv) {
    ProcessOptions o;
    o.env["DISPLAY"] = display;
    o.timeoutSeconds = 20;
    ProcessResult r = RunProcess(argv, o);
    return r.exitCode == 0;
}

} // namespace

// ---- Xvfb ----------------------------------------------------------------

XvfbServer::~XvfbServer() { Stop(); }

// Returns false at once if /usr/bin/Xvfb is not executable. No display is guessed.
bool XvfbServer::Start(int width, int height) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    // Both pipe ends close on exec. The fd 3 that dup2 makes in the child does not inherit that
    // flag, so fd 3 is the only pipe end Xvfb keeps.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // "-displayfd 3" asks Xvfb to pick a free display itself and write its number, followed by a
    // newline, to fd 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read returns 0 once Xvfb closes or exits, rather
    // than blocking.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_pid = -1;
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto start = Clock::now();
    // Polls in 100 ms slices for up to 10 s and stops at the first newline, at end of file or on a
    // read error.
    while (SecondsSince(start) < 10) {
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    // With no number read, the server that was started is stopped so that no process is left
    // behind.
    if (number.empty()) {
        Stop();
        return false;
    }
    m_display = ":" + number;
    return true;
}

// Sends SIGTERM, then polls every 20 ms. After 5 s it sends SIGKILL and waits for the process.
// Setting m_pid to -1 makes later calls, including the one in the destructor, do nothing.
void XvfbServer::Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    auto start = Clock::now();
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (SecondsSince(start) > 5) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(20000);
    }
    m_pid = -1;
}

// ---- Editor session --------------------------------------------------------

EditorSession::~EditorSession() {
    // The editor is killed before the join, because the reader thread only ends at end of file on
    // the pipe.
    if (m_pid > 0 && Running()) {
        kill(m_pid, SIGKILL);
        WaitExit(5);
    }
    if (m_reader.joinable()) m_reader.join();
}

bool EditorSession::Launch(const std::string& exe, const std::string& display, const std::string& home,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::vector<std::string>& args) {
    // These are defaults for the editor's environment: a private HOME, log lines and UI probes on
    // stderr, software GL and null audio, and none of the game or project-root variables.
    std::map<std::string, std::optional<std::string>> vars = {
        {"HOME", home},
        {"KORVANE_LOG_STDERR", std::string("1")},
        {"KORVANE_UI_PROBE", std::string("1")},
        {"LIBGL_ALWAYS_SOFTWARE", std::string("1")},
        {"ALSOFT_DRIVERS", std::string("null")},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"KORVANE_GAME_BUILD", std::nullopt},
        {"KORVANE_PROJECT_ROOT", std::nullopt},
    };
    if (display.empty()) vars["DISPLAY"] = std::nullopt; else vars["DISPLAY"] = display;
    // Entries from the caller are applied after the defaults, so a test can restore or replace any
    // of them.
    for (const auto& [k, v] : env) vars[k] = v;
    // Kept for Display() and for the X calls in RequestWindowClose.
    m_display = display;
    std::vector<std::string> envText = BuildEnv(vars);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    // argv[0] is also the path handed to posix_spawn, which does no PATH search. exe must
    // therefore be a usable path.
    std::vector<std::string> argText = {exe};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child's stderr becomes the pipe's write end, and dup2 clears close-on-exec on fd 2. The
    // parent closes its own copy next so that end of file arrives when the editor exits.
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);
    if (rc != 0) {
        close(errPipe[0]);
        m_pid = -1;
        return false;
    }
    int readFd = errPipe[0];
    // From here the reader thread owns readFd and closes it when it ends.
    m_reader = std::thread([this, readFd] { ReadLoop(readFd); });
    return true;
}

// Reads in chunks of up to 4096 bytes. A line cut across two reads stays in partial until its
// newline arrives. Complete lines are published in one batch per read under the mutex, then
// waiters are woken.
void EditorSession::ReadLoop(int fd) {
    std::string partial;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        partial.append(buf, size_t(n));
        size_t nl;
        std::vector<std::string> done;
        while ((nl = partial.find('\n')) != std::string::npos) {
            done.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        if (!done.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& l : done) m_lines.push_back(std::move(l));
            m_cv.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Text left without a final newline at end of file is still kept as the last line.
    if (!partial.empty()) m_lines.push_back(partial);
    // m_eof is set under the lock so a waiter sees it together with the final lines.
    m_eof = true;
    m_cv.notify_all();
}

bool EditorSession::WaitForLine(const std::string& text, double timeoutSeconds) {
    return WaitForLineAfter(text, 0, timeoutSeconds);
}

size_t EditorSession::LineCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

// Matching starts at index first. A caller can take LineCount() before an action, then match only
// lines that arrived after it. WaitForLine passes 0, so a line already seen also matches. Lines
// are matched by substring, and checked persists across wakeups so each line is scanned only once.
bool EditorSession::WaitForLineAfter(const std::string& text, size_t first, double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t checked = first;
    // For example, 2.5 s becomes a deadline 2500 ms from now.
    auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
    for (;;) {
        for (; checked < m_lines.size(); ++checked) {
            if (m_lines[checked].find(text) != std::string::npos) return true;
        }
        // After end of file no new lines can arrive, so the wait gives up without waiting for the
        // deadline.
        if (m_eof) return false;
        // A wakeup before the deadline just loops and rescans. On timeout, one last scan catches
        // lines appended during the final wait.
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; checked < m_lines.size(); ++checked) {
                if (m_lines[checked].find(text) != std::string::npos) return true;
            }
            return false;
        }
    }
}

// The prefix ends in a space so that only the exact name matches; "hub.card.0" does not match
// "hub.card.01". WaitForProbe holds the lock while latest runs, because latest reads m_lines
// directly.
std::optional<ProbeRect> EditorSession::WaitForProbe(const std::string& name, double timeoutSeconds) {
    const std::string prefix = "[probe] rect " + name + " ";
    // Items report an empty rectangle in the frame before their first
    // layout; only a real one can be clicked.
    auto latest = [&]() -> std::optional<ProbeRect> {
        // The scan runs from the newest line backwards. Only the newest report for the name
        // decides the result, so an empty newest report gives nullopt even when an older one was
        // valid.
        for (size_t i = m_lines.size(); i-- > 0;) {
            if (m_lines[i].rfind(prefix, 0) != 0) continue;
            std::istringstream in(m_lines[i].substr(prefix.size()));
            ProbeRect r;
            // For example, "[probe] rect hub.card.0 10 20 300 80" gives x 10, y 20, w 300 and h
            // 80. A width or height of 0 is rejected.
            if (in >> r.x >> r.y >> r.w >> r.h && r.w > 0 && r.h > 0) return r;
            return std::nullopt;
        }
        return std::nullopt;
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
    for (;;) {
        if (auto r = latest()) return r;
        if (m_eof) return std::nullopt;
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) return latest();
    }
}

// First waits for any valid rectangle, then reads the newest one every 300 ms until two readings
// in a row are equal. The whole time limit counts from the start, including the first wait. When
// the limit runs out or the probe disappears, the last reading is returned.
std::optional<ProbeRect> EditorSession::WaitForSettledProbe(const std::string& name, double timeoutSeconds) {
    auto start = Clock::now();
    std::optional<ProbeRect> last = WaitForProbe(name, timeoutSeconds);
    while (last && SecondsSince(start) < timeoutSeconds) {
        usleep(300000);
        std::optional<ProbeRect> now = WaitForProbe(name, 0);
        if (now && *now == *last) return now;
        last = now;
    }
    return last;
}

// Any m_exitCode other than -2 is treated as an exit that was already recorded, so the child is
// never reaped twice.
bool EditorSession::Running() {
    if (m_pid <= 0 || m_exitCode != -2) return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    // Records the exit status of a normal exit, or -1 for a death by signal. A waitpid error
    // reports the editor as not running and leaves m_exitCode as it was.
    if (r == m_pid) m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

// Polls every 20 ms. At the limit it kills the editor, waits for it and records -1. Joining the
// reader afterwards means every stderr line is in m_lines once this returns.
int EditorSession::WaitExit(double timeoutSeconds) {
    if (m_pid <= 0) return -1;
    auto start = Clock::now();
    while (Running()) {
        if (SecondsSince(start) > timeoutSeconds) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_exitCode = -1;
            break;
        }
        usleep(20000);
    }
    if (m_reader.joinable()) m_reader.join();
    return m_exitCode;
}

void EditorSession::Kill() {
    if (m_pid <= 0 || !Running()) return;
    kill(m_pid, SIGKILL);
    WaitExit(5);
}

// Returns a copy made under the lock, so callers can iterate without holding the mutex while the
// reader keeps appending.
std::vector<std::string> EditorSession::Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

size_t EditorSession::CountLines(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

std::string EditorSession::AllStderr() {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all;
}

// The close box of a window manager sends WM_DELETE_WINDOW; Xvfb has no
// window manager, so the session sends it itself. libX11 is loaded at run
// time because its headers are not part of the build dependencies.
bool EditorSession::RequestWindowClose(const std::string& titlePattern) {
    using Display = void;
    using Window = unsigned long;
    using Atom = unsigned long;
    // Mirrors the field layout of Xlib's XClientMessageEvent, so no X headers are needed.
    struct ClientMessage {
        int type;
        unsigned long serial;
        int sendEvent;
        Display* display;
        Window window;
        Atom messageType;
        int format;
        long data[5];
    };
    // The padding of 24 longs gives the union the size of an XEvent, which XSendEvent reads as a
    // whole.
    union Event {
        int type;
        ClientMessage client;
        long pad[24];
    };
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(lib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<int (*)(Display*, Window, int, long, Event*)>(dlsym(lib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XFlush"));
    // All five functions are required; if any is missing the library is released and nothing is
    // sent.
    if (!openDisplay || !closeDisplay || !internAtom || !sendEvent || !flush) {
        dlclose(lib);
        return false;
    }
    // xdotool finds the window by its title.
    ProcessOptions o;
    o.env["DISPLAY"] = m_display;
    o.timeoutSeconds = 10;
    // xdotool prints the matching window ids in decimal, one per line. If none match, the loop
    // sends nothing and the result is false.
    ProcessResult found = RunProcess({"/usr/bin/xdotool", "search", "--name", titlePattern}, o);
    std::vector<std::string> ids = SplitLines(found.out);
    bool sent = false;
    Display* dpy = openDisplay(m_display.c_str());
    if (dpy) {
        Atom protocols = internAtom(dpy, "WM_PROTOCOLS", 0);
        Atom del = internAtom(dpy, "WM_DELETE_WINDOW", 0);
        for (const std::string& id : ids) {
            if (id.empty()) continue;
            Window w = std::strtoul(id.c_str(), nullptr, 10);
            Event ev;
            std::memset(&ev, 0, sizeof ev);
            ev.client.type = 33;  // ClientMessage
            ev.client.window = w;
            ev.client.messageType = protocols;
            // Format 32 means the data is read as longs. data[0] carries the WM_DELETE_WINDOW
            // atom, and the message type is WM_PROTOCOLS.
            ev.client.format = 32;
            ev.client.data[0] = long(del);
            ev.client.data[1] = 0;  // CurrentTime
            // sendEvent comes first in the expression so it still runs for every id after an
            // earlier success. The result is true if any send succeeded.
            sent = sendEvent(dpy, w, 0, 0, &ev) != 0 || sent;
        }
        // The events are flushed before the connection closes so that they reach the server.
        flush(dpy);
        closeDisplay(dpy);
    }
    dlclose(lib);
    return sent;
}

// ---- Input and screenshots ---------------------------------------------------

bool Xdotool(const std::string& display, std::vector<std::string> args) {
    // The executable path is put in front, so callers pass only xdotool's own arguments.
    args.insert(args.begin(), "/usr/bin/xdotool");
    return RunTool(display, args);
}

// The button argument is passed to xdotool as its button number.
bool Click(const std::string& display, int x, int y, int button) {
    if (!RunTool(display, {"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)})) return false;
    // Let the editor see the hover before the press.
    usleep(150000);
    bool ok = RunTool(display, {"/usr/bin/xdotool", "click", std::to_string(button)});
    // A loaded machine draws slowly; keys sent right after a click could
    // reach a field before the click has activated it.
    usleep(300000);
    return ok;
}

bool Key(const std::string& display, const std::string& keys) {
    // Modifiers are held across frames: a chord sent faster than one frame
    // would reach the UI with the modifier already released.
    std::vector<std::string> parts;
    // Splits the chord on '+'. For example, "ctrl+shift+s" gives the modifiers ctrl and shift,
    // which are pressed in that order and released in reverse, around the key s.
    for (size_t start = 0;;) {
        size_t plus = keys.find('+', start);
        parts.push_back(keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    const std::string key = parts.back();
    parts.pop_back();
    bool ok = true;
    // Each call comes before "&& ok" so every key is still pressed and released after an earlier
    // failure, and no modifier is left held down.
    for (const std::string& mod : parts) ok = RunTool(display, {"/usr/bin/xdotool", "keydown", mod}) && ok;
    if (!parts.empty()) usleep(200000);
    ok = RunTool(display, {"/usr/bin/xdotool", "key", key}) && ok;
    if (!parts.empty()) usleep(200000);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        ok = RunTool(display, {"/usr/bin/xdotool", "keyup", *it}) && ok;
    }
    usleep(200000);
    return ok;
}

bool Type(const std::string& display, const std::string& text) {
    // xdotool waits 30 ms between characters.
    return RunTool(display, {"/usr/bin/xdotool", "type", "--delay", "30", text});
}

// The pointer moves in 12 steps of integer interpolation. From (0, 0) to (120, 60), step 1 is (10,
// 5) and step 12 lands exactly on (120, 60). Every step fails early if xdotool fails.
bool DragMouse(const std::string& display, int x0, int y0, int x1, int y1) {
    if (!Xdotool(display, {"mousemove", std::to_string(x0), std::to_string(y0)})) return false;
    usleep(200000);
    if (!Xdotool(display, {"mousedown", "1"})) return false;
    usleep(150000);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        if (!Xdotool(display, {"mousemove", std::to_string(x), std::to_string(y)})) return false;
        usleep(60000);
    }
    usleep(200000);
    return Xdotool(display, {"mouseup", "1"});
}

bool Screenshot(const std::string& display, const std::string& pngPath) {
    // "-window root" captures the whole screen of the display.
    return RunTool(display, {"/usr/bin/import", "-display", display, "-window", "root", pngPath});
}

// Assumes 4 bytes per pixel and samples every 7th pixel. Counting stops once 4096 distinct values
// are seen. When the image cannot be loaded, the stats are returned untouched with ok left as it
// was.
ImageStats ReadImageStats(const std::string& pngPath) {
    ImageStats s;
    DecodedImage image;
    if (!image.Load(pngPath.c_str())) return s;
    s.width = image.Width();
    s.height = image.Height();
    const uint8_t* px = image.Pixels();
    std::set<uint32_t> colors;
    const size_t count = size_t(s.width) * size_t(s.height);
    for (size_t i = 0; i < count && colors.size() < 4096; i += 7) {
        uint32_t c;
        // memcpy reads the 4 bytes without an aligned uint32_t access.
        std::memcpy(&c, px + i * 4, 4);
        colors.insert(c);
    }
    s.distinctColors = colors.size();
    s.ok = true;
    return s;
}

// mkdtemp replaces the trailing XXXXXX and creates the directory. An empty string signals failure.
std::string MakeTempDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    return buf.data();
}

// Returns "" on success, or a message naming the step that failed. mark is a line count the caller
// takes before play starts, so only Game-shown lines after it count. before is taken just before
// the click, so only a Viewport-shown line caused by the click counts.
std::string ShowViewportTabDuringPlay(EditorSession& s, size_t mark) {
    if (!s.WaitForLineAfter("[probe] text dock.shown.Game 1", mark, 10)) return "the Game tab did not come forward";
    auto tab = s.WaitForProbe("dock.tab.Viewport", 5);
    if (!tab) return "no Viewport tab";
    const size_t before = s.LineCount();
    if (!Click(s.Display(), tab->CenterX(), tab->CenterY())) return "could not click the Viewport tab";
    if (!s.WaitForLineAfter("[probe] text dock.shown.Viewport 1", before, 10)) return "the Viewport did not come forward";
    return std::string();
}

} // namespace korvane::test
