#pragma once
// The background model import: one job at a time converts a model through
// Blender on a worker thread while the editor keeps drawing; the main thread
// polls the script's progress file for the "Model Import" popup and, when
// the job has finished, builds the model's entities as one undo step.
//
//   g_modelImportJob, g_modelImportPopupOpen
//   StartAsyncModelImport(path, createEntity)   main thread
//   UpdateAsyncModelImportJob()                 main thread, every editor frame
//   CancelModelImport()                         Blender gets SIGTERM, then SIGKILL
//   ModelImportRunning()                        a job is started and not consumed
//   ShutdownModelImportJob()                    cancel and join (every exit path)
//   CopyModelImportView()                       what the popup shows, copied under the mutex
//   ModelImportProgressFile(source)
//   g_modelImportEntityBuilder                  builds the entities of a finished job
//
// States: idle (running false) -> running (not done) -> finished (done) ->
// idle when the main thread consumes the result. The worker writes the
// result fields under `mutex`; `running`, `done` and `cancel` are atomics.
// The cache folder is taken when the job starts, so a project switch during
// the job cannot redirect it (the switch is refused anyway while it runs).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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
    std::string cacheDir;              // main thread, taken at start
    std::string logPath;               // main thread: Blender's log of this job
    std::atomic<bool> cancel{false};   // asks the worker to stop Blender
    std::atomic<pid_t> childPid{-1};   // Blender while it runs
};

extern ModelImportJob g_modelImportJob;
extern bool g_modelImportPopupOpen;

// Builds the entities of a finished job: source is the model, glb the
// job's converted file. Returns the root's id or -1. Default: the imported
// model builder (CreateEntityFromImportedModelAsset with that GLB).
extern int32_t (*g_modelImportEntityBuilder)(const char* source, const char* glb);

void StartAsyncModelImport(const char* path, bool createEntity);
void UpdateAsyncModelImportJob();
// True when a running job was asked to stop.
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
