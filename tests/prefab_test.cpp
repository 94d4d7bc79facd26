// Prefabs without a window: making one from a subtree, placing instances
// (fresh ids, references remapped), overrides kept while the prefab file
// changes (in the open scene and in a scene loaded later), apply, revert,
// unpack and their undo, nested prefabs and refused cycles, and the bad
// files that leave instances as stored.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/PrefabFields.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/files/PrefabInstances.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/SceneEdits.h"
#include "editor/legacy/scene/SceneLimits.h"
#include "editor/legacy/scene/Undo.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::ReadAll;
using korvane::test::SameBytes;
using korvane::test::TempTree;

class Prefabs : public ::testing::Test {
protected:
    TempTree dir;
    std::string assets;

    void SetUp() override {
        korvane::test::ResetSceneModel();
        ASSERT_TRUE(SetProjectRoot(dir.path()));
        assets = dir / "Assets";
        dir.Mkdir("Assets/Prefabs");
        ClearPrefabCache();
        LogSetStderrMirror(false);
        LogClear();
        g_scenePath[0] = '\0';
    }
    void TearDown() override {
        korvane::test::ResetSceneModel();
        ClearPrefabCache();
        g_sceneGrowthLimits = SceneGrowthLimits();
        g_scenePath[0] = '\0';
        g_projectRoot[0] = '\0';
    }

    // A lamp: a root with a light child and a canvas child whose text element
    // points at the canvas.
    int32_t MakeLamp() {
        Entity* root = AddEnt("Lamp", -1);
        const int32_t r = root->id;
        root->transform.position = Vec3(5, 0, 0);
        Entity* bulb = AddEnt("Bulb", r);
        bulb->hasLight = true;
        bulb->light.intensity = 3.0f;
        bulb->transform.position = Vec3(0, 2, 0);
        const int32_t canvas = AddEnt("Canvas", r)->id;
        GetEnt(canvas)->hasCanvas = true;
        Entity* label = AddEnt("Label", canvas);
        label->hasUI = true;
        label->ui.canvasId = canvas;
        return r;
    }
    std::string SaveLamp(int32_t* rootOut = nullptr) {
        const int32_t r = MakeLamp();
        std::string written;
        EXPECT_TRUE(SaveEntityAsPrefab(r, assets + "/Prefabs", &written));
        if (rootOut) *rootOut = r;
        return written;
    }
    static Entity* Child(int32_t parent, const char* name) {
        Entity* p = GetEnt(parent);
        if (!p) return nullptr;
        for (int32_t c : p->children) {
            Entity* e = GetEnt(c);
            if (e && std::strcmp(e->name, name) == 0) return e;
            if (Entity* d = Child(c, name)) return d;
        }
        return nullptr;
    }
    static size_t Warnings(const std::string& needle) {
        size_t n = 0;
        for (const LogEntry& e : LogSnapshot()) n += e.level >= 3 && e.text.find(needle) != std::string::npos;
        return n;
    }
    // Changes the prefab file as another program would: text replaced.
    void RewriteFile(const std::string& abs, const std::string& from, const std::string& to) {
        std::string text = ReadAll(abs);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        std::string why;
        ASSERT_TRUE(WritePrefabText(abs, text, &why)) << why;
    }
    // An edit as the inspector records one.
    static void Edit(const std::function<void()>& f) {
        RecordUndoableEdit("Inspector Change", [&] {
            f();
            return true;
        });
    }
};

TEST_F(Prefabs, SaveAsPrefabWritesLocalIdsAndMakesTheSourceAnInstance) {
    AddEnt("Spacer", -1);  // scene ids no longer start at 1
    int32_t root = -1;
    const std::string path = SaveLamp(&root);
    EXPECT_EQ(path, assets + "/Prefabs/Lamp.prefab");
    const std::string text = ReadAll(dir / "Assets/Prefabs/Lamp.prefab");
    EXPECT_EQ(text.rfind("# Korvane Prefab v1\n", 0), 0u);
    EXPECT_NE(text.find("entity 1 \"Lamp\" -1"), std::string::npos) << text;
    EXPECT_NE(text.find("entity 4 \"Label\" 3"), std::string::npos) << text;
    EXPECT_EQ(text.find("scene_state"), std::string::npos);

    const Entity* r = GetEnt(root);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->hasPrefab);
    EXPECT_STREQ(r->prefab.path, "Prefabs/Lamp.prefab");
    EXPECT_EQ(r->prefab.link, 1);
    EXPECT_EQ(Child(root, "Label")->prefab.link, 4);

    // The name is taken: the next one is numbered; undo leaves the file.
    const int32_t other = MakeLamp();
    std::string second;
    ASSERT_TRUE(SaveEntityAsPrefab(other, assets + "/Prefabs", &second));
    EXPECT_EQ(second, assets + "/Prefabs/Lamp1.prefab");
    PerformUndo();
    EXPECT_FALSE(GetEnt(other)->hasPrefab);
    EXPECT_EQ(GetEnt(other)->prefab.link, -1);
}

