/*
 * Extracts single values from one flat JSON object without building a tree. FindValue walks the
 * top-level members in order, decoding each key with ReadString and stepping over values with
 * SkipValue, and stops at the first key that matches. The typed readers then parse the value in
 * place. Any malformed step gives npos, which the readers turn into the caller's fallback, so a
 * file caught half-written reads as missing values and is not an error.
 */
#include "editor/assets/import/ImportJson.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t npos = std::string_view::npos;
// Nesting limit for SkipValue; deeper values are treated as malformed.
constexpr int kMaxDepth = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view t, size_t i) {
    while (i < t.size() && IsSpace(t[i])) ++i;
    return i;
}

// Standard UTF-8 lengths by range: 0xE9 becomes C3 A9. Inputs come from Hex4 or a surrogate pair,
// so they never exceed 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool Hex4(std::string_view t, size_t i, uint32_t& v) {
    // Needs four characters at i; fewer means the escape is cut short.
    if (i + 4 > t.size()) return false;
    v = 0;
    for (size_t k = i; k < i + 4; ++k) {
        const char c = t[k];
        // Shifting before or-ing builds the value most significant digit first: "00e9" gives 0xE9.
        v <<= 4;
        if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
        else return false;
    }
    return true;
}

// t[i] is the opening quote. Returns the index after the closing quote, or
// npos for an unterminated or malformed string. out (optional) gets the text.
size_t ReadString(std::string_view t, size_t i, std::string* out) {
    if (i >= t.size() || t[i] != '"') return npos;
    for (++i; i < t.size(); ++i) {
        const char c = t[i];
        // An unescaped quote ends the string; other bytes, raw UTF-8 included, are copied as they
        // are.
        if (c == '"') return i + 1;
        if (c != '\\') {
            if (out) *out += c;
            continue;
        }
        // A backslash as the last character is a cut-short string.
        if (++i >= t.size()) return npos;
        const char e = t[i];
        char plain = 0;
        switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            uint32_t cp = 0;
            if (!Hex4(t, i + 1, cp)) return npos;
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00) {
                uint32_t low = 0;
                if (i + 2 < t.size() && t[i + 1] == '\\' && t[i + 2] == 'u' && Hex4(t, i + 3, low) &&
                    low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    // A high surrogate without a low one becomes U+FFFD, and whatever follows is
                    // read on its own.
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                cp = 0xFFFD;
            }
            if (out) AppendUtf8(*out, cp);
            continue;
        }
        // Any other escape letter makes the whole string malformed.
        default: return npos;
        }
        if (out) *out += plain;
    }
    return npos;
}

// Skips one value starting at t[i]; the index after it, or npos.
size_t SkipValue(std::string_view t, size_t i) {
    if (i >= t.size()) return npos;
    if (t[i] == '"') return ReadString(t, i, nullptr);
    if (t[i] == '{' || t[i] == '[') {
        // Braces and brackets share one counter and are not paired with each other; the scan only
        // finds where the value ends, and strings are skipped whole so brackets inside them do not
        // count.
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = ReadString(t, i, nullptr);
                if (i == npos) return npos;
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > kMaxDepth) return npos;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return npos;
    }
    // Numbers, true, false and null run to the next space or delimiter; their text is not checked
    // here.
    const size_t start = i;
    while (i < t.size() && !IsSpace(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
    // Nothing before a delimiter, as in "key": , is a missing value.
    return i == start ? npos : i;
}

// Where the value of a top-level key starts, or npos.
size_t FindValue(std::string_view t, const char* key) {
    if (!key) return npos;
    size_t i = SkipSpace(t, 0);
    // Only an object at the top level has keys; an array or a bare value finds nothing.
    if (i >= t.size() || t[i] != '{') return npos;
    ++i;
    std::string name;
    for (;;) {
        i = SkipSpace(t, i);
        if (i >= t.size() || t[i] == '}') return npos;
        name.clear();
        i = ReadString(t, i, &name);
        if (i == npos) return npos;
        i = SkipSpace(t, i);
        if (i >= t.size() || t[i] != ':') return npos;
        i = SkipSpace(t, i + 1);
        // The first matching key wins; a later duplicate is never reached.
        if (name == key) return i < t.size() ? i : npos;
        i = SkipValue(t, i);
        // A malformed value before the wanted key hides it: the search gives up rather than
        // resynchronising.
        if (i == npos) return npos;
        i = SkipSpace(t, i);
        if (i >= t.size()) return npos;
        if (t[i] == ',') {
            ++i;
            continue;
        }
        // Anything but a comma after a value, such as a missing separator, ends the search.
        return npos;
    }
}

}  // namespace

float JsonFloatValue(std::string_view text, const char* key, float fallback) {
    const size_t at = FindValue(text, key);
    if (at == npos) return fallback;
    double v = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // from_chars takes no leading plus sign and no quotes, so "+1" or "\"0.5\"" give the fallback.
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || !std::isfinite(v)) return fallback;
    // A number that goes on (".5" cut to "."), or runs into the end of a
    // truncated file, is not trusted.
    if (r.ptr == last) return fallback;
    const char next = *r.ptr;
    if (!IsSpace(next) && next != ',' && next != '}') return fallback;
    // Kept inside float range, so the cast cannot overflow to infinity.
    if (v > 3.0e38 || v < -3.0e38) return fallback;
    return float(v);
}

std::string JsonStringValue(std::string_view text, const char* key, const std::string& fallback) {
    const size_t at = FindValue(text, key);
    // A key whose value is not a string gives the fallback.
    if (at == npos || text[at] != '"') return fallback;
    std::string out;
    // A bad escape anywhere in the string gives the fallback, never partial text.
    if (ReadString(text, at, &out) == npos) return fallback;
    return out;
}
