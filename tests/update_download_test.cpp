// Update transfers against small servers on 127.0.0.1 (the manifest over
// http, the package over https under a certificate made for the run): the
// manifest check (404, redirect, signature), the verified download (bytes,
// reveal, wrong digest, truncated and missing packages, an earlier good
// download kept, HOME unset), https only, never more bytes than declared,
// stale partial files, the time limit through the settings, and the worker
// job's hand-over and shutdown.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editor/legacy/update/UpdateJob.h"
#include "tests/support/LoopbackHttp.h"
#include "tests/support/TempTree.h"
#include "tests/support/UpdateSigning.h"

namespace {

using korvane::test::LoopbackHttp;
using korvane::test::ReadAll;
using korvane::test::TempTree;
using korvane::test::TestSigner;
using korvane::test::UpdateJson;

// Call count and last path recorded by CountReveal. SetUp zeroes the count for each test.
int g_reveals = 0;
std::string g_revealedPath;
// Installed as settings.reveal. It records the path, requires the reveal flag to be true, and
// reports success.
bool CountReveal(const char* path, bool reveal) {
    ++g_reveals;
    g_revealedPath = path;
    EXPECT_TRUE(reveal);
    return true;
}

// Gets the hex SHA-256 of bytes by writing them to a file in a fresh temporary tree and hashing
// that file.
std::string Sha(const std::string& bytes) {
    TempTree t;
    std::string out;
    KorvaneFileSHA256Hex(t.Write("f", bytes), out);
    return out;
}

// True when stat succeeds, so it holds for directories as well as files.
bool Exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Every file in dir (names only).
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form of directory_iterator yields no entries for a missing directory instead
    // of throwing, so a directory that was never created lists as empty.
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two loopback servers are used: the manifest is served over http, and the package over https with
// its own certificate. package is 300003 bytes ending in "end", so a truncated copy is easy to
// tell apart from the whole.
class UpdateTransfer : public ::testing::Test {
protected:
    LoopbackHttp http;
    LoopbackHttp https{true};
    TestSigner key;
    TempTree tmp;
    UpdateSettings settings;
    std::string downloads;
    std::string package = std::string(300000, 'p') + "end";
    // caFile points at the https server's authority so its certificate validates. The downloads
    // directory is only named here, not created, which lets RefusalsBeforeAnyTransfer check that
    // it never appears.
    void SetUp() override {
        settings.publicKeyBase64 = key.PublicKey().c_str();
        settings.manifestTimeoutSeconds = 5;
        settings.downloadTimeoutSeconds = 10;
        settings.reveal = CountReveal;
        settings.caFile = https.CaFile();
        downloads = tmp / "home/Downloads";
        g_reveals = 0;
        https.Set("/package", LoopbackHttp::Body(200, package));
    }
    // declaredSize < 0: the manifest names no size.
    KorvaneUpdateInfo Available(const std::string& url, const std::string& sha, const char* version = "1.2.0",
                                long long declaredSize = -1) {
        std::string json = UpdateJson(version, url, sha);
        if (declaredSize >= 0) json.insert(json.size() - 1, ", \"size\": " + std::to_string(declaredSize));
        KorvaneUpdateInfo info;
        EXPECT_TRUE(KorvaneParseUpdateManifest(key.Manifest(json), info, key.PublicKey().c_str()));
        EXPECT_TRUE(info.available);
        EXPECT_EQ(info.size, declaredSize);
        return info;
    }
};

TEST_F(UpdateTransfer, ManifestCheckOverHttp) {
    http.Set("/manifest", LoopbackHttp::Body(200, key.Manifest(UpdateJson("1.2.0", https.Url("/package"), Sha(package), "notes")) + "\n"));
    http.Set("/moved", LoopbackHttp::Redirect(http.Url("/manifest")));
    http.Set("/unsigned", LoopbackHttp::Body(200, "KORVANE-UPDATE-v1.e30=.AAAA"));

    KorvaneUpdateInfo previous;
    previous.checked = true;
    KorvaneCopyField(previous.version, sizeof previous.version, "0.9");
    // A 404 on the manifest is a failed transfer, so the returned record still carries the
    // previous version "0.9".
    KorvaneUpdateInfo r = RunUpdateCheck(previous, http.Url("/missing"), settings, nullptr);
    EXPECT_STREQ(r.status, "Could not download update manifest. Check the URL/network.");
    EXPECT_STREQ(r.version, "0.9") << "a failed transfer keeps the previous values";

    r = RunUpdateCheck(previous, http.Url("/moved"), settings, nullptr);
    EXPECT_STREQ(r.status, "A signed update is available.");
    EXPECT_STREQ(r.version, "1.2.0");
    EXPECT_STREQ(r.notes, "notes");
    // /moved answers with a redirect to /manifest, and the manifest server's count of one request
    // proves the redirect was followed.
    EXPECT_EQ(http.Requests("/manifest"), 1) << "the redirect was followed";

    // This body is not signed by the test key, so verification fails.
    r = RunUpdateCheck(previous, http.Url("/unsigned"), settings, nullptr);
    EXPECT_STREQ(r.status, "Signature verification failed.");
    EXPECT_STREQ(r.version, "") << "a manifest that arrives replaces the record";

    // An address that looks like an option is still an address.
    r = RunUpdateCheck(previous, "--version", settings, nullptr);
    EXPECT_STREQ(r.status, "Could not download update manifest. Check the URL/network.");
    // Nothing listens: a network error, not a crash or a hang.
    r = RunUpdateCheck(previous, "http://127.0.0.1:1/x", settings, nullptr);
    EXPECT_STREQ(r.status, "Could not download update manifest. Check the URL/network.");
}

TEST_F(UpdateTransfer, GoodPackageIsVerifiedRenamedAndRevealedOnce) {
    KorvaneUpdateInfo info = Available(https.Url("/package"), Sha(package));
    UpdateDownloadOutcome r = RunUpdateDownload(info, downloads, settings, nullptr);
    ASSERT_TRUE(r.verified) << r.status;
    // The target is the downloads directory plus "Korvane-" and the manifest version plus
    // ".update".
    EXPECT_EQ(r.target, downloads + "/Korvane-1.2.0.update");
    EXPECT_EQ(r.status, "Verified update downloaded to " + r.target);
    EXPECT_EQ(ReadAll(r.target), package);
    // The listing holds only the final name, so no partial file from the transfer is left beside
    // it.
    EXPECT_EQ(Listing(downloads), (std::vector<std::string>{"Korvane-1.2.0.update"}));
}

TEST_F(UpdateTransfer, FailuresLeaveNoFileAndKeepAnEarlierGoodOne) {
    const std::string target = downloads + "/Korvane-1.2.0.update";
    // The server announces the full length but sends only the first 1000 bytes. /tampered adds one
    // byte, so its digest no longer matches Sha(package).
    https.Set("/truncated", LoopbackHttp::Truncated(package.substr(0, 1000), (long long)package.size()));
    https.Set("/tampered", LoopbackHttp::Body(200, package + "x"));
    struct Case {
        const char* what;
        std::string url, sha, status;
    } cases[] = {
        {"wrong digest", https.Url("/tampered"), Sha(package),
         "SECURITY BLOCK: SHA-256 mismatch. The downloaded update was deleted."},
        {"truncated package", https.Url("/truncated"), Sha(package), "Download failed."},
        {"404 package", https.Url("/nothing-here"), Sha(package), "Download failed."},
        {"nothing listening", "https://127.0.0.1:1/p", Sha(package), "Download failed."},
    };
    for (const Case& c : cases) {
        UpdateDownloadOutcome r = RunUpdateDownload(Available(c.url, c.sha), downloads, settings, nullptr);
        EXPECT_FALSE(r.verified) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(Listing(downloads).empty()) << c.what << ": no file left, not even a partial one";
    }
    // An earlier good download survives a bad one of the same version.
    ASSERT_TRUE(RunUpdateDownload(Available(https.Url("/package"), Sha(package)), downloads, settings, nullptr).verified);
    for (const Case& c : cases) {
        RunUpdateDownload(Available(c.url, c.sha), downloads, settings, nullptr);
        // A failed download of the same version leaves the earlier verified bytes in place and
        // adds no second file.
        EXPECT_EQ(ReadAll(target), package) << c.what;
        EXPECT_EQ(Listing(downloads).size(), 1u) << c.what;
    }
}

TEST_F(UpdateTransfer, RefusalsBeforeAnyTransfer) {
    KorvaneUpdateInfo none;
    // A default KorvaneUpdateInfo is not available, so no download starts.
    EXPECT_EQ(RunUpdateDownload(none, downloads, settings, nullptr).status, "No update is available to download.");
    // The version "9..1" parses in the manifest but is rejected as part of a file name before any
    // request.
    KorvaneUpdateInfo bad = Available(https.Url("/package"), Sha(package), "9..1");
    UpdateDownloadOutcome r = RunUpdateDownload(bad, downloads, settings, nullptr);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.status, "The update's version cannot be used as a file name; nothing was downloaded.");
    struct Case {
        const char* what;
        KorvaneUpdateInfo info;
        std::string status;
    } cases[] = {
        {"plain http package", Available(http.Url("/package"), Sha(package)),
         "The update's address does not use https; nothing was downloaded."},
        {"declared over the cap", Available(https.Url("/package"), Sha(package), "1.2.0", 2ll << 30),
         "The update is larger than the 1024 MB an update may be; nothing was downloaded."},
    };
    for (const Case& c : cases) {
        r = RunUpdateDownload(c.info, downloads, settings, nullptr);
        EXPECT_FALSE(r.verified) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // No request reached either server, and the downloads directory was never created.
    EXPECT_EQ(https.Requests("/package"), 0);
    EXPECT_EQ(http.Requests("/package"), 0);
    EXPECT_FALSE(Exists(downloads));
}

// A package may not be larger than its manifest says (plus a margin): the
// limit holds whether the server announces its length or not.
TEST_F(UpdateTransfer, NeverMoreBytesThanTheManifestDeclares) {
    settings.packageMarginBytes = 1000;
    // bloated is 50000 bytes longer than the declared size, far beyond the 1000-byte margin. Its
    // own digest is passed, so only the size check can reject it.
    const std::string bloated = package + std::string(50000, 'x');
    https.Set("/bloated", LoopbackHttp::Body(200, bloated));
    https.Set("/bloated-unannounced", LoopbackHttp::Unannounced(bloated));
    // With package at 300003 bytes and a 1000-byte margin, the limit in the message is 301003.
    const std::string tooMuch = "Download failed: the server sent more than the " +
                                std::to_string(package.size() + 1000) + " bytes the update may have.";
    struct Case {
        const char* what;
        std::string path;
        long long declared;
        long long cap;
        std::string status;
    } cases[] = {
        {"announced length over the declared size", "/bloated", (long long)package.size(), 1ll << 30, tooMuch},
        {"unannounced length over the declared size", "/bloated-unannounced", (long long)package.size(), 1ll << 30,
         tooMuch},
        {"nothing declared: the cap holds", "/bloated-unannounced", -1, (long long)package.size(),
         "Download failed: the server sent more than the " + std::to_string(package.size()) +
             " bytes the update may have."},
    };
    for (const Case& c : cases) {
        settings.maxPackageBytes = c.cap;
        UpdateDownloadOutcome r =
            RunUpdateDownload(Available(https.Url(c.path), Sha(bloated), "1.2.0", c.declared), downloads, settings, nullptr);
        EXPECT_FALSE(r.verified) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(Listing(downloads).empty()) << c.what;
    }
    // Within the margin it arrives.
    settings.maxPackageBytes = 1ll << 30;
    // The declared size is 299503, and the actual 300003 bytes are 500 over it. That is within the
    // 1000-byte margin, so the download verifies.
    UpdateDownloadOutcome r = RunUpdateDownload(Available(https.Url("/package"), Sha(package), "1.2.0",
                                                          (long long)package.size() - 500),
                                                downloads, settings, nullptr);
    EXPECT_TRUE(r.verified) << r.status;
}

TEST_F(UpdateTransfer, HttpsOnlyAndItsCertificateChecked) {
    // The https address redirects to http, and the http server has the package too. Its zero
    // request count shows the redirect was not followed.
    https.Set("/to-http", LoopbackHttp::Redirect(http.Url("/package")));
    http.Set("/package", LoopbackHttp::Body(200, package));
    UpdateDownloadOutcome r = RunUpdateDownload(Available(https.Url("/to-http"), Sha(package)), downloads, settings, nullptr);
    EXPECT_EQ(r.status, "Download failed.") << "a redirect to http is refused";
    EXPECT_EQ(http.Requests("/package"), 0);
    // Without the test's authority the self-signed server is not trusted.
    UpdateSettings plain = settings;
    // With caFile cleared, the server's certificate cannot be validated, so the transfer fails
    // before a file is kept.
    plain.caFile.clear();
    r = RunUpdateDownload(Available(https.Url("/package"), Sha(package)), downloads, plain, nullptr);
    EXPECT_EQ(r.status, "Download failed.");
    EXPECT_TRUE(Listing(downloads).empty());
}

TEST_F(UpdateTransfer, TimeLimitComesFromTheSettings) {
    // A transfer that would take about 15 s, stopped by a 1 s limit, must end well under 8 s.
    https.Set("/slow", LoopbackHttp::Slow(package, 1000, 50));  // about 15 s in all
    settings.downloadTimeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    UpdateDownloadOutcome r = RunUpdateDownload(Available(https.Url("/slow"), Sha(package)), downloads, settings, nullptr);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, "Download failed.");
    EXPECT_LT(took, 8.0);
    EXPECT_TRUE(Listing(downloads).empty());
}

