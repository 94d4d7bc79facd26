#pragma once
// The preview panel's decisions without GL or a window: its orbit camera
// (context, reset, eye, zoom, orbit and pan), when it must render again,
// what a 3D entity preview draws, how an image fits, the text listing, and
// how a model file becomes something drawable.
//
//   g_previewDirty g_previewYaw g_previewPitch g_previewDistMul g_previewPan
//   g_previewLastTarget g_previewLastRadius g_previewContext
//   PreviewResetCamera PreviewResetView PreviewOrbitEye PreviewZoom PreviewOrbit PreviewPan
//   PreviewNoteSelection                the dirty rules of each frame
//   EntityPreviewFrame ModelPreviewFrame PreviewCameraFor PreviewEntityDrawList
//   ContainedImageSize
//   TextPreviewFor g_textPreviewReads   at most 200,001 bytes, once per file state
//   g_meshPreparationHooks PrepareMeshAssetForPreview

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/legacy/scene/Entity.h"

constexpr float kPreviewDefaultYaw = 0.72f;
constexpr float kPreviewDefaultPitch = 0.34f;
constexpr float kPreviewMinZoom = 0.2f, kPreviewMaxZoom = 8.0f;
constexpr float kPreviewMaxPitch = 1.45f;

extern bool g_previewDirty;
extern float g_previewYaw, g_previewPitch;  // radians
extern float g_previewDistMul;              // 0.2..8
extern Vec3 g_previewPan;
extern Vec3 g_previewLastTarget;
extern float g_previewLastRadius;
extern char g_previewContext[1024];  // "entity:%d" or a file path

// A new context (entity or file) starts from the default angles, zoom 1 and
// no pan; the same context keeps them. A context too long for the field is
// kept as its first part (it only tells contexts apart).
void PreviewResetCamera(const char* context);
// Default angles, zoom and pan, and a render (the double click).
void PreviewResetView();
// target + d (cos pitch sin yaw, sin pitch, cos pitch cos yaw), d = max(2, radius 2.75 zoom).
Vec3 PreviewOrbitEye(Vec3 target, float radius);
// Mouse wheel w: zoom *= exp(-0.16 w) within 0.2..8.
void PreviewZoom(float wheel);
// Left drag by (dx, dy) pixels: yaw += 0.01 dx, pitch -= 0.01 dy within +-1.45.
void PreviewOrbit(float dx, float dy);
// Right or middle drag: the centre moves in the view plane, scaled by the object.
void PreviewPan(float dx, float dy);

// Once per frame with the selected entity id (-1 none), the selected file and
// whether a gizmo drag is running: a changed selection or a drag marks the
// preview for a render.
void PreviewNoteSelection(int32_t selId, const char* selFile, bool gizmoDragging);
// Forgets the selection seen (tests, project switch).
void PreviewResetSelectionMemory();

struct PreviewFrame {
    Vec3 target;
    float radius = 2.0f;
};
// The entity's world position and max(1, 2.2 x its largest scale); target 0
// and radius 2 without one. Values that are not finite are not used.
PreviewFrame EntityPreviewFrame(const Entity* e);
// The box centre and max(0.75, 0.55 x the box diagonal); 0 and 2 when the
// model is missing.
PreviewFrame ModelPreviewFrame(bool ok, Vec3 boundsMin, Vec3 boundsMax);

struct PreviewCamera {
    Vec3 eye, centre;
    Mat4 viewProj;
};
// Stores the frame as the last one (the pan needs it) and gives the camera
// around it (pan added) for a w x h target.
PreviewCamera PreviewCameraFor(const PreviewFrame& f, int w, int h);

// Entity ids a 3D entity preview draws, depth first from root: an entity
// that is not enabled is left out with its whole subtree; one with a visible
// mesh is listed. Each entity at most once (a looping file cannot hang it).
std::vector<int32_t> PreviewEntityDrawList(const Entity& root);

// The image size shown in an aw x ah area: at least 64 x 64, shrunk on one
// side to the image's aspect (1 when either image side is below 1).
struct ImageBox {
    float w, h;
};
ImageBox ContainedImageSize(int iw, int ih, float aw, float ah);

constexpr size_t kTextPreviewMaxBytes = 200000;
constexpr const char* kTextPreviewTruncated = "\n\n... preview truncated ...";
struct TextPreview {
    bool ok = false;  // false: "Unable to read text preview."
    std::string text;
};
// The listing of a text file: read once per (path, modification time, size),
// at most kTextPreviewMaxBytes + 1 bytes (only regular files); a longer file
// keeps its first 200,000 bytes (cut at a character boundary) and the
// truncation line.
const TextPreview& TextPreviewFor(const std::string& path);
extern uint64_t g_textPreviewReads;  // files actually read (tests)

// How a model file becomes a GLB. The Blender conversion installs these;
// without them ".glb" and ".gltf" files are used as they are and the other
// model formats have no preview.
struct MeshPreparationHooks {
    bool (*conversionCacheReady)(const char* path, std::string& glb) = nullptr;
    bool (*needsConversion)(const char* path) = nullptr;
    bool (*prepareMeshAsset)(const char* path, std::string& glb) = nullptr;
    void (*startAsyncModelImport)(const char* path, bool createEntity) = nullptr;
};
extern MeshPreparationHooks g_meshPreparationHooks;

// True with out = the GLB to draw when the conversion cache is ready or no
// conversion is needed; when one is needed it starts in the background
// (without creating entities) and the answer is false.
bool PrepareMeshAssetForPreview(const char* path, char* out, size_t outSize);
