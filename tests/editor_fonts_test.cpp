// The start-up fonts: read as bounded regular files, so a FIFO or a device
// in the asset folder never holds the editor before its first frame; the
// toolkit's own font stands in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "editor/ui/common/EditorFonts.h"
#include "tests/support/ForkedRun.h"
#include "tests/support/HeadlessUi.h"
#include "tests/support/TempTree.h"

namespace {

using korvane::test::TempTree;

TEST(StartupFonts, OnlyBoundedRegularFilesAreUsed) {
    TempTree t;
    const std::string fifo = t / "pipe.ttf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = t / "big.ttf";
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(kMaxFontFileBytes) + 1), 0);
        close(fd);
    }
    const std::string system = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
    struct Case {
        std::string path;
        bool used;
    } cases[] = {
        {fifo, false}, {"/dev/zero", false}, {t.path(), false}, {big, false}, {t / "missing.ttf", false},
        {system, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.used && !std::filesystem::exists(c.path)) continue;  // the font package is not installed
        const int rc = korvane::test::RunBounded([&] {
            ImGuiContext* ctx = korvane::test::CreateHeadlessImGuiContext(ImVec2(800, 600));
            const bool added = AddFontFileBounded(ImGui::GetIO().Fonts, c.path, 16.0f) != nullptr;
            // The start-up itself goes on with the toolkit's font.
            const EditorFontSet set = LoadEditorFonts(c.path, c.path);
            const bool fellBack = set.text && set.icons && ImGui::GetIO().FontDefault == set.text;
            ImGui::DestroyContext(ctx);
            return added && fellBack ? 1 : !added && fellBack ? 0 : 2;
        });
        EXPECT_EQ(rc, c.used ? 1 : 0) << "128 + SIGALRM (142) means the start-up blocked on the file";
    }
}

}  // namespace
