// The editor layout state: the state file's exact lines, escapes, recent
// scripts, the clamps and rejected numbers, the docked-layout check, the
// save cadence, writes that change nothing, an oversize toolkit text, no
// files without a project, and a project switch that restores each
// project's own dock layout in a running (headless) editor.

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_internal.h"

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/shell/LayoutState.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/frame/EditorFrame.h"
#include "editor/ui/frame/EditorLayoutGlue.h"
#include "editor/ui/viewport/EditorCamera.h"
#include "editor/ui/viewport/Gizmo.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::ReadAll;
using korvane::test::TempTree;

// Puts every global the state file records back to its start-up value.
void ResetLayoutGlobals() {
    // Restores the camera through its own reset rather than field by field; the exact-lines check
    // below relies on it leaving yaw 0.5, pitch 0.35, distance 12 and target (0,1,0), the "view 0
    // 1 0 0.5 0.349999994 12 0 1 0" record.
    ResetEditorCamera();
    g_showPreview = false;
    g_pvCamId = -1;
    g_pvPos = ImVec2(0, 0);
    g_uniformScaleLock = false;
    // Leaves the four default panels shown and the other six hidden, the "panels 1 1 1 1 0 0 0 0 0
    // 0" record; the older-version case checks Hierarchy, Inspector, Project Browser and Console
    // come back this way.
    SetDefaultPanelVisibility();
    g_viewMode = 0;
    g_showGrid = true;
    g_snapGrid = false;
    g_editorTheme = 0;
    g_editorFontScale = 1.0f;
    g_editorAutoSave = true;
    g_buildPlatform = kDefaultBuildPlatform;
    g_buildConfig = kDefaultBuildConfig;
    g_recentScriptFiles.clear();
    // With this flag false a save is refused and the next load really reads the files; with it
    // true a second load returns early, as the once-per-project case shows.
    g_layoutLoadedForProject = false;
    g_useDefaultEditorLayout = true;
    g_forceLayoutSaveOnce = false;
    // Zero means the next autosave tick only starts the thirty-second clock instead of saving.
    g_nextLayoutAutosave = 0.0;
}

// Each case gets a fresh "Game" directory as the project root, so every file lands under
// Game/Library and nothing is shared between cases.
class LayoutState : public ::testing::Test {
protected:
    TempTree tmp;
    std::string project;
    void SetUp() override {
        // Starting from default-constructed hooks keeps a hook set by an earlier case, such as the
        // counting lambda, from leaking into this one.
        g_layoutStateHooks = LayoutStateHooks();
        g_layoutStateHooks.captureUiValues = CaptureUiLayoutValues;
        g_layoutStateHooks.applyUiValues = ApplyUiLayoutValues;
        g_layoutStateHooks.setDefaultPanelVisibility = SetDefaultPanelVisibility;
        ResetLayoutGlobals();
        project = tmp.Mkdir("Game");
        // A refused root stops SetUp with a fatal failure, so the case body never runs against a
        // missing project.
        ASSERT_TRUE(SetProjectRoot(project));
    }
    void TearDown() override {
        g_layoutStateHooks = LayoutStateHooks();
        // An empty root means no project, which sends the path helpers to the HOME fallback used
        // further down.
        g_projectRoot[0] = '\0';
        ResetLayoutGlobals();
    }
    std::string StateText() { return ReadAll(project + "/Library/editor_state.ini"); }
    void WriteState(const std::string& body) {
        // The v10 header and version line make the body read as a current-version file; with an
        // older version the panels record is ignored.
        tmp.Write("Game/Library/editor_state.ini", "# Korvane Editor Layout State v10\nlayout_version 10\n" + body);
    }
};

TEST_F(LayoutState, StartUpValuesGiveTheExactLines) {
    // Saving is refused until the state was loaded for the project, so the flag is set by hand.
    g_layoutLoadedForProject = true;
    ASSERT_TRUE(SaveEditorLayoutState());
    // Floats are written with nine significant digits, so 0.35f shows as 0.349999994 and reads
    // back as the same float; with an empty recent list no recent_script line follows the five
    // records.
    EXPECT_EQ(StateText(),
              "# Korvane Editor Layout State v10\n"
              "layout_version 10\n"
              "panels 1 1 1 1 0 0 0 0 0 0\n"
              "view 0 1 0 0.5 0.349999994 12 0 1 0\n"
              "preview 0 -1 0 0\n"
              "settings 0 1 1 1 0 1 1 0\n"
              "window 0 0 0 0\n");
    // The record's own defaults are the same start-up values.
    EXPECT_EQ(BuildEditorStateText(EditorLayoutValues(), {}), StateText());
}

