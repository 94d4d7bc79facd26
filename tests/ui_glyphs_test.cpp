// The characters the editor shows exist in the fonts it loads: every text
// the code holds (string literals under editor/, scanned here) is valid UTF-8
// whose characters the text font has (private-use ones: the icon font), the
// text font covers Latin-1, Latin Extended-A and general punctuation for
// file names, and anything else falls back to one replacement glyph. The
// same scan keeps the Linux words ("Show in Folder", "Ctrl+Z").

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/ui/common/EditorFonts.h"
#include "imgui.h"
#include "tests/support/HeadlessUi.h"

namespace fs = std::filesystem;

namespace {

struct Literal {
    std::string file;
    int line = 0;
    std::string bytes;
    bool badEscape = false;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string literals of a C++ source (comments, character literals and raw
// strings skipped: the raw ones are shader sources), escapes decoded.
std::vector<Literal> StringLiterals(const std::string& file, const std::string& src) {
    std::vector<Literal> out;
    int line = 1;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            ++line;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            for (i += 2; i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/'); ++i)
                if (src[i] == '\n') ++line;
            ++i;
            continue;
        }
        if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            const size_t open = src.find('(', i);
            const std::string end = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t close = src.find(end, open);
            for (size_t k = i; k < close && k < src.size(); ++k) line += src[k] == '\n';
            i = close == std::string::npos ? src.size() : close + end.size() - 1;
            continue;
        }
        if (c == '\'') {
            // A digit separator (1'000) or a character literal.
            if (i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1]))) continue;
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
            continue;
        }
        if (c != '"') continue;
        Literal lit{file, line, {}, false};
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] != '\\') {
                lit.bytes += src[i];
                continue;
            }
            const char e = src[++i];
            if (e == 'x') {
                unsigned v = 0;
                int digits = 0;
                while (i + 1 < src.size() && HexValue(src[i + 1]) >= 0) v = v * 16 + unsigned(HexValue(src[++i])), ++digits;
                if (digits == 0 || v > 0xFF) lit.badEscape = true;
                lit.bytes += char(v & 0xFF);
            } else if (e >= '0' && e <= '7') {
                unsigned v = unsigned(e - '0');
                for (int k = 0; k < 2 && i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '7'; ++k)
                    v = v * 8 + unsigned(src[++i] - '0');
                lit.bytes += char(v & 0xFF);
            } else {
                const char* from = "ntr\"\\'?abfv";
                const char* to = "\n\t\r\"\\'?\a\b\f\v";
                const char* at = std::strchr(from, e);
                lit.bytes += at ? to[at - from] : e;
            }
        }
        out.push_back(lit);
    }
    return out;
}

// Decodes UTF-8; false at the first byte that does not start or continue a
// well-formed sequence.
bool DecodeUtf8(const std::string& s, std::vector<uint32_t>& cps) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || i + size_t(n) >= s.size()) return false;
        uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        cps.push_back(cp);
        i += size_t(n) + 1;
    }
    return true;
}

class UiGlyphs : public ::testing::Test {
protected:
    korvane::test::HeadlessUi ui;
    EditorFontSet fonts;
    void SetUp() override {
        const std::string res = KORVANE_RESOURCES_DIR;
        fonts = LoadEditorFonts(res + "/Roboto-Regular.ttf", res + "/MaterialIcons.ttf");
        ASSERT_NE(fonts.text, nullptr);
        ASSERT_NE(fonts.icons, fonts.text) << "the icon font was not loaded";
        ui.Frames(1);  // builds the atlas's base
    }
    bool Shows(uint32_t cp) {
        if (cp >= 0xE000 && cp <= 0xF8FF) return fonts.icons->IsGlyphInFont(ImWchar(cp));
        return fonts.text->IsGlyphInFont(ImWchar(cp));
    }
};

