// Model conversion without the real Blender: the cache names and signatures,
// the progress-file readers, the conversion against a stand-in Blender
// (success, failures, cache hits, invalidation, cancellation, paths that
// would inject commands), the background job's state machine, and the
// entity builder over a model placed in the cache.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/gltf/GltfFiles.h"
#include "editor/assets/gltf/ImportedModelCache.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ImportJson.h"
#include "editor/assets/import/ImportedEntities.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scene/Undo.h"
#include "tests/support/ImportFixtures.h"
#include "tests/support/Process.h"
#include "tests/support/TempTree.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// Sets both the access and modification times of path to now plus secondsAhead; FileSignature
// records mtime in whole seconds, so a jump of several seconds changes the signature even when the
// file was written in the same second.
void Touch(const std::string& path, int secondsAhead) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += secondsAhead;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Unsets every import setting for the test, then sets the given ones.
struct CleanImportEnv {
    // Guards are held by unique_ptr so none is moved when the vector grows; each restores its
    // variable's previous value when the object is destroyed.
    std::vector<std::unique_ptr<EnvGuard>> guards;
    CleanImportEnv() {
        for (const char* name : kImportSettingNames) guards.push_back(std::make_unique<EnvGuard>(name, nullptr));
        guards.push_back(std::make_unique<EnvGuard>("KORVANE_FORCE_REIMPORT", nullptr));
    }
};

}  // namespace

// ---- Names, signatures, readers ---------------------------------------------

TEST(ImportCacheNames, HashPathIsFnv1a) {
    // 32-bit FNV-1a: the empty string hashes to the offset basis 0x811c9dc5, since no byte is
    // mixed in.
    struct Row {
        const char* text;
        uint32_t hash;
    } const rows[] = {
        {"", 0x811c9dc5u},
        {"a", 0xe40c292cu},
        {"foobar", 0xbf9cf968u},
    };
    for (const Row& r : rows) EXPECT_EQ(HashPath(r.text), r.hash) << r.text;
}

TEST(ImportCacheNames, FolderIsSanitizedStemAndHash) {
    // Eight hex digits and the terminating NUL fit in 16 bytes.
    char hash[16];
    // The expected folder is the cleaned stem, an underscore and the hash of the whole path as
    // eight lowercase hex digits, so two files with the same stem in different folders get
    // different folders.
    auto expect = [&](const std::string& src, const std::string& stem) {
        std::snprintf(hash, sizeof hash, "%08x", HashPath(src));
        EXPECT_EQ(ImportCacheFolderName(src), stem + "_" + hash) << src;
    };
    expect("/p/Assets/Models/Chair.obj", "Chair");
    // The space and the inner dot become underscores; only the final extension is dropped.
    expect("/p/Assets/My Model.v2.fbx", "My_Model_v2");
    // A name that is only an extension leaves an empty stem, which becomes asset.
    expect("/p/Assets/.blend", "asset");
    // Each byte of the two-byte UTF-8 character becomes its own underscore, giving two underscores
    // before pfel.
    expect("/p/Assets/\xC3\x84pfel.blend", "__pfel");
    // Different texts for one file get different caches.
    EXPECT_NE(ImportCacheFolderName("/p/Assets/a.obj"), ImportCacheFolderName("/p/Assets/./a.obj"));
    // Very long names stay within the file system's name limit.
    const std::string folder = ImportCacheFolderName("/p/" + std::string(300, 'x') + ".obj");
    // A 300-character stem is cut to 96 characters; with the underscore and the eight hash digits
    // the folder name is 105 long.
    EXPECT_EQ(folder.size(), 96u + 9u);
    // Cache folders live under Library/Imported of the given root, whatever folder the source is
    // in.
    EXPECT_EQ(ImportCacheDirIn("/root", "/s/x.obj"), "/root/Library/Imported/" + ImportCacheFolderName("/s/x.obj"));
}

TEST(ImportCacheSignatures, FileAndSettingsText) {
    TempTree t;
    const std::string src = t.Write("m.obj", "12345");
    struct stat st;
    ASSERT_EQ(stat(src.c_str(), &st), 0);
    // The signature is the path, the modification time in seconds and the size in bytes, one per
    // line; the 5-byte file gives size=5.
    EXPECT_EQ(FileSignature(src),
              "path=" + src + "\nmtime=" + std::to_string(st.st_mtime) + "\nsize=5\n");
    // An absent file and an empty path both give the literal missing, which matches no real file's
    // signature.
    EXPECT_EQ(FileSignature(t / "absent.obj"), "missing");
    EXPECT_EQ(FileSignature(""), "missing");

    // With every setting unset except two, the settings signature lists the four option fields
    // first and then each setting variable in a fixed order, unset ones with an empty value;
    // up_axis defaults to Y, cameras_and_lights to true and mode to hierarchy.
    CleanImportEnv clean;
    EnvGuard size("KORVANE_BAKE_SIZE", "512");
    EnvGuard sim("KORVANE_IMPORT_SIM_CACHE", "on");
    EXPECT_EQ(ImportSettingsSignature(ImportOptions()),
              "scale=\nup_axis=Y\ncameras_and_lights=true\nmode=hierarchy\n"
              "KORVANE_IMPORT_PROFILE=\nKORVANE_BAKE_BLENDER_MATERIALS=\nKORVANE_BAKE_ALL_MATERIALS=\n"
              "KORVANE_BAKE_SIZE=512\nKORVANE_BAKE_SAMPLES=\nKORVANE_BAKE_MARGIN=\nKORVANE_IMPORT_FRAME=\n"
              "KORVANE_IMPORT_FRAME_RANGE=\nKORVANE_IMPORT_ANIMATIONS=\nKORVANE_IMPORT_SAVE_PACKED_IMAGES=\n"
              "KORVANE_IMPORT_CONVERT_DRAWABLES=\nKORVANE_IMPORT_EVALUATE_MODIFIERS=\nKORVANE_IMPORT_SIM_CACHE=on\n"
              "KORVANE_IMPORT_Y_UP=\nKORVANE_IMPORT_APPLY_TRANSFORMS=\nKORVANE_IMPORT_OPTIMIZE_MESHES=\n");
}

TEST(ImportCacheSignatures, CacheReadyRules) {
    TempTree t;
    CleanImportEnv clean;
    const std::string root = MakeImportProject(t / "Proj");
    ASSERT_TRUE(SetProjectRoot(root));
    const std::string src = t.Write("Proj/Assets/crate.fbx", "fbx");
    const std::string dir = ImportCacheDirIn(root, src);
    char out[1024];

    // Asking creates nothing.
    EXPECT_FALSE(ModelConversionCacheReady(src.c_str(), out, sizeof out));
    EXPECT_FALSE(Exists(dir));
    EXPECT_TRUE(HeavyMeshNeedsAsyncImport(src.c_str()));

    fs::create_directories(dir);
    // A ready cache needs canonical.importsig equal to the source's file signature followed by the
    // settings signature; it is written here by hand.
    const std::string sig = FileSignature(src) + ImportSettingsSignature(ImportOptions());
    std::ofstream(dir + "/canonical.importsig") << sig;
    // An empty GLB beside a matching signature does not count as a conversion result.
    std::ofstream(dir + "/canonical.glb");  // empty: not a result
    EXPECT_FALSE(ModelConversionCacheReady(src.c_str(), out, sizeof out));
    std::ofstream(dir + "/canonical.glb") << "glb";
    ASSERT_TRUE(ModelConversionCacheReady(src.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), dir + "/canonical.glb");
    EXPECT_FALSE(HeavyMeshNeedsAsyncImport(src.c_str()));
    // The path does not fit in 8 bytes, so the call fails instead of writing a cut path.
    char small[8];
    EXPECT_FALSE(ModelConversionCacheReady(src.c_str(), small, sizeof small)) << "never cut to fit";

    {
        // The guard changes the bake size only inside this block, so the settings signature
        // differs from the stored one; after the block the cache matches again.
        EnvGuard size("KORVANE_BAKE_SIZE", "4096");
        EXPECT_FALSE(ModelConversionCacheReady(src.c_str(), out, sizeof out)) << "a changed setting";
    }
    // Moving the mtime 5 seconds ahead changes the file signature, so the cache is stale from here
    // on.
    Touch(src, 5);
    EXPECT_FALSE(ModelConversionCacheReady(src.c_str(), out, sizeof out)) << "a touched source";

    // Lowercase .glb and .gltf are already usable and come back unchanged in out; an uppercase
    // extension, an unknown one and an empty path are refused, so the extension test is
    // case-sensitive.
    struct Row {
        const char* path;
        bool ready;
    } const rows[] = {
        {"/x/model.glb", true}, {"/x/model.gltf", true}, {"/x/model.FBX", false},
        {"/x/model.GLB", false}, {"/x/model.png", false}, {"", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ModelConversionCacheReady(r.path, out, sizeof out), r.ready) << r.path;
        if (r.ready) {
            EXPECT_STREQ(out, r.path);
        }
    }
    // Neither an unsupported extension nor a ready glTF needs a background import.
    EXPECT_FALSE(HeavyMeshNeedsAsyncImport("/x/model.FBX"));
    EXPECT_FALSE(HeavyMeshNeedsAsyncImport("/x/model.glb"));
}