// Every global the state file carries is set away from its start-up value, so a field that is not
// written or not read back shows up as a mismatch.
TEST_F(LayoutState, EveryRecordRoundTrips) {
    g_layoutLoadedForProject = true;
    g_showProf = g_showGame = g_showScriptEditor = true;
    g_showConsole = false;
    g_viewMode = 2;
    g_showGrid = false;
    g_snapGrid = true;
    g_camYaw = -2.25f;
    g_camPitch = -0.7f;
    g_camDist = 33.3f;
    g_camTarg = Vec3(1.5f, -2.0f, 7.125f);
    g_showPreview = true;
    g_pvCamId = 42;
    g_pvPos = ImVec2(120.5f, 88.0f);
    g_editorTheme = 1;
    g_editorFontScale = 1.25f;
    g_editorAutoSave = false;
    g_cameraNavSpeed = 3.5f;
    g_vpResScale = 2;
    g_buildPlatform = 2;
    g_buildConfig = 0;
    g_uniformScaleLock = true;
    // The capture hook wired in SetUp copies these globals into the record that is written.
    ASSERT_TRUE(SaveEditorLayoutState());
    const std::string saved = StateText();

    // Resetting first proves the values come from the file and not from what was left in memory.
    ResetLayoutGlobals();
    // The state is applied with a usable layout only: give it one.
    tmp.Write("Game/Library/editor_layout.ini",
              "[Window][Viewport]\n[Window][Hierarchy]\n[Window][Inspector]\n[Window][Project Browser]\n"
              "[Docking][Data]\n");
    // A current-version state with a layout that passes the docked check clears the default-layout
    // flag.
    LoadEditorLayoutState();
    EXPECT_FALSE(g_useDefaultEditorLayout);
    EXPECT_TRUE(g_showProf && g_showGame && g_showScriptEditor);
    EXPECT_FALSE(g_showConsole);
    EXPECT_EQ(g_viewMode, 2);
    EXPECT_FALSE(g_showGrid);
    EXPECT_TRUE(g_snapGrid);
    EXPECT_FLOAT_EQ(g_camYaw, -2.25f);
    // The camera's target values are loaded along with its current ones, so nothing eases toward
    // an old target after a load.
    EXPECT_FLOAT_EQ(g_camYawTarget, -2.25f) << "no transition runs after loading";
    EXPECT_FLOAT_EQ(g_camPitchTarget, -0.7f);
    EXPECT_FLOAT_EQ(g_camDistTarget, 33.3f);
    EXPECT_FLOAT_EQ(g_camTarg.z, 7.125f);
    EXPECT_TRUE(g_showPreview);
    EXPECT_EQ(g_pvCamId, 42);
    EXPECT_FLOAT_EQ(g_pvPos.x, 120.5f);
    EXPECT_EQ(g_editorTheme, 1);
    EXPECT_FLOAT_EQ(g_editorFontScale, 1.25f);
    EXPECT_FALSE(g_editorAutoSave);
    EXPECT_FLOAT_EQ(g_cameraNavSpeed, 3.5f);
    EXPECT_EQ(g_vpResScale, 2);
    EXPECT_EQ(g_buildPlatform, 2);
    EXPECT_EQ(g_buildConfig, 0);
    EXPECT_TRUE(g_uniformScaleLock);
    // Saving what was loaded gives the same bytes, so no record is lost, reordered or reformatted
    // on the way through.
    ASSERT_TRUE(SaveEditorLayoutState());
    EXPECT_EQ(StateText(), saved);
}

