/*
 * Parses, edits and writes the line-based import sidecar and turns its checked values into
 * ImportOptions. ParseImportSettings splits text into ImportSettingsLine records, then Resolve
 * rebuilds options, refused and messages from those lines; SetImportSetting edits lines and calls
 * Resolve again, so options always follow lines. ConversionEnvironment and ImportSettingsSignature
 * merge the file's conversion values with the process environment in kImportSettingNames order.
 */
#include "editor/legacy/files/ImportSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/legacy/base/AtomicFile.h"
#include "engine/platform/FileSystem.h"

// Index order is the output order of ConversionEnvironment and of the signature; each variable's
// sidecar key comes from SidecarKeyOf, so "KORVANE_BAKE_SAMPLES" is read from "bake_samples".
const char* const kImportSettingNames[kImportSettingCount] = {
    "KORVANE_IMPORT_PROFILE",           "KORVANE_BAKE_BLENDER_MATERIALS",    "KORVANE_BAKE_ALL_MATERIALS",
    "KORVANE_BAKE_SIZE",                "KORVANE_BAKE_SAMPLES",              "KORVANE_BAKE_MARGIN",
    "KORVANE_IMPORT_FRAME",             "KORVANE_IMPORT_FRAME_RANGE",        "KORVANE_IMPORT_ANIMATIONS",
    "KORVANE_IMPORT_SAVE_PACKED_IMAGES", "KORVANE_IMPORT_CONVERT_DRAWABLES", "KORVANE_IMPORT_EVALUATE_MODIFIERS",
    "KORVANE_IMPORT_SIM_CACHE",         "KORVANE_IMPORT_Y_UP",               "KORVANE_IMPORT_APPLY_TRANSFORMS",
    "KORVANE_IMPORT_OPTIMIZE_MESHES",
};

