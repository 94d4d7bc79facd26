/*
 * Holds the update state shared with the window and the transfer code, and checks signed
 * manifests: a manifest is trimmed, split at dots into prefix, payload and signature, both halves
 * are base64-decoded, and the payload is checked as ECDSA P-256 over SHA-256 with OpenSSL. Only
 * then are its JSON fields read into a fresh record, and the version is compared with the running
 * one. The JSON and version readers are small scanners, not general parsers. Hashing a downloaded
 * file and building its file name are here too, for the download step.
 */
#include "editor/legacy/update/UpdateManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "editor/legacy/scene/Entity.h"

// Decoded only when a signature is checked; verification refuses it unless it decodes to exactly
// 65 bytes whose first byte is 4.
const char* const kKorvaneUpdatePublicKey =
    "BLbYifsWz/N1Q4qK+0BgbEbAzMsRUDPmGNRrucvNE3mwnjAI6+Kz3CfvzVsOZgmD+jx9bZbRgfFV3bpoy9GVpmQ=";

// Replaced whole by each parse, so a failed parse also clears the previous version, URL and
// digest.
KorvaneUpdateInfo g_korvaneUpdate;
char g_updateManifestUrl[1024] = "https://updates.korvane.invalid/korvane/latest.manifest";
bool g_showUpdateWindow = false;

namespace {

// The largest value a version part takes, so reading a part never overflows int.
constexpr int kVersionPartMax = 999999999;

// Maps one character of the standard alphabet to 0..63, or -1 for anything else (including "-" and
// "_").
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The same six characters as isspace in the C locale, without depending on the current locale.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

} // namespace

// Keeps the std::string overload callers use and passes a view to the shared field copier.
void KorvaneCopyField(char* buffer, size_t size, const std::string& text) {
    CopyTextField(buffer, size, std::string_view(text));
}

// Reads 6 bits per character and emits a byte whenever 8 are pending. For "TWFu", T=19 and W=22
// make acc 1238 with 12 bits; bits becomes 4 and 1238>>4 = 77 ('M') is written. An empty input
// yields an empty output and true.
bool KorvaneBase64Decode(const std::string& in, std::vector<unsigned char>& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : in) {
        if (IsBlank(c)) continue;
        if (c == '=') break;
        const int v = Base64Value(c);
        if (v < 0) return false;
        // Only the low bits still pending matter; masking to 24 keeps acc from growing without
        // bound on long input.
        acc = ((acc << 6) | uint32_t(v)) & 0xFFFFFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFFu));
        }
    }
    return true;
}

