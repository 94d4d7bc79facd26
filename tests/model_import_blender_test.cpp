// Conversions through the real Blender (Debian's blender package, found on
// PATH unless KORVANE_BLENDER names it): an OBJ + MTL cube in the FAST
// profile, a .blend and an .fbx that Blender itself writes in the set-up, a
// corrupt .fbx, source paths that would inject Python, and the headless
// `korvane --import` command on a small project.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor/assets/gltf/GltfLoader.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ImportJson.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "tests/support/ImportFixtures.h"
#include "tests/support/Process.h"
#include "tests/support/TempTree.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// The .blend and .fbx the set-up has Blender write: a bevelled cube with a
// noise material and a text object.
const char* const kMakeModelsScript = R"PY(
import bpy, sys
blend, fbx = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=2)
cube = bpy.context.active_object
cube.name = "Crate"
material = bpy.data.materials.new("Noisy")
material.use_nodes = True
noise = material.node_tree.nodes.new("ShaderNodeTexNoise")
material.node_tree.links.new(noise.outputs["Color"], material.node_tree.nodes["Principled BSDF"].inputs["Base Color"])
cube.data.materials.append(material)
cube.modifiers.new("Bevel", "BEVEL")
bpy.ops.object.text_add(location=(0, 3, 0))
bpy.ops.wm.save_as_mainfile(filepath=blend)
bpy.ops.export_scene.fbx(filepath=fbx)
)PY";

// Each test gets a fresh temporary project that is set as the project root, while the
// Blender-written models are shared by the whole suite and made only when missing.
class BlenderImport : public ::testing::Test {
protected:
    TempTree t;
    std::string root;
    // Guards that unset every import setting and KORVANE_FORCE_REIMPORT for the test's lifetime,
    // so the caller's environment neither changes the conversion nor forces it; held by pointer so
    // no guard is moved when the vector grows.
    std::vector<std::unique_ptr<EnvGuard>> env;

    // Made once per build folder (each test runs in a process of its own).
    static inline const std::string s_models = std::string(KORVANE_BINARY_DIR) + "/test_models/blender";

    static void SetUpTestSuite() {
        // When both outputs exist Blender is not run at all; checking both means a run that
        // stopped after writing the .blend is redone.
        if (fs::exists(s_models + "/made.blend") && fs::exists(s_models + "/made.fbx")) return;
        fs::create_directories(s_models);
        const std::string script = s_models + "/make_models.py";
        std::ofstream(script) << kMakeModelsScript;
        // Runs Blender through /usr/bin/env so that a bare name from BlenderExecutable is looked
        // up on PATH; --python-exit-code 1 turns a Python error in the script into exit status 1,
        // and the text after -- reaches the script as its two output paths.
        const ProcessResult r =
            RunProcess({"/usr/bin/env", BlenderExecutable(), "-b", "--factory-startup", "--python-exit-code", "1",
                        "--python", script, "--", s_models + "/made.blend", s_models + "/made.fbx"},
                       {{}, "", 120});
        ASSERT_EQ(r.exitCode, 0) << "Blender is needed (scripts/setup-deps.sh installs it)\n" << r.out << r.err;
    }
    // Returns the path of a made model; only corrupt.fbx is written here, anew on every call, into
    // the shared models folder.
    static std::string Model(const char* name) {
        if (std::string(name) != "corrupt.fbx") return s_models + "/" + name;
        // An FBX header followed by noise.
        std::string corrupt = std::string("Kaydara FBX Binary  \0\x1a\0", 23);
        // Deterministic filler: byte i is the low 8 bits of i times 7919, so i = 1 gives 239 (7919
        // = 30 x 256 + 239); every call writes the same 3023-byte file.
        for (int i = 0; i < 3000; ++i) corrupt += char((i * 7919) & 0xff);
        std::ofstream(s_models + "/corrupt.fbx", std::ios::binary) << corrupt;
        return s_models + "/corrupt.fbx";
    }

    // The settings are unset before the project is made, so neither the project files nor the
    // conversion see values from the caller's environment; the conversions below all run inside
    // this project.
    void SetUp() override {
        for (const char* name : kImportSettingNames) env.push_back(std::make_unique<EnvGuard>(name, nullptr));
        env.push_back(std::make_unique<EnvGuard>("KORVANE_FORCE_REIMPORT", nullptr));
        root = MakeImportProject(t / "Proj");
        ASSERT_TRUE(SetProjectRoot(root));
    }

