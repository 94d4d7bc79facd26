// Signed update manifests: the text helpers (base64, split, trim, JSON
// strings, versions), the signature check with keys made at test time, the
// manifest parser's messages, hashing, the file-name rule, and one manifest
// signed by scripts/sign-update.sh itself.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/platform/Spawn.h"
#include "editor/legacy/update/UpdateManifest.h"
#include "tests/support/TempTree.h"
#include "tests/support/UpdateSigning.h"

namespace {

using korvane::test::Base64;
using korvane::test::TempTree;
using korvane::test::TestSigner;
using korvane::test::UpdateJson;

// Checks the signed-update helpers from the bottom up. Table rows feed each text helper (base64,
// dot split, trim, JSON field reads, version comparison, the file-name rule) and compare both the
// results and the exact error messages. Signatures are made with keys that TestSigner generates,
// so valid, tampered and reshaped blobs can all be built. The manifest parser is then driven by
// manifests signed with that key, passing its public key in. Finally the release script creates a
// key, prints its public key and signs a package, and its output must pass the same parser. kSha
// is a 64-character hex digest that passes the digest-shape rule without matching any file.
const std::string kSha(64, 'a');

// Turns decoded bytes into a std::string so that EXPECT_EQ can compare them with the expected text
// and print both on failure.
std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

TEST(UpdateText, Base64Table) {
    struct Case {
        const char* in;
        bool ok;
        std::string out;
    } cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TW\nFu\r\n IA\t==", true, "Man "},   // white space skipped
        {"TWFu=garbage!", true, "Man"},        // stops at the first "="
        {"TW-u", false, ""},                   // URL-safe minus refused
        {"TW_u", false, ""},                   // URL-safe underscore refused
        {"TW*u", false, ""},
        {"/+/+", true, std::string("\xff\xef\xfe", 3)},
        {"TWF", true, "Ma"},                   // leftover bits dropped
    };
    // Each row checks the return value first and compares bytes only when decoding should succeed,
    // because the test makes no promise about out after a refusal.
    for (const Case& c : cases) {
        // Output starts non-empty, so a row passes only if the decoder replaces the old bytes
        // rather than appending to them.
        std::vector<unsigned char> out = {1, 2, 3};
        EXPECT_EQ(KorvaneBase64Decode(c.in, out), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(Bytes(out), c.out) << c.in;
        }
    }
}

TEST(UpdateText, SplitAndTrim) {
    using V = std::vector<std::string>;
    // Empty parts are kept before, between and after dots, so a string with n dots always gives n
    // + 1 parts: ".x." gives three parts, and "" gives one empty part.
    EXPECT_EQ(KorvaneSplitDot("a.b.c"), (V{"a", "b", "c"}));
    EXPECT_EQ(KorvaneSplitDot("a..c"), (V{"a", "", "c"}));
    EXPECT_EQ(KorvaneSplitDot(".x."), (V{"", "x", ""}));
    EXPECT_EQ(KorvaneSplitDot(""), (V{""}));
    // All six C white-space characters shown are stripped from both ends, but the inner space in
    // "ab c" stays.
    EXPECT_EQ(KorvaneTrim(" \t\n\v\f\rab c\r\n "), "ab c");
    EXPECT_EQ(KorvaneTrim(" \n "), "");
    EXPECT_EQ(KorvaneTrim("x"), "x");
}

TEST(UpdateText, JsonStringTable) {
    struct Case {
        const char* json;
        const char* key;
        bool ok;
        const char* out;
    } cases[] = {
        {"{\"version\": \"1.2\"}", "version", true, "1.2"},
        {"{\"version\":\"1.2\"}", "version", true, "1.2"},
        {"{\"notes\": \"say \\\"hi\\\"\\n\\ttab\\\\ \\/x\"}", "notes", true, "say \"hi\"\n\ttab\\ /x"},
        {"{\"version\": 12}", "version", false, ""},
        {"{\"version\": \"open", "version", false, ""},
        {"{\"other\": \"x\"}", "version", false, ""},
        {"{\"version\" \"x\"}", "version", false, ""},
        {"{\"a\": \"\", \"b\": \"2\"}", "a", true, ""},
    };
    for (const Case& c : cases) {
        // out starts as "stale", so a successful read of an empty value, like key "a" in the last
        // row, must really overwrite it.
        std::string out = "stale";
        EXPECT_EQ(KorvaneJsonGetString(c.json, c.key, out), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.json;
        }
    }
}

