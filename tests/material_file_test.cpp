// Material assets: exact written text, round trips (escaped texture paths
// survive any number of cycles), the tolerant reader, and that one material
// never leaks into the next.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include <string>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/MaterialFile.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/TempTree.h"

using korvane::test::ReadAll;
using korvane::test::RunBounded;
using korvane::test::TempTree;

namespace {

// Searches the current log snapshot for an entry at exactly this level whose text contains the
// needle as a substring. The failure tests look at level 4.
bool HasLog(int level, const std::string& needle) {
    for (const auto& e : LogSnapshot()) {
        if (e.level == level && e.text.find(needle) != std::string::npos) return true;
    }
    return false;
}

// A default Material must write exactly this text, with six decimals per number, the numbers in
// this order, and no texture lines at all.
TEST(MaterialFile, WritesTheDocumentedText) {
    Material m;
    EXPECT_EQ(MaterialAssetText(m),
              "material {\n"
              "  color = {1.000000, 1.000000, 1.000000, 1.000000}\n"
              "  metallic = 0.000000\n"
              "  roughness = 0.550000\n"
              "  emissive = {0.000000, 0.000000, 0.000000}\n"
              "  normal_scale = 1.000000\n"
              "  height_scale = 0.030000\n"
              "}\n");
    // A path with quotes and a backslash. In the file each of them gains a backslash, and the path
    // is written inside quotes.
    CopyTextField(m.albedoTexture, "T/a \"b\"\\c.png");
    CopyTextField(m.heightTexture, "h.png");
    const std::string text = MaterialAssetText(m);
    // Texture lines follow height_scale, albedo before height, and the block ends right after the
    // last one.
    EXPECT_NE(text.find("  height_scale = 0.030000\n  albedo = \"T/a \\\"b\\\"\\\\c.png\"\n  height = \"h.png\"\n}\n"),
              std::string::npos);
    EXPECT_EQ(text.find("normal ="), std::string::npos);  // empty slots are not written
}

// Three save/load cycles, each saving the record the previous load produced. Escaping that was not
// undone exactly on reading would compound from cycle to cycle and fail the string compares.
TEST(MaterialFile, RoundTripKeepsEscapedPathsOverManyCycles) {
    TempTree t;
    // Keeps the log from echoing to stderr during the test.
    LogSetStderrMirror(false);
    Material m;
    // Every number is exactly representable both in binary and in six decimals (0.3125 = 5/16,
    // 0.0625 = 1/16), so exact EXPECT_EQ compares are valid after the text round trip.
    m.baseColor = Vec4{0.25f, 0.5f, 0.75f, 0.125f};
    m.metallic = 0.875f;
    m.roughness = 0.3125f;
    m.emissive = Vec3{1.5f, 0.0f, 2.25f};
    m.normalScale = 0.5f;
    m.heightScale = 0.0625f;
    // The paths cover backslashes and quotes, a tab, UTF-8 bytes and a trailing backslash, which
    // must not swallow the closing quote. The last one is a 255-byte path.
    CopyTextField(m.albedoTexture, "C:\\tex\\albedo \"1\".png");
    CopyTextField(m.normalTexture, "Textures/n\tab.png");
    CopyTextField(m.metallicRoughnessTexture, "mr.png");
    CopyTextField(m.aoTexture, "\xC3\xA4o.png");
    CopyTextField(m.emissiveTexture, "back\\\\slashes\\");
    CopyTextField(m.heightTexture, std::string(255, 'h'));
    const std::string path = t / "Materials/Rock.mat";

    Material cur = m;
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(SaveMaterialAsset(cur, path.c_str()));
        Material back;
        ASSERT_TRUE(LoadMaterialAsset(path.c_str(), back));
        // Loading records the path it read from in the record.
        EXPECT_STREQ(back.path, path.c_str());
        EXPECT_EQ(back.baseColor.x, 0.25f);
        EXPECT_EQ(back.baseColor.w, 0.125f);
        EXPECT_EQ(back.metallic, 0.875f);
        EXPECT_EQ(back.roughness, 0.3125f);
        EXPECT_EQ(back.emissive.z, 2.25f);
        EXPECT_EQ(back.normalScale, 0.5f);
        EXPECT_EQ(back.heightScale, 0.0625f);
        EXPECT_STREQ(back.albedoTexture, m.albedoTexture);
        EXPECT_STREQ(back.normalTexture, m.normalTexture);
        EXPECT_STREQ(back.metallicRoughnessTexture, m.metallicRoughnessTexture);
        EXPECT_STREQ(back.aoTexture, m.aoTexture);
        EXPECT_STREQ(back.emissiveTexture, m.emissiveTexture);
        EXPECT_STREQ(back.heightTexture, m.heightTexture);
        cur = back;
    }
}