TEST_F(LayoutState, RecentScriptsKeepOrderAndEscapesSurvive) {
    g_layoutLoadedForProject = true;
    const std::vector<std::string> paths = {
        "/p/tab\there.fs", "/p/line\nfeed.fs", "/p/cr\rx.fs", "/p/quote\"d.fs",
        "/p/back\\slash.fs", "/p/two  blanks.fs", "/p/g.fs", "/p/h \\\" \t mix.fs",
    };
    // Each add puts its path at the front, so adding in reverse leaves the list in the order of
    // paths.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) AddRecentScriptFile(*it);
    ASSERT_EQ(g_recentScriptFiles, paths);
    ASSERT_TRUE(SaveEditorLayoutState());
    // One line per record: nothing in a path breaks a line.
    const std::string text = StateText();
    // Seven fixed lines plus one recent_script line per path; an escaped tab, newline or quote
    // never adds a line break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 8);
    // An unrelated entry and a cleared flag make the load really run, and show the file's list
    // replaces what was in memory instead of merging with it.
    g_recentScriptFiles = {"/other/project.fs"};
    g_layoutLoadedForProject = false;
    LoadEditorLayoutState();
    EXPECT_EQ(g_recentScriptFiles, paths);

    AddRecentScriptFile("/p/ninth.fs");
    // A ninth path does not grow the list past its maximum, and the newest entry is at the front.
    EXPECT_EQ(g_recentScriptFiles.size(), kRecentScriptFilesMax);
    EXPECT_EQ(g_recentScriptFiles.front(), "/p/ninth.fs");
    AddRecentScriptFile("/p/g.fs");  // already there: moves to the front
    EXPECT_EQ(g_recentScriptFiles.front(), "/p/g.fs");
    EXPECT_EQ(std::count(g_recentScriptFiles.begin(), g_recentScriptFiles.end(), "/p/g.fs"), 1);
}

// Each row gives a recent_script line, whether reading its quoted value succeeds, and the text
// expected on success.
TEST(LayoutStateQuoting, ReadQuotedTable) {
    struct Case {
        const char* line;
        bool ok;
        const char* out;
    } cases[] = {
        {"recent_script \"/a/b.fs\"", true, "/a/b.fs"},
        {"recent_script \"a\\tb\\nc\\rd\"", true, "a\tb\nc\rd"},
        {"recent_script \"q\\\"x\\\\y\\z\"", true, "q\"x\\yz"},
        {"recent_script \"\"", true, ""},
        {"recent_script \"unterminated", false, nullptr},
        {"recent_script \"ends in escape\\", false, nullptr},
        {"recent_script \"escaped close\\\"", false, nullptr},
        {"recent_script no quotes", false, nullptr},
    };
    for (const Case& c : cases) {
        // The prefilled text shows a successful read replaces the output whole rather than
        // appending to it.
        std::string out = "stale";
        EXPECT_EQ(EditorStateReadQuoted(c.line, out), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.line;
        }
    }
    std::string none;
    EXPECT_FALSE(EditorStateReadQuoted(nullptr, none));
    // Escaping turns tab, newline, carriage return, quote and backslash into two-character
    // sequences, the inverse of what the reader accepts.
    EXPECT_EQ(EditorStateEscape("a\tb\nc\rd\"e\\f"), "a\\tb\\nc\\rd\\\"e\\\\f");
}

TEST_F(LayoutState, UnterminatedAndEmptyRecentScriptsAreSkipped) {
    // The broken line ends at its newline and is dropped whole rather than running on into the
    // next record, and the empty path is skipped, so only /ok.fs is kept.
    WriteState("recent_script \"/ok.fs\"\nrecent_script \"/broken.fs\nrecent_script \"\"\n");
    LoadEditorLayoutState();
    EXPECT_EQ(g_recentScriptFiles, (std::vector<std::string>{"/ok.fs"}));
}

