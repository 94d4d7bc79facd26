// References follow a rename or move in the project browser: the open
// scene's path, the selected file, the script editor's file and recent list,
// the browser's own folder, and the open scene's entity references (as one
// undo step "Update References", stored in the form they had). References
// to other files stay as they were.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RecentScripts.h"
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

class References : public ::testing::Test {
protected:
    TempTree tree;
    std::string assets, scene, script, wood, crate;
    int32_t player = -1, crateId = -1, other = -1;

    void SetUp() override {
        korvane::test::ResetSceneModel();
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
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
        std::snprintf(g_scriptEditorPath, sizeof g_scriptEditorPath, "%s", NormalizePathBestEffort(script).c_str());
        g_recentScriptFiles = {script, tree / "Assets/Scripts/enemy.fs"};

        Entity* p = AddEnt("Player", -1);
        p->hasScript = true;
        std::strcpy(p->script.scriptPath, "player.fs");  // as the script picker stores it
        p->hasMaterial = true;
        std::strcpy(p->material.albedoTexture, "Textures/wood.png");
        std::strcpy(p->material.normalTexture, "Textures/stone.png");
        player = p->id;
        ScriptMeta& meta = g_scriptMeta[player];
        std::strcpy(meta.scriptPath, "player.fs");
        meta.parsed = true;
        meta.fieldCount = 1;
        std::strcpy(meta.fields[0].fieldName, "moveSpeed");
        meta.fields[0].fieldValue = 9.5f;  // tuned by the user

        Entity* c = AddEnt("Crate", -1);
        c->hasMesh = true;
        c->mesh.shape = MeshShape_Custom;
        std::snprintf(c->mesh.modelPath, sizeof c->mesh.modelPath, "%s", crate.c_str());
        crateId = c->id;
        Entity* o = AddEnt("Other", -1);
        std::strcpy(o->audio.clip, "Sounds/wood.png.wav");
        other = o->id;
        g_sceneDirty = false;

        g_projectBrowser = ProjectBrowserState();
        g_projectBrowser.curDir = assets;
        LogClear();
    }
    void TearDown() override {
        g_projectRoot[0] = '\0';
        g_scenePath[0] = '\0';
        ResetScriptEditorState();
        g_recentScriptFiles.clear();
    }
    bool Rename(const std::string& path, const char* name) {
        ProjectBrowserBeginRename(path);
        std::snprintf(g_renameBuf, sizeof g_renameBuf, "%s", name);
        return ProjectBrowserCommitRename(g_projectBrowser);
    }
};

TEST_F(References, RenamingTheOpenSceneKeepsItOpenUnderItsNewName) {
    std::snprintf(g_selFilePath, sizeof g_selFilePath, "%s", scene.c_str());
    ASSERT_TRUE(Rename(scene, "Forest.korvane"));
    const std::string renamed = assets + "/Scenes/Forest.korvane";
    EXPECT_STREQ(g_scenePath, renamed.c_str());
    EXPECT_STREQ(g_selFilePath, renamed.c_str()) << "the selected file stays selected under its new path";
    EXPECT_TRUE(g_undoStack.empty()) << "no entity referred to it";
    EXPECT_TRUE(LoggedLine("Updated 2 references to " + renamed));
}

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

TEST_F(References, MovingAFolderCarriesScriptsModelsAndTheBrowserAlong) {
    const std::string code = tree.Mkdir("Assets/Code");
    g_projectBrowser.curDir = assets + "/Scripts";
    g_projectBrowser.navBack = {assets, assets + "/Scripts"};
    ASSERT_TRUE(ProjectBrowserMoveInto(g_projectBrowser, assets + "/Scripts", code));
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

    ASSERT_TRUE(ProjectBrowserMoveInto(g_projectBrowser, crate, code));
    EXPECT_STREQ(GetEnt(crateId)->mesh.modelPath, (code + "/crate.glb").c_str()) << "absolute stays absolute";
    EXPECT_EQ(g_undoStack.size(), 2u);
}

TEST_F(References, ARefusedMoveChangesNoReference) {
    tree.Write("Assets/Textures/oak.png", "other");
    EXPECT_FALSE(Rename(wood, "oak.png"));
    EXPECT_STREQ(GetEnt(player)->material.albedoTexture, "Textures/wood.png");
    EXPECT_TRUE(g_undoStack.empty());
}

TEST_F(References, StoredFormsThatDoNotFitFallBackOrAreLeft) {
    const std::string abs = assets + "/Scripts/Sub/x.fs";
    tree.Write("Assets/Scripts/Sub/x.fs", "");
    EXPECT_EQ(NewStoredPath("old.fs", abs, true, 256), "Sub/x.fs");
    EXPECT_EQ(NewStoredPath("/abs/old.fs", abs, true, 256), abs);
    EXPECT_EQ(NewStoredPath("Textures/a.png", abs, false, 256), "Scripts/Sub/x.fs");
    EXPECT_EQ(NewStoredPath("Textures/a.png", abs, false, 8), "") << "never cut to fit";
}

} // namespace
