// References follow a rename or move in the project browser: the open
// scene's path, the selected file, the script editor's file and recent list,
// the browser's own folder, the open scene's entity references and text
// exports (as one undo step "Update References", stored in the form they
// had), and the project's other scene files and material files, rewritten
// on disk. References to other files stay as they were. Moving or renaming
// a file in use asks first, naming who uses it.

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/project/PathReferences.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/project/ProjectFileOps.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "tests/support/LogLines.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::LoggedLine;
using korvane::test::TempTree;

// Every test works on its own temporary project: an Assets folder with one scene, one script, two
// textures and one model, plus an open scene of three entities that point at those files in
// different stored forms.
class References : public ::testing::Test {
protected:
    TempTree tree;
    // Absolute paths as returned by the tree's Write and Mkdir; tests compare rewritten references
    // against paths built from these.
    std::string assets, scene, script, wood, crate;
    // Entity ids of the open scene, filled in by SetUp; -1 means not yet created.
    int32_t player = -1, crateId = -1, other = -1;

    // All the state touched here is global, so each test first resets the scene model and script
    // editor, then points the project root at its own tree before any file is written.
    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
        // snprintf into the fixed buffer truncates a long path instead of writing past it.
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
        g_assetRoot = tree / "engine";
        ForgetScriptLookupFailures();
        assets = tree.Mkdir("Assets");
        scene = tree.Write("Assets/Scenes/Level.korvane", "# Korvane Scene v3\n");
        script = tree.Write("Assets/Scripts/player.fs", "-- @export float moveSpeed 4.0\nreturn function(self, dt) end\n");
        wood = tree.Write("Assets/Textures/wood.png", "png");
        tree.Write("Assets/Textures/stone.png", "png");
        crate = tree.Write("Assets/Models/crate.glb", "glb");
        std::snprintf(g_scenePath, sizeof g_scenePath, "%s", scene.c_str());
        // Stored in normalized form because the folder-move test compares it with
        // NormalizePathBestEffort of the new path.
        std::snprintf(g_scriptEditorPath, sizeof g_scriptEditorPath, "%s", NormalizePathBestEffort(script).c_str());
        // enemy.fs is never written to disk, yet the folder-move test expects it rewritten too, so
        // recent entries follow a moved folder whether or not the file exists.
        g_recentScriptFiles = {script, tree / "Assets/Scripts/enemy.fs"};

        Entity* p = AddEnt("Player", -1);
        p->hasScript = true;
        // A bare name like this is read relative to Assets/Scripts; once the file leaves that
        // folder the tests expect an Assets-relative form such as "Code/Scripts/player.fs".
        std::strcpy(p->script.scriptPath, "player.fs");  // as the script picker stores it
        p->hasMaterial = true;
        // Assets-relative texture paths; only the albedo names wood.png, so a rename of wood.png
        // must leave the normal texture alone.
        std::strcpy(p->material.albedoTexture, "Textures/wood.png");
        std::strcpy(p->material.normalTexture, "Textures/stone.png");
        player = p->id;
        ScriptMeta& meta = g_scriptMeta[player];
        std::strcpy(meta.scriptPath, "player.fs");
        meta.parsed = true;
        meta.fieldCount = 1;
        std::strcpy(meta.fields[0].fieldName, "moveSpeed");
        // Differs from the script's exported default of 4.0, so a move that lost the stored meta
        // and re-parsed the script would show 4.0 instead.
        meta.fields[0].fieldValue = 9.5f;  // tuned by the user

        Entity* c = AddEnt("Crate", -1);
        c->hasMesh = true;
        c->mesh.shape = MeshShape_Custom;
        // Stored absolute, so a move can check that an absolute reference is rewritten as an
        // absolute one.
        std::snprintf(c->mesh.modelPath, sizeof c->mesh.modelPath, "%s", crate.c_str());
        crateId = c->id;
        Entity* o = AddEnt("Other", -1);
        // This clip's file name begins with "wood.png", so it only survives a wood.png rename if
        // matching is by whole path rather than by prefix or substring.
        std::strcpy(o->audio.clip, "Sounds/wood.png.wav");
        other = o->id;
        // Cleared after building the scene so that a dirty flag seen later comes from the
        // reference update.
        g_sceneDirty = false;

