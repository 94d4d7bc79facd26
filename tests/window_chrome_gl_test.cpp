// Window chrome that needs a GL context or a UI frame: the logo texture, the
// logo overlay without a logo, and the dark theme's values.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "editor/assets/ImageCodec.h"

#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/WindowChrome.h"
#include "editor/render/GL.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/GlHarness.h"

namespace fs = std::filesystem;

// GlTest provides the GL context that glIsTexture and the texture upload need.
class WindowChromeTest : public korvane::test::GlTest {};

TEST_F(WindowChromeTest, LoadLogoDecodesAndUploads) {
    // The directory is made per process, so concurrent runs do not share files.
    const std::string dir = fs::temp_directory_path() / ("korvane_logo_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string png = dir + "/logo.png";
    // A 6×3 RGBA image at 4 bytes per pixel, every byte 200.
    std::vector<unsigned char> px(6 * 3 * 4, 200);
    ASSERT_TRUE(WritePngRGBA(png, 6, 3, px.data()));
    // Cleared first, so the checks below can only pass if LoadLogo sets the size.
    g_logoW = g_logoH = 0;
    GLuint tex = LoadLogo(png.c_str());
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(g_logoW, 6);
    EXPECT_EQ(g_logoH, 3);
    EXPECT_TRUE(glIsTexture(tex));
    glDeleteTextures(1, &tex);

    const std::string junk = dir + "/junk.png";
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
    // Undecodable bytes, a missing file and a null path all give texture 0.
    EXPECT_EQ(LoadLogo(junk.c_str()), 0u);
    EXPECT_EQ(LoadLogo((dir + "/missing.png").c_str()), 0u);
    EXPECT_EQ(LoadLogo(nullptr), 0u);
    fs::remove_all(dir);
}

// No GL fixture here: the theme and the empty overlay need only an ImGui context.
TEST(WindowChromeUi, ThemeAndOverlayWithoutLogo) {
    ImGui::CreateContext();
    ApplyAppleTheme();
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowRounding, 10.0f);
    EXPECT_EQ(s.FramePadding.x, 8.0f);
    EXPECT_EQ(s.ScrollbarSize, 8.0f);
    // Only the red and alpha channels are compared below.
    struct Slot { ImGuiCol col; float r, g, b, a; } slots[] = {
        {ImGuiCol_WindowBg, 0.11f, 0.11f, 0.12f, 1.0f},
        {ImGuiCol_PopupBg, 0.14f, 0.14f, 0.15f, 0.96f},
        {ImGuiCol_MenuBarBg, 0.08f, 0.08f, 0.09f, 1.0f},
        {ImGuiCol_ScrollbarBg, 0.08f, 0.08f, 0.09f, 0.0f},
        {ImGuiCol_DockingEmptyBg, 0.06f, 0.06f, 0.07f, 1.0f},
        {ImGuiCol_NavCursor, 0.72f, 0.74f, 0.78f, 0.32f},
    };
    for (const Slot& slot : slots) {
        const ImVec4& c = s.Colors[slot.col];
        EXPECT_FLOAT_EQ(c.x, slot.r) << ImGui::GetStyleColorName(slot.col);
        EXPECT_FLOAT_EQ(c.w, slot.a) << ImGui::GetStyleColorName(slot.col);
    }
    // A slot the theme does not list keeps the toolkit's default.
    ImGuiStyle defaults;
    // Fills a separate style with the toolkit's dark defaults to compare against.
    ImGui::StyleColorsDark(&defaults);
    EXPECT_EQ(s.Colors[ImGuiCol_PlotLines].x, defaults.Colors[ImGuiCol_PlotLines].x);

    // The global logo texture is saved and cleared to simulate having no logo, then restored
    // before the context goes.
    const uint32_t savedTex = g_logoTex;
    g_logoTex = 0;
    ImDrawListSharedData shared;
    // A standalone draw list over its own shared data, so no ImGui frame is needed.
    ImDrawList list(&shared);
    list._ResetForNewFrame();
    // Gives the list a clip rectangle, which drawing calls read.
    list.PushClipRectFullScreen();
    const int before = list.VtxBuffer.Size;
    // With g_logoTex at 0, the call must add no vertices at all.
    DrawKorvaneLogoOverlay(&list, ImVec2(0, 0), ImVec2(600, 300), 210, 1.0f);
    EXPECT_EQ(list.VtxBuffer.Size, before) << "no logo: nothing drawn";
    g_logoTex = savedTex;
    ImGui::DestroyContext();
}