    // Converts synchronously with the request built for this project, so the result, the cache
    // folder and the log are all in place when it returns.
    ModelConversionResult Convert(const std::string& src) {
        return RunModelConversion(MakeModelConversionRequest(root, src));
    }
    // The progress file sits in the source's cache folder; JsonStringValue and JsonFloatValue read
    // its stage and progress keys.
    std::string Progress(const std::string& src) {
        return ReadAll(ImportCacheDirIn(root, src) + "/blender_import_progress.json");
    }
    // Creates the destination folders first and overwrites an existing copy, so a test can copy
    // the same model into the project more than once.
    static std::string Copy(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }
};

}  // namespace

TEST_F(BlenderImport, ObjCubeWithTwoMaterialsInTheFastProfile) {
    WriteObjCube(root + "/Assets", "cube");
    const std::string src = root + "/Assets/cube.obj";
    const ModelConversionResult r = Convert(src);
    ASSERT_TRUE(r.ok) << r.error << "\n" << ReadAll(r.logPath);
    // The progress file must end at stage Complete with progress 1.
    EXPECT_EQ(JsonStringValue(Progress(src), "stage", ""), "Complete");
    EXPECT_FLOAT_EQ(JsonFloatValue(Progress(src), "progress", 0), 1.0f);
    const std::string dir = ImportCacheDirIn(root, src);
    EXPECT_TRUE(fs::exists(dir + "/blender_material_manifest.json"));
    // A successful run leaves a material manifest and no crash report.
    EXPECT_FALSE(fs::exists(dir + "/blender_import_crash_report.json"));

    ImportedModel model;
    GltfLoadOptions options;
    // The GLB is loaded on the CPU only, without writing project assets, just to count its
    // materials and vertices.
    options.writeProjectAssets = false;
    GltfMessages messages;
    ASSERT_TRUE(LoadImportedGLTFModelCpu(r.glb.c_str(), model, options, messages));
    // The default slot comes first, so the OBJ's two named materials sit at indexes 1 and 2 in
    // file order.
    ASSERT_EQ(model.materials.size(), 3u) << "the default slot, Red and Blue";
    EXPECT_STREQ(model.materials[1].name, "Red");
    EXPECT_STREQ(model.materials[2].name, "Blue");
    // Twelve triangles of three vertices each make 36.
    EXPECT_EQ(model.vertices.size(), 36u) << "twelve triangles";
    // The second request is a cache hit.
    EXPECT_TRUE(Convert(src).cached);
}

TEST_F(BlenderImport, BlendAndFbxWrittenByBlenderConvert) {
    // Both files come from SetUpTestSuite; each is copied under Assets/Models so its cache folder
    // lies inside this test's project.
    for (const char* name : {"made.blend", "made.fbx"}) {
        const std::string src = Copy(Model(name), root + "/Assets/Models/" + name);
        const ModelConversionResult r = Convert(src);
        ASSERT_TRUE(r.ok) << name << ": " << r.error << "\n" << ReadAll(r.logPath);
        const GltfValidation v = ValidateImportedGLTF(r.glb.c_str());
        EXPECT_TRUE(v.ok) << v.message;
        // The set-up script adds a cube and a text object, so at least two nodes must reach the
        // GLB.
        EXPECT_GE(v.nodes, 2u) << name << ": the cube and the text";
        EXPECT_EQ(JsonStringValue(Progress(src), "stage", ""), "Complete");
    }
}

TEST_F(BlenderImport, CorruptFbxFailsWithACrashReport) {
    const std::string src = Copy(Model("corrupt.fbx"), root + "/Assets/corrupt.fbx");
    const ModelConversionResult r = Convert(src);
    EXPECT_FALSE(r.ok);
    // The error text is compared exactly; Blender's status 1 comes from the failing script under
    // --python-exit-code 1.
    EXPECT_EQ(r.error, "Blender exited with status 1");
    EXPECT_EQ(JsonStringValue(Progress(src), "stage", ""), "Failed");
    const std::string dir = ImportCacheDirIn(root, src);
    // The crash report names the source path the conversion failed on.
    const std::string report = ReadAll(dir + "/blender_import_crash_report.json");
    EXPECT_EQ(JsonStringValue(report, "source", ""), src);
    // Neither the GLB nor the signature exists after a failure, so the cache never reports this
    // source as ready.
    EXPECT_FALSE(fs::exists(dir + "/canonical.glb"));
    EXPECT_FALSE(fs::exists(dir + "/canonical.importsig"));
    // The Python traceback of the failed import reaches the model's own log.
    EXPECT_NE(ReadAll(r.logPath).find("Traceback"), std::string::npos);
}