        g_projectBrowser = ProjectBrowserState();
        g_projectBrowser.curDir = assets;
        // Emptied so LoggedLine only finds lines written during the test itself.
        LogClear();
    }
    // Clears the global paths so no later test sees this tree's scene or root.
    void TearDown() override {
        g_projectRoot[0] = '\0';
        g_scenePath[0] = '\0';
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
    }
    // As the user does it: answers "Rename Anyway" / "Move Anyway" when asked.
    bool Rename(const std::string& path, const char* name) {
        // Begin, fill the rename buffer, then commit; a false commit with a pending question means
        // the file is in use, and the helper answers yes.
        ProjectBrowserBeginRename(path);
        std::snprintf(g_renameBuf, sizeof g_renameBuf, "%s", name);
        if (ProjectBrowserCommitRename(g_projectBrowser)) return true;
        // Returns false when the commit fails with no question pending, as with a name clash.
        return g_pendingFileMove.active && ProjectBrowserAnswerPendingMove(g_projectBrowser, true);
    }
    // Same pattern as Rename: a direct success, or a pending in-use question answered yes.
    bool Move(const std::string& src, const std::string& folder) {
        if (ProjectBrowserMoveInto(g_projectBrowser, src, folder)) return true;
        return g_pendingFileMove.active && ProjectBrowserAnswerPendingMove(g_projectBrowser, true);
    }
};

// The logged count of 2 matches the two paths set to the scene here, the open scene path and the
// selected file, with no entity references and hence no undo step.
TEST_F(References, RenamingTheOpenSceneKeepsItOpenUnderItsNewName) {
    std::snprintf(g_selFilePath, sizeof g_selFilePath, "%s", scene.c_str());
    ASSERT_TRUE(Rename(scene, "Forest.korvane"));
    const std::string renamed = assets + "/Scenes/Forest.korvane";
    EXPECT_STREQ(g_scenePath, renamed.c_str());
    EXPECT_STREQ(g_selFilePath, renamed.c_str()) << "the selected file stays selected under its new path";
    EXPECT_TRUE(g_undoStack.empty()) << "no entity referred to it";
    EXPECT_TRUE(LoggedLine("Updated 2 references to " + renamed));
}

// The whole entity update is one undo step, so a single PerformUndo restores the old albedo path.
TEST_F(References, RenamingATextureUpdatesTheEntityAsOneUndoStep) {
    std::snprintf(g_selFilePath, sizeof g_selFilePath, "%s", wood.c_str());
    ASSERT_TRUE(Rename(wood, "oak.png"));
    EXPECT_STREQ(GetEnt(player)->material.albedoTexture, "Textures/oak.png") << "still relative to Assets";
    EXPECT_STREQ(GetEnt(player)->material.normalTexture, "Textures/stone.png");
    EXPECT_STREQ(GetEnt(other)->audio.clip, "Sounds/wood.png.wav") << "a name that only starts alike stays";
    EXPECT_STREQ(g_selFilePath, (assets + "/Textures/oak.png").c_str());
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Update References");
    EXPECT_TRUE(g_sceneDirty);
    PerformUndo();
    EXPECT_STREQ(GetEnt(player)->material.albedoTexture, "Textures/wood.png");
}

