#pragma once
// Import settings of one model, kept beside it in a small text sidecar
// "<model>.import": one "key = value" per line, "#" comments. The known keys
// are checked where they enter (a value that makes no sense refuses the whole
// file, one out of range is clamped, both with a message); unknown keys and
// comments are kept as written and written back unchanged.
//
//   scale               a positive number (unset: the file's units, else 1)
//   up_axis             Y or Z (the axis that points up in the file)
//   cameras_and_lights  true or false (cameras and lights become components)
//   mode                hierarchy (one entity per node) or single (one entity)
//   import_profile, bake_size, ...   the conversion settings: a variable of
//                       kImportSettingNames in lower case without "KORVANE_"
//
// A conversion keeps the settings it was made with as "import.settings" in
// its cache folder (the same format, plus unit_scale, the default scale the
// file's units ask for); a converted model reads those.
//
//   ParseImportSettings(text, out)       lines, checked values, messages
//   FormatImportSettings(settings)       the text, comments and unknown keys kept
//   ReadImportSettingsFile(path, out)    bounded regular file; missing = defaults
//   ImportSettingsFileFor(modelFile)     the sidecar, or the cache's copy for a converted model
//   SetImportSetting / ImportSettingValue
//   ImportSettingsSignature(options)     the text a conversion is keyed by

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kImportSidecarSuffix = ".import";
inline constexpr const char* kConversionSettingsName = "import.settings";
// Sidecars larger than this are refused unread.
inline constexpr uint64_t kImportSettingsMaxBytes = 64 * 1024;
inline constexpr size_t kImportSettingsMaxLines = 2000;
// Scales outside this range are clamped (with a message).
inline constexpr double kImportScaleMin = 1e-4;
inline constexpr double kImportScaleMax = 1e4;

// The sixteen environment variables of the conversion, in signature order.
inline constexpr int kImportSettingCount = 16;
extern const char* const kImportSettingNames[kImportSettingCount];

enum class ImportMode { Hierarchy, Single };

// What the settings ask for once checked.
struct ImportOptions {
    bool scaleSet = false;
    double scale = 1.0;      // when scaleSet
    double unitScale = 1.0;  // the file's units (conversion copies only)
    bool zUp = false;
    bool camerasAndLights = true;
    ImportMode mode = ImportMode::Hierarchy;
    // Conversion settings the file gives, as NAME=value of kImportSettingNames.
    std::vector<std::pair<std::string, std::string>> conversion;
    // The scale an imported root gets: the user's, else the units'.
    double EffectiveScale() const { return scaleSet ? scale : unitScale; }
};

struct ImportSettingsLine {
    std::string key;    // empty: a comment, blank or unreadable line kept as raw
    std::string value;
    std::string raw;
};

struct ImportSettings {
    std::vector<ImportSettingsLine> lines;
    ImportOptions options;
    bool refused = false;                // a value made no sense: use the last good settings
    std::vector<std::string> messages;   // why refused, what was clamped or ignored
};

void ParseImportSettings(const std::string& text, ImportSettings& out);
std::string FormatImportSettings(const ImportSettings& settings);

// Missing file: defaults, not refused. Anything but a regular file, a file
// over kImportSettingsMaxBytes or one that cannot be read: refused with a
// message. Never blocks (a FIFO is refused).
ImportSettings ReadImportSettingsFile(const std::string& path);
// Writes the settings (temporary file and rename); false on failure.
bool WriteImportSettingsFile(const std::string& path, const ImportSettings& settings);

// modelFile + ".import"; for ".../canonical.glb" with an "import.settings"
// beside it, that file.
std::string ImportSettingsFileFor(const std::string& modelFile);

// The value of key ("" when absent), and replacing (or adding, or with an
// empty value removing) it; options are parsed again.
std::string ImportSettingValue(const ImportSettings& settings, const std::string& key);
void SetImportSetting(ImportSettings& settings, const std::string& key, const std::string& value);

// One line per option and conversion variable, the environment filling what
// the file does not set: what a conversion made with these options is keyed by.
std::string ImportSettingsSignature(const ImportOptions& options);
// The conversion variables with the file's values over the environment's.
std::vector<std::pair<std::string, std::string>> ConversionEnvironment(const ImportOptions& options);
// The key a conversion variable has in a sidecar ("KORVANE_BAKE_SIZE" -> "bake_size").
std::string SidecarKeyOf(const char* variable);
