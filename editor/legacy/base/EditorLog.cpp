/*
 * Keeps the editor log as one mutex-guarded list capped by trimming, with an optional stderr
 * mirror and a generation counter that lets the console skip redundant copies. It also provides
 * the plain functions that turn log levels, frame-time samples and selection state into the
 * console filter, profiler text and status-bar text. The status-bar notice is a second
 * mutex-guarded pair of text and expiry time.
 */
#include "editor/legacy/base/EditorLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/platform/Environment.h"

bool g_consoleShowInfo = true;
bool g_consoleShowWarn = true;
bool g_consoleShowError = true;
bool g_consoleShowDebug = false;

namespace {
std::mutex g_logsMutex;
std::vector<LogEntry> g_logs;
// -1 = not decided yet (read the environment on first use), 0 off, 1 on.
std::atomic<int> g_stderrMirror{-1};
// Bumped by every Log and LogClear, under g_logsMutex.
std::atomic<uint64_t> g_logGeneration{0};

// vsnprintf cuts at a byte count; drop a UTF-8 sequence left incomplete at
// the end so the console never shows half a character.
size_t TrimIncompleteUtf8(const char* s, size_t len) {
    size_t i = len;
    size_t back = 0;
    // Walks back over at most four continuation bytes (10xxxxxx) to reach the lead byte of the
    // final sequence.
    while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) return len;
    unsigned char lead = static_cast<unsigned char>(s[i - 1]);
    size_t need = 0;
    if ((lead & 0xE0) == 0xC0) need = 2;
    else if ((lead & 0xF0) == 0xE0) need = 3;
    else if ((lead & 0xF8) == 0xF0) need = 4;
    else return len;  // ASCII or stray continuation bytes: leave as is
    // A buffer ending in E2 82 has back 1 and need 3; since 2 < 3, both bytes are dropped and the
    // cut lands just before E2.
    return (back + 1 < need) ? i - 1 : len;
}
}  // namespace

void LogSetStderrMirror(bool on) { g_stderrMirror.store(on ? 1 : 0); }

bool LogStderrMirrorEnabled() {
    int v = g_stderrMirror.load();
    if (v < 0) {
        int decided = korvane::platform::IsEnvEnabled("KORVANE_LOG_STDERR") ? 1 : 0;
        // Only the first reader decides; an explicit LogSetStderrMirror wins.
        g_stderrMirror.compare_exchange_strong(v, decided);
        v = g_stderrMirror.load();
    }
    return v == 1;
}

const char* LogLevelName(int level) {
    switch (level) {
    case kLogDebug: return "DEBUG";
    case 2: return "INFO";
    case 3: return "WARN";
    case 4: return "ERROR";
    default: return "LOG";
    }
}