// The browser's current folder and the history entry inside the moved folder are rewritten; the
// history entry for Assets, outside it, is kept.
TEST_F(References, MovingAFolderCarriesScriptsModelsAndTheBrowserAlong) {
    const std::string code = tree.Mkdir("Assets/Code");
    g_projectBrowser.curDir = assets + "/Scripts";
    g_projectBrowser.navBack = {assets, assets + "/Scripts"};
    ASSERT_TRUE(Move(assets + "/Scripts", code));
    const std::string moved = code + "/Scripts/player.fs";
    EXPECT_STREQ(GetEnt(player)->script.scriptPath, "Code/Scripts/player.fs");
    EXPECT_EQ(ResolveEditorScriptPath(GetEnt(player)->script.scriptPath), moved);
    EXPECT_STREQ(g_scriptMeta[player].scriptPath, "Code/Scripts/player.fs");
    EnsureScriptMeta(player);
    EXPECT_FLOAT_EQ(g_scriptMeta[player].fields[0].fieldValue, 9.5f) << "the tuned value survives the move";
    EXPECT_STREQ(g_scriptEditorPath, NormalizePathBestEffort(moved).c_str());
    EXPECT_EQ(g_recentScriptFiles[0], moved);
    EXPECT_EQ(g_recentScriptFiles[1], code + "/Scripts/enemy.fs");
    EXPECT_EQ(g_projectBrowser.curDir, code + "/Scripts") << "the browser keeps showing the moved folder";
    EXPECT_EQ(g_projectBrowser.navBack[1], code + "/Scripts");
    EXPECT_EQ(g_projectBrowser.navBack[0], assets);

    // A second move that changes an entity adds its own undo step, which is why the stack holds 2.
    ASSERT_TRUE(Move(crate, code));
    EXPECT_STREQ(GetEnt(crateId)->mesh.modelPath, (code + "/crate.glb").c_str()) << "absolute stays absolute";
    EXPECT_EQ(g_undoStack.size(), 2u);
}

// oak.png already exists, so the rename is refused and no reference or undo entry may change.
TEST_F(References, ARefusedMoveChangesNoReference) {
    tree.Write("Assets/Textures/oak.png", "other");
    EXPECT_FALSE(Rename(wood, "oak.png"));
    EXPECT_STREQ(GetEnt(player)->material.albedoTexture, "Textures/wood.png");
    EXPECT_TRUE(g_undoStack.empty());
}

