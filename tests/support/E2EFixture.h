#pragma once
// The fixture of the end-to-end tests: a private Xvfb, a fresh home folder
// for the editor (removed afterwards) and a folder for screenshots. Without
// Xvfb the test is skipped.

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/XSession.h"

namespace korvane::test {

class E2ETest : public ::testing::Test {
protected:
    E2ETest(std::string homePrefix, std::string shotsDir)
        : m_homePrefix(std::move(homePrefix)), shots(std::move(shotsDir)) {}

    void SetUp() override {
        home = MakeTempDir(m_homePrefix);
        ASSERT_FALSE(home.empty());
        if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
        std::error_code ec;
        std::filesystem::create_directories(shots, ec);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

private:
    std::string m_homePrefix;

protected:
    XvfbServer xvfb;
    std::string home;
    std::string shots;
};

} // namespace korvane::test
