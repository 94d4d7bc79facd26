/*
 * Runs one model conversion at a time on a worker thread and hands its result back to the main
 * thread. StartAsyncModelImport records a pending drop, then starts a job, joins the running job
 * for the same source, or queues the source. UpdateAsyncModelImportJob, called each frame, polls
 * the progress file while the worker runs; once done is set, ConsumeFinishedJob lands or discards
 * the drops and starts the next queued source. The worker writes the result fields under
 * job.mutex, and the main thread reads them under it. Drops are keyed by source and tied to the
 * undo history generation they were made in.
 */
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
// LandDrops calls this. When it is null, LandDrops lands nothing, but the matching drops are still
// removed from the list.
int32_t (*g_modelImportEntityBuilder)(const char* source, const char* glb, const Vec3* at) = BuildImportedModelEntities;
std::vector<PendingModelDrop> g_pendingModelDrops;
std::vector<std::string> g_modelImportQueue;
void (*g_modelDropLandedHook)(int32_t rootId) = nullptr;

namespace {

// Runs on the worker thread with its own copy of the request, and RunModelConversion blocks until
// the conversion ends. Progress is raised to at least 0.03 and never lowered. Every result field
// is written under one lock, with done stored last before the lock is released, so a reader
// holding the mutex that sees done also sees the whole result.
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
    job.warnings = r.warnings;
    job.progress = 1.0f;
    // A failure appends the conversion's log path to kImportStageFailed; when the result names no
    // log, it appends the words "the log" instead.
    job.stage = r.ok          ? kImportStageComplete
                : r.cancelled ? kImportStageCancelled
                              : kImportStageFailed + (r.logPath.empty() ? std::string("the log") : r.logPath);
    job.done.store(true);
}

void PollProgressFile(ModelImportJob& job) {
    std::string text;
    // The file is read up to 65536 bytes. A missing file changes nothing, which is the case until
    // the script writes one, because StartJob deletes the earlier run's file.
    if (!ReadWholeFileText(job.cacheDir + "/" + kImportProgressName, text, 65536)) return;
    float p = JsonFloatValue(text, "progress", -1.0f);
    const std::string stage = JsonStringValue(text, "stage", "");
    std::lock_guard<std::mutex> lock(job.mutex);
    // The worker's final words win over a file read just before them.
    if (job.done.load()) return;
    // A negative or absent progress is ignored, and the rest is capped at 1 and never lowers the
    // value: a file saying 0.4 after 0.5 was shown keeps 0.5.
    if (p >= 0.0f) job.progress = std::max(job.progress, std::min(p, 1.0f));
    if (!stage.empty()) job.stage = stage;
}

void JoinWorker(ModelImportJob& job) {
    // Skips the join on the worker's own thread, where joining would throw, and skips it when
    // there is no thread to join.
    if (job.worker.joinable() && job.worker.get_id() != std::this_thread::get_id()) job.worker.join();
}

bool HasDropsFor(const std::string& source) {
    for (const PendingModelDrop& d : g_pendingModelDrops)
        if (d.source == source) return true;
    return false;
}

void DiscardDrops(const std::string& source, const char* why) {
    for (auto it = g_pendingModelDrops.begin(); it != g_pendingModelDrops.end();) {
        if (it->source != source) {
            ++it;
            continue;
        }
        Log(3, "Model drop discarded (%s): %s", why, it->path.c_str());
        it = g_pendingModelDrops.erase(it);
    }
}

// A drop belongs to the scene it was made in.
void DiscardStaleDrops() {
    for (auto it = g_pendingModelDrops.begin(); it != g_pendingModelDrops.end();) {
        // A drop whose generation differs from the current g_undoHistoryGeneration was made in
        // another scene and is removed without landing.
        if (it->sceneGeneration == g_undoHistoryGeneration) {
            ++it;
            continue;
        }
        Log(3, "Model drop discarded (the scene was replaced): %s", it->path.c_str());
        it = g_pendingModelDrops.erase(it);
    }
}

