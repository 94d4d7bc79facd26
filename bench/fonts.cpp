// The font atlas's share of start-up: loading the editor's two fonts and
// rasterising what a first editor frame draws (the printable ASCII set at
// the text size, a few accented file names, the hub's icon glyphs), on the
// CPU as the first frame does it. Baseline in the same run: the same with
// the toolkit's built-in font alone. Also the atlas's size after that frame.
//
//   font_atlas_editor_ms            median of 15, fresh context each time
//   font_atlas_builtin_baseline_ms  the toolkit's own font, same text
//   font_atlas_vs_baseline          the ratio
//   font_atlas_editor_kb            the atlas texture's bytes after the frame

#include <cstdio>
#include <string>
#include <vector>

#include "imgui.h"

#include "bench/BenchSupport.h"
#include "editor/ui/common/EditorFonts.h"

using namespace korvane::bench;

namespace {

std::string SampleText() {
    std::string s;
    for (char c = 0x20; c < 0x7F; ++c) s += c;
    // File names a European project holds.
    s += " Caf\xC3\xA9 \xC3\x9C" "ber Stra\xC3\x9F" "e \xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x8C" "esk\xC3\xA1 \xE2\x80\xA6";
    return s;
}

struct Run {
    double ms = 0;
    size_t atlasBytes = 0;
};

Run Measure(bool editorFonts, const std::string& res) {
    ImGuiContext* ctx = CreateHeadlessImGuiContext(ImVec2(1280, 800));
    ImGuiIO& io = ImGui::GetIO();
    const std::string text = SampleText();
    const auto t0 = Clock::now();
    ImFont* icons = nullptr;
    if (editorFonts) icons = LoadEditorFonts(res + "/Roboto-Regular.ttf", res + "/MaterialIcons.ttf").icons;
    else io.Fonts->AddFontDefault();
    ImGui::NewFrame();
    ImGui::Begin("Sample");
    ImGui::TextUnformatted(text.c_str());
    if (icons) {
        ImGui::PushFont(icons, 24.0f);
        ImGui::TextUnformatted("\xEE\x8B\x87\xEE\x97\x88");  // folder, arrow_forward
        ImGui::PopFont();
    }
    ImGui::End();
    ImGui::Render();
    Run r;
    r.ms = MsSince(t0);
    for (ImTextureData* t : io.Fonts->TexList) r.atlasBytes += size_t(t->GetSizeInBytes());
    ImGui::DestroyContext(ctx);
    return r;
}

}  // namespace

int main() {
    const std::string res = KORVANE_RESOURCES_DIR;
    std::vector<double> editor, builtin;
    size_t bytes = 0;
    for (int i = 0; i < 15; ++i) {
        const Run e = Measure(true, res);
        editor.push_back(e.ms);
        bytes = e.atlasBytes;
        builtin.push_back(Measure(false, res).ms);
    }
    const double e = Median(editor), b = Median(builtin);
    std::printf("font_atlas_editor_ms %.2f ms\n", e);
    std::printf("font_atlas_builtin_baseline_ms %.2f ms\n", b);
    std::printf("font_atlas_vs_baseline %.1f x\n", b > 0 ? e / b : 0.0);
    std::printf("font_atlas_editor_kb %.0f KB\n", double(bytes) / 1024.0);
    return 0;
}
