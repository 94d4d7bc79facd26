// Asset classification and drops: the extension predicates, project files
// dropped into the scene or onto an entity (paths stored Assets-relative),
// and files and folders copied in from the desktop without replacing
// anything, following links or copying a folder into itself.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editor/assets/import/AssetDrops.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"
#include "tests/support/ImportFixtures.h"
#include "tests/support/TempTree.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary tree with a project under Proj, set as the root. The browser
// folder, entities, selection and log are cleared so that log checks see only this test's lines.
class AssetDropsTest : public ::testing::Test {
protected:
    TempTree t;
    std::string root, assets;

    void SetUp() override {
        root = MakeImportProject(t / "Proj");
        assets = root + "/Assets";
        ASSERT_TRUE(SetProjectRoot(root));
        g_projectBrowserCurrentDir[0] = '\0';
        g_ents.clear();
        RebuildEntityIndex();
        // Gives the selection checks later in the tests a known starting value.
        g_selId = -1;
        LogClear();
    }
    void TearDown() override {
        // Resets the import job so a background import started by one test does not carry into the
        // next.
        ResetModelImportJob();
        g_projectBrowserCurrentDir[0] = '\0';
    }
    // Builds the count-and-pointer list the drop handler takes; the pointers borrow from the
    // strings in the initializer list, which live until the call returns.
    void Drop(std::initializer_list<std::string> paths) {
        std::vector<const char*> list;
        for (const std::string& p : paths) list.push_back(p.c_str());
        HandleExternalFileDrop(int(list.size()), list.data());
    }
};

}  // namespace

// The extension must match in case: "Model.GLB" and "i.PNG" match nothing. "dir.obj/readme" shows
// that only the last path component's extension counts. An empty path matches nothing. A scene
// asset is exactly a mesh, script or material.
TEST(AssetKinds, PredicatesByCaseSensitiveExtension) {
    struct Row {
        const char* path;
        bool mesh, script, material, image, audio, pdf, text;
    } const rows[] = {
        {"a.obj", true, false, false, false, false, false, false},
        {"a.blend", true, false, false, false, false, false, false},
        {"a.gltf", true, false, false, false, false, false, false},
        {"Model.GLB", false, false, false, false, false, false, false},
        {"p.fs", false, true, false, false, false, false, true},
        {"p.py", false, true, false, false, false, false, true},
        {"m.mat", false, false, true, false, false, false, true},
        {"i.webp", false, false, false, true, false, false, false},
        {"i.PNG", false, false, false, false, false, false, false},
        {"s.ogg", false, false, false, false, true, false, false},
        {"d.pdf", false, false, false, false, false, true, false},
        {"n.md", false, false, false, false, false, false, true},
        {"s.korvane", false, false, false, false, false, false, true},
        {"x.glsl", false, false, false, false, false, false, true},
        {"dir.obj/readme", false, false, false, false, false, false, false},
        {"", false, false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsMeshAsset(r.path), r.mesh) << r.path;
        EXPECT_EQ(IsScriptAsset(r.path), r.script) << r.path;
        EXPECT_EQ(IsMaterialAsset(r.path), r.material) << r.path;
        EXPECT_EQ(IsImageAsset(r.path), r.image) << r.path;
        EXPECT_EQ(IsAudioAsset(r.path), r.audio) << r.path;
        EXPECT_EQ(IsPdfAsset(r.path), r.pdf) << r.path;
        EXPECT_EQ(IsPreviewTextAsset(r.path), r.text) << r.path;
        EXPECT_EQ(IsSceneAsset(r.path), r.mesh || r.script || r.material) << r.path;
    }
}