TEST_F(Prefabs, InstancesGetFreshIdsAndTheirOwnReferences) {
    SaveLamp();
    const int32_t a = InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    const Vec3 at(1, 2, 3);
    const int32_t b = InstantiatePrefab(assets + "/Prefabs/Lamp.prefab", -1, &at);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(g_selId, b);
    EXPECT_TRUE(SameBytes(GetEnt(b)->transform.position, at));
    EXPECT_TRUE(SameBytes(GetEnt(a)->transform.position, Vec3(5, 0, 0)));
    for (int32_t root : {a, b}) {
        const Entity* canvas = Child(root, "Canvas");
        const Entity* label = Child(root, "Label");
        ASSERT_TRUE(canvas && label);
        EXPECT_EQ(label->ui.canvasId, canvas->id);
        EXPECT_EQ(label->prefab.link, 4);
        EXPECT_STREQ(GetEnt(root)->prefab.path, "Prefabs/Lamp.prefab");
    }
    EXPECT_NE(Child(a, "Label")->id, Child(b, "Label")->id);

    // Refused: not a prefab path, outside the project, over the limit.
    EXPECT_EQ(InstantiatePrefab("../Lamp.prefab", -1, nullptr), -1);
    EXPECT_EQ(InstantiatePrefab("Prefabs/Missing.prefab", -1, nullptr), -1);
    g_sceneGrowthLimits.entities = g_ents.size() + 3;
    const size_t before = g_ents.size();
    EXPECT_EQ(InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr), -1);
    EXPECT_EQ(g_ents.size(), before);
}

TEST_F(Prefabs, ChangesReachInstancesButNotTheirOverrides) {
    int32_t source = -1;
    const std::string file = SaveLamp(&source);
    const Vec3 at(9, 0, 0);
    const int32_t other = InstantiatePrefab("Prefabs/Lamp.prefab", -1, &at);
    // The user changes the bulb's light on one instance: an override.
    Edit([&] { Child(other, "Bulb")->light.intensity = 7.0f; });
    EXPECT_EQ(Child(other, "Bulb")->prefab.overrides, uint32_t(PrefabField_Light));
    EXPECT_EQ(Child(source, "Bulb")->prefab.overrides, 0u);

    // The file changes on disk: the bulb's name and light, and its position.
    RewriteFile(file, "\"Bulb\"", "\"Bright Bulb\"");
    RewriteFile(file, "transform 0 2 0", "transform 0 4 0");
    RewriteFile(file, "light 0 1 1 1 1 3 ", "light 0 1 1 1 1 11 ");
    g_sceneDirty = false;
    PollPrefabFiles(1000.0);
    EXPECT_TRUE(g_sceneDirty);
    const Entity* kept = Child(other, "Bright Bulb");
    const Entity* followed = Child(source, "Bright Bulb");
    ASSERT_TRUE(kept && followed);
    EXPECT_EQ(kept->light.intensity, 7.0f);
    EXPECT_EQ(followed->light.intensity, 11.0f);
    EXPECT_EQ(kept->transform.position.y, 4.0f);
    // The roots stay where they were placed.
    EXPECT_EQ(GetEnt(other)->transform.position.x, 9.0f);
    EXPECT_EQ(GetEnt(source)->transform.position.x, 5.0f);
}

