#pragma once
// The text a drag-and-drop payload carries (a project file's path): bounded
// by the payload's size, so a payload without its terminating NUL is never
// read past its end.

#include <cstring>
#include <string>

#include "imgui.h"

inline std::string PayloadText(const ImGuiPayload* p) {
    if (!p || !p->Data || p->DataSize <= 0) return std::string();
    const char* s = static_cast<const char*>(p->Data);
    return std::string(s, strnlen(s, size_t(p->DataSize)));
}
