/*
 * Maps each convertible model source to its cache folder under Library/Imported and decides
 * whether that cache is still valid. The folder name joins a cut, sanitised stem with a hash of
 * the full path text, so two sources with the same base name get different folders. A cache is
 * valid when it has a non-empty canonical GLB and a signature file whose text equals the file
 * signature followed by the settings signature, so editing the source or its settings makes it
 * stale. The g_projectRoot wrappers serve the editor, and the ...In forms take the root
 * explicitly.
 */
#include "editor/assets/import/ImportCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/assets/gltf/GltfFiles.h"
#include "editor/legacy/base/AtomicFile.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/scene/Entity.h"
#include "engine/platform/FileSystem.h"


namespace {

// Folder names stay well inside NAME_MAX (255 bytes) with the hash added.
constexpr size_t kMaxFolderStem = 96;

// stat follows links, so a link to a real GLB counts; a folder, a FIFO or a zero-byte file does
// not.
bool RegularNonEmpty(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

// Byte-wise xor then multiply, wrapping modulo 2^32; the unsigned char loop variable keeps bytes
// above 0x7F from sign-extending into the xor.
uint32_t HashPath(const std::string& path) {
    uint32_t h = 2166136261u;
    for (unsigned char c : path) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string ImportCacheFolderName(const std::string& src) {
    std::string stem = SanitizeFileStem(BaseNameNoExt(src));
    // A 120-character stem is cut to 96, so the whole name is at most 96 + 1 + 8 = 105 bytes.
    if (stem.size() > kMaxFolderStem) stem.resize(kMaxFolderStem);  // ASCII after sanitising
    char hash[16];
    // %08x pads to eight digits: a hash of 0x1a2b gives "00001a2b".
    std::snprintf(hash, sizeof hash, "%08x", HashPath(src));
    return stem + "_" + hash;
}

std::string ImportCacheDirIn(const std::string& projectRoot, const std::string& src) {
    return projectRoot + "/Library/Imported/" + ImportCacheFolderName(src);
}

std::string ImportCacheDir(const std::string& src) {
    // The folder is requested first, but the path is returned whatever ProjectWriteFolder decides.
    ProjectWriteFolder("Library/Imported/" + ImportCacheFolderName(src));
    return ImportCacheDirIn(g_projectRoot, src);
}

std::string FileSignature(const std::string& src) {
    struct stat st;
    // A source that cannot be examined signs as "missing", which differs from the text stored
    // while it existed.
    if (src.empty() || stat(src.c_str(), &st) != 0) return "missing";
    char buf[64];
    std::string out = "path=" + src + "\n";
    // mtime is in whole seconds; each number is at most 20 characters, so both fit the buffer with
    // their labels.
    std::snprintf(buf, sizeof buf, "mtime=%lld\nsize=%lld\n", static_cast<long long>(st.st_mtime),
                  static_cast<long long>(st.st_size));
    return out + buf;
}

ImportSettings ModelImportSettingsIn(const std::string& projectRoot, const std::string& src) {
    ImportSettings s = ReadImportSettingsFile(src + kImportSidecarSuffix);
    if (!s.refused) return s;
    // The last good settings: the ones the cache was made with.
    ImportSettings last = ReadImportSettingsFile(ImportCacheDirIn(projectRoot, src) + "/" + kConversionSettingsName);
    // Both refused: defaults, still flagged refused and carrying the sidecar's messages, so
    // callers report the sidecar and not the cache file.
    if (last.refused) last = ImportSettings();
    last.refused = true;
    last.messages = s.messages;
    return last;
}

std::string ConversionSignatureIn(const std::string& projectRoot, const std::string& src) {
    return FileSignature(src) + ImportSettingsSignature(ModelImportSettingsIn(projectRoot, src).options);
}

bool ReadWholeFileText(const std::string& path, std::string& text, size_t maxBytes) {
    // Never blocks: a FIFO at a progress or signature path is refused.
    text.clear();
    // text is cleared first, so a failed read leaves it empty rather than holding a previous
    // value.
    return korvane::platform::ReadRegularFile(path, maxBytes, text) == korvane::platform::FileReadError::None;
}

bool IsConvertibleModelPath(const std::string& path) {
    const std::string e = Ext(path);
    // Case-sensitive: "Tree.FBX" is not convertible.
    return e == ".blend" || e == ".fbx" || e == ".obj";
}

bool IsGltfModelPath(const std::string& path) {
    const std::string e = Ext(path);
    return e == ".gltf" || e == ".glb";
}

bool ModelConversionCacheReadyIn(const std::string& projectRoot, const std::string& src, std::string* glb) {
    if (src.empty() || projectRoot.empty() || !IsConvertibleModelPath(src)) return false;
    const std::string dir = ImportCacheDirIn(projectRoot, src);
    std::string path = dir + "/" + kCanonicalGlbName;
    // The stat check goes first; the signature file is read and the settings resolved only when a
    // GLB is there.
    if (!RegularNonEmpty(path)) return false;
    if (!FileHoldsExactly(dir + "/" + kImportSignatureName, ConversionSignatureIn(projectRoot, src)))
        return false;
    // *glb is written only on success, so a caller's value survives a miss.
    if (glb) *glb = std::move(path);
    return true;
}

bool ModelConversionCacheReady(const char* src, std::string& glb) {
    if (!src || !*src) return false;
    // glTF sources need no conversion and are used as they are, without any cache check.
    if (IsGltfModelPath(src)) {
        glb = src;
        return true;
    }
    return ModelConversionCacheReadyIn(g_projectRoot, src, &glb);
}

bool ModelConversionCacheReady(const char* src, char* out, size_t outSize) {
    std::string result;
    return out && outSize > 0 && ModelConversionCacheReady(src, result) && CopyPathField(out, outSize, result);
}

bool HeavyMeshNeedsAsyncImport(const char* path) {
    if (!path || !*path || !IsConvertibleModelPath(path)) return false;
    // glTF and unrecognised paths report false here; only convertible ones without a valid cache
    // need the background import.
    return !ModelConversionCacheReadyIn(g_projectRoot, path, nullptr);
}

std::string ModelSourcePath(const char* path) { return ResolveProjectAssetPath(path); }

std::string StoredCanonicalGlbPath(const std::string& folderName) {
    return "../Library/Imported/" + folderName + "/" + kCanonicalGlbName;
}

std::string StoredModelPath(const std::string& glb) {
    const std::string prefix = std::string(g_projectRoot) + "/Library/Imported/";
    // Root "/p" and glb "/p/Library/Imported/tree_00001a2b/canonical.glb" give
    // "../Library/Imported/tree_00001a2b/canonical.glb"; the size test keeps the bare prefix
    // itself from matching.
    if (g_projectRoot[0] && glb.size() > prefix.size() && glb.compare(0, prefix.size(), prefix) == 0)
        return "../Library/Imported/" + glb.substr(prefix.size());
    return ProjectRelativeAssetPath(glb.c_str());
}