TEST_F(Prefabs, OverridesAreStoredAndASceneLoadedLaterFollowsTheFile) {
    const std::string file = SaveLamp();
    const int32_t other = InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    Edit([&] {
        Child(other, "Bulb")->light.intensity = 7.0f;
        Child(other, "Label")->enabled = false;
    });
    const std::string scene = dir / "Assets/Level.korvane";
    ASSERT_TRUE(SaveScene(scene.c_str()));
    const std::string text = ReadAll(dir / "Assets/Level.korvane");
    EXPECT_NE(text.find("overrides light\n"), std::string::npos) << text;
    EXPECT_NE(text.find("overrides enabled\n"), std::string::npos);
    EXPECT_NE(text.find("prefablink 2\n"), std::string::npos);

    // The prefab changes while the scene is closed.
    NewScene();
    RewriteFile(file, "light 0 1 1 1 1 3 ", "light 0 0.5 1 1 1 4 ");
    RewriteFile(file, "\"Label\" 3 1", "\"Caption\" 3 1");
    ASSERT_TRUE(LoadScene(scene.c_str()));
    int32_t src = -1, inst = -1;
    for (const Entity& e : g_ents) {
        if (e.parent >= 0 || !e.hasPrefab) continue;
        (Child(e.id, "Bulb")->light.intensity == 7.0f ? inst : src) = e.id;
    }
    ASSERT_GE(src, 0);
    ASSERT_GE(inst, 0);
    EXPECT_EQ(Child(src, "Bulb")->light.intensity, 4.0f);
    EXPECT_EQ(Child(inst, "Bulb")->prefab.overrides, uint32_t(PrefabField_Light));
    // The renamed label: the name follows, the kept "enabled" stays.
    ASSERT_TRUE(Child(inst, "Caption"));
    EXPECT_FALSE(Child(inst, "Caption")->enabled);
    EXPECT_TRUE(Child(src, "Caption")->enabled);
}

TEST_F(Prefabs, ApplyRevertAndUnpackAreOneUndoStepEach) {
    int32_t source = -1;
    SaveLamp(&source);
    const int32_t other = InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    UndoClearHistory();

    // Apply: the change reaches the prefab and every instance.
    Edit([&] { Child(other, "Bulb")->light.intensity = 6.0f; });
    Edit([&] { AddEnt("Extra", Child(other, "Bulb")->id); });
    const size_t entsBefore = g_ents.size();
    ASSERT_TRUE(ApplyPrefabOverrides(other));
    EXPECT_EQ(Child(source, "Bulb")->light.intensity, 6.0f);
    ASSERT_TRUE(Child(source, "Extra"));
    EXPECT_EQ(g_ents.size(), entsBefore + 1);
    EXPECT_EQ(Child(other, "Bulb")->prefab.overrides, 0u);
    EXPECT_NE(ReadAll(dir / "Assets/Prefabs/Lamp.prefab").find("\"Extra\""), std::string::npos);
    EXPECT_EQ(GetEnt(other)->transform.position.x, 5.0f);

    // Revert: an override and an added entity go.
    Edit([&] { Child(other, "Bulb")->light.range = 99.0f; });
    Edit([&] { AddEnt("Stray", other); });
    const size_t undoDepth = g_undoStack.size();
    ASSERT_TRUE(RevertPrefabOverrides(other));
    EXPECT_EQ(g_undoStack.size(), undoDepth + 1);
    EXPECT_EQ(Child(other, "Bulb")->light.range, 12.0f);
    EXPECT_FALSE(Child(other, "Stray"));
    PerformUndo();
    EXPECT_EQ(Child(other, "Bulb")->light.range, 99.0f);
    EXPECT_TRUE(Child(other, "Stray"));
    PerformRedo();
    EXPECT_FALSE(Child(other, "Stray"));

    // Unpack: ordinary entities the prefab no longer reaches.
    ASSERT_TRUE(UnpackPrefabInstance(other));
    EXPECT_FALSE(GetEnt(other)->hasPrefab);
    EXPECT_EQ(Child(other, "Bulb")->prefab.link, -1);
    Edit([&] { Child(source, "Bulb")->light.intensity = 1.5f; });
    ASSERT_TRUE(ApplyPrefabOverrides(source));
    EXPECT_EQ(Child(other, "Bulb")->light.intensity, 6.0f);
    PerformUndo();  // the apply
    PerformUndo();  // the edit
    PerformUndo();  // the unpack
    EXPECT_TRUE(GetEnt(other)->hasPrefab);
    EXPECT_EQ(Child(other, "Bulb")->prefab.link, 2);
}

