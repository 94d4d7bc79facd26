/*
 * Turns a stored script path into the file to run. ScriptCandidatesIn lists possible locations
 * under the project root and then the asset root, in a fixed order. ResolveRunnableScript rejects
 * absolute, "~" and ".." paths before searching. It then takes the first candidate that opens as a
 * regular file and whose resolved location stays inside the project, or, for asset-root
 * candidates, inside that root's scripts folder.
 */
#include "editor/legacy/base/ScriptPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

const char* const kScriptPrefixes[] = {"Assets/Scripts/", "Scripts/", "scripts/", "scripts/kelmar/"};

bool HasDotDotPart(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Only a whole ".." component counts; "a..b" and "..x" pass.
        if (part == "..") return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

std::string RealPathOf(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

bool Inside(const std::string& path, const std::string& dir) {
    // path must be strictly longer than dir, so dir itself is not inside.
    if (dir.empty() || path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    return dir.back() == '/' || path[dir.size()] == '/';
}

}  // namespace

std::vector<ScriptCandidate> ScriptCandidatesIn(const char* scriptPath, const std::string& projectRoot,
                                                const std::string& assetRoot) {
    std::vector<ScriptCandidate> out;
    if (!scriptPath || !scriptPath[0]) return out;
    const std::string roots[] = {projectRoot, assetRoot};
    for (int r = 0; r < 2; ++r) {
        const std::string& root = roots[r];
        if (root.empty()) continue;
        // E.g. "move.fs" with project "/p" gives /p/Assets/Scripts/move.fs, /p/Scripts/move.fs,
        // /p/scripts/move.fs and /p/scripts/kelmar/move.fs, then /p/Assets/move.fs.
        for (const char* prefix : kScriptPrefixes) out.push_back({root + "/" + prefix + scriptPath, r == 0});
        // Only the project gets the plain Assets/<path> candidate, added after its prefixed ones.
        if (r == 0 && scriptPath[0] != '/') out.push_back({root + "/Assets/" + scriptPath, true});
    }
    // ResolveRunnableScript refuses absolute paths before it asks, so this entry never reaches its
    // loop.
    if (scriptPath[0] == '/') out.push_back({scriptPath, false});
    return out;
}

bool OpensAsRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and fstat on the descriptor tests the very
    // file that was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

bool ResolveRunnableScript(const char* scriptPath, const std::string& projectRoot, const std::string& assetRoot,
                           RunnableScript* out, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!scriptPath || !scriptPath[0]) return refuse("no script path");
    if (scriptPath[0] == '/' || scriptPath[0] == '~')
        return refuse("absolute script paths are not run; store it relative to the project");
    if (HasDotDotPart(scriptPath)) return refuse("script paths must not contain \"..\"");
    // Each root is resolved once. An unresolvable root gives "", which Inside rejects, so every
    // candidate checked against it is skipped.
    const std::string realProject = projectRoot.empty() ? std::string() : RealPathOf(projectRoot);
    const std::string realEngine = assetRoot.empty() ? std::string() : RealPathOf(assetRoot + "/scripts");
    bool leadsOut = false;
    for (const ScriptCandidate& c : ScriptCandidatesIn(scriptPath, projectRoot, assetRoot)) {
        if (!OpensAsRegularFile(c.path)) continue;
        // Links are followed: the file itself must lie in the project, or,
        // for the engine's candidates, in the engine's scripts folder.
        if (!Inside(RealPathOf(c.path), c.projectRoot ? realProject : realEngine)) {
            leadsOut = true;
            continue;
        }
        if (out) {
            const std::string& root = c.projectRoot ? projectRoot : assetRoot;
            out->path = c.path;
            // relPath drops the unresolved root and its slash: "/p/Scripts/move.fs" gives
            // "Scripts/move.fs".
            out->relPath = c.path.substr(root.size() + 1);
            out->inProject = c.projectRoot;
        }
        return true;
    }
    // Any candidate rejected for its resolved location selects the outside message instead of
    // kScriptNotFound.
    return refuse(leadsOut ? "the script file lies outside the project" : kScriptNotFound);
}
