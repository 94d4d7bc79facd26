/*
 * Writes and reads the ".mat" text format. MaterialAssetText lays out every number and each set
 * texture in a fixed order, and SaveMaterialAsset hands that text to WriteTextIfChangedAtomic.
 * Reading goes line by line through ApplyMaterialLine, where a fresh LineScan per key tries
 * vector, float and texture keys until one matches. MaterialTextureLines and
 * WithMaterialTextureLine use the same scanner on raw lines to find and replace one texture path
 * while leaving all other bytes alone.
 */
#include "editor/legacy/files/MaterialFile.h"
#include "editor/legacy/base/TextLines.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/SceneFile.h"
#include "engine/platform/FileSystem.h"



// ---- Writer -----------------------------------------------------------------

namespace {

// Six decimals, as material files have always been written, whenever that
// reads back to the same float; otherwise (tiny values such as 1e-7, which
// would read back as 0 and then be replaced by a default) "%.9g", which does.
void AppendFixed(std::string& out, float v) {
    // 64 bytes hold even the largest float in fixed form (39 digits plus seven); the check also
    // falls back when parsing stops before the end, not only when the value differs.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    float back = 0.0f;
    auto p = std::from_chars(buf, r.ptr, back, std::chars_format::general);
    if (r.ec != std::errc() || p.ec != std::errc() || p.ptr != r.ptr || back != v) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    }
    out.append(buf, r.ptr);
}

void AppendTexture(std::string& out, const char* key, const char (&value)[256]) {
    // Unset textures (empty field) are left out; strnlen stops at the field's 256 bytes even
    // without a terminator.
    if (!value[0]) return;
    out += "  ";
    out += key;
    out += " = \"";
    out += SceneEscape(std::string_view(value, strnlen(value, sizeof value)));
    out += "\"\n";
}

}  // namespace

// Every number is written on each save; textures follow in the same order as kTextureKeys further
// down.
std::string MaterialAssetText(const Material& m) {
    std::string out = "material {\n  color = {";
    const float color[4] = {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.baseColor.w};
    for (int i = 0; i < 4; ++i) {
        if (i) out += ", ";
        AppendFixed(out, color[i]);
    }
    out += "}\n  metallic = ";
    AppendFixed(out, m.metallic);
    out += "\n  roughness = ";
    AppendFixed(out, m.roughness);
    out += "\n  emissive = {";
    AppendFixed(out, m.emissive.x);
    out += ", ";
    AppendFixed(out, m.emissive.y);
    out += ", ";
    AppendFixed(out, m.emissive.z);
    out += "}\n  normal_scale = ";
    AppendFixed(out, m.normalScale);
    out += "\n  height_scale = ";
    AppendFixed(out, m.heightScale);
    out += "\n";
    AppendTexture(out, "albedo", m.albedoTexture);
    AppendTexture(out, "normal", m.normalTexture);
    AppendTexture(out, "metallic_roughness", m.metallicRoughnessTexture);
    AppendTexture(out, "ao", m.aoTexture);
    AppendTexture(out, "emissive_map", m.emissiveTexture);
    AppendTexture(out, "height", m.heightTexture);
    out += "}\n";
    return out;
}

bool SaveMaterialAsset(const Material& m, const char* path) {
    if (!path || !*path) {
        Log(4, "Material save failed: missing path");
        return false;
    }
    // errno is cleared so a failure reports what the write set; when it set nothing, EIO is shown.
    errno = 0;
    if (!WriteTextIfChangedAtomic(path, MaterialAssetText(m))) {
        std::string why = std::string(path) + ": " + std::strerror(errno ? errno : EIO);
        Log(4, "Material save failed: %s", why.c_str());
        return false;
    }
    Log(2, "Material saved: %s", path);
    return true;
}

// ---- Reader -----------------------------------------------------------------

namespace {

// A scanf-like matcher: a blank in a pattern matches any run of white space,
// including none.
struct LineScan {
    // Each Scan function builds a new LineScan, so a failed match that has already moved p leaves
    // no trace for the next key.
    const char* p;
    const char* end;

    void Ws() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')) ++p;
    }
    // Skips leading white space first, which is why both indented and compact lines match.
    bool Lit(const char* s) {
        Ws();
        size_t n = std::strlen(s);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, s, n) != 0) return false;
        p += n;
        return true;
    }
    // The key must be followed by blanks or '=' (so "metallic" does not
    // match "metallic_roughness").
    bool Key(const char* k) { return Lit(k) && Lit("="); }
    // from_chars rejects a leading '+', so one is skipped by hand; "inf" and "nan" parse but are
    // refused. Text after the number is not checked.
    bool Num(float& out) {
        Ws();
        const char* b = p;
        if (b < end && *b == '+') ++b;
        float v = 0.0f;
        auto r = std::from_chars(b, end, v, std::chars_format::general);
        if (r.ec != std::errc() || !std::isfinite(v)) return false;
        out = v;
        p = r.ptr;
        return true;
    }
    // A quoted, escaped text with at least one character.
    bool Quoted(std::string& out) {
        Ws();
        // SceneReadQuoted does the unescaping; an empty quoted value is refused, so such a line
        // matches no texture key.
        SceneLineCursor c(std::string_view(p, static_cast<size_t>(end - p)));
        if (c.p >= c.end || *c.p != '"') return false;
        std::string text;
        if (!SceneReadQuoted(c, text) || text.empty()) return false;
        out = std::move(text);
        p = c.p;
        return true;
    }
};