TEST_F(LayoutState, ReadValuesAreClampedAndNonFiniteOnesRejected) {
    struct Case {
        const char* what;
        const char* line;
        // A pointer to a member picks which float field of the record each row checks.
        float EditorLayoutValues::* field;
        float expect;
    } cases[] = {
        {"font scale 3 loads as 2", "settings 0 3 1 1 0 1 1", &EditorLayoutValues::fontScale, 2.0f},
        {"font scale 0.1 loads as 0.5", "settings 0 0.1 1 1 0 1 1", &EditorLayoutValues::fontScale, 0.5f},
        {"font scale nan is rejected", "settings 0 nan 1 1 0 1 1", &EditorLayoutValues::fontScale, 1.0f},
        {"navigation speed 0 loads as 0.1", "settings 0 1 1 0 0 1 1", &EditorLayoutValues::navSpeed, 0.1f},
        {"navigation speed inf is rejected", "settings 0 1 1 inf 0 1 1", &EditorLayoutValues::navSpeed, 1.0f},
        {"pitch 2 loads as 1.5", "view 0 1 0 0.5 2 12 0 1 0", &EditorLayoutValues::camPitch, 1.5f},
        {"pitch -9 loads as -1.5", "view 0 1 0 0.5 -9 12 0 1 0", &EditorLayoutValues::camPitch, -1.5f},
        {"pitch nan is rejected", "view 0 1 0 0.5 nan 12 0 1 0", &EditorLayoutValues::camPitch, 0.35f},
        {"distance 0 loads as 0.5", "view 0 1 0 0.5 0.3 0 0 1 0", &EditorLayoutValues::camDist, 0.5f},
        {"distance 1e9 loads as 200", "view 0 1 0 0.5 0.3 1e9 0 1 0", &EditorLayoutValues::camDist, 200.0f},
        {"distance -inf is rejected", "view 0 1 0 0.5 0.3 -inf 0 1 0", &EditorLayoutValues::camDist, 12.0f},
        {"yaw infinity is rejected", "view 0 1 0 inf 0.3 12 0 1 0", &EditorLayoutValues::camYaw, 0.5f},
        {"an overflowing yaw is rejected", "view 0 1 0 1e99 0.3 12 0 1 0", &EditorLayoutValues::camYaw, 0.5f},
        {"a malformed number is rejected", "view 0 1 0 0.5x 0.3 12 0 1 0", &EditorLayoutValues::camYaw, 0.5f},
    };
    for (const Case& c : cases) {
        // A fresh record per row makes the defaults the baseline each rejected value falls back
        // to.
        EditorLayoutValues v;
        std::vector<std::string> recent;
        ApplyEditorStateText(std::string(c.line) + "\n", true, v, recent);
        EXPECT_FLOAT_EQ(v.*c.field, c.expect) << c.what;
    }
    // Non-finite target coordinates keep their values too.
    EditorLayoutValues v;
    std::vector<std::string> recent;
    // Each target coordinate is judged on its own: nan keeps 0, inf keeps 1, and the finite 4 is
    // taken.
    ApplyEditorStateText("view 0 1 0 0.5 0.3 12 nan inf 4\n", true, v, recent);
    EXPECT_FLOAT_EQ(v.camTarg[0], 0.0f);
    EXPECT_FLOAT_EQ(v.camTarg[1], 1.0f);
    EXPECT_FLOAT_EQ(v.camTarg[2], 4.0f);
    // Indices are clamped.
    ApplyEditorStateText("settings 7 1 1 1 9 -3 5 1\n", true, v, recent);
    EXPECT_EQ(v.theme, 2);
    EXPECT_EQ(v.resScale, 2);
    EXPECT_EQ(v.buildPlatform, 0);
    EXPECT_EQ(v.buildConfig, 2);
    EXPECT_TRUE(v.uniformScaleLock);
    // A line that stops after the build configuration keeps the lock.
    ApplyEditorStateText("settings 0 1 1 1 0 1 1\n", true, v, recent);
    EXPECT_TRUE(v.uniformScaleLock);
    ApplyEditorStateText("settings 0 1 1 1 0 1 1 0\n", true, v, recent);
    EXPECT_FALSE(v.uniformScaleLock);
}

