/*
 * Runs the loading state's step table frame by frame and does the headless project work.
 * BeginProjectLoading checks that nothing else owns the current project, resets editor state and
 * sets g_state to 1 with g_loadingStep at 0, or at 8 once the runtime core is up.
 * AdvanceLoadingWork then runs table entries in order within a time budget: step 8 picks or builds
 * the scene and seeds scripts, step 9 refreshes the registry, and step 10 sets g_state to 2.
 * UpdateLoadingProgress turns the step index into the loader's fraction and message. s_sceneOpened
 * lets step 8 repeat while assets arrive without opening the scene twice.
 */
#include "editor/legacy/shell/LoadingSequence.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/base/ProjectPaths.h"
#include "editor/legacy/base/RealFolders.h"
#include "editor/legacy/shell/ProjectRegistry.h"
#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/shell/ShellLogic.h"
#include "editor/legacy/scene/Undo.h"
#include "editor/legacy/base/StartupTimes.h"
#include "engine/core/Version.h"
#include "engine/platform/FileSystem.h"

// Starts at the done step so AdvanceLoadingWork does nothing until BeginProjectLoading sets a real
// starting step.
int32_t g_loadingStep = kLoadingDoneStep;
// Step the current loading began at; LoadingProgressFor measures progress from here, so a second
// project's bar starts at zero too.
int32_t g_loadingFirstStep = 0;
// Set only when step 7 completes in AdvanceLoadingWork; from then on the one-time steps are
// skipped and loadings start at step 8.
bool g_runtimeCoreInitialized = false;
// Counted once per AdvanceLoadingWork call that finds work to do, saturating at INT32_MAX instead
// of wrapping.
int32_t g_loaderPresentedFrames = 0;
bool g_loaderFrameRenderedThisFrame = false;
float g_loadProg = 0.0f;
char g_loadMsg[128] = "";
float g_loaderFade = 0.0f;

LoadingHooks g_loadingHooks;
LoadingStep g_loadingSteps[kLoadingStepCount];

