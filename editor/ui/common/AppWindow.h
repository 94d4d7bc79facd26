#pragma once
// The application window and the icon font every panel may draw with. The
// main loop creates both; panels only read them (null before start-up and
// in headless tests).

#include <cstdint>

#include "imgui.h"

struct GLFWwindow;

extern GLFWwindow* g_win;
extern ImFont* g_iconFont;

// A font file larger than this is not one.
constexpr uint64_t kMaxFontFileBytes = 32ull << 20;
// Adds a TTF from a regular file of at most kMaxFontFileBytes, read without
// blocking (a FIFO in the asset folder must not hang the start-up). Null
// when the file cannot be used; the caller falls back to the built-in font.
ImFont* AddFontFileBounded(ImFontAtlas* atlas, const char* path, float sizePixels,
                           const ImWchar* glyphRanges = nullptr);