TEST_F(LayoutState, OverlongLinesAreIgnoredWholeNeverSplit) {
    EditorLayoutValues v;
    std::vector<std::string> recent;
    // The tail of an over-long line would read as a "settings" record if the
    // line were cut into pieces.
    std::string longLine = "recent_script \"/" + std::string(kMaxEditorStateLine, 'a') + " settings 1 2 0 5 2 2 2 1\"";
    ApplyEditorStateText(longLine + "\nview 1 1 0 0.5 0.3 12 0 1 0\n", true, v, recent);
    EXPECT_TRUE(recent.empty());
    EXPECT_EQ(v.theme, 0);
    EXPECT_FLOAT_EQ(v.fontScale, 1.0f);
    EXPECT_EQ(v.viewMode, 1) << "the line after it is read";
    // A long but acceptable path survives.
    const std::string path = "/" + std::string(4000, 'p') + ".fs";
    ApplyEditorStateText("recent_script \"" + EditorStateEscape(path) + "\"\n", true, v, recent);
    EXPECT_EQ(recent, (std::vector<std::string>{path}));
}

TEST_F(LayoutState, OlderLayoutVersionFallsBackToTheDefaultLayout) {
    tmp.Write("Game/Library/editor_layout.ini",
              "[Window][Viewport]\n[Window][Hierarchy]\n[Window][Inspector]\n[Window][Project Browser]\n"
              "[Docking][Data]\n");
    // Version 8 is older than the current one, and its panels record turns the default panels off
    // and the rest on.
    tmp.Write("Game/Library/editor_state.ini", "layout_version 8\npanels 0 0 0 0 1 1 1 1 1 1\nview 1 0 1 0.5 0.3 12 0 1 0\n");
    EXPECT_EQ(ReadEditorLayoutVersion(), 8);
    g_showProf = true;
    LoadEditorLayoutState();
    // An older file still counts as loaded, but the default layout is used and a save is queued to
    // rewrite both files in the current format.
    EXPECT_TRUE(g_layoutLoadedForProject);
    EXPECT_TRUE(g_useDefaultEditorLayout);
    EXPECT_TRUE(g_forceLayoutSaveOnce);
    EXPECT_TRUE(g_showHier && g_showInsp && g_showAssets && g_showConsole) << "panels line ignored";
    EXPECT_FALSE(g_showProf) << "non-default panels hidden";
    EXPECT_EQ(g_viewMode, 1) << "the other records still apply";
    // The forced save at the end of the next frame rewrites the state file.
    EXPECT_TRUE(TickEditorLayoutAutosave(100.0));
    EXPECT_EQ(ReadEditorLayoutVersion(), kEditorLayoutVersion);
    EXPECT_FALSE(g_forceLayoutSaveOnce);
}

TEST_F(LayoutState, MissingFilesAndMissingVersionGiveTheDefault) {
    // With no state file the version reads as 0 and the default layout is chosen.
    EXPECT_EQ(ReadEditorLayoutVersion(), 0);
    LoadEditorLayoutState();
    EXPECT_TRUE(g_useDefaultEditorLayout);
    g_layoutLoadedForProject = false;
    // An empty body still carries the current version lines, so only the layout file decides the
    // outcome here.
    WriteState("");
    // A layout lacking the project browser is not the docked editor's.
    tmp.Write("Game/Library/editor_layout.ini", "[Window][Viewport]\n[Window][Hierarchy]\n[Window][Inspector]\n[Docking][Data]\n");
    g_useDefaultEditorLayout = false;
    LoadEditorLayoutState();
    EXPECT_TRUE(g_useDefaultEditorLayout);
    // Loaded once per project.
    g_useDefaultEditorLayout = false;
    // The flag is still set from the previous load, so this call returns early and leaves the
    // value set by hand.
    LoadEditorLayoutState();
    EXPECT_FALSE(g_useDefaultEditorLayout);
}

