/*
 * Loads a glTF file into an ImportedModel. BuildModel parses and validates the file, collects
 * per-material UV transforms, fills the material slots, walks every root node into shared
 * de-indexed vertex and index arrays, optionally flattens the result, and unions the submesh boxes
 * into the model's box. Messages are gathered as level and text pairs, not logged.
 * LoadImportedGLTFModelCpu runs this with the caller's options. ValidateImportedGLTF runs it
 * without materials or asset writes and reports counts and the first error. LoadImportedGLTFModel
 * reads the model's import settings, logs every message, then requests textures and uploads,
 * releasing GL objects if the upload fails.
 */
#include "editor/assets/gltf/GltfLoader.h"

#include <cstdarg>
#include <cstdio>

#include "editor/assets/gltf/GltfBuild.h"
#include "editor/assets/gltf/GltfFiles.h"
#include "editor/assets/gltf/GltfUpload.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/ImportSettings.h"

namespace {

// The attribute lets the compiler check format strings against arguments.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // Longer messages are cut to 2047 characters, since vsnprintf still ends the buffer with a
    // terminator.
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Parse, check and build the geometry (and, with materials, the slots).
bool BuildModel(const char* path, ImportedModel& out, const GltfLoadOptions& options, bool materials,
                GltfMessages& messages) {
    // Reset first, so a failed build never leaves an earlier model behind.
    out = ImportedModel();
    GltfData data;
    const GltfParseOutcome parsed = ParseGLTFFile(path, data);
    // Parser warnings are passed on at level 3 even when the parse then fails.
    for (const std::string& w : data.warnings) messages.push_back({3, "glTF: " + w});
    if (parsed.result != kGltfOk) {
        const int code = int(parsed.result);
        messages.push_back({4, parsed.bufferFailed ? Format("glTF buffer load failed: %s (%d)", path, code)
                                                   : Format("glTF parse failed: %s (%d)", path, code)});
        if (!parsed.detail.empty()) messages.push_back({4, "glTF: " + parsed.detail});
        return false;
    }
    std::string problem;
    // A nonzero validation code is only a warning, and the build goes on.
    if (const int code = ValidateGLTFData(data, &problem)) {
        messages.push_back({3, Format("glTF validation warning: %s (%d)", path, code)});
        messages.push_back({3, "glTF: " + problem});
    }
    GltfBuild b(data, messages);
    b.camerasAndLights = options.camerasAndLights;
    // Must precede the node walk: AppendGLTFPrimitive reads b.uvTransforms.
    CollectMaterialUvTransforms(b);
    if (materials) {
        // The imported-asset folder name comes from assetFolderPath when given, otherwise from the
        // model path itself.
        const std::string folderPath = options.assetFolderPath.empty() ? std::string(path) : options.assetFolderPath;
        LoadGLTFMaterials(b, out, data.sourceDir, ImportedAssetFolderName(folderPath), options);
    } else {
        // One more slot than the file's materials, matching MaterialIndex's reserved slot 0.
        out.materials.assign(data.model.materials.size() + 1, ImportedMaterial());
    }
    std::vector<V3> vertices;
    std::vector<uint32_t> indices;
    for (int root : GltfRootNodes(data.model)) RegisterGLTFNode(b, root, -1, vertices, indices, out);
    if (b.pointLinePrimitives) {
        messages.push_back({3, Format("Imported model has %zu point or line primitive%s, not drawn (only triangles "
                                      "are): %s",
                                      b.pointLinePrimitives, b.pointLinePrimitives == 1 ? "" : "s", path)});
    }
    if (b.nonFinite) {
        messages.push_back({3, Format("Imported model has %zu non-finite vertex positions (read as 0): %s",
                                      b.nonFinite, path)});
    }
    // The parsed file is no longer needed; free it before the bounds pass.
    data = GltfData();
    // Reached when every primitive was skipped, refused or degenerate.
    if (vertices.empty() || indices.empty()) {
        messages.push_back({4, Format("Imported model has no drawable triangles: %s", path)});
        return false;
    }
    // Runs before the union below, because it rewrites submesh boxes into world space.
    if (options.flatten) FlattenImportedModel(out, vertices);
    // Tangents were made with the triangles (AppendGLTFPrimitive), as
    // GenerateTangents would make them for de-indexed geometry.
    // Every vertex belongs to one submesh: the model's box is their union.
    Vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const ImportedSubmesh& sm : out.submeshes) {
        lo = Vec3(std::min(lo.x, sm.boundsMin.x), std::min(lo.y, sm.boundsMin.y), std::min(lo.z, sm.boundsMin.z));
        hi = Vec3(std::max(hi.x, sm.boundsMax.x), std::max(hi.y, sm.boundsMax.y), std::max(hi.z, sm.boundsMax.z));
    }
    out.boundsMin = lo;
    out.boundsMax = hi;
    out.vertices = std::move(vertices);
    out.indices = std::move(indices);
    return true;
}

}  // namespace