TEST_F(BlenderImport, SourcePathsNeverBecomePython) {
    // The first name mixes a double quote, an apostrophe, a backslash, a newline and multibyte
    // UTF-8; the second closes a string and appends a Python statement that would create PWNED in
    // the working folder if it ran as code.
    const char* names[] = {
        "q\"uote's \\back\nline \xC3\xA9\xE6\xBC\xA2",
        "x\"; import os; open(\"PWNED\", \"w\") #",
    };
    for (const char* name : names) {
        WriteObjCube(root + "/Assets", name);
        const std::string src = root + "/Assets/" + name + ".obj";
        const ModelConversionResult r = Convert(src);
        EXPECT_TRUE(r.ok) << name << ": " << r.error << "\n" << ReadAll(r.logPath);
        // The source path written back into the progress file must equal the path given, byte for
        // byte.
        EXPECT_EQ(JsonStringValue(Progress(src), "source", ""), src);
        EXPECT_FALSE(fs::exists(ImportCacheDirIn(root, src) + "/PWNED")) << name;
    }
    // PWNED is looked for in each cache folder above and here in the process's working folder.
    EXPECT_FALSE(fs::exists("PWNED"));
}

// A .blend whose texture is packed into it (as Blender writes it here, in a
// centimetre scene) keeps its texture; a texture whose file is gone gives
// one warning naming it; the units give the default scale.
TEST_F(BlenderImport, PackedImagesAreKeptAndMissingTexturesNamed) {
    // The .blend is made inside the project's Assets, so the conversion below treats it like any
    // other project model.
    const std::string blend = root + "/Assets/painted.blend";
    const std::string script = t.Write("make_painted.py", R"PY(
import bpy, sys
out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.context.scene.unit_settings.system = "METRIC"
bpy.context.scene.unit_settings.scale_length = 0.01
def textured(name, image, x):
    bpy.ops.mesh.primitive_plane_add(size=100, location=(x, 0, 0))
    plane = bpy.context.active_object
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    node = material.node_tree.nodes.new("ShaderNodeTexImage")
    node.image = image
    material.node_tree.links.new(node.outputs["Color"], material.node_tree.nodes["Principled BSDF"].inputs["Base Color"])
    plane.data.materials.append(material)
red = bpy.data.images.new("Brick", 4, 4)
red.pixels = [0.8, 0.1, 0.1, 1.0] * 16
red.pack()
red.filepath = "//textures/brick.png"  # where it was once; packed, it needs no file
gone = bpy.data.images.new("Moss", 4, 4)
gone.source = "FILE"
gone.filepath = "//textures/moss.png"
textured("Wall", red, 0)
textured("Ground", gone, 150)
bpy.ops.wm.save_as_mainfile(filepath=out)
)PY");
    // Runs the script above in Blender to save the painted scene; the same flags as SetUpTestSuite
    // make a script error fail the assertion.
    const ProcessResult made = RunProcess(
        {"/usr/bin/env", BlenderExecutable(), "-b", "--factory-startup", "--python-exit-code", "1", "--python", script,
         "--", blend},
        {{}, "", 120});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    const ModelConversionResult r = Convert(blend);
    ASSERT_TRUE(r.ok) << r.error << "\n" << ReadAll(r.logPath);
    // Only the missing texture warns: the packed one, whose path also names no existing file, must
    // not.
    ASSERT_EQ(r.warnings.size(), 1u) << ReadAll(r.logPath);
    EXPECT_NE(r.warnings[0].find("texture not found: Moss"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("moss.png"), std::string::npos) << r.warnings[0];
    const std::string dir = ImportCacheDirIn(root, blend);
    // The scene's scale_length of 0.01 is recorded in the kept settings as the unit scale.
    EXPECT_NE(ReadAll(dir + "/import.settings").find("unit_scale = 0.01"), std::string::npos)
        << ReadAll(dir + "/import.settings");

    ImportedModel model;
    GltfLoadOptions options;
    options.writeProjectAssets = false;
    GltfMessages messages;
    ASSERT_TRUE(LoadImportedGLTFModelCpu(r.glb.c_str(), model, options, messages));
    // The packed image travels inside the GLB as the wall's base colour.
    bool wallImage = false;
    // Each embedded image names the material it belongs to; the check passes if any of them
    // belongs to Wall.
    for (const ImportedEmbeddedImage& e : model.embeddedImages)
        wallImage = wallImage || std::string(model.materials[size_t(e.material)].name) == "Wall";
    EXPECT_TRUE(wallImage);
}

// Runs the editor binary headless over a project with a good OBJ in Props, the FBX that Blender
// wrote, a corrupt FBX at the top of Assets and an OBJ inside a hidden folder.
TEST_F(BlenderImport, HeadlessImportCommand) {
    WriteObjCube(root + "/Assets/Props", "good");
    Copy(Model("made.fbx"), root + "/Assets/Props/made.fbx");
    Copy(Model("corrupt.fbx"), root + "/Assets/broken.fbx");
    t.Write("Proj/Assets/.hidden/skip.obj", "never read");
    // Every run below uses these options: KORVANE_LOG_STDERR unset for the child and a limit of
    // 240.
    const ProcessOptions options{{{"KORVANE_LOG_STDERR", std::nullopt}}, "", 240};

    ProcessResult r = RunProcess({KORVANE_EXE_PATH, "--import", root}, options);
    // One failed file makes the whole command exit 1, while the other two still convert.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Progress lines name files relative to Assets and carry the stage with its percentage.
    EXPECT_NE(r.out.find("Props/good.obj: Exporting canonical GLB (92%)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 converted, 0 up to date, 1 failed"), std::string::npos) << r.out;
    // Failures go to stderr, each followed by the path of its log in that file's cache folder.
    EXPECT_NE(r.err.find("  broken.fbx: Blender exited with status 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("log: " + ImportCacheDirIn(root, root + "/Assets/broken.fbx") + "/blender_import.log"),
              std::string::npos)
        << r.err;
    // Files inside a folder whose name starts with a dot are never read or listed.
    EXPECT_EQ(r.out.find("skip.obj"), std::string::npos);
    // Both good files now have a ready cache, checked directly without running the command.
    for (const char* rel : {"/Assets/Props/good.obj", "/Assets/Props/made.fbx"})
        EXPECT_TRUE(ModelConversionCacheReadyIn(root, root + rel, nullptr)) << rel;

    // Again: nothing is converted; the broken file still fails.
    r = RunProcess({KORVANE_EXE_PATH, "--import", root}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("0 converted, 2 up to date, 1 failed"), std::string::npos) << r.out;
    // Only the files named; all good: exit 0. The model's settings beside it
    // are honoured: changed, they convert it again.
    r = RunProcess({KORVANE_EXE_PATH, "--import", root, "Props/good.obj"}, options);
    // Naming files after the project limits the run to them; the single up-to-date file succeeds,
    // so the exit status is 0.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[1/1] Props/good.obj: up to date"), std::string::npos) << r.out;
    // A sidecar beside the model changes its settings, so the cache is stale and the next run
    // converts again, then keeps mode = single in the cached settings.
    t.Write("Proj/Assets/Props/good.obj.import", "mode = single\n");
    r = RunProcess({KORVANE_EXE_PATH, "--import", root, "Props/good.obj"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 converted, 0 up to date, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(ReadAll(ImportCacheDirIn(root, root + "/Assets/Props/good.obj") + "/import.settings").find("mode = single"),
              std::string::npos);

    // A missing project folder is a usage error with status 2; --help succeeds and prints the
    // usage line.
    r = RunProcess({KORVANE_EXE_PATH, "--import"}, options);
    EXPECT_EQ(r.exitCode, 2);
    r = RunProcess({KORVANE_EXE_PATH, "--help"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--import <projectDir> [file ...]"), std::string::npos) << r.out;
}
