// The import settings sidecar: what its keys mean, values refused or clamped
// with a message, lines nobody here knows kept through a rewrite, the file
// read only when it is a small regular file, and the conversion settings
// winning over the environment.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "editor/legacy/files/ImportSettings.h"
#include "tests/support/TempTree.h"

using korvane::test::TempTree;

namespace {

// Parses into a default-constructed ImportSettings, so the returned value carries options,
// messages and the refused flag from this text alone.
ImportSettings Parse(const std::string& text) {
    ImportSettings s;
    ParseImportSettings(text, s);
    return s;
}

// Joins the messages with newlines, so a failure prints all of them and find can search across
// them.
std::string Messages(const ImportSettings& s) {
    std::string out;
    for (const std::string& m : s.messages) out += m + "\n";
    return out;
}

}  // namespace

TEST(ImportSettings, KeysAndTheirMeaning) {
    // Surrounding spaces are trimmed, "FALSE" and "FULL" keep their case as values, "BAKE_SIZE" is
    // matched regardless of case, and the comment line produces no message.
    const ImportSettings s = Parse(
        "# written by hand\n"
        "scale = 0.005\n"
        "  up_axis=z  \n"
        "cameras_and_lights = FALSE\n"
        "mode = single\n"
        "import_profile = FULL\n"
        "BAKE_SIZE = 512\n");
    EXPECT_FALSE(s.refused) << Messages(s);
    EXPECT_TRUE(s.messages.empty()) << Messages(s);
    EXPECT_TRUE(s.options.scaleSet);
    EXPECT_DOUBLE_EQ(s.options.scale, 0.005);
    EXPECT_DOUBLE_EQ(s.options.EffectiveScale(), 0.005);
    EXPECT_TRUE(s.options.zUp);
    EXPECT_FALSE(s.options.camerasAndLights);
    EXPECT_EQ(s.options.mode, ImportMode::Single);
    // Keys the parser does not handle itself become conversion entries in file order, named with a
    // KORVANE_ prefix and in upper case.
    ASSERT_EQ(s.options.conversion.size(), 2u);
    EXPECT_EQ(s.options.conversion[0].first, "KORVANE_IMPORT_PROFILE");
    EXPECT_EQ(s.options.conversion[0].second, "FULL");
    EXPECT_EQ(s.options.conversion[1].first, "KORVANE_BAKE_SIZE");
    // Nothing set: the file's units decide the scale.
    ImportSettings units = Parse("unit_scale = 0.01\n");
    EXPECT_FALSE(units.options.scaleSet);
    EXPECT_DOUBLE_EQ(units.options.EffectiveScale(), 0.01);
}

TEST(ImportSettings, AbsurdValuesAreRefusedOrClampedWithAMessage) {
    const struct {
        const char* text;
        bool refused;
        const char* message;
        double scale;  // when not refused
    } rows[] = {
        {"scale = 0", true, "scale must be a positive number (got \"0\")", 0},
        {"scale = -2", true, "scale must be a positive number", 0},
        {"scale = nan", true, "scale must be a positive number", 0},
        {"scale = inf", true, "scale must be a positive number", 0},
        {"scale = ten", true, "scale must be a positive number", 0},
        {"scale = 0.01m", true, "scale must be a positive number", 0},
        {"scale = 1e30", false, "scale \"1e30\" clamped to 10000", 1e4},
        {"scale = 1e999", false, "clamped to 10000", 1e4},
        {"scale = 1e-9", false, "clamped to 0.0001", 1e-4},
        {"up_axis = X", true, "up_axis must be Y or Z (got \"X\")", 0},
        {"mode = flat", true, "mode must be hierarchy or single (got \"flat\")", 0},
        {"cameras_and_lights = maybe", true, "cameras_and_lights must be true or false", 0},
        {"bake_size = 1\x01", true, "bake_size must be a short line of text", 0},
        {"just some words", false, "line 1 is not \"key = value\"; ignored", 1},
        {"= 3", false, "line 1 is not \"key = value\"", 1},
    };
    // Each row checks only a fragment of the messages. A refused row is not checked for scale at
    // all.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const ImportSettings s = Parse(r.text);
        EXPECT_EQ(s.refused, r.refused);
        EXPECT_NE(Messages(s).find(r.message), std::string::npos) << Messages(s);
        if (!r.refused) {
            // An unset scale counts as 1.0, which is why the malformed-line rows expect 1.
            EXPECT_DOUBLE_EQ(s.options.scaleSet ? s.options.scale : 1.0, r.scale);
        }
    }
}