namespace {
// A steady clock is not moved by wall-clock changes, so a time adjustment cannot cut a frame's
// share short or stretch it.
double SteadyClockMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace
// Read before and after each step; replacing it lets tests control when the frame budget runs out.
double (*g_loadingClockMs)() = SteadyClockMs;

namespace {

bool StartEditorStep() {
    LoadingStartEditor();
    return true;
}

// Cleared when the step finishes and in BeginProjectLoading, so the next loading opens its own
// scene rather than waiting on the previous one.
bool s_sceneOpened = false;  // step 8 opened the scene and waits for its assets

// Returns false while the hook reports pending assets; AdvanceLoadingWork then retries in the next
// frame, and the flag keeps the scene from being opened again.
bool OpenSceneStep() {
    const StartupPhaseTimer timer("scene");
    if (!s_sceneOpened) {
        LoadingOpenProjectScene();
        s_sceneOpened = true;
    }
    if (g_loadingHooks.sceneAssetsPending && g_loadingHooks.sceneAssetsPending()) return false;
    s_sceneOpened = false;
    return true;
}

// A built game has no project hub, so the registry is only read in the editor.
bool RegistryStep() {
    if (!g_gameBuild) EnsureProjectsLoaded();
    return true;
}

// Meshes, framebuffers, input, audio and particles are process-wide: set up once.
bool IsOneTimeStep(int step) { return step == 1 || step == 2 || (step >= 4 && step <= 6); }

// A null text becomes an empty message instead of being dereferenced.
void SetLoadMessage(const char* text) { CopyTextField(g_loadMsg, text ? text : ""); }

}  // namespace

// Only steps 8, 9 and 10 get work here; an empty work counts as finished at once, so the other
// steps just show their message for a frame until the application layer installs their work.
void ResetLoadingSteps() {
    static const char* const messages[kLoadingStepCount] = {
        "Initializing engine core...",     "Building mesh geometry...",
        "Creating framebuffers...",        "Compiling shaders...",
        "Setting up input system...",      "Starting audio engine...",
        "Initializing particle system...", "Preparing editor icons...",
        "Opening project scene...",        "Refreshing project registry...",
        "Starting editor interface...",    "Opening editor...",
    };
    for (int i = 0; i < kLoadingStepCount; ++i) {
        g_loadingSteps[i].message = messages[i];
        g_loadingSteps[i].work = nullptr;
    }
    g_loadingSteps[8].work = OpenSceneStep;
    g_loadingSteps[9].work = RegistryStep;
    g_loadingSteps[10].work = StartEditorStep;
}

namespace {
// The table is filled before main so that tests and the shell find it ready.
struct LoadingTableInit {
    LoadingTableInit() { ResetLoadingSteps(); }
} s_loadingTableInit;
}  // namespace

// Out-of-range steps and entries without a message give an empty string, never null, so callers
// can print the result directly.
const char* LoadingMessageFor(int step) {
    if (step < 0 || step >= kLoadingStepCount) return "";
    return g_loadingSteps[step].message ? g_loadingSteps[step].message : "";
}

// Both ends are clamped to step 10, so the bar stops short of full. Example: first 0, step 5 gives
// 5/11 ≈ 0.45; first 8, step 9 gives 1/3; the done step 11 counts as 10, giving 10/11 or 2/3.
float LoadingProgressFor(int first, int step) {
    first = std::clamp(first, 0, 10);
    int current = std::clamp(step, first, 10);
    float p = float(current - first) / float(std::max(1, 11 - first));
    return std::clamp(p, 0.0f, 0.985f);
}

void UpdateLoadingProgress() {
    g_loadProg = LoadingProgressFor(g_loadingFirstStep, g_loadingStep);
    // Uses the same clamping as the progress, so a step below the first shows the first step's
    // message and the done step shows step 10's.
    int current = std::clamp(g_loadingStep, std::clamp(g_loadingFirstStep, 0, 10), 10);
    SetLoadMessage(LoadingMessageFor(current));
}

// Every refusal returns before anything is changed; play mode is stopped before the undo history
// is cleared, and only then is the loader reset and g_state set to 1.
bool BeginProjectLoading() {
    if (g_projectRoot[0] == '\0') {
        Log(4, "No project folder to open.");
        return false;
    }
    // A running import or build writes into the project it started in.
    if (g_loadingHooks.modelImportRunning && g_loadingHooks.modelImportRunning()) {
        Log(3, "Cannot open another project while a model import is running; wait for it to finish.");
        return false;
    }
    if (g_loadingHooks.buildRunning && g_loadingHooks.buildRunning()) {
        Log(3, "Cannot open another project while a build is running; wait for it to finish.");
        return false;
    }
    // The script editor's buffer belongs to this project: it is never
    // dropped, nor hidden, by opening another one.
    if (g_unsavedScriptEditsHook && g_unsavedScriptEditsHook()) {
        Log(3, "Save or discard the unsaved script in the Script Editor before opening another project.");
        g_showScriptEditor = true;
        return false;
    }
    // Play mode would restore the old project's scene over the new one, and
    // undo would bring the old project's entities back.
    if (g_playing || g_playPaused) {
        // Stopping play through the hook lets the play system restore its own state; without one
        // the flags are just cleared.
        if (g_stopPlayModeHook) {
            g_stopPlayModeHook();
        } else {
            g_playing = false;
            g_playPaused = false;
        }
    }
    // Undo entries refer to the old project's entities; keeping them would let undo put them into
    // the new scene.
    UndoClearHistory();

    // Without a hook, the layout falls back to the default panels and is saved once.
    if (!g_gameBuild) {
        if (g_loadingHooks.resetEditorLayout) {
            g_loadingHooks.resetEditorLayout();
        } else {
            g_useDefaultEditorLayout = true;
            g_forceLayoutSaveOnce = true;
            g_showHier = g_showInsp = g_showAssets = g_showConsole = true;
            g_showProf = g_showBuild = g_showSettings = g_showGame = g_showPreviewPanel = g_showScriptEditor = false;
        }
    }
    // The editor window is only enlarged again when step 10 finishes this loading.
    g_pendingEditorWindowExpand = false;
    g_loaderFade = 0.0f;
    g_loadProg = 0.0f;
    SetLoadMessage("Preparing project...");
    g_loaderPresentedFrames = 0;
    if (g_loadingHooks.prewarmLoaderArtwork) g_loadingHooks.prewarmLoaderArtwork();

    s_sceneOpened = false;
    // Process-wide setup survives a project switch, so a second loading starts at step 8; the
    // first starts at step 0.
    g_loadingFirstStep = g_runtimeCoreInitialized ? kLoadingProjectStep : 0;
    g_loadingStep = g_loadingFirstStep;
    g_state = 1;
    return true;
}

void AdvanceLoadingWork() {
    // Does nothing outside the loading state or when the step index is out of table range, so
    // calling it every frame is harmless.
    if (g_state != 1 || g_loadingStep >= kLoadingDoneStep || g_loadingStep < 0) return;
    if (g_loaderPresentedFrames < INT32_MAX) ++g_loaderPresentedFrames;

    const double start = g_loadingClockMs();
    while (g_state == 1 && g_loadingStep < kLoadingDoneStep) {
        const int step = g_loadingStep;
        bool finished = true;
        const LoadingStep& s = g_loadingSteps[step];
        // Steps 1, 2, 4, 5 and 6 are skipped once the runtime core is initialized and count as
        // finished; a step with no work is finished too.
        if (s.work && !(IsOneTimeStep(step) && g_runtimeCoreInitialized)) finished = s.work();
        if (!finished) break;  // a repeating step waits for the next frame
        // Completing step 7 marks process-wide setup as done; the index then advances only if the
        // step's work did not already move it.
        if (step == 7) g_runtimeCoreInitialized = true;
        // Step 10 leaves the loading state; the sequence is then complete.
        if (g_loadingStep == step) g_loadingStep = step + 1;
        // A step that leaves the loading state (step 10 sets g_state to 2) ends the sequence, so
        // later steps are never run.
        if (g_state != 1) g_loadingStep = kLoadingDoneStep;
        // Long work shows its progress: the loader is drawn again once the
        // frame's share of time is spent.
        if (g_loadingClockMs() - start >= kLoaderFrameBudgetMs) break;
    }
}

// ---- Step 8: the project's scene ----------------------------------------------

std::string ChooseProjectSceneFile(const std::string& scenesDir) {
    // Default.korvane wins when it is a file; otherwise the folder is listed.
    const std::string def = scenesDir + "/Default.korvane";
    // Only regular files (links followed): a directory, FIFO or device under
    // a scene's name would fail, hang or never end.
    if (korvane::platform::FileExists(def)) return def;
    DIR* d = opendir(scenesDir.c_str());
    // An unreadable or missing folder means no scene, and the caller falls back.
    if (!d) return {};
    // Sorted by name, so the choice does not depend on the file system's order.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        // Keeps only names ending in ".korvane" after their last dot; "." and ".." never match.
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".korvane") != 0) continue;
        std::string full = scenesDir + "/" + name;
        if (korvane::platform::FileExists(full)) names.push_back(name);
    }
    closedir(d);
    if (names.empty()) return {};
    // Byte order: "A.korvane" is picked before "b.korvane", and uppercase names sort before
    // lowercase ones.
    std::sort(names.begin(), names.end());
    return scenesDir + "/" + names.front();
}