// The running editor shares unchanged records between undo steps by change
// marks. Propagation writes instances through the scene's space, not through
// GetEnt: undoing a later, unrelated edit must keep what it brought in, and
// redo must bring the revert's values back. Entities are read without GetEnt
// here, since a read through it would mark them too.
TEST_F(Prefabs, PropagationAndRevertSurviveUndoUnderChangeMarks) {
    struct StopFrames {
        ~StopFrames() { StopEntityEditFrames(); }
    } stop;
    int32_t source = -1;
    const std::string file = SaveLamp(&source);
    const int32_t other = InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    const int32_t bulb = Child(source, "Bulb")->id;
    const int32_t otherBulb = Child(other, "Bulb")->id;
    const int32_t marker = AddEnt("Marker", -1)->id;
    auto peek = [](int32_t id) -> const Entity& { return g_ents[size_t(g_entIdx.at(id))]; };
    UndoClearHistory();

    BeginEntityEditFrame();
    Edit([&] { GetEnt(marker)->transform.position.x = 1.0f; });
    BeginEntityEditFrame();
    Edit([&] { GetEnt(marker)->transform.position.x = 2.0f; });
    // Undo and redo capture and restore without the override notes, which
    // mark every linked entity: from here on only real writes mark them.
    BeginEntityEditFrame();
    PerformUndo();
    PerformRedo();
    BeginEntityEditFrame();
    RewriteFile(file, "light 0 1 1 1 1 3 ", "light 0 1 1 1 1 11 ");
    ForgetPrefabContent("Prefabs/Lamp.prefab");
    ASSERT_GT(PropagatePrefabChanges({"Prefabs/Lamp.prefab"}), 0u);
    ASSERT_EQ(peek(bulb).light.intensity, 11.0f);
    BeginEntityEditFrame();
    Edit([&] { GetEnt(marker)->transform.position.x = 3.0f; });
    BeginEntityEditFrame();
    PerformUndo();
    EXPECT_EQ(peek(marker).transform.position.x, 2.0f);
    EXPECT_EQ(peek(bulb).light.intensity, 11.0f);
    EXPECT_EQ(peek(otherBulb).light.intensity, 11.0f);

    // An override, then its revert as one step; undo and redo across frames.
    BeginEntityEditFrame();
    Edit([&] { GetEnt(otherBulb)->light.range = 99.0f; });
    BeginEntityEditFrame();
    ASSERT_TRUE(RevertPrefabOverrides(other));
    EXPECT_EQ(peek(otherBulb).light.range, 12.0f);
    BeginEntityEditFrame();
    PerformUndo();
    EXPECT_EQ(peek(otherBulb).light.range, 99.0f);
    BeginEntityEditFrame();
    PerformRedo();
    EXPECT_EQ(peek(otherBulb).light.range, 12.0f);
    EXPECT_EQ(peek(otherBulb).prefab.overrides, 0u);
    EXPECT_EQ(peek(otherBulb).light.intensity, 11.0f);
}

TEST_F(Prefabs, NestedPrefabsFollowTheInnerFileAndCyclesAreRefused) {
    int32_t lamp = -1;
    const std::string lampFile = SaveLamp(&lamp);
    const int32_t post = AddEnt("Post", -1)->id;
    ASSERT_TRUE(ReparentEntity(lamp, post));
    std::string postFile;
    ASSERT_TRUE(SaveEntityAsPrefab(post, assets + "/Prefabs", &postFile));
    const std::string postText = ReadAll(dir / "Assets/Prefabs/Post.prefab");
    EXPECT_NE(postText.find("prefab \"Prefabs/Lamp.prefab\""), std::string::npos) << postText;

    const int32_t placed = InstantiatePrefab("Prefabs/Post.prefab", -1, nullptr);
    ASSERT_GE(placed, 0);
    EXPECT_EQ(PrefabInstanceRootOf(OpenSceneSpace(), Child(placed, "Bulb")->id), placed);

    // The inner prefab changes on disk: both posts follow.
    RewriteFile(lampFile, "light 0 1 1 1 1 3 ", "light 0 1 1 1 1 8 ");
    PollPrefabFiles(2000.0);
    EXPECT_EQ(Child(placed, "Bulb")->light.intensity, 8.0f);
    EXPECT_EQ(Child(post, "Bulb")->light.intensity, 8.0f);

    // The lamp made to hold a post: a cycle, refused with a message naming it.
    std::string lampText = ReadAll(dir / "Assets/Prefabs/Lamp.prefab");
    lampText += "entity 50 \"Loop\" 1 1 1\ntransform 0 0 0 0 0 0 1 1 1\nprefab \"Prefabs/Post.prefab\"\nprefablink 1\nend\n";
    std::string why;
    ASSERT_TRUE(WritePrefabText(lampFile, lampText, &why));
    ClearPrefabCache();
    bool cycle = false;
    EXPECT_FALSE(LoadPrefabContent("Prefabs/Post.prefab", &why, &cycle));
    EXPECT_TRUE(cycle);
    EXPECT_NE(why.find("contain itself"), std::string::npos) << why;
    const size_t before = g_ents.size();
    EXPECT_EQ(InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr), -1);
    EXPECT_EQ(g_ents.size(), before);
    EXPECT_GE(Warnings("contain itself"), 1u);
}