namespace {

// Conversion values reach Blender's environment: short, printable, one line.
constexpr size_t kMaxConversionValue = 256;

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One to 64 ASCII letters, digits or underscores; anything else makes the whole line an unreadable
// one.
bool ValidKey(const std::string& k) {
    if (k.empty() || k.size() > 64) return false;
    for (char c : k)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// For messages: at most 40 characters, non-printable ones shown as '?', and "..." before the
// closing quote when cut.
std::string Quoted(const std::string& v) {
    std::string out = "\"";
    for (char c : v.substr(0, 40)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out + (v.size() > 40 ? "...\"" : "\"");
}

// A positive scale: refused when not a finite positive number, clamped into
// [kImportScaleMin, kImportScaleMax].
bool ReadScale(const std::string& key, const std::string& v, double& out, std::vector<std::string>& msgs) {
    // from_chars takes no leading '+' and reports out of range for a fully consumed number such as
    // "1e999"; that case, without a leading '-', becomes HUGE_VAL and is clamped to
    // kImportScaleMax instead of refused.
    double d = 0;
    const char* end = v.data() + v.size();
    const auto r = std::from_chars(v.data(), end, d);
    if (v.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(d) || d <= 0.0) {
        const bool overflow = r.ec == std::errc::result_out_of_range && r.ptr == end && v[0] != '-';
        if (!overflow) {
            msgs.push_back(key + " must be a positive number (got " + Quoted(v) + ")");
            return false;
        }
        d = HUGE_VAL;
    }
    // Example: "0.00001" reads as 1e-5, below 1e-4, so out becomes 0.0001 with a "clamped to
    // 0.0001" message and the value still counts as accepted.
    if (d < kImportScaleMin || d > kImportScaleMax) {
        const double c = d < kImportScaleMin ? kImportScaleMin : kImportScaleMax;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s %s clamped to %g", key.c_str(), Quoted(v).c_str(), c);
        msgs.push_back(buf);
        d = c;
    }
    out = d;
    return true;
}

int ConversionIndex(const std::string& lowerKey) {
    for (int i = 0; i < kImportSettingCount; ++i)
        if (lowerKey == SidecarKeyOf(kImportSettingNames[i])) return i;
    return -1;
}

// Fills settings.options from its lines; false (refused) when a known value
// makes no sense.
void Resolve(ImportSettings& s) {
    // Starts from default ImportOptions, so absent keys keep defaults; a later line for the same
    // key overrides an earlier one. A bad value sets refused but the loop goes on, so every bad
    // line gets its message, appended to what s.messages already holds.
    ImportOptions o;
    bool refused = false;
    std::vector<std::string>& msgs = s.messages;
    std::vector<int> seen(kImportSettingCount, -1);
    for (const ImportSettingsLine& line : s.lines) {
        if (line.key.empty()) continue;
        const std::string key = Lower(line.key);
        const std::string& v = line.value;
        if (key == "scale") {
            // A refused scale also clears scaleSet, dropping any earlier good scale line.
            o.scaleSet = ReadScale("scale", v, o.scale, msgs);
            if (!o.scaleSet) refused = true;
        } else if (key == "unit_scale") {
            if (!ReadScale("unit_scale", v, o.unitScale, msgs)) refused = true;
        } else if (key == "up_axis") {
            const std::string a = Lower(v);
            if (a == "y" || a == "z") o.zUp = a == "z";
            else {
                msgs.push_back("up_axis must be Y or Z (got " + Quoted(v) + ")");
                refused = true;
            }
        } else if (key == "cameras_and_lights") {
            const std::string b = Lower(v);
            if (b == "true" || b == "false") o.camerasAndLights = b == "true";
            else {
                msgs.push_back("cameras_and_lights must be true or false (got " + Quoted(v) + ")");
                refused = true;
            }
        } else if (key == "mode") {
            const std::string m = Lower(v);
            if (m == "hierarchy" || m == "single") o.mode = m == "single" ? ImportMode::Single : ImportMode::Hierarchy;
            else {
                msgs.push_back("mode must be hierarchy or single (got " + Quoted(v) + ")");
                refused = true;
            }
        } else if (const int i = ConversionIndex(key); i >= 0) {
            // Passes only values of at most kMaxConversionValue bytes with no byte below 0x20 and
            // no 0x7F.
            bool printable = v.size() <= kMaxConversionValue;
            for (char c : v) printable = printable && c >= 0x20 && c != 0x7F;
            if (!printable) {
                msgs.push_back(key + " must be a short line of text (got " + Quoted(v) + ")");
                refused = true;
                continue;
            }
            if (seen[size_t(i)] >= 0) o.conversion[size_t(seen[size_t(i)])].second = v;
            else {
                seen[size_t(i)] = int(o.conversion.size());
                o.conversion.emplace_back(kImportSettingNames[i], v);
            }
        }
        // Other keys are someone else's: kept, not read.
    }
    s.options = o;
    s.refused = refused;
}

// Empty when scale is unset, so an unset scale and an explicit 1 give different signatures;
// otherwise nine significant digits.
std::string ScaleText(const ImportOptions& o) {
    if (!o.scaleSet) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", o.scale);
    return buf;
}

}  // namespace

// Strips "KORVANE_" only as a prefix and lower-cases the rest: "KORVANE_IMPORT_Y_UP" gives
// "import_y_up"; null gives an empty string.
std::string SidecarKeyOf(const char* variable) {
    std::string v = variable ? variable : "";
    const std::string prefix = "KORVANE_";
    if (v.compare(0, prefix.size(), prefix) == 0) v.erase(0, prefix.size());
    return Lower(v);
}

void ParseImportSettings(const std::string& text, ImportSettings& out) {
    out = ImportSettings();
    size_t start = 0, number = 0;
    // A final '\n' ends the loop without adding an empty line; lines are numbered from 1 for
    // messages.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++number;
        const std::string raw = text.substr(start, end - start);
        start = end + 1;
        // Once the count passes kImportSettingsMaxLines (2000) the rest of the text is dropped
        // with one message; the lines already kept are still resolved.
        if (number > kImportSettingsMaxLines) {
            out.messages.push_back("more than " + std::to_string(kImportSettingsMaxLines) + " lines; the rest ignored");
            break;
        }
        ImportSettingsLine line;
        line.raw = raw;
        const std::string t = Trim(raw);
        // Blank and '#' lines keep an empty key, which marks them as raw text for
        // FormatImportSettings and every lookup.
        if (t.empty() || t[0] == '#') {
            out.lines.push_back(line);
            continue;
        }
        const size_t eq = t.find('=');
        const std::string key = eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
        if (eq == std::string::npos || !ValidKey(key)) {
            // Kept as written, so saving the settings never loses it.
            out.messages.push_back("line " + std::to_string(number) + " is not \"key = value\"; ignored");
            out.lines.push_back(line);
            continue;
        }
        line.key = key;
        line.value = Trim(t.substr(eq + 1));
        out.lines.push_back(line);
    }
    Resolve(out);
}

std::string FormatImportSettings(const ImportSettings& settings) {
    std::string text;
    for (const ImportSettingsLine& l : settings.lines) {
        // Keyed lines are rebuilt from key and value, so their original spacing is lost; every
        // line ends with '\n', so a file without one at its end gains it.
        text += l.key.empty() ? l.raw : l.key + " = " + l.value;
        text += '\n';
    }
    return text;
}

ImportSettings ReadImportSettingsFile(const std::string& path) {
    ImportSettings s;
    std::string text;
    int err = 0;
    const auto e = korvane::platform::ReadRegularFile(path, kImportSettingsMaxBytes, text, &err);
    // A missing sidecar yields default settings, not refused and without messages.
    if (e == korvane::platform::FileReadError::Missing) return s;
    if (e != korvane::platform::FileReadError::None) {
        s.refused = true;
        s.messages.push_back(korvane::platform::DescribeFileReadError(e, err, kImportSettingsMaxBytes));
        return s;
    }
    ParseImportSettings(text, s);
    return s;
}

bool WriteImportSettingsFile(const std::string& path, const ImportSettings& settings) {
    return WriteTextIfChangedAtomic(path, FormatImportSettings(settings));
}

std::string ImportSettingsFileFor(const std::string& modelFile) {
    const size_t slash = modelFile.rfind('/');
    const std::string name = slash == std::string::npos ? modelFile : modelFile.substr(slash + 1);
    // Only a base name of exactly "canonical.glb" looks for a sibling "import.settings", and stat
    // only needs it to exist: "cache/a/canonical.glb" gives "cache/a/import.settings" when
    // present, else "cache/a/canonical.glb.import".
    if (name == "canonical.glb") {
        const std::string copy = (slash == std::string::npos ? std::string() : modelFile.substr(0, slash + 1)) +
                                 kConversionSettingsName;
        struct stat st;
        if (stat(copy.c_str(), &st) == 0) return copy;
    }
    return modelFile + kImportSidecarSuffix;
}

std::string ImportSettingValue(const ImportSettings& settings, const std::string& key) {
    std::string value;
    // Case-insensitive, and the last matching line wins as in Resolve; an absent key and an empty
    // value both give "".
    for (const ImportSettingsLine& l : settings.lines)
        if (!l.key.empty() && Lower(l.key) == Lower(key)) value = l.value;
    return value;
}

// The first matching line takes the new value in place, keeping its key spelling; later duplicates
// are dropped, an empty value drops them all, and a new key is appended. Messages are cleared
// first, so parse messages such as ignored lines are lost.
void SetImportSetting(ImportSettings& settings, const std::string& key, const std::string& value) {
    bool placed = false;
    std::vector<ImportSettingsLine> lines;
    for (ImportSettingsLine& l : settings.lines) {
        if (!l.key.empty() && Lower(l.key) == Lower(key)) {
            if (placed || value.empty()) continue;  // one line per key from now on
            l.value = value;
            placed = true;
        }
        lines.push_back(l);
    }
    if (!placed && !value.empty()) lines.push_back({key, value, key + " = " + value});
    settings.lines = std::move(lines);
    settings.messages.clear();
    Resolve(settings);
}

// Walks kImportSettingNames in order, so the result follows that order whatever the file's order;
// the file's value wins over getenv, and a variable set by neither is left out.
std::vector<std::pair<std::string, std::string>> ConversionEnvironment(const ImportOptions& options) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : kImportSettingNames) {
        const std::pair<std::string, std::string>* own = nullptr;
        for (const auto& kv : options.conversion)
            if (kv.first == name) own = &kv;
        if (own) {
            out.push_back(*own);
        } else if (const char* env = std::getenv(name)) {
            out.emplace_back(name, env);
        }
    }
    return out;
}

// unitScale is not part of the text; each of the sixteen variables gets a line, empty after '='
// when nothing sets it, so a change in the environment changes the signature.
std::string ImportSettingsSignature(const ImportOptions& options) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "scale=%s\nup_axis=%s\ncameras_and_lights=%s\nmode=%s\n",
                  ScaleText(options).c_str(), options.zUp ? "Z" : "Y",
                  options.camerasAndLights ? "true" : "false",
                  options.mode == ImportMode::Single ? "single" : "hierarchy");
    std::string out = buf;
    const auto env = ConversionEnvironment(options);
    for (const char* name : kImportSettingNames) {
        out += name;
        out += '=';
        for (const auto& kv : env)
            if (kv.first == name) out += kv.second;
        out += '\n';
    }
    return out;
}