// Starts from NewScene and adds one entity per table row; a row whose AddEnt returns null is
// skipped and the rest are still added.
void BuildStarterScene() {
    NewScene();
    struct Starter {
        const char* name;
        // Shapes are passed to the mesh as given; only -1 is treated specially, leaving the entity
        // without a mesh.
        int shape;  // -1 = no mesh
        float pos[3];
        float scale[3];
        bool rigidBody;
        const char* script;
        bool camera;
    };
    static const Starter starters[] = {
        {"Player", 0, {0, 1, 0}, {1, 1, 1}, true, "player.fs", false},
        {"Health Orb", 1, {2, 1.5f, 0}, {0.6f, 0.6f, 0.6f}, false, nullptr, false},
        {"Pillar", 2, {-3, 1.5f, 0}, {1, 2, 1}, false, nullptr, false},
        {"Ring", 4, {0, 1, 3}, {1, 1, 1}, false, nullptr, false},
        {"Spike", 3, {-2, 1, 2}, {1, 1, 1}, false, nullptr, false},
        {"Enemy", 0, {4, 1, 0}, {1, 1, 1}, false, "enemy.fs", false},
        {"CameraFollow", -1, {0, 5, 8}, {1, 1, 1}, false, nullptr, true},
        {"Ground", 5, {0, 0, 0}, {20, 1, 20}, false, nullptr, false},
    };
    for (const Starter& s : starters) {
        Entity* e = AddEnt(s.name, -1);
        if (!e) continue;
        e->transform.position = Vec3(s.pos[0], s.pos[1], s.pos[2]);
        e->transform.scale = Vec3(s.scale[0], s.scale[1], s.scale[2]);
        if (s.shape >= 0) {
            e->hasMesh = true;
            e->mesh.shape = s.shape;
        }
        e->hasRigidBody = s.rigidBody;
        if (s.script) {
            e->hasScript = true;
            CopyTextField(e->script.scriptPath, s.script);
        }
        e->hasCamera = s.camera;
        if (std::strcmp(s.name, "Ground") == 0) {
            // Something to stand on: a box whose top is the plane drawn at y = 0.
            e->hasCollider = true;
            // With a box of height 1 (the row's y scale), a center at -0.5 puts its top face at y
            // = 0.
            e->collider.center = Vec3(0, -0.5f, 0);
        }
    }
    // Nothing was typed by the user: no name field should grab focus.
    g_renameEntId = -1;
}

