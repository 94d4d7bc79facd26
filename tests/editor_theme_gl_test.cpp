// The editor's panels drawn for real (fonts, icons, GL) in the light look,
// the dark look and the light look again: at known places the text and the
// icons stand out from what is behind them - hierarchy rows and their icons,
// folder names in the browser, console lines of each level, a button label,
// the settings' tabs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editor/assets/EditorIcons.h"
#include "editor/assets/Textures.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/project/ProjectBrowserModel.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/render/GL.h"
#include "editor/render/RenderTargets.h"
#include "editor/ui/browser/ProjectBrowserPanel.h"
#include "editor/ui/common/EditorFonts.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/EditorTheme.h"
#include "editor/ui/common/UiProbe.h"
#include "editor/ui/hierarchy/HierarchyPanel.h"
#include "editor/ui/settings/SettingsPanel.h"
#include "editor/ui/shell/LogPanels.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"
#include "tests/support/GlHarness.h"
#include "tests/support/SceneModel.h"
#include "tests/support/TempTree.h"

using namespace korvane::test;

namespace {

// Size of both the offscreen framebuffer and the UI's display, so a pixel read maps one to one
// onto screen coordinates.
constexpr int kW = 1000, kH = 640;

class ThemedPanels : public GlTest {
protected:
    TempTree tree;
    unsigned fbo = 0, tex = 0, rbo = 0;
    std::string savedAssetRoot;
    std::vector<Rgba> pixels;

    void SetUp() override {
        GlTest::SetUp();
        // When the GL harness skipped or failed, nothing below is created, and TearDown returns
        // early on a skip to match.
        if (IsSkipped() || HasFatalFailure()) return;
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No ini file, so saved window layouts neither leak into this test nor get written by it.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kW, kH);
        io.DeltaTime = 1.0f / 60.0f;
        const std::string res = KORVANE_RESOURCES_DIR;
        LoadEditorFonts(res + "/Roboto-Regular.ttf", res + "/MaterialIcons.ttf");
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
        InitColorDepthFBO(fbo, tex, rbo, kW, kH, "Theme");
        LoadIcons(res);

        ResetSceneModel();
        // Rows 0, 1 and 2 of the hierarchy are the camera, the light and the mesh; the row checks
        // below depend on this order.
        AddEnt("Main Camera", -1)->hasCamera = true;
        AddEnt("Sun", -1)->hasLight = true;
        Entity* box = AddEnt("Crate", -1);
        box->hasMesh = true;
        // A scene and a project with a folder, files of a few kinds and a
        // European name.
        std::snprintf(g_projectRoot, sizeof g_projectRoot, "%s", tree.path().c_str());
        tree.Mkdir("Assets/Textures");
        tree.Mkdir("Assets/\xC5\x81\xC3\xB3d\xC5\xBA Levels");  // "Łódź Levels"
        tree.Write("Assets/notes.txt", "notes");
        tree.Write("Assets/mover.fs", "return function(self, dt) end\n");
        g_projectBrowser = ProjectBrowserState();
        g_showHier = g_showConsole = g_showAssets = g_showSettings = true;
        g_editorHooks = EditorHooks();
        LogSetStderrMirror(false);
        LogClear();
        // One line each at levels 2, 3 and 4, so console rows 0, 1 and 2 are the info, warning and
        // error lines.
        Log(2, "Scene loaded: Default.korvane");
        Log(3, "Texture too large, scaled down");
        Log(4, "Could not read Barrel.glb");
        // Probes recorded before this test must not be found by Probe.
        UiProbeClear();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        // Only shut the backend and context down when a context exists.
        if (ImGui::GetCurrentContext()) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        DeleteFramebuffer(fbo);
        DeleteTexture(tex);
        DeleteRenderbuffer(rbo);
        ResetEditorIconGlobals();
        // Stop the loader's worker before the asset root is restored and the test ends.
        ShutdownFastTextureLoader();  // its worker thread must not outlive the test
        // Put back the root that LoadIcons saved before pointing it at the resources.
        g_assetRoot = savedAssetRoot;
        g_projectRoot[0] = '\0';
        g_showSettings = false;
        LogClear();
        ResetSceneModel();
    }

    void LoadIcons(const std::string& res) {
        // Saved here, before the root is changed, so TearDown can restore it.
        savedAssetRoot = g_assetRoot;
        g_assetRoot = res;
        ResetEditorIconGlobals();
        // Icons arrive through a background loader: each try uploads what is ready and counts
        // loaded icons, for up to 400 tries of 10 ms, about four seconds, before failing.
        for (int tries = 0; tries < 400; ++tries) {
            PumpFastTextureUploads(64);
            int ready = 0;
            for (int i = 0; i < kEditorIconCount; ++i) ready += LoadEditorIconByIndex(i) ? 1 : 0;
            if (ready == kEditorIconCount) return;
            usleep(10000);
        }
        FAIL() << "the editor's icons did not load from " << res;
    }