void Log(int level, const char* format, ...) {
    if (!format) return;
    char buf[kLogLineBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // A formatting error leaves an empty line instead of garbage.
    if (n < 0) buf[0] = '\0';
    size_t len = std::char_traits<char>::length(buf);
    // vsnprintf returns the untruncated length, so n >= 1024 means the text was cut at 1023 bytes
    // and may end mid-character.
    if (n >= static_cast<int>(sizeof buf)) len = TrimIncompleteUtf8(buf, len);
    std::string text(buf, len);
    // Read before taking the lock, because the first call may consult the environment.
    const bool mirror = LogStderrMirrorEnabled();

    std::lock_guard<std::mutex> lock(g_logsMutex);
    // At 2000 entries the oldest 200 go, so the list drops to 1800 and grows back to 2000 before
    // the next trim.
    if (g_logs.size() >= kLogMaxEntries) {
        g_logs.erase(g_logs.begin(), g_logs.begin() + std::min(kLogTrimBlock, g_logs.size()));
    }
    if (mirror) {
        // One write per line, under the lock, so lines from several threads
        // neither interleave nor change order.
        std::string line = "[";
        line += LogLevelName(level);
        line += "] ";
        line += text;
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    g_logs.push_back(LogEntry{std::move(text), level});
    g_logGeneration.fetch_add(1);
}

std::vector<LogEntry> LogSnapshot() {
    std::lock_guard<std::mutex> lock(g_logsMutex);
    // Returns a copy so callers can draw without holding the lock.
    return g_logs;
}

size_t LogCount() {
    std::lock_guard<std::mutex> lock(g_logsMutex);
    return g_logs.size();
}

void LogClear() {
    std::lock_guard<std::mutex> lock(g_logsMutex);
    g_logs.clear();
    g_logGeneration.fetch_add(1);
}

uint64_t LogGeneration() { return g_logGeneration.load(); }

// ---- Console ---------------------------------------------------------------

bool LogEntryVisible(int level, bool showInfo, bool showWarn, bool showError, bool showDebug) {
    switch (level) {
    case kLogDebug: return showDebug;
    case 2: return showInfo;
    case 3: return showWarn;
    case 4: return showError;
    // Level 1 and any other unlisted level bypass the filters.
    default: return true;
    }
}

LogColor LogLevelColor(int level) {
    switch (level) {
    case 3: return {1.0f, 1.0f, 0.3f, 1.0f};
    case 4: return {1.0f, 0.3f, 0.3f, 1.0f};
    case kLogDebug: return {0.5f, 0.56f, 0.64f, 1.0f};
    // Info and unclassified levels share this grey.
    default: return {0.7f, 0.7f, 0.7f, 1.0f};
    }
}

std::vector<size_t> ConsoleVisibleEntries(const std::vector<LogEntry>& entries, bool showInfo,
                                          bool showWarn, bool showError, bool showDebug) {
    std::vector<size_t> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (LogEntryVisible(entries[i].level, showInfo, showWarn, showError, showDebug)) out.push_back(i);
    }
    return out;
}

// ---- Profiler --------------------------------------------------------------

namespace {
int RingSlot(int32_t frameIdx) {
    // % keeps the sign of frameIdx, so -1 gives -1 here and becomes slot 299.
    int slot = static_cast<int>(frameIdx % kFrameTimeSamples);
    return slot < 0 ? slot + kFrameTimeSamples : slot;
}
// Non-finite samples plot as 0 ms.
float SampleMs(float seconds) { return std::isfinite(seconds) ? seconds * 1000.0f : 0.0f; }
}  // namespace

std::string ProfilerStatsText(float fps, size_t entityCount) {
    // At 60 fps the frame field reads 16.67 ms; 0, negative, NaN or infinite fps show 0.0 for both
    // fields.
    const bool usable = std::isfinite(fps) && fps > 0.0f;
    char buf[160];
    std::snprintf(buf, sizeof buf, "FPS: %.1f  |  Frame: %.2f ms  |  Entities: %zu",
                  usable ? static_cast<double>(fps) : 0.0, usable ? 1000.0 / fps : 0.0, entityCount);
    return buf;
}

std::vector<float> ProfilerFrameSeriesMs(const float* frameTimes, int32_t frameIdx) {
    std::vector<float> out(kFrameTimeSamples, 0.0f);
    if (!frameTimes) return out;
    // Slot frameIdx is the next one to be overwritten, hence the oldest. With frameIdx 301 the
    // series starts at slot 1 and ends at slot 0.
    const int start = RingSlot(frameIdx);
    for (int i = 0; i < kFrameTimeSamples; ++i) {
        out[i] = SampleMs(frameTimes[(start + i) % kFrameTimeSamples]);
    }
    return out;
}

std::string ProfilerOverlayText(const float* frameTimes, int32_t frameIdx) {
    float ms = 0.0f;
    // The most recent sample sits one slot before frameIdx, so frameIdx 0 reads slot 299.
    if (frameTimes) ms = SampleMs(frameTimes[RingSlot(frameIdx - 1)]);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f ms", static_cast<double>(ms));
    return buf;
}

// ---- Status bar ------------------------------------------------------------

namespace {
std::mutex g_noticeMutex;
std::string g_notice;
// An expiry of -1 means no notice has been set yet.
double g_noticeUntil = -1.0;
}  // namespace

double StatusClockNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SetStatusNotice(const std::string& text, double now) {
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_notice = text;
    // A non-finite now stores the same -1 expiry as the initial state instead of a NaN deadline.
    g_noticeUntil = std::isfinite(now) ? now + kStatusNoticeSeconds : -1.0;
}

std::string CurrentStatusNotice(double now) {
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    // The notice is shown strictly before its expiry: set at 10.0, it shows until just before
    // 14.0.
    return now < g_noticeUntil ? g_notice : std::string();
}

const char* GizmoModeLabel(int gizmoMode) {
    switch (gizmoMode) {
    case 0: return "Move";
    case 1: return "Rotate";
    case 2: return "Scale";
    default: return "-";
    }
}

const char* StatusSelectionLabel(const char* selectedEntityName, const char* selectedFilePath) {
    // Only null skips the entity name; an empty name is returned as is, unlike an empty file path.
    if (selectedEntityName) return selectedEntityName;
    if (selectedFilePath && *selectedFilePath) return selectedFilePath;
    return "-";
}

std::string StatusBarText(float fps, size_t entityCount, const char* selectedEntityName,
                          const char* selectedFilePath, int gizmoMode, bool previewVisible) {
    // fps is printed with no decimals, so 59.6 shows as 60.
    const double shownFps = std::isfinite(fps) ? static_cast<double>(fps) : 0.0;
    const char* sel = StatusSelectionLabel(selectedEntityName, selectedFilePath);
    // The first call only measures. The string is then sized exactly, and the second call gets one
    // extra byte for the terminating null.
    int n = std::snprintf(nullptr, 0, "  FPS: %.0f | %zu entities | %s | %s | Preview: %s", shownFps,
                          entityCount, sel, GizmoModeLabel(gizmoMode), previewVisible ? "on" : "off");
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        std::snprintf(out.data(), out.size() + 1, "  FPS: %.0f | %zu entities | %s | %s | Preview: %s",
                      shownFps, entityCount, sel, GizmoModeLabel(gizmoMode), previewVisible ? "on" : "off");
    }
    return out;
}

float StatusBarTop(float viewportTop, float viewportHeight) {
    // A 720-pixel viewport starting at 0 puts the bar at 696; a viewport shorter than 24 pins it
    // to the top.
    return viewportTop + std::max(0.0f, viewportHeight - kStatusBarHeight);
}
