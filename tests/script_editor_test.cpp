// The script editor: buffer operations, opening and saving without losing a
// byte, the unsaved-edits question, metadata refresh after a save, and the
// panel in headless Dear ImGui frames, docked beside another panel: every
// way of dropping a buffer with edits asks first, in front, and quitting
// names the unsaved script with the scene.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/ui/frame/EditorFrame.h"
#include "editor/ui/frame/EditorShortcuts.h"
#include "editor/ui/shell/ScenePopups.h"
#include "editor/ui/script/ScriptEditorPanel.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"
#include "tests/support/UiClick.h"

namespace {

using korvane::test::TempTree;

// Reads a whole file so tests can compare exact bytes.
std::string Slurp(const std::string& path) { return korvane::test::ReadAll(path); }

struct timespec MTime(const std::string& path) {
    // The struct is zeroed, so a failed stat yields a zero time instead of garbage.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Compares to the nanosecond, so a rewrite within the same second is still detected.
bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Gives each test an empty project with an Assets/Scripts folder and resets every script-editor
// global it touches.
class ScriptEditorTest : public ::testing::Test {
protected:
    TempTree tree;
    std::string scripts;
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
        // The project root is a fixed-size char buffer, so it is filled with snprintf, which
        // truncates rather than overflowing.
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
        g_assetRoot = tree / "engine";
        scripts = tree / "Assets/Scripts";
        MkdirP(scripts);
        // Clears remembered lookup misses, so a file written by this test is found even if an
        // earlier test looked for the same name.
        ForgetScriptLookupFailures();
        g_showScriptEditor = false;
    }
    void TearDown() override {
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
        // An empty root leaves later tests with no project open.
        g_projectRoot[0] = '\0';
        g_assetRoot.clear();
        korvane::test::ResetSceneModel();
    }
};

TEST(ScriptEditorBuffer, ReplaceAllAndCount) {
    struct {
        const char* text;
        const char* find;
        const char* repl;
        const char* expect;
        size_t count;
    } cases[] = {
        {"aaaa", "aa", "a", "aa", 2},        // non-overlapping, left to right
        {"aaa", "a", "aa", "aaaaaa", 3},     // terminates; each original replaced once
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},          // an empty needle replaces nothing
        {"a.b.c", ".", "", "abc", 2},
    };
    // Counting runs on the original text, replacing on a copy, and the copy must then equal the
    // expected result.
    for (const auto& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(CountOccurrences(c.text, c.find), c.count) << c.text << " / " << c.find;
        EXPECT_EQ(ReplaceAllOccurrences(t, c.find, c.repl), c.count);
        EXPECT_EQ(t, c.expect);
    }
}

// Each UTF-8 sequence in the left column must become the ASCII text on the right, and the call
// must report that it changed something.
TEST(ScriptEditorBuffer, GlyphTable) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\xE2\x80\x94" "b", "a-b"},  {"\xE2\x80\x93", "-"},       {"\xE2\x80\xA6", "..."},
        {"\xE2\x80\xA2 x", "* x"},      {"\xE2\x9C\x93", "OK"},       {"\xE2\x9C\x95", "X"},
        {"\xE2\x9A\xA0", "!"},          {"\xE2\x96\xB6", ">"},        {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", "+-+"},
        {"\xE2\x94\x82\xE2\x94\x83\xE2\x94\xBC", "||+"},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        EXPECT_TRUE(ScriptEditorNormalizeUnsupportedGlyphs(t)) << c.in;
        EXPECT_EQ(t, c.out);
    }
    // Non-ASCII text outside the table is kept byte for byte and reported as unchanged.
    std::string plain = "caf\xC3\xA9 \xE2\x82\xAC";  // other non-ASCII text is left alone
    EXPECT_FALSE(ScriptEditorNormalizeUnsupportedGlyphs(plain));
    EXPECT_EQ(plain, "caf\xC3\xA9 \xE2\x82\xAC");
}

// Ten names are added, the list keeps the newest eight (s9 down to s2), then re-adding s5 moves it
// to the front without a duplicate, and the empty name is ignored.
TEST(ScriptEditorBuffer, RecentListOrderAndCap) {
    g_recentScriptFiles.clear();
    for (int i = 0; i < 10; ++i) AddRecentScriptFile("s" + std::to_string(i));
    AddRecentScriptFile("s5");
    AddRecentScriptFile("");
    ASSERT_EQ(g_recentScriptFiles.size(), 8u);
    EXPECT_EQ(g_recentScriptFiles[0], "s5");
    EXPECT_EQ(g_recentScriptFiles[1], "s9");
    EXPECT_EQ(g_recentScriptFiles[7], "s2");
    g_recentScriptFiles.clear();
}