TEST(ImportCacheSignatures, StoredModelPaths) {
    // Paths under the root's Assets become relative to Assets, paths elsewhere under the root
    // start with ../ from Assets, and paths outside the root stay absolute.
    ASSERT_TRUE(SetProjectRoot("/proj"));
    EXPECT_EQ(StoredModelPath("/proj/Library/Imported/crate_0011aabb/canonical.glb"),
              "../Library/Imported/crate_0011aabb/canonical.glb");
    EXPECT_EQ(StoredModelPath("/proj/Assets/Models/a.glb"), "Models/a.glb");
    EXPECT_EQ(StoredModelPath("/elsewhere/a.glb"), "/elsewhere/a.glb");
    // Resolving joins the root's Assets folder and the stored text without collapsing the ../.
    EXPECT_EQ(ResolveProjectAssetPath("../Library/Imported/x/canonical.glb"),
              "/proj/Assets/../Library/Imported/x/canonical.glb");
    // ModelSourcePath resolves an Assets-relative path to an absolute one under the root's Assets.
    EXPECT_EQ(ModelSourcePath("Models/a.obj"), "/proj/Assets/Models/a.obj");
}

TEST(ImportJson, ReadersOfTheProgressFile) {
    struct Row {
        const char* text;
        float progress;   // fallback -1
        const char* stage;  // fallback "?"
    } const rows[] = {
        {R"({"stage": "Complete", "progress": 1.0, "source": "/a.obj"})", 1.0f, "Complete"},
        {R"({ "stage" :"Baking" ,"progress":0.72})", 0.72f, "Baking"},
        {R"({"progress": 0.5})", 0.5f, "?"},
        {R"({"stage": "Opening Blender source", "progress": 0.)", -1.0f, "Opening Blender source"},
        {R"({"stage": "Open)", -1.0f, "?"},
        {"", -1.0f, "?"},
        {"not json", -1.0f, "?"},
        // A source path holding the key names cannot be taken for them.
        {R"({"source": "/p/\"stage\": \"x\", \"progress\": 9/m.obj", "stage": "Real", "progress": 0.3})", 0.3f,
         "Real"},
        {R"({"stage": "Say \"hi\" \u00e9\n", "progress": 2e-1})", 0.2f, "Say \"hi\" \xC3\xA9\n"},
        {R"({"nested": {"stage": "inner"}, "stage": "outer"})", -1.0f, "outer"},
        {R"({"stage": 5, "progress": "0.5"})", -1.0f, "?"},
        {R"({"progress": nan})", -1.0f, "?"},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(JsonFloatValue(r.text, "progress", -1.0f), r.progress) << r.text;
        EXPECT_EQ(JsonStringValue(r.text, "stage", "?"), r.stage) << r.text;
    }
}

TEST(ImportCacheFiles, ProgressReadsRefuseFifosAndOversizedFiles) {
    TempTree t;
    std::string text = "old";
    // With a limit of 16 bytes a 2-byte file is read whole and replaces the old text.
    EXPECT_TRUE(ReadWholeFileText(t.Write("progress.json", "{}"), text, 16));
    EXPECT_EQ(text, "{}");
    // A 17-byte file is one byte over the limit: the read fails and clears the output rather than
    // leaving the old text in it.
    EXPECT_FALSE(ReadWholeFileText(t.Write("big.json", std::string(17, 'x')), text, 16));
    EXPECT_TRUE(text.empty());
    // A FIFO in the progress file's place never blocks the polling thread.
    const std::string fifo = t / "fifo.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With no writer on the other end, opening a FIFO for reading would wait; the call must return
    // false instead.
    EXPECT_FALSE(ReadWholeFileText(fifo, text, 16));
}

// ---- The importer script and the command line -----------------------------

TEST(ImporterScript, WrittenWithEscapedDefaultsThatRunNothing) {
    TempTree t;
    const std::string marker = t / "PWNED";
    // One file name holding a double quote, a Python statement that would touch marker, an
    // apostrophe, a backslash, a newline and UTF-8.
    const std::string src =
        t.path() + "/x\"; import os; os.system(\"touch " + marker + "\") #'\\\n\xC3\xA9.obj";
    const std::string script = t / "korvane_canonical_import.py";
    ASSERT_TRUE(WriteImporterScript(src, t / "out.glb", script));
    const std::string text = ReadAll(script);
    // The placeholder followed by a closing quote no longer appears, so the template's source slot
    // was filled.
    EXPECT_EQ(text.find("__KORVANE_SRC__\""), std::string::npos);
    EXPECT_EQ(text.find("os.system(\""), std::string::npos) << "quotes and brackets of the path are escaped";

    // Loaded by plain python3 (no Blender: nothing converts), the defaults
    // decode to exactly the two paths.
    const std::string probe = t / "probe.py";
    // The probe imports the written script as a module without Blender, then prints
    // DEFAULT_SOURCE, a NUL separator and DEFAULT_OUTPUT as raw bytes; surrogateescape lets any
    // undecodable byte round-trip unchanged.
    std::ofstream(probe) << "import importlib.util, sys\n"
                            "spec = importlib.util.spec_from_file_location('m', sys.argv[1])\n"
                            "m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)\n"
                            "sys.stdout.buffer.write(m.DEFAULT_SOURCE.encode('utf-8', 'surrogateescape'))\n"
                            "sys.stdout.buffer.write(b'\\0')\n"
                            "sys.stdout.buffer.write(m.DEFAULT_OUTPUT.encode('utf-8', 'surrogateescape'))\n";
    const ProcessResult r = RunProcess({"/usr/bin/python3", probe, script});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The two defaults must equal the exact bytes passed in, so every special character was
    // escaped and decodes back.
    EXPECT_EQ(r.out, src + std::string(1, '\0') + t.path() + "/out.glb");
    // Importing the module ran no part of the path as code, so marker was never created.
    EXPECT_FALSE(Exists(marker));

    // A script path under a regular file cannot be created: the call returns false and logs the
    // failure.
    EXPECT_FALSE(WriteImporterScript(src, "o.glb", t.Write("a-file", "x") + "/script.py"));
    EXPECT_TRUE(LogHas("Import failed: cannot create Blender importer script"));
}

TEST(ImporterScript, CommandLineAndBlenderLookup) {
    // The source and output paths come after --, each as one argument, so the space in /a b.obj
    // needs no quoting; --disable-autoexec keeps scripts stored in a .blend from running.
    EXPECT_EQ(BlenderCommandLine("blender", "/c/s.py", "/a b.obj", "/c/o.glb"),
              (std::vector<std::string>{"blender", "-b", "--factory-startup", "--disable-autoexec",
                                        "--python-exit-code", "1", "--python", "/c/s.py", "--", "/a b.obj",
                                        "/c/o.glb"}));
    {
        EnvGuard g("KORVANE_BLENDER", "/opt/b/blender");
        EXPECT_EQ(BlenderExecutable(), "/opt/b/blender");
    }
    // An empty KORVANE_BLENDER counts as unset, so the plain name blender is used.
    EnvGuard g("KORVANE_BLENDER", "");
    EXPECT_EQ(BlenderExecutable(), "blender");
}

