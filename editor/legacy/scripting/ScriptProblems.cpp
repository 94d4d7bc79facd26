/*
 * Collects runtime problems in one file-scope list. Each report's file is first resolved through
 * realpath, an exact repeat of file, line and message is dropped, and new entries stop once
 * kMaxProblems is reached. Lookups and clears resolve their file the same way, so a path given
 * through a link or a relative form still matches.
 */
#include "editor/legacy/scripting/ScriptProblems.h"

#include <climits>
#include <cstdlib>

namespace {

// Few problems at a time: one per failing script and message.
constexpr size_t kMaxProblems = 256;

std::vector<ScriptRuntimeProblem> s_problems;

// Returns the path as given when it is empty or realpath fails (for example when the file no
// longer exists), so such reports are keyed by their raw text.
std::string Canonical(const std::string& path) {
    char real[PATH_MAX];
    if (!path.empty() && realpath(path.c_str(), real)) return real;
    return path;
}

}  // namespace

void ReportScriptRuntimeProblem(const std::string& file, int line, const std::string& message) {
    ScriptRuntimeProblem p{Canonical(file), line, message};
    for (const ScriptRuntimeProblem& q : s_problems)
        if (q.file == p.file && q.line == p.line && q.message == p.message) return;
    if (s_problems.size() >= kMaxProblems) return;
    s_problems.push_back(std::move(p));
}

std::vector<ScriptRuntimeProblem> ScriptRuntimeProblemsFor(const std::string& file) {
    std::vector<ScriptRuntimeProblem> out;
    const std::string key = Canonical(file);
    for (const ScriptRuntimeProblem& p : s_problems)
        if (p.file == key) out.push_back(p);
    return out;
}

void ClearScriptRuntimeProblems(const std::string& file) {
    if (file.empty()) {
        s_problems.clear();
        return;
    }
    const std::string key = Canonical(file);
    std::erase_if(s_problems, [&](const ScriptRuntimeProblem& p) { return p.file == key; });
}
