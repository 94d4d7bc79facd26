// The loading sequence without a window: which steps run in which frame for
// a fresh process and for a second project (quick steps together, long work
// spread over frames so its progress shows), the progress shown, refusing a
// project switch during an import or build, and the project steps for real
// (folders, script seeding, the scene choice, the starter scene).

#include <gtest/gtest.h>

#include "engine/core/Version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/legacy/scene/Undo.h"
#include "tests/support/ForkedRun.h"

namespace fs = std::filesystem;
using korvane::test::RunBounded;

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, which the
// marker and scene checks below compare against.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Creates the parent folders first, so a test can write a file deep under a folder that does not
// exist yet; binary mode keeps the text byte for byte.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Looks through the log snapshot for an entry whose text and level both match exactly; a line with
// the right text but another level does not count.
bool HasLogLine(const std::string& text, int level) {
    for (const LogEntry& e : LogSnapshot()) {
        if (e.text == text && e.level == level) return true;
    }
    return false;
}

// Each test gets a fresh temporary folder holding "Resources", used as the asset root with two
// built-in scripts, and "MyGame", set as the project root. The loading globals are reset both
// before and after the test, so no test depends on the order the tests run in.
class Loading : public ::testing::Test {
protected:
    fs::path tmp, assets, project;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/korvane_loading_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        assets = tmp / "Resources";
        project = tmp / "MyGame";
        // These two scripts are the built-in sources the seeding tests expect to find copied into
        // the project.
        WriteFile(assets / "scripts" / "player.fs", "-- @export float moveSpeed 5.0\nreturn function(self, dt) end\n");
        WriteFile(assets / "scripts" / "enemy.fs", "return function(self, dt) end\n");
        g_assetRoot = assets.string();
        // The asset root is set before the project root, and the reset comes last, so the first
        // scene and log of the test start empty.
        ASSERT_TRUE(SetProjectRoot(project.string()));
        ResetState();
    }
    void TearDown() override {
        ResetState();
        // Puts back the clock saved in s_steadyClock, so code after this fixture no longer reads
        // the fake clock that ResetState installed.
        g_loadingClockMs = s_steadyClock;
        g_projectRoot[0] = '\0';
        fs::remove_all(tmp);
    }
    // Clears the steps and hooks and installs a clock that only moves when a step adds to
    // s_clockMs, so how the steps fall into frames depends only on the times the tests give them.
    // Setting g_loadingStep to kLoadingDoneStep with g_state 0 means no loading is under way.
    static void ResetState() {
        ResetLoadingSteps();
        s_clockMs = 0.0;
        g_loadingClockMs = [] { return s_clockMs; };
        g_loadingHooks = LoadingHooks{};
        g_runtimeCoreInitialized = false;
        g_loadingStep = kLoadingDoneStep;
        g_state = 0;
        g_gameBuild = false;
        g_playing = g_playPaused = false;
        g_stopPlayModeHook = nullptr;
        NewScene();
        LogClear();
    }

    // Replaces every step with a recorder; returns the steps run per frame.
    std::vector<std::vector<int>> RunFrames(int maxFrames = 50) {
        // Calls AdvanceLoadingWork once per frame and keeps the indices the recorders pushed
        // during that call; steps still running their real work push nothing, so their frames show
        // up as empty lists.
        std::vector<std::vector<int>> frames;
        // The loop ends as soon as g_state leaves 1, so frames after the loading has finished are
        // not counted; maxFrames stops a loading that never finishes.
        for (int f = 0; f < maxFrames && g_state == 1; ++f) {
            current.clear();
            AdvanceLoadingWork();
            frames.push_back(current);
        }
        return frames;
    }
    void RecordAllSteps() {
        // Every recorder notes its index and reports its step as done. Step 10, the last one, also
        // sets g_state to 2, which is what ends the loop in RunFrames.
        for (int i = 0; i < kLoadingStepCount; ++i) {
            g_loadingSteps[i].work = [this, i] {
                current.push_back(i);
                if (i == 10) g_state = 2;
                return true;
            };
        }
    }
    // The step indices pushed during the frame that is running now; RunFrames clears it before
    // each frame.
    std::vector<int> current;
    // The loading's clock: steps advance it by the time they are to take.
    static inline double s_clockMs = 0.0;
    // These are static so that the captureless lambdas set as hooks can reach them: s_preloads
    // counts preload calls, and s_pendingFrames counts down how many more times the scene assets
    // report themselves as pending.
    static inline int s_preloads = 0, s_pendingFrames = 0;
    // Holds the clock that g_loadingClockMs pointed to before any test replaced it, so that
    // TearDown can put it back.
    static inline double (*const s_steadyClock)() = g_loadingClockMs;
};

