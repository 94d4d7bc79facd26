// Editor log limits and thread safety, and the text the console, profiler and
// status bar show.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "editor/legacy/base/EditorLog.h"
#include "tests/support/TempTree.h"

namespace {

class EditorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogSetStderrMirror(false);
        LogClear();
    }
    void TearDown() override { LogClear(); }
};

TEST_F(EditorLogTest, TrimsOldestBlockOnlyWhenFull) {
    // Two thousand lines fill the log exactly, so nothing is dropped yet and the first line is
    // still the oldest.
    for (int i = 0; i < 2000; ++i) Log(2, "line %d", i);
    ASSERT_EQ(LogCount(), 2000u);
    EXPECT_EQ(LogSnapshot().front().text, "line 0");

    Log(2, "line %d", 2000);
    auto logs = LogSnapshot();
    ASSERT_EQ(logs.size(), 1801u);
    EXPECT_EQ(logs.front().text, "line 200");
    EXPECT_EQ(logs.back().text, "line 2000");
}

TEST_F(EditorLogTest, LongMessagesAreCutTo1023BytesOnACharacterBoundary) {
    // Passed through "%s" so the 5000 bytes reach the log as data; only the first 1023 are
    // expected to be kept.
    std::string big(5000, 'a');
    Log(2, "%s", big.c_str());
    EXPECT_EQ(LogSnapshot().back().text, std::string(1023, 'a'));

    // 1022 ASCII bytes and a 2-byte character: the cut would split it.
    std::string utf(1022, 'b');
    // Byte 1022 is the lead byte 0xC3 of a two-byte character; keeping it would leave half a
    // character, so the cut falls back to 1022 bytes.
    utf += "\xC3\xA9tail";
    Log(2, "%s", utf.c_str());
    EXPECT_EQ(LogSnapshot().back().text, std::string(1022, 'b'));
}

TEST_F(EditorLogTest, UserTextIsNeverAFormat) {
    // Contains %s, %n and %d; logged as an argument it must come back byte for byte, with its
    // level 3 kept.
    const char* userText = "100%s %n %d";
    Log(3, "%s", userText);
    EXPECT_EQ(LogSnapshot().back().text, userText);
    EXPECT_EQ(LogSnapshot().back().level, 3);
}

TEST_F(EditorLogTest, ConcurrentWritersKeepTheirOrderAndCount) {
    // 4 threads of 400 lines make 1600, under the 2000 limit, so no trimming happens and the count
    // check below is exact.
    constexpr int kThreads = 4, kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log(2, "%d %d", t, i);
        });
    }
    // A reader and a trimmer racing the writers must not break anything.
    for (int i = 0; i < 50; ++i) (void)LogSnapshot();
    for (auto& th : threads) th.join();

    auto logs = LogSnapshot();
    ASSERT_EQ(logs.size(), static_cast<size_t>(kThreads * kLines));
    // The last index seen per thread: each entry's index must be exactly one more, so any lost,
    // doubled or reordered line of one writer fails, while lines of different writers may
    // interleave freely.
    std::vector<int> last(kThreads, -1);
    for (const auto& e : logs) {
        int t = -1, i = -1;
        // A line that does not parse back into two numbers means a garbled entry.
        ASSERT_EQ(std::sscanf(e.text.c_str(), "%d %d", &t, &i), 2);
        EXPECT_EQ(i, last[t] + 1) << "thread " << t << " out of order";
        last[t] = i;
    }
}

