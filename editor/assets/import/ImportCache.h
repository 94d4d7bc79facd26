#pragma once
// The conversion cache of models Blender converts: one folder per source
// under "<project>/Library/Imported/", holding the canonical GLB and the
// signature it was made for. No GL; safe on any thread except where noted
// (the ones that read g_projectRoot).
//
//   HashPath(path)                   32-bit FNV-1a of the path text
//   ImportCacheFolderName(src)       stem + "_" + "%08x" hash
//   ImportCacheDirIn(root, src)      the folder, not created
//   ImportCacheDir(src)              the folder under g_projectRoot, created
//   FileSignature
//   ModelImportSettingsIn(root, src)  the sidecar's settings, or the last conversion's when refused
//   ConversionSignatureIn(root, src)  what a valid cache holds: file + settings
//   ReadWholeFileText(path, text)    whole file, bounded
//   IsConvertibleModelPath / IsGltfModelPath   ".blend" ".fbx" ".obj" / ".gltf" ".glb"
//   ModelConversionCacheReadyIn, ModelConversionCacheReady, HeavyMeshNeedsAsyncImport
//   ModelSourcePath(path)            the text a model is cached under
//   StoredModelPath(glb)             how an entity stores a model path

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/legacy/files/ImportSettings.h"

// The cache files of one source.
inline constexpr const char* kCanonicalGlbName = "canonical.glb";
inline constexpr const char* kImportSignatureName = "canonical.importsig";
inline constexpr const char* kImporterScriptName = "korvane_canonical_import.py";
inline constexpr const char* kImportProgressName = "blender_import_progress.json";
inline constexpr const char* kImportManifestName = "blender_material_manifest.json";
inline constexpr const char* kImportCrashReportName = "blender_import_crash_report.json";
inline constexpr const char* kBlenderLogName = "blender_import.log";
inline constexpr const char* kImportWarningsName = "import_warnings.txt";


uint32_t HashPath(const std::string& path);

// SanitizeFileStem(BaseNameNoExt(src)), cut to 96 characters so the folder
// name stays within the file system's limit, + "_" + HashPath as "%08x".
std::string ImportCacheFolderName(const std::string& src);
// root + "/Library/Imported/" + ImportCacheFolderName(src); nothing created.
std::string ImportCacheDirIn(const std::string& projectRoot, const std::string& src);
// The same under g_projectRoot, created with its parents when each of them
// is a real folder (refused and logged otherwise; main thread).
std::string ImportCacheDir(const std::string& src);

// "path=%s\nmtime=%lld\nsize=%lld\n", or "missing" when src cannot be examined.
std::string FileSignature(const std::string& src);
// The settings src converts with: its sidecar "<src>.import" (the environment
// filling what it does not set); when the sidecar is refused, the settings
// of its last conversion ("import.settings" in the cache folder), so the
// model keeps that conversion, else defaults. refused and messages say why.
ImportSettings ModelImportSettingsIn(const std::string& projectRoot, const std::string& src);
// FileSignature(src) + ImportSettingsSignature of those settings.
std::string ConversionSignatureIn(const std::string& projectRoot, const std::string& src);

// The whole file, byte for byte; false when it cannot be read or is larger
// than maxBytes (16 MiB by default).
bool ReadWholeFileText(const std::string& path, std::string& text, size_t maxBytes = size_t(16) << 20);

bool IsConvertibleModelPath(const std::string& path);  // ".blend" ".fbx" ".obj", case-sensitive
bool IsGltfModelPath(const std::string& path);         // ".gltf" ".glb", case-sensitive

// True when the cache of src under projectRoot holds a non-empty
// canonical GLB and exactly the current signature; *glb gets its path.
// Creates nothing.
bool ModelConversionCacheReadyIn(const std::string& projectRoot, const std::string& src, std::string* glb);
// glTF sources: src itself. Convertible sources: the cached GLB when the
// cache is valid. False otherwise, and when the path does not fit out
// (paths are never cut). Main thread (reads g_projectRoot).
bool ModelConversionCacheReady(const char* src, char* out, size_t outSize);
bool ModelConversionCacheReady(const char* src, std::string& glb);
// A convertible source without a valid cache.
bool HeavyMeshNeedsAsyncImport(const char* path);

// The text a model is converted and cached under: an Assets-relative path
// made absolute (ResolveProjectAssetPath), anything else unchanged.
std::string ModelSourcePath(const char* path);

// How entities store a model path: a converted model's GLB as
// "../Library/Imported/<folder>/canonical.glb" (relative to Assets, so it
// opens from any working directory, after the project moves and inside a
// built bundle), anything else in the form ProjectRelativeAssetPath gives.
std::string StoredModelPath(const std::string& glb);
std::string StoredCanonicalGlbPath(const std::string& folderName);
