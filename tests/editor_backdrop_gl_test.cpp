// The editor's dock host leaves its opaque background to a clear of the
// pixels it covers (the dock space hides it but for the panels' rounded
// corners): drawn for real into an off-screen target, the editor's skeleton
// with docked panels is the same picture, pixel for pixel, as with the
// background drawn, in both themes; a window behind the host keeps it drawn.

#include <gtest/gtest.h>

#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/render/GL.h"
#include "editor/render/RenderTargets.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/frame/EditorFrame.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "tests/support/GlHarness.h"

namespace {

constexpr int kW = 900, kH = 600;

class EditorBackdropGl : public korvane::test::GlTest {
protected:
    unsigned fbo = 0, color = 0, depth = 0;

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        InitColorDepthFBO(fbo, color, depth, kW, kH, "Backdrop test");
        ASSERT_NE(fbo, 0u);

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_DockingEnable;
        io.DisplaySize = ImVec2(kW, kH);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
        g_useDefaultEditorLayout = true;
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        g_editorBackdrop = EditorBackdrop{};
        DeleteFramebuffer(fbo);
        DeleteTexture(color);
        DeleteRenderbuffer(depth);
    }

    // The skeleton of an editor frame: menu bar, dock host, docked panels
    // (the viewport's rounded like the real one), then the clear and the UI
    // as the main loop draws them.
    std::vector<korvane::test::Rgba> Frame(bool allowBackdrop, bool windowBehind = false) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        if (windowBehind) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kW, kH));
            ImGui::Begin("##behind", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            ImGui::End();
        }
        if (ImGui::BeginMainMenuBar()) {
            ImGui::TextUnformatted("File");
            ImGui::EndMainMenuBar();
        }
        BeginMainEditorDockspace(allowBackdrop);
        for (const char* name : {"Hierarchy", "Inspector", "Project Browser", "Console"}) {
            ImGui::Begin(name);
            ImGui::TextUnformatted(name);
            ImGui::End();
        }
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
        ImGui::Begin("Viewport");
        ImGui::PopStyleVar();
        ImGui::TextUnformatted("3D");
        ImGui::End();
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ClearEditorBackdrop(kH);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<korvane::test::Rgba> px = korvane::test::GlHarness::ReadPixels(0, 0, kW, kH);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }
};

TEST_F(EditorBackdropGl, TheClearedBackdropIsThePictureTheDrawnBackgroundGives) {
    for (int theme : {kEditorThemeDark, kEditorThemeLight}) {
        ApplyEditorTheme(theme);
        for (int i = 0; i < 4; ++i) Frame(true);  // the layout and the tabs settle
        const std::vector<korvane::test::Rgba> cleared = Frame(true);
        ASSERT_TRUE(g_editorBackdrop.active) << "theme " << theme;
        EXPECT_EQ(g_editorBackdrop.x1 - g_editorBackdrop.x0, kW);
        const std::vector<korvane::test::Rgba> drawn = Frame(false);
        EXPECT_FALSE(g_editorBackdrop.active);
        ASSERT_EQ(cleared.size(), drawn.size());
        size_t differing = 0;
        for (size_t i = 0; i < cleared.size(); ++i) differing += cleared[i] == drawn[i] ? 0 : 1;
        EXPECT_EQ(differing, 0u) << "theme " << theme;
        // The host's colour does show, at the viewport's rounded corners.
        const ImU32 bg = ImGui::GetColorU32(ImGuiCol_WindowBg);
        size_t hostPixels = 0;
        for (const korvane::test::Rgba& p : cleared)
            hostPixels += p.r == (bg & 0xFF) && p.g == ((bg >> 8) & 0xFF) && p.b == ((bg >> 16) & 0xFF) ? 1 : 0;
        EXPECT_GT(hostPixels, 0u);
    }
}

TEST_F(EditorBackdropGl, AWindowBehindTheHostKeepsTheBackgroundDrawn) {
    ApplyEditorTheme(kEditorThemeDark);
    for (int i = 0; i < 4; ++i) Frame(true);
    ASSERT_TRUE(g_editorBackdrop.active);
    // A window that never comes to the front, made after the host, goes
    // behind it: the host's background covers it, as it always did.
    Frame(true, true);
    const std::vector<korvane::test::Rgba> cleared = Frame(true, true);
    EXPECT_FALSE(g_editorBackdrop.active);
    const std::vector<korvane::test::Rgba> drawn = Frame(false, true);
    EXPECT_EQ(cleared, drawn);
    for (int i = 0; i < 2; ++i) Frame(true);  // no longer drawn
    EXPECT_TRUE(g_editorBackdrop.active);
}

}  // namespace
