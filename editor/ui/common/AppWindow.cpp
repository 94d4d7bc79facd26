#include "editor/ui/common/AppWindow.h"

#include <cstring>
#include <string>

#include "engine/platform/FileSystem.h"
#include "imgui.h"

GLFWwindow* g_win = nullptr;
ImFont* g_iconFont = nullptr;

ImFont* AddFontFileBounded(ImFontAtlas* atlas, const char* path, float sizePixels, const ImWchar* glyphRanges) {
    if (!atlas || !path || !*path) return nullptr;
    std::string bytes;
    if (korvane::platform::ReadRegularFile(path, kMaxFontFileBytes, bytes) != korvane::platform::FileReadError::None ||
        bytes.empty())
        return nullptr;
    // The atlas owns and frees the copy.
    void* data = IM_ALLOC(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return atlas->AddFontFromMemoryTTF(data, int(bytes.size()), sizePixels, nullptr, glyphRanges);
}
