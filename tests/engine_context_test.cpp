/*
 * Checks three things: that environment variables and argv become an engine context config, that
 * context creation refuses an empty app name and logs one start-up line, and that crash guards
 * point a global at a logger and clear it when their scope ends. A death test checks that an
 * uncaught exception on another thread writes one error line before the process aborts. ScopedEnv
 * puts each variable back when it is destroyed, so no case changes the environment that later
 * cases see.
 */
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/Version.h"

#include "engine/core/CrashGuards.h"
#include "engine/core/EngineContext.h"

using namespace korvane;

namespace {
// Sets or unsets an environment variable for one test and restores it after.
struct ScopedEnv {
    std::string name;
    // Empty when the variable was unset before, so the destructor unsets it again instead of
    // setting it to an empty value.
    std::optional<std::string> old;
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* o = std::getenv(n)) old = o;
        // A null value unsets the variable, while an empty string sets it to empty, and the cases
        // below treat those two as different.
        if (value) setenv(n, value, 1); else unsetenv(n);
    }
    ~ScopedEnv() { if (old) setenv(name.c_str(), old->c_str(), 1); else unsetenv(name.c_str()); }
};
}

TEST(EngineContext, ConfigFromProcess) {
    // The game-build switch depends only on whether KORVANE_GAME_BUILD exists, whatever its value.
    // The project root is copied as given and is empty when the variable is unset.
    struct Case { const char* gameBuild; const char* root; bool expectGame; const char* expectRoot; } cases[] = {
        {nullptr, nullptr, false, ""},
        {"", nullptr, true, ""},          // set at all counts, even empty
        {"0", "/p", true, "/p"},          // "0" counts too
        {"1", "", true, ""},
    };
    for (const auto& c : cases) {
        // Both guards live inside the loop body, so each case starts from the environment as it
        // was before the test.
        ScopedEnv g("KORVANE_GAME_BUILD", c.gameBuild);
        ScopedEnv r("KORVANE_PROJECT_ROOT", c.root);
        char a0[] = "korvane", a1[] = "--x";
        // The array ends in null as a real argv does, but only the first argc entries should be
        // read.
        char* argv[] = {a0, a1, nullptr};
        auto config = BuildContextConfigFromProcess(2, argv);
        EXPECT_EQ(config.gameBuild, c.expectGame);
        EXPECT_EQ(config.projectRoot, c.expectRoot);
        // argv[0] is kept as the first argument instead of being dropped.
        EXPECT_EQ(config.args, (std::vector<std::string>{"korvane", "--x"}));
        EXPECT_EQ(config.appName, "Korvane");
        EXPECT_EQ(config.version, KORVANE_VERSION);
    }
}

TEST(EngineContext, ArgumentEdgeCases) {
    // A zero or negative argc gives no arguments and never touches argv, so a null argv is fine
    // here.
    EXPECT_TRUE(BuildContextConfigFromProcess(0, nullptr).args.empty());
    EXPECT_TRUE(BuildContextConfigFromProcess(-3, nullptr).args.empty());
    char a0[] = "exe";
    char* argv[] = {a0, nullptr, nullptr};
    // A null entry inside the argc range becomes an empty string rather than being dereferenced.
    EXPECT_EQ(BuildContextConfigFromProcess(2, argv).args, (std::vector<std::string>{"exe", ""}));
    // With argc 1 and a null argv, the result is still one argument, and it is empty.
    EXPECT_EQ(BuildContextConfigFromProcess(1, nullptr).args, (std::vector<std::string>{""}));
}

TEST(EngineContext, CreateLogsAndRejectsEmptyName) {
    EngineContextConfig bad;
    // The default config has a non-empty name (the second Create below succeeds), so it must be
    // cleared to reach the refusal.
    bad.appName.clear();
    auto failed = EngineContext::Create(bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.status().message(), "EngineContext requires an app name.");

    // Stderr is captured so the default sink's exact line, including the level prefix, can be
    // compared.
    testing::internal::CaptureStderr();
    auto made = EngineContext::Create(EngineContextConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INFO] Engine context initialized.\n");
    ASSERT_TRUE(made.ok());
    // The logger's history keeps the bare message without the "[INFO]" prefix that the sink
    // prints.
    auto history = made.value().logger().History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].message, "Engine context initialized.");
}

TEST(CrashGuards, InstallAndClear) {
    Logger logger;
    // A sink that does nothing keeps the install message off stderr. History still records it.
    logger.SetSink([](const LogRecord&) {});
    {
        // Leaving this block resets g_crashLogger to null, which the check after the block
        // confirms.
        CrashGuardScope scope;
        InstallCrashGuards(logger);
        EXPECT_EQ(g_crashLogger, &logger);
        EXPECT_EQ(logger.History().back().message, "Crash guards installed.");
    }
    EXPECT_EQ(g_crashLogger, nullptr);
}

TEST(CrashGuardsDeathTest, UncaughtExceptionLogsOneErrorThenAborts) {
    // The threadsafe style re-runs the test binary for the child, which the thread started below
    // needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The regex escapes the brackets and the final dot so that they match literally.
    EXPECT_DEATH(
        {
            static Logger logger;
            InstallCrashGuards(logger);
            // An exception nobody catches (on another thread, so the
            // death-test wrapper cannot catch it either).
            std::thread([] { throw 42; }).join();
        },
        "\\[ERROR\\] Unhandled exception reached the engine terminate handler\\.");
}