TEST_F(Prefabs, BrokenOrMissingFilesLeaveInstancesAsStoredWithOneWarning) {
    const std::string file = SaveLamp();
    for (int i = 0; i < 3; ++i) InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    const std::string scene = dir / "Assets/Level.korvane";
    ASSERT_TRUE(SaveScene(scene.c_str()));
    const size_t count = g_ents.size();

    struct Case {
        const char* what;
        std::string text;  // empty: the file removed
    };
    const Case cases[] = {
        {"missing file", ""},
        {"no prefab header", "# Korvane Scene v3\nentity 1 \"X\" -1 1 1\nend\n"},
        {"no entity", "# Korvane Prefab v1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPrefabCache();
        if (c.text.empty()) std::remove(file.c_str());
        else dir.Write("Assets/Prefabs/Lamp.prefab", c.text);
        LogClear();
        ASSERT_TRUE(LoadScene(scene.c_str()));
        EXPECT_EQ(g_ents.size(), count);
        EXPECT_EQ(Warnings("Prefabs/Lamp.prefab"), 1u);
    }
}

TEST_F(Prefabs, APrefabGrownPastTheSceneLimitLeavesInstancesAsTheyAre) {
    const std::string file = SaveLamp();
    InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    const size_t count = g_ents.size();
    g_sceneGrowthLimits.entities = count + 1;  // room for one more, not two
    std::string text = ReadAll(file);
    text += "entity 20 \"A\" 1 1 1\nend\nentity 21 \"B\" 1 1 1\nend\n";
    std::string why;
    ASSERT_TRUE(WritePrefabText(file, text, &why));
    LogClear();
    PollPrefabFiles(3000.0);
    EXPECT_EQ(g_ents.size(), count);
    EXPECT_EQ(Warnings("Prefabs/Lamp.prefab"), 1u) << "one warning for both instances";
    // Room made: both follow.
    g_sceneGrowthLimits = SceneGrowthLimits();
    EXPECT_EQ(PropagatePrefabChanges({"Prefabs/Lamp.prefab"}), 2u);
    EXPECT_EQ(g_ents.size(), count + 4);
}

TEST_F(Prefabs, APrefabOpenedAsASceneIsSavedBackAndInstancesFollowOnLoad) {
    const std::string file = SaveLamp();
    InstantiatePrefab("Prefabs/Lamp.prefab", -1, nullptr);
    const std::string scene = dir / "Assets/Level.korvane";
    ASSERT_TRUE(SaveScene(scene.c_str()));

    // Edited as its own scene: the bulb removed, a base added.
    ASSERT_TRUE(LoadScene(file.c_str()));
    for (const Entity& e : g_ents) {
        if (std::strcmp(e.name, "Bulb") == 0) {
            RemoveEnt(e.id);
            break;
        }
    }
    AddEnt("Base", 1);
    ASSERT_TRUE(SaveScene(file.c_str()));
    EXPECT_EQ(ReadAll(file).rfind("# Korvane Prefab v1\n", 0), 0u);
    // Two roots cannot be saved as a prefab; the file stays.
    AddEnt("Second Root", -1);
    EXPECT_FALSE(SaveScene(file.c_str()));
    EXPECT_EQ(ReadAll(file).find("Second Root"), std::string::npos);

    ASSERT_TRUE(LoadScene(scene.c_str()));
    size_t roots = 0;
    for (const Entity& e : g_ents) {
        if (e.parent >= 0) continue;
        ++roots;
        EXPECT_FALSE(Child(e.id, "Bulb"));
        EXPECT_TRUE(Child(e.id, "Base"));
        EXPECT_TRUE(Child(e.id, "Label"));
    }
    EXPECT_EQ(roots, 2u);
}

}  // namespace
