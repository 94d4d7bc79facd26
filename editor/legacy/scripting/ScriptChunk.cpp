#include "editor/legacy/scripting/ScriptChunk.h"

#include <lua.hpp>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// The parser gets a state of its own with a bounded appetite: a hostile
// text can make it build large tables of constants.
constexpr size_t kParserMemoryCap = 64u << 20;

// Long brackets: "[", any number of "=", "["; returns the level or -1.
int LongBracketLevel(std::string_view t, size_t at) {
    if (at >= t.size() || t[at] != '[') return -1;
    size_t p = at + 1;
    while (p < t.size() && t[p] == '=') ++p;
    return p < t.size() && t[p] == '[' ? int(p - at - 1) : -1;
}

// Skips a long bracket opened at `at`; returns the index after it, or npos.
size_t SkipLong(std::string_view t, size_t at, int level) {
    const std::string close = "]" + std::string(size_t(level), '=') + "]";
    const size_t end = t.find(close, at + size_t(level) + 2);
    return end == std::string_view::npos ? end : end + close.size();
}

// Tokens of a Lua text: names and keywords as they are, punctuation runs of
// dots as one token, strings as "\"" and numbers as "0". Empty on a text
// that does not lex (an unclosed string or comment).
std::vector<std::string_view> Tokens(std::string_view t) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (t.compare(i, 2, "--") == 0) {
            const int level = LongBracketLevel(t, i + 2);
            if (level >= 0) {
                i = SkipLong(t, i + 2, level);
                if (i == std::string_view::npos) return {};
            } else {
                const size_t nl = t.find('\n', i);
                i = nl == std::string_view::npos ? t.size() : nl + 1;
            }
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
            out.push_back(t.substr(i, j - i));
            i = j;
        } else if (std::isdigit(c)) {
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == '_')) ++i;
            out.push_back("0");
        } else if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < t.size() && t[j] != char(c) && t[j] != '\n') j += t[j] == '\\' ? 2 : 1;
            if (j >= t.size() || t[j] != char(c)) return {};
            out.push_back("\"");
            i = j + 1;
        } else if (LongBracketLevel(t, i) >= 0) {
            i = SkipLong(t, i, LongBracketLevel(t, i));
            if (i == std::string_view::npos) return {};
            out.push_back("\"");
        } else if (c == '.') {
            size_t j = i;
            while (j < t.size() && t[j] == '.') ++j;
            out.push_back(t.substr(i, j - i));
            i = j;
        } else {
            out.push_back(t.substr(i, 1));
            ++i;
        }
    }
    return out;
}

bool IsName(std::string_view tok) {
    return !tok.empty() && (std::isalpha(static_cast<unsigned char>(tok[0])) || tok[0] == '_');
}

}  // namespace

void* ScriptCappedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    ScriptMemoryCap* m = static_cast<ScriptMemoryCap*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        m->used -= old;
        return nullptr;
    }
    if (nsize > old && m->used - old + nsize > m->cap) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p) m->used = m->used - old + nsize;
    return p;
}

bool ScriptSyntaxCheck(std::string_view text, ScriptSyntaxError* error) {
    if (text.size() > kScriptSyntaxCheckMaxBytes) return true;
    ScriptMemoryCap memory{0, kParserMemoryCap};
    lua_State* L = lua_newstate(ScriptCappedAlloc, &memory);
    if (!L) return true;
    // Text mode only: nothing is run, and a binary chunk is an error.
    const int status = luaL_loadbufferx(L, text.data(), text.size(), "=script", "t");
    bool ok = status == LUA_OK;
    if (!ok && error) {
        const char* msg = lua_tostring(L, -1);
        std::string_view m = msg ? msg : "the script could not be parsed";
        error->line = 0;
        error->message = std::string(m);
        // "script:14: 'end' expected near <eof>"
        if (m.compare(0, 7, "script:") == 0) {
            size_t p = 7;
            int line = 0;
            while (p < m.size() && std::isdigit(static_cast<unsigned char>(m[p])) && line < 100000000)
                line = line * 10 + (m[p++] - '0');
            if (p > 7 && p < m.size() && m[p] == ':') {
                error->line = line;
                ++p;
                if (p < m.size() && m[p] == ' ') ++p;
                error->message = std::string(m.substr(p));
            }
        }
    }
    lua_close(L);
    return ok;
}

bool ScriptUpdateFunctionIsEmpty(std::string_view text) {
    std::vector<std::string_view> tok = Tokens(text);
    if (!tok.empty() && tok.back() == ";") tok.pop_back();
    // ... "return" "function" "(" params ")" "end", read from the back.
    size_t n = tok.size();
    if (n < 5 || tok[n - 1] != "end" || tok[n - 2] != ")") return false;
    size_t i = n - 3;
    while (i > 0 && tok[i] != "(") {
        if (!IsName(tok[i]) && tok[i] != "," && tok[i] != "...") return false;
        if (tok[i] == "function" || tok[i] == "end" || tok[i] == "return") return false;
        --i;
    }
    return i >= 2 && tok[i] == "(" && tok[i - 1] == "function" && tok[i - 2] == "return";
}
