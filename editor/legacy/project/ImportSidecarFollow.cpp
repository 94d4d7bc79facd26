/*
 * Keeps a model's import settings sidecar with the model after the model has been moved or
 * trashed; any failure only logs a warning.
 */
#include "editor/legacy/project/ImportSidecarFollow.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/files/ImportSettings.h"
#include "editor/legacy/project/ProjectFileOps.h"

namespace {

// Uses lstat, so a symbolic link named like a sidecar does not count as a regular file and is left
// where it is.
bool SidecarExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void MoveImportSidecarAlong(const std::string& from, const std::string& to) {
    const std::string oldSidecar = from + kImportSidecarSuffix;
    if (from.empty() || to.empty() || !SidecarExists(oldSidecar)) return;
    const std::string newSidecar = to + kImportSidecarSuffix;
    // A nonzero result is an errno value; EEXIST means another sidecar already sits at the
    // destination.
    const int err = RenameNoReplace(oldSidecar, newSidecar);
    if (err == 0) return;
    Log(3, "Import settings not moved with the model (%s): %s", err == EEXIST ? "one is already there" : std::strerror(err),
        oldSidecar.c_str());
}

void TrashImportSidecarAlong(const std::string& path) {
    const std::string sidecar = path + kImportSidecarSuffix;
    if (path.empty() || !SidecarExists(sidecar)) return;
    std::string why;
    if (!MoveToTrash(sidecar, why)) Log(3, "Import settings not deleted with the model (%s): %s", why.c_str(), sidecar.c_str());
}