void LoadingOpenProjectScene() {
    const std::string root = g_projectRoot;
    const std::string scenesDir = root + "/Assets/Scenes";
    // An empty root would make scenesDir "/Assets/Scenes", and saving there would write at the
    // file system's root.
    if (root.empty()) {  // never create folders at the file system's root
        NewScene();
        return;
    }
    // A built game never writes into the project: it loads a scene or falls back to an empty one.
    if (g_gameBuild) {
        std::string scene = ChooseProjectSceneFile(scenesDir);
        if (!scene.empty() && LoadScene(scene.c_str())) {
            Log(2, "Game scene loaded: %s", scene.c_str());
        } else {
            Log(4, "Built game could not find a .korvane scene in %s; opening safe empty scene.", scenesDir.c_str());
            NewScene();
        }
    } else {
        // Folders the editor writes into must be real folders of the project.
        bool realFolders = true;
        // All three folders are checked even after one fails, so each refused folder gets its own
        // log line.
        for (const char* sub : {"Assets/Scenes", "Assets/Scripts", "Library"}) {
            std::string why;
            if (!RealFolderChain(root, sub, true, &why)) {
                Log(4, "Project folder refused: %s (it must be a real folder inside the project)", why.c_str());
                realFolders = false;
            }
        }
        // Scripts are seeded only when every folder passed; the scene is still chosen and opened
        // either way.
        if (realFolders) SeedProjectScripts(g_assetRoot, root);
        std::string scene = ChooseProjectSceneFile(scenesDir);
        if (!scene.empty()) {
            if (!LoadScene(scene.c_str())) {
                Log(4, "Project load: scene failed, opening a safe new scene instead.");
                NewScene();
            }
        } else {
            // Only reached when no regular .korvane file exists, so Default.korvane is either
            // absent or something that is not a regular file.
            BuildStarterScene();
            // Saved at once, so the editor opens on a clean scene; but never
            // over something else that bears the default scene's name.
            const std::string def = scenesDir + "/Default.korvane";
            struct stat st{};
            // lstat also sees dangling links and other special files; if anything at all is there,
            // the starter scene is built but not saved.
            if (::lstat(def.c_str(), &st) == 0) {
                Log(3, "Project load: %s is not a regular file; the new scene is not saved over it", def.c_str());
            } else {
                SaveScene(def.c_str());
            }
        }
    }
    // Runs for every non-empty root, editor or game, and its pending state is what step 8 waits
    // on.
    if (g_loadingHooks.preloadSceneAssets) g_loadingHooks.preloadSceneAssets();
}

