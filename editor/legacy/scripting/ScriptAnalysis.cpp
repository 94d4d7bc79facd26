/*
 * Checks script text line by line and collects diagnostics and outline items into one
 * ScriptAnalysis. AnalyzeScriptText splits the text at '\n' and passes each line to AnalyzeLine,
 * together with a bracket stack and two flags that last for the whole run, so a bracket opened on
 * one line can close on a later one. After the last line, openers still on the stack are reported.
 * For ".fs" and ".lua" files Lua's syntax check and the function checks follow. Last comes an info
 * line for any diagnostics dropped by the cap.
 */
#include "editor/legacy/scripting/ScriptAnalysis.h"

#include "editor/legacy/scripting/ScriptChunk.h"

#include <cstdarg>
#include <cstdio>

#include "editor/legacy/scene/Entity.h"

namespace {

// A UTF-8 byte, negative as char, simply matches none of these.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Any opener other than '(' or '[' maps to '}'; the only callers pass '(', '[' or '{'.
char Partner(char open) {
    switch (open) {
        case '(': return ')';
        case '[': return ']';
        default: return '}';
    }
}

struct Opener {
    int line;
    int column;
    char ch;
};

// The next white-space separated word of s from pos (pos moves past it).
std::string_view NextWord(std::string_view s, size_t& pos) {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
    // When only white space is left, start equals size and the word is empty, which is how a
    // missing type or name shows up.
    size_t start = pos;
    while (pos < s.size() && !IsSpace(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

// Words are taken whole and only then cut for the messages, so a long type
// word never runs into the name.
std::string CutWord(std::string_view w, size_t max) { return std::string(w.substr(0, max)); }

// Only s is lowered, so suffix must already be lowercase: ".LUA" matches ".lua".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char a = s[s.size() - suffix.size() + i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != suffix[i]) return false;
    }
    return true;
}

void AnalyzeLine(ScriptAnalysis& a, std::string_view raw, int lineNo, std::vector<Opener>& stack, bool& sawFunction,
                 bool& sawReturnFunction) {
    const std::string_view t = ScriptTrim(raw);
    // Columns count from the start of the untrimmed line, indentation included.
    const size_t indent = t.empty() ? 0 : size_t(t.data() - raw.data());

    // Column 181 is the first character past the 180-byte limit.
    if (raw.size() > 180) ScriptAddDiagnostic(a, lineNo, 181, 3, "Line is very long; consider wrapping for readability.");
    if (t.find("TODO") != std::string_view::npos || t.find("FIXME") != std::string_view::npos)
        ScriptAddDiagnostic(a, lineNo, 1, 2, "Todo marker found.");

    const size_t p = t.find("-- @export");
    if (p != std::string_view::npos) {
        const int col = int(indent + p + 1);
        // p + 10 skips "-- @export" itself, e.g. "-- @export float speed 1" leaves type "float"
        // and name "speed"; the default is not read.
        std::string_view rest = t.substr(p + 10);
        size_t pos = 0;
        std::string_view type = NextWord(rest, pos);
        std::string_view name = NextWord(rest, pos);
        if (type.empty() || name.empty()) {
            ScriptAddDiagnostic(a, lineNo, col, 4, "@export needs: -- @export <type> <name> <default>");
        } else {
            // The type check uses the full word, so a long unknown type still fails even though
            // its message shows only 31 bytes.
            const std::string typeWord = CutWord(type, 31), nameWord = CutWord(name, 63);
            if (!ScriptExportTypeAllowed(type))
                ScriptAddDiagnostic(a, lineNo, col, 4, "Unknown export type '%s'.", typeWord.c_str());
            // name is non-empty here, so name[0] exists.
            if (!(IsAsciiLetter(name[0]) || name[0] == '_'))
                ScriptAddDiagnostic(a, lineNo, col, 4, "Export name must start with a letter or underscore.");
            std::string item = "@export " + typeWord + " " + nameWord;
            ScriptPushOutline(a, lineNo, std::string_view(item));
        }
    }
    // Plain substring match: "function" inside a comment or a longer identifier counts too.
    if (t.find("function") != std::string_view::npos) {
        sawFunction = true;
        ScriptPushOutline(a, lineNo, t);
    }
    if (t.find("return function") != std::string_view::npos) sawReturnFunction = true;
    if (t.substr(0, 6) == "print(" || t.find(" print(") != std::string_view::npos)
        ScriptAddDiagnostic(a, lineNo, 1, 2, "Debug print left in script.");

    // Quote state is local to the line, so a string left open never carries into the next line.
    char quote = 0;
    bool escape = false;
    size_t last = 0;
    // Scans raw, not t, so the columns reported below count the indentation.
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        last = i;
        if (quote) {
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '-' && i + 1 < raw.size() && raw[i + 1] == '-') {
            // "--" outside a string starts a comment: brackets after it are ignored.
            break;
        } else if (c == '(' || c == '[' || c == '{') {
            stack.push_back({lineNo, int(i + 1), c});
        } else if (c == ')' || c == ']' || c == '}') {
            if (stack.empty()) {
                ScriptAddDiagnostic(a, lineNo, int(i + 1), 4, "Unexpected closing '%c'.", c);
            } else {
                const char open = stack.back().ch;
                // The opener is popped even on a mismatch, so one wrong closer does not also
                // report every later one.
                stack.pop_back();
                if (c != Partner(open))
                    ScriptAddDiagnostic(a, lineNo, int(i + 1), 4, "Mismatched '%c'; expected '%c'.", c, Partner(open));
            }
        }
    }
    // last is the index of the line's final character, so the column points at the end of the
    // line.
    if (quote) ScriptAddDiagnostic(a, lineNo, int(last + 1), 4, "Unterminated string literal.");
}

}  // namespace