TEST_F(ScriptEditorTest, AtomicWriterKeepsTimeCreatesFoldersRefusesFolders) {
    const std::string p = tree / "a/b/c.fs";
    // The missing folders a and b are created on the way.
    ASSERT_TRUE(WriteTextIfChangedAtomic(p, "x"));
    const struct timespec t0 = MTime(p);
    // Writing identical content leaves the file alone, so its modification time does not change.
    ASSERT_TRUE(WriteTextIfChangedAtomic(p, "x"));
    EXPECT_TRUE(SameTime(MTime(p), t0));
    EXPECT_FALSE(WriteTextIfChangedAtomic(tree / "a/b", "y"));  // a folder is never replaced
    struct stat st {};
    // The folder must still exist and still be a folder after the refused write.
    EXPECT_EQ(stat((tree / "a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// NewScript1 and NewScript2 exist, so the first free number is 3, and the existing files are left
// untouched.
TEST_F(ScriptEditorTest, NewScriptsTakeTheFirstFreeNumber) {
    tree.Write("Assets/Scripts/NewScript1.fs", "one");
    tree.Write("Assets/Scripts/NewScript2.fs", "two");
    ASSERT_TRUE(ScriptEditorCreateNew());
    EXPECT_EQ(std::string(g_scriptEditorPath), scripts + "/NewScript3.fs");
    EXPECT_EQ(Slurp(scripts + "/NewScript3.fs"), kNewScriptTemplate);
    EXPECT_EQ(Slurp(scripts + "/NewScript1.fs"), "one");
    // Creating a script also shows the editor, with a buffer that matches the file just written.
    EXPECT_TRUE(g_showScriptEditor);
    EXPECT_FALSE(g_scriptEditorDirty);
}

// With no project root a new script has nowhere to go. The check also confirms nothing was written
// under the filesystem root, which an empty root would otherwise produce.
TEST_F(ScriptEditorTest, NewScriptWithoutAProjectIsRefused) {
    g_projectRoot[0] = '\0';
    EXPECT_FALSE(ScriptEditorCreateNew());
    EXPECT_EQ(g_scriptEditorPath[0], '\0');
    struct stat st {};
    EXPECT_NE(stat("/Assets/Scripts/NewScript1.fs", &st), 0);
}

// A missing file opens with the template in the buffer; the file only appears on the first save.
TEST_F(ScriptEditorTest, MissingFileOpensTheTemplateAndTheFirstSaveCreatesIt) {
    const std::string p = scripts + "/later.fs";
    ASSERT_TRUE(OpenScriptInEditor(p.c_str()));
    EXPECT_EQ(g_scriptEditorText, kNewScriptTemplate);
    EXPECT_EQ(g_scriptEditorStatus, "Opened " + p);
    EXPECT_EQ(g_scriptEditorErrors, 0);  // analysed on opening
    ASSERT_TRUE(SaveScriptEditor());
    EXPECT_EQ(Slurp(p), kNewScriptTemplate);
    EXPECT_EQ(g_scriptEditorStatus, "Saved " + p);
    // A successful save records the script as the most recent one.
    ASSERT_EQ(g_recentScriptFiles.size(), 1u);
    EXPECT_EQ(g_recentScriptFiles[0], p);
}

TEST_F(ScriptEditorTest, OpeningNormalizesGlyphsAndSavingUnchangedKeepsTheTime) {
    const std::string p = tree.Write("Assets/Scripts/dash.fs", "return function(self, dt) -- a \xE2\x80\x94 b\nend\n");
    // A bare file name is resolved through the project's script search to the full path.
    ASSERT_TRUE(OpenScriptInEditor("dash.fs"));  // found through the script search
    EXPECT_EQ(std::string(g_scriptEditorPath), p);
    // Replacing the glyph makes the buffer differ from the disk, so the buffer is dirty right
    // after opening.
    EXPECT_TRUE(g_scriptEditorDirty);
    EXPECT_EQ(g_scriptEditorText, "return function(self, dt) -- a - b\nend\n");
    ASSERT_TRUE(SaveScriptEditor());
    const struct timespec t0 = MTime(p);
    ASSERT_TRUE(SaveScriptEditor());
    // The second save writes identical bytes, so the file's time is kept.
    EXPECT_TRUE(SameTime(MTime(p), t0));
    EXPECT_EQ(g_scriptEditorStatus, "Saved " + p);
    // An unclosed opener makes the save report diagnostics while still writing the file.
    g_scriptEditorText += "x = (\n";
    ASSERT_TRUE(SaveScriptEditor());
    EXPECT_EQ(g_scriptEditorStatus, "Saved " + p + " with diagnostics");
}

// Each row names a file that exists but must never become the template: the
// bytes (or the node) must be there, untouched, after trying to open it.
TEST_F(ScriptEditorTest, UnreadableFilesOpenNothingAndKeepTheirBytes) {
    // A folder, a FIFO and a file one byte over the size cap all exist under script names but
    // cannot be read as text.
    const std::string folder = scripts + "/folder.fs";
    MkdirP(folder);
    const std::string fifo = scripts + "/pipe.fs";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string big = tree.Write("Assets/Scripts/big.fs", std::string(kScriptEditorMaxFileBytes + 1, 'a'));
    for (const std::string& p : {folder, fifo, big}) {
        // Each path starts from an empty editor, so a failure cannot leave behind the previous
        // path.
        ResetScriptEditorState();
        EXPECT_FALSE(OpenScriptInEditor(p.c_str())) << p;
        EXPECT_EQ(g_scriptEditorPath[0], '\0') << p;
        // rfind with position 0 tests that the status starts with the text.
        EXPECT_EQ(g_scriptEditorStatus.rfind("Cannot open " + p, 0), 0u) << g_scriptEditorStatus;
        // With no open path, saving has nothing to write to.
        EXPECT_FALSE(SaveScriptEditor());
    }
    // The oversized file is still whole after the attempts.
    EXPECT_EQ(Slurp(big).size(), kScriptEditorMaxFileBytes + 1);
}

TEST_F(ScriptEditorTest, NulBytesAndInvalidUtf8OpenReadOnlyAndAreNeverWritten) {
    // The explicit length of 15 keeps the embedded NUL, which would otherwise end the literal.
    const std::string nul = tree.Write("Assets/Scripts/nul.fs", std::string("return\0function", 15));
    const std::string bad = tree.Write("Assets/Scripts/bad.fs", "x = '\xC3\x28'\n");
    const std::string overlong = tree.Write("Assets/Scripts/over.fs", "x = '\xC0\xAF'\n");
    // An embedded NUL, a lead byte followed by a non-continuation byte, and an overlong encoding
    // each open the file read-only.
    for (const std::string& p : {nul, bad, overlong}) {
        const std::string before = Slurp(p);
        ResetScriptEditorState();
        ASSERT_TRUE(OpenScriptInEditor(p.c_str())) << p;
        EXPECT_TRUE(g_scriptEditorReadOnly);
        EXPECT_NE(g_scriptEditorStatus.find("read-only"), std::string::npos);
        // Even a forced edit cannot be saved while read-only, and the file's bytes stay as they
        // were.
        g_scriptEditorText = "changed";
        g_scriptEditorDirty = true;
        EXPECT_FALSE(SaveScriptEditor());
        EXPECT_EQ(Slurp(p), before);
    }
    // A valid four-byte sequence is editable.
    EXPECT_TRUE(ScriptTextEditable("plain caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(ScriptTextEditable("\xED\xA0\x80"));  // a surrogate half
}

// Saving through a symlink must write the target and leave the link in place, keeping the target's
// permission bits.
TEST_F(ScriptEditorTest, SavingThroughALinkKeepsTheLinkAndTheMode) {
    const std::string target = tree.Write("real/player.fs", "return function(self, dt) end\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = scripts + "/player.fs";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(OpenScriptInEditor(link.c_str()));
    g_scriptEditorText = "-- saved\nreturn function(self, dt) end\n";
    ASSERT_TRUE(SaveScriptEditor());
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(target), "-- saved\nreturn function(self, dt) end\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Each row answers the unsaved-edits question differently. Cancel keeps a open and unchanged,
// Discard opens b and leaves a on disk as it was, and Save writes "edited" into a before opening
// b.
TEST_F(ScriptEditorTest, UnsavedEditsAskBeforeAnotherFileOpens) {
    const std::string a = tree.Write("Assets/Scripts/a.fs", "return function(self, dt) end\n");
    const std::string b = tree.Write("Assets/Scripts/b.fs", "return function(self, dt) end -- b\n");
    struct Row {
        ScriptEditorAnswer answer;
        const char* openAfter;
        const char* aBytes;
    } rows[] = {
        {ScriptEditorAnswer::Cancel, "a.fs", "return function(self, dt) end\n"},
        {ScriptEditorAnswer::Discard, "b.fs", "return function(self, dt) end\n"},
        {ScriptEditorAnswer::Save, "b.fs", "edited"},
    };
    for (const Row& r : rows) {
        // Restores a's bytes, because the Save row changes them.
        ASSERT_TRUE(WriteTextIfChangedAtomic(a, "return function(self, dt) end\n"));
        ResetScriptEditorState();
        ASSERT_TRUE(OpenScriptInEditor(a.c_str()));
        g_scriptEditorText = "edited";
        // Marks the buffer as edited; setting the text alone does not ask the question.
        ScriptEditorNoteEdit();
        ScriptEditorRequest(ScriptEditorAction::Open, b.c_str());
        EXPECT_EQ(ScriptEditorPendingAction(), ScriptEditorAction::Open);
        // The request only queues the action until it is answered.
        EXPECT_EQ(std::string(g_scriptEditorPath), a);  // nothing happened yet
        ScriptEditorResolvePending(r.answer);
        EXPECT_EQ(ScriptEditorPendingAction(), ScriptEditorAction::None);
        EXPECT_EQ(std::string(g_scriptEditorPath), scripts + "/" + r.openAfter);
        EXPECT_EQ(Slurp(a), r.aBytes);
    }
    // Reload asks too; a clean buffer never asks.
    ResetScriptEditorState();
    ASSERT_TRUE(OpenScriptInEditor(b.c_str()));
    // With a clean buffer the open happens at once, with nothing pending.
    ScriptEditorRequest(ScriptEditorAction::Open, a.c_str());
    EXPECT_EQ(ScriptEditorPendingAction(), ScriptEditorAction::None);
    EXPECT_EQ(std::string(g_scriptEditorPath), a);
    g_scriptEditorText = "edited again";
    ScriptEditorNoteEdit();
    // Reload with edits is queued the same way, and Discard then reloads the file's bytes.
    ScriptEditorRequest(ScriptEditorAction::Reload);
    EXPECT_EQ(ScriptEditorPendingAction(), ScriptEditorAction::Reload);
    ScriptEditorResolvePending(ScriptEditorAnswer::Discard);
    EXPECT_EQ(g_scriptEditorText, Slurp(a));
}

// An entity referencing the script by bare name gets its exported fields parsed, and the user's
// value for moveSpeed must survive a save that adds a field.
TEST_F(ScriptEditorTest, SavingUpdatesTheMetadataOfEntitiesUsingTheScript) {
    const std::string p = tree.Write("Assets/Scripts/player.fs",
                                     "-- @export float moveSpeed 4\n-- @export float jump 2\nreturn function(self, dt) end\n");
    Entity* e = AddEnt("Player", -1);
    ASSERT_NE(e, nullptr);
    e->hasScript = true;
    std::snprintf(e->script.scriptPath, sizeof e->script.scriptPath, "player.fs");
    const int32_t id = e->id;
    // Parses the script's export comments into the entity's metadata, giving two fields.
    EnsureScriptMeta(id);
    ASSERT_TRUE(g_scriptMeta[id].parsed);
    ASSERT_EQ(g_scriptMeta[id].fieldCount, 2);
    g_scriptMeta[id].fields[0].fieldValue = 9.0f;  // the user's value

    ASSERT_TRUE(OpenScriptInEditor("player.fs"));
    g_scriptEditorText =
        "-- @export float moveSpeed 4\n-- @export float jump 2\n-- @export bool canFly true\nreturn function(self, dt) end\n";
    // Saving re-reads the exports for every entity using this script. A field with the same name
    // and type keeps its value, and the new field is appended third.
    ASSERT_TRUE(SaveScriptEditor());
    const ScriptMeta& m = g_scriptMeta[id];
    ASSERT_TRUE(m.parsed);
    ASSERT_EQ(m.fieldCount, 3);
    EXPECT_STREQ(m.fields[2].fieldName, "canFly");
    EXPECT_FLOAT_EQ(m.fields[0].fieldValue, 9.0f);  // kept: same name and type
    EXPECT_EQ(Slurp(p).find("canFly") != std::string::npos, true);
}

// Analysis runs on a tick only after an edit and only once enough time has passed since the last
// run.
TEST_F(ScriptEditorTest, LiveAnalysisRunsOnlyWhenTheTextChanged) {
    tree.Write("Assets/Scripts/a.fs", "return function(self, dt) end\n");
    ASSERT_TRUE(OpenScriptInEditor("a.fs"));
    g_scriptEditorText += "(";
    ScriptEditorNoteEdit();
    ScriptEditorAutoAnalyzeTick(10.0);
    EXPECT_EQ(g_scriptEditorErrors, 2);  // the open bracket, and the parser's "unexpected symbol"
    g_scriptEditorDiagnostics.clear();  // a rerun would bring it back
    // No edit since the run at 10.0, so nothing is re-run and the cleared list stays empty.
    ScriptEditorAutoAnalyzeTick(20.0);  // nothing changed since
    EXPECT_TRUE(g_scriptEditorDiagnostics.empty());
    ScriptEditorNoteEdit();
    ScriptEditorAutoAnalyzeTick(20.2);  // changed: runs
    EXPECT_EQ(g_scriptEditorDiagnostics.size(), 2u);
    g_scriptEditorDiagnostics.clear();
    ScriptEditorNoteEdit();
    // Only 0.2 s after the run at 20.2, so it waits. It runs at 20.6, so the minimum gap lies
    // above 0.2 s and at most 0.4 s.
    ScriptEditorAutoAnalyzeTick(20.4);  // too soon after the last run
    EXPECT_TRUE(g_scriptEditorDiagnostics.empty());
    ScriptEditorAutoAnalyzeTick(20.6);
    EXPECT_EQ(g_scriptEditorDiagnostics.size(), 2u);
}

// Ctrl+S saves the scene unless the script editor has the keyboard; then the shortcut is left to
// the panel, with or without Shift.
TEST(ScriptEditorShortcuts, CtrlSIsTheScriptsWhileTheEditorHasTheKeyboard) {
    ShortcutInput in;
    in.Press(ShortcutKey::S);
    in.mod = true;
    in.hasScenePath = true;
    EXPECT_EQ(DecideEditorShortcut(in), EditorShortcut::Save);
    in.scriptEditorFocused = true;
    EXPECT_EQ(DecideEditorShortcut(in), EditorShortcut::None);
    in.shift = true;
    EXPECT_EQ(DecideEditorShortcut(in), EditorShortcut::None);
}

// An empty text is one line, and a trailing newline starts a further line.
TEST(ScriptEditorPanelMaths, LinesGutterAndCaret) {
    EXPECT_EQ(ScriptLineCount(""), 1);
    EXPECT_EQ(ScriptLineCount("a\nb\n"), 3);
    // Nine lines get a 38-pixel gutter, more than one 7-pixel digit plus the 22-pixel margin would
    // give; 12345 lines need five digits plus that margin.
    EXPECT_FLOAT_EQ(ScriptGutterWidth(9, 7.0f), 38.0f);
    EXPECT_FLOAT_EQ(ScriptGutterWidth(12345, 7.0f), 5 * 7.0f + 22.0f);
    int line = 0, col = 0;
    ScriptCaretLineCol("ab\ncd\n", 4, line, col);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(col, 2);
    ScriptCaretLineCol("ab\ncd\n", 6, line, col);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(col, 1);
    // An offset past the end is clamped to the end of "ab", giving column 3.
    ScriptCaretLineCol("ab", 99, line, col);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(col, 3);
}

// Draws the panel in headless Dear ImGui frames, next to a second window that can take focus away
// from it.
class ScriptEditorPanelFrames : public ScriptEditorTest {
protected:
    ImGuiContext* ctx = nullptr;
    void SetUp() override {
        ScriptEditorTest::SetUp();
        ctx = korvane::test::CreateHeadlessImGuiContext(ImVec2(1280, 800));
        // Makes ImGui count duplicate widget ids in DebugDrawIdConflictsCount, which one test
        // requires to stay at zero.
        ImGui::GetIO().ConfigDebugHighlightIdConflicts = true;
        // Fresh hooks, so InstallScriptEditorPanel fills them from a known empty state.
        g_editorHooks = EditorHooks();
        InstallScriptEditorPanel();
        UiProbeClear();
        g_showScriptEditor = true;
    }
    void TearDown() override {
        g_editorHooks = EditorHooks();
        ImGui::DestroyContext(ctx);
        ScriptEditorTest::TearDown();
    }
    void Frame() {
        ImGui::NewFrame();
        // A fixed position and size keep the panel's layout the same in every frame.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        if (g_showScriptEditor) ScriptEditorPanel();
        ImGui::Begin("Other");
        ImGui::Text("another panel");
        ImGui::End();
        ImGui::Render();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void FocusWindow(const char* name) {
        ImGui::FocusWindow(ImGui::FindWindowByName(name));
    }
    // ImGui reads keys from queued events, so Ctrl is held in one frame, S pressed in the next,
    // and both released in a third. Both the Ctrl modifier and the key event are sent.
    void CtrlS() {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
        Frame();
        io.AddKeyEvent(ImGuiKey_S, true);
        Frame();
        io.AddKeyEvent(ImGuiKey_S, false);
        io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        Frame();
    }
};

TEST_F(ScriptEditorPanelFrames, EmptyAndOpenStatesDrawWithoutIdConflicts) {
    // With no script open the panel still draws, including its New button.
    Frames(3);
    EXPECT_NE(ImGui::FindWindowByName("Script Editor"), nullptr);
    EXPECT_TRUE(UiProbeFind("##scNew", nullptr, nullptr, nullptr, nullptr));
    tree.Write("Assets/Scripts/a.fs", "return function(self, dt)\n  x = (\nend\n");
    ASSERT_TRUE(OpenScriptInEditor("a.fs"));
    g_scriptEditorShowSidebar = true;
    g_scriptEditorSearchOpen = true;
    // Each of the four sidebar pages is drawn twice with search open, so every widget set gets its
    // ids checked.
    for (int page = 0; page < 4; ++page) {
        g_scriptEditorSideMode = page;
        Frames(2);
    }
    EXPECT_TRUE(UiProbeFind("script.text", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(g_scriptEditorErrors, 2);  // the open bracket, and the parser's error at "end"
    // No state drawn above produced two widgets with the same id.
    EXPECT_EQ(ctx->DebugDrawIdConflictsCount, 0);
}

TEST_F(ScriptEditorPanelFrames, CtrlSSavesOnlyWhileThePanelIsFocused) {
    const std::string p = tree.Write("Assets/Scripts/a.fs", "return function(self, dt) end\n");
    ASSERT_TRUE(OpenScriptInEditor("a.fs"));
    g_scriptEditorText = "-- edited\nreturn function(self, dt) end\n";
    ScriptEditorNoteEdit();
    Frames(2);
    FocusWindow("Other");
    // With Other focused, Ctrl+S must not touch the file, and the hook reports the panel as
    // unfocused.
    CtrlS();
    EXPECT_EQ(Slurp(p), "return function(self, dt) end\n");
    EXPECT_FALSE(*g_editorHooks.scriptEditorFocused);
    FocusWindow("Script Editor");
    // One frame is needed for the hook to see the new focus before the key is sent.
    Frame();
    EXPECT_TRUE(*g_editorHooks.scriptEditorFocused);
    CtrlS();
    EXPECT_EQ(Slurp(p), "-- edited\nreturn function(self, dt) end\n");
    EXPECT_FALSE(g_scriptEditorDirty);
}

TEST_F(ScriptEditorPanelFrames, OpeningAnotherFileWithEditsShowsThePrompt) {
    tree.Write("Assets/Scripts/a.fs", "return function(self, dt) end\n");
    const std::string b = tree.Write("Assets/Scripts/b.fs", "return function(self, dt) end -- b\n");
    ASSERT_TRUE(OpenScriptInEditor("a.fs"));
    g_scriptEditorText = "unsaved";
    ScriptEditorNoteEdit();
    Frames(2);
    // Opening through the editor hook with unsaved edits raises the prompt instead of switching
    // files.
    g_editorHooks.openScriptInEditor("b.fs");
    Frames(3);
    EXPECT_TRUE(ImGui::IsPopupOpen("Unsaved Script Changes", ImGuiPopupFlags_AnyPopupId));
    // Discard lets the queued open go ahead, so b is loaded from disk.
    ASSERT_TRUE(korvane::test::ClickProbe("script.unsaved.discard", [&] { Frame(); }));
    Frames(2);
    EXPECT_EQ(std::string(g_scriptEditorPath), b);
    EXPECT_EQ(g_scriptEditorText, Slurp(b));
}

// The panel docked as a tab beside "Other", as in the editor's layout; the
// scene's close question drawn every frame as the main loop does.
class ScriptEditorDocked : public ScriptEditorTest {
protected:
    ImGuiContext* ctx = nullptr;
    ImGuiID dock = 0;
    int closeMarks = 0;
    // The close hook is given a lambda with no captures, so it reaches the current fixture through
    // this pointer.
    static inline ScriptEditorDocked* s_self = nullptr;
    std::string a, b;

    void SetUp() override {
        ScriptEditorTest::SetUp();
        ctx = korvane::test::CreateHeadlessImGuiContext(ImVec2(1280, 800), true);
        g_editorHooks = EditorHooks();
        InstallScriptEditorPanel();
        UiProbeClear();
        s_self = this;
        g_markWindowCloseHook = [] { ++s_self->closeMarks; };
        g_closeWithoutSaving = false;
        // Set to the same value the editor state is restored to in the test on hiding the editor;
        // TearDown sets it back to 0.
        g_state = 2;
        g_pendingClose = false;
        g_pendingSceneOpen[0] = '\0';
        g_showScriptEditor = true;
        a = tree.Write("Assets/Scripts/a.fs", "return function(self, dt) end\n");
        b = tree.Write("Assets/Scripts/b.fs", "return function(self, dt) end -- b\n");
        ASSERT_TRUE(OpenScriptInEditor("a.fs"));
        g_scriptEditorText = "-- typed, not saved\n";
        ScriptEditorNoteEdit();
        // The panel is drawn once with its edits before the dock node is built around it.
        Frame();
        // One dock node holding both windows as tabs, as in the editor's layout.
        dock = ImGui::DockBuilderAddNode(0, ImGuiDockNodeFlags_None);
        ImGui::DockBuilderSetNodeSize(dock, ImVec2(1000, 700));
        ImGui::DockBuilderDockWindow("Script Editor", dock);
        ImGui::DockBuilderDockWindow("Other", dock);
        ImGui::DockBuilderFinish(dock);
        Frames(3);
        // Tests start with Other in front, so asking must bring the script tab forward itself.
        FocusOther();
    }
    void TearDown() override {
        g_markWindowCloseHook = nullptr;
        g_unsavedScriptEditsHook = nullptr;
        g_editorHooks = EditorHooks();
        g_state = 0;
        ImGui::DestroyContext(ctx);
        ScriptEditorTest::TearDown();
    }
    void Frame() {
        ImGui::NewFrame();
        if (g_showScriptEditor) ScriptEditorPanel();
        ImGui::Begin("Other");
        ImGui::Text("another panel");
        ImGui::End();
        // Drawn every frame, as the main loop does, so the close question can appear.
        DrawUnsavedChangesDialog();
        ImGui::Render();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // "Other" in front: the script editor's tab is behind it.
    void FocusOther() {
        ImGui::FocusWindow(ImGui::FindWindowByName("Other"));
        Frames(2);
    }
    bool ScriptTabInFront() {
        ImGuiWindow* w = ImGui::FindWindowByName("Script Editor");
        // In front means the docked tab is active, visible and not hidden.
        return w && w->DockIsActive && w->DockTabIsVisible && !w->Hidden;
    }
    // The question's buttons were drawn in the last frame.
    bool Asked() {
        // Probes from earlier frames are dropped, so only buttons drawn in this frame count.
        UiProbeClear();
        Frame();
        return UiProbeFind("script.unsaved.cancel", nullptr, nullptr, nullptr, nullptr);
    }
    bool Click(const char* probe) { return korvane::test::ClickProbe(probe, [this] { Frame(); }); }
};

// Opening a file, creating a script and reloading all hold off until answered, bring the tab to
// the front, and keep the edits on Cancel.
TEST_F(ScriptEditorDocked, EveryWayToDropEditsAsksFirstInFront) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string opensAfterDiscard;  // "" = a new script
    } cases[] = {
        {"open another file", [] { g_editorHooks.openScriptInEditor("b.fs"); }, b},
        {"New Script", [] { ScriptEditorCreateNew(); }, ""},
        {"reload from disk", [] { ScriptEditorRequest(ScriptEditorAction::Reload); }, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(ScriptTabInFront());
        c.act();
        Frames(3);
        EXPECT_TRUE(Asked()) << "the question is asked";
        EXPECT_TRUE(ScriptTabInFront()) << "and the panel is brought in front to ask it";
        EXPECT_EQ(g_scriptEditorText, "-- typed, not saved\n") << "nothing is dropped before the answer";
        ASSERT_TRUE(Click("script.unsaved.cancel"));
        Frames(2);
        EXPECT_EQ(ScriptEditorPendingAction(), ScriptEditorAction::None);
        EXPECT_FALSE(Asked());
        // The stored path is compared in normalized form, since a is the path as written by the
        // temporary tree.
        EXPECT_EQ(std::string(g_scriptEditorPath), NormalizePathBestEffort(a));
        EXPECT_EQ(g_scriptEditorText, "-- typed, not saved\n") << "Cancel keeps the edits";
        // Other goes back in front, so the next row again starts with the tab hidden.
        FocusOther();
    }
    // Discard lets the last one go ahead: a new script opens.
    ScriptEditorCreateNew();
    Frames(3);
    ASSERT_TRUE(Click("script.unsaved.discard"));
    EXPECT_EQ(std::string(g_scriptEditorPath), scripts + "/NewScript1.fs");
    EXPECT_EQ(Slurp(a), "return function(self, dt) end\n");
}

TEST_F(ScriptEditorDocked, HidingTheEditorNeverHidesItsEdits) {
    // Reset Layout keeps the editor with unsaved edits in view.
    SetDefaultPanelVisibility();
    EXPECT_TRUE(g_showScriptEditor);
    // Opening another project is refused until the script is saved or discarded.
    LogClear();
    g_showScriptEditor = false;
    // Loading is refused while the edits are unsaved; the editor is shown again and the state is
    // unchanged.
    EXPECT_FALSE(BeginProjectLoading());
    EXPECT_TRUE(g_showScriptEditor);
    EXPECT_EQ(g_state, 2);
    // Once saved, both hide as before.
    ASSERT_TRUE(SaveScriptEditor());
    SetDefaultPanelVisibility();
    EXPECT_FALSE(g_showScriptEditor);
}

// For each answer, the quit dialog must list the script, and the scene only when it is dirty. Save
// writes both, Don't Save closes without writing, and Cancel keeps everything open.
TEST_F(ScriptEditorDocked, QuittingNamesTheScriptAndTheSceneAndSavesBoth) {
    struct Case {
        const char* what;
        bool sceneDirty;
        const char* answer;
        bool scriptSaved, closed;
    } cases[] = {
        {"script only, save", false, "unsaved.save", true, true},
        {"script and scene, save", true, "unsaved.save", true, true},
        {"script only, cancel", false, "unsaved.cancel", false, false},
        {"script only, don't save", false, "unsaved.dontsave", false, true},
    };
    const std::string scenePath = tree / "Assets/Scenes/Level.korvane";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scenes folder must exist for the Save answer to write the scene there.
        MkdirP(tree / "Assets/Scenes");
        std::snprintf(g_scenePath, sizeof g_scenePath, "%s", scenePath.c_str());
        g_sceneDirty = c.sceneDirty;
        g_closeWithoutSaving = false;
        closeMarks = 0;
        // The result is ignored; the call only clears edits left over from the previous row.
        ASSERT_TRUE(SaveScriptEditor() || true);
        g_scriptEditorText = "-- typed, not saved\n";
        ScriptEditorNoteEdit();
        UiProbeClear();
        // Quitting is requested, but the close hook must not fire before an answer is given.
        RequestClose();
        Frames(3);
        EXPECT_EQ(closeMarks, 0) << "nothing closes before the answer";
        EXPECT_TRUE(UiProbeFind("unsaved.item.script", nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(UiProbeFind("unsaved.item.scene", nullptr, nullptr, nullptr, nullptr), c.sceneDirty);
        ASSERT_TRUE(Click(c.answer));
        Frames(2);
        // The script counts as saved only if its file now holds the typed text.
        EXPECT_EQ(Slurp(a) == "-- typed, not saved\n", c.scriptSaved);
        EXPECT_EQ(closeMarks > 0, c.closed);
        if (c.sceneDirty && c.scriptSaved) EXPECT_FALSE(g_sceneDirty) << "the scene was saved too";
        // Put the file back for the next row.
        std::ofstream(a) << "return function(self, dt) end\n";
        ASSERT_TRUE(OpenScriptInEditor("a.fs"));
    }
}

}  // namespace
