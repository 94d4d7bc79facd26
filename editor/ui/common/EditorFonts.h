#pragma once
// The editor's two fonts, loaded into the toolkit's atlas: Roboto for text
// (its glyphs cover Latin-1, Latin Extended-A and general punctuation; a
// character it lacks shows as its replacement glyph U+FFFD) and the Material
// icon font for the icons drawn as text. Glyphs are rasterised when first
// drawn, so loading only reads the two files, as bounded regular files read
// without blocking (a FIFO in the asset folder must not hang the start-up).
//
//   LoadEditorFonts(textTtf, iconTtf)   both into the current context's atlas;
//                                       the toolkit's own font when a file
//                                       cannot be read

#include <cstdint>
#include <string>

#include "imgui.h"

struct EditorFontSet {
    ImFont* text = nullptr;
    ImFont* icons = nullptr;  // the text font when the icon font is missing
};

constexpr float kEditorTextFontSize = 16.0f;
constexpr float kEditorIconFontSize = 20.0f;

// Sets io.FontDefault to the text font.
EditorFontSet LoadEditorFonts(const std::string& textTtf, const std::string& iconTtf);

// A font file larger than this is not one.
constexpr uint64_t kMaxFontFileBytes = 32ull << 20;
// Adds a TTF from a regular file of at most kMaxFontFileBytes; null when the
// file cannot be used.
ImFont* AddFontFileBounded(ImFontAtlas* atlas, const std::string& path, float sizePixels,
                           const ImWchar* glyphRanges = nullptr);