// Points HOME at tmp/home so downloads land in tmp/home/Downloads, and starts each test with
// cleared global update state.
class UpdateJobTest : public UpdateTransfer {
protected:
    std::string oldHome;
    bool hadHome = false;
    void SetUp() override {
        UpdateTransfer::SetUp();
        const char* h = std::getenv("HOME");
        hadHome = h != nullptr;
        if (h) oldHome = h;
        setenv("HOME", (tmp / "home").c_str(), 1);
        g_updateSettings = settings;
        g_korvaneUpdate = KorvaneUpdateInfo();
        g_showUpdateWindow = false;
    }
    // The job is shut down before the globals are reset so no worker is still writing them. HOME
    // is then restored, or unset if it was unset before.
    void TearDown() override {
        ShutdownUpdateJob();
        g_updateSettings = UpdateSettings();
        g_korvaneUpdate = KorvaneUpdateInfo();
        g_showUpdateWindow = false;
        if (hadHome) setenv("HOME", oldHome.c_str(), 1);
        else unsetenv("HOME");
    }
    // Polls like the main loop until the job is done.
    int PollUntilIdle(double seconds = 20) {
        int frames = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (UpdateJobRunning() && std::chrono::steady_clock::now() < end) {
            PollUpdateJob();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return frames;
    }
};

TEST_F(UpdateJobTest, CheckThenDownloadOnTheWorker) {
    http.Set("/manifest", LoopbackHttp::Body(200, key.Manifest(UpdateJson("1.3.0", https.Url("/package"), Sha(package)))));
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, http.Url("/manifest"));
    // Starting a check shows the window and sets the status at once, before any polling.
    KorvaneCheckForUpdatesNow();
    EXPECT_TRUE(g_showUpdateWindow);
    EXPECT_TRUE(UpdateJobRunning());
    EXPECT_EQ(UpdateJobKind(), UpdateJob::Check);
    EXPECT_STREQ(g_korvaneUpdate.status, "Checking signed update manifest...");
    PollUntilIdle();
    ASSERT_FALSE(UpdateJobRunning());
    EXPECT_STREQ(g_korvaneUpdate.status, "A signed update is available.");