// Every drop waiting for source becomes entities, each its own undo step.
void LandDrops(const std::string& source, const std::string& glb) {
    std::vector<PendingModelDrop> landing;
    for (auto it = g_pendingModelDrops.begin(); it != g_pendingModelDrops.end();) {
        if (it->source == source) {
            landing.push_back(*it);
            it = g_pendingModelDrops.erase(it);
        } else {
            ++it;
        }
    }
    for (const PendingModelDrop& d : landing) {
        if (!g_modelImportEntityBuilder) break;
        // The snapshot is taken before building so that one undo step removes the whole model. A
        // failed build (root < 0) pushes no step and calls no hook.
        SceneSnapshot before = CaptureSceneSnapshot();
        const int32_t root = g_modelImportEntityBuilder(d.path.c_str(), glb.c_str(), d.hasPoint ? &d.point : nullptr);
        if (root < 0) continue;
        UndoPushSnapshot(before, "Import Model Asset");
        if (g_modelDropLandedHook) g_modelDropLandedHook(root);
    }
}

// Declared ahead because StartNextQueued, defined above it, calls it.
bool StartJob(ModelImportJob& job, const std::string& src);

void StartNextQueued(ModelImportJob& job) {
    // This loops because StartJob can fail to create a thread and leave running false. The next
    // queued source is then tried, until one runs or the queue is empty.
    while (!job.running.load() && !g_modelImportQueue.empty()) {
        const std::string next = g_modelImportQueue.front();
        g_modelImportQueue.erase(g_modelImportQueue.begin());
        StartJob(job, next);
    }
}

// Hands a finished job's result to the scene: exactly once, on the main thread.
void ConsumeFinishedJob(ModelImportJob& job) {
    bool success, cancelled;
    std::string source, output, error;
    std::vector<std::string> warnings;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        success = job.success;
        cancelled = job.cancelled;
        output = job.output;
        error = job.error;
        warnings = job.warnings;
    }
    // source is a main-thread field, so it is read outside the lock.
    source = job.source;
    // Play mode owns the scene: the entities wait for Stop, so they land in
    // the edited scene as an undoable step.
    if (success && HasDropsFor(source) && (g_playing || g_playPaused)) return;
    // The worker has already set done, so this join ends quickly. It must come before
    // StartNextQueued assigns a new thread to job.worker, because assigning to a joinable
    // std::thread terminates the program.
    JoinWorker(job);
    job.running.store(false);
    if (success) {
        Log(2, "Background model import finished: %s", output.c_str());
        for (const std::string& w : warnings) Log(3, "Model import: %s: %s", source.c_str(), w.c_str());
        LandDrops(source, output);
    } else if (cancelled) {
        Log(2, "Model import cancelled: %s", source.c_str());
        DiscardDrops(source, "the conversion was cancelled");
    } else {
        Log(4, "Background model import failed: %s", source.c_str());
        if (!error.empty()) Log(4, "Model conversion: %s", error.c_str());
        DiscardDrops(source, "the conversion failed");
    }
    StartNextQueued(job);
}

bool StartJob(ModelImportJob& job, const std::string& src) {
    JoinWorker(job);
    ModelConversionRequest request = MakeModelConversionRequest(g_projectRoot, src);
    request.cancel = &job.cancel;
    request.childPid = &job.childPid;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        // These are reset under the lock so that CopyModelImportView never mixes the last job's
        // result with the new job's state.
        job.done.store(false);
        job.success = false;
        job.cancelled = false;
        job.progress = 0.01f;
        job.output.clear();
        job.error.clear();
        job.warnings.clear();
        job.stage = kImportStageQueued;
    }
    // StartAsyncModelImport records the drop before it calls here, so a drop made with this start
    // counts.
    job.createEntity = HasDropsFor(src);
    job.source = src;
    job.cacheDir = request.cacheDir;
    job.logPath = request.cacheDir + "/" + kBlenderLogName;
    // Cleared before the thread starts, so a cancel left over from the last job cannot stop this
    // one.
    job.cancel.store(false);
    // The progress window polls the progress file from now on: an earlier
    // run's file must not show through.
    unlink((job.cacheDir + "/" + kImportProgressName).c_str());
    // Set before the thread exists and undone if std::thread throws.
    job.running.store(true);
    try {
        job.worker = std::thread(Worker, std::move(request));
    } catch (const std::system_error& e) {
        job.running.store(false);
        Log(4, "Model import could not start a thread: %s", e.what());
        DiscardDrops(src, "the conversion could not start");
        return false;
    }
    g_modelImportPopupOpen = true;
    Log(2, "Import started in background: %s", src.c_str());
    return true;
}

}  // namespace

