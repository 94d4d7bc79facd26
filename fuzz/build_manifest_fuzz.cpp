// The build manifest, read from a project's Build folder (a received project
// may bring any bytes there): any bytes given to ReadBuildManifest. What
// parses formats back to the same manifest, and every file it lists is a
// single line a clean-up can be handed.

#include <string>

#include "editor/legacy/build/BuildHash.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietLog();
    static const std::string input = ScratchPath("manifest");
    WriteBytes(input, data, size);
    BuildManifest m;
    if (!ReadBuildManifest(input, &m)) return 0;
    for (const std::string& f : m.files) KORVANE_FUZZ_CHECK(!f.empty() && f.find('\n') == std::string::npos);
    const std::string text = FormatBuildManifest(m.hashKnown ? &m.hash : nullptr, m.files);
    BuildManifest again;
    KORVANE_FUZZ_CHECK(ParseBuildManifest(text, &again), "a formatted manifest does not parse");
    KORVANE_FUZZ_CHECK(again.hashKnown == m.hashKnown && again.hash == m.hash && again.files == m.files);
    return 0;
}