bool LoadImportedGLTFModelCpu(const char* path, ImportedModel& out, const GltfLoadOptions& options,
                              GltfMessages& messages) {
    if (!path || !*path) {
        // Same text as a parse failure of code 6, so callers see an empty path like any other
        // parse error.
        messages.push_back({4, "glTF parse failed:  (6)"});
        return false;
    }
    return BuildModel(path, out, options, true, messages);
}

GltfValidation ValidateImportedGLTF(const char* path) {
    GltfValidation v;
    ImportedModel model;
    GltfLoadOptions options;
    options.writeProjectAssets = false;
    options.registerTextures = false;
    // Short-circuits, so BuildModel is never called with a null or empty path. Materials are
    // skipped and nothing is written or registered.
    v.ok = path && *path && BuildModel(path, model, options, false, v.messages);
    if (!path || !*path) v.messages.push_back({4, "glTF parse failed:  (6)"});
    // v.message is the first error-level (4 or higher) message, or stays as GltfValidation left
    // it.
    for (const GltfMessage& m : v.messages) {
        if (m.level >= 4) {
            v.message = m.text;
            break;
        }
    }
    v.vertices = model.vertices.size();
    v.indices = model.indices.size();
    v.submeshes = model.submeshes.size();
    v.materials = model.materials.size();
    v.nodes = model.nodes.size();
    return v;
}

bool LoadImportedGLTFModel(const char* path, ImportedModel& out) {
    GltfLoadOptions options;
    // The running game reads what the editor imported; it writes nothing
    // into its bundle.
    options.writeProjectAssets = !g_gameBuild;
    // The model's import settings (its sidecar, or a conversion's copy).
    const std::string settingsFile = ImportSettingsFileFor(path ? path : "");
    const ImportSettings settings = ReadImportSettingsFile(settingsFile);
    std::string why;
    for (const std::string& m : settings.messages) why += (why.empty() ? "" : "; ") + m;
    // Every settings message is joined with "; ". A refused file leaves all options at their
    // defaults.
    if (settings.refused) {
        Log(3, "Import settings refused: %s: %s; the model loads with the defaults", settingsFile.c_str(), why.c_str());
    } else {
        if (!why.empty()) Log(3, "Import settings: %s: %s", settingsFile.c_str(), why.c_str());
        options.camerasAndLights = settings.options.camerasAndLights;
        // Single mode bakes the node hierarchy into the vertices.
        options.flatten = settings.options.mode == ImportMode::Single;
    }
    GltfMessages messages;
    const bool ok = LoadImportedGLTFModelCpu(path, out, options, messages);
    for (const GltfMessage& m : messages) Log(m.level, "%s", m.text.c_str());
    if (!ok) return false;
    RequestImportedModelTextures(out);
    if (!UploadImportedModel(out)) {
        Log(4, "Imported model upload failed: %s", path);
        // A failed upload releases whatever GL state was made, and false is returned.
        ReleaseImportedModelGL(out);
        return false;
    }
    Log(2, "Imported model loaded: %s (%zu vertices, %zu indices, %zu submeshes, %zu materials, %zu nodes)", path,
        out.vertices.size(), out.indices.size(), out.submeshes.size(), out.materials.size(), out.nodes.size());
    return true;
}
