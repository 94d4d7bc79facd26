#pragma once
// The "Preview" window: whatever is selected, as a small interactive 3D
// render (entity or model file), the view through a camera entity, a card
// for UI entities, an image, a text listing, or a card for PDF and audio
// files. 3D renders happen only when the preview is dirty (PreviewModel.h).
//
//   PreviewPanel()                      drawn by the editor frame while g_showPreviewPanel is set
//   DrawInteractivePreviewTexture(...)  the preview target with orbit, zoom, pan and reset
//   DrawContainedImage(...)             an image kept to its aspect, or the loading card
//   DrawUIPreviewCard(entity, size)     the mock-up of a canvas or UI element

#include "imgui.h"

#include "editor/legacy/scene/Entity.h"

void PreviewPanel();
void DrawInteractivePreviewTexture(const char* id, ImVec2 size, bool interactive);
void DrawContainedImage(unsigned texture, int imageW, int imageH, float availW, float availH);
void DrawUIPreviewCard(const Entity& e, ImVec2 size);