TEST_F(UiGlyphs, TheTextFontCoversEuropeanNamesAndFallsBackToOneGlyph) {
    struct Block {
        const char* name;
        uint32_t first, last;
    } const blocks[] = {
        {"printable ASCII", 0x20, 0x7E},
        {"Latin-1", 0xA0, 0xFF},
        {"Latin Extended-A", 0x100, 0x17F},
        // General punctuation's visible characters (the rest are invisible
        // format controls).
        {"spaces, dashes, quotes, bullets, ellipsis", 0x2000, 0x2027},
        {"per mille to the reversed semicolon", 0x2030, 0x205E},
    };
    for (const Block& b : blocks) {
        for (uint32_t cp = b.first; cp <= b.last; ++cp) EXPECT_TRUE(Shows(cp)) << b.name << " U+" << std::hex << cp;
    }
    // Whatever the font lacks is drawn as the replacement character, which
    // it has; the icon font's block gives the text font nothing.
    EXPECT_EQ(fonts.text->FallbackChar, ImWchar(0xFFFD));
    EXPECT_TRUE(fonts.text->IsGlyphInFont(0xFFFD));
    EXPECT_FALSE(fonts.text->IsGlyphInFont(0x25B6)) << "a character no loaded font has, for the check above";
}

TEST_F(UiGlyphs, EveryTextTheEditorHoldsCanBeDrawn) {
    // Characters in texts that no font of ours draws, and why that is fine.
    struct Exemption {
        const char* file;
        uint32_t cp;  // 0: every character of the file
        const char* why;
    } const exemptions[] = {
        {"legacy/scripting/ScriptEditor.cpp", 0, "the characters the script editor replaces before showing text"},
        {"legacy/shell/ShellLogic.cpp", 0x25CF, "the window title's unsaved mark, drawn by the window system"},
    };
    size_t literals = 0, nonAscii = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KORVANE_SOURCE_DIR) / "editor")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string rel = fs::relative(entry.path(), fs::path(KORVANE_SOURCE_DIR) / "editor").string();
        for (const Literal& lit : StringLiterals(rel, text.str())) {
            ++literals;
            const std::string where = lit.file + ":" + std::to_string(lit.line);
            EXPECT_FALSE(lit.badEscape) << where;
            std::vector<uint32_t> cps;
            ASSERT_TRUE(DecodeUtf8(lit.bytes, cps)) << "not UTF-8 (a broken byte would show): " << where;
            for (uint32_t cp : cps) {
                if (cp < 0x20 || cp == 0x7F) continue;  // line ends, tabs
                if (cp >= 0x80) ++nonAscii;
                bool exempt = false;
                for (const Exemption& x : exemptions) exempt = exempt || (rel == x.file && (x.cp == 0 || x.cp == cp));
                if (!exempt) {
                    EXPECT_TRUE(Shows(cp)) << where << ": U+" << std::hex << cp << " is in no loaded font";
                }
            }
            // The editor runs on Linux: its words are the desktop's.
            EXPECT_EQ(lit.bytes.find("Finder"), std::string::npos) << where;
            EXPECT_EQ(lit.bytes.find("Cmd+"), std::string::npos) << where;
            EXPECT_EQ(lit.bytes.find("Cmd/"), std::string::npos) << where;
        }
    }
    // The scan saw the editor's texts, the non-ASCII ones included.
    EXPECT_GT(literals, 3000u);
    EXPECT_GT(nonAscii, 5u);
}

TEST(UiGlyphScan, LiteralsAreFoundAndDecodedAsTheCompilerWould) {
    const std::string src =
        "// \"not a literal\"\n"
        "/* \"nor this\" */ const char* a = \"A\\xE2\\x80\\xA6\\n\";\n"
        "char q = '\"'; int n = 1'000; auto r = R\"GLSL(\"in a shader\")GLSL\";\n"
        "const char* b = \"say \\\"hi\\\"\\101\";\n";
    const std::vector<Literal> lits = StringLiterals("x.cpp", src);
    ASSERT_EQ(lits.size(), 2u);
    EXPECT_EQ(lits[0].bytes, "A\xE2\x80\xA6\n");
    EXPECT_EQ(lits[0].line, 2);
    EXPECT_EQ(lits[1].bytes, "say \"hi\"A");
    EXPECT_EQ(lits[1].line, 4);
    std::vector<uint32_t> cps;
    EXPECT_TRUE(DecodeUtf8("\xC3\xA9\xE2\x80\xA6", cps));
    EXPECT_EQ(cps, (std::vector<uint32_t>{0xE9, 0x2026}));
    EXPECT_FALSE(DecodeUtf8("cut \xE2\x80", cps));
    EXPECT_FALSE(DecodeUtf8("\x80", cps));
}

} // namespace