TEST(ImportSettings, UnknownKeysAndCommentsSurviveAnEdit) {
    const std::string text =
        "# tuned for the swamp level\n"
        "future_key = something new\n"
        "\n"
        "scale = 2\n"
        "odd line without equals\n";
    ImportSettings s = Parse(text);
    // With no edits, the text formats back byte for byte, comments, blank line and unparsable line
    // included.
    EXPECT_EQ(FormatImportSettings(s), text);
    // An existing key is rewritten in place, while a new key such as mode is appended at the end.
    SetImportSetting(s, "scale", "0.25");
    SetImportSetting(s, "mode", "single");
    EXPECT_EQ(FormatImportSettings(s),
              "# tuned for the swamp level\n"
              "future_key = something new\n"
              "\n"
              "scale = 0.25\n"
              "odd line without equals\n"
              "mode = single\n");
    EXPECT_DOUBLE_EQ(s.options.scale, 0.25);
    EXPECT_EQ(ImportSettingValue(s, "future_key"), "something new");
    // An empty value deletes the line and clears scaleSet.
    SetImportSetting(s, "scale", "");
    EXPECT_FALSE(s.options.scaleSet) << "an empty value removes the key";
    EXPECT_EQ(FormatImportSettings(s).find("scale"), std::string::npos);
}

TEST(ImportSettings, TheFileIsReadOnlyWhenSmallAndRegular) {
    TempTree t;
    EXPECT_FALSE(ReadImportSettingsFile(t / "missing.obj.import").refused) << "no sidecar: defaults";
    // The file is kImportSettingsMaxBytes plus the "scale = 2\n" line long, so it is over the
    // limit and the whole file is refused, even though its first line is valid.
    t.Write("big.obj.import", "scale = 2\n" + std::string(kImportSettingsMaxBytes, '#'));
    const ImportSettings big = ReadImportSettingsFile(t / "big.obj.import");
    EXPECT_TRUE(big.refused);
    EXPECT_FALSE(big.options.scaleSet);
    // A FIFO has no writer, so a blocking open or read would hang the test; the result must come
    // back as refused.
    ASSERT_EQ(mkfifo((t / "pipe.obj.import").c_str(), 0600), 0);
    const ImportSettings pipe = ReadImportSettingsFile(t / "pipe.obj.import");
    EXPECT_TRUE(pipe.refused) << "answered without blocking";
    t.Mkdir("dir.obj.import");
    EXPECT_TRUE(ReadImportSettingsFile(t / "dir.obj.import").refused);

    ImportSettings s = Parse("scale = 3\n");
    ASSERT_TRUE(WriteImportSettingsFile(t / "m.glb.import", s));
    EXPECT_DOUBLE_EQ(ReadImportSettingsFile(t / "m.glb.import").options.scale, 3.0);

    // A converted model reads the copy its conversion kept.
    EXPECT_EQ(ImportSettingsFileFor(t / "cache/canonical.glb"), t / "cache/canonical.glb.import");
    t.Write("cache/import.settings", "mode = single\n");
    // Once import.settings exists next to canonical.glb, it takes over; a model in another folder
    // is unaffected.
    EXPECT_EQ(ImportSettingsFileFor(t / "cache/canonical.glb"), t / "cache/import.settings");
    EXPECT_EQ(ImportSettingsFileFor(t / "Models/ship.glb"), t / "Models/ship.glb.import");
}

TEST(ImportSettings, ConversionSettingsWinOverTheEnvironment) {
    // The size and samples variables are set in the environment, and the import profile variable
    // is given nullptr.
    korvane::test::EnvGuard size("KORVANE_BAKE_SIZE", "2048");
    korvane::test::EnvGuard samples("KORVANE_BAKE_SAMPLES", "16");
    korvane::test::EnvGuard profile("KORVANE_IMPORT_PROFILE", nullptr);
    const ImportSettings s = Parse("bake_size = 256\n");
    const auto env = ConversionEnvironment(s.options);
    auto value = [&](const std::string& name) {
        for (const auto& kv : env)
            if (kv.first == name) return kv.second;
        return std::string("<unset>");
    };
    // The sidecar's 256 wins over the environment's 2048, the samples value comes only from the
    // environment, and the profile stays absent.
    EXPECT_EQ(value("KORVANE_BAKE_SIZE"), "256");
    EXPECT_EQ(value("KORVANE_BAKE_SAMPLES"), "16");
    EXPECT_EQ(value("KORVANE_IMPORT_PROFILE"), "<unset>");
    // The signature holds NAME=value lines, and adding scale = 2 changes it, so a scale change
    // alone gives a different signature.
    const std::string sig = ImportSettingsSignature(s.options);
    EXPECT_NE(sig.find("KORVANE_BAKE_SIZE=256\n"), std::string::npos);
    EXPECT_NE(sig.find("KORVANE_BAKE_SAMPLES=16\n"), std::string::npos);
    EXPECT_NE(sig, ImportSettingsSignature(Parse("bake_size = 256\nscale = 2\n").options))
        << "every setting takes part";
    // Maps a conversion variable back to its sidecar key by dropping the KORVANE_ prefix and
    // lower-casing the rest.
    EXPECT_EQ(SidecarKeyOf("KORVANE_IMPORT_FRAME_RANGE"), "import_frame_range");
}