using Frames = std::vector<std::vector<int>>;

TEST_F(Loading, FreshProcessRunsQuickStepsAfterTheFirstLoaderFrame) {
    RecordAllSteps();
    // Starting only enters state 1 at step 0 with its first message; no step runs until
    // AdvanceLoadingWork is called.
    ASSERT_TRUE(BeginProjectLoading());
    EXPECT_EQ(g_state, 1);
    EXPECT_EQ(g_loadingStep, 0);
    EXPECT_STREQ(g_loadMsg, "Preparing project...");
    // Nothing runs before the loader is on screen; steps that take no time
    // then all run after its first frame.
    EXPECT_EQ(RunFrames(), (Frames{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));
    EXPECT_EQ(g_state, 2);
    EXPECT_EQ(g_loadingStep, kLoadingDoneStep);
    EXPECT_TRUE(g_runtimeCoreInitialized);
    EXPECT_EQ(g_loaderPresentedFrames, 1);

    // Finished: nothing more runs.
    current.clear();
    // With g_state now 2, another call runs nothing, even though steps are still installed.
    AdvanceLoadingWork();
    EXPECT_TRUE(current.empty());
}

// Checks the frame budget: frames add up step times on the fake clock and stop once about 33.3 ms
// have been spent.
TEST_F(Loading, LongWorkShowsItsProgressFrameByFrame) {
    RecordAllSteps();
    // Every step takes 20 ms, the scene 100 ms.
    for (int i = 0; i < kLoadingStepCount; ++i) {
        // Wraps each recorder so the clock moves forward before the index is recorded, the way
        // real work would use up time.
        auto record = g_loadingSteps[i].work;
        g_loadingSteps[i].work = [record, i] {
            // Step 8 is the scene step. Tracing the frames: steps 0 and 1 reach 40 ms, which is at
            // least 33.3, so the frame stops; step 8 alone reaches 100 ms.
            s_clockMs += i == 8 ? 100.0 : 20.0;
            return record();
        };
    }
    ASSERT_TRUE(BeginProjectLoading());
    std::vector<float> shown;
    Frames frames;
    for (int f = 0; f < 50 && g_state == 1; ++f) {
        // The loader frame drawn before this frame's steps.
        UpdateLoadingProgress();
        shown.push_back(g_loadProg);
        current.clear();
        AdvanceLoadingWork();
        frames.push_back(current);
    }
    // A frame's steps stop once a thirtieth of a second is spent; the scene
    // alone is longer than that.
    EXPECT_EQ(frames, (Frames{{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8}, {9, 10}}));
    EXPECT_EQ(g_loaderPresentedFrames, 6);
    // The bar moves on in every frame.
    ASSERT_EQ(shown.size(), 6u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << i;
    EXPECT_EQ(g_state, 2);
}

TEST_F(Loading, SecondProjectStartsAtTheProjectSteps) {
    RecordAllSteps();
    // With the core already set up, loading starts at step 8, and progress and messages are
    // counted from there.
    g_runtimeCoreInitialized = true;
    ASSERT_TRUE(BeginProjectLoading());
    EXPECT_EQ(g_loadingFirstStep, 8);
    UpdateLoadingProgress();
    EXPECT_EQ(g_loadProg, 0.0f);
    EXPECT_STREQ(g_loadMsg, "Opening project scene...");
    EXPECT_EQ(RunFrames(), (Frames{{8, 9, 10}}));
    EXPECT_EQ(g_state, 2);
}

// The core is marked as set up only after the loading has begun, so steps 1, 2, 4, 5 and 6 skip
// their work while 0, 3, 7, 8, 9 and 10 still run it.
TEST_F(Loading, OneTimeStepsSkipTheirWorkOnceInitialised) {
    RecordAllSteps();
    ASSERT_TRUE(BeginProjectLoading());
    g_runtimeCoreInitialized = true;  // as if another loading got there first
    Frames frames = RunFrames();
    std::vector<int> ran;
    for (const auto& f : frames) ran.insert(ran.end(), f.begin(), f.end());
    EXPECT_EQ(ran, (std::vector<int>{0, 3, 7, 8, 9, 10}));
}

TEST_F(Loading, RepeatingStepWaitsForTheNextFrame) {
    RecordAllSteps();
    int iconRuns = 0;
    // Step 7 reports done only on its third call; each false result ends the frame, and the same
    // step runs again first in the next frame.
    g_loadingSteps[7].work = [&] {
        current.push_back(7);
        return ++iconRuns >= 3;
    };
    ASSERT_TRUE(BeginProjectLoading());
    EXPECT_EQ(RunFrames(), (Frames{{0, 1, 2, 3, 4, 5, 6, 7}, {7}, {7, 8, 9, 10}}));
    EXPECT_TRUE(g_runtimeCoreInitialized);
}

TEST_F(Loading, TheSceneStepWaitsForItsAssetsWithoutOpeningTheSceneAgain) {
    // Every step recorded but the real scene step.
    auto scene = g_loadingSteps[8].work;
    RecordAllSteps();
    g_loadingSteps[8].work = scene;
    g_loadingHooks.preloadSceneAssets = [] { ++s_preloads; };
    s_preloads = 0;
    s_pendingFrames = 2;
    // The countdown answers "pending" for its first two calls and "ready" after that, which keeps
    // the loading on step 8 through two frame ends: once after steps 0 to 7, and once in the empty
    // frame.
    g_loadingHooks.sceneAssetsPending = [] { return s_pendingFrames-- > 0; };
    ASSERT_TRUE(BeginProjectLoading());
    Frames frames = RunFrames();
    // The scene opens once; its assets hold the step (a loader frame each)
    // until they are there.
    EXPECT_EQ(frames, (Frames{{0, 1, 2, 3, 4, 5, 6, 7}, {}, {9, 10}}));
    EXPECT_EQ(s_preloads, 1);
    EXPECT_EQ(g_state, 2);
    EXPECT_FALSE(g_ents.empty()) << "the starter scene";
}

TEST_F(Loading, ProgressAndMessages) {
    // The cases fit (step − first) / (11 − first), with first raised to 0 and step kept between
    // first and 10. For example, {8, 9} gives 1/3, {0, 11} is held to 10/11, {10, 11} gives 0, and
    // {-4, 1} gives 1/11.
    struct Case {
        int first, step;
        float progress;
    } cases[] = {
        {0, 0, 0.0f},        {0, 5, 5.0f / 11},  {0, 10, 10.0f / 11}, {0, 11, 10.0f / 11},
        {8, 8, 0.0f},        {8, 9, 1.0f / 3},   {8, 10, 2.0f / 3},   {8, 3, 0.0f},
        {-4, 1, 1.0f / 11},  {10, 11, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LoadingProgressFor(c.first, c.step), c.progress) << c.first << "/" << c.step;
    }
    EXPECT_STREQ(LoadingMessageFor(1), "Building mesh geometry...");
    EXPECT_STREQ(LoadingMessageFor(7), "Preparing editor icons...");
    EXPECT_STREQ(LoadingMessageFor(11), "Opening editor...");
    // An index past the last message gives an empty string, not an error.
    EXPECT_STREQ(LoadingMessageFor(12), "");
    g_loadingFirstStep = 0;
    g_loadingStep = 11;
    UpdateLoadingProgress();
    EXPECT_STREQ(g_loadMsg, "Starting editor interface...");
}

// Work only runs in state 1; in any other state the step index is left as it was.
TEST_F(Loading, NothingRunsOutsideTheLoadingState) {
    RecordAllSteps();
    g_loadingStep = 3;
    g_state = 2;
    AdvanceLoadingWork();
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(g_loadingStep, 3);
}

TEST_F(Loading, SwitchRefusedWhileImportOrBuildRuns) {
    g_state = 2;
    // Each refused switch leaves g_state alone and writes one log line, which is why two refusals
    // give a log count of 2.
    g_loadingHooks.modelImportRunning = [] { return true; };
    EXPECT_FALSE(BeginProjectLoading());
    EXPECT_EQ(g_state, 2);
    g_loadingHooks.modelImportRunning = [] { return false; };
    g_loadingHooks.buildRunning = [] { return true; };
    EXPECT_FALSE(BeginProjectLoading());
    EXPECT_EQ(g_state, 2);
    EXPECT_EQ(LogCount(), 2u);
    // An unset hook counts as nothing running, so the switch goes ahead.
    g_loadingHooks.buildRunning = nullptr;
    EXPECT_TRUE(BeginProjectLoading());
    EXPECT_EQ(g_state, 1);

    // Without a project root, starting a load is refused even from state 0.
    g_projectRoot[0] = '\0';
    g_state = 0;
    EXPECT_FALSE(BeginProjectLoading());
    EXPECT_EQ(g_state, 0);
}

TEST_F(Loading, SwitchStopsPlayAndClearsUndo) {
    static int stops = 0;
    stops = 0;
    // The stop hook has to clear g_playing itself; the test then checks that the switch called it
    // exactly once.
    g_stopPlayModeHook = [] {
        ++stops;
        g_playing = false;
    };
    AddEnt("Something", -1);
    UndoPushSnapshot(CaptureSceneSnapshot(), "Add");
    ASSERT_FALSE(g_undoStack.empty());
    g_playing = true;
    g_showGame = true;
    ASSERT_TRUE(BeginProjectLoading());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(g_playing);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_TRUE(g_redoStack.empty());
    // Editor panels go back to their defaults for the new project.
    EXPECT_FALSE(g_showGame);
    EXPECT_TRUE(g_showHier);
    EXPECT_TRUE(g_useDefaultEditorLayout);
}

// ---- Project steps for real ----------------------------------------------------

TEST_F(Loading, FreshProjectGetsTheSavedStarterScene) {
    // Runs the real steps: RunFrames records nothing here but drives every step until the editor
    // state is reached.
    ASSERT_TRUE(BeginProjectLoading());
    RunFrames();
    ASSERT_EQ(g_state, 2);
    const fs::path scene = project / "Assets" / "Scenes" / "Default.korvane";
    EXPECT_TRUE(fs::is_regular_file(scene));
    EXPECT_EQ(std::string(g_scenePath), scene.string());
    EXPECT_FALSE(g_sceneDirty);
    for (const char* dir : {"Assets", "Assets/Scenes", "Assets/Scripts", "Library"}) {
        EXPECT_TRUE(fs::is_directory(project / dir)) << dir;
    }
    ASSERT_EQ(g_ents.size(), 10u);
    std::vector<std::string> names;
    for (const Entity& e : g_ents) names.push_back(e.name);
    for (const char* n : {"Main Camera", "Sun Directional Light", "Player", "Health Orb", "Pillar", "Ring", "Spike",
                          "Enemy", "CameraFollow", "Ground"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    }
    auto find = [](const char* name) -> const Entity* {
        for (const Entity& e : g_ents) {
            if (std::strcmp(e.name, name) == 0) return &e;
        }
        return nullptr;
    };
    const Entity* player = find("Player");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->hasMesh);
    EXPECT_EQ(player->mesh.shape, 0);
    EXPECT_TRUE(player->hasRigidBody);
    EXPECT_TRUE(player->hasScript);
    EXPECT_STREQ(player->script.scriptPath, "player.fs");
    EXPECT_FLOAT_EQ(player->transform.position.y, 1.0f);
    const Entity* orb = find("Health Orb");
    ASSERT_NE(orb, nullptr);
    EXPECT_EQ(orb->mesh.shape, 1);
    EXPECT_FLOAT_EQ(orb->transform.scale.x, 0.6f);
    EXPECT_EQ(find("Pillar")->mesh.shape, 2);
    EXPECT_FLOAT_EQ(find("Pillar")->transform.scale.y, 2.0f);
    EXPECT_EQ(find("Ring")->mesh.shape, 4);
    EXPECT_EQ(find("Spike")->mesh.shape, 3);
    EXPECT_STREQ(find("Enemy")->script.scriptPath, "enemy.fs");
    EXPECT_FALSE(find("Enemy")->hasRigidBody);
    const Entity* cam = find("CameraFollow");
    EXPECT_TRUE(cam->hasCamera);
    EXPECT_FALSE(cam->hasMesh);
    EXPECT_FLOAT_EQ(cam->transform.position.z, 8.0f);
    // A ground with a collider whose top is the drawn plane, and Bullet physics.
    const Entity* ground = find("Ground");
    EXPECT_TRUE(ground->hasCollider);
    // Checks that the ground collider's top face, offset by half a unit from its centre, sits at
    // height 0, where the plane is drawn.
    EXPECT_FLOAT_EQ(ground->transform.position.y + ground->collider.center.y + 0.5f, 0.0f);
    EXPECT_EQ(g_engine.physicsEngine, PhysicsEngine_Bullet);
    // The starter scene has no hierarchy: every entity is a root.
    for (const Entity& e : g_ents) EXPECT_EQ(e.parent, -1) << e.name;
    EXPECT_EQ(g_renameEntId, -1);
    EXPECT_TRUE(HasLogLine("Korvane Editor v" KORVANE_VERSION " - Ready", 2));
    EXPECT_TRUE(g_pendingEditorWindowExpand);

    // The scripts were seeded.
    EXPECT_TRUE(fs::is_regular_file(project / "Assets" / "Scripts" / "player.fs"));
    EXPECT_TRUE(fs::is_regular_file(project / "Assets" / "Scripts" / "enemy.fs"));
}

TEST_F(Loading, ExistingScenesAreOpenedFirstByName) {
    // Scenes are saved through the editor's own SaveScene, so the chooser and the loader read real
    // scene files.
    const fs::path scenes = project / "Assets" / "Scenes";
    fs::create_directories(scenes);
    NewScene();
    AddEnt("FromLevel1", -1);
    ASSERT_TRUE(SaveScene((scenes / "Level1.korvane").c_str()));
    NewScene();
    AddEnt("FromLevel2", -1);
    ASSERT_TRUE(SaveScene((scenes / "Level2.korvane").c_str()));
    // "A.korvane" sorts before "Level1.korvane", so picking Level1 shows that folders are skipped
    // even when they carry the scene extension.
    fs::create_directories(scenes / "A.korvane");  // a folder is no scene
    WriteFile(scenes / "Notes.txt", "x");
    NewScene();

    EXPECT_EQ(ChooseProjectSceneFile(scenes.string()), (scenes / "Level1.korvane").string());
    LoadingOpenProjectScene();
    EXPECT_EQ(std::string(g_scenePath), (scenes / "Level1.korvane").string());
    ASSERT_NE(std::find_if(g_ents.begin(), g_ents.end(),
                           [](const Entity& e) { return std::strcmp(e.name, "FromLevel1") == 0; }),
              g_ents.end());
    // Opening an existing scene must not also save the starter scene as Default.korvane.
    EXPECT_FALSE(fs::exists(scenes / "Default.korvane")) << "an existing scene is opened, not replaced";

    // "Default.korvane" wins over any other name.
    fs::copy_file(scenes / "Level2.korvane", scenes / "Default.korvane");
    EXPECT_EQ(ChooseProjectSceneFile(scenes.string()), (scenes / "Default.korvane").string());
    // A scenes folder that does not exist gives an empty choice.
    EXPECT_EQ(ChooseProjectSceneFile((tmp / "nowhere").string()), "");
}

TEST_F(Loading, BrokenSceneFallsBackToANewScene) {
    // A scene that cannot be read at all (here: binary bytes under its name).
    const fs::path scene = project / "Assets" / "Scenes" / "Default.korvane";
    // The length is given as 16 because the bytes contain NULs, which would end a plain C string
    // early.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    WriteFile(scene, bytes);
    LoadingOpenProjectScene();
    EXPECT_TRUE(HasLogLine("Project load: scene failed, opening a safe new scene instead.", 4));
    EXPECT_EQ(g_ents.size(), 2u);
    // The failed file is left byte for byte as it was; the fallback scene, with its two entities,
    // is not saved over it.
    EXPECT_EQ(ReadFile(scene), bytes);
}

// A default scene that is no regular file (a folder, a FIFO, a link to a
// device) is passed over for the next scene; with none, the starter scene
// is not saved over it. A FIFO as the seeding marker is not read either.
TEST_F(Loading, SpecialFilesAreNotReadWhenAProjectOpens) {
    const fs::path scenes = project / "Assets" / "Scenes";
    const fs::path def = scenes / "Default.korvane";
    fs::create_directories(scenes);
    fs::create_directories(project / "Library");
    // A read from a FIFO with no writer would block, so a loader that opened the marker would hang
    // here.
    ASSERT_EQ(mkfifo((project / "Library" / ".scripts_seeded").c_str(), 0600), 0);
    const auto makeDir = [&] { fs::create_directories(def); };
    const auto makeFifo = [&] { ASSERT_EQ(mkfifo(def.c_str(), 0600), 0); };
    const auto makeLink = [&] { fs::create_symlink("/dev/zero", def); };
    for (const auto& make : {std::function<void()>(makeDir), std::function<void()>(makeFifo),
                             std::function<void()>(makeLink)}) {
        // Each round starts from an empty scenes folder, which also removes the Level1 scene saved
        // by the round before.
        fs::remove_all(scenes);
        fs::create_directories(scenes);
        make();
        EXPECT_EQ(ChooseProjectSceneFile(scenes.string()), "");
        // In a child: a regression would hang on the FIFO or read without end.
        const int rc = RunBounded([&] {
            LoadingOpenProjectScene();
            return g_ents.size() == 10u ? 0 : 1;  // the starter scene
        });
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(def))) << "not replaced by the starter scene";

        NewScene();
        // Once a regular scene exists, the chooser picks it over the Default.korvane entry that is
        // not a regular file.
        ASSERT_TRUE(SaveScene((scenes / "Level1.korvane").c_str()));
        EXPECT_EQ(ChooseProjectSceneFile(scenes.string()), (scenes / "Level1.korvane").string());
    }
}