// A layout counts as docked only when all four window headers and the docking data header appear
// as lines of their own.
TEST_F(LayoutState, DockedCheckTable) {
    const std::string all =
        "[Window][Viewport]\nPos=0,0\n[Window][Hierarchy]\n[Window][Inspector]\n[Window][Project Browser]\n"
        "[Docking][Data]\nDockSpace ID=0x1\n";
    struct Case {
        const char* what;
        std::string text;
        bool docked;
    } cases[] = {
        {"every section", all, true},
        {"CRLF line ends", "[Window][Viewport]\r\n[Window][Hierarchy]\r\n[Window][Inspector]\r\n"
                           "[Window][Project Browser]\r\n[Docking][Data]\r\n", true},
        {"no dock data", "[Window][Viewport]\n[Window][Hierarchy]\n[Window][Inspector]\n[Window][Project Browser]\n", false},
        {"no project browser", "[Window][Viewport]\n[Window][Hierarchy]\n[Window][Inspector]\n[Docking][Data]\n", false},
        {"names only inside other text", "Name=Viewport Name=Hierarchy Name=Inspector Name=Project Browser [Docking][Data]\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorIniTextLooksDocked(c.text), c.docked) << c.what;
        // The file variant must agree with the text variant row by row; a missing file or a null
        // path counts as not docked.
        const std::string path = tmp.Write("ini_case.ini", c.text);
        EXPECT_EQ(EditorIniLooksDocked(path.c_str()), c.docked) << c.what;
    }
    EXPECT_FALSE(EditorIniLooksDocked((tmp / "missing.ini").c_str()));
    EXPECT_FALSE(EditorIniLooksDocked(nullptr));
}

TEST_F(LayoutState, SavingTwiceWithoutChangesRewritesNeither) {
    g_layoutLoadedForProject = true;
    // A fixed toolkit text keeps the layout file's contents the same between the two saves.
    g_layoutStateHooks.uiSettingsText = [] { return std::string("[Docking][Data]\n"); };
    ASSERT_TRUE(SaveEditorLayoutState());
    struct stat a1, b1, a2, b2;
    ASSERT_EQ(stat((project + "/Library/editor_layout.ini").c_str(), &a1), 0);
    ASSERT_EQ(stat((project + "/Library/editor_state.ini").c_str(), &b1), 0);
    ASSERT_TRUE(SaveEditorLayoutState());
    ASSERT_EQ(stat((project + "/Library/editor_layout.ini").c_str(), &a2), 0);
    ASSERT_EQ(stat((project + "/Library/editor_state.ini").c_str(), &b2), 0);
    // Unchanged inode and modification time show that text equal to what is on disk is not written
    // again.
    EXPECT_EQ(a1.st_ino, a2.st_ino);
    EXPECT_EQ(b1.st_ino, b2.st_ino);
    EXPECT_EQ(a1.st_mtim.tv_sec, a2.st_mtim.tv_sec);
    EXPECT_EQ(a1.st_mtim.tv_nsec, a2.st_mtim.tv_nsec);
    EXPECT_EQ(b1.st_mtim.tv_nsec, b2.st_mtim.tv_nsec);
    g_camDist = 20.0f;  // a change rewrites only the state file
    ASSERT_TRUE(SaveEditorLayoutState());
    ASSERT_EQ(stat((project + "/Library/editor_layout.ini").c_str(), &a2), 0);
    ASSERT_EQ(stat((project + "/Library/editor_state.ini").c_str(), &b2), 0);
    EXPECT_EQ(a1.st_ino, a2.st_ino);
    // A changed state file gets a new inode, so a rewrite replaces the file rather than editing it
    // in place, while the unchanged layout file keeps its inode.
    EXPECT_NE(b1.st_ino, b2.st_ino);
}

TEST_F(LayoutState, OversizeToolkitTextIsRefusedAndTheStateStillWritten) {
    g_layoutLoadedForProject = true;
    tmp.Write("Game/Library/editor_layout.ini", "previous\n");
    // Exactly kMaxEditorIniBytes bytes is already refused, and the log text shows that limit as
    // 1048576 bytes.
    g_layoutStateHooks.uiSettingsText = [] { return std::string(kMaxEditorIniBytes, 'x'); };
    LogClear();
    EXPECT_FALSE(SaveEditorLayoutState());
    // The old layout file is kept as it was, while the state file is still written in the current
    // version and the save reports false.
    EXPECT_EQ(ReadAll(project + "/Library/editor_layout.ini"), "previous\n");
    EXPECT_EQ(ReadEditorLayoutVersion(), kEditorLayoutVersion);
    auto log = LogSnapshot();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().level, 4);
    EXPECT_EQ(log.back().text,
              "Skipped layout save: ImGui layout data is unexpectedly large (1048576 bytes)");
}