void LoadingStartEditor() {
    // A built game restarts its splash sequence instead of loading the editor layout.
    if (g_gameBuild) {
        g_splashState = 0;
        g_splashTimer = 0.0f;
    } else {
        if (g_loadingHooks.loadEditorLayoutState) {
            const StartupPhaseTimer timer("layout");
            g_loadingHooks.loadEditorLayoutState();
        }
        LogStartupTimes();
        UpdateWindowTitle();
        g_pendingEditorWindowExpand = true;
        Log(2, "Korvane Editor v" KORVANE_VERSION " - Ready");
    }
    // Leaving state 1 is what makes AdvanceLoadingWork mark the sequence done.
    g_state = 2;
}

// ---- Script seeding --------------------------------------------------------------

namespace {

// Deeper directories are skipped without counting as a failure, so a self-nested tree cannot
// recurse without bound.
constexpr int kMaxCopyDepth = 32;

// Copies one regular file without following links at either end; O_EXCL
// makes "only when nothing exists there" hold even against a race.
bool CopyRegularFileExclusive(const std::string& src, const std::string& dst, mode_t mode) {
    int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        Log(4, "Script seeding: cannot read %s (%s)", src.c_str(), std::strerror(errno));
        return false;
    }
    // Only the permission bits of the source's mode are kept; O_EXCL fails if anything, even a
    // link, already sits at dst.
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        // Something created at dst between the check and the open counts as success, and it is
        // left as it is.
        if (err == EEXIST) return true;  // appeared meanwhile: never overwrite
        Log(4, "Script seeding: cannot create %s (%s)", dst.c_str(), std::strerror(err));
        return false;
    }
    bool ok = true;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried; any other read error stops the copy and marks it
            // failed.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        // write may take fewer bytes than asked, so this loop moves off forward until the whole
        // chunk is out.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    // A failed close can report a write that did not reach the file, so it counts as a failed
    // copy.
    if (::close(out) != 0) ok = false;
    ::close(in);
    // The destination file this call created is removed; a file that already existed was never
    // opened here.
    if (!ok) {
        ::unlink(dst.c_str());  // no half-written script in the project
        Log(4, "Script seeding: copying %s failed", src.c_str());
    }
    return ok;
}