TEST_F(Loading, GameRuntimeWithoutScenesOpensTheEmptyScene) {
    // As a game build, a missing scene opens an empty two-entity scene and logs the folder
    // searched, instead of creating and saving a starter scene.
    g_gameBuild = true;
    fs::create_directories(project / "Assets" / "Scenes");
    AddEnt("Leftover", -1);
    LoadingOpenProjectScene();
    const std::string line = "Built game could not find a .korvane scene in " + (project / "Assets" / "Scenes").string() +
                             "; opening safe empty scene.";
    EXPECT_TRUE(HasLogLine(line, 4));
    EXPECT_EQ(g_ents.size(), 2u);
    EXPECT_FALSE(fs::exists(project / "Library")) << "a game creates no folders";
    EXPECT_FALSE(fs::exists(project / "Assets" / "Scripts"));

    g_splashState = 3;
    // Starting the editor clears the splash state and enters state 2, even in a game build.
    LoadingStartEditor();
    EXPECT_EQ(g_splashState, 0);
    EXPECT_EQ(g_state, 2);
}

// ---- Script seeding ---------------------------------------------------------------

TEST_F(Loading, SeedingCopiesOnlyMissingScriptsAndNeverOverwrites) {
    const fs::path scripts = project / "Assets" / "Scripts";
    WriteFile(scripts / "player.fs", "-- my own player\n");
    // The user's own player.fs is kept, and only enemy.fs is copied. The marker stores the source
    // stamp of the built-in scripts folder.
    ASSERT_TRUE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_EQ(ReadFile(scripts / "player.fs"), "-- my own player\n");
    EXPECT_EQ(ReadFile(scripts / "enemy.fs"), "return function(self, dt) end\n");
    const std::string marker = ReadFile(project / "Library" / ".scripts_seeded");
    EXPECT_EQ(marker, std::to_string(ScriptSourceStamp((assets / "scripts").string())));

    // A deleted script stays deleted while the marker matches...
    fs::remove(scripts / "enemy.fs");
    ASSERT_TRUE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_FALSE(fs::exists(scripts / "enemy.fs"));
    // ...and comes back once the built-in folder changes.
    struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (assets / "scripts").c_str(), times, 0), 0);
    ASSERT_TRUE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_TRUE(fs::exists(scripts / "enemy.fs"));
    EXPECT_EQ(ReadFile(scripts / "player.fs"), "-- my own player\n");
    EXPECT_EQ(ReadFile(project / "Library" / ".scripts_seeded"), "1000000");
}