// With a.png and a_1.png taken, a.png becomes a_2.png. The suffix goes before the last extension,
// so a free "x.tar.gz" stays as it is. Names with no extension, and dot-files, get the suffix at
// the end (.env becomes .env_1). An empty name or ".." becomes ImportedAsset. The dangling
// link.txt still counts as taken and gives link_1.txt.
TEST_F(AssetDropsTest, UniqueDestinationNames) {
    t.Write("d/a.png", "");
    t.Write("d/a_1.png", "");
    t.Write("d/.env", "");
    t.Write("d/noext", "");
    symlink("/nonexistent", (t / "d/link.txt").c_str());
    struct Row {
        const char* name;
        const char* expected;
    } const rows[] = {
        {"a.png", "a_2.png"},   {"b.png", "b.png"},       {".env", ".env_1"}, {"noext", "noext_1"},
        {"", "ImportedAsset"},  {"..", "ImportedAsset"},  {"link.txt", "link_1.txt"},
        {"x.tar.gz", "x.tar.gz"},
    };
    char out[1024];
    for (const Row& r : rows) {
        ASSERT_TRUE(UniqueDestinationPath((t / "d").c_str(), r.name, out, sizeof out)) << r.name;
        EXPECT_EQ(std::string(out), t / "d" + "/" + r.expected) << r.name;
    }
    // The path does not fit in 8 bytes: the call fails and leaves an empty string, not a cut path.
    char tiny[8];
    EXPECT_FALSE(UniqueDestinationPath((t / "d").c_str(), "b.png", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");

    // Every numbered candidate taken: refused, never the last one reused.
    const std::string full = t.Mkdir("full");
    t.Write("full/f.txt", "");
    // Creates f_1 up to f_kMaxUniqueNameSuffix, so f.txt has no free candidate left. The drop into
    // that folder must then log a failure and no summary line.
    for (int i = 1; i <= kMaxUniqueNameSuffix; ++i) std::ofstream(full + "/f_" + std::to_string(i) + ".txt");
    EXPECT_FALSE(UniqueDestinationPath(full.c_str(), "f.txt", out, sizeof out));
    const std::string src = t.Write("desk/f.txt", "new");
    std::snprintf(g_projectBrowserCurrentDir, sizeof g_projectBrowserCurrentDir, "%s", full.c_str());
    Drop({src});
    EXPECT_TRUE(LogHas("Failed to add external file: " + src));
    EXPECT_FALSE(LogHas("Imported 1 external item into Project Browser"));
    // The numbered file still holds no bytes, so the drop wrote into none of the taken names.
    EXPECT_EQ(ReadAll(full + "/f_9999.txt"), "") << "nothing overwritten";
}

// photo.png already exists, so the copy lands at photo_1.png. notes.txt is given mode 0750 to
// check that its permission bits are copied. The list of dropped items holds the destinations in
// drop order.
TEST_F(AssetDropsTest, DesktopFilesAreCopiedUnderFreeNames) {
    const std::string a = t.Write("desk/photo.png", "P1");
    const std::string b = t.Write("desk/notes.txt", "N");
    chmod(b.c_str(), 0750);
    t.Write("Proj/Assets/photo.png", "old");
    Drop({a, b});
    EXPECT_TRUE(LogHas("Imported 2 external items into Project Browser"));
    EXPECT_EQ(ReadAll(assets + "/photo.png"), "old") << "the existing file stays";
    EXPECT_EQ(ReadAll(assets + "/photo_1.png"), "P1");
    EXPECT_TRUE(LogHas("Added file to project: " + assets + "/photo_1.png"));
    struct stat st;
    ASSERT_EQ(stat((assets + "/notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(g_lastExternalDropItems, (std::vector<std::string>{assets + "/photo_1.png", assets + "/notes.txt"}));

    // Clearing the flag first shows that the drop itself turns the assets panel on. The same file
    // dropped again takes the next free name, photo_2.png.
    g_showAssets = false;
    LogClear();
    Drop({a});
    EXPECT_TRUE(LogHas("Imported 1 external item into Project Browser"));
    EXPECT_TRUE(g_showAssets);
    EXPECT_EQ(ReadAll(assets + "/photo_2.png"), "P1");

    // Into the folder the project browser shows.
    const std::string models = t.Mkdir("Proj/Assets/Models");
    // The browser's current folder, when set, becomes the destination in place of Assets.
    std::snprintf(g_projectBrowserCurrentDir, sizeof g_projectBrowserCurrentDir, "%s", models.c_str());
    Drop({b});
    EXPECT_EQ(ReadAll(models + "/notes.txt"), "N");

    LogClear();
    // A missing source logs its own line; with no items copied, no summary line appears.
    Drop({t / "desk/missing.obj"});
    EXPECT_TRUE(LogHas("External drop missing: " + (t / "desk/missing.obj")));
    EXPECT_FALSE(LogHas("Imported 0 external items into Project Browser"));

    // A running game's project is its bundle: a drop adds nothing to it.
    g_gameBuild = true;
    LogClear();
    Drop({a});
    // The flag is cleared before the checks, so a failing check does not leave later code running
    // as a game build.
    g_gameBuild = false;
    EXPECT_TRUE(LogSnapshot().empty());
    EXPECT_FALSE(fs::exists(models + "/photo.png"));

    // Without an open project nothing happens.
    g_projectRoot[0] = '\0';
    LogClear();
    Drop({a});
    EXPECT_TRUE(LogSnapshot().empty());
}

// Pack already exists in Assets, so the copy becomes Pack_1. Hidden files, links to files and
// links to folders are all left out, and the link to a file is named in the log.
TEST_F(AssetDropsTest, FoldersCopyWithoutLinksOrHiddenFiles) {
    t.Write("desk/Pack/a.txt", "A");
    t.Write("desk/Pack/sub/b.txt", "B");
    t.Write("desk/Pack/.hidden", "H");
    const std::string secret = t.Write("secret/key.txt", "S");
    symlink(secret.c_str(), (t / "desk/Pack/link.txt").c_str());
    symlink((t / "secret").c_str(), (t / "desk/Pack/linkdir").c_str());
    t.Mkdir("Proj/Assets/Pack");
    Drop({t / "desk/Pack"});
    const std::string dst = assets + "/Pack_1";
    EXPECT_TRUE(LogHas("Imported 1 external item into Project Browser"));
    EXPECT_TRUE(LogHas("Added folder to project: " + dst));
    EXPECT_EQ(ReadAll(dst + "/a.txt"), "A");
    EXPECT_EQ(ReadAll(dst + "/sub/b.txt"), "B");
    EXPECT_FALSE(Exists(dst + "/.hidden"));
    EXPECT_FALSE(Exists(dst + "/link.txt"));
    EXPECT_FALSE(Exists(dst + "/linkdir"));
    EXPECT_TRUE(LogHas("Skipped symbolic link: " + (t / "desk/Pack/link.txt")));

    // A folder dropped into itself (or its own subfolder) is refused.
    LogClear();
    // With the browser inside Pack_1/sub, dropping Pack_1 would put the folder inside its own
    // copy, so it is refused and nothing is created.
    std::snprintf(g_projectBrowserCurrentDir, sizeof g_projectBrowserCurrentDir, "%s", (dst + "/sub").c_str());
    Drop({dst});
    EXPECT_TRUE(LogHas("Cannot copy a folder into itself: " + dst));
    EXPECT_FALSE(Exists(dst + "/sub/Pack_1"));

    // The file system's root holds the project too: dropping it copies nothing.
    LogClear();
    // The project lies under "/", so dropping the root counts as copying a folder into itself.
    Drop({"/"});
    EXPECT_TRUE(LogHas("Cannot copy a folder into itself: /"));
}

// A dropped script makes an entity named after the file stem, stores the path relative to Assets
// and selects the entity. TryOpenScript turns that stored path back into the full one.
TEST_F(AssetDropsTest, SceneDropsStoreAssetsRelativePaths) {
    const std::string script = t.Write("Proj/Assets/Scripts/player.fs", "return function(self, dt) end\n");
    Entity* e = CreateEntityFromAsset(script.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "player");
    EXPECT_TRUE(e->hasScript);
    EXPECT_STREQ(e->script.scriptPath, "Scripts/player.fs");
    EXPECT_EQ(g_selId, e->id);
    char found[1024];
    ASSERT_TRUE(TryOpenScript(e->script.scriptPath, found, sizeof found));
    EXPECT_EQ(std::string(found), assets + "/Scripts/player.fs");

    Material m;
    m.baseColor = Vec4(0.25f, 0.5f, 0.75f, 1);
    const std::string mat = assets + "/Materials/Rock.mat";
    fs::create_directories(assets + "/Materials");
    ASSERT_TRUE(SaveMaterialAsset(m, mat.c_str()));
    // The entity takes the values saved in the file, shown by the base colour's blue channel read
    // back as 0.75.
    Entity* me = CreateEntityFromAsset(mat.c_str());
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->hasMaterial);
    EXPECT_STREQ(me->material.path, "Materials/Rock.mat");
    EXPECT_FLOAT_EQ(me->material.baseColor.z, 0.75f);

    // Model.GLB is no mesh because of its uppercase extension, yet it still yields an entity,
    // named "Asset"; an empty path yields none.
    Entity* other = CreateEntityFromAsset((assets + "/Model.GLB").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->name, "Asset");
    EXPECT_EQ(CreateEntityFromAsset(""), nullptr);

    // A path that does not fit the field is refused, never cut.
    const std::string deep = assets + "/" + std::string(300, 'd') + ".fs";
    Entity target;
    CopyTextField(target.name, "Hero");
    EXPECT_FALSE(AttachAssetToEntity(target, deep.c_str()));
    EXPECT_FALSE(target.hasScript);
    EXPECT_STREQ(target.script.scriptPath, "");

    EXPECT_TRUE(AttachAssetToEntity(target, script.c_str()));
    EXPECT_TRUE(LogHas("Script linked to Hero: " + script));
    EXPECT_STREQ(target.script.scriptPath, "Scripts/player.fs");
    EXPECT_TRUE(AttachAssetToEntity(target, mat.c_str()));
    EXPECT_TRUE(LogHas("Material linked to Hero: " + mat));
    // A text file is not attachable. A missing material fails and keeps the material path set
    // before.
    EXPECT_FALSE(AttachAssetToEntity(target, (assets + "/notes.txt").c_str()));
    EXPECT_FALSE(AttachAssetToEntity(target, (assets + "/Missing.mat").c_str())) << "unreadable: nothing changes";
    EXPECT_STREQ(target.material.path, "Materials/Rock.mat");

    // A glTF file attaches as the whole model; the material stays.
    const std::string gltf = t.Write("Proj/Assets/Models/crate.glb", TwoMaterialCubeGlb());
    // A .glb attaches as a custom mesh with an Assets-relative model path; importedNode -1 stands
    // for the whole model, and the existing material flag stays set.
    EXPECT_TRUE(AttachAssetToEntity(target, gltf.c_str()));
    EXPECT_TRUE(LogHas("Mesh linked to Hero: " + gltf));
    EXPECT_TRUE(target.hasMesh);
    EXPECT_EQ(target.mesh.shape, MeshShape_Custom);
    EXPECT_STREQ(target.mesh.modelPath, "Models/crate.glb");
    EXPECT_EQ(target.mesh.importedNode, -1);
    EXPECT_TRUE(target.hasMaterial);
}

TEST_F(AssetDropsTest, HeavyModelsStartTheBackgroundImport) {
    // The environment points the Blender tool at a path that does not exist, so the background
    // import of the .blend file ends in failure. Creating from it returns no entity, selects
    // nothing and marks the job as one that creates an entity. The loop then pumps at most 100
    // updates until the job stops running.
    EnvGuard blender("KORVANE_BLENDER", (t.path() + "/no-blender-here").c_str());
    const std::string blend = t.Write("Proj/Assets/level.blend", "BLENDER");
    const int32_t before = g_selId;
    EXPECT_EQ(CreateEntityFromAsset(blend.c_str()), nullptr);
    EXPECT_EQ(g_selId, before) << "nothing is selected until it finishes";
    EXPECT_TRUE(g_ents.empty());
    EXPECT_TRUE(LogHas("Import started in background: " + blend));
    EXPECT_TRUE(g_modelImportJob.createEntity);
    ShutdownModelImportJob();
    for (int i = 0; i < 100 && ModelImportRunning(); ++i) UpdateAsyncModelImportJob();
    EXPECT_TRUE(LogHas("Background model import failed: " + blend));

    Entity target;
    CopyTextField(target.name, "Crate");
    const std::string fbx = t.Write("Proj/Assets/crate.fbx", "FBX");
    // Attaching an .fbx returns false at once and logs that the import runs in the background;
    // this job does not create an entity.
    EXPECT_FALSE(AttachAssetToEntity(target, fbx.c_str()));
    EXPECT_TRUE(LogHas("Mesh import is running in background. Attach after it finishes: " + fbx));
    EXPECT_FALSE(g_modelImportJob.createEntity);
    EXPECT_FALSE(target.hasMesh);
}
