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
#include "editor/legacy/base/TextLines.h"
#include "editor/legacy/platform/OpenPath.h"
#include "editor/legacy/project/PreviewModel.h"
#include "editor/legacy/shell/LoadingSequence.h"
#include "editor/ui/common/EditorHooks.h"
#include "editor/ui/common/UiProbe.h"
#include "imgui.h"

namespace {

constexpr const char* kPopupName = "Model Import";

int32_t CreateEntityFromAssetHook(const char* path) {
    const Entity* e = CreateEntityFromAsset(path);
    return e ? e->id : -1;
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
    if (!ImGui::IsPopupOpen(kPopupName)) ImGui::OpenPopup(kPopupName);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::BeginPopupModal(kPopupName, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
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
    ImGui::Spacing();
    ImGui::TextWrapped(
        "The editor stays responsive while Blender converts the file to Korvane's cached canonical GLB. Cached "
        "imports open instantly next time.");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) {
        g_modelImportPopupOpen = false;
        ImGui::CloseCurrentPopup();
    }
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
    ImGui::EndPopup();
    if (!open) g_modelImportPopupOpen = false;
}

void InstallModelImport() {
    g_editorHooks.modelImportProgressPopup = DrawModelImportProgressPopup;
    g_editorHooks.isSceneAsset = IsSceneAsset;
    g_editorHooks.createEntityFromAsset = CreateEntityFromAssetHook;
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
