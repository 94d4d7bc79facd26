#pragma once
// Scene files as text, for end-to-end tests that compare what the editor
// saved: one entity's block, and a block without some kinds of line.

#include <initializer_list>
#include <sstream>
#include <string>

namespace korvane::test {

// The block of entity `id` ("entity <id> ..." up to and including "end"), or
// "" when the file has none.
inline std::string EntityBlock(const std::string& file, int id) {
    const std::string head = "entity " + std::to_string(id) + " ";
    size_t at = file.find("\n" + head);
    if (at == std::string::npos) return std::string();
    size_t end = file.find("\nend\n", at + 1);
    return file.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// The text without the lines that begin with any of the prefixes.
inline std::string WithoutLines(const std::string& text, std::initializer_list<const char*> prefixes) {
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        bool drop = false;
        for (const char* p : prefixes) drop = drop || line.rfind(p, 0) == 0;
        if (!drop) out += line + "\n";
    }
    return out;
}

} // namespace korvane::test
