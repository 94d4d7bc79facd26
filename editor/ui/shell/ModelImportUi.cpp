#include "editor/ui/shell/ModelImportUi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/assets/import/AssetDrops.h"
#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ModelImportJob.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/GameBundle.h"
#include "editor/legacy/base/LoadFailureMemo.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/files/AssetKinds.h"
#include "editor/legacy/base/TextLines.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

namespace {

constexpr const char* kPopupName = "Model Import";

// A model that arrives much larger than the view is framed.
int32_t Landed(const char* path, const Entity* e) {
    if (!e) return -1;
    const int32_t id = e->id;
    if (IsMeshAsset(path) && g_modelDropLandedHook) g_modelDropLandedHook(id);
    return id;
}

int32_t CreateEntityFromAssetHook(const char* path) { return Landed(path, CreateEntityFromAsset(path)); }

int32_t CreateEntityFromAssetAtHook(const char* path, const Vec3& at) {
    return Landed(path, CreateEntityFromAssetAt(path, &at));
}

// ---- The preview's model conversions ----------------------------------------------

bool PreviewCacheReady(const char* path, std::string& glb) { return ModelConversionCacheReady(path, glb); }

// Asked only after the cache said no: whether the file is one Blender converts.
bool PreviewNeedsConversion(const char* path) { return path && *path && IsConvertibleModelPath(path); }

bool PreviewPrepare(const char* path, std::string& glb) {
    char out[4096];
    if (!PrepareMeshAsset(path, out, sizeof out)) return false;
    glb = out;
    return true;
}

// The preview asks on every render; a model is converted for it once per
// state of its file, so a file Blender cannot convert is not sent to it again
// while the person orbits the preview, and another job is never interrupted.
LoadFailureMemo s_previewConversions;
void PreviewStartImport(const char* path, bool createEntity) {
    if (g_modelImportJob.running.load()) return;
    const std::string source = ModelSourcePath(path);
    if (s_previewConversions.KnownFailure(source)) return;
    s_previewConversions.Remember(source);
    StartAsyncModelImport(path, createEntity);
}

// ---- Test seam -----------------------------------------------------------------

// KORVANE_TEST_DROP (paths separated by line feeds) is dropped on the window
// at the first editor frame, as the desktop would: end-to-end tests reach the
// drop handling without a file manager.
bool s_seamChecked = false;

void RunDropTestSeam() {
    // Only with the explicit test switch, and never in a game.
    if (!g_testSeams || g_gameBuild || s_seamChecked || g_state != 2) return;
    s_seamChecked = true;
    const char* list = std::getenv("KORVANE_TEST_DROP");
    if (!list || !*list) return;
    std::vector<std::string> paths;
    ForEachTextLine(list, [&](std::string_view line) {
        if (!line.empty()) paths.emplace_back(line);
    });
    std::vector<const char*> argv;
    for (const std::string& p : paths) argv.push_back(p.c_str());
    QueueExternalFileDrop(int(argv.size()), argv.data());
}

}  // namespace

void DrawModelImportProgressPopup() {
    const bool wasRunning = ModelImportRunning();
    UpdateAsyncModelImportJob();
    // A conversion the preview started has just left its model in the cache.
    if (wasRunning && !ModelImportRunning()) g_previewDirty = true;
    if (!g_modelImportPopupOpen) return;
    // A window of its own, not a modal: the editor stays usable (and takes
    // more drops) while Blender works.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 24.0f, vp->Pos.y + vp->Size.y - 48.0f), ImGuiCond_Appearing,
                            ImVec2(1.0f, 1.0f));
    bool open = true;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoDocking | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    if (!ImGui::Begin(kPopupName, &open, flags)) {
        ImGui::End();
        if (!open) g_modelImportPopupOpen = false;
        return;
    }
    const ModelImportView v = CopyModelImportView();
    const bool busy = v.running && !v.done;
    ImGui::TextUnformatted("Importing Blender/model asset");
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextWrapped("%s", v.source.c_str());
    ImGui::ProgressBar(v.progress, ImVec2(420.0f, 0.0f));
    const char* stage = !v.stage.empty() ? v.stage.c_str() : v.running ? "Working..." : "Ready";
    ImGui::TextDisabled("%s", stage);
    UiProbeText("import.stage", stage);
    if (!g_modelImportQueue.empty()) ImGui::TextDisabled("%zu more model(s) waiting", g_modelImportQueue.size());
    if (!g_pendingModelDrops.empty()) {
        ImGui::TextDisabled("%zu drop(s) land in the scene when converted", g_pendingModelDrops.size());
        UiProbeText("import.drops", std::to_string(g_pendingModelDrops.size()).c_str());
    }
    ImGui::Spacing();
    ImGui::TextWrapped(
        "The editor stays responsive while Blender converts the file to Korvane's cached canonical GLB. Cached "
        "imports open instantly next time.");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) g_modelImportPopupOpen = false;
    ImGui::EndDisabled();
    UiProbeLastItem("import.close");
    ImGui::SameLine();
    if (ImGui::Button("Open Log", ImVec2(120.0f, 0.0f)))
        OpenPath(FileExists(v.logPath.c_str()) ? v.logPath.c_str() : kSharedBlenderLogPath, false);
    UiProbeLastItem("import.openLog");
    if (busy) {
        ImGui::SameLine();
        // A hung Blender must never hold the editor for good.
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) CancelModelImport();
        UiProbeLastItem("import.cancel");
    }
    ImGui::End();
    if (!open) g_modelImportPopupOpen = false;
}

void InstallModelImport() {
    g_editorHooks.modelImportProgressPopup = DrawModelImportProgressPopup;
    g_editorHooks.isSceneAsset = IsSceneAsset;
    g_editorHooks.createEntityFromAsset = CreateEntityFromAssetHook;
    g_editorHooks.createEntityFromAssetAt = CreateEntityFromAssetAtHook;
    g_editorHooks.attachAssetToEntity = AttachAssetToEntity;
    g_loadingHooks.modelImportRunning = ModelImportRunning;
    g_meshPreparationHooks.conversionCacheReady = PreviewCacheReady;
    g_meshPreparationHooks.needsConversion = PreviewNeedsConversion;
    g_meshPreparationHooks.prepareMeshAsset = PreviewPrepare;
    g_meshPreparationHooks.startAsyncModelImport = PreviewStartImport;
}

void HandleWindowFileDrops() {
    RunDropTestSeam();
    HandleQueuedExternalFileDrops();
}
