#pragma once
// The string library's pattern functions (string.find, string.match,
// string.gmatch, string.gsub) for scripts, with the same pattern language
// and results as Lua's own, but bounded: their work is done in C, where the
// instruction budget cannot count it, and a backtracking pattern such as
// ".-.-.-.-x" on a long subject would otherwise hold the frame for minutes.
//
//   subjects longer than kScriptPatternMaxSubject bytes are refused
//   patterns longer than kScriptPatternMaxPattern bytes are refused
//   one call (one gmatch step) stops after kScriptPatternMaxSteps matching
//   steps with "pattern too complex for its subject"
//
//   ScriptInstallPatternFunctions(L, idx)   replaces the four in the table at idx

#include <cstddef>
#include <cstdint>

struct lua_State;

constexpr size_t kScriptPatternMaxSubject = 1u << 20;
constexpr size_t kScriptPatternMaxPattern = 1024;
constexpr uint64_t kScriptPatternMaxSteps = 4'000'000;

void ScriptInstallPatternFunctions(lua_State* L, int stringTable);