// Both bare and quoted digits are accepted, and the value may be followed by more fields. A sign,
// an exponent, an unclosed quote, an empty value and an overlong digit run are refused, so a size
// can never come back negative.
TEST(UpdateText, JsonSizeTable) {
    struct Case {
        const char* json;
        bool ok;
        long long value;
    } cases[] = {
        {"{\"size\": 1234}", true, 1234},
        {"{\"size\":\"1234\"}", true, 1234},
        {"{\"size\": 12, \"x\": 1}", true, 12},
        {"{\"size\": -1}", false, 0},
        {"{\"size\": 1e9}", false, 0},
        {"{\"size\": \"12\"x}", true, 12},
        {"{\"size\": \"12}", false, 0},
        {"{\"size\": 1234567890123456789}", false, 0},  // 19 digits: refused, never wrapped
        {"{\"size\": }", false, 0},
    };
    for (const Case& c : cases) {
        // v starts at -7, so a row that succeeds must have written the value.
        long long v = -7;
        EXPECT_EQ(KorvaneJsonGetUnsigned(c.json, "size", v), c.ok) << c.json;
        if (c.ok) EXPECT_EQ(v, c.value) << c.json;
    }
}

// Parts compare as numbers, so 1.10 beats 1.9. Missing parts count as zero, so "1.0" and "1.0.0"
// are equal and neither is greater. A leading non-digit is skipped, as "v2" shows, and the empty
// string counts as 0.
TEST(UpdateText, VersionComparisonTable) {
    struct Case {
        const char* a;
        const char* b;
        bool greater;
    } cases[] = {
        {"1.0.1", "1.0.0", true},    {"1.0.0", "1.0.1", false}, {"v2", "1.9.9", true},
        {"1.0", "1.0.0", false},     {"1.0.0", "1.0", false},   {"1.0.0.1", "1.0.0", true},
        {"1.0.0.0.9", "1.0.0", false},  // parts after the fourth are ignored
        {"1.10.0", "1.9.0", true},   {"", "0", false},          {"2", "", true},
        // Huge parts are clamped instead of overflowing into negatives.
        {"99999999999999999999.0", "1.0", true},
        {"1.0", "99999999999999999999.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KorvaneVersionGreater(c.a, c.b), c.greater) << c.a << " vs " << c.b;
    // KorvaneVersionPart advances the cursor it is given. From "x12.7" it skips the x and reads
    // 12, then steps past the dot and reads 7, then returns 0 at the end.
    const char* cursor = "x12.7";
    EXPECT_EQ(KorvaneVersionPart(cursor), 12);
    EXPECT_EQ(KorvaneVersionPart(cursor), 7);
    EXPECT_EQ(KorvaneVersionPart(cursor), 0);
}

TEST(UpdateText, FileNameRuleAndDownloadsDir) {
    // Thirty-two characters is the longest version accepted; 33 is refused below.
    static const std::string longest(32, '9');
    struct Case {
        const char* version;
        bool ok;
    } cases[] = {
        {"1.2.3", true},          {"2.0.0-rc1+build_7", true}, {"", false},
        {"../../etc/x", false},   {"1..2", false},             {"a/b", false},
        {"1 2", false},           {"1.2\n", false},            {longest.c_str(), true},
    };
    // Letters, digits, '.', '-', '+' and '_' pass. Empty input, '/', an empty part between dots, a
    // space and a newline are each refused.
    for (const Case& c : cases) EXPECT_EQ(KorvaneVersionUsableInFileName(c.version), c.ok) << c.version;
    EXPECT_FALSE(KorvaneVersionUsableInFileName(std::string(33, '9').c_str()));
    EXPECT_EQ(KorvaneUpdateFileName("1.2"), "Korvane-1.2.update");

    // setenv changes HOME for the whole process, so the old value is saved and put back at the
    // end. EXPECT rather than ASSERT keeps the restore reachable after a failure.
    const char* old = std::getenv("HOME");
    const std::string keep = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(KorvaneDownloadsDir(), "/home/someone/Downloads");
    // An empty HOME is treated like a missing one and falls back to "./Downloads".
    setenv("HOME", "", 1);
    EXPECT_EQ(KorvaneDownloadsDir(), "./Downloads");
    unsetenv("HOME");
    EXPECT_EQ(KorvaneDownloadsDir(), "./Downloads");
    // When HOME was unset at the start, it is already unset again after the previous step.
    if (old) setenv("HOME", keep.c_str(), 1);
}

TEST(UpdateText, FileHash) {
    TempTree tmp;
    std::string out;
    // The two digests are the well-known SHA-256 values of "abc" and of empty input. The empty
    // file checks that a zero-length read still produces a digest.
    EXPECT_TRUE(KorvaneFileSHA256Hex(tmp.Write("abc", "abc"), out));
    EXPECT_EQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(KorvaneFileSHA256Hex(tmp.Write("empty", ""), out));
    EXPECT_EQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A file that cannot be opened makes the hash call return false.
    EXPECT_FALSE(KorvaneFileSHA256Hex(tmp / "missing", out));
}

TEST(UpdateSignature, CasesWithKeysMadeAtTestTime) {
    TestSigner key, other;
    // The public key is a 65-byte X9.63 point in base64: ceil(65 / 3) = 22 groups of 4 characters
    // gives 88.
    ASSERT_EQ(key.PublicKey().size(), 88u);
    const std::string payload = UpdateJson("1.2.0", "http://h/p", kSha);
    const std::string sig = key.Sign(payload);
    // err starts as "stale", so success must clear it to "" and each failure must set exactly the
    // expected message.
    auto verify = [&](const std::string& message, const std::string& signature, const std::string& pub) {
        std::string err = "stale";
        std::vector<unsigned char> s(signature.begin(), signature.end());
        bool ok = KorvaneVerifyECDSA_SHA256_X963(pub.c_str(), reinterpret_cast<const unsigned char*>(message.data()),
                                                 message.size(), s, err);
        if (ok) {
            EXPECT_EQ(err, "");
        }
        return std::make_pair(ok, err);
    };
    std::string flipped = payload;
    // Flipping the low bit of byte 10 changes the content but keeps the length, so only the
    // signature check can catch it.
    flipped[10] ^= 1;
    // Two payloads that share their first 32 bytes: a check that looked only
    // at a 32-byte prefix would accept A's signature on B.
    const std::string a = std::string(32, 'k') + "A-tail", b = std::string(32, 'k') + "B-tail";
    // A 0x04 lead plus 64 bytes has the right length and lead, so it gets past the shape checks.
    // It is refused only when the key object is created, with noKey rather than badKey.
    std::string offCurve = std::string(1, '\x04') + std::string(64, '\x01');
    const std::string failed = "Signature verification failed.";
    const std::string badKey = "Bad embedded public key. Regenerate and install the X9.63 public key.";
    const std::string noKey = "Could not create Security.framework public key.";
    struct Case {
        const char* what;
        std::string message, signature, pub;
        bool ok;
        std::string error;
    } cases[] = {
        {"good", payload, sig, key.PublicKey(), true, ""},
        {"signature over the base64 text", payload, key.Sign(Base64(payload)), key.PublicKey(), false, failed},
        {"one payload byte flipped", flipped, sig, key.PublicKey(), false, failed},
        {"another key", payload, sig, other.PublicKey(), false, failed},
        {"truncated DER", payload, sig.substr(0, sig.size() - 3), key.PublicKey(), false, failed},
        {"trailing bytes after the DER", payload, sig + std::string("\0\0", 2), key.PublicKey(), false, failed},
        {"garbage signature", payload, std::string(70, '\x5a'), key.PublicKey(), false, failed},
        {"shared 32-byte prefix", b, key.Sign(a), key.PublicKey(), false, failed},
        {"empty payload", "", sig, key.PublicKey(), false, failed},
        {"key not base64", payload, sig, "not*base64", false, badKey},
        {"key of 64 bytes", payload, sig, Base64(std::string(64, '\x04')), false, badKey},
        {"key without the 0x04 lead", payload, sig, Base64(std::string(65, '\x02')), false, badKey},
        {"point off the curve", payload, sig, Base64(offCurve), false, noKey},
    };
    for (const Case& c : cases) {
        auto [ok, err] = verify(c.message, c.signature, c.pub);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
    }
    std::string err;
    // A null key pointer is reported as a bad embedded key rather than crashing.
    EXPECT_FALSE(KorvaneVerifyECDSA_SHA256_X963(nullptr, nullptr, 0, {}, err));
    EXPECT_EQ(err, badKey);
}

// A blob must be exactly prefix.payload.signature after trimming. The prefix is compared
// case-sensitively, and each kind of failure has its own message.
TEST(UpdateSignature, BlobShapeTable) {
    TestSigner key;
    const std::string json = UpdateJson("1.2.0", "http://h/p", kSha);
    const std::string good = key.Manifest(json);
    const std::string expected = "Expected KORVANE-UPDATE-v1.<payload>.<signature>.";
    struct Case {
        const char* what;
        std::string blob;
        bool ok;
        std::string error;
    } cases[] = {
        {"good", good, true, ""},
        {"surrounding white space", " \n" + good + "\r\n\t", true, ""},
        {"a fourth part", good + ".extra", false, expected},
        {"two parts", "KORVANE-UPDATE-v1." + Base64(json), false, expected},
        {"wrong prefix", key.Manifest(json, "KORVANE-UPDATE-v2"), false, expected},
        {"prefix in another case", key.Manifest(json, "korvane-update-v1"), false, expected},
        {"payload not base64", "KORVANE-UPDATE-v1.a*b." + Base64(key.Sign(json)), false, "Payload is not valid base64."},
        {"signature not base64", "KORVANE-UPDATE-v1." + Base64(json) + ".#", false, "Signature is not valid base64."},
        {"empty payload", "KORVANE-UPDATE-v1.." + Base64(key.Sign("")), false, "Payload or signature is empty."},
        {"empty signature", "KORVANE-UPDATE-v1." + Base64(json) + ".", false, "Payload or signature is empty."},
    };
    for (const Case& c : cases) {
        // payload starts as "stale", so it must become the decoded JSON on success and be cleared
        // on failure.
        std::string payload = "stale", err;
        EXPECT_EQ(KorvaneVerifySignedBlob(c.blob, kKorvaneUpdatePrefix, key.PublicKey().c_str(), payload, err), c.ok)
            << c.what;
        EXPECT_EQ(err, c.error) << c.what;
        EXPECT_EQ(payload, c.ok ? json : "") << c.what;
    }
}

// The rows imply that the running version compares equal to 1.0.0. A digest must be exactly 64 hex
// characters in either case. A URL longer than its fixed-size field, or a field holding a NUL
// byte, is refused outright instead of being truncated into a different string.
TEST(UpdateManifest, ParserMessagesAndAvailability) {
    TestSigner key;
    const std::string missing = "Signed update manifest is missing version, URL, or SHA-256.";
    struct Case {
        const char* what;
        std::string json;
        bool ok, available;
        std::string status;
    } cases[] = {
        {"newer", UpdateJson("1.0.1", "http://h/p", kSha, "n"), true, true, "A signed update is available."},
        {"four parts newer", UpdateJson("1.0.0.1", "http://h/p", kSha), true, true, "A signed update is available."},
        {"same", UpdateJson("1.0.0", "http://h/p", kSha), true, false, "You are already on the latest signed version."},
        {"same, short form", UpdateJson("1.0", "http://h/p", kSha), true, false,
         "You are already on the latest signed version."},
        {"upper-case digest", UpdateJson("2.0", "http://h/p", std::string(64, 'F')), true, true,
         "A signed update is available."},
        {"digest of 63", UpdateJson("2.0", "http://h/p", std::string(63, 'a')), false, false, missing},
        {"digest of 65", UpdateJson("2.0", "http://h/p", std::string(65, 'a')), false, false, missing},
        {"digest not hexadecimal", UpdateJson("2.0", "http://h/p", std::string(64, 'z')), false, false, missing},
        {"no version", UpdateJson("", "http://h/p", kSha), false, false, missing},
        {"no url", "{\"version\": \"2.0\", \"sha256\": \"" + kSha + "\"}", false, false, missing},
        {"url too long for its field", UpdateJson("2.0", "http://h/" + std::string(1100, 'u'), kSha), false, false,
         missing},
        {"url that a NUL byte would cut", UpdateJson("2.0", std::string("http://h/p\0/evil", 17), kSha), false,
         false, missing},
        {"version that is only a NUL byte", UpdateJson(std::string(1, '\0'), "http://h/p", kSha), false, false,
         missing},
    };
    for (const Case& c : cases) {
        KorvaneUpdateInfo info;
        info.available = true;  // replaced as a whole
        // The version is pre-filled too, so a failed parse must clear it, not just leave it alone.
        KorvaneCopyField(info.version, sizeof info.version, "stale");
        EXPECT_EQ(KorvaneParseUpdateManifest(key.Manifest(c.json), info, key.PublicKey().c_str()), c.ok) << c.what;
        // checked is set whether or not the parse succeeds.
        EXPECT_TRUE(info.checked) << c.what;
        EXPECT_EQ(info.available, c.available) << c.what;
        EXPECT_EQ(std::string(info.status), c.status) << c.what;
        if (!c.ok) {
            EXPECT_STREQ(info.version, "") << c.what;
            EXPECT_STREQ(info.url, "") << c.what;
        }
    }
    KorvaneUpdateInfo info;
    // In the JSON the notes read say \"hi\", and the parser stores them unescaped as say "hi".
    ASSERT_TRUE(KorvaneParseUpdateManifest(key.Manifest(UpdateJson("3.1", "http://h/p", kSha, "say \\\"hi\\\"")), info,
                                           key.PublicKey().c_str()));
    EXPECT_STREQ(info.version, "3.1");
    EXPECT_STREQ(info.notes, "say \"hi\"");
    // The compiled-in key does not accept a manifest signed by another key.
    EXPECT_FALSE(KorvaneParseUpdateManifest(key.Manifest(UpdateJson("3.1", "http://h/p", kSha)), info));
    EXPECT_STREQ(info.status, "Signature verification failed.");
    EXPECT_EQ(std::string(kKorvaneUpdatePublicKey).size(), 88u);
}

// This needs a shell and the repository's scripts directory, and each run may take up to 60
// seconds. The public-key output is trimmed because the script ends it with a newline.
TEST(UpdateManifest, ManifestSignedByTheReleaseScriptVerifies) {
    TempTree tmp;
    const std::string script = std::string(KORVANE_SOURCE_DIR) + "/scripts/sign-update.sh";
    const std::string keyPath = tmp / "release.pem";
    const std::string package = tmp.Write("Korvane.update", "package bytes\n");
    SpawnOptions opt;
    opt.captureStdout = true;
    opt.timeoutSeconds = 60;
    ASSERT_TRUE(RunProcess({script, "new-key", keyPath}, opt).Succeeded());
    ProcessRunResult pub = RunProcess({script, "public-key", keyPath}, opt);
    ASSERT_TRUE(pub.Succeeded());
    const std::string publicKey = KorvaneTrim(pub.out);
    ASSERT_EQ(publicKey.size(), 88u);
    ProcessRunResult signedRun =
        RunProcess({script, "sign", keyPath, "1.4.2", "https://example.invalid/K 1.4.2.update", package,
                    "Fixes \"quotes\"\nand lines"},
                   opt);
    ASSERT_TRUE(signedRun.Succeeded()) << signedRun.err;
    KorvaneUpdateInfo info;
    ASSERT_TRUE(KorvaneParseUpdateManifest(signedRun.out, info, publicKey.c_str())) << info.status;
    EXPECT_TRUE(info.available);
    EXPECT_STREQ(info.version, "1.4.2");
    EXPECT_STREQ(info.url, "https://example.invalid/K 1.4.2.update");
    EXPECT_STREQ(info.notes, "Fixes \"quotes\"\nand lines");
    std::string digest;
    ASSERT_TRUE(KorvaneFileSHA256Hex(package, digest));
    // The signed digest and size must match the package file exactly.
    EXPECT_EQ(std::string(info.sha256), digest);
    EXPECT_EQ(info.size, (long long)std::filesystem::file_size(package)) << "the download is bounded by it";
    // The script refuses to replace a key and to sign a version that could
    // not stand in a file name.
    EXPECT_FALSE(RunProcess({script, "new-key", keyPath}, opt).Succeeded());
    EXPECT_FALSE(RunProcess({script, "sign", keyPath, "../x", "u", package}, opt).Succeeded());
    EXPECT_FALSE(RunProcess({script, "sign", keyPath, "1.5", "http://example.invalid/K", package}, opt).Succeeded());
}

} // namespace