// Two other scene files and a material name the texture: each is rewritten
// through a document of its own (the open scene is not touched by reading
// them), with a ".bak", and the material keeps every other line.
TEST_F(References, ReferencesAcrossScenesAndAMaterialFollowARename) {
    // Writes a scene file with ambient 0.7, unlike the open scene, so the test can tell whose
    // settings were written back.
    auto writeScene = [&](const std::string& rel, const std::function<void(SceneDocument&)>& fill) {
        SceneDocument doc;
        doc.settings.ambient = 0.7f;
        fill(doc);
        const std::string path = tree / rel;
        EXPECT_TRUE(WriteSceneDocument(path.c_str(), doc));
        return path;
    };
    // Forest names the texture twice, in an albedo and in a text script field, and keeps a
    // similar-looking audio clip and a float field that must stay unchanged.
    const std::string forest = writeScene("Assets/Scenes/Forest.korvane", [](SceneDocument& d) {
        Entity tree;
        tree.id = 4;
        std::strcpy(tree.name, "Tree");
        tree.hasMaterial = true;
        std::strcpy(tree.material.albedoTexture, "Textures/wood.png");
        tree.hasAudio = true;
        std::strcpy(tree.audio.clip, "Sounds/wood.png.wav");
        d.ents.push_back(tree);
        ScriptMeta& m = d.metas[4];
        std::strcpy(m.scriptPath, "player.fs");
        m.fieldCount = 2;
        std::strcpy(m.fields[0].fieldName, "bark");
        m.fields[0].fieldType = ScriptFieldType_Text;
        std::strcpy(m.fields[0].stringValue, "Textures/wood.png");
        std::strcpy(m.fields[1].fieldName, "height");
        m.fields[1].fieldValue = 12.5f;
    });
    const std::string cave = writeScene("Assets/Scenes/Cave.korvane", [](SceneDocument& d) {
        Entity sparks;
        sparks.id = 9;
        std::strcpy(sparks.name, "Sparks");
        sparks.hasParticles = true;
        std::strcpy(sparks.emitter.texture, "Textures/wood.png");
        d.ents.push_back(sparks);
    });
    // The comment line and the roughness and normal lines must come through the rewrite byte for
    // byte.
    const std::string matText = "# my notes\nmaterial {\n  roughness = 0.4\n  albedo = \"Textures/wood.png\"\n"
                                "  normal = \"Textures/stone.png\"\n}\n";
    const std::string mat = tree.Write("Assets/Materials/Wood.mat", matText);
    // Kept to compare against the ".bak" written beside the rewritten file.
    const std::string forestBefore = korvane::test::ReadAll(forest);
    // Captured to prove that reading the other scenes never loads them into the open scene.
    const float ambient = g_ambientStrength;
    const size_t openEntities = g_ents.size();

    ASSERT_TRUE(Rename(wood, "oak.png"));
    const std::string oak = assets + "/Textures/oak.png";
    SceneDocument f;
    std::string why;
    ASSERT_TRUE(ReadSceneDocument(forest.c_str(), f, &why)) << why;
    ASSERT_EQ(f.ents.size(), 1u);
    EXPECT_STREQ(f.ents[0].material.albedoTexture, "Textures/oak.png");
    EXPECT_STREQ(f.ents[0].audio.clip, "Sounds/wood.png.wav");
    EXPECT_STREQ(f.metas[4].fields[0].stringValue, "Textures/oak.png") << "a text export naming the file";
    EXPECT_FLOAT_EQ(f.metas[4].fields[1].fieldValue, 12.5f);
    EXPECT_FLOAT_EQ(f.settings.ambient, 0.7f) << "the file's own settings, not the open scene's";
    EXPECT_EQ(korvane::test::ReadAll(forest + ".bak"), forestBefore);
    SceneDocument c;
    ASSERT_TRUE(ReadSceneDocument(cave.c_str(), c, &why)) << why;
    EXPECT_STREQ(c.ents[0].emitter.texture, "Textures/oak.png");
    std::string expectedMat = matText;
    // 17 is the length of "Textures/wood.png"; only its first occurrence, the albedo line, is
    // swapped.
    expectedMat.replace(expectedMat.find("Textures/wood.png"), 17, "Textures/oak.png");
    EXPECT_EQ(korvane::test::ReadAll(mat), expectedMat) << "only the texture line changed";
    // The open scene: its entity follows in memory, its file is not rewritten.
    EXPECT_STREQ(GetEnt(player)->material.albedoTexture, "Textures/oak.png");
    EXPECT_EQ(g_ents.size(), openEntities);
    EXPECT_FLOAT_EQ(g_ambientStrength, ambient);
    // The open scene's file on disk keeps its original single header line.
    EXPECT_EQ(korvane::test::ReadAll(scene), "# Korvane Scene v3\n");
    // 5 references: the Forest albedo and text export, the Cave emitter, the material's albedo and
    // the open Player's albedo; 3 files: Forest, Cave and the material.
    EXPECT_TRUE(LoggedLine("Updated 5 references to " + oak + " (3 files changed)"));
}

// Coin.prefab is stored Assets-relative; after the move the instance and the Chest prefab nesting
// it must both name "Prefabs/Coin.prefab".
TEST_F(References, APrefabMovedTakesItsInstancesAndTheFilesNestingItAlong) {
    const std::string coin = tree.Write("Assets/Coin.prefab",
                                        "# Korvane Prefab v1\nentity 1 \"Coin\" -1 1 1\nend\n");
    const std::string chest = tree.Write("Assets/Chest.prefab",
                                         "# Korvane Prefab v1\nentity 1 \"Chest\" -1 1 1\nend\n"
                                         "entity 2 \"Coin\" 1 1 1\nprefab \"Coin.prefab\"\nprefablink 1\nend\n");
    Entity* inst = AddEnt("Coin", -1);
    inst->hasPrefab = true;
    std::strcpy(inst->prefab.path, "Coin.prefab");
    inst->prefab.link = 1;
    const int32_t id = inst->id;
    tree.Mkdir("Assets/Prefabs");
    ASSERT_TRUE(Move(coin, assets + "/Prefabs"));
    EXPECT_STREQ(GetEnt(id)->prefab.path, "Prefabs/Coin.prefab");
    const std::string text = korvane::test::ReadAll(chest);
    // rfind from position 0 returning 0 is a starts-with test: the header line must survive the
    // rewrite.
    EXPECT_EQ(text.rfind("# Korvane Prefab v1\n", 0), 0u) << text;
    EXPECT_NE(text.find("prefab \"Prefabs/Coin.prefab\"\nprefablink 1\n"), std::string::npos) << text;
}