TEST_F(Loading, SeedingNeverFollowsLinksAndSkipsHiddenNames) {
    WriteFile(tmp / "outside" / "secret.fs", "outside");
    // Two links point out of the source tree: one to a folder and one to a file. Neither may be
    // copied.
    fs::create_directory_symlink(tmp / "outside", assets / "scripts" / "linked");
    fs::create_symlink(tmp / "outside" / "secret.fs", assets / "scripts" / "alias.fs");
    WriteFile(assets / "scripts" / ".hidden.fs", "x");
    WriteFile(assets / "scripts" / "kelmar" / "door.fs", "door");
    // A dangling link in the project is not written through.
    fs::create_directories(project / "Assets" / "Scripts");
    // A dangling link where enemy.fs would go: the copy must leave it as a link and must not
    // create its target.
    fs::create_symlink(tmp / "elsewhere.fs", project / "Assets" / "Scripts" / "enemy.fs");

    ASSERT_TRUE(CopyScriptsMissingOnly((assets / "scripts").string(), (project / "Assets" / "Scripts").string()));
    const fs::path dst = project / "Assets" / "Scripts";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "alias.fs")));
    EXPECT_FALSE(fs::exists(dst / ".hidden.fs"));
    EXPECT_EQ(ReadFile(dst / "kelmar" / "door.fs"), "door");
    EXPECT_TRUE(fs::is_symlink(dst / "enemy.fs"));
    EXPECT_FALSE(fs::exists(tmp / "elsewhere.fs"));
}

TEST_F(Loading, FailedSeedingKeepsNoMarkerAndIsRetried) {
    // A file where the scripts folder belongs: every copy fails.
    WriteFile(project / "Assets" / "Scripts", "in the way");
    fs::create_directories(project / "Library");
    EXPECT_FALSE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_FALSE(fs::exists(project / "Library" / ".scripts_seeded"));

    fs::remove(project / "Assets" / "Scripts");
    EXPECT_TRUE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_TRUE(fs::exists(project / "Assets" / "Scripts" / "player.fs"));
    EXPECT_TRUE(fs::exists(project / "Library" / ".scripts_seeded"));
}

TEST_F(Loading, MissingScriptSourceSeedsNothing) {
    fs::remove_all(assets / "scripts");
    // A missing source folder still counts as seeded, with stamp 0, and copies nothing.
    EXPECT_TRUE(SeedProjectScripts(assets.string(), project.string()));
    EXPECT_EQ(ReadFile(project / "Library" / ".scripts_seeded"), "0");
    EXPECT_FALSE(fs::exists(project / "Assets" / "Scripts" / "player.fs"));
}

}  // namespace