TEST_F(LayoutState, NothingIsWrittenWithoutAProjectOrBeforeLoading) {
    // Before the state was read for this project nothing may replace it.
    tmp.Write("Game/Library/editor_state.ini", "keep\n");
    // Until a load has run for the project, a save returns false and leaves whatever file is
    // there.
    EXPECT_FALSE(SaveEditorLayoutState());
    EXPECT_EQ(StateText(), "keep\n");

    // HOME is saved so it can be restored or unset afterwards and not leak into other cases.
    const char* oldHome = std::getenv("HOME");
    const std::string home = tmp.Mkdir("home");
    setenv("HOME", home.c_str(), 1);
    // With no project, every path falls under HOME/.korvane/Library.
    g_projectRoot[0] = '\0';
    EXPECT_EQ(EditorLibraryDir(), home + "/.korvane/Library");
    EXPECT_EQ(EditorStatePath(), home + "/.korvane/Library/editor_state.ini");
    EXPECT_EQ(EditorIniPath(), home + "/.korvane/Library/editor_layout.ini");
    g_layoutLoadedForProject = true;
    // Even with the loaded flag set, no project means no save, and the following load creates no
    // directory either.
    EXPECT_FALSE(SaveEditorLayoutState());
    LoadEditorLayoutState();
    struct stat st;
    EXPECT_NE(stat((home + "/.korvane").c_str(), &st), 0) << "asking for a path creates nothing";
    if (oldHome) setenv("HOME", oldHome, 1);
    else unsetenv("HOME");
}

TEST_F(LayoutState, CadenceEveryThirtySecondsOrWhenForced) {
    g_layoutLoadedForProject = true;
    int saves = 0;
    // The lambda captures nothing, so it reaches the local count through a static pointer set just
    // before it.
    static int* counter = nullptr;
    counter = &saves;
    g_layoutStateHooks.uiSettingsText = [] {
        ++*counter;
        return std::string();
    };
    // The first tick only starts the clock: next save at 10 + 30 = 40.
    EXPECT_FALSE(TickEditorLayoutAutosave(10.0));  // first frame: the clock starts
    EXPECT_DOUBLE_EQ(g_nextLayoutAutosave, 40.0);
    // The tick saves only once the time is past 40; at 40.5 it saves and moves the next save to
    // 40.5 + 30 = 70.5.
    EXPECT_FALSE(TickEditorLayoutAutosave(40.0));
    EXPECT_TRUE(TickEditorLayoutAutosave(40.5));
    EXPECT_EQ(saves, 1);
    EXPECT_DOUBLE_EQ(g_nextLayoutAutosave, 70.5);
    g_forceLayoutSaveOnce = true;
    // A forced save runs at 41, well before 70.5, and clears the flag, so the tick at 42 does
    // nothing.
    EXPECT_TRUE(TickEditorLayoutAutosave(41.0));
    EXPECT_FALSE(g_forceLayoutSaveOnce);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(TickEditorLayoutAutosave(42.0));
}

// ---------------------------------------------------------------------------
// With the real toolkit: a headless Dear ImGui context running the editor
// frame with plain stand-in windows for the panels of other units.

void InspectorStub() { ImGui::Begin("Inspector", &g_showInsp); ImGui::End(); }
// The window names match those the docked check looks for, and each window is bound to its panel's
// visibility flag.
void BrowserStub() { ImGui::Begin("Project Browser", &g_showAssets); ImGui::End(); }
void ConsoleStub() { ImGui::Begin("Console", &g_showConsole); ImGui::End(); }