TEST_F(EditorLogTest, MirrorsLinesToStderrWhenEnabled) {
    korvane::test::TempTree dir;
    std::string errPath = dir / "stderr.txt";
    // Flush first so output buffered before the redirect is not written into the capture file.
    std::fflush(stderr);
    // Keep a duplicate of the real stderr descriptor so it can be put back after the capture.
    int saved = dup(fileno(stderr));
    FILE* f = std::fopen(errPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // From here stderr's descriptor points at the file, so whatever the log mirrors lands there.
    dup2(fileno(f), fileno(stderr));

    LogSetStderrMirror(true);
    Log(2, "hello %d", 1);
    Log(3, "careful");
    Log(4, "broken");
    // Level 1 has no named level; its expected prefix is "[LOG]", next to INFO, WARN and ERROR for
    // 2, 3 and 4.
    Log(1, "odd");
    LogSetStderrMirror(false);
    Log(2, "not mirrored");

    // Flush before restoring so the mirrored text reaches the file and not the restored stderr.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(f);
    EXPECT_EQ(korvane::test::ReadAll(errPath), "[INFO] hello 1\n[WARN] careful\n[ERROR] broken\n[LOG] odd\n");
    // Five entries although only four were mirrored: turning the mirror off still records lines in
    // the log.
    EXPECT_EQ(LogCount(), 5u);
}

TEST(ConsoleText, FiltersByLevelAndAlwaysShowsUnclassified) {
    struct Row {
        int level;
        bool info, warn, error, debug;
        bool visible;
    } rows[] = {
        {2, true, true, true, false, true},    {2, false, true, true, true, false},
        {3, true, false, true, false, false},  {4, true, true, false, false, false},
        {1, false, false, false, false, true}, {7, false, false, false, false, true},
        {3, false, true, false, false, true},
        // Developer traces only with their own filter, whatever the others say.
        {kLogDebug, true, true, true, false, false}, {kLogDebug, false, false, false, true, true},
    };
    for (const auto& r : rows) {
        // Levels 2, 3 and 4 follow the info, warn and error flags; 1 and 7 are shown whatever the
        // flags; debug follows only its own flag.
        EXPECT_EQ(LogEntryVisible(r.level, r.info, r.warn, r.error, r.debug), r.visible) << "level " << r.level;
    }
    std::vector<LogEntry> entries = {{"a", 2}, {"b", 1}, {"c", 3}, {"d", 4}, {"e", 2}, {"f", kLogDebug}};
    // Info off, warn and error on: a and e (level 2) and f (debug) drop out, leaving b, c, d at
    // indices 1, 2, 3.
    EXPECT_EQ(ConsoleVisibleEntries(entries, false, true, true), (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(ConsoleVisibleEntries(entries, true, false, false), (std::vector<size_t>{0, 1, 4}));
    // Only the debug flag on: b, unclassified, always shows, and f shows through its own filter,
    // giving 1 and 5.
    EXPECT_EQ(ConsoleVisibleEntries(entries, false, false, false, true), (std::vector<size_t>{1, 5}));
    EXPECT_FALSE(g_consoleShowDebug) << "hidden by default";
    EXPECT_STREQ(LogLevelName(kLogDebug), "DEBUG");
}

TEST(ConsoleText, LevelColours) {
    // Colours are compared exactly, and every level is expected to be fully opaque.
    auto same = [](LogColor c, float r, float g, float b) { return c.r == r && c.g == g && c.b == b && c.a == 1.0f; };
    EXPECT_TRUE(same(LogLevelColor(2), 0.7f, 0.7f, 0.7f));
    EXPECT_TRUE(same(LogLevelColor(3), 1.0f, 1.0f, 0.3f));
    EXPECT_TRUE(same(LogLevelColor(4), 1.0f, 0.3f, 0.3f));
    // Unclassified level 1 shares the info grey.
    EXPECT_TRUE(same(LogLevelColor(1), 0.7f, 0.7f, 0.7f));
    // Relies on nothing having changed the console flags: all three level filters start on.
    EXPECT_TRUE(g_consoleShowInfo && g_consoleShowWarn && g_consoleShowError);
}

TEST(ProfilerText, StatsSeriesAndOverlay) {
    // 50 frames per second give a frame time of 1000 / 50 = 20.00 ms.
    EXPECT_EQ(ProfilerStatsText(50.0f, 12), "FPS: 50.0  |  Frame: 20.00 ms  |  Entities: 12");
    // Zero FPS must print 0.00 ms rather than dividing by zero.
    EXPECT_EQ(ProfilerStatsText(0.0f, 0), "FPS: 0.0  |  Frame: 0.00 ms  |  Entities: 0");

    float times[300] = {};
    for (int i = 0; i < 300; ++i) times[i] = static_cast<float>(i) / 1000.0f;  // i ms
    // 305 frames stored: the next slot (5) holds the oldest sample.
    auto series = ProfilerFrameSeriesMs(times, 305);
    ASSERT_EQ(series.size(), 300u);
    // With 305 frames written to 300 slots the oldest sits in slot 305 % 300 = 5, so the series
    // starts at 5 ms and wraps round to end at slot 4, 4 ms.
    EXPECT_NEAR(series.front(), 5.0f, 1e-4);
    EXPECT_NEAR(series.back(), 4.0f, 1e-4);
    // The overlay shows the newest sample, slot 4; with no frames counted the slot before 0 wraps
    // to 299.
    EXPECT_EQ(ProfilerOverlayText(times, 305), "4.00 ms");
    EXPECT_EQ(ProfilerOverlayText(times, 0), "299.00 ms");
}

TEST(StatusBarText, Fields) {
    struct Row {
        const char* entity;
        const char* file;
        int gizmo;
        bool preview;
        const char* expected;
    } rows[] = {
        {nullptr, nullptr, 0, true, "  FPS: 60 | 3 entities | - | Move | Preview: on"},
        {nullptr, "", 5, false, "  FPS: 60 | 3 entities | - | - | Preview: off"},
        {nullptr, "Assets/a.png", 1, false, "  FPS: 60 | 3 entities | Assets/a.png | Rotate | Preview: off"},
        {"Player", "Assets/a.png", 2, true, "  FPS: 60 | 3 entities | Player | Scale | Preview: on"},
        {"Cam", nullptr, -1, true, "  FPS: 60 | 3 entities | Cam | - | Preview: on"},
    };
    // FPS 60.2 shows as 60; an entity name wins over a file, a null or empty selection shows "-",
    // and gizmos 0, 1, 2 read Move, Rotate, Scale with any other value shown as "-".
    for (const auto& r : rows) EXPECT_EQ(StatusBarText(60.2f, 3, r.entity, r.file, r.gizmo, r.preview), r.expected);
    EXPECT_EQ(StatusBarTop(10.0f, 600.0f), 586.0f);
    // For an area only 12 high the expected top is the area's own top, 10, instead of a value
    // above it.
    EXPECT_EQ(StatusBarTop(10.0f, 12.0f), 10.0f);
}

}  // namespace
