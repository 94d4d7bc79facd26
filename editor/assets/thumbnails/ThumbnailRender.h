#pragma once
// Small off-screen renders for the project browser: a 128 x 128 picture of
// a model, a material on a sphere, or any set of entities (a prefab), lit
// the same way whatever the open scene's lights are, on a transparent
// background. Main thread, GL context current.
//
//   RenderThumbnail(bounds, draw, rgba)   the general entry: frames the box, calls draw
//   RenderModelThumbnail(path, rgba)      a model file (as entities store it)
//   RenderMaterialThumbnail(material, rgba)
//   RenderEntitiesThumbnail(ids, rgba)    entities and their enabled descendants
//   ThumbnailTexturesPending()            a render asked for textures not decoded yet
//   ReleaseThumbnailRenderer()            its target (GL clean-up)

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"
#include "editor/legacy/files/PrefabFile.h"
#include "editor/legacy/scene/KorvaneMath.h"

constexpr int kThumbnailSize = 128;

// rgba gets kThumbnailSize^2 RGBA8 pixels, top row first. draw issues the
// lit draws (DrawMeshRendererLit) with the view-projection it is given.
// False (rgba untouched) without a lit program or a usable box.
bool RenderThumbnail(Vec3 boundsMin, Vec3 boundsMax, const std::function<void(const Mat4& viewProj)>& draw,
                     std::vector<uint8_t>& rgba);

// False when the model cannot be loaded.
bool RenderModelThumbnail(const char* modelPath, std::vector<uint8_t>& rgba);
// Loads a model file for a picture only: nothing is written into the
// project (images inside the file are decoded straight into textures the
// model owns) and nothing is logged but a failure. It is kept in the model
// cache under key (drop it with RequestImportedModelEviction(key)).
bool LoadModelForThumbnail(const std::string& file, const std::string& key);
bool RenderMaterialThumbnail(const Material& material, std::vector<uint8_t>& rgba);
bool RenderEntitiesThumbnail(const std::vector<int32_t>& ids, std::vector<uint8_t>& rgba);
// A prefab's entities as placed inside it (none of them in the scene). False
// when none of them shows a mesh.
bool RenderPrefabThumbnail(const PrefabContent& prefab, std::vector<uint8_t>& rgba);

// True when the last render drew with material textures still missing
// (decoding, or failed).
bool ThumbnailTexturesPending();
void ReleaseThumbnailRenderer();
