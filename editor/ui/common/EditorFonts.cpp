/*
 * Reads font files through the platform's bounded regular-file read and gives each to the
 * toolkit's atlas. LoadEditorFonts loads the text font first, because both io.FontDefault and the
 * icon fallback need it.
 */
#include "editor/ui/common/EditorFonts.h"

#include <cstring>

#include "engine/platform/FileSystem.h"
#include "imgui.h"

ImFont* AddFontFileBounded(ImFontAtlas* atlas, const std::string& path, float sizePixels, const ImWchar* glyphRanges) {
    if (!atlas || path.empty()) return nullptr;
    std::string bytes;
    // A read error, a file over kMaxFontFileBytes (32 MiB) or an empty file all give null, and the
    // caller then falls back to another font.
    if (korvane::platform::ReadRegularFile(path, kMaxFontFileBytes, bytes) != korvane::platform::FileReadError::None ||
        bytes.empty())
        return nullptr;
    // The atlas owns and frees the copy.
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return atlas->AddFontFromMemoryTTF(data, int(bytes.size()), sizePixels, nullptr, glyphRanges);
}

EditorFontSet LoadEditorFonts(const std::string& textTtf, const std::string& iconTtf) {
    ImGuiIO& io = ImGui::GetIO();
    EditorFontSet set;
    set.text = AddFontFileBounded(io.Fonts, textTtf, kEditorTextFontSize);
    if (!set.text) set.text = io.Fonts->AddFontDefault();
    io.FontDefault = set.text;
    // Only the icons' private-use block: nothing else may come from it.
    static const ImWchar kIconRanges[] = {0xE000, 0xE900, 0};
    set.icons = AddFontFileBounded(io.Fonts, iconTtf, kEditorIconFontSize, kIconRanges);
    if (!set.icons) set.icons = set.text;
    return set;
}
