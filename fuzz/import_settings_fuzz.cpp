// Import settings sidecars: any bytes as a "<model>.import" file. Every
// line is kept (written back it reads the same), a refusal says why, an
// accepted scale is a finite number within the clamp range, and the
// conversion settings handed to Blender are short printable lines.

#include <cmath>
#include <string>

#include "editor/legacy/files/ImportSettings.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ScratchPath("model.glb.import");
    WriteBytes(path, data, size);
    const ImportSettings s = ReadImportSettingsFile(path);
    if (s.refused) KORVANE_FUZZ_CHECK(!s.messages.empty(), "a refusal without a reason");
    const ImportOptions& o = s.options;
    if (!s.refused) {
        for (double v : {o.EffectiveScale(), o.unitScale}) {
            KORVANE_FUZZ_CHECK(std::isfinite(v) && v >= kImportScaleMin && v <= kImportScaleMax, "scale out of range");
        }
    }
    for (const auto& kv : o.conversion) {
        KORVANE_FUZZ_CHECK(kv.first.rfind("KORVANE_", 0) == 0);
        KORVANE_FUZZ_CHECK(kv.second.size() <= 256);
        for (char c : kv.second) KORVANE_FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control byte would reach Blender");
    }
    // What is written back reads back to the same lines and the same verdict.
    const std::string text = FormatImportSettings(s);
    ImportSettings again;
    ParseImportSettings(text, again);
    KORVANE_FUZZ_CHECK(FormatImportSettings(again) == text, "a rewrite changed the file");
    KORVANE_FUZZ_CHECK(again.refused == s.refused || size > kImportSettingsMaxBytes);
    (void)ImportSettingsSignature(o);
    return 0;
}