// Numbers six decimals cannot hold (below 5e-7) used to save as 0 and load
// as the defaults; they are written so they read back, while ordinary values
// keep the six-decimal form.
TEST(MaterialFile, TinyNumbersSaveAndReloadUnchanged) {
    // 1e-30 and 1e-8 are far below what six decimals can show, and each must still come back bit
    // for bit.
    TempTree t;
    Material m;
    m.baseColor = Vec4{4e-7f, 0.5f, 1e-30f, 1.0f};
    m.metallic = 1e-7f;
    m.roughness = 1e-7f;
    m.emissive = Vec3{3e-7f, 0.25f, 2.5e-7f};
    m.normalScale = 1e-8f;
    m.heightScale = 1e-7f;
    const std::string text = MaterialAssetText(m);
    // A tiny value is written in exponent form, with enough digits to read back as the same float.
    EXPECT_NE(text.find("  roughness = 1.00000001e-07\n"), std::string::npos) << text;
    // 0.5 in the same colour still uses the six-decimal form.
    EXPECT_NE(text.find(", 0.500000, "), std::string::npos) << text;
    const std::string path = t / "tiny.mat";
    ASSERT_TRUE(SaveMaterialAsset(m, path.c_str()));
    Material back;
    ASSERT_TRUE(LoadMaterialAsset(path.c_str(), back));
    EXPECT_EQ(back.baseColor.x, m.baseColor.x);
    EXPECT_EQ(back.baseColor.z, m.baseColor.z);
    EXPECT_EQ(back.metallic, m.metallic);
    EXPECT_EQ(back.roughness, m.roughness);
    EXPECT_EQ(back.emissive.x, m.emissive.x);
    EXPECT_EQ(back.emissive.z, m.emissive.z);
    EXPECT_EQ(back.normalScale, m.normalScale);
    EXPECT_EQ(back.heightScale, m.heightScale);
    // Saving the reloaded record gives identical text, so the mixed number forms are stable across
    // cycles.
    EXPECT_EQ(MaterialAssetText(back), text);
}

