#pragma once
// Converting .blend, .fbx and .obj models into the cached canonical GLB by
// running Blender headless with our importer script.
//
// Blender runs through the spawn helper with an argument vector; the two
// paths reach the script on its command line (after "--"), never as Python
// source. Its output goes to a log in the cache folder (opened without
// following links); "/tmp/korvane_blender_import.log" is made a link to the
// latest one where that is safe (a sticky /tmp, the name free or a link of
// ours). Messages name the log in the cache folder. Exit status 0 alone is not success: the new GLB must exist,
// be non-empty and pass the glTF validate-only check before it replaces
// "canonical.glb" and the signature is written.
//
//   BlenderExecutable()                   KORVANE_BLENDER, else "blender" (PATH)
//   PythonBytesLiteral(text)              an escaped Python literal for any bytes
//   WriteImporterScript(src, glb, path)   the embedded script, defaults filled in
//   BlenderCommandLine(blender, script, src, out)
//   ModelConversionRequest / RunModelConversion   the conversion itself (any thread)
//   ConvertModelToGLB / PrepareMeshAsset  foreground, logged, main thread
//   ConvertModelToGLBBackground           the same without log lines (worker threads)

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "editor/legacy/files/ImportSettings.h"

inline constexpr const char* kSharedBlenderLogPath = "/tmp/korvane_blender_import.log";

// The script text compiled in from korvane_canonical_import.py.
extern const char kImporterScriptText[];

std::string BlenderExecutable();

// b"...".decode("utf-8", "surrogateescape") with every byte outside a safe
// set written as \xNN: quotes, backslashes, newlines and non-ASCII bytes
// come through unchanged and can never end the literal.
std::string PythonBytesLiteral(const std::string& text);

// Writes the script to scriptPath with the placeholders "__KORVANE_SRC__"
// and "__KORVANE_OUT__" (quotes included) replaced by PythonBytesLiteral of
// src and glbPath. Logs "Import failed: cannot create Blender importer
// script" and returns false when it cannot be written.
bool WriteImporterScript(const std::string& src, const std::string& glbPath, const std::string& scriptPath);

std::vector<std::string> BlenderCommandLine(const std::string& blender, const std::string& script,
                                            const std::string& src, const std::string& out);

struct ModelConversionRequest {
    std::string source;       // the path text the cache is keyed by
    std::string projectRoot;  // the cache lives in its Library/Imported
    std::string cacheDir;     // taken when the request is made
    std::string blender;      // BlenderExecutable() when the request is made
    std::string signature;    // FileSignature + ImportSettingsSignature when the request is made
    ImportSettings settings;  // what the conversion uses (sidecar, or the last good ones)
    std::vector<std::string> env;  // the conversion settings for Blender, "NAME=value"
    std::string storedGlb;    // the GLB path entities store (for the model cache eviction)
    bool force = false;       // ignore a valid cache
    const std::atomic<bool>* cancel = nullptr;  // set: Blender gets SIGTERM, then SIGKILL
    std::atomic<pid_t>* childPid = nullptr;     // Blender's pid while it runs, else -1
    double killGraceSeconds = 3.0;              // SIGTERM to SIGKILL
    double timeoutSeconds = 0;                  // 0: none (the user can cancel)
    // Called from the waiting thread whenever the progress file shows a new stage.
    std::function<void(const std::string& stage, float progress)> onStage;
};

// Fills a request for src under projectRoot (main thread: reads the
// environment). Settings that were refused or clamped are logged.
ModelConversionRequest MakeModelConversionRequest(const std::string& projectRoot, const std::string& src);

struct ModelConversionResult {
    bool ok = false;
    bool cached = false;     // nothing ran: the cache was valid
    bool cancelled = false;
    std::string glb;         // the canonical GLB on success
    std::string error;       // why it failed
    std::string logPath;     // Blender's output for this conversion
    std::vector<std::string> warnings;  // what the script wants the user told (a texture not found)
    int exitCode = -1;
    int signal = 0;
};

// The conversion: no editor-log lines (except a script that cannot be
// written), safe on a worker thread. Removes the previous run's progress and
// crash-report files first. On success the settings it used (and the default
// scale of the file's units, from the script's report) are kept beside the
// GLB as "import.settings".
ModelConversionResult RunModelConversion(const ModelConversionRequest& request);

bool ConvertModelToGLB(const char* src, char* out, size_t outSize);
bool PrepareMeshAsset(const char* src, char* out, size_t outSize);
bool ConvertModelToGLBBackground(const char* src, char* out, size_t outSize);
