// Update manifests: any bytes as what the update check downloads. The first
// byte picks the way in: even, the rest is the manifest text itself (checked
// against a key made here, so shape, base64 and signature decoding are
// tried); odd, the rest is the JSON payload, signed here so that the record
// reader behind the signature is tried too. A refused manifest leaves an
// empty record with a reason; an accepted one names every value, fits the
// fields, and says "available" exactly when its version is newer.

#include <cctype>
#include <cstring>
#include <string>

#include "editor/legacy/update/UpdateManifest.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/UpdateSigning.h"

using namespace korvane::fuzz;

namespace {

bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const korvane::test::TestSigner key;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string manifest = (data[0] & 1) ? key.Manifest(rest) : rest;

    KorvaneUpdateInfo info;
    const bool ok = KorvaneParseUpdateManifest(manifest, info, key.PublicKey().c_str());
    KORVANE_FUZZ_CHECK(info.checked);
    KORVANE_FUZZ_CHECK(Terminated(info.version, sizeof info.version) && Terminated(info.url, sizeof info.url));
    KORVANE_FUZZ_CHECK(Terminated(info.sha256, sizeof info.sha256) && Terminated(info.notes, sizeof info.notes));
    KORVANE_FUZZ_CHECK(Terminated(info.status, sizeof info.status) && info.status[0] != '\0');
    if (!ok) {
        KORVANE_FUZZ_CHECK(!info.available && info.version[0] == '\0' && info.url[0] == '\0');
        return 0;
    }
    KORVANE_FUZZ_CHECK(info.version[0] && info.url[0]);
    KORVANE_FUZZ_CHECK(std::strlen(info.sha256) == 64, info.sha256);
    for (const char* c = info.sha256; *c; ++c) KORVANE_FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(*c)));
    KORVANE_FUZZ_CHECK(info.available == KorvaneVersionGreater(info.version, kKorvaneAppVersion));
    // The same manifest against the release key never verifies.
    KorvaneUpdateInfo release;
    KORVANE_FUZZ_CHECK(!KorvaneParseUpdateManifest(manifest, release), "a manifest signed here passed the release key");
    (void)KorvaneVersionUsableInFileName(info.version);
    return 0;
}