// Always returns one more part than there are dots. "" gives one empty part and "a..b" gives "a",
// "", "b", so the caller's count of three means exactly two dots.
std::vector<std::string> KorvaneSplitDot(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string KorvaneTrim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && IsBlank(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

namespace {

// Where the first "key"'s value starts (after ":" and blanks), or npos.
size_t JsonValueStart(const std::string& json, const char* key) {
    // Finds the first quoted occurrence of the key anywhere in the text, at any nesting, then the
    // next colon after it.
    if (!key) return std::string::npos;
    const std::string quoted = std::string("\"") + key + "\"";
    size_t pos = json.find(quoted);
    if (pos == std::string::npos) return pos;
    pos = json.find(':', pos + quoted.size());
    if (pos == std::string::npos) return pos;
    ++pos;
    while (pos < json.size() && IsBlank(static_cast<unsigned char>(json[pos]))) ++pos;
    return pos;
}

}  // namespace

bool KorvaneJsonGetString(const std::string& json, const char* key, std::string& out) {
    out.clear();
    size_t pos = JsonValueStart(json, key);
    if (pos >= json.size() || json[pos] != '"') return false;
    for (++pos; pos < json.size(); ++pos) {
        const char c = json[pos];
        if (c == '"') return true;
        if (c == '\\') {
            if (++pos >= json.size()) break;
            switch (json[pos]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: out += json[pos]; break;
            }
            continue;
        }
        out += c;
    }
    out.clear();
    return false;
}

// The value may be bare or quoted; a sign, a fraction or no digits fails, and out is left
// unchanged on any failure.
bool KorvaneJsonGetUnsigned(const std::string& json, const char* key, long long& out) {
    size_t pos = JsonValueStart(json, key);
    if (pos >= json.size()) return false;
    const bool inQuotes = pos < json.size() && json[pos] == '"';
    if (inQuotes) ++pos;
    long long v = 0;
    size_t digits = 0;
    for (; pos < json.size() && json[pos] >= '0' && json[pos] <= '9'; ++pos, ++digits) {
        // Eighteen nines is below the largest long long (about 9.2e18), so v * 10 + digit can
        // never overflow.
        if (digits >= 18) return false;  // far beyond any package, and never an overflow
        v = v * 10 + (json[pos] - '0');
    }
    if (digits == 0) return false;
    if (inQuotes && (pos >= json.size() || json[pos] != '"')) return false;
    // A bare number must end at the text's end, a comma, a brace or a blank, so "12x" is refused
    // rather than read as 12.
    if (!inQuotes && pos < json.size() && json[pos] != ',' && json[pos] != '}' && !IsBlank((unsigned char)json[pos]))
        return false;
    out = v;
    return true;
}

// Leading non-digits are skipped, so "v2" reads as 2. A suffix such as "-beta" is skipped by the
// next call, which then reads 0 at the end of the text.
int KorvaneVersionPart(const char*& cursor) {
    if (!cursor) return 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (*cursor && !digit(*cursor)) ++cursor;
    int value = 0;
    while (digit(*cursor)) {
        const int digit = *cursor - '0';
        // Clamped: a part of a thousand digits compares as the largest one.
        value = value > (kVersionPartMax - digit) / 10 ? kVersionPartMax : value * 10 + digit;
        ++cursor;
    }
    if (*cursor == '.') ++cursor;
    return value;
}

// Compares part by part as numbers, so "1.10" is greater than "1.9". Missing parts read as 0,
// making "1.0" and "1.0.0" equal (false both ways); parts past the fourth are ignored.
bool KorvaneVersionGreater(const char* a, const char* b) {
    const char* ca = a ? a : "";
    const char* cb = b ? b : "";
    for (int i = 0; i < 4; ++i) {
        const int pa = KorvaneVersionPart(ca);
        const int pb = KorvaneVersionPart(cb);
        if (pa != pb) return pa > pb;
    }
    return false;
}

bool KorvaneVerifyECDSA_SHA256_X963(const char* publicKeyBase64, const unsigned char* message, size_t length,
                                    const std::vector<unsigned char>& signature, std::string& errorOut) {
    std::vector<unsigned char> key;
    if (!publicKeyBase64 || !KorvaneBase64Decode(publicKeyBase64, key) || key.size() != 65 || key[0] != 4) {
        errorOut = "Bad embedded public key. Regenerate and install the X9.63 public key.";
        return false;
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> keyCtx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    // A writable array, because the parameter constructor takes a non-const char pointer.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, key.data(), key.size()),
        OSSL_PARAM_construct_end(),
    };
    // A point off the curve is refused here; any failure is a failure, never
    // a pass.
    if (!keyCtx || EVP_PKEY_fromdata_init(keyCtx.get()) != 1 ||
        EVP_PKEY_fromdata(keyCtx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1 || !raw) {
        // Frees any key a partly failed import left in raw, since the unique_ptr takes ownership
        // only after this check.
        EVP_PKEY_free(raw);
        errorOut = "Could not create Security.framework public key.";
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(raw);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    // Gives OpenSSL a non-null pointer when the signature or message is empty.
    const unsigned char empty = 0;
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(md.get(), signature.empty() ? &empty : signature.data(), signature.size(),
                         message ? message : &empty, length) != 1) {
        errorOut = "Signature verification failed.";
        return false;
    }
    errorOut.clear();
    return true;
}

// The prefix must match the first part exactly, and blanks around the whole blob are trimmed
// first. The payload is returned only after the signature over its decoded bytes verifies.
bool KorvaneVerifySignedBlob(const std::string& blob, const char* prefix, const char* publicKeyBase64,
                             std::string& payloadOut, std::string& errorOut) {
    payloadOut.clear();
    const std::string pre = prefix ? prefix : "";
    const std::vector<std::string> parts = KorvaneSplitDot(KorvaneTrim(blob));
    if (parts.size() != 3 || parts[0] != pre) {
        errorOut = "Expected " + pre + ".<payload>.<signature>.";
        return false;
    }
    std::vector<unsigned char> payload, signature;
    if (!KorvaneBase64Decode(parts[1], payload)) {
        errorOut = "Payload is not valid base64.";
        return false;
    }
    if (!KorvaneBase64Decode(parts[2], signature)) {
        errorOut = "Signature is not valid base64.";
        return false;
    }
    // Checked after decoding because "=" or blanks alone decode to nothing.
    if (payload.empty() || signature.empty()) {
        errorOut = "Payload or signature is empty.";
        return false;
    }
    if (!KorvaneVerifyECDSA_SHA256_X963(publicKeyBase64, payload.data(), payload.size(), signature, errorOut))
        return false;
    payloadOut.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
    return true;
}

// Every path assigns a fresh record with checked set, so stale fields from an earlier manifest
// never survive a failure.
bool KorvaneParseUpdateManifest(const std::string& manifest, KorvaneUpdateInfo& info, const char* publicKeyBase64) {
    KorvaneUpdateInfo fresh;
    fresh.checked = true;
    std::string payload, error;
    if (!KorvaneVerifySignedBlob(manifest, kKorvaneUpdatePrefix, publicKeyBase64, payload, error)) {
        KorvaneCopyField(fresh.status, sizeof fresh.status, error);
        info = fresh;
        return false;
    }
    std::string version, url, sha, notes;
    KorvaneJsonGetString(payload, "version", version);
    KorvaneJsonGetString(payload, "url", url);
    KorvaneJsonGetString(payload, "sha256", sha);
    // Notes are optional: an absent note stays empty and a long one is cut to fit its field.
    KorvaneJsonGetString(payload, "notes", notes);
    // A value that does not fit its field would be a different value, and so
    // would one with a NUL byte (the field ends there: "https://a\0b" would
    // be stored as "https://a"); the digest is checked for hexadecimal
    // digits as well as its length.
    const auto fits = [](const std::string& text, size_t field) {
        return !text.empty() && text.size() < field && text.find('\0') == std::string::npos;
    };
    // 64 hex digits in either case.
    const bool shaHex = sha.size() == 64 && sha.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!fits(version, sizeof fresh.version) || !fits(url, sizeof fresh.url) || !shaHex) {
        KorvaneCopyField(fresh.status, sizeof fresh.status, "Signed update manifest is missing version, URL, or SHA-256.");
        info = fresh;
        return false;
    }
    KorvaneCopyField(fresh.version, sizeof fresh.version, version);
    KorvaneCopyField(fresh.url, sizeof fresh.url, url);
    KorvaneCopyField(fresh.sha256, sizeof fresh.sha256, sha);
    KorvaneCopyField(fresh.notes, sizeof fresh.notes, notes);
    // The package's size, when the manifest declares it, bounds the download.
    long long size = -1;
    // A missing or malformed size leaves -1, which the download treats as undeclared.
    if (KorvaneJsonGetUnsigned(payload, "size", size)) fresh.size = size;
    // Only a strictly greater version counts; an equal or older one is reported as current.
    fresh.available = KorvaneVersionGreater(fresh.version, kKorvaneAppVersion);
    KorvaneCopyField(fresh.status, sizeof fresh.status,
                     fresh.available ? "A signed update is available." : "You are already on the latest signed version.");
    info = fresh;
    return true;
}

// Reads with open/read in 1 MiB chunks, retrying on EINTR; any other read error or digest failure
// returns false with out empty.
bool KorvaneFileSHA256Hex(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        return false;
    }
    std::vector<unsigned char> buf(1 << 20);
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (EVP_DigestUpdate(md.get(), buf.data(), size_t(n)) != 1) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(md.get(), digest, &len) != 1) return false;
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
        // High nibble first, lower-case, two characters per byte: 64 for SHA-256.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return true;
}

// The directory is not created here.
std::string KorvaneDownloadsDir() {
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/Downloads";
}

// A dot is allowed but ".." anywhere is refused, so the name cannot reach a parent directory; "/"
// and "\" fall outside the allowed set.
bool KorvaneVersionUsableInFileName(const char* version) {
    if (!version) return false;
    const size_t n = std::strlen(version);
    if (n < 1 || n > 32 || std::strstr(version, "..")) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(version[i]);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && c != '.' && c != '_' && c != '+' && c != '-') return false;
    }
    return true;
}

// Does no checking of its own; callers use KorvaneVersionUsableInFileName first.
std::string KorvaneUpdateFileName(const char* version) { return std::string("Korvane-") + (version ? version : "") + ".update"; }
