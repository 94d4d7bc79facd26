// The recovery copy: where it lives (one per scene path, never outside the
// recovery folder), that the autosave writes only it (the scene file's bytes
// and time, g_scenePath, the dirty mark and the log stay), that an opened
// scene with a newer copy offers it, and that a real save removes it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/SceneRecovery.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "tests/support/SceneModel.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as text; a file that can't be opened gives an empty string, so byte
// comparisons against it fail instead of throwing.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// True when any entry in the current log snapshot, at any level, contains the text; callers clear
// the log first so older lines can't match.
bool Logged(const std::string& text) {
    for (const LogEntry& e : LogSnapshot())
        if (e.text.find(text) != std::string::npos) return true;
    return false;
}

// A scene under the root keeps its relative path under Library/Recovery, and one outside goes
// under External with its absolute path. "/p/GameTwo" counts as outside "/p/Game", so the match is
// by path component. A trailing slash or a doubled slash still maps, while "..", ".", an empty
// scene or an empty root gives no copy.
TEST(RecoveryCopyPath, OnePerSceneAndInsideTheRecoveryFolder) {
    struct Case {
        const char* scene;
        const char* root;
        const char* copy;  // "" = none
    } const cases[] = {
        {"/p/Game/Assets/Scenes/Default.korvane", "/p/Game", "/p/Game/Library/Recovery/Assets/Scenes/Default.korvane"},
        {"/p/Game/Assets/Levels/Default.korvane", "/p/Game/", "/p/Game/Library/Recovery/Assets/Levels/Default.korvane"},
        {"/p/Game/Assets//Scenes/A.korvane", "/p/Game", "/p/Game/Library/Recovery/Assets/Scenes/A.korvane"},
        {"/elsewhere/A.korvane", "/p/Game", "/p/Game/Library/Recovery/External/elsewhere/A.korvane"},
        {"/p/GameTwo/A.korvane", "/p/Game", "/p/Game/Library/Recovery/External/p/GameTwo/A.korvane"},
        {"/p/Game/Assets/../../etc/passwd", "/p/Game", ""},
        {"/p/Game/./Assets/A.korvane", "/p/Game", ""},
        {"", "/p/Game", ""},
        {"/p/Game/A.korvane", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RecoveryCopyPath(c.scene, c.root), c.copy) << c.scene;
}

// Each test gets its own mkdtemp project holding a saved one-entity scene named "Saved". The offer
// and the log are reset after that save, so what the save did is not seen by the test.
class SceneRecovery : public ::testing::Test {
protected:
    std::string root, scene;
    void SetUp() override {
        char tmpl[] = "/tmp/korvane_recovery_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/Assets/Scenes");
        ASSERT_TRUE(SetProjectRoot(root));
        korvane::test::ResetSceneModel();
        g_playing = false;
        g_state = 2;
        g_gameBuild = false;
        // Installed before the first save and every later load; TearDown nulls g_sceneLoadedHook
        // and g_sceneSavedHook so no other test keeps them.
        InstallSceneRecovery();
        scene = root + "/Assets/Scenes/Default.korvane";
        AddEnt("Saved", -1);
        ASSERT_TRUE(SaveScene(scene.c_str()));
        g_recoveryOffer = RecoveryOffer();
        LogClear();
    }
    void TearDown() override {
        g_sceneLoadedHook = nullptr;
        g_sceneSavedHook = nullptr;
        g_recoveryOffer = RecoveryOffer();
        g_state = 0;
        g_scenePath[0] = '\0';
        g_sceneDirty = false;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Moves the scene's time back 10 seconds, so a copy written now is clearly newer than the
    // scene, and any rewrite of the scene would show as a changed time.
    void AgeScene() { fs::last_write_time(scene, fs::last_write_time(scene) - std::chrono::seconds(10)); }
};

TEST_F(SceneRecovery, AutosaveWritesOnlyTheCopy) {
    AgeScene();
    const std::string bytes = ReadAll(scene);
    const auto time = fs::last_write_time(scene);
    AddEnt("Unsaved", -1);
    ASSERT_TRUE(g_sceneDirty);
    // The scene's bytes, time and path, the dirty mark and the absence of a save line are all
    // checked after this call, and no .tmp or .bak file may be left beside the copy.
    ASSERT_TRUE(WriteRecoveryCopy());
    EXPECT_EQ(ReadAll(scene), bytes);
    EXPECT_EQ(fs::last_write_time(scene), time);
    EXPECT_EQ(std::string(g_scenePath), scene);
    EXPECT_TRUE(g_sceneDirty) << "the copy is not a save";
    EXPECT_FALSE(Logged("Scene saved"));
    const std::string copy = RecoveryCopyPath(scene, root);
    EXPECT_NE(ReadAll(copy).find("\"Unsaved\""), std::string::npos);
    EXPECT_FALSE(fs::exists(copy + ".tmp"));
    EXPECT_FALSE(fs::exists(copy + ".bak"));
}

TEST_F(SceneRecovery, AutosaveIsAPassingNoteNotAConsoleLine) {
    AddEnt("Unsaved", -1);
    LogClear();
    // Taken before the write, so one second later falls inside the notice window, and
    // kStatusNoticeSeconds plus half a second past now falls outside it.
    const double before = StatusClockNow();
    ASSERT_TRUE(WriteRecoveryCopy());
    // Nothing the console lists by default; the status bar says it for a
    // few seconds.
    EXPECT_TRUE(ConsoleVisibleEntries(LogSnapshot(), true, true, true).empty());
    EXPECT_EQ(CurrentStatusNotice(before + 1.0), "Recovery copy saved");
    EXPECT_EQ(CurrentStatusNotice(StatusClockNow() + kStatusNoticeSeconds + 0.5), "");
}

TEST_F(SceneRecovery, NoCopyWhilePlaying) {
    AddEnt("Played", -1);
    g_playing = true;
    // The flag is cleared again before the check, so the check shows the refused call wrote
    // nothing, not that a later write was skipped.
    EXPECT_FALSE(WriteRecoveryCopy());
    g_playing = false;
    EXPECT_FALSE(fs::exists(RecoveryCopyPath(scene, root)));
}

TEST_F(SceneRecovery, OpeningOffersOnlyANewerCopy) {
    AddEnt("Unsaved", -1);
    AgeScene();
    ASSERT_TRUE(WriteRecoveryCopy());
    ASSERT_TRUE(LoadScene(scene.c_str()));
    // The copy was written after AgeScene, so it is newer than the scene and loading raises the
    // offer for this path.
    ASSERT_TRUE(g_recoveryOffer.active);
    EXPECT_EQ(g_recoveryOffer.scenePath, scene);
    EXPECT_EQ(RecoveryQuestion(g_recoveryOffer).rfind("Recover unsaved changes from ", 0), 0u);

    // A scene saved after the copy was written offers nothing.
    fs::last_write_time(scene, fs::last_write_time(RecoveryCopyPath(scene, root)) + std::chrono::seconds(10));
    ASSERT_TRUE(LoadScene(scene.c_str()));
    EXPECT_FALSE(g_recoveryOffer.active);
}

// Accepting keeps g_scenePath on the scene and leaves it dirty with both entities ("Saved" and
// "Unsaved"). The file on disk is unchanged until SaveScene, which both writes "Unsaved" and
// deletes the copy.
TEST_F(SceneRecovery, RecoverKeepsTheSceneFileUntilSavedAndSaveRemovesTheCopy) {
    const std::string bytes = ReadAll(scene);
    AddEnt("Unsaved", -1);
    AgeScene();
    ASSERT_TRUE(WriteRecoveryCopy());
    const std::string copy = RecoveryCopyPath(scene, root);
    ASSERT_TRUE(LoadScene(scene.c_str()));
    ASSERT_TRUE(AcceptRecoveryOffer());
    EXPECT_EQ(std::string(g_scenePath), scene);
    EXPECT_TRUE(g_sceneDirty);
    EXPECT_EQ(g_ents.size(), 2u);
    EXPECT_EQ(ReadAll(scene), bytes);
    EXPECT_TRUE(fs::exists(copy));
    ASSERT_TRUE(SaveScene(g_scenePath));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_NE(ReadAll(scene).find("\"Unsaved\""), std::string::npos);
}

// Discarding deletes the copy and keeps the one-entity scene from disk. A later save under a new
// name still removes the copy kept for the old path.
TEST_F(SceneRecovery, DiscardDeletesAndSaveAsRemovesTheOldCopy) {
    AddEnt("Unsaved", -1);
    AgeScene();
    ASSERT_TRUE(WriteRecoveryCopy());
    const std::string copy = RecoveryCopyPath(scene, root);
    ASSERT_TRUE(LoadScene(scene.c_str()));
    DiscardRecoveryOffer();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(g_ents.size(), 1u);

    AddEnt("Again", -1);
    ASSERT_TRUE(WriteRecoveryCopy());
    ASSERT_TRUE(fs::exists(copy));
    ASSERT_TRUE(SaveScene((root + "/Assets/Scenes/Renamed.korvane").c_str()));
    EXPECT_FALSE(fs::exists(copy)) << "the scene's content is saved, under its new name";
}

} // namespace