// ---- Conversion against the stand-in Blender -------------------------------

class StubConversion : public ::testing::Test {
protected:
    TempTree t;
    CleanImportEnv clean;
    std::string root, glbFixture, count, record;
    // Each guard sets a variable the stub Blender reads: which GLB to copy, where to count runs,
    // where to record its arguments and which mode to act out; all are restored when the fixture
    // is destroyed.
    std::unique_ptr<EnvGuard> blender, glb, countEnv, recordEnv, mode;

    void SetUp() override {
        root = MakeImportProject(t / "Proj");
        ASSERT_TRUE(SetProjectRoot(root));
        glbFixture = t.Write("fixture.glb", TwoMaterialCubeGlb());
        count = t / "runs.txt";
        record = t / "args.bin";
        // The path of the stub program written by WriteStubBlender becomes KORVANE_BLENDER, so
        // every conversion in these tests runs the stub.
        blender = std::make_unique<EnvGuard>("KORVANE_BLENDER", WriteStubBlender(t.path()).c_str());
        glb = std::make_unique<EnvGuard>("KORVANE_STUB_GLB", glbFixture.c_str());
        countEnv = std::make_unique<EnvGuard>("KORVANE_STUB_COUNT", count.c_str());
        recordEnv = std::make_unique<EnvGuard>("KORVANE_STUB_RECORD", record.c_str());
        SetMode("ok");
    }
    // Made first, the new guard would save the old mode as its previous value, and the old guard's
    // restore would then overwrite the new mode.
    void SetMode(const char* m) {
        mode.reset();  // the old guard restores first
        mode = std::make_unique<EnvGuard>("KORVANE_STUB_MODE", m);
    }
    // Counts lines in the file named by KORVANE_STUB_COUNT; before the first run the file is
    // absent and the count is 0.
    int Runs() { return Exists(count) ? CountLinesOf(count) : 0; }
    // Writes a small text file under the project's Assets and returns its path; its content is
    // never a real model.
    std::string Source(const std::string& name) { return t.Write("Proj/Assets/" + name, "model " + name); }
};

TEST_F(StubConversion, OutcomesOfOneRun) {
    struct Row {
        const char* mode;
        bool ok;
        const char* error;  // start of the reason
    } const rows[] = {
        {"ok", true, ""},
        {"exit1", false, "Blender exited with status 1"},
        {"noglb", false, "Blender wrote no GLB"},
        {"badglb", false, "the converted model is not valid"},
    };
    // Per mode: exit1 fails on the exit status, noglb on the missing output and badglb on
    // validation; only ok succeeds. Each row has its own source, so no row hits the cache of an
    // earlier one.
    for (const Row& r : rows) {
        SetMode(r.mode);
        const std::string src = Source(std::string("m_") + r.mode + ".obj");
        const ModelConversionResult res = RunModelConversion(MakeModelConversionRequest(root, src));
        EXPECT_EQ(res.ok, r.ok) << r.mode << ": " << res.error;
        // rfind from position 0 tests that the error starts with the expected text; the empty
        // prefix of ok always matches.
        EXPECT_EQ(res.error.rfind(r.error, 0), 0u) << r.mode << ": " << res.error;
        const std::string dir = ImportCacheDirIn(root, src);
        EXPECT_EQ(Exists(dir + "/canonical.glb"), r.ok) << r.mode;
        EXPECT_EQ(Exists(dir + "/canonical.importsig"), r.ok) << "the signature is written only on success";
        // The partial output Blender writes to is gone after every outcome.
        EXPECT_FALSE(Exists(dir + "/canonical.partial.glb")) << r.mode;
        EXPECT_TRUE(Exists(dir + "/korvane_canonical_import.py"));
        // The log opens with a line naming the source, even when the run fails.
        EXPECT_NE(ReadAll(dir + "/blender_import.log").find("[korvane] model import: " + src), std::string::npos);
        if (r.ok) {
            EXPECT_EQ(ReadAll(dir + "/canonical.glb"), ReadAll(glbFixture));
            char out[1024];
            EXPECT_TRUE(ModelConversionCacheReady(src.c_str(), out, sizeof out));
        }
    }
    // One stub run per row; no row was served from the cache.
    EXPECT_EQ(Runs(), 4);

    // No Blender at all.
    EnvGuard missing("KORVANE_BLENDER", (t.path() + "/no-such-blender").c_str());
    // A KORVANE_BLENDER path that does not exist makes the start itself fail.
    const ModelConversionResult res = RunModelConversion(MakeModelConversionRequest(root, Source("nob.obj")));
    EXPECT_FALSE(res.ok);
    EXPECT_NE(res.error.find("Blender could not be started"), std::string::npos) << res.error;
}

TEST_F(StubConversion, CacheHitsAndWhatInvalidatesThem) {
    const std::string src = Source("crate.fbx");
    char out[1024];
    // The first conversion runs the stub once and logs the start and the resulting GLB path.
    ASSERT_TRUE(ConvertModelToGLB(src.c_str(), out, sizeof out));
    EXPECT_TRUE(LogHas("Fast Blender import/conversion started: " + src));
    EXPECT_TRUE(LogHas("Model converted: " + std::string(out)));
    EXPECT_EQ(Runs(), 1);

    // Both the foreground and the background entry points use the cache once its signature
    // matches.
    ASSERT_TRUE(ConvertModelToGLB(src.c_str(), out, sizeof out));
    ASSERT_TRUE(ConvertModelToGLBBackground(src.c_str(), out, sizeof out));
    EXPECT_EQ(Runs(), 1) << "a valid cache runs nothing";
    {
        EnvGuard force("KORVANE_FORCE_REIMPORT", "1");
        ASSERT_TRUE(ConvertModelToGLB(src.c_str(), out, sizeof out));
        EXPECT_EQ(Runs(), 2) << "the force switch converts again";
        ASSERT_TRUE(ConvertModelToGLBBackground(src.c_str(), out, sizeof out));
        EXPECT_EQ(Runs(), 2) << "the background variant ignores the force switch";
    }
    // A 10-second jump makes the cache stale; PrepareMeshAsset converts again through the same
    // cache rules.
    Touch(src, 10);
    ASSERT_TRUE(PrepareMeshAsset(src.c_str(), out, sizeof out));
    EXPECT_EQ(Runs(), 3) << "a touched source";
    {
        // The bake size is part of the settings signature, so changing it forces another run.
        EnvGuard size("KORVANE_BAKE_SIZE", "256");
        ASSERT_TRUE(PrepareMeshAsset(src.c_str(), out, sizeof out));
        EXPECT_EQ(Runs(), 4) << "a changed bake size";
    }
    // glTF passes through untouched; other extensions are refused.
    const std::string gltf = Source("ready.glb");
    // A .glb source comes back as is and no cache folder is created for it.
    ASSERT_TRUE(ConvertModelToGLB(gltf.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), gltf);
    EXPECT_FALSE(Exists(ImportCacheDirIn(root, gltf)));
    // An uppercase .FBX is refused with a log line, and no run is started.
    EXPECT_FALSE(ConvertModelToGLB("/x/model.FBX", out, sizeof out));
    EXPECT_TRUE(LogHas("Unsupported mesh extension: /x/model.FBX"));
    EXPECT_EQ(Runs(), 4);

    // The failing mode plus a touched source forces a run that fails; the log message points at
    // the model's own log.
    SetMode("exit1");
    Touch(src, 20);
    EXPECT_FALSE(ConvertModelToGLB(src.c_str(), out, sizeof out));
    EXPECT_TRUE(LogHas("Model conversion failed: " + src + ". Install Blender or set KORVANE_BLENDER. Log: " +
                       ImportCacheDirIn(root, src) + "/blender_import.log"));
}