// Values go to a local array first, so a line with too few numbers such as "color = {1, 0.5}"
// leaves out untouched; n is at most 4 and the closing brace is not checked.
bool ScanVec(std::string_view line, const char* key, float* out, int n) {
    LineScan s{line.data(), line.data() + line.size()};
    if (!s.Key(key) || !s.Lit("{")) return false;
    float v[4];
    for (int i = 0; i < n; ++i) {
        if (i && !s.Lit(",")) return false;
        if (!s.Num(v[i])) return false;
    }
    for (int i = 0; i < n; ++i) out[i] = v[i];
    return true;
}

bool ScanFloat(std::string_view line, const char* key, float& out) {
    LineScan s{line.data(), line.data() + line.size()};
    return s.Key(key) && s.Num(out);
}

// A path too long for the field is logged but the line still counts as matched, so
// ApplyMaterialLine tries no further keys.
bool ScanTexture(std::string_view line, const char* key, char (&field)[256]) {
    LineScan s{line.data(), line.data() + line.size()};
    std::string text;
    if (!s.Key(key) || !s.Quoted(text)) return false;
    if (!CopyPathField(field, text)) {
        Log(3, "Material texture path too long (%zu bytes), ignored: %.80s...", text.size(), text.c_str());
    }
    return true;
}

}  // namespace

bool ApplyMaterialLine(std::string_view line, Material& m) {
    float v[4];
    // The first key that matches wins; a color or emissive line with a bad number falls through to
    // the other keys, matches none and leaves m unchanged.
    if (ScanVec(line, "color", v, 4)) {
        m.baseColor = Vec4{v[0], v[1], v[2], v[3]};
        return true;
    }
    if (ScanVec(line, "emissive", v, 3)) {
        m.emissive = Vec3{v[0], v[1], v[2]};
        return true;
    }
    return ScanFloat(line, "metallic", m.metallic) || ScanFloat(line, "roughness", m.roughness) ||
           ScanFloat(line, "normal_scale", m.normalScale) || ScanFloat(line, "height_scale", m.heightScale) ||
           ScanTexture(line, "albedo", m.albedoTexture) || ScanTexture(line, "normal", m.normalTexture) ||
           ScanTexture(line, "metallic_roughness", m.metallicRoughnessTexture) ||
           ScanTexture(line, "ao", m.aoTexture) || ScanTexture(line, "emissive_map", m.emissiveTexture) ||
           ScanTexture(line, "height", m.heightTexture);
}

namespace {
// Same order as MaterialAssetText writes the textures.
constexpr const char* kTextureKeys[] = {"albedo", "normal", "metallic_roughness", "ao", "emissive_map", "height"};

// Calls fn(index, line) for each "\n"-separated line.
template <typename Fn>
void ForEachRawLine(std::string_view text, Fn fn) {
    // Splitting "a\nb\n" gives "a", "b" and an empty third line, and empty text gives one empty
    // line; '\r' stays on its line. This lets WithMaterialTextureLine rebuild the text byte for
    // byte.
    size_t index = 0, start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        fn(index++, text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
    }
}
}  // namespace

std::vector<MaterialTextureLine> MaterialTextureLines(std::string_view text) {
    std::vector<MaterialTextureLine> out;
    ForEachRawLine(text, [&](size_t index, std::string_view line) {
        // At most one entry per line: the first key in kTextureKeys that matches, with the value
        // already unescaped.
        for (const char* key : kTextureKeys) {
            LineScan s{line.data(), line.data() + line.size()};
            std::string value;
            if (!s.Key(key) || !s.Quoted(value)) continue;
            out.push_back(MaterialTextureLine{index, key, std::move(value)});
            break;
        }
    });
    return out;
}

std::string WithMaterialTextureLine(std::string_view text, size_t line, const std::string& key,
                                    const std::string& value) {
    std::string out;
    out.reserve(text.size() + value.size() + 16);
    // Lines are joined with the '\n' they were split at, so when line is past the last one the
    // text comes back unchanged.
    ForEachRawLine(text, [&](size_t index, std::string_view l) {
        if (index > 0) out += '\n';
        if (index != line) {
            out.append(l);
            return;
        }
        // A CRLF line keeps its '\r' after the new text, so the file's line endings stay as they
        // were.
        const bool cr = !l.empty() && l.back() == '\r';
        out += "  " + key + " = \"" + SceneEscape(value) + "\"";
        if (cr) out += '\r';
    });
    return out;
}

bool LoadMaterialAsset(const char* path, Material& m) {
    // Defaults are applied to m before any check, so even a failed load leaves m normalised.
    EnsureMaterialDefaults(m);
    if (!path || !*path) return false;
    if (!TextFitsField(sizeof m.path, path)) {
        Log(4, "Material load failed: path too long (%zu bytes): %s", std::strlen(path), path);
        return false;
    }
    CopyPathField(m.path, path);
    std::string text;
    int err = 0;
    const auto r = korvane::platform::ReadRegularFile(path, kMaterialMaxBytes, text, &err);
    if (r != korvane::platform::FileReadError::None) {
        // A file that is simply not there is the caller's to report.
        if (r != korvane::platform::FileReadError::Missing) {
            Log(4, "Material load failed: %s: %s", path,
                korvane::platform::DescribeFileReadError(r, err, kMaterialMaxBytes).c_str());
        }
        return false;
    }

    Material fresh;
    CopyPathField(fresh.path, path);
    ForEachTextLine(text, [&](std::string_view line) { ApplyMaterialLine(line, fresh); });
    EnsureMaterialDefaults(fresh);
    m = fresh;
    return true;
}