    // The slow package keeps the download running across many polls.
    https.Set("/package", LoopbackHttp::Slow(package, 20000, 10));  // slow enough to watch
    KorvaneDownloadVerifiedUpdateNow();
    EXPECT_EQ(UpdateJobKind(), UpdateJob::Download);
    EXPECT_STREQ(g_korvaneUpdate.status, "Downloading update package...");
    // A check requested during a download is refused, and the running job stays a Download.
    KorvaneCheckForUpdatesNow();  // one transfer at a time
    EXPECT_EQ(UpdateJobKind(), UpdateJob::Download);
    const int frames = PollUntilIdle();
    EXPECT_GT(frames, 10) << "the caller kept running during the transfer";
    EXPECT_STREQ(g_korvaneUpdate.status,
                 ("Verified update downloaded to " + tmp / "home/Downloads/Korvane-1.3.0.update").c_str());
    EXPECT_EQ(g_reveals, 1);
    EXPECT_EQ(g_revealedPath, tmp / "home/Downloads/Korvane-1.3.0.update");
    // An extra poll after completion must not call reveal a second time.
    PollUpdateJob();
    EXPECT_EQ(g_reveals, 1) << "revealed once";
}

TEST_F(UpdateJobTest, WithoutHomeThePackageGoesBelowTheWorkingDirectory) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // With HOME unset, the package goes to ./Downloads under the working directory, so the test
    // changes into a temporary work directory and changes back at the end.
    const std::string work = tmp.Mkdir("work");
    ASSERT_EQ(chdir(work.c_str()), 0);
    unsetenv("HOME");
    g_korvaneUpdate = Available(https.Url("/package"), Sha(package));
    KorvaneDownloadVerifiedUpdateNow();
    PollUntilIdle();
    EXPECT_STREQ(g_korvaneUpdate.status, "Verified update downloaded to ./Downloads/Korvane-1.2.0.update");
    EXPECT_EQ(ReadAll(work + "/Downloads/Korvane-1.2.0.update"), package);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(UpdateJobTest, ShutdownCancelsARunningTransferAndJoins) {
    // The comment's estimate puts this transfer near 30 s. Shutdown must return within 5 s, so it
    // cancels the transfer rather than waiting for it.
    https.Set("/package", LoopbackHttp::Slow(package, 1000, 100));  // about 30 s
    g_korvaneUpdate = Available(https.Url("/package"), Sha(package));
    KorvaneDownloadVerifiedUpdateNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // This only requires the received-byte counter to be readable while the worker runs.
    EXPECT_GE(UpdateDownloadReceivedBytes(), 0);
    const auto start = std::chrono::steady_clock::now();
    ShutdownUpdateJob();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_FALSE(UpdateJobRunning());
    EXPECT_TRUE(Listing(tmp / "home/Downloads").empty()) << "the partial file was removed";
    EXPECT_EQ(g_reveals, 0);
}