    void Frame() {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        // Every panel is placed and sized each frame, tiling the 1000 by 640 area: hierarchy and
        // console on top, browser and settings below.
        auto at = [](float x, float y, float w, float h) {
            ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
        };
        at(0, 0, 300, 300);
        HierarchyPanel();
        at(300, 0, 700, 300);
        ConsolePanel();
        at(0, 300, 600, 340);
        ProjectBrowserPanel();
        at(600, 300, 400, 340);
        SettingsPanel();
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        // Clear to the theme's empty-area colour so gaps between panels follow the look being
        // tested.
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_DockingEmptyBg];
        glClearColor(bg.x, bg.y, bg.z, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Read while the framebuffer is still bound, so the pixels are the panels just drawn.
        pixels = GlHarness::ReadPixels(0, 0, kW, kH);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // GL rows count up from the bottom while screen y counts down from the top, hence the flip.
    Rgba At(int x, int y) const { return pixels[size_t(kH - 1 - y) * kW + size_t(x)]; }

    // The best contrast between what is drawn in a rectangle (screen
    // coordinates) and its most common colour, the background there.
    float Contrast(ImRect r) const {
        // Each colour is packed into 24 bits, alpha dropped, and counted over the rectangle;
        // out-of-range coordinates are clamped to the edge pixels.
        std::map<uint32_t, int> count;
        for (int y = int(r.Min.y); y < int(r.Max.y); ++y)
            for (int x = int(r.Min.x); x < int(r.Max.x); ++x) {
                const Rgba p = At(std::clamp(x, 0, kW - 1), std::clamp(y, 0, kH - 1));
                ++count[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b];
            }
        // An empty rectangle gives 0, below any threshold, so the check fails.
        if (count.empty()) return 0;
        const uint32_t bgKey =
            std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        auto v = [](uint32_t k) { return ImVec4((k >> 16) / 255.0f, ((k >> 8) & 255) / 255.0f, (k & 255) / 255.0f, 1); };
        // Starts at 1, the ratio of a colour to itself, so a rectangle of one colour reports 1.
        float best = 1;
        for (const auto& [k, n] : count) best = std::max(best, ContrastRatio(v(k), v(bgKey)));
        return best;
    }

    static ImRect Probe(const char* name) {
        float x = 0, y = 0, w = 0, h = 0;
        // A missing probe is reported but still yields a zero rectangle, whose contrast of 0 fails
        // the check too.
        EXPECT_TRUE(UiProbeFind(name, &x, &y, &w, &h)) << name;
        return ImRect(x, y, x + w, y + h);
    }
    // Row i of a child window's list (the hierarchy tree, the console).
    static ImRect ListRow(const char* childName, int i, float x0, float x1, float rowH) {
        // Takes the first window whose name contains the child's name; rows are counted from where
        // its content starts, each rowH high, with x0 and x1 relative to that start.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::strstr(w->Name, childName)) {
                const ImVec2 s = w->DC.CursorStartPos;
                return ImRect(s.x + x0, s.y + rowH * float(i), s.x + x1, s.y + rowH * float(i + 1));
            }
        }
        ADD_FAILURE() << "no window " << childName;
        return ImRect();
    }
};

TEST_F(ThemedPanels, TextAndIconsReadOnBothLooksAfterEverySwitch) {
    // Light, dark, then light again, so a switch back must restore a readable light look.
    for (int theme : {kEditorThemeLight, kEditorThemeDark, kEditorThemeLight}) {
        SCOPED_TRACE(theme == kEditorThemeLight ? "light" : "dark");
        ApplyEditorTheme(theme);
        // Several frames let windows and child lists settle their sizes before pixels are read.
        for (int i = 0; i < 4; ++i) Frame();
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // The icon sits between this offset and 16 past it; the name starts 24 past it.
        const float label = ImGui::GetTreeNodeToLabelSpacing();
        const struct {
            const char* what;
            ImRect where;
            float min;
        } places[] = {
            {"hierarchy row name", ListRow("##htree", 2, label + 24, label + 90, row), 4.5f},
            {"hierarchy camera icon", ListRow("##htree", 0, label, label + 16, row), 3.0f},
            {"hierarchy mesh icon", ListRow("##htree", 2, label, label + 16, row), 3.0f},
            {"console info line", ListRow("##logscroll", 0, 0, 200, ImGui::GetTextLineHeight() + 1), 4.5f},
            {"console warning line", ListRow("##logscroll", 1, 0, 200, ImGui::GetTextLineHeight() + 1), 4.5f},
            {"console error line", ListRow("##logscroll", 2, 0, 200, ImGui::GetTextLineHeight() + 1), 4.5f},
            {"console Clear button", Probe("console.clear"), 4.5f},
            {"browser folder name", Probe("browser.entry.Textures"), 4.5f},
            {"browser European folder name", Probe("browser.entry.\xC5\x81\xC3\xB3d\xC5\xBA Levels"), 4.5f},
            {"browser script name", Probe("browser.entry.mover.fs"), 4.5f},
            {"browser New button icon", Probe("browser.new"), 3.0f},
            {"browser inactive view button icon", Probe("browser.grid"), 3.0f},
            {"settings tab", Probe("settings.tab.Viewport"), 4.5f},
            {"settings selected tab", Probe("settings.tab.Editor"), 4.5f},
        };
        // Text needs a ratio of 4.5 and icons 3.
        for (const auto& p : places) EXPECT_GE(Contrast(p.where), p.min) << p.what;
    }
    // Any GL error raised over all frames fails the test.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
