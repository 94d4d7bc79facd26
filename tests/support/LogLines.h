#pragma once
// Looks through the editor log for a line, as tests check what was reported.

#include <string>

#include "editor/legacy/base/EditorLog.h"

namespace korvane::test {

// An entry whose text is exactly text (at level, unless level is -1).
inline bool LoggedLine(const std::string& text, int level = -1) {
    for (const LogEntry& e : LogSnapshot())
        if (e.text == text && (level < 0 || e.level == level)) return true;
    return false;
}

} // namespace korvane::test
