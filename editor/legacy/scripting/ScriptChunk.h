#pragma once
// What can be told about a script's text without running it: Lua's own
// parser result, and whether the update function it returns is empty (a
// script that only keeps a built-in behaviour). Headless; nothing here runs
// script code.
//
//   ScriptSyntaxCheck(text, error)     Lua's parser in text mode: the first error with its line
//   ScriptUpdateFunctionIsEmpty(text)  the chunk ends in "return function(...) end"
//   kScriptSyntaxCheckMaxBytes         longer texts are not parsed
//   ScriptMemoryCap ScriptCappedAlloc  a Lua allocator that refuses to grow past a cap

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kScriptSyntaxCheckMaxBytes = 1u << 20;

// Every block a Lua state holds is counted; a refused allocation makes Lua
// collect garbage and try again before it raises "not enough memory".
struct ScriptMemoryCap {
    size_t used = 0;
    size_t cap = 0;
};
// A lua_Alloc; ud is a ScriptMemoryCap.
void* ScriptCappedAlloc(void* ud, void* ptr, size_t osize, size_t nsize);

struct ScriptSyntaxError {
    int line = 0;         // 1-based; 0 when the parser named none
    std::string message;  // the parser's text without the "name:line:" prefix
};

// True when the text parses (or is too long to check); false with the first
// error otherwise.
bool ScriptSyntaxCheck(std::string_view text, ScriptSyntaxError* error);

// True when the chunk's last statement returns a function with no statements
// ("return function(self, dt) -- update end"), comments and blank space
// aside. Text that does not end that way, or does not lex, gives false.
bool ScriptUpdateFunctionIsEmpty(std::string_view text);
