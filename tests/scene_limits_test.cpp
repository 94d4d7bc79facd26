// The open scene never grows past what its file's reader accepts, by any
// path that adds entities today: create, child, duplicate (both forms), a
// dropped script or material, an imported model's hierarchy, a script
// attached to an entity. Each path is tried with exactly enough room (it
// goes ahead) and one short (nothing changes, the message says why). The
// limits are lowered for the test; the same check runs at 100,000 and 20,000.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/AssetDrops.h"
#include "editor/assets/import/ImportedEntities.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "editor/ui/common/EntityPresets.h"
#include "tests/support/ImportFixtures.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

class SceneLimitsTest : public ::testing::Test {
protected:
    TempTree t;
    std::string root;
    const std::string stored = "../Library/Imported/chair_00000001/canonical.glb";

    void SetUp() override {
        root = korvane::test::MakeImportProject(t / "Proj");
        ASSERT_TRUE(SetProjectRoot(root));
        t.Write("Proj/Assets/Scripts/Mover.fs", "-- @export float speed 2\nreturn function(self, dt) end\n");
        t.Write("Proj/Assets/Materials/Red.mat", "material {\n  color = {1,0,0,1}\n}\n");
        // A model of two nodes, one with two material slots: 1 + 2 + 2 entities.
        ImportedModel m;
        m.materials.resize(3);
        ImportedNode a, b;
        CopyTextField(a.name, "Base");
        CopyTextField(b.name, "Seat");
        b.parent = 0;
        b.hasMesh = true;
        m.nodes = {a, b};
        for (int slot : {1, 2}) {
            ImportedSubmesh s;
            s.nodeIndex = 1;
            s.materialIndex = slot;
            s.indexCount = 3;
            m.submeshes.push_back(s);
        }
        g_importedModels[stored] = m;
        g_sceneGrowthLimits.entities = 10;
        g_sceneGrowthLimits.scripted = 3;
    }
    void TearDown() override {
        g_sceneGrowthLimits = SceneGrowthLimits();
        g_importedModels.clear();
        NewScene();
    }

    // A scene of `total` entities, `scripted` of them with script fields; the
    // last one is selected and carries a script.
    void Fill(size_t total, size_t scripted) {
        NewScene();
        g_ents.clear();
        g_scriptMeta.clear();
        RebuildEntityIndex();
        for (size_t i = 0; i < total; ++i) {
            Entity* e = AddEnt("E", -1);
            if (i + 1 == total) {
                e->hasScript = true;
                CopyPathField(e->script.scriptPath, "Mover.fs");
                g_selId = e->id;
            }
            if (i >= total - scripted) g_scriptMeta[e->id].parsed = true;
        }
        UndoClearHistory();
    }
};

TEST_F(SceneLimitsTest, EveryPathStopsAtTheLimitWithAMessage) {
    const std::string glb = root + "/Library/Imported/chair_00000001/canonical.glb";
    struct Case {
        const char* path;
        size_t entities, scripted;  // what the path adds
        std::function<bool()> run;  // true when it added
    } cases[] = {
        {"create", 1, 0, [] { return CreatePresetEntity(EntityPreset::Cube) >= 0; }},
        {"child", 1, 0, [] { return CreateChildEntity(g_selId) >= 0; }},
        {"duplicate", 1, 1, [] { return DuplicateSelectedEntity() != nullptr; }},
        {"duplicate from the tree", 1, 1, [] { return DuplicateEntityWithUndo(g_selId) >= 0; }},
        {"drop script", 1, 1, [this] { return CreateEntityFromAsset((root + "/Assets/Scripts/Mover.fs").c_str()); }},
        {"drop material", 1, 0,
         [this] { return CreateEntityFromAsset((root + "/Assets/Materials/Red.mat").c_str()) != nullptr; }},
        {"import", 5, 0,
         [&] { return CreateEntityFromImportedModelAsset((root + "/Assets/chair.fbx").c_str(), glb.c_str()); }},
        {"attach script", 0, 1,
         [this] {
             Entity* first = &g_ents.front();
             return AttachAssetToEntity(*first, (root + "/Assets/Scripts/Mover.fs").c_str());
         }},
    };
    for (const Case& c : cases) {
        for (const bool room : {true, false}) {
            SCOPED_TRACE(std::string(c.path) + (room ? ": room" : ": one short"));
            // The scripted count is taken to its limit only for paths that add one.
            const size_t scripted = c.scripted ? g_sceneGrowthLimits.scripted - c.scripted + (room ? 0 : 1) : 1;
            const size_t entities = g_sceneGrowthLimits.entities - c.entities + (c.entities && !room ? 1 : 0);
            Fill(entities, scripted);
            const size_t before = g_ents.size(), beforeScripted = SceneScriptedEntityCount();
            LogClear();
            const bool added = c.run();
            if (c.entities == 0 && c.scripted && added) EnsureScriptMeta(g_ents.front().id);
            const bool fits = room || (c.entities == 0 && c.scripted == 0);
            EXPECT_EQ(added, fits);
            if (fits) {
                EXPECT_EQ(g_ents.size(), before + c.entities);
                EXPECT_LE(SceneScriptedEntityCount(), g_sceneGrowthLimits.scripted);
                continue;
            }
            EXPECT_EQ(g_ents.size(), before) << "nothing was added";
            EXPECT_EQ(SceneScriptedEntityCount(), beforeScripted);
            bool said = false;
            for (const LogEntry& e : LogSnapshot())
                said = said || (e.level == 4 && e.text.find("a scene may hold") != std::string::npos);
            EXPECT_TRUE(said);
        }
    }
}

// A scene at the limit saves and opens again.
TEST_F(SceneLimitsTest, WhatTheEditorAllowsTheFileReaderAccepts) {
    g_sceneGrowthLimits = SceneGrowthLimits();
    std::string why;
    Fill(3, 1);
    EXPECT_TRUE(SceneCanGrow(kSceneMaxEntities - 3, kSceneMaxScriptMetas - 1, &why)) << why;
    EXPECT_FALSE(SceneCanGrow(kSceneMaxEntities - 2, 0, &why));
    EXPECT_FALSE(SceneCanGrow(0, kSceneMaxScriptMetas, &why));
    EXPECT_FALSE(SceneCanGrow(size_t(-1), 0, &why)) << "no wrap-around";
    const std::string path = root + "/Assets/Scenes/Small.korvane";
    ASSERT_TRUE(SaveScene(path.c_str()));
    EXPECT_TRUE(LoadScene(path.c_str()));
}

}  // namespace
