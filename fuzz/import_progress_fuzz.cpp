// The importer script's progress file, as the editor reads it every frame
// while Blender runs: any bytes given to JsonFloatValue and JsonStringValue.
// Numbers come back finite (or the fallback); a value read once reads the
// same when it is written back as the only key of a fresh file.

#include <cmath>
#include <string>
#include <string_view>

#include "editor/assets/import/ImportJson.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

namespace {

std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const float p = JsonFloatValue(text, "progress", -7.0f);
    KORVANE_FUZZ_CHECK(std::isfinite(p));
    const std::string stage = JsonStringValue(text, "stage", "\x01" "fallback");
    JsonStringValue(text, "source", "");
    if (stage != "\x01" "fallback") {
        const std::string again = "{\"stage\": \"" + Escaped(stage) + "\"}";
        KORVANE_FUZZ_CHECK(JsonStringValue(again, "stage", "") == stage, again);
    }
    return 0;
}
