#pragma once
// Where a stored script path leads. A script is stored as typed or picked
// ("player.fs", "Scripts/Mover.fs", "ai/enemy.fs") and looked for under the
// project root and then the engine's asset root, with a few folder prefixes.
// The script metadata reads exports from whatever it finds; a script that is
// to run (in play, in a built game) or to ship in a built game must stay
// inside the project or the engine's own scripts folder. Safe on any thread
// (roots are passed in).
//
//   ScriptCandidate ScriptCandidatesIn(path, projectRoot, assetRoot)   every place, in order
//   OpensAsRegularFile(path)                  a regular file, opened without blocking
//   RunnableScript ResolveRunnableScript(...) the file of a script that is to run

#include <string>
#include <vector>

struct ScriptCandidate {
    std::string path;
    bool projectRoot = false;  // under the project root (else the asset root)
};

// "<root>/<prefix><path>" for the project root (when set) and then the asset
// root, with the prefixes "Assets/Scripts/", "Scripts/", "scripts/",
// "scripts/kelmar/", plus "<project>/Assets/<path>" after the project's four
// (attached scripts are stored relative to the assets folder); then an
// absolute path itself.
std::vector<ScriptCandidate> ScriptCandidatesIn(const char* scriptPath, const std::string& projectRoot,
                                                const std::string& assetRoot);

// Non-blocking, so a FIFO under a script's name cannot hang anything.
bool OpensAsRegularFile(const std::string& path);

// The candidates above, but an absolute path, a path with a ".." part, and a
// file that (links followed) lies outside the project root (project
// candidates) or the engine's "scripts" folder (asset root candidates) are
// refused, so a received project cannot make the editor run a file from
// elsewhere. relPath is the file's path under the root it was found in
// ("Assets/Scripts/Mover.fs", "scripts/player.fs"). False with a short reason
// in why: kScriptNotFound when no candidate exists.
struct RunnableScript {
    std::string path;
    std::string relPath;
    bool inProject = false;
};
constexpr const char* kScriptNotFound = "script file not found";
bool ResolveRunnableScript(const char* scriptPath, const std::string& projectRoot, const std::string& assetRoot,
                           RunnableScript* out, std::string* why);
