#include "editor/ui/common/EditorFonts.h"

#include <unistd.h>

#include "imgui.h"

namespace {

bool Readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

} // namespace

EditorFontSet LoadEditorFonts(const std::string& textTtf, const std::string& iconTtf) {
    ImGuiIO& io = ImGui::GetIO();
    EditorFontSet set;
    set.text = Readable(textTtf) ? io.Fonts->AddFontFromFileTTF(textTtf.c_str(), kEditorTextFontSize) : nullptr;
    if (!set.text) set.text = io.Fonts->AddFontDefault();
    io.FontDefault = set.text;
    // Only the icons' private-use block: nothing else may come from it.
    static const ImWchar kIconRanges[] = {0xE000, 0xE900, 0};
    set.icons = Readable(iconTtf)
                    ? io.Fonts->AddFontFromFileTTF(iconTtf.c_str(), kEditorIconFontSize, nullptr, kIconRanges)
                    : nullptr;
    if (!set.icons) set.icons = set.text;
    return set;
}
