#pragma once
// The preview panel's 3D renders into the preview target (g_pvFBO), only when
// the panel marks the preview dirty. Main thread, GL context current.
//
//   DrawSelectedEntityPreviewToFBO(entity, w, h)   the entity and its enabled subtree
//   DrawModelAssetPreviewToFBO(path, w, h)         a model file, once it is drawable, with its
//                                                  node transforms and its textures

#include "editor/legacy/scene/Entity.h"

void DrawSelectedEntityPreviewToFBO(const Entity* e, int w, int h);
// The last render drew while some of its textures were still decoding: the
// panel renders again once more textures have arrived.
extern bool g_previewMissedTextures;
// While the model still converts (or cannot be drawn) the target is only
// cleared to a dark grey.
void DrawModelAssetPreviewToFBO(const char* path, int w, int h);
