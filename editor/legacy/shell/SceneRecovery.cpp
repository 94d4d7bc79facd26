/*
 * Keeps a recovery copy of the open scene under the project's Library/Recovery folder and offers
 * it back when a scene is opened whose copy is newer than the file itself. WriteRecoveryCopy
 * writes the copy. The hooks set by InstallSceneRecovery look for a newer copy after each load and
 * delete copies after each save. The single pending offer lives in g_recoveryOffer until
 * AcceptRecoveryOffer loads the copy or DiscardRecoveryOffer deletes it. RecoveryCopyPath decides
 * where every copy lives: the scene's path relative to the project root, or under External/ for
 * scenes outside the root.
 */
#include "editor/legacy/shell/SceneRecovery.h"

#include "editor/legacy/base/RealFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/files/SceneFile.h"

RecoveryOffer g_recoveryOffer;

namespace {

// Held true only across the LoadScene call in AcceptRecoveryOffer, so OnSceneLoaded returns early
// instead of computing a new offer for the copy's own path.
bool s_loadingCopy = false;  // LoadScene of a copy is not a scene being opened

// True when any "/"-separated component is "." or "..".
bool HasDotComponent(const std::string& rel) {
    size_t start = 0;
    // Using "<=" also checks the last component, after the final "/" or the whole text when there
    // is none. Empty components from "//" are never "." or "..", so they pass. Example: "a/../b"
    // splits into "a", "..", "b" and returns true at "..".
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

// Only a regular file counts, so a missing copy or a directory at the copy's path is never treated
// as a recovery copy.
bool ModTime(const std::string& path, timespec* out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *out = st.st_mtim;
    return true;
}

// Runs after every scene load and always replaces the previous offer, so an offer never outlives a
// switch to another scene. A running game never gets an offer.
void OnSceneLoaded(const char* path) {
    if (s_loadingCopy || g_gameBuild || !path) return;
    RecoveryOffer offer;
    if (FindNewerRecoveryCopy(path, &offer)) {
        g_recoveryOffer = offer;
        Log(2, "Found unsaved changes of %s from an earlier session", path);
    } else {
        g_recoveryOffer = RecoveryOffer();
    }
}

// After a save under a new name, the copy of the former path is removed as well, because that
// content now lives in the newly saved file.
void OnSceneSaved(const char* path, const char* previous) {
    RemoveRecoveryCopy(path);
    if (previous && previous[0] && std::strcmp(previous, path) != 0) RemoveRecoveryCopy(previous);
    // The scene file is now newer than any copy: nothing to offer.
    if (g_recoveryOffer.active && (g_recoveryOffer.scenePath == path || g_recoveryOffer.scenePath == previous))
        g_recoveryOffer = RecoveryOffer();
}

} // namespace

// Example: root "/p/" and scene "/p/Assets/Main.korvane" give
// "/p/Library/Recovery/Assets/Main.korvane". The scene "/tmp//x.korvane", outside the root, gives
// "/p/Library/Recovery/External/tmp/x.korvane". An empty scene path or root gives "".
std::string RecoveryCopyPath(const std::string& scenePath, const std::string& projectRoot) {
    if (scenePath.empty() || projectRoot.empty()) return std::string();
    std::string root = projectRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string rel;
    // The scene must be longer than root plus "/", with a "/" right after the root. Without that
    // check, "/p2/x" would count as inside "/p".
    if (scenePath.size() > root.size() + 1 && scenePath.compare(0, root.size(), root) == 0 &&
        scenePath[root.size()] == '/') {
        rel = scenePath.substr(root.size() + 1);
    } else {
        size_t skip = 0;
        while (skip < scenePath.size() && scenePath[skip] == '/') ++skip;
        rel = "External/" + scenePath.substr(skip);
    }
    // Doubled separators would let two spellings of one path share a copy
    // under different names; collapse them.
    std::string clean;
    for (char c : rel)
        if (!(c == '/' && !clean.empty() && clean.back() == '/')) clean += c;
    while (!clean.empty() && clean.back() == '/') clean.pop_back();
    // An empty result or a "."/".." component yields no path, so a copy can never land outside
    // Library/Recovery.
    if (clean.empty() || HasDotComponent(clean)) return std::string();
    return root + "/Library/Recovery/" + clean;
}

// The folder part of a recovery copy, relative to the project root.
static std::string RecoveryFolderRel(const std::string& copy) {
    // Precondition: copy came from RecoveryCopyPath with this same g_projectRoot. Example:
    // "/p/Library/Recovery/Assets/Main.korvane" gives "Library/Recovery/Assets".
    std::string root = g_projectRoot;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string rel = copy.substr(root.size() + 1);
    return rel.substr(0, rel.rfind('/'));
}

bool WriteRecoveryCopy() {
    const std::string copy = RecoveryCopyPath(g_scenePath, g_projectRoot);
    if (copy.empty()) {
        Log(3, "No recovery copy for %s: it has no place under the project's Library", g_scenePath);
        return false;
    }
    // The copy's folder chain must exist before SaveSceneCopy writes into it. An empty answer from
    // ProjectWriteFolder means no usable folder, so nothing is written.
    if (ProjectWriteFolder(RecoveryFolderRel(copy)).empty()) return false;
    if (!SaveSceneCopy(copy.c_str())) return false;
    // Every 30 s while the scene is dirty: a passing note, not a console line.
    Log(kLogDebug, "Autosaved recovery copy: %s", copy.c_str());
    SetStatusNotice("Recovery copy saved");
    return true;
}

void RemoveRecoveryCopy(const char* scenePath) {
    if (!scenePath || !scenePath[0]) return;
    const std::string copy = RecoveryCopyPath(scenePath, g_projectRoot);
    if (copy.empty()) return;
    // Never through a linked folder: that would remove a file elsewhere.
    if (!RealFolderChain(g_projectRoot, RecoveryFolderRel(copy), false, nullptr)) return;
    // ENOENT is not an error here: after most saves there is simply no copy to remove.
    if (std::remove(copy.c_str()) != 0 && errno != ENOENT)
        Log(3, "Could not remove recovery copy %s: %s", copy.c_str(), std::strerror(errno));
}

bool FindNewerRecoveryCopy(const char* scenePath, RecoveryOffer* out) {
    if (!scenePath || !scenePath[0]) return false;
    const std::string copy = RecoveryCopyPath(scenePath, g_projectRoot);
    timespec copyTime{}, sceneTime{};
    if (copy.empty() || !ModTime(copy, &copyTime)) return false;
    // When the scene file itself cannot be read (for example, it was deleted), any existing copy
    // counts as newer. Equal times count as not newer.
    if (ModTime(scenePath, &sceneTime)) {
        const bool newer = copyTime.tv_sec > sceneTime.tv_sec ||
                           (copyTime.tv_sec == sceneTime.tv_sec && copyTime.tv_nsec > sceneTime.tv_nsec);
        if (!newer) return false;
    }
    if (out) {
        out->scenePath = scenePath;
        out->copyPath = copy;
        out->when = copyTime.tv_sec;
        out->active = true;
    }
    return true;
}

std::string RecoveryQuestion(const RecoveryOffer& offer) {
    char when[64] = "";
    time_t t = offer.when;
    struct tm local;
    // If localtime_r fails, the question is asked with an empty time.
    if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return std::string("Recover unsaved changes from ") + when + "?";
}

bool AcceptRecoveryOffer() {
    if (!g_recoveryOffer.active) return false;
    const RecoveryOffer offer = g_recoveryOffer;
    // The offer is cleared before loading, so a failed load does not bring the same offer back.
    g_recoveryOffer = RecoveryOffer();
    // A scene path that would not fit g_scenePath is refused before anything is loaded.
    if (offer.scenePath.size() >= sizeof g_scenePath) return false;
    s_loadingCopy = true;
    const bool loaded = LoadScene(offer.copyPath.c_str());
    s_loadingCopy = false;
    if (!loaded) {
        Log(4, "Could not recover unsaved changes from %s", offer.copyPath.c_str());
        return false;
    }
    // The recovered content belongs to the scene file, which is only
    // written when the user saves; until then the copy stays as well.
    CopyPathField(g_scenePath, offer.scenePath.c_str());
    g_sceneDirty = false;
    MarkSceneDirty();
    Log(2, "Recovered unsaved changes of %s", offer.scenePath.c_str());
    return true;
}

void DiscardRecoveryOffer() {
    if (!g_recoveryOffer.active) return;
    const std::string copy = g_recoveryOffer.copyPath;
    g_recoveryOffer = RecoveryOffer();
    // The offer is already cleared, so a failed removal is only logged and never offered again.
    if (std::remove(copy.c_str()) != 0 && errno != ENOENT)
        Log(3, "Could not remove recovery copy %s: %s", copy.c_str(), std::strerror(errno));
    else
        Log(2, "Discarded unsaved changes from an earlier session");
}

// Must run before scenes are loaded or saved; until then, no offer is found and no copy is
// removed.
void InstallSceneRecovery() {
    g_sceneLoadedHook = OnSceneLoaded;
    g_sceneSavedHook = OnSceneSaved;
}