TEST_F(StubConversion, StaleFilesOfEarlierRunsNeverCount) {
    const std::string src = Source("stale.obj");
    const std::string dir = ImportCacheDirIn(root, src);
    fs::create_directories(dir);
    // Leftovers of an earlier run: a valid partial GLB, a progress file claiming Complete and a
    // crash report. With the stub writing no GLB the run must still fail, so none of them is taken
    // for this run's result.
    std::ofstream(dir + "/canonical.partial.glb") << ReadAll(glbFixture);
    std::ofstream(dir + "/blender_import_progress.json") << R"({"stage": "Complete", "progress": 1.0})";
    std::ofstream(dir + "/blender_import_crash_report.json") << "{}";
    SetMode("noglb");
    const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(root, src));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Blender wrote no GLB");
    // The old crash report is removed, and the progress file is rewritten so it no longer says
    // Complete.
    EXPECT_FALSE(Exists(dir + "/blender_import_crash_report.json"));
    EXPECT_EQ(ReadAll(dir + "/blender_import_progress.json").find("Complete"), std::string::npos);
}

TEST_F(StubConversion, PathsReachBlenderAsArgumentsOnly) {
    const std::string marker = t / "PWNED";
    // Names with quotes, backslashes, newlines and UTF-8, with Python that would run touch, and
    // with shell substitutions; each must still convert.
    const char* names[] = {
        "q\"uote's \\back\nline \xC3\xA9\xE6\xBC\xA2.obj",
        "x\"; import os; os.system(\"touch PWNED\") #.obj",
        "$(touch PWNED)`touch PWNED`;touch PWNED.obj",
    };
    for (const char* name : names) {
        const std::string src = Source(name);
        const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(root, src));
        EXPECT_TRUE(r.ok) << name << ": " << r.error;
        // The stub records its arguments; the last two must be the source and the partial output,
        // exactly as given.
        const std::vector<std::string> args = ReadStubRecord(record);
        ASSERT_GE(args.size(), 3u);
        EXPECT_EQ(args[args.size() - 2], src) << "the source arrives as one argument, unchanged";
        EXPECT_EQ(args.back(), ImportCacheDirIn(root, src) + "/canonical.partial.glb");
    }
    // PWNED is looked for in the temporary tree, in Assets and in the working folder, where a
    // command run by a shell or by Python would create it.
    EXPECT_FALSE(Exists(marker));
    EXPECT_FALSE(Exists(t / "Proj/Assets/PWNED"));
    EXPECT_FALSE(Exists("PWNED"));
}

TEST_F(StubConversion, CancelStopsBlenderThenKillsIt) {
    struct Row {
        const char* mode;
        double maxSeconds;
    } const rows[] = {{"hang", 2.0}, {"stubborn", 3.0}};
    // hang stops on SIGTERM within 2 seconds; stubborn is still alive after the 0.3-second grace,
    // so it is killed with SIGKILL, within 3 seconds.
    for (const Row& row : rows) {
        SetMode(row.mode);
        std::atomic<bool> cancel{false};
        std::atomic<pid_t> pid{-1};
        ModelConversionRequest rq = MakeModelConversionRequest(root, Source(std::string(row.mode) + ".obj"));
        // The conversion publishes the child's pid through childPid and watches cancel while it
        // waits.
        rq.cancel = &cancel;
        rq.childPid = &pid;
        rq.killGraceSeconds = 0.3;
        std::thread canceller([&] {
            // Waits up to 500 steps of 5 ms for the pid to be published, then 100 ms more so the
            // stub is running, then asks to cancel.
            for (int i = 0; i < 500 && pid.load() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.store(true);
        });
        const auto t0 = std::chrono::steady_clock::now();
        const ModelConversionResult r = RunModelConversion(rq);
        canceller.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE(r.ok) << row.mode;
        EXPECT_TRUE(r.cancelled) << row.mode;
        EXPECT_LT(seconds, row.maxSeconds) << row.mode;
        // Once the child is gone the conversion sets the published pid back to -1.
        EXPECT_EQ(pid.load(), -1);
        if (std::string(row.mode) == "stubborn") EXPECT_EQ(r.signal, SIGKILL);
        else EXPECT_EQ(r.signal, SIGTERM);
    }
}

TEST_F(StubConversion, SharedLogNameIsALinkNeverFollowed) {
    const std::string victim = t.Write("victim.txt", "keep me");
    // kSharedBlenderLogPath is a fixed path outside the project; a symbolic link there to victim
    // must not make the conversion write into victim.
    unlink(kSharedBlenderLogPath);
    ASSERT_EQ(symlink(victim.c_str(), kSharedBlenderLogPath), 0);
    const std::string src = Source("logged.obj");
    const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(root, src));
    ASSERT_TRUE(r.ok) << r.error;
    // The victim keeps its text, and the shared name is now a link to a cache folder's log.
    EXPECT_EQ(ReadAll(victim), "keep me");
    char target[4096] = {};
    ASSERT_GT(readlink(kSharedBlenderLogPath, target, sizeof target - 1), 0);
    // Another test may have converted meanwhile: the link names some cache log.
    EXPECT_NE(std::string(target).find("/blender_import.log"), std::string::npos) << target;
    EXPECT_NE(std::string(target).find("/Library/Imported/"), std::string::npos) << target;
    // A log planted as a link inside the cache folder is replaced, not written through.
    const std::string planted = ImportCacheDirIn(root, src) + "/blender_import.log";
    unlink(planted.c_str());
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    // The cache is already ready, so both the environment switch and rq.force are set to make the
    // conversion run and open the log again.
    EnvGuard force("KORVANE_FORCE_REIMPORT", "1");
    ModelConversionRequest rq = MakeModelConversionRequest(root, src);
    rq.force = true;
    ASSERT_TRUE(RunModelConversion(rq).ok);
    EXPECT_EQ(ReadAll(victim), "keep me");
}

// Blender runs in the model's cache folder: with an empty entry in PATH a
// project could supply the "blender" that runs there.
TEST_F(StubConversion, APlantedBlenderInTheCacheFolderNeverRuns) {
    const std::string src = Source("planted.obj");
    const std::string dir = ImportCacheDirIn(root, src);
    // A script named blender in the model's cache folder that would create PWNED in its working
    // folder and fail.
    const std::string planted = t.Write("Proj/Library/Imported/" + fs::path(dir).filename().string() + "/blender",
                                        "#!/bin/sh\ntouch \"$PWD/PWNED\"\nexit 1\n");
    chmod(planted.c_str(), 0755);
    // With KORVANE_BLENDER unset the conversion looks up the name blender on PATH; this PATH
    // starts with an empty entry and a dot, both meaning the working folder, then an empty folder.
    EnvGuard noBlender("KORVANE_BLENDER", nullptr);
    EnvGuard path("PATH", (":.:" + t.Mkdir("emptybin")).c_str());
    const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(root, src));
    EXPECT_FALSE(r.ok);
    // The lookup skips the working folder, so with no blender in the empty folder the start fails
    // and the planted script never runs.
    EXPECT_NE(r.error.find("Blender could not be started"), std::string::npos) << r.error;
    EXPECT_FALSE(Exists(dir + "/PWNED"));
}

TEST_F(StubConversion, AConversionNeverWritesThroughALinkedLibraryFolder) {
    const std::string elsewhere = t.Mkdir("elsewhere");
    struct Case {
        const char* link;  // under the project
    } cases[] = {{"Library"}, {"Library/Imported"}, {"Library/Imported/FOLDER"}};
    // Each case makes one level of the cache path a symbolic link to elsewhere: the whole Library,
    // its Imported folder, or the model's own folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string src = Source("linked.obj");
        std::string rel = c.link;
        const size_t at = rel.find("FOLDER");
        // FOLDER, six letters long, is replaced by this source's real cache folder name.
        if (at != std::string::npos) rel.replace(at, 6, ImportCacheFolderName(src));
        // Library is removed before each case so links and folders of the previous case do not
        // carry over.
        fs::remove_all(root + "/Library");
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/" + rel).c_str()), 0);
        const ModelConversionResult r = RunModelConversion(MakeModelConversionRequest(root, src));
        EXPECT_FALSE(r.ok);
        // The conversion refuses before writing anything, naming the link in its error.
        EXPECT_NE(r.error.find("is a symbolic link"), std::string::npos) << r.error;
        // elsewhere stays empty, so neither the script nor the log went through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was written into the link's target";
        // Removing the link itself, not its target, readies the next case.
        fs::remove(root + "/" + rel);
    }
    fs::remove_all(root + "/Library");
}

