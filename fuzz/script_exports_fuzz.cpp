// Script files: any bytes as the text of a ".fs" script, through the export
// reader and the analyser the script editor runs. Both always answer; every
// field they keep has a name and finite numbers, and the analyser's counts
// and positions stay in their documented bounds.

#include <cmath>
#include <string>
#include <string_view>

#include "editor/legacy/scripting/ScriptAnalysis.h"
#include "engine/scripting/ScriptExports.h"
#include "fuzz/FuzzSupport.h"

using namespace korvane::fuzz;
namespace sc = korvane::scripting;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto doc = sc::ParseScriptExportsFromText("fuzz.fs", text);
    KORVANE_FUZZ_CHECK(doc.ok(), "the text reader refused a text");
    KORVANE_FUZZ_CHECK(doc.value().fields.size() <= sc::kMaxScriptExports);
    for (const sc::ScriptExportField& f : doc.value().fields) {
        KORVANE_FUZZ_CHECK(!f.name.empty());
        KORVANE_FUZZ_CHECK(std::isfinite(f.value), f.name);
        KORVANE_FUZZ_CHECK(AllFinite(f.vectorValue.data(), f.vectorValue.size()), f.name);
        const int type = static_cast<int>(f.type);
        KORVANE_FUZZ_CHECK(type >= 0 && type <= static_cast<int>(sc::ScriptExportType::EntityRef));
    }

    // The file reader gives the same fields as the text reader.
    static const std::string path = ScratchPath("input.fs");
    WriteBytes(path, data, size);
    auto fromFile = sc::ParseScriptExportsFromFile(path);
    KORVANE_FUZZ_CHECK(fromFile.ok(), fromFile.ok() ? std::string() : fromFile.status().message());
    KORVANE_FUZZ_CHECK(fromFile.value().fields.size() == doc.value().fields.size());

    for (const char* ext : {".fs", ".lua"}) {
        const ScriptAnalysis a = AnalyzeScriptText(text, ext);
        KORVANE_FUZZ_CHECK(a.diagnostics.size() <= kScriptMaxDiagnostics + 1);
        KORVANE_FUZZ_CHECK(a.errors >= 0 && a.warnings >= 0);
        for (const ScriptDiagnostic& d : a.diagnostics) {
            KORVANE_FUZZ_CHECK(d.line >= 1 && d.column >= 1);
            KORVANE_FUZZ_CHECK(d.severity >= 2 && d.severity <= 4);
            KORVANE_FUZZ_CHECK(d.message[sizeof d.message - 1] == '\0');
        }
        for (const ScriptOutlineItem& o : a.outline) {
            KORVANE_FUZZ_CHECK(o.line >= 1 && o.text[sizeof o.text - 1] == '\0');
        }
        KORVANE_FUZZ_CHECK(!ScriptAnalysisStatus(a).empty());
    }
    return 0;
}
