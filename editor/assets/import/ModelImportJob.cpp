#include "editor/assets/import/ModelImportJob.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "editor/assets/import/BlenderConvert.h"
#include "editor/assets/import/ImportCache.h"
#include "editor/assets/import/ImportJson.h"
#include "editor/assets/import/ImportedEntities.h"
#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/scene/Undo.h"

ModelImportJob g_modelImportJob;
bool g_modelImportPopupOpen = false;
int32_t (*g_modelImportEntityBuilder)(const char* source, const char* glb) = BuildImportedModelEntities;

namespace {

void Worker(ModelConversionRequest request) {
    ModelImportJob& job = g_modelImportJob;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.stage = kImportStageStarting;
        job.progress = std::max(job.progress, 0.03f);
    }
    const ModelConversionResult r = RunModelConversion(request);
    std::lock_guard<std::mutex> lock(job.mutex);
    job.success = r.ok;
    job.cancelled = r.cancelled;
    job.output = r.ok ? r.glb : std::string();
    job.error = r.error;
    job.progress = 1.0f;
    job.stage = r.ok          ? kImportStageComplete
                : r.cancelled ? kImportStageCancelled
                              : kImportStageFailed + (r.logPath.empty() ? std::string("the log") : r.logPath);
    job.done.store(true);
}

void PollProgressFile(ModelImportJob& job) {
    std::string text;
    if (!ReadWholeFileText(job.cacheDir + "/" + kImportProgressName, text, 65536)) return;
    float p = JsonFloatValue(text, "progress", -1.0f);
    const std::string stage = JsonStringValue(text, "stage", "");
    std::lock_guard<std::mutex> lock(job.mutex);
    // The worker's final words win over a file read just before them.
    if (job.done.load()) return;
    if (p >= 0.0f) job.progress = std::max(job.progress, std::min(p, 1.0f));
    if (!stage.empty()) job.stage = stage;
}

void JoinWorker(ModelImportJob& job) {
    if (job.worker.joinable() && job.worker.get_id() != std::this_thread::get_id()) job.worker.join();
}

// Hands a finished job's result to the scene: exactly once, on the main thread.
void ConsumeFinishedJob(ModelImportJob& job) {
    bool success, createEntity, cancelled;
    std::string source, output, error;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        success = job.success;
        cancelled = job.cancelled;
        output = job.output;
        error = job.error;
    }
    createEntity = job.createEntity;
    source = job.source;
    // Play mode owns the scene: the entities wait for Stop, so they land in
    // the edited scene as an undoable step.
    if (success && createEntity && (g_playing || g_playPaused)) return;
    JoinWorker(job);
    job.running.store(false);
    if (success) {
        Log(2, "Background model import finished: %s", output.c_str());
        if (createEntity && g_modelImportEntityBuilder) {
            SceneSnapshot before = CaptureSceneSnapshot();
            if (g_modelImportEntityBuilder(source.c_str(), output.c_str()) >= 0)
                UndoPushSnapshot(before, "Import Model Asset");
        }
    } else if (cancelled) {
        Log(2, "Model import cancelled: %s", source.c_str());
    } else {
        Log(4, "Background model import failed: %s", source.c_str());
        if (!error.empty()) Log(4, "Model conversion: %s", error.c_str());
    }
}

}  // namespace

std::string ModelImportProgressFile(const std::string& source) {
    return ImportCacheDir(source) + "/" + kImportProgressName;
}

void StartAsyncModelImport(const char* path, bool createEntity) {
    if (!path || !*path) return;
    ModelImportJob& job = g_modelImportJob;
    // A finished job is handed over before the next one replaces it.
    if (job.running.load() && job.done.load()) ConsumeFinishedJob(job);
    if (job.running.load()) {
        Log(3, "Model import already running: %s", job.source.c_str());
        return;
    }
    JoinWorker(job);
    if (!g_projectRoot[0]) {
        Log(4, "Model import needs an open project: %s", path);
        return;
    }
    const std::string src = ModelSourcePath(path);
    ModelConversionRequest request = MakeModelConversionRequest(g_projectRoot, src);
    request.cancel = &job.cancel;
    request.childPid = &job.childPid;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.done.store(false);
        job.success = false;
        job.cancelled = false;
        job.progress = 0.01f;
        job.output.clear();
        job.error.clear();
        job.stage = kImportStageQueued;
    }
    job.createEntity = createEntity;
    job.source = src;
    job.cacheDir = request.cacheDir;
    job.logPath = request.cacheDir + "/" + kBlenderLogName;
    job.cancel.store(false);
    // The popup polls the progress file from now on: an earlier run's file
    // must not show through.
    unlink((job.cacheDir + "/" + kImportProgressName).c_str());
    job.running.store(true);
    try {
        job.worker = std::thread(Worker, std::move(request));
    } catch (const std::system_error& e) {
        job.running.store(false);
        Log(4, "Model import could not start a thread: %s", e.what());
        return;
    }
    g_modelImportPopupOpen = true;
    Log(2, "Import started in background: %s", src.c_str());
}

void UpdateAsyncModelImportJob() {
    ModelImportJob& job = g_modelImportJob;
    if (!job.running.load() && !g_modelImportPopupOpen) return;
    if (job.running.load() && !job.done.load()) PollProgressFile(job);
    if (job.running.load() && job.done.load()) ConsumeFinishedJob(job);
}

bool CancelModelImport() {
    ModelImportJob& job = g_modelImportJob;
    if (!job.running.load() || job.done.load()) return false;
    job.cancel.store(true);
    return true;
}

bool ModelImportRunning() { return g_modelImportJob.running.load(); }

void ShutdownModelImportJob() {
    ModelImportJob& job = g_modelImportJob;
    job.cancel.store(true);
    JoinWorker(job);
}

ModelImportView CopyModelImportView() {
    ModelImportJob& job = g_modelImportJob;
    ModelImportView v;
    v.running = job.running.load();
    v.source = job.source;
    v.logPath = job.logPath;
    std::lock_guard<std::mutex> lock(job.mutex);
    v.done = job.done.load();
    v.success = job.success;
    v.cancelled = job.cancelled;
    v.progress = std::clamp(std::isfinite(job.progress) ? job.progress : 0.0f, 0.0f, 1.0f);
    v.stage = job.stage;
    return v;
}