// ---- The background job -----------------------------------------------------

class ModelImportJobTest : public StubConversion {
protected:
    // Records of the CountingBuilder calls, static because the builder is a plain function pointer
    // with no object to hold them; SetUp resets them for each test.
    static inline int s_built = 0;
    static inline std::string s_builtGlb;
    static inline std::vector<Vec3> s_builtAt;  // (NaN, NaN, NaN) for none

    // Installed as g_modelImportEntityBuilder in place of BuildImportedModelEntities: counts each
    // build, keeps the GLB path and the drop point, and returns the id of one new entity named
    // Imported.
    static int32_t CountingBuilder(const char*, const char* glb, const Vec3* at) {
        ++s_built;
        s_builtGlb = glb ? glb : "";
        s_builtAt.push_back(at ? *at : Vec3(NAN, NAN, NAN));
        return AddEnt("Imported", -1)->id;
    }

    // The job, queue, pending drops, entities, undo history and log are globals, so each test
    // clears them after the StubConversion set-up.
    void SetUp() override {
        StubConversion::SetUp();
        s_built = 0;
        s_builtGlb.clear();
        s_builtAt.clear();
        g_pendingModelDrops.clear();
        g_modelImportQueue.clear();
        g_modelImportEntityBuilder = CountingBuilder;
        g_ents.clear();
        RebuildEntityIndex();
        UndoClearHistory();
        LogClear();
    }
    void TearDown() override {
        // The job is reset before the queue and drops are cleared, and the real builder is put
        // back so later tests build real entities.
        ResetModelImportJob();
        g_pendingModelDrops.clear();
        g_modelImportQueue.clear();
        g_modelImportEntityBuilder = BuildImportedModelEntities;
    }
    // Frames until the job is consumed; the progress seen on each.
    std::vector<float> RunFrames(double timeoutSeconds = 10) {
        // Drives the job as a frame loop would: one update every 3 ms until running goes false or
        // the timeout passes, noting the view's progress after each update.
        std::vector<float> seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (g_modelImportJob.running.load() && std::chrono::steady_clock::now() < end) {
            UpdateAsyncModelImportJob();
            seen.push_back(CopyModelImportView().progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return seen;
    }
};

TEST_F(ModelImportJobTest, SuccessBuildsEntitiesOnceAsOneUndoStep) {
    EnvGuard delay("KORVANE_STUB_DELAY", "0.2");
    EnvGuard force("KORVANE_FORCE_REIMPORT", "1");  // a foreground conversion would run the stub again
    const std::string src = Source("crate.obj");
    // true asks for entities when the conversion ends; the popup opens and the log says the job
    // started in the background.
    StartAsyncModelImport(src.c_str(), true);
    EXPECT_TRUE(ModelImportRunning());
    EXPECT_TRUE(g_modelImportPopupOpen);
    EXPECT_TRUE(LogHas("Import started in background: " + src));
    const std::vector<float> seen = RunFrames();
    ASSERT_FALSE(ModelImportRunning());
    ASSERT_FALSE(seen.empty());
    // Progress values seen across the frames never decrease.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "progress never moves backwards";
    // At least one frame saw a value strictly between 0.01 and 1, so progress passed through
    // intermediate stages instead of jumping to the end.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](float p) { return p > 0.01f && p < 1.0f; }), 0);
    const ModelImportView v = CopyModelImportView();
    EXPECT_EQ(v.stage, "Complete");
    EXPECT_FLOAT_EQ(v.progress, 1.0f);
    EXPECT_TRUE(v.success);
    EXPECT_EQ(s_built, 1);
    // The builder got the job's own cache GLB, and the stub ran once, so building the entities
    // started no second conversion.
    EXPECT_EQ(s_builtGlb, ImportCacheDirIn(root, src) + "/canonical.glb") << "the job's own output";
    EXPECT_EQ(Runs(), 1) << "no second, foreground conversion";
    EXPECT_TRUE(LogHas("Background model import finished: " + s_builtGlb));
    // The whole build is one undo step labelled Import Model Asset.
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_STREQ(g_undoStack.back().label, "Import Model Asset");
    // More frames change nothing.
    for (int i = 0; i < 5; ++i) UpdateAsyncModelImportJob();
    EXPECT_EQ(s_built, 1);
}

TEST_F(ModelImportJobTest, ASecondModelWaitsItsTurnAndItsDropLands) {
    EnvGuard delay("KORVANE_STUB_DELAY", "0.3");
    const std::string a = Source("a.obj"), b = Source("b.obj");
    // a is converted for the preview only; b, asked for with a drop point while a runs, waits in
    // the queue; asking for b again adds nothing.
    StartAsyncModelImport(a.c_str(), false);
    const Vec3 at(4, 0, -2);
    StartAsyncModelImport(b.c_str(), true, &at);
    StartAsyncModelImport(b.c_str(), false);  // asked again: not queued twice
    EXPECT_TRUE(LogHas("Model import queued behind " + a + ": " + b));
    EXPECT_EQ(g_modelImportQueue, std::vector<std::string>{b});
    // The view still shows a, the running job.
    EXPECT_EQ(CopyModelImportView().source, a);
    RunFrames(20);
    EXPECT_EQ(Runs(), 2);
    // Both sources converted, but only b's request built entities, at its drop point x = 4, z =
    // -2.
    ASSERT_EQ(s_built, 1) << "only b was dropped into the scene";
    EXPECT_EQ(s_builtGlb, ImportCacheDirIn(root, b) + "/canonical.glb");
    EXPECT_FLOAT_EQ(s_builtAt[0].x, 4.0f);
    EXPECT_FLOAT_EQ(s_builtAt[0].z, -2.0f);
}

// The first drag of a model the preview is already converting: the drop
// joins that conversion and lands where it was made, once, as one step.
TEST_F(ModelImportJobTest, ADropOnAConversionAlreadyRunningLandsWhenItFinishes) {
    EnvGuard delay("KORVANE_STUB_DELAY", "0.3");
    const std::string src = Source("spider.obj");
    StartAsyncModelImport(src.c_str(), false);  // the preview's conversion
    const Vec3 at(1, 0, 3);
    // The same source asked for again with a drop point joins the running job as a pending drop
    // instead of queuing a second conversion.
    StartAsyncModelImport(src.c_str(), true, &at);
    EXPECT_EQ(g_pendingModelDrops.size(), 1u);
    EXPECT_TRUE(g_modelImportQueue.empty());
    // Undoing an earlier step leaves the drop waiting.
    AddEnt("Earlier", -1);
    // Pushing and undoing an unrelated step must not clear the pending drop.
    UndoPushSnapshot(CaptureSceneSnapshot(), "Earlier Step");
    PerformUndo();
    EXPECT_EQ(g_pendingModelDrops.size(), 1u);
    RunFrames();
    // One conversion served the preview and the drop, and the drop built once at x = 1, z = 3, as
    // the last undo step.
    EXPECT_EQ(Runs(), 1) << "one conversion served both";
    ASSERT_EQ(s_built, 1);
    EXPECT_FLOAT_EQ(s_builtAt[0].x, 1.0f);
    EXPECT_FLOAT_EQ(s_builtAt[0].z, 3.0f);
    EXPECT_TRUE(g_pendingModelDrops.empty());
    ASSERT_FALSE(g_undoStack.empty());
    EXPECT_STREQ(g_undoStack.back().label, "Import Model Asset");
}

TEST_F(ModelImportJobTest, AReplacedSceneOrACancelDropsWhatWaits) {
    EnvGuard delay("KORVANE_STUB_DELAY", "0.3");
    const std::string src = Source("chair.obj");
    StartAsyncModelImport(src.c_str(), true);
    // Replacing the scene and running one frame discards the drop with a log line; the conversion
    // still finishes but builds nothing.
    NewScene();
    UpdateAsyncModelImportJob();
    EXPECT_TRUE(LogHas("Model drop discarded (the scene was replaced): " + src));
    EXPECT_TRUE(g_pendingModelDrops.empty());
    RunFrames();
    EXPECT_EQ(s_built, 0);

    SetMode("hang");
    const std::string slow = Source("slow.fbx"), next = Source("next.fbx");
    // slow hangs while next waits in the queue, both asking for entities; cancelling clears the
    // queue and, once the frames end, logs a discarded drop for each.
    StartAsyncModelImport(slow.c_str(), true);
    StartAsyncModelImport(next.c_str(), true);
    EXPECT_TRUE(CancelModelImport());
    EXPECT_TRUE(g_modelImportQueue.empty());
    RunFrames();
    EXPECT_TRUE(LogHas("Model drop discarded (the conversion was cancelled): " + slow));
    EXPECT_TRUE(LogHas("Model drop discarded (the conversion was cancelled): " + next));
    EXPECT_TRUE(g_pendingModelDrops.empty());
    EXPECT_EQ(s_built, 0);
}

TEST_F(ModelImportJobTest, AFinishedJobIsConsumedBeforeTheNextStarts) {
    const std::string a = Source("first.obj"), b = Source("second.obj");
    StartAsyncModelImport(a.c_str(), true);
    // Waits up to 2000 steps of 2 ms for the worker to finish without running a frame, so nothing
    // has consumed its result yet.
    for (int i = 0; i < 2000 && !g_modelImportJob.done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(g_modelImportJob.done.load());
    // Starting b finds a finished but not consumed: a's entities are built first, then b becomes
    // the job the view shows.
    StartAsyncModelImport(b.c_str(), true);
    EXPECT_EQ(s_built, 1) << "the first job's entities were built";
    EXPECT_EQ(CopyModelImportView().source, b);
    RunFrames();
    EXPECT_EQ(s_built, 2);
    // Two builds, two undo steps.
    EXPECT_EQ(g_undoStack.size(), 2u);
}

TEST_F(ModelImportJobTest, EntitiesWaitForPlayModeToStop) {
    const std::string src = Source("during_play.obj");
    StartAsyncModelImport(src.c_str(), true);
    for (int i = 0; i < 2000 && !g_modelImportJob.done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // While g_playing is set, frames hold the finished job, so it counts as running and nothing is
    // built; the first frame after play stops builds it.
    g_playing = true;
    for (int i = 0; i < 5; ++i) UpdateAsyncModelImportJob();
    EXPECT_TRUE(ModelImportRunning()) << "held while the scene is playing";
    EXPECT_EQ(s_built, 0);
    g_playing = false;
    UpdateAsyncModelImportJob();
    EXPECT_FALSE(ModelImportRunning());
    EXPECT_EQ(s_built, 1);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(ModelImportJobTest, FailureAndCancel) {
    // exit1 makes the stub fail: the view names the model's log, nothing is built or pushed to
    // undo, and a crash report is written.
    SetMode("exit1");
    const std::string bad = Source("broken.fbx");
    StartAsyncModelImport(bad.c_str(), true);
    RunFrames();
    ModelImportView v = CopyModelImportView();
    EXPECT_EQ(v.stage, "Failed - see " + ImportCacheDirIn(root, bad) + "/blender_import.log");
    EXPECT_FALSE(v.success);
    EXPECT_TRUE(LogHas("Background model import failed: " + bad));
    EXPECT_EQ(s_built, 0);
    EXPECT_TRUE(g_undoStack.empty());
    EXPECT_TRUE(Exists(ImportCacheDirIn(root, bad) + "/blender_import_crash_report.json"));

    SetMode("hang");
    const std::string slow = Source("slow.blend");
    StartAsyncModelImport(slow.c_str(), true);
    // Waits for the hanging stub's pid so the cancel reaches a live process.
    for (int i = 0; i < 2000 && g_modelImportJob.childPid.load() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const pid_t child = g_modelImportJob.childPid.load();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(CancelModelImport());
    RunFrames();
    v = CopyModelImportView();
    EXPECT_EQ(v.stage, "Cancelled");
    EXPECT_TRUE(v.cancelled);
    EXPECT_TRUE(LogHas("Model import cancelled: " + slow));
    // kill with signal 0 sends nothing; it fails only once the process is gone and reaped, so the
    // job also waited for its child.
    EXPECT_NE(kill(child, 0), 0) << "Blender is gone";
    EXPECT_EQ(s_built, 0);
}

TEST_F(ModelImportJobTest, ShutdownStopsAHungBlender) {
    SetMode("hang");
    StartAsyncModelImport(Source("hung.obj").c_str(), true);
    for (int i = 0; i < 2000 && g_modelImportJob.childPid.load() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const pid_t child = g_modelImportJob.childPid.load();
    ASSERT_GT(child, 0);
    const auto t0 = std::chrono::steady_clock::now();
    // Shutdown must end the hung child and join the worker in under 2 seconds, leaving the thread
    // not joinable.
    ShutdownModelImportJob();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    EXPECT_FALSE(g_modelImportJob.worker.joinable());
    EXPECT_NE(kill(child, 0), 0);
}

// ---- Entities from an imported model ----------------------------------------

class ImportedEntitiesTest : public ::testing::Test {
protected:
    TempTree t;
    std::string root, stored, glb;

    void SetUp() override {
        root = MakeImportProject(t / "Proj");
        ASSERT_TRUE(SetProjectRoot(root));
        g_ents.clear();
        RebuildEntityIndex();
        g_importedModels.clear();
        LogClear();
        // stored is the key under which loaded models are looked up in g_importedModels; glb is
        // the same file as an absolute path, which StoredModelPath maps to stored for this root.
        stored = "../Library/Imported/chair_00000001/canonical.glb";
        glb = root + "/Library/Imported/chair_00000001/canonical.glb";
    }
    void TearDown() override { g_importedModels.clear(); }

    // Saves a material with the given red value under the chair's Materials folder and returns its
    // absolute path.
    std::string WriteMat(const std::string& name, float r) {
        Material m;
        m.baseColor = Vec4(r, 0.5f, 0.5f, 1);
        const std::string path = root + "/Assets/Imported/chair/Materials/" + name + ".mat";
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(SaveMaterialAsset(m, path.c_str()));
        return path;
    }
    // A submesh of one triangle, 3 indexes, on the given node and material slot.
    static ImportedSubmesh Sub(int node, int slot) {
        ImportedSubmesh s;
        s.nodeIndex = node;
        s.materialIndex = slot;
        s.indexCount = 3;
        return s;
    }
    // A node with the given name, parent index and mesh flag; -1 as parent means it has none.
    static ImportedNode Node(const char* name, int parent, bool mesh) {
        ImportedNode n;
        CopyTextField(n.name, name);
        n.parent = parent;
        n.hasMesh = mesh;
        return n;
    }
};

TEST_F(ImportedEntitiesTest, NodesSlotsAndMaterials) {
    ImportedModel m;
    m.materials.resize(3);
    CopyTextField(m.materials[1].name, "Red");
    CopyPathField(m.materials[1].assetPath, WriteMat("Red_0", 0.9f));
    CopyTextField(m.materials[2].name, "Blue");
    CopyPathField(m.materials[2].assetPath, WriteMat("Blue_1", 0.1f));
    // 0 "Base" (no mesh) -> 1 "Seat" (slots 1 and 2) ; 2 "Leg" (slot 0 only) ; 3 a long multibyte name.
    std::string longName;
    while (longName.size() < 120) longName += "\xC3\xA9";  // é
    // Node 3's parent, 7, is past the end of the node list; its name is 60 two-byte characters,
    // 120 bytes.
    m.nodes = {Node("Base", -1, false), Node("Seat", 0, true), Node("Leg", 0, true), Node(longName.c_str(), 7, true)};
    m.nodes[1].transform.position = Vec3(1, 2, 3);
    // A NaN scale on Leg must be replaced before it reaches the scene.
    m.nodes[2].transform.scale = Vec3(NAN, 1, 1);
    // Seat has submeshes in slots 2, 1 and 2, Leg only in slot 0, node 3 in slot 1.
    m.submeshes = {Sub(1, 2), Sub(1, 1), Sub(1, 2), Sub(2, 0), Sub(3, 1)};
    g_importedModels[stored] = m;

    // Slots come back ascending without duplicates, {1, 2}, while the first slot follows submesh
    // order, 2; a node without submeshes gives an empty list, and an unknown node or a null model
    // gives -1.
    EXPECT_EQ(ImportedMaterialsForNode(&m, 1), (std::vector<int>{1, 2}));
    EXPECT_EQ(ImportedMaterialsForNode(&m, 0), std::vector<int>{});
    EXPECT_EQ(FirstImportedMaterialForNode(&m, 1), 2);
    EXPECT_EQ(FirstImportedMaterialForNode(&m, 5), -1);
    EXPECT_EQ(FirstImportedMaterialForNode(nullptr, 1), -1);

    // The model is found in g_importedModels under stored; the root is named after the source
    // file's stem and becomes the selection.
    Entity* rootEnt = CreateEntityFromImportedModelAsset((root + "/Assets/Models/chair.obj").c_str(), glb.c_str());
    ASSERT_NE(rootEnt, nullptr);
    const int32_t rootId = rootEnt->id;
    EXPECT_STREQ(rootEnt->name, "chair");
    EXPECT_EQ(g_selId, rootId);
    // All four nodes count as child nodes, and the two slots with saved materials as two material
    // assets.
    EXPECT_TRUE(LogHas("Imported hierarchy: " + root + "/Assets/Models/chair.obj (4 child nodes, 2 material assets)"));

    auto find = [](const std::string& name) -> const Entity* {
        for (const Entity& e : g_ents)
            if (name == e.name) return &e;
        return nullptr;
    };
    const Entity* base = find("Base");
    const Entity* seat = find("Seat");
    const Entity* leg = find("Leg");
    ASSERT_TRUE(base && seat && leg);
    EXPECT_EQ(base->parent, rootId);
    EXPECT_FALSE(base->hasMesh);
    EXPECT_EQ(seat->parent, base->id);
    // Seat has two slots, so each becomes a child entity named node / material and Seat itself
    // draws nothing.
    EXPECT_FALSE(seat->hasMesh) << "its slots are children";
    EXPECT_FLOAT_EQ(seat->transform.position.z, 3.0f);
    EXPECT_FLOAT_EQ(leg->transform.scale.x, 1.0f) << "non-finite values never reach the scene";
    EXPECT_TRUE(leg->hasMesh);
    EXPECT_EQ(leg->mesh.importedMaterialSlot, 0);
    // Leg's only slot is 0, so Leg draws its mesh itself with no material asset attached.
    EXPECT_FALSE(leg->hasMaterial) << "slot 0 is the default material";
    EXPECT_EQ(std::string(leg->mesh.modelPath), stored);

    const Entity* red = find("Seat / Red");
    const Entity* blue = find("Seat / Blue");
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->parent, seat->id);
    EXPECT_EQ(red->mesh.shape, MeshShape_Custom);
    EXPECT_EQ(red->mesh.importedNode, 1);
    EXPECT_EQ(red->mesh.importedMaterialSlot, 1);
    EXPECT_EQ(blue->mesh.importedMaterialSlot, 2);
    EXPECT_TRUE(red->hasMaterial);
    // The material path is stored relative to Assets, and the saved material's values are loaded
    // into the entity.
    EXPECT_EQ(std::string(red->material.path), "Imported/chair/Materials/Red_0.mat") << "Assets-relative";
    EXPECT_FLOAT_EQ(red->material.baseColor.x, 0.9f);
    EXPECT_FLOAT_EQ(blue->material.baseColor.x, 0.1f);

    // The node with a bad parent index hangs under the root; its name is cut
    // at a character boundary.
    const Entity* longEnt = nullptr;
    // The only entity whose name starts with the two-byte character is the node with the bad
    // parent.
    for (const Entity& e : g_ents)
        if (std::string(e.name).rfind("\xC3\xA9", 0) == 0) longEnt = &e;
    ASSERT_NE(longEnt, nullptr);
    EXPECT_EQ(longEnt->parent, rootId);
    // The 120-byte name is cut to 62 bytes, so no character is split in half.
    EXPECT_EQ(std::strlen(longEnt->name), 62u) << "31 whole two-byte characters";
    // Seven entities: the root, Base, Seat, Leg, the long node and Seat's two slot children.
    EXPECT_EQ(g_ents.size(), 7u);
}

TEST_F(ImportedEntitiesTest, ModelWithoutNodesAndSlotLimits) {
    ImportedModel m;
    m.materials.resize(2);
    CopyPathField(m.materials[1].assetPath, WriteMat("Only_0", 0.3f));
    // No nodes at all: the single submesh, on node -1 with slot 1, makes the root draw the whole
    // model with slot 1's material.
    m.submeshes = {Sub(-1, 1)};
    g_importedModels[stored] = m;
    Entity* e = CreateEntityFromImportedModelAsset("/x/chair.fbx", glb.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_ents.size(), 1u);
    EXPECT_TRUE(e->hasMesh);
    EXPECT_EQ(e->mesh.importedNode, -1);
    EXPECT_EQ(e->mesh.importedMaterialSlot, -1);
    EXPECT_TRUE(e->hasMaterial);

    Entity plain;
    // Slot 0, an out-of-range slot 2, a negative slot and a null model all leave the entity
    // without a material.
    AssignImportedMaterialAssetToEntity(plain, &m, 0);
    AssignImportedMaterialAssetToEntity(plain, &m, 2);
    AssignImportedMaterialAssetToEntity(plain, &m, -1);
    AssignImportedMaterialAssetToEntity(plain, nullptr, 1);
    EXPECT_FALSE(plain.hasMaterial);

    // A model that cannot be had yields nothing.
    EXPECT_EQ(CreateEntityFromImportedModelAsset("/x/other.fbx", (root + "/nothing.glb").c_str()), nullptr);
    // A GLB that is neither loaded nor on disk yields null and adds no entity.
    EXPECT_EQ(g_ents.size(), 1u);
}

TEST_F(ImportedEntitiesTest, JobBuildsTheHierarchyAndOneUndoRemovesIt) {
    CleanImportEnv clean;
    const std::string src = t.Write("Proj/Assets/cube.obj", "obj");
    const std::string folder = ImportCacheFolderName(src);
    // The model is placed in g_importedModels under the path the job's output maps to, so the real
    // builder finds a model with one node and two slots.
    g_importedModels[StoredCanonicalGlbPath(folder)] = [&] {
        ImportedModel m;
        m.materials.resize(3);
        CopyTextField(m.materials[1].name, "Red");
        CopyTextField(m.materials[2].name, "Blue");
        m.nodes = {Node("Cube", -1, true)};
        m.submeshes = {Sub(0, 1), Sub(0, 2)};
        return m;
    }();
    EnvGuard blender("KORVANE_BLENDER", WriteStubBlender(t.path()).c_str());
    EnvGuard glbEnv("KORVANE_STUB_GLB", t.Write("fixture.glb", TwoMaterialCubeGlb()).c_str());
    g_ents.clear();
    RebuildEntityIndex();
    UndoClearHistory();
    StartAsyncModelImport(src.c_str(), true);
    // Runs up to 5000 frames, 2 ms apart, then shuts the job down so no worker outlives the test.
    for (int i = 0; i < 5000 && ModelImportRunning(); ++i) {
        UpdateAsyncModelImportJob();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ShutdownModelImportJob();
    ASSERT_FALSE(ModelImportRunning());
    // The root, the Cube node and its two slot children, all removed by one undo.
    ASSERT_EQ(g_ents.size(), 4u) << "root, node, two slots";
    ASSERT_EQ(g_undoStack.size(), 1u);
    PerformUndo();
    EXPECT_TRUE(g_ents.empty());
}

// ---- Import settings beside the model ---------------------------------------

// A sidecar's conversion settings reach Blender over the environment's, a
// change makes the cache stale (the next conversion runs again), a refused
// sidecar keeps the last good conversion, and the conversion keeps the
// settings it used beside its GLB.
TEST_F(StubConversion, SidecarSettingsReachBlenderAndDecideTheCache) {
    const std::string envOut = t / "env.txt";
    EnvGuard dump("KORVANE_STUB_ENV", envOut.c_str());
    // The environment asks for 1024 and the sidecar beside the model for 512; the comment line and
    // the unknown key are accepted.
    EnvGuard bake("KORVANE_BAKE_SIZE", "1024");
    const std::string src = Source("ship.fbx");
    t.Write("Proj/Assets/ship.fbx.import", "# mine\nbake_size = 512\nmode = single\nmy_tool_key = kept\n");
    ModelConversionRequest rq = MakeModelConversionRequest(root, src);
    ModelConversionResult r = RunModelConversion(rq);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string env = ReadAll(envOut);
    // The stub writes its environment to envOut, showing the value that reached it.
    EXPECT_NE(env.find("KORVANE_BAKE_SIZE=512\n"), std::string::npos) << "the sidecar wins: " << env;
    std::string glb;
    ASSERT_TRUE(ModelConversionCacheReadyIn(root, src, &glb));
    const std::string kept = ReadAll(ImportCacheDirIn(root, src) + "/import.settings");
    EXPECT_NE(kept.find("mode = single"), std::string::npos) << kept;
    // The kept settings beside the GLB hold the sidecar's mode and the unit scale, 1 here, and
    // ImportSettingsFileFor finds that file from the GLB path.
    EXPECT_NE(kept.find("unit_scale = 1"), std::string::npos) << kept;
    EXPECT_EQ(ImportSettingsFileFor(glb), ImportCacheDirIn(root, src) + "/import.settings");

    // An accepted change: stale, and the next conversion runs Blender again.
    t.Write("Proj/Assets/ship.fbx.import", "bake_size = 256\nmode = single\n");
    // The changed sidecar makes the cache stale, and converting again runs the stub a second time.
    EXPECT_FALSE(ModelConversionCacheReadyIn(root, src, nullptr));
    ASSERT_TRUE(RunModelConversion(MakeModelConversionRequest(root, src)).ok);
    EXPECT_EQ(Runs(), 2);
    EXPECT_TRUE(ModelConversionCacheReadyIn(root, src, nullptr));

    // A refused one: the last good conversion stays valid, nothing runs.
    LogClear();
    // scale = 0 is refused: the cache built with the previous sidecar still counts as ready, the
    // conversion is served from it, and the log names the file, the rule and the value.
    t.Write("Proj/Assets/ship.fbx.import", "bake_size = 256\nscale = 0\n");
    EXPECT_TRUE(ModelConversionCacheReadyIn(root, src, nullptr));
    r = RunModelConversion(MakeModelConversionRequest(root, src));
    EXPECT_TRUE(r.ok && r.cached);
    EXPECT_EQ(Runs(), 2);
    EXPECT_TRUE(LogHas("Import settings refused: " + src +
                       ".import: scale must be a positive number (got \"0\"); the model keeps its last good settings"));
}

// The root of an import: named after the file (with the extension when the
// plain name is taken), at the drop point, scaled and turned as the settings
// say (the user's scale over the file's units); cameras and lights of the
// file as components; a model imported as one entity drawn whole by the root.
TEST_F(ImportedEntitiesTest, RootNamePlacementSettingsAndComponents) {
    ImportedModel m;
    m.materials.resize(2);
    // Body draws slot 1; Cam is a child of Body; Lamp is a second top-level node.
    m.nodes = {Node("Body", -1, true), Node("Cam", 0, false), Node("Lamp", -1, false)};
    m.nodes[1].component = kImportedNodeCamera;
    m.nodes[1].camera.fov = 40.0f;
    m.nodes[1].transform.rotation = Vec3(0, 90, 0);  // its -Z turned to -X
    m.nodes[2].component = kImportedNodeLight;
    m.nodes[2].light.type = LightType_Spot;
    m.nodes[2].light.spotAngle = 50.0f;
    m.submeshes = {Sub(0, 1)};
    g_importedModels[stored] = m;
    // The GLB file is written so its folder exists for the settings beside it; the model itself
    // comes from g_importedModels.
    const std::string settings = root + "/Library/Imported/chair_00000001/import.settings";
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(glb) << "glb";

    struct Row {
        const char* what;
        const char* settings;  // nullptr: none
        const char* path;
        const char* name;
        float scale;
        // The second spider is named spider (fbx) because spider is taken; a unit_scale of 0.01
        // scales by 0.01; a user scale of 0.005 replaces it and up_axis Z turns x by -90; a
        // negative scale is refused and the defaults apply.
        float rotationX;
    } const rows[] = {
        {"no settings", nullptr, "/a/spider.obj", "spider", 1.0f, 0.0f},
        {"the same name again: the extension tells them apart", nullptr, "/b/spider.fbx", "spider (fbx)", 1.0f, 0.0f},
        {"the file's units", "unit_scale = 0.01\n", "/a/tower.blend", "tower", 0.01f, 0.0f},
        {"the user's scale over the units, Z up", "unit_scale = 0.01\nscale = 0.005\nup_axis = Z\n", "/a/crane.obj",
         "crane", 0.005f, -90.0f},
        {"refused settings: the defaults", "scale = -3\n", "/a/bad.obj", "bad", 1.0f, 0.0f},
    };
    // Each row rewrites or removes the settings file and imports at x = 2, z = -7; every root is
    // top-level.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.settings) std::ofstream(settings) << r.settings;
        else fs::remove(settings);
        const Vec3 at(2, 0.5f, -7);
        Entity* e = CreateEntityFromImportedModelAsset(r.path, glb.c_str(), &at);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->parent, -1);
        EXPECT_FLOAT_EQ(e->transform.position.x, 2.0f);
        EXPECT_FLOAT_EQ(e->transform.position.z, -7.0f);
        EXPECT_FLOAT_EQ(e->transform.scale.x, r.scale);
        EXPECT_FLOAT_EQ(e->transform.scale.z, r.scale);
        EXPECT_FLOAT_EQ(e->transform.rotation.x, r.rotationX);
    }
    auto find = [](const std::string& name) -> const Entity* {
        for (const Entity& e : g_ents)
            if (name == e.name) return &e;
        return nullptr;
    };
    const Entity* cam = find("Cam");
    const Entity* lamp = find("Lamp");
    ASSERT_TRUE(cam && lamp);
    EXPECT_TRUE(cam->hasCamera);
    EXPECT_FALSE(cam->hasMesh);
    EXPECT_FLOAT_EQ(cam->camera.fov, 40.0f);
    // The game camera looks along its yaw: the node's -Z turned to -X.
    const Vec3 look = GameCameraForward(cam->transform.rotation);
    // A rotation of 0, 90, 0 turns the node's -Z forward to -X, so the game camera's forward has x
    // = -1 and z = 0.
    EXPECT_NEAR(look.x, -1.0f, 1e-4);
    EXPECT_NEAR(look.z, 0.0f, 1e-4);
    EXPECT_TRUE(lamp->hasLight);
    EXPECT_EQ(lamp->light.type, LightType_Spot);
    EXPECT_FLOAT_EQ(lamp->light.spotAngle, 50.0f);

    // One entity for the whole model: the root draws it, the camera and
    // light nodes stay as children.
    g_ents.clear();
    RebuildEntityIndex();
    // A flattened copy with only the camera node, now top-level, and one submesh on no node: the
    // root draws the whole model and Cam is its only child, two entities in all.
    ImportedModel flat = m;
    flat.flattened = true;
    flat.nodes = {m.nodes[1]};
    flat.nodes[0].parent = -1;
    flat.submeshes = {Sub(-1, 1)};
    g_importedModels[stored] = flat;
    Entity* whole = CreateEntityFromImportedModelAsset("/a/spider.obj", glb.c_str());
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->hasMesh);
    EXPECT_EQ(whole->mesh.importedNode, -1);
    ASSERT_EQ(g_ents.size(), 2u);
    EXPECT_TRUE(find("Cam")->hasCamera);
}
