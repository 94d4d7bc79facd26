// The script analyser: exact diagnostics (line, column, severity, message) in
// order for each rule, the outline, the status line and the caps that keep a
// hostile buffer cheap.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/legacy/scripting/ScriptAnalysis.h"
#include "editor/legacy/scripting/ScriptChunk.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "editor/legacy/scripting/ScriptGutter.h"

namespace {

// Flat copy of one diagnostic, so a row's expected list compares field by field through the
// defaulted ==. In these cases severity 4 marks errors, 3 warnings and 2 info.
struct Diag {
    int line, column, severity;
    std::string message;
    bool operator==(const Diag&) const = default;
};

// Copies every diagnostic in the analyser's order, so a row fails on any extra, missing or
// reordered entry. The message becomes a std::string, so it compares by text.
std::vector<Diag> Diags(const ScriptAnalysis& a) {
    std::vector<Diag> out;
    for (const ScriptDiagnostic& d : a.diagnostics) out.push_back({d.line, d.column, d.severity, d.message});
    return out;
}

// Found by GoogleTest through argument-dependent lookup, so a failing row prints readable tuples
// instead of raw bytes.
void PrintTo(const Diag& d, std::ostream* os) {
    *os << "(" << d.line << ", " << d.column << ", " << d.severity << ", \"" << d.message << "\")";
}

// Expected texts shared by several rows. The first two are the file-level warnings for .fs and
// .lua; the third is the error for an export comment with too few words.
const char* kNoFunction = "No function detected. Gameplay scripts should normally return a function(self, dt).";
const char* kNoReturn = "FS scripts should usually use: return function(self, dt) ... end";
const char* kNeeds = "@export needs: -- @export <type> <name> <default>";

// One table row: a label, the script text, the extension that decides whether file-level rules and
// the Lua parser apply, and the complete expected list.
struct Case {
    const char* what;
    std::string text;
    const char* ext;
    std::vector<Diag> expect;
};

// Prints only the label, so a failing parameter is named by what it checks rather than by its
// whole script.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ScriptAnalysisTable : public ::testing::TestWithParam<Case> {};

// Compares the entire list at once, so both the count and the order of diagnostics are pinned for
// each rule.
TEST_P(ScriptAnalysisTable, GivesExactlyTheseDiagnosticsInOrder) {
    const Case& c = GetParam();
    EXPECT_EQ(Diags(AnalyzeScriptText(c.text, c.ext)), c.expect) << c.what;
}

// Lengths around the long-line limit. 180 is the longest line that stays quiet, 181 is the first
// that warns, and 200 shows the warning is given once per line, at column 181.
const std::string k180(180, 'x'), k181(181, 'x'), k200(200, 'x');

INSTANTIATE_TEST_SUITE_P(
    Rules, ScriptAnalysisTable,
    ::testing::Values(
        Case{"a clean return function", "return function(self, dt) local x = {1, 2} end\n", ".fs", {}},
        Case{"a paren closed by a bracket at column 7", "x = (1]", ".py", {{1, 7, 4, "Mismatched ']'; expected ')'."}}},
        Case{"an unclosed opener reported at its place", "f(a, {b}", ".py", {{1, 2, 4, "Unclosed '('; expected ')'."}}},
        Case{"a closer with nothing open", "a)", ".py", {{1, 2, 4, "Unexpected closing ')'."}}},
        Case{"unclosed openers bottom to top", "(\n [", ".py",
             {{1, 1, 4, "Unclosed '('; expected ')'."}, {2, 2, 4, "Unclosed '['; expected ']'."}}},
        Case{"an unterminated string; its bracket is not counted", "s = \"abc (", ".py",
             {{1, 10, 4, "Unterminated string literal."}}},
        Case{"a literal never continues on the next line", "s = 'a\nb)", ".py",
             {{1, 6, 4, "Unterminated string literal."}, {2, 2, 4, "Unexpected closing ')'."}}},
        Case{"escaped quotes stay inside the string", "s = \"a\\\"(b\" .. 'c\\'['", ".py", {}},
        Case{"two dashes inside a string are no comment", "s = \"--(\" .. f(1)", ".py", {}},
        Case{"a comment ends the bracket scan", "f(1) -- (", ".py", {}},
        Case{"brackets balance across lines", "f(\n1,\n2\n)", ".py", {}},
        Case{"a declaration with only a type", "-- @export float", ".py", {{1, 1, 4, kNeeds}}},
        Case{"a type word is case-sensitive", "-- @export Float speed 1", ".py",
             {{1, 1, 4, "Unknown export type 'Float'."}}},
        Case{"a name must start with a letter or underscore", "-- @export float 2fast 1", ".py",
             {{1, 1, 4, "Export name must start with a letter or underscore."}}},
        Case{"both export errors on one line", "-- @export vec4 9x 1", ".py",
             {{1, 1, 4, "Unknown export type 'vec4'."}, {1, 1, 4, "Export name must start with a letter or underscore."}}},
        Case{"columns of indented lines count the indentation", "    -- @export float", ".py", {{1, 5, 4, kNeeds}}},
        Case{"a 40-character type word is cut for the message only",
             "-- @export " + std::string(40, 't') + " name 1", ".py",
             {{1, 1, 4, "Unknown export type '" + std::string(31, 't') + "'."}}},
        Case{"180 characters is fine", k180, ".py", {}},
        Case{"181 characters warns at column 181", k181, ".py",
             {{1, 181, 3, "Line is very long; consider wrapping for readability."}}},
        Case{"200 characters warns once", k200, ".py",
             {{1, 181, 3, "Line is very long; consider wrapping for readability."}}},
        Case{"a CRLF line is not longer than its LF twin", k180 + "\r\nok", ".py", {}},
        Case{"markers and debug prints are info", "  print(1) -- TODO\nx = 1 print(2)", ".py",
             {{1, 1, 2, "Todo marker found."}, {1, 1, 2, "Debug print left in script."},
              {2, 1, 2, "Debug print left in script."}}},
        Case{"rules in order on one line", k181 + " TODO (", ".py",
             {{1, 181, 3, "Line is very long; consider wrapping for readability."},
              {1, 1, 2, "Todo marker found."},
              {1, 188, 4, "Unclosed '('; expected ')'."}}},
        Case{".fs without any function", "x = 1", ".fs", {{1, 1, 3, kNoFunction}, {1, 1, 3, kNoReturn}}},
        Case{".fs with a function but no return function", "local function f() end", ".fs", {{1, 1, 3, kNoReturn}}},
        Case{".lua without a function", "x = 1", ".lua", {{1, 1, 3, kNoFunction}}},
        Case{"extensions compare without case", "x = 1", ".FS", {{1, 1, 3, kNoFunction}, {1, 1, 3, kNoReturn}}},
        Case{".py has no file-level warnings", "x = 1", ".py", {}},
        Case{".cs has no file-level warnings", "x = 1", ".cs", {}},
        Case{"unclosed openers, then the parser's error, then the file-level warnings", "x = (", ".fs",
             {{1, 5, 4, "Unclosed '('; expected ')'."},
              {1, 1, 4, "unexpected symbol near <eof>"},
              {1, 1, 3, kNoFunction},
              {1, 1, 3, kNoReturn}}},
        Case{"a missing end, reported by the parser where the text ends", "return function(self, dt)\n  if x then\n    y()\nend\n", ".lua",
             {{5, 1, 4, "'end' expected (to close 'function' at line 1) near <eof>"}}},
        Case{"a dangling operator", "return function(self, dt)\n  local v = 1 +\nend\n", ".fs",
             {{3, 1, 4, "unexpected symbol near 'end'"}}},
        Case{"a long string left open", "return function(self, dt)\n  local s = [[never closed\nend\n", ".fs",
             {{2, 13, 4, "Unclosed '['; expected ']'."},
              {2, 14, 4, "Unclosed '['; expected ']'."},
              {4, 1, 4, "unfinished long string (starting at line 2) near <eof>"}}},
        Case{"a binary chunk is no script", "\x1bLua", ".fs",
             {{1, 1, 4, "attempt to load a binary chunk (mode is 't')"}, {1, 1, 3, kNoFunction}, {1, 1, 3, kNoReturn}}},
        Case{".py is not parsed as Lua", "x = = 1", ".py", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// One .fs buffer exercising every export outcome at once, plus an indented function line.
TEST(ScriptAnalysis, OutlineHoldsExportsAndFunctionLines) {
    ScriptAnalysis a = AnalyzeScriptText(
        "-- @export float moveSpeed 4\n-- @export Float bad 1\n-- @export float\n\n  return function(self, dt)\nend\n", ".fs");
    ASSERT_EQ(a.outline.size(), 3u);
    EXPECT_EQ(a.outline[0].line, 1);
    EXPECT_STREQ(a.outline[0].text, "@export float moveSpeed");
    EXPECT_EQ(a.outline[1].line, 2);  // an unknown type still gives its outline item
    EXPECT_STREQ(a.outline[1].text, "@export Float bad");
    EXPECT_EQ(a.outline[2].line, 5);  // "too few words" gives none; function lines are trimmed
    EXPECT_STREQ(a.outline[2].text, "return function(self, dt)");
    EXPECT_EQ(ScriptAnalysisStatus(a), "Analysis: 2 error(s), 0 warning(s)");
}

TEST(ScriptAnalysis, CleanScriptStatus) {
    EXPECT_EQ(ScriptAnalysisStatus(AnalyzeScriptText("return function(self, dt) end", ".fs")),
              "Analysis: 0 error(s), 0 warning(s)");
}

// A thousand lone closers, each an "Unexpected closing" error, push the list far past the cap.
TEST(ScriptAnalysis, ManyProblemsAreCappedButCounted) {
    std::string closers;
    for (int i = 0; i < 1000; ++i) closers += ")\n";
    ScriptAnalysis a = AnalyzeScriptText(closers, ".py");
    // The one entry beyond the cap is an info-level summary appended after the listed diagnostics.
    ASSERT_EQ(a.diagnostics.size(), kScriptMaxDiagnostics + 1);
    // The counters keep every error even though only the capped number are listed, so the status
    // line stays exact.
    EXPECT_EQ(a.errors, 1000);
    EXPECT_EQ(a.omitted, 1000 - kScriptMaxDiagnostics);
    const ScriptDiagnostic& last = a.diagnostics.back();
    EXPECT_EQ(last.severity, 2);
    // The "500 more" equals 1000 minus the cap, so the cap here is 500.
    EXPECT_STREQ(last.message, "500 more diagnostic(s) not listed.");
    EXPECT_EQ(ScriptAnalysisStatus(a), "Analysis: 1000 error(s), 0 warning(s)");
}

// Direct checks of the helpers the analyser uses to build diagnostics and outline items.
TEST(ScriptAnalysis, HelpersClampAndCut) {
    ScriptAnalysis a;
    ScriptAddDiagnostic(a, 0, -3, 3, "%s", std::string(400, 'm').c_str());
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].line, 1);
    EXPECT_EQ(a.diagnostics[0].column, 1);
    EXPECT_EQ(std::string(a.diagnostics[0].message).size(), 255u);
    // A cut never splits a multi-byte character.
    std::string accents;
    // A hundred two-byte characters make 200 bytes. The outline cut keeps 126 bytes, a whole
    // number of characters.
    for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
    ScriptPushOutline(a, 1, std::string_view(accents));
    // A null text gives an empty outline item rather than failing.
    ScriptPushOutline(a, 1, static_cast<const char*>(nullptr));
    EXPECT_EQ(std::string(a.outline[0].text).size(), 126u);
    EXPECT_STREQ(a.outline[1].text, "");
    // Exactly these eight words are export types, matched case-sensitively. Near misses such as a
    // capitalised word or an empty string are refused.
    for (const char* w : {"float", "int", "bool", "string", "color", "vec3", "enum", "entityref"})
        EXPECT_TRUE(ScriptExportTypeAllowed(w)) << w;
    for (const char* w : {"Float", "double", "", "entity", "vec4"}) EXPECT_FALSE(ScriptExportTypeAllowed(w)) << w;
    // All six ASCII whitespace characters are stripped from both ends, inner spaces stay, and
    // all-blank text trims to empty.
    EXPECT_EQ(ScriptTrim(" \t\v\f\r\nab c\n "), "ab c");
    EXPECT_EQ(ScriptTrim(" \t "), "");
}

TEST(ScriptGutter, MarksFollowTheDiagnostics) {
    ScriptAnalysis a = AnalyzeScriptText("ok\n" + std::string(181, 'x') + "\n{(\nTODO\n" + std::string(181, 'y') + " ]", ".py");
    // Line 2 warning, line 3 unclosed error, line 4 info only, line 5 warning and error.
    const std::vector<uint8_t> marks = ScriptGutterMarks(a.diagnostics, 1, 6);
    EXPECT_EQ(marks, (std::vector<uint8_t>{0, 3, 4, 0, 4, 0}));
    // A one-line range gives one mark.
    EXPECT_EQ(ScriptGutterMarks(a.diagnostics, 3, 3), (std::vector<uint8_t>{4}));
    // A range whose first line is after its last gives no marks at all.
    EXPECT_TRUE(ScriptGutterMarks(a.diagnostics, 4, 3).empty());
}

}  // namespace

// Which scripts keep a built-in behaviour: those whose returned update
// function has no statements, however the text around it looks.
TEST(ScriptChunk, EmptyUpdateFunctionIsToldFromTheTokens) {
    // The decision is made from tokens. A long-bracket comment closes only at its own level, words
    // inside strings or comments are not keywords, and any token after the final end makes the
    // script non-empty. Unclosed comments and empty text count as not empty.
    struct Case {
        const char* text;
        bool empty;
    } cases[] = {
        {"return function(self, dt)\n    -- update\nend\n", true},
        {"-- @export float x 1\nreturn function(self,dt)\nend", true},
        {"return function(self, dt) --[==[ a ]] comment ]==] end;", true},
        {"local s = 'end' return function(...) end", true},
        {"return function(self, dt) end -- trailing", true},
        {"return function(self, dt) x = 1 end", false},
        {"return function(self, dt) return end", false},
        {"return function(self, dt) local s = ']]' end", false},
        {"return function(self, dt)\n    print('x') -- end\nend", false},
        {"return f", false},
        {"return function(self, dt) end x", false},
        {"return function(self, 'dt') end", false},
        {"return function(self, dt) end --[[ never closed", false},
        {"", false},
    };
    // Each row is checked on its own, with the text printed on failure.
    for (const Case& c : cases) EXPECT_EQ(ScriptUpdateFunctionIsEmpty(c.text), c.empty) << c.text;
}

// The template must produce no diagnostics and must still count as an empty update function.
TEST(ScriptChunk, TheNewScriptTemplateAnalysesClean) {
    EXPECT_EQ(ScriptAnalysisStatus(AnalyzeScriptText(kNewScriptTemplate, ".fs")), "Analysis: 0 error(s), 0 warning(s)");
    // Saved under a behaviour's name, the untouched template keeps the behaviour.
    EXPECT_TRUE(ScriptUpdateFunctionIsEmpty(kNewScriptTemplate));
}
