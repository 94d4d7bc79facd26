#pragma once
// The preview panel's 3D renders into the preview target (g_pvFBO), only when
// the panel marks the preview dirty. Main thread, GL context current.
//
//   DrawSelectedEntityPreviewToFBO(entity, w, h)   the entity and its enabled subtree
//   DrawModelAssetPreviewToFBO(path, w, h)         a model file, once it is drawable

#include "editor/legacy/scene/Entity.h"

void DrawSelectedEntityPreviewToFBO(const Entity* e, int w, int h);
// While the model still converts (or cannot be drawn) the target is only
// cleared to a dark grey.
void DrawModelAssetPreviewToFBO(const char* path, int w, int h);