// What an interrupted download (a crash, a power cut) left behind goes at
// the next check; other files in Downloads stay.
TEST_F(UpdateJobTest, TheNextCheckRemovesStalePartialDownloads) {
    // A partial file named after the update's target plus ".tmp" and two numbers. The finished
    // update and the unrelated ".tmp" file must both survive the check.
    const std::string stale = tmp.Write("home/Downloads/Korvane-1.2.0.update.tmp.4242.7", "half");
    const std::string good = tmp.Write("home/Downloads/Korvane-1.1.0.update", "done");
    const std::string other = tmp.Write("home/Downloads/notes.update.tmp.1", "mine");
    http.Set("/manifest", LoopbackHttp::Body(200, key.Manifest(UpdateJson("1.3.0", https.Url("/package"), Sha(package)))));
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, http.Url("/manifest"));
    KorvaneCheckForUpdatesNow();
    PollUntilIdle();
    EXPECT_FALSE(Exists(stale));
    EXPECT_EQ(ReadAll(good), "done");
    EXPECT_EQ(ReadAll(other), "mine");
}

TEST_F(UpdateJobTest, ManifestAddressFromTheEnvironment) {
    // The field is saved so the test can put it back at the end.
    const std::string keep = g_updateManifestUrl;
    setenv("KORVANE_UPDATE_URL", "http://mirror.invalid/m", 1);
    ApplyUpdateUrlFromEnvironment();
    EXPECT_STREQ(g_updateManifestUrl, "http://mirror.invalid/m");
    // The new value is about 2009 characters. It is rejected whole, so the earlier mirror address
    // stays.
    setenv("KORVANE_UPDATE_URL", ("http://x/" + std::string(2000, 'a')).c_str(), 1);
    ApplyUpdateUrlFromEnvironment();
    EXPECT_STREQ(g_updateManifestUrl, "http://mirror.invalid/m") << "too long: refused, not cut";
    unsetenv("KORVANE_UPDATE_URL");
    KorvaneCopyField(g_updateManifestUrl, sizeof g_updateManifestUrl, keep);
}

TEST_F(UpdateJobTest, DownloadWithoutAnUpdateSaysSo) {
    // With no update available, no job is started and the status is set directly.
    KorvaneDownloadVerifiedUpdateNow();
    EXPECT_FALSE(UpdateJobRunning());
    EXPECT_STREQ(g_korvaneUpdate.status, "No update is available to download.");
}

} // namespace
