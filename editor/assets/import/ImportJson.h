#pragma once
// Readers for the flat JSON files the importer script writes (the progress
// file: {"stage": ..., "progress": ..., "source": ...}). They look only at the
// top-level keys of one object, understand string escapes, and give the
// fallback for anything missing, malformed or cut short (the file may be
// read while it is replaced).
//
//   JsonFloatValue(text, key, fallback)    a number; non-finite values give the fallback
//   JsonStringValue(text, key, fallback)   a string, escapes decoded to UTF-8

#include <string>
#include <string_view>

float JsonFloatValue(std::string_view text, const char* key, float fallback);
std::string JsonStringValue(std::string_view text, const char* key, const std::string& fallback);
