// The update window driven by synthetic clicks against a local manifest and
// package: "Check for Updates" finds the signed update, "Download Verified
// Update" fetches a slow package while frames keep coming with a progress
// bar, and the verified file is revealed once; the close button hides the
// window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "editor/assets/Textures.h"
#include "editor/legacy/update/UpdateJob.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/settings/UpdateWindow.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "tests/support/GlHarness.h"
#include "tests/support/LoopbackHttp.h"
#include "tests/support/TempTree.h"
#include "tests/support/UiClick.h"
#include "tests/support/UpdateSigning.h"

namespace {

using korvane::test::LoopbackHttp;
using korvane::test::TempTree;
using korvane::test::TestSigner;
using korvane::test::UpdateJson;

// Drives the update window through real OpenGL and Dear ImGui frames, using two loopback servers:
// plain HTTP serves the signed manifest, and an HTTPS server, whose CA file goes into
// g_updateSettings, serves the package. SetUp points HOME at a temporary tree so downloads land in
// tmp/home/Downloads, and installs the test key and a reveal hook. TearDown stops the update job
// and the texture worker, then resets the globals and the ImGui context. Clicks go through UI
// probes recorded each frame, and FramesUntilIdle keeps drawing while the background job runs.
// CountReveal only counts calls in s_reveals and reports success.
int s_reveals = 0;
bool CountReveal(const char*, bool) {
    ++s_reveals;
    return true;
}

class UpdateWindowTest : public korvane::test::GlTest {
protected:
    LoopbackHttp http;
    LoopbackHttp https{true};  // the package comes over https only
    TestSigner key;
    TempTree tmp;
    std::string oldHome;
    bool hadHome = false;

    void SetUp() override {
        GlTest::SetUp();
        // Without a GL context the test is skipped, and creating an ImGui renderer would fail.
        if (IsSkipped()) return;
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // A null ini file name stops window positions from being read or written between tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(900, 760);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
        const char* h = std::getenv("HOME");
        hadHome = h != nullptr;
        if (h) oldHome = h;
        // Every Downloads path the window builds comes from this HOME. TearDown puts the old value
        // back, or unsets HOME if there was none.
        setenv("HOME", (tmp / "home").c_str(), 1);
        g_updateSettings = UpdateSettings();
        g_updateSettings.publicKeyBase64 = key.PublicKey().c_str();
        g_updateSettings.reveal = CountReveal;
        g_updateSettings.caFile = https.CaFile();
        g_korvaneUpdate = KorvaneUpdateInfo();
        s_reveals = 0;
        UiProbeClear();
    }
    void TearDown() override {
        // Background work is stopped before the globals and the ImGui context it may use are
        // reset.
        ShutdownUpdateJob();
        ShutdownFastTextureLoader();  // the window's artwork decodes on the texture worker
        g_updateSettings = UpdateSettings();
        g_korvaneUpdate = KorvaneUpdateInfo();
        g_showUpdateWindow = false;
        // The context is missing when SetUp returned early on a skip.
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        if (hadHome) setenv("HOME", oldHome.c_str(), 1);
        else unsetenv("HOME");
    }
    void Frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        DrawUpdateWindow();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    bool Click(const char* probe) { return korvane::test::ClickProbe(probe, [this] { Frame(); }); }
    bool Drawn(const char* probe) { return UiProbeFind(probe, nullptr, nullptr, nullptr, nullptr); }
    // Frames until no transfer runs; the slowest frame's time in seconds.
    double FramesUntilIdle(int* frames, bool* sawProgress) {
        double slowest = 0;
        *frames = 0;
        *sawProgress = false;
        // A 30-second deadline ends the loop if the job never finishes, instead of hanging the
        // test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (UpdateJobRunning() && std::chrono::steady_clock::now() < end) {
            // Probes are cleared before each frame, so Drawn reports only what the latest frame
            // drew.
            UiProbeClear();
            const auto t0 = std::chrono::steady_clock::now();
            Frame();
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            *sawProgress = *sawProgress || Drawn("update.progress");
            ++*frames;
        }
        // One more frame after the job ends lets the window draw its final state, such as the
        // download button or the status.
        Frame();
        return slowest;
    }
};

TEST_F(UpdateWindowTest, CheckThenSlowVerifiedDownloadWhileFramesKeepComing) {
    // 400000 bytes sent 20000 at a time with 25 ms between steps makes 20 steps, about 0.5 s,
    // which is long enough to see many frames and a progress bar.
    const std::string package(400000, 'k');
    std::string sha;
    ASSERT_TRUE(KorvaneFileSHA256Hex(tmp.Write("pkg", package), sha));
    http.Set("/manifest",
             LoopbackHttp::Body(200, key.Manifest(UpdateJson("2.0.0", https.Url("/package"), sha, "Faster builds."))));
    https.Set("/package", LoopbackHttp::Slow(package, 20000, 25));  // about half a second
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, http.Url("/manifest"));
    g_showUpdateWindow = true;
    Frame();
    Frame();
    ASSERT_TRUE(Drawn("update.check"));
    // Before a check, g_korvaneUpdate is freshly reset, so the download button must not be shown.
    EXPECT_FALSE(Drawn("update.download")) << "nothing to download before a check";

    ASSERT_TRUE(Click("update.check"));
    int frames = 0;
    bool progress = false;
    FramesUntilIdle(&frames, &progress);
    EXPECT_STREQ(g_korvaneUpdate.status, "A signed update is available.");
    ASSERT_TRUE(Drawn("update.download"));

    ASSERT_TRUE(Click("update.download"));
    ASSERT_TRUE(UpdateJobRunning());
    const double slowest = FramesUntilIdle(&frames, &progress);
    EXPECT_GT(frames, 10) << "the window kept drawing during the transfer";
    EXPECT_TRUE(progress) << "a progress bar while the package arrives";
    // The limit of 0.25 s is half the transfer time, so a frame that blocked on the download would
    // exceed it.
    EXPECT_LT(slowest, 0.25) << "no frame waited for the network";
    EXPECT_STREQ(g_korvaneUpdate.status,
                 ("Verified update downloaded to " + tmp / "home/Downloads/Korvane-2.0.0.update").c_str());
    // The reveal hook must run exactly once per verified download.
    EXPECT_EQ(s_reveals, 1);
    EXPECT_EQ(korvane::test::ReadAll(tmp / "home/Downloads/Korvane-2.0.0.update"), package);

    ASSERT_TRUE(Click("update.close"));
    EXPECT_FALSE(g_showUpdateWindow);
}

TEST_F(UpdateWindowTest, UnreachableManifestSaysSoAndKeepsTheWindowUsable) {
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, http.Url("/missing"));
    // Starting a check this way also opens the window, without any click.
    KorvaneCheckForUpdatesNow();
    EXPECT_TRUE(g_showUpdateWindow);
    int frames = 0;
    bool progress = false;
    FramesUntilIdle(&frames, &progress);
    EXPECT_STREQ(g_korvaneUpdate.status, "Could not download update manifest. Check the URL/network.");
    EXPECT_TRUE(Drawn("update.check"));
    EXPECT_FALSE(Drawn("update.download"));
}

} // namespace