std::string ModelImportProgressFile(const std::string& source) {
    return ImportCacheDir(source) + "/" + kImportProgressName;
}

void StartAsyncModelImport(const char* path, bool createEntity, const Vec3* at) {
    if (!path || !*path) return;
    ModelImportJob& job = g_modelImportJob;
    if (!g_projectRoot[0]) {
        Log(4, "Model import needs an open project: %s", path);
        return;
    }
    // The source, not the path as given, keys the job, the queue and the drops, so paths that
    // yield the same source share one conversion.
    const std::string src = ModelSourcePath(path);
    // A finished job is handed over before anything else happens.
    if (job.running.load() && job.done.load()) ConsumeFinishedJob(job);
    if (createEntity) {
        PendingModelDrop d;
        d.source = src;
        d.path = path;
        // A non-finite point is treated as no point, so the drop lands at the origin.
        d.hasPoint = at && IsFinite(*at);
        if (d.hasPoint) d.point = *at;
        d.sceneGeneration = g_undoHistoryGeneration;
        g_pendingModelDrops.push_back(d);
    }
    if (job.running.load()) {
        // The same source is already converting, so no second job starts; the drop recorded above
        // lands with this one.
        if (job.source == src) {
            if (createEntity) Log(2, "Model import running; the drop lands when it finishes: %s", src.c_str());
            job.createEntity = job.createEntity || createEntity;
            return;
        }
        // A source already queued is not added again, but its new drop still waits, keyed by
        // source.
        for (const std::string& q : g_modelImportQueue)
            if (q == src) return;
        g_modelImportQueue.push_back(src);
        Log(2, "Model import queued behind %s: %s", job.source.c_str(), src.c_str());
        return;
    }
    StartJob(job, src);
}

void UpdateAsyncModelImportJob() {
    ModelImportJob& job = g_modelImportJob;
    // Runs every frame, even when idle, so that drops from a replaced scene are removed before
    // they could land.
    DiscardStaleDrops();
    if (!job.running.load() && g_modelImportQueue.empty() && !g_modelImportPopupOpen) return;
    if (job.running.load() && !job.done.load()) PollProgressFile(job);
    if (job.running.load() && job.done.load()) ConsumeFinishedJob(job);
    // This starts the queue when nothing runs, for example after a thread could not be started.
    StartNextQueued(job);
}

bool CancelModelImport() {
    ModelImportJob& job = g_modelImportJob;
    // Returns false when nothing runs or the worker has already finished; a finished job is
    // consumed normally instead of cancelled.
    if (!job.running.load() || job.done.load()) return false;
    // The worker sees this flag through its request. This job's own drops are discarded when its
    // cancelled result is consumed.
    job.cancel.store(true);
    // What waited behind it goes too: Cancel means stop importing.
    for (const std::string& q : g_modelImportQueue) {
        Log(2, "Model import cancelled: %s", q.c_str());
        DiscardDrops(q, "the conversion was cancelled");
    }
    g_modelImportQueue.clear();
    return true;
}

bool ModelImportRunning() { return g_modelImportJob.running.load(); }

void ShutdownModelImportJob() {
    ModelImportJob& job = g_modelImportJob;
    // Sets cancel even when no job runs; the join then waits for any worker, and the result is
    // left unconsumed.
    job.cancel.store(true);
    JoinWorker(job);
}

ModelImportView CopyModelImportView() {
    ModelImportJob& job = g_modelImportJob;
    ModelImportView v;
    v.running = job.running.load();
    v.source = job.source;
    v.logPath = job.logPath;
    // running, source and logPath are main-thread fields and are read before the lock; the rest
    // are read under it. A NaN or infinite progress shows as 0, and any other value is clamped to
    // [0, 1].
    std::lock_guard<std::mutex> lock(job.mutex);
    v.done = job.done.load();
    v.success = job.success;
    v.cancelled = job.cancelled;
    v.progress = std::clamp(std::isfinite(job.progress) ? job.progress : 0.0f, 0.0f, 1.0f);
    v.stage = job.stage;
    return v;
}