// Only regular files of a material's size are read: a device, a FIFO, links
// to them and an oversized file are refused without reading them (in a
// child, so a regression hangs or runs out of memory there).
TEST(MaterialFile, SpecialAndOversizedFilesAreRefused) {
    // Each refused row is loaded in a child through RunBounded. A reader that blocks on the FIFO
    // or reads /dev/zero without end then hangs or exhausts only that child.
    TempTree t;
    const std::string fifo = t / "pipe.mat", zeroLink = t / "zero.mat", big = t / "big.mat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A symlink to a device must be judged by its target, not by the link itself.
    ASSERT_EQ(symlink("/dev/zero", zeroLink.c_str()), 0);
    // truncate makes the file one byte over kMaterialMaxBytes without writing its contents.
    ASSERT_EQ(truncate(t.Write("big.mat", "").c_str(), off_t(kMaterialMaxBytes + 1)), 0);
    struct Row {
        std::string path;
        std::string reason;
    } rows[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {zeroLink, "not a regular file"},
        {big, "larger than the " + std::to_string(kMaterialMaxBytes) + "-byte limit"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The child's return code tells which check failed: 1 when the load succeeded, 2 when the
        // expected log line is missing, 3 when the record was changed.
        const int rc = RunBounded([&] {
            LogSetStderrMirror(false);
            LogClear();
            Material m;
            // 0.7 is a sentinel: a refused load must leave the caller's record untouched.
            m.metallic = 0.7f;
            if (LoadMaterialAsset(r.path.c_str(), m)) return 1;
            if (!HasLog(4, "Material load failed: " + r.path + ": " + r.reason)) return 2;
            if (m.metallic != 0.7f) return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0);
    }
}

// The first save's mtime is set back to second 1000. If the second save of the unchanged material
// rewrote the file, the mtime would move to the present.
TEST(MaterialFile, SavingTheSameMaterialTwiceWritesOnce) {
    TempTree t;
    const std::string path = t / "m.mat";
    Material m;
    ASSERT_TRUE(SaveMaterialAsset(m, path.c_str()));
    struct timespec ts[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
    ASSERT_TRUE(SaveMaterialAsset(m, path.c_str()));
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

// An empty path is refused with its own log line before any file work.
TEST(MaterialFile, SaveFailuresAreReportedAndKeepTheOldFile) {
    TempTree t;
    LogSetStderrMirror(false);
    LogClear();
    Material m;
    EXPECT_FALSE(SaveMaterialAsset(m, ""));
    EXPECT_TRUE(HasLog(4, "Material save failed: missing path"));
    const std::string path = t.Write("keep.mat", "material {\n  metallic = 0.5\n}\n");
    // keep.mat.tmp is made a directory holding an entry, so the temporary file beside the target
    // cannot be created. The save then fails, and the existing text stays byte for byte.
    t.Mkdir("keep.mat.tmp/x");  // the temporary file cannot be written
    EXPECT_FALSE(SaveMaterialAsset(m, path.c_str()));
    EXPECT_TRUE(HasLog(4, "Material save failed: " + path));
    EXPECT_EQ(ReadAll(path), "material {\n  metallic = 0.5\n}\n");
}

// Each row overwrites the same r.mat and loads it into a fresh Material. Every row must load
// successfully: the reader skips what it cannot use instead of failing. The check lambda sees
// defaults wherever a line was ignored.
TEST(MaterialFile, ReaderTable) {
    TempTree t;
    LogSetStderrMirror(false);
    struct Row {
        const char* what;
        std::string text;
        std::function<void(const Material&)> check;
    };
    // 300 bytes, too long for a texture slot. The row expects the slot left empty rather than
    // filled with a cut path.
    const std::string longPath(300, 'p');
    // Rows cover layout tolerance, normalisation and whole-key matching. Roughness 0 becomes 0.55,
    // a negative height scale becomes 0, and an all-zero colour loads as white. normal_scale must
    // not set the normal texture, and metallic_roughness must not set metallic. The table also
    // covers CR/LF endings, unknown keys and non-finite numbers, which keep the defaults (metallic
    // 0, roughness 0.55).
    std::vector<Row> rows = {
        {"template text", kMaterialTemplateText,
         [](const Material& m) {
             EXPECT_EQ(m.baseColor.x, 1.0f);
             EXPECT_EQ(m.metallic, 0.0f);
             EXPECT_EQ(m.roughness, 0.55f);
             EXPECT_EQ(m.heightScale, 0.03f);
         }},
        {"compact colour", "color={0.5,0.5,0.5,1}\n", [](const Material& m) { EXPECT_EQ(m.baseColor.y, 0.5f); }},
        {"spaced colour", "  color = { 0.5 , 0.5 , 0.5 , 1 }\n",
         [](const Material& m) { EXPECT_EQ(m.baseColor.z, 0.5f); }},
        {"colour with three numbers is ignored", "color = {0.5, 0.5, 0.5}\n",
         [](const Material& m) { EXPECT_EQ(m.baseColor.x, 1.0f); }},
        {"emissive compact", "emissive={2,3,4}\n", [](const Material& m) { EXPECT_EQ(m.emissive.y, 3.0f); }},
        {"roughness 0 is normalised", "roughness = 0\n", [](const Material& m) { EXPECT_EQ(m.roughness, 0.55f); }},
        {"negative height scale becomes 0", "height_scale=-1\n",
         [](const Material& m) { EXPECT_EQ(m.heightScale, 0.0f); }},
        {"all-zero colour loads white", "color = {0, 0, 0, 0}\n",
         [](const Material& m) { EXPECT_EQ(m.baseColor.w, 1.0f); }},
        {"normal_scale is not the normal texture", "normal_scale = 2\nnormal = \"n.png\"\n",
         [](const Material& m) {
             EXPECT_EQ(m.normalScale, 2.0f);
             EXPECT_STREQ(m.normalTexture, "n.png");
         }},
        {"metallic_roughness is not metallic", "metallic_roughness=\"mr.png\"\nmetallic=0.25\n",
         [](const Material& m) {
             EXPECT_STREQ(m.metallicRoughnessTexture, "mr.png");
             EXPECT_EQ(m.metallic, 0.25f);
         }},
        {"emissive_map and height", "emissive_map = \"e.png\"\nheight=\"h.png\"\nao = \"ao.png\"\n",
         [](const Material& m) {
             EXPECT_STREQ(m.emissiveTexture, "e.png");
             EXPECT_STREQ(m.heightTexture, "h.png");
             EXPECT_STREQ(m.aoTexture, "ao.png");
         }},
        {"empty quotes leave the slot empty", "albedo = \"\"\n",
         [](const Material& m) { EXPECT_STREQ(m.albedoTexture, ""); }},
        {"a texture path too long is ignored, not cut", "albedo = \"" + longPath + "\"\n",
         [](const Material& m) { EXPECT_STREQ(m.albedoTexture, ""); }},
        {"unknown keys, junk and CR/LF", "material {\r\n  shininess = 4\r\n  metallic = 0.5\r\n}\r\n",
         [](const Material& m) { EXPECT_EQ(m.metallic, 0.5f); }},
        {"non-finite numbers are ignored", "metallic = nan\nroughness = inf\n",
         [](const Material& m) {
             EXPECT_EQ(m.metallic, 0.0f);
             EXPECT_EQ(m.roughness, 0.55f);
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = t.Write("r.mat", r.text);
        Material m;
        ASSERT_TRUE(LoadMaterialAsset(path.c_str(), m));
        r.check(m);
    }
}

// Loading b.mat into the record that held a.mat resets every field b does not mention. The albedo
// slot empties, metallic returns to 0 and emissive to 0, while roughness takes b's 0.2 and path
// becomes b's.
TEST(MaterialFile, NothingLeaksFromThePreviousMaterial) {
    TempTree t;
    const std::string a = t.Write("a.mat", "albedo = \"a.png\"\nmetallic = 0.9\nemissive = {1, 1, 1}\n");
    const std::string b = t.Write("b.mat", "roughness = 0.2\n");
    Material m;
    ASSERT_TRUE(LoadMaterialAsset(a.c_str(), m));
    ASSERT_STREQ(m.albedoTexture, "a.png");
    ASSERT_TRUE(LoadMaterialAsset(b.c_str(), m));
    EXPECT_STREQ(m.albedoTexture, "");
    EXPECT_EQ(m.metallic, 0.0f);
    EXPECT_EQ(m.emissive.x, 0.0f);
    EXPECT_EQ(m.roughness, 0.2f);
    EXPECT_STREQ(m.path, b.c_str());
}

// Failed loads keep the caller's values. The roughness of 0 is still normalised to 0.55 even when
// the empty path fails.
TEST(MaterialFile, FailedLoadsKeepTheRecord) {
    TempTree t;
    LogSetStderrMirror(false);
    Material m;
    m.metallic = 0.7f;
    m.roughness = 0.0f;  // normalised even when the load fails
    EXPECT_FALSE(LoadMaterialAsset("", m));
    EXPECT_EQ(m.roughness, 0.55f);
    // A missing file fails but still records its path in the record, and the other fields keep
    // their values.
    EXPECT_FALSE(LoadMaterialAsset((t / "missing.mat").c_str(), m));
    EXPECT_EQ(m.metallic, 0.7f);
    EXPECT_STREQ(m.path, (t / "missing.mat").c_str());
    // This path is 306 bytes, longer than the record can hold, so the load is refused and the
    // earlier path stays as it was.
    const std::string tooLong = "/" + std::string(300, 'x') + ".mat";
    EXPECT_FALSE(LoadMaterialAsset(tooLong.c_str(), m));
    EXPECT_STREQ(m.path, (t / "missing.mat").c_str());  // not cut, not changed
}

}  // namespace
