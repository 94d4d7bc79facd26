// The bounded pattern functions scripts get answer exactly as Lua's own
// string library does (compared call by call on a table of patterns), and
// refuse what would hold a frame.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "editor/legacy/play/LuaPatterns.h"
#include "editor/legacy/play/LuaSandbox.h"

namespace {

// Every result of the call, joined; or "error: <message without position>".
const char* const kHarness =
    "local ok, r = pcall(function() return table.pack(%s) end)\n"
    "if not ok then return 'error: ' .. tostring(r):gsub('^[^:]*:%%d+: ', '') end\n"
    "local out = {}\n"
    "for i = 1, r.n do out[#out + 1] = type(r[i]) == 'function' and 'function' or tostring(r[i]) end\n"
    "return table.concat(out, '|')\n";

// Fills the %s of kHarness with the call text. The harness writes %%d so that, after formatting,
// the Lua pattern sees %d and strips the "chunk:line: " prefix from error messages. That leaves
// messages comparable between the two states, whose chunk names differ.
std::string Wrap(const std::string& expr) {
    char buf[2048];
    std::snprintf(buf, sizeof buf, kHarness, expr.c_str());
    return buf;
}

// Reference answer from a fresh stock state with every standard library opened. The state is
// closed after each call, so nothing carries from one call to the next.
std::string WithLuasOwn(const std::string& expr) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string out = "load failed";
    // The harness's own pcall turns runtime errors into an "error: ..." string, so "load failed"
    // stays only when the chunk itself cannot be loaded or the outer call fails.
    if (luaL_loadstring(L, Wrap(expr).c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK) out = lua_tostring(L, -1);
    lua_close(L);
    return out;
}

// Runs the same harness text through the sandbox's compile, environment and call steps, in that
// order. Compile and call failures come back as tagged strings, so they show up as a mismatch
// instead of aborting the table.
std::string InSandbox(ScriptVm* vm, const std::string& expr) {
    ScriptError err;
    if (!ScriptVmCompile(vm, Wrap(expr), "test", &err)) return "compile failed: " + err.message;
    ScriptVmPushNewEnv(vm);
    if (!ScriptVmCall(vm, 1, 1, &err)) return "call failed: " + err.message;
    // A result that is not a string becomes "?", because a std::string cannot be built from the
    // null that lua_tostring returns then.
    std::string out = lua_tostring(vm->L, -1) ? lua_tostring(vm->L, -1) : "?";
    // The result is popped because one vm serves the whole table, and its stack must not grow with
    // each call.
    lua_pop(vm->L, 1);
    return out;
}

// Each expression runs once in the sandbox and once in stock Lua, and both answers must match
// exactly, error texts included. The rows cover out-of-range and negative init positions, plain
// finds, empty patterns, position captures, %b, %f, back-references, lazy repeats and malformed
// patterns. They also cover every kind of gsub replacement (string, table, function, false,
// invalid) and gmatch with a start position.
TEST(LuaPatterns, AnswerAsLuasOwnStringLibrary) {
    const char* const calls[] = {
        "string.find('hello world', 'o')",
        "string.find('hello world', 'o', 6)",
        "string.find('hello world', 'o', -3)",
        "string.find('hello', 'l', 100)",
        "string.find('a.b', '.', 1, true)",
        "string.find('a+b', '+', 1, true)",
        "string.find('', '')",
        "string.find('abc', '', 10)",
        "string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "string.match('  trim me  ', '^%s*(.-)%s*$')",
        "string.match('2024-05-17', '(%d+)-(%d+)-(%d+)')",
        "string.match('hello', '()ll()')",
        "string.match('THE (quick) fox', '%((%a+)%)')",
        "string.match('[[x]]', '%[(%b[])%]')",
        "string.match('f(a(b)c)d', '%b()')",
        "string.match('THE quick', '%f[%a]%a+', 4)",
        "string.match('abcabc', '(a)(b)c%1%2')",
        "string.match('aaa', 'a-b')",
        "string.match('aaab', 'a-b')",
        "string.match('aaab', '^a*$')",
        "string.match('x = 10', '[%a_][%w_]*')",
        "string.match('caf\\u{e9}', '[^%z]+')",
        "string.match('a-b', '[a%-]+')",
        "string.match('0xFF', '^0[xX](%x+)$')",
        "string.match('abc', '[b-]')",
        "string.match('a]b', '[]]')",
        "string.match('hi', '(h)(i)(')",
        "string.match('hi', '%')",
        "string.match('hi', '[a')",
        "string.match('hi', '%1')",
        "string.match('hi', '%b')",
        "string.match('hi', '%fx')",
        "string.match('hi', 'h)')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', 'o', '0', 1)",
        "string.gsub('abc', '', '-')",
        "string.gsub('hello', '(l)(l)', '%2%1%0%%')",
        "string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})",
        "string.gsub('a b c', '%a', function(c) return c:upper() end)",
        "string.gsub('a b c', '%a', function(c) if c == 'b' then return false end return 'x' end)",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', '^a', 'A')",
        "string.gsub('abc', 'b', '%2')",
        "string.gsub('abc', 'b', '%x')",
        "string.gsub('abc', 'b', {b = {}})",
        "string.gsub('abc', 'b', true)",
        "('x'):rep(3):gsub('x', 'y')",
        "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, ';') end)()",
        "(function() local t = {} for w in string.gmatch('one two three', '%a+', 5) do t[#t + 1] = w end return table.concat(t, ';') end)()",
        "(function() local t = {} for a in string.gmatch('abc', '') do t[#t + 1] = '.' end return #t end)()",
        "(function() local t = {} for p in string.gmatch('aXbXc', '()X') do t[#t + 1] = p end return table.concat(t, ';') end)()",
    };
    // A single vm is shared by all rows, so whatever one call leaves behind must not change the
    // answer of the next.
    ScriptVm* vm = ScriptVmOpen();
    ASSERT_NE(vm, nullptr);
    // Streaming the call text names the failing expression in the test output.
    for (const char* call : calls) EXPECT_EQ(InSandbox(vm, call), WithLuasOwn(call)) << call;
    ScriptVmClose(vm);
}

// Expected answers here are fixed texts, not stock Lua's. Stock Lua would grind through the
// backtracking or accept the sizes that these limits refuse. The 600-times "%(" pattern is 1200
// bytes, over the 1024 limit. The 2 MiB subject is over the 1048576-byte limit even for a plain
// find.
TEST(LuaPatterns, RefuseWhatWouldHoldAFrame) {
    struct Case {
        std::string call, expect;
    } cases[] = {
        {"string.find(string.rep('a', 30000), '.-.-.-.-x')", "error: pattern too complex for its subject"},
        {"string.gsub(string.rep('a', 5000), '.-.-b', '')", "error: pattern too complex for its subject"},
        {"string.match(string.rep('(', 600), string.rep('%(', 600))", "error: pattern longer than the 1024-byte limit"},
        {"string.match(string.rep('a', 300), string.rep('a?', 250) .. string.rep('a', 250))", "error: pattern too complex"},
        {"string.find(string.rep('a', 2 * 1024 * 1024), 'b', 1, true)",
         "error: string subject longer than the 1048576-byte limit of pattern functions"},
        // What stays in bounds still answers.
        {"string.find(string.rep('a', 1000000) .. 'x', 'x')", "1000001|1000001"},
        {"#string.gsub(string.rep('ab', 100000), 'b', '')", "100000"},
    };
    // The in-bounds rows show the limits sit above real use. The 'x' after 1000000 'a's is found
    // at 1000001, and start and end are joined as "1000001|1000001". '#' on the gsub call takes
    // only its first result, the 100000-byte string left after removing each 'b'.
    ScriptVm* vm = ScriptVmOpen();
    ASSERT_NE(vm, nullptr);
    for (const Case& c : cases) EXPECT_EQ(InSandbox(vm, c.call), c.expect) << c.call;
    ScriptVmClose(vm);
}

}  // namespace
