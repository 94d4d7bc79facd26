// Script metadata of scripted entities: finding a stored script path, the
// stored type codes, keeping user values across re-parses, the built-in
// scripts, and safe reads of enum and entity-reference values.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

using korvane::test::TempTree;

namespace {

// Fixture that gives each test its own temporary project and asset roots. The global roots are
// saved before they are overwritten and put back afterwards, so no test sees another's paths.
class ScriptMetaTest : public ::testing::Test {
protected:
    // Order matters: the old roots are saved before the temporary ones are set. Lookup failures
    // are forgotten last, so a failure remembered for a name in an earlier test cannot hide a
    // script this test writes.
    void SetUp() override {
        korvane::test::ResetSceneModel();
        savedAsset_ = g_assetRoot;
        savedProject_ = g_projectRoot;
        g_assetRoot = assets_.path();
        SetProjectRoot(project_.path());
        ForgetScriptLookupFailures();
    }
    // Restores both roots, clears remembered failures again and resets the scene model, so entity
    // ids and metadata entries from this test do not reach the next.
    void TearDown() override {
        g_assetRoot = savedAsset_;
        SetProjectRoot(savedProject_);
        ForgetScriptLookupFailures();
        korvane::test::ResetSceneModel();
    }
    // Adds a root entity (parent -1) with the script flag set and the given stored path, and
    // returns its id, which is the key `g_scriptMeta` entries are stored under.
    int32_t Scripted(const char* path) {
        Entity* e = AddEnt("S", -1);
        e->hasScript = true;
        std::strcpy(e->script.scriptPath, path);
        return e->id;
    }
    // Constructed before `SetUp` runs and destroyed after `TearDown`, so both directories exist
    // for as long as the globals point at them.
    TempTree project_, assets_;
    std::string savedAsset_, savedProject_;
};

// Matching is case-sensitive ("z.FS" fails) and looks only at the end of the whole string:
// "a.fs.bak" and "dir.fs/file" fail, and a bare "fs" with no dot fails. Null and empty input both
// give false.
TEST(ScriptAssets, RecognisedByExtension) {
    struct Row {
        const char* path;
        bool script;
    } rows[] = {{"a.fs", true},   {"b/c.lua", true}, {"x.py", true},  {"y.cs", true},     {"z.FS", false},
                {"a.fs.bak", false}, {"fs", false},  {"", false},     {"dir.fs/file", false}};
    // Streaming the path makes a failing row name itself in the output.
    for (const Row& r : rows) EXPECT_EQ(IsScriptAsset(r.path), r.script) << r.path;
    EXPECT_FALSE(IsScriptAsset(nullptr));
}

// Lookup order as this test checks it: the project's Assets/Scripts comes first, then the
// project's scripts folder, then the asset root's scripts folder. The subfolder kelmar under the
// asset scripts folder is also searched for a bare name. An absolute path comes back unchanged.
TEST_F(ScriptMetaTest, FindsScriptsInRootAndPrefixOrder) {
    // On success `out` receives the resolved full path as a C string. The tests compare it with
    // the path built from the temp tree.
    char out[4096];
    project_.Write("Assets/Scripts/ai/enemy.fs", "--\n");
    ASSERT_TRUE(TryOpenScript("ai/enemy.fs", out, sizeof(out)));
    EXPECT_EQ(std::string(out), project_ / "Assets/Scripts/ai/enemy.fs");

    assets_.Write("scripts/player.fs", "--\n");
    ASSERT_TRUE(TryOpenScript("player.fs", out, sizeof(out)));
    EXPECT_EQ(std::string(out), assets_ / "scripts/player.fs");
    project_.Write("scripts/player.fs", "--\n");  // the project comes before the asset root
    ASSERT_TRUE(TryOpenScript("player.fs", out, sizeof(out)));
    EXPECT_EQ(std::string(out), project_ / "scripts/player.fs");

    assets_.Write("scripts/kelmar/k.fs", "--\n");
    ASSERT_TRUE(TryOpenScript("k.fs", out, sizeof(out)));
    EXPECT_EQ(std::string(out), assets_ / "scripts/kelmar/k.fs");

    // `Write` returns the full path of the file it wrote, which is used here as an absolute stored
    // path.
    std::string abs = project_.Write("elsewhere/abs.fs", "--\n");
    ASSERT_TRUE(TryOpenScript(abs.c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), abs);

    // The directory sits where the first candidate would be found. Lookup must fail on it rather
    // than return it, and it must fail just as a missing name or an empty name does.
    project_.Mkdir("Assets/Scripts/folder.fs");  // a directory opens, but is no script
    EXPECT_FALSE(TryOpenScript("folder.fs", out, sizeof(out)));
    EXPECT_FALSE(TryOpenScript("none.fs", out, sizeof(out)));
    EXPECT_FALSE(TryOpenScript("", out, sizeof(out)));
}

// A FIFO or a link to a device under a script's name is passed over for the
// next candidate, without blocking on it or reading it (in a child, so a
// regression hangs there).
TEST_F(ScriptMetaTest, SpecialFilesAreNotScripts) {
    // The folder is made first so `mkfifo` and `symlink` have a parent directory.
    project_.Mkdir("Assets/Scripts");
    // The FIFO has no writer.
    ASSERT_EQ(mkfifo((project_ / "Assets/Scripts/pipe.fs").c_str(), 0600), 0);
    // A symlink to a device under the script's name, found before any real file.
    ASSERT_EQ(symlink("/dev/zero", (project_ / "Assets/Scripts/zero.fs").c_str()), 0);
    // The asset root's copy of pipe.fs is the next candidate, so lookup must fall through to it.
    assets_.Write("scripts/pipe.fs", "-- @export float speed 2\n");
    // Each check in the child returns its own code (1, 2 or 3), so a non-zero result tells which
    // check failed; 0 means all passed.
    const int rc = korvane::test::RunBounded([&] {
        char out[4096];
        if (TryOpenScript("zero.fs", out, sizeof(out))) return 1;
        if (!TryOpenScript("pipe.fs", out, sizeof(out)) || std::string(out) != assets_ / "scripts/pipe.fs") return 2;
        const int32_t id = Scripted("pipe.fs");
        EnsureScriptMeta(id);
        // One field means the entry was parsed from the asset root's file, so `EnsureScriptMeta`
        // resolves through the same passing-over of special files.
        return g_scriptMeta.count(id) && g_scriptMeta[id].fieldCount == 1 ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
}

// The buffer fits the asset root hit plus its terminator but not the longer project hit. The
// project candidate must therefore be skipped whole, not written in truncated form.
TEST_F(ScriptMetaTest, SkipsCandidatesThatDoNotFitTheBuffer) {
    project_.Write("Assets/Scripts/long.fs", "--\n");
    assets_.Write("scripts/long.fs", "--\n");
    std::string projectHit = project_ / "Assets/Scripts/long.fs";
    std::string assetHit = assets_ / "scripts/long.fs";
    // Precondition of the test: if the asset path were not the shorter one, the buffer size would
    // prove nothing.
    ASSERT_LT(assetHit.size(), projectHit.size());
    // Filled with 'x' so a missing terminator would show in the comparison.
    std::string out(assetHit.size() + 1, 'x');
    ASSERT_TRUE(TryOpenScript("long.fs", out.data(), out.size()));
    EXPECT_EQ(std::string(out.c_str()), assetHit);  // the project one was skipped, not cut
    // Eight bytes fit neither candidate, so the lookup fails instead of returning a cut path.
    char tiny[8];
    EXPECT_FALSE(TryOpenScript("long.fs", tiny, sizeof(tiny)));
}

// One export of each kind, in file order f, i, b, s, c, v, e, r, followed by a second float with
// an over-long name.
TEST_F(ScriptMetaTest, StoresTypeCodesAndCutsTexts) {
    std::string longName(40, 'n');
    std::string longText(300, 's');
    project_.Write("Assets/Scripts/all.fs",
                   "-- @export float f 1.5\n"
                   "-- @export int i 3\n"
                   "-- @export bool b true\n"
                   "-- @export string s \"" + longText + "\"\n"
                   "-- @export color c 1 0 0\n"
                   "-- @export vec3 v 1 2 3\n"
                   "-- @export enum e \"A;B;C\" 1\n"
                   "-- @export entityref r light\n"
                   "-- @export float " + longName + " 2\n");
    ScriptMeta m;
    ParseScriptExports("all.fs", m);
    ASSERT_TRUE(m.parsed);
    EXPECT_STREQ(m.scriptPath, "all.fs");  // the stored path, not the resolved one
    ASSERT_EQ(m.fieldCount, 9);
    // The type codes in export order: float 0, int 1, bool 3, string 2, color 4, vec3 5, enum 6,
    // entityref 7, then float 0 again.
    const int32_t codes[] = {0, 1, 3, 2, 4, 5, 6, 7, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.fields[i].fieldType, codes[i]) << i;
    // Bool `true` is stored in `fieldValue` as 1.0.
    EXPECT_FLOAT_EQ(m.fields[2].fieldValue, 1.0f);
    // The 300-character default is kept as its first 255 characters.
    EXPECT_EQ(std::strlen(m.fields[3].stringValue), 255u);
    // A color given three components gets 1 in the fourth slot (index 3).
    EXPECT_FLOAT_EQ(m.fields[4].vectorValue[3], 1.0f);
    EXPECT_FLOAT_EQ(m.fields[5].vectorValue[2], 3.0f);
    EXPECT_STREQ(m.fields[6].extraText, "A;B;C");
    // An entityref's value is -1 (no entity chosen), and the word after its name goes to
    // `extraText`.
    EXPECT_FLOAT_EQ(m.fields[7].fieldValue, -1.0f);
    EXPECT_STREQ(m.fields[7].extraText, "light");
    // The 40-character name is kept as 31 characters.
    EXPECT_EQ(std::strlen(m.fields[8].fieldName), 31u);
}

// Twenty exports: the first sixteen are kept in order and the rest are dropped, while the parse
// still counts as successful.
TEST_F(ScriptMetaTest, KeepsSixteenFields) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "-- @export float f" + std::to_string(i) + " 1\n";
    project_.Write("Assets/Scripts/many.fs", text);
    ScriptMeta m;
    ParseScriptExports("many.fs", m);
    EXPECT_TRUE(m.parsed);
    EXPECT_EQ(m.fieldCount, 16);
    EXPECT_STREQ(m.fields[15].fieldName, "f15");
}

// An entry is removed, not kept, in each of three cases: the stored path is emptied, `hasScript`
// is cleared, or no entity has the id.
TEST_F(ScriptMetaTest, EnsureDropsEntriesOfEntitiesWithoutScripts) {
    project_.Write("Assets/Scripts/a.fs", "-- @export float speed 2\n");
    int32_t id = Scripted("a.fs");
    EnsureScriptMeta(id);
    ASSERT_TRUE(g_scriptMeta.count(id));
    EXPECT_TRUE(g_scriptMeta[id].parsed);

    GetEnt(id)->script.scriptPath[0] = '\0';
    EnsureScriptMeta(id);
    EXPECT_FALSE(g_scriptMeta.count(id));

    // The path is restored and the entry rebuilt first, so the `hasScript` case really starts from
    // an existing entry.
    std::strcpy(GetEnt(id)->script.scriptPath, "a.fs");
    EnsureScriptMeta(id);
    GetEnt(id)->hasScript = false;
    EnsureScriptMeta(id);
    EXPECT_FALSE(g_scriptMeta.count(id));

    // An entry planted for an id no entity has.
    g_scriptMeta[999] = ScriptMeta();
    EnsureScriptMeta(999);  // no such entity
    EXPECT_FALSE(g_scriptMeta.count(999));
}

// A re-parse carries a user value over only when the field at the same index has the same name and
// type; otherwise the script's default comes back.
TEST_F(ScriptMetaTest, ValuesSurviveReparseOnlyWhereNameTypeAndPositionStay) {
    std::string path = project_.Write("Assets/Scripts/w.fs",
                                      "-- @export float a 1\n-- @export float b 2\n-- @export float c 3\n"
                                      "-- @export float d 4\n");
    int32_t id = Scripted("w.fs");
    EnsureScriptMeta(id);
    // User values 10, 11, 12 and 13 stand apart from the script defaults 1 to 4.
    for (int i = 0; i < 4; ++i) g_scriptMeta[id].fields[i].fieldValue = 10.0f + float(i);

    // A cached entry whose path matches stands, even after the file changes.
    project_.Write("Assets/Scripts/w.fs", "-- @export float z 0\n");
    // The entry is parsed and its path matches, so the file is not read again. The four old fields
    // remain, not the one `z`.
    EnsureScriptMeta(id);
    EXPECT_EQ(g_scriptMeta[id].fieldCount, 4);

    struct Step {
        const char* text;
        float expect[4];
        const char* why;
    } steps[] = {
        {"-- @export float a 1\n-- @export float b 2\n-- @export float renamed 3\n-- @export float d 4\n",
         {10, 11, 3, 13}, "renaming the third keeps the others"},
        {"-- @export float b 2\n-- @export float a 1\n-- @export float renamed 3\n-- @export float d 4\n",
         {2, 1, 12, 13}, "moving fields resets them"},
        {"-- @export float b 2\n-- @export float a 1\n-- @export float renamed 3\n-- @export int d 4\n",
         {10, 11, 12, 4}, "a changed type resets the value"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        // Every step starts from values 10 to 13, so each expectation depends only on that step's
        // text compared with the previous one. For example, in step two `renamed` keeps 12 because
        // it stays float at index 2, while `b` and `a` swap and fall back to 2 and 1.
        for (int i = 0; i < 4; ++i) g_scriptMeta[id].fields[i].fieldValue = 10.0f + float(i);
        project_.Write("Assets/Scripts/w.fs", s.text);
        // Clearing `parsed` forces a re-read while the old fields stay in place to be compared
        // with the new ones.
        g_scriptMeta[id].parsed = false;  // as after a drop-and-reload of a matching path
        EnsureScriptMeta(id);
        ASSERT_EQ(g_scriptMeta[id].fieldCount, 4);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g_scriptMeta[id].fields[i].fieldValue, s.expect[i]) << i;
    }
    (void)path;
}

// A missing script still gets an entry, unparsed with no fields. The failed lookup is remembered,
// so the file system is not searched again on every call.
TEST_F(ScriptMetaTest, MissingScriptIsNotLookedUpEveryFrame) {
    int32_t id = Scripted("later.fs");
    EnsureScriptMeta(id);
    ASSERT_TRUE(g_scriptMeta.count(id));
    EXPECT_FALSE(g_scriptMeta[id].parsed);
    EXPECT_EQ(g_scriptMeta[id].fieldCount, 0);

    // Created right after: the remembered failure stands until the next check.
    project_.Write("Assets/Scripts/later.fs", "-- @export float speed 2\n");
    EnsureScriptMeta(id);
    EXPECT_FALSE(g_scriptMeta[id].parsed);

    // Only after the remembered failures are forgotten does the next call find the new file.
    ForgetScriptLookupFailures();
    EnsureScriptMeta(id);
    EXPECT_TRUE(g_scriptMeta[id].parsed);
    EXPECT_EQ(g_scriptMeta[id].fieldCount, 1);
}

// A new path that cannot be read leaves the earlier entry as it was: the old path, `parsed` still
// true, and the user's value 7.
TEST_F(ScriptMetaTest, ReadFailureKeepsTheEarlierEntry) {
    project_.Write("Assets/Scripts/k.fs", "-- @export float speed 2\n");
    int32_t id = Scripted("k.fs");
    EnsureScriptMeta(id);
    g_scriptMeta[id].fields[0].fieldValue = 7.0f;
    std::strcpy(GetEnt(id)->script.scriptPath, "gone.fs");
    EnsureScriptMeta(id);
    ASSERT_TRUE(g_scriptMeta.count(id));
    EXPECT_TRUE(g_scriptMeta[id].parsed);
    EXPECT_STREQ(g_scriptMeta[id].scriptPath, "k.fs");
    EXPECT_FLOAT_EQ(g_scriptMeta[id].fields[0].fieldValue, 7.0f);
}

TEST_F(ScriptMetaTest, BuiltInScriptsGiveTheFieldsTheBehavioursRead) {
    // The built-in scripts are found through the asset root set to the resources directory.
    g_assetRoot = KORVANE_RESOURCES_DIR;
    struct Row {
        const char* script;
        int count;
        const char* first;
        int32_t firstType;
        float firstValue;
    } rows[] = {{"player.fs", 8, "moveSpeed", ScriptFieldType_Float, 5.0f},
                {"enemy.fs", 3, "patrolSpeed", ScriptFieldType_Float, 2.0f},
                {"spinner.fs", 3, "spinSpeed", ScriptFieldType_Float, 90.0f},
                {"platform.fs", 0, "", 0, 0.0f}};
    for (const Row& r : rows) {
        ScriptMeta m;
        ParseScriptExports(r.script, m);
        ASSERT_TRUE(m.parsed) << r.script;
        EXPECT_EQ(m.fieldCount, r.count) << r.script;
        // platform.fs parses successfully with zero exports. This differs from a missing file,
        // which leaves `parsed` false.
        if (r.count == 0) continue;
        EXPECT_STREQ(m.fields[0].fieldName, r.first);
        EXPECT_EQ(m.fields[0].fieldType, r.firstType);
        EXPECT_FLOAT_EQ(m.fields[0].fieldValue, r.firstValue);
    }
    ScriptMeta p;
    ParseScriptExports("player.fs", p);
    EXPECT_STREQ(p.fields[5].fieldName, "firstPerson");
    EXPECT_EQ(p.fields[5].fieldType, ScriptFieldType_Bool);
    EXPECT_STREQ(p.fields[7].fieldName, "camTarget");
    EXPECT_EQ(p.fields[7].fieldType, ScriptFieldType_Entity);
    EXPECT_STREQ(p.fields[7].extraText, "camera");
    // An entity reference that was never set reads as -1.
    EXPECT_EQ(ScriptFieldEntityId(p.fields[7]), -1);
}

// `ChoiceIndex` returns the value only when it is a whole number from 0 to one less than the
// option count (here 0 to 2); 3, -1, 1.5, NaN and the infinities all give 0. `EntityId` returns
// any whole value that fits an `int32_t`, for example 3 and 12, regardless of the options.
// Fractions, NaN, infinities and ±3e9 give -1.
TEST(ScriptFieldValues, ChoiceIndexAndEntityIdAreGuarded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float value;
        int choice;  // with options "A;B;C"
        int32_t entity;
    } rows[] = {{0, 0, 0},     {2, 2, 2},       {3, 0, 3},         {-1, 0, -1},       {1.5f, 0, -1},
                {nan, 0, -1},  {inf, 0, -1},    {-inf, 0, -1},     {3e9f, 0, -1},     {-3e9f, 0, -1},
                {12, 0, 12}};
    for (const Row& r : rows) {
        ScriptField f;
        std::strcpy(f.extraText, "A;B;C");
        f.fieldValue = r.value;
        EXPECT_EQ(ScriptFieldChoiceIndex(f), r.choice) << r.value;
        EXPECT_EQ(ScriptFieldEntityId(f), r.entity) << r.value;
    }
    // The empty string counts no options and text with no ';' counts one. Forty "o;" pieces are
    // capped at 32.
    EXPECT_EQ(ScriptChoiceOptionCount(""), 0);
    EXPECT_EQ(ScriptChoiceOptionCount("one"), 1);
    std::string many;
    for (int i = 0; i < 40; ++i) many += "o;";
    EXPECT_EQ(ScriptChoiceOptionCount(many.c_str()), 32);
}

}  // namespace