std::string_view ScriptTrim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) ++b;
    while (e > b && IsSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool ScriptExportTypeAllowed(std::string_view w) {
    return w == "float" || w == "int" || w == "bool" || w == "string" || w == "color" || w == "vec3" || w == "enum" ||
           w == "entityref";
}

void ScriptAddDiagnostic(ScriptAnalysis& a, int line, int column, int severity, const char* fmt, ...) {
    // Counted before the cap, so errors and warnings include diagnostics that are not listed;
    // severity 2 and below counts as neither.
    if (severity > 3) ++a.errors;
    else if (severity == 3) ++a.warnings;
    if (a.diagnostics.size() >= kScriptMaxDiagnostics) {
        ++a.omitted;
        return;
    }
    ScriptDiagnostic d;
    // Values below 1 are clamped, e.g. a syntax line of 0 becomes 1.
    d.line = line < 1 ? 1 : line;
    d.column = column < 1 ? 1 : column;
    d.severity = severity;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // A null fmt formats as empty; output beyond 1023 bytes is cut here before CopyTextField cuts
    // it again.
    std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    va_end(ap);
    CopyTextField(d.message, buf);
    a.diagnostics.push_back(d);
}

void ScriptPushOutline(ScriptAnalysis& a, int line, std::string_view text) {
    ScriptOutlineItem item;
    item.line = line < 1 ? 1 : line;
    CopyTextField(item.text, text);
    a.outline.push_back(item);
}

void ScriptPushOutline(ScriptAnalysis& a, int line, const char* text) {
    ScriptPushOutline(a, line, std::string_view(text ? text : ""));
}

ScriptAnalysis AnalyzeScriptText(std::string_view text, std::string_view ext) {
    ScriptAnalysis a;
    std::vector<Opener> stack;
    bool sawFunction = false, sawReturnFunction = false;
    int lineNo = 1;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // A CRLF file reads like its LF twin: the carriage return belongs to
        // the line break, not to the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        AnalyzeLine(a, line, lineNo, stack, sawFunction, sawReturnFunction);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
        ++lineNo;
    }
    // Openers are reported outermost first, each at its own line and column.
    for (const Opener& o : stack)
        ScriptAddDiagnostic(a, o.line, o.column, 4, "Unclosed '%c'; expected '%c'.", o.ch, Partner(o.ch));
    const bool fs = EndsWithNoCase(ext, ".fs"), lua = EndsWithNoCase(ext, ".lua");
    // Lua's own parser (nothing is run): a missing "end", a dangling operator
    // or a string left open across lines, which the line rules above miss.
    ScriptSyntaxError syntax;
    // The parser's error gives only a line, so the column is 1.
    if ((fs || lua) && !ScriptSyntaxCheck(text, &syntax))
        ScriptAddDiagnostic(a, syntax.line, 1, 4, "%s", syntax.message.c_str());
    if ((fs || lua) && !sawFunction)
        ScriptAddDiagnostic(a, 1, 1, 3, "No function detected. Gameplay scripts should normally return a function(self, dt).");
    // ".fs" files also need a "return function" line; ".lua" files need only some "function".
    if (fs && !sawReturnFunction)
        ScriptAddDiagnostic(a, 1, 1, 3, "FS scripts should usually use: return function(self, dt) ... end");
    // Appended after the cap check, so the list can reach kScriptMaxDiagnostics + 1; this line
    // keeps the default line and column of 1.
    if (a.omitted > 0) {
        ScriptDiagnostic d;
        d.severity = 2;
        std::snprintf(d.message, sizeof d.message, "%zu more diagnostic(s) not listed.", a.omitted);
        a.diagnostics.push_back(d);
    }
    return a;
}

std::string ScriptAnalysisStatus(const ScriptAnalysis& a) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Analysis: %d error(s), %d warning(s)", a.errors, a.warnings);
    return buf;
}