// Returns true only if every needed copy and folder succeeded; failures are logged but siblings
// are still copied.
bool CopyMissing(const std::string& source, const std::string& destination, int depth) {
    DIR* d = opendir(source.c_str());
    if (!d) return true;  // nothing to seed from
    // The destination folder is created before the entries are read, so an empty source still
    // leaves an empty folder.
    if (!MkdirP(destination)) {
        closedir(d);
        Log(4, "Script seeding: cannot create folder %s", destination.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // Skipping names that begin with "." also skips "." and "..".
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string src = source + "/" + name;
        const std::string dst = destination + "/" + name;
        struct stat st{};
        // An entry that cannot be examined marks the result failed, so the marker is not written
        // and seeding runs again next time.
        if (::lstat(src.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        // FIFOs, sockets and devices fall through the branches below and are ignored as well.
        if (S_ISLNK(st.st_mode)) continue;  // links are not followed out of the source
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxCopyDepth) continue;
            struct stat dt{};
            // A file or link under a folder's name is left alone; nothing is copied into it or
            // over it.
            if (::lstat(dst.c_str(), &dt) == 0 && !S_ISDIR(dt.st_mode)) continue;  // something else is there
            // The recursive call comes first so it runs even after an earlier failure; writing "ok
            // && ..." would stop copying after one.
            ok = CopyMissing(src, dst, depth + 1) && ok;
        } else if (S_ISREG(st.st_mode)) {
            struct stat dt{};
            if (::lstat(dst.c_str(), &dt) == 0) continue;  // never overwrite, not even a dangling link
            ok = CopyRegularFileExclusive(src, dst, st.st_mode) && ok;
        }
    }
    return ok;
}

bool ReadMarker(const std::string& path, long long* value) {
    // A regular file of a number's size only: a FIFO left in its place must
    // not hang the opening of the project.
    std::string text;
    // At most 63 bytes are read, enough for any long long in decimal.
    if (korvane::platform::ReadRegularFile(path, 63, text) != korvane::platform::FileReadError::None) return false;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtoll skips leading whitespace; errno catches overflow beyond long long.
    long long v = std::strtoll(start, &end, 10);
    if (end == start || errno != 0) return false;
    while (*end == '\n' || *end == '\r' || *end == ' ') ++end;
    // Only newlines, carriage returns and spaces may follow the number: "12345\n" is accepted,
    // "12x" or "12 3" is refused.
    if (*end != '\0') return false;
    *value = v;
    return true;
}

// The value is written to path.tmp and renamed over the marker, so a reader sees either the old
// number or the new one, never a partial one.
bool WriteMarker(const std::string& path, long long value) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "%lld", value) > 0;
    ok = (std::fclose(f) == 0) && ok;
    // The rename happens only after a successful write and close; on any failure the temporary
    // file is removed.
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

}  // namespace

bool CopyScriptsMissingOnly(const std::string& source, const std::string& destination) {
    return CopyMissing(source, destination, 0);
}

// stat follows links. Only entries added, removed or renamed directly in the folder change its
// modification time; edits inside existing files do not.
long long ScriptSourceStamp(const std::string& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return (long long)st.st_mtime;
}

bool SeedProjectScripts(const std::string& assetRoot, const std::string& projectRoot) {
    const std::string source = assetRoot + "/scripts";
    const std::string target = projectRoot + "/Assets/Scripts";
    const std::string marker = projectRoot + "/Library/.scripts_seeded";
    // A missing source stamps 0: the first opening copies nothing and writes 0, and later openings
    // stop at the marker check.
    const long long stamp = ScriptSourceStamp(source);
    long long seen = 0;
    // A missing or unreadable marker forces a copy; a matching stamp skips the copy entirely.
    if (ReadMarker(marker, &seen) && seen == stamp) return true;
    if (!CopyScriptsMissingOnly(source, target)) {
        Log(3, "Some built-in scripts could not be copied into %s; they will be tried again next time.",
            target.c_str());
        return false;
    }
    // The Library folder is checked again right before writing, so the marker never goes through a
    // link out of the project.
    if (!RealFolderChain(projectRoot, "Library", true, nullptr) || !WriteMarker(marker, stamp)) {
        Log(3, "Could not write %s", marker.c_str());
        return false;
    }
    return true;
}

void OpenProjectByIndex(int i) {
    // Loading starts only when the selection was accepted; it can still refuse, leaving the
    // selected project current.
    if (SelectProjectByIndex(i)) BeginProjectLoading();
}