TEST_F(References, AFileInUseAsksFirstAndNamesWhoUsesIt) {
    tree.Write("Assets/Materials/Wood.mat", "material {\n  albedo = \"Textures/wood.png\"\n}\n");
    const std::string unused = tree.Write("Assets/Textures/unused.png", "png");
    const std::vector<std::string> users = {"Player (albedo texture) in the open scene",
                                            "Materials/Wood.mat: albedo texture"};
    // The same list, open scene user first and then the material file, is what the question shows.
    EXPECT_EQ(ProjectFileUsers(wood), users) << "what the delete question lists";
    EXPECT_TRUE(ProjectFileUsers(unused).empty());

    struct Case {
        const char* what;
        std::function<bool()> start;
        std::string movedTo;
    } cases[] = {
        {"rename", [&] {
             ProjectBrowserBeginRename(wood);
             std::snprintf(g_renameBuf, sizeof g_renameBuf, "%s", "oak.png");
             return ProjectBrowserCommitRename(g_projectBrowser);
         }, assets + "/Textures/oak.png"},
        {"move", [&] { return ProjectBrowserMoveInto(g_projectBrowser, wood, tree.Mkdir("Assets/Old")); },
         assets + "/Old/wood.png"},
    };
    // Each case runs twice: declined first, leaving wood.png where it is, then accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool proceed : {false, true}) {
            // Starting returns false because the action waits for the answer to the in-use
            // question.
            EXPECT_FALSE(c.start()) << "nothing happens before the answer";
            ASSERT_TRUE(g_pendingFileMove.active);
            EXPECT_EQ(g_pendingFileMove.users, users);
            EXPECT_TRUE(std::filesystem::exists(wood));
            EXPECT_EQ(ProjectBrowserAnswerPendingMove(g_projectBrowser, proceed), proceed);
            EXPECT_FALSE(g_pendingFileMove.active);
            EXPECT_EQ(std::filesystem::exists(c.movedTo), proceed);
            // After an accepted run the file is put back, by rename or else by move, so the next
            // case finds wood.png at its original path.
            if (proceed) ASSERT_TRUE(Rename(c.movedTo, "wood.png") || Move(c.movedTo, assets + "/Textures"));
        }
    }
    // Nothing uses it: no question.
    ASSERT_TRUE(ProjectBrowserMoveInto(g_projectBrowser, unused, assets + "/Old"));
    EXPECT_FALSE(g_pendingFileMove.active);
}

// Worked cases: a bare name resolves under Scripts to "Sub/x.fs"; an absolute old path gives the
// absolute new one; with the flag false the form is Assets-relative, "Scripts/Sub/x.fs" at 16
// characters, which does not fit a capacity of 8 and yields an empty string instead of a cut path.
TEST_F(References, StoredFormsThatDoNotFitFallBackOrAreLeft) {
    const std::string abs = assets + "/Scripts/Sub/x.fs";
    tree.Write("Assets/Scripts/Sub/x.fs", "");
    EXPECT_EQ(NewStoredPath("old.fs", abs, true, 256), "Sub/x.fs");
    EXPECT_EQ(NewStoredPath("/abs/old.fs", abs, true, 256), abs);
    EXPECT_EQ(NewStoredPath("Textures/a.png", abs, false, 256), "Scripts/Sub/x.fs");
    EXPECT_EQ(NewStoredPath("Textures/a.png", abs, false, 8), "") << "never cut to fit";
}

} // namespace
