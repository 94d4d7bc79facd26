#pragma once
// What can be told about a script's text without running it: Lua's own
// parser result, and whether the update function it returns is empty (a
// script that only keeps a built-in behaviour). Headless; nothing here runs
// script code.
//
//   ScriptSyntaxCheck(text, error)     Lua's parser in text mode: the first error with its line
//   ScriptUpdateFunctionIsEmpty(text)  the chunk ends in "return function(...) end"
//   kScriptSyntaxCheckMaxBytes         longer texts are not parsed

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kScriptSyntaxCheckMaxBytes = 1u << 20;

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
