#pragma once
// Problems found while scripts ran (a runtime error, an exceeded budget),
// kept by script file so the script editor's Problems list can show them
// beside what the analyser finds. The play runtime reports; the editor
// reads. Main thread only.
//
//   ScriptRuntimeProblem                      file, line, message
//   ReportScriptRuntimeProblem(file, line, message)
//   ScriptRuntimeProblemsFor(file)            the problems of one file
//   ClearScriptRuntimeProblems(file)          one file's ("" = all)

#include <string>
#include <vector>

struct ScriptRuntimeProblem {
    std::string file;  // the script file, links resolved
    int line = 0;      // 0 when the error names no line
    std::string message;
};

// A repeat of the same file, line and message is kept once.
void ReportScriptRuntimeProblem(const std::string& file, int line, const std::string& message);
std::vector<ScriptRuntimeProblem> ScriptRuntimeProblemsFor(const std::string& file);
void ClearScriptRuntimeProblems(const std::string& file = std::string());