// The same project fixture, plus a live toolkit context, so saves and loads go through the real
// ImGui settings text.
class LayoutStateUi : public LayoutState {
protected:
    ImGuiContext* ctx = nullptr;
    void SetUp() override {
        LayoutState::SetUp();
        ctx = korvane::test::CreateHeadlessImGuiContext(ImVec2(1600, 900), true);
        korvane::test::ResetSceneModel();
        g_state = 2;
        g_editorHooks = EditorHooks();
        g_editorHooks.inspectorPanel = InspectorStub;
        g_editorHooks.projectBrowserPanel = BrowserStub;
        g_editorHooks.consolePanel = ConsoleStub;
        // These hooks make a save write the toolkit's own settings text and a load feed the file
        // back into it.
        g_layoutStateHooks.uiSettingsText = UiSettingsText;
        g_layoutStateHooks.loadUiSettingsText = LoadUiSettingsText;
    }
    void TearDown() override {
        g_editorHooks = EditorHooks();
        // The context goes before the base TearDown resets the globals and hooks.
        ImGui::DestroyContext(ctx);
        LayoutState::TearDown();
    }
    // The autosave tick runs after the editor frame and before Render, so it sees the dock
    // arrangement built this frame.
    void Frame(double now) {
        ImGui::NewFrame();
        RunEditorFrame();
        TickEditorLayoutAutosave(now);
        ImGui::Render();
    }
    // The dock node (its root-most tab bar holder) a window sits in.
    static ImGuiID NodeOf(const char* window) {
        // Zero comes back both for an unknown window and for one that is not docked.
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w ? w->DockId : 0;
    }
    // Opens a project the way the loading sequence does.
    void Open(const std::string& root, double now) {
        // The layout is reset before the root changes, then the new project's state is loaded, and
        // three frames 0.02 apart let the dock space settle.
        ResetEditorLayoutForProjectSwitch();
        ASSERT_TRUE(SetProjectRoot(root));
        LoadEditorLayoutState();
        for (int i = 0; i < 3; ++i) Frame(now + i * 0.02);
    }
};

TEST_F(LayoutStateUi, TheDockedEditorsTextPassesTheCheck) {
    // A fresh project's first frames write a layout file that passes the docked check, with the
    // current version in the state file.
    Open(project, 1.0);
    std::string ini = ReadAll(project + "/Library/editor_layout.ini");
    EXPECT_TRUE(EditorIniTextLooksDocked(ini)) << ini;
    EXPECT_TRUE(EditorIniLooksDocked(EditorIniPath().c_str()));
    EXPECT_EQ(ReadEditorLayoutVersion(), kEditorLayoutVersion);
}

TEST_F(LayoutStateUi, ProjectSwitchRestoresEachProjectsOwnLayout) {
    const std::string other = tmp.Mkdir("Other");
    // Project A: the console moves next to the hierarchy, the camera turns.
    Open(project, 1.0);
    ASSERT_NE(NodeOf("Console"), NodeOf("Hierarchy"));
    // Docking the Console into the Hierarchy's node makes them share a dock id once the next
    // frames run.
    ImGui::DockBuilderDockWindow("Console", NodeOf("Hierarchy"));
    // Setting yaw and its target together keeps the camera from easing between values.
    g_camYaw = g_camYawTarget = 2.0f;
    Frame(2.0);
    Frame(2.1);
    ASSERT_EQ(NodeOf("Console"), NodeOf("Hierarchy"));
    // Forcing the save writes project A's arrangement and camera at 2.2, well before any timed
    // save.
    g_forceLayoutSaveOnce = true;
    Frame(2.2);
    const std::string savedA = ReadAll(project + "/Library/editor_layout.ini");

    // Project B: a fresh project gets the default layout.
    Open(other, 3.0);
    EXPECT_NE(NodeOf("Console"), NodeOf("Hierarchy"));
    // Project B gets its own docked layout file and does not reuse A's.
    EXPECT_TRUE(EditorIniLooksDocked((other + "/Library/editor_layout.ini").c_str()));
    g_camYaw = g_camYawTarget = -1.0f;
    g_forceLayoutSaveOnce = true;
    Frame(3.5);

    // Back to A: its arrangement and camera return, and its file was not
    // replaced by the default layout on the way.
    Open(project, 4.0);
    EXPECT_EQ(NodeOf("Console"), NodeOf("Hierarchy"));
    EXPECT_FLOAT_EQ(g_camYaw, 2.0f);
    EXPECT_TRUE(EditorIniTextLooksDocked(ReadAll(project + "/Library/editor_layout.ini")));

    // And B again: the default arrangement it saved.
    Open(other, 5.0);
    EXPECT_NE(NodeOf("Console"), NodeOf("Hierarchy"));
    EXPECT_FLOAT_EQ(g_camYaw, -1.0f);
    (void)savedA;
}

} // namespace
