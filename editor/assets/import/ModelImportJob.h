#pragma once
// The background model import: one job at a time converts a model through
// Blender on a worker thread while the editor keeps drawing; the main thread
// polls the script's progress file for the "Model Import" popup and, when
// the job has finished, builds the model's entities as one undo step.
//
//   g_modelImportJob, g_modelImportPopupOpen
//   StartAsyncModelImport(path, createEntity, at)   main thread: a drop waits for its conversion
//   UpdateAsyncModelImportJob()                 main thread, every editor frame
//   g_pendingModelDrops, g_modelImportQueue     drops waiting for a conversion; models waiting for a turn
//   g_modelDropLandedHook                       a waiting drop became entities (the viewport frames it)
//   CancelModelImport()                         Blender gets SIGTERM, then SIGKILL
//   ModelImportRunning()                        a job is started and not consumed
//   ShutdownModelImportJob()                    cancel and join (every exit path)
//   CopyModelImportView()                       what the popup shows, copied under the mutex
//   ModelImportProgressFile(source)
//   g_modelImportEntityBuilder                  builds the entities of a finished job
//
// States: idle (running false) -> running (not done) -> finished (done) ->
// idle when the main thread consumes the result; then the next queued model
// starts. A model dropped into the scene before it is converted waits as a
// pending drop (with the place it was dropped) and becomes entities when its
// conversion finishes, as one undo step; while play runs it waits for Stop.
// A scene replaced meanwhile, or a failed or cancelled conversion, drops it
// with a log line. Undo never touches a waiting drop. The worker writes the
// result fields under `mutex`; `running`, `done` and `cancel` are atomics.
// The cache folder is taken when the job starts, so a project switch during
// the job cannot redirect it (the switch is refused anyway while it runs).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/legacy/scene/KorvaneMath.h"

struct ModelImportJob {
    std::atomic<bool> running{false};  // started, result not yet consumed
    std::atomic<bool> done{false};     // the worker has finished (set under mutex)
    bool success = false;              // mutex
    bool createEntity = false;         // main thread
    float progress = 0.0f;             // mutex; never decreases during a job
    std::string source;                // main thread (the worker has its own copy)
    std::string output;                // mutex: the converted GLB, empty on failure
    std::string stage;                 // mutex
    std::thread worker;
    std::mutex mutex;

    bool cancelled = false;            // mutex
    std::string error;                 // mutex: why it failed
    std::vector<std::string> warnings; // mutex: the conversion's warnings (logged when consumed)
    std::string cacheDir;              // main thread, taken at start
    std::string logPath;               // main thread: Blender's log of this job
    std::atomic<bool> cancel{false};   // asks the worker to stop Blender
    std::atomic<pid_t> childPid{-1};   // Blender while it runs
};

extern ModelImportJob g_modelImportJob;
extern bool g_modelImportPopupOpen;

// Builds the entities of a finished job: source is the model, glb the
// job's converted file, at where it was dropped (null: the origin). Returns
// the root's id or -1. Default: the imported model builder
// (CreateEntityFromImportedModelAsset with that GLB).
extern int32_t (*g_modelImportEntityBuilder)(const char* source, const char* glb, const Vec3* at);

// A model dropped into the scene before it was converted.
struct PendingModelDrop {
    std::string source;  // the converted file's source (ModelSourcePath)
    std::string path;    // as dropped
    bool hasPoint = false;
    Vec3 point;
    uint64_t sceneGeneration = 0;  // g_undoHistoryGeneration when dropped
};
extern std::vector<PendingModelDrop> g_pendingModelDrops;
// Sources waiting for their turn (one conversion runs at a time).
extern std::vector<std::string> g_modelImportQueue;
// Called with the root's id after a waiting drop landed (null: nothing).
extern void (*g_modelDropLandedHook)(int32_t rootId);

// Converts path in the background (or queues it behind the running job; a
// model already running or queued is not asked twice). With createEntity the
// drop waits for the result, landing at `at` (null: the origin).
void StartAsyncModelImport(const char* path, bool createEntity, const Vec3* at = nullptr);
void UpdateAsyncModelImportJob();
// True when a running job was asked to stop. Its waiting drops are dropped,
// and so is the queue behind it.
bool CancelModelImport();
bool ModelImportRunning();
void ShutdownModelImportJob();

std::string ModelImportProgressFile(const std::string& source);

struct ModelImportView {
    bool running = false, done = false, success = false, cancelled = false;
    float progress = 0.0f;
    std::string source, stage, logPath;
};
ModelImportView CopyModelImportView();

// Stage texts of the worker.
inline constexpr const char* kImportStageQueued = "Queued";
inline constexpr const char* kImportStageStarting = "Starting Blender importer";
inline constexpr const char* kImportStageComplete = "Complete";
// Followed by the conversion's log in the cache folder.
inline constexpr const char* kImportStageFailed = "Failed - see ";
inline constexpr const char* kImportStageCancelled = "Cancelled";
