/*
 * Implements the shell decisions that need no window. Most of them are pure functions of the state
 * passed in: close routing, the autosave timer, splash phases, frame pacing, titles and scene-name
 * checks. RequestClose and RequestSceneSwitch read the global editor state instead and act through
 * hooks installed by other units, either closing at once or parking the action in
 * g_pendingSceneOpen behind g_pendingClose. In these checks, state 2 is the editor and state 1 is
 * the state paced at 120 Hz with swap interval 0. Callers own the timers and counters passed by
 * reference; these functions only update them.
 */
#include "editor/legacy/shell/ShellLogic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/scene/EntityStore.h"

CloseAction RouteCloseRequest(int32_t state, bool sceneDirty, bool gameBuild) {
    // A game build is checked first, so its answer never depends on state or dirtiness.
    if (gameBuild) return CloseAction::CloseWindow;
    if (state == 2 && sceneDirty) return CloseAction::AskUnsaved;
    return CloseAction::CloseWindow;
}

bool CloseNeedsPlayStop(int32_t state, bool playing, bool gameBuild) {
    return !gameBuild && state == 2 && playing;
}

PendingKind ClassifyPendingAction(const char* pending) {
    // A null or empty text means the dialog came from RequestClose, which empties
    // g_pendingSceneOpen.
    if (!pending || !pending[0]) return PendingKind::CloseWindow;
    if (std::strcmp(pending, "__NEW__") == 0) return PendingKind::NewScene;
    if (std::strcmp(pending, "__OPEN__") == 0) return PendingKind::OpenDialog;
    return PendingKind::LoadPath;
}

namespace {
// A stalled or suspended process can report a huge or broken delta; neither
// may push the timers into nonsense.
float SaneDelta(float dt) {
    // NaN, infinities and negative deltas add nothing, and a delta is capped at 10 s, so one
    // stalled frame cannot fire an autosave or skip the splash.
    if (!std::isfinite(dt) || dt < 0.0f) return 0.0f;
    return std::min(dt, 10.0f);
}
}

bool AutosaveTick(float& timer, float dt, const AutosaveInputs& in) {
    const bool counting = in.enabled && !in.gameBuild && in.state == 2 && in.sceneDirty && in.hasScenePath &&
                          !in.playing;
    // Any failing condition resets the timer, so the 30 s must be uninterrupted. Playing for a
    // moment, for example, starts the count over.
    if (!counting) {
        timer = 0.0f;
        return false;
    }
    timer += SaneDelta(dt);
    // Example: timer 29.9 and dt 0.2 give 30.1, which is at least 30, so the timer returns to 0
    // and the call answers true.
    if (timer >= kAutosaveSeconds) {
        timer = 0.0f;
        return true;
    }
    return false;
}

float SplashAdvance(int32_t& phase, float& timer, float dt) {
    timer += SaneDelta(dt);
    switch (phase) {
    // Example: 0.4 s into the fade-in gives alpha 0.4 / 0.8 = 0.5. Each phase change sets the
    // timer to 0, so leftover time from the frame is dropped.
    case 0: {
        float alpha = std::min(1.0f, timer / kSplashFadeSeconds);
        if (alpha >= 1.0f) {
            phase = 1;
            timer = 0.0f;
        }
        return alpha;
    }
    case 1:
        if (timer > kSplashHoldSeconds) {
            phase = 2;
            timer = 0.0f;
        }
        return 1.0f;
    case 2: {
        float alpha = std::max(0.0f, 1.0f - timer / kSplashFadeSeconds);
        if (alpha <= 0.0f) {
            phase = 3;
            timer = 0.0f;
        }
        return alpha;
    }
    // Any unknown phase is forced to 3 (done) with alpha 0.
    default:
        phase = 3;
        return 0.0f;
    }
}

void PaceMainLoopWith(FramePacer& pacer, int32_t state, PaceClock& clock) {
    const double period = 1.0 / PaceRateFor(state);
    double now = clock.Now();
    // The steady path needs the same state as last time, an existing schedule, and no more than
    // 0.25 s past the deadline. Otherwise, the schedule restarts one period from now without
    // sleeping.
    if (pacer.hasState && pacer.lastState == state && pacer.nextFrame > 0.0 && now <= pacer.nextFrame + 0.25) {
        double remaining = pacer.nextFrame - now;
        // Waits under 0.5 ms are skipped. Example at 60 Hz: nextFrame 1.000 and now 0.990 sleep 10
        // ms. Then nextFrame moves to about 1.0167. When a capped 20 ms sleep falls short,
        // nextFrame stays put and the next call waits again.
        if (remaining > 0.0005) clock.Sleep(std::min(remaining, 0.02));
        now = clock.Now();
        // Whole periods keep the cadence even after a slow frame (at most
        // 0.25 s behind, so this loops a few dozen times at worst).
        // A sleep that lands on the deadline counts as having reached it.
        while (pacer.nextFrame <= now + 1e-9) pacer.nextFrame += period;
        return;
    }
    pacer.hasState = true;
    pacer.lastState = state;
    pacer.nextFrame = now + period;
}

int32_t WantedSwapInterval(int32_t state) { return state == 1 ? 0 : 1; }

void RecordFrameTimeIn(float* ring300, int32_t& frameIdx, float dt) {
    // Keeps the slot in 0..299 even for a negative counter. Example: -1 gives ((-1 % 300) + 300) %
    // 300 = 299.
    int32_t slot = ((frameIdx % 300) + 300) % 300;
    ring300[slot] = std::isfinite(dt) ? dt : 0.0f;
    // Keep the slot sequence unbroken when the counter is about to overflow.
    frameIdx = frameIdx >= INT32_MAX - 1 ? (slot + 1) % 300 + 300 : frameIdx + 1;
}

std::string ComposeFrameTitle(const char* projName, bool dirty) {
    std::string t = "Korvane - ";
    // A null project name gives just the prefix.
    t += projName ? projName : "";
    if (dirty) t += " [*]";
    return t;
}

std::string ComposeDirtyTitle(const char* projName, bool dirty) {
    std::string t = "Korvane - ";
    t += projName ? projName : "";
    if (dirty) t += " \xE2\x97\x8F";
    return t;
}

std::string GameWindowTitle(const std::string& projectRoot) {
    // Example: "/Apps/Game.app/Contents/Resources/" loses its trailing "/" and then the resources
    // tail, leaving "/Apps/Game", so the title is "Game".
    std::string root = projectRoot;
    while (!root.empty() && root.back() == '/') root.pop_back();
    const std::string tail = ".app/Contents/Resources";
    if (root.size() > tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0)
        root.resize(root.size() - tail.size());
    const size_t slash = root.find_last_of('/');
    const std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
    return name.empty() ? std::string("Korvane") : name;
}

std::vector<std::string> HubFolderCaptions(const std::string& root, const std::string& home) {
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // The home prefix is replaced only on a whole-component match, and never when home is "/".
    // Example: root "/Users/a/Documents/K/Sample" with home "/Users/a" gives
    // "~/Documents/K/Sample".
    if (h.size() > 1 && (path == h || (path.size() > h.size() && path.compare(0, h.size(), h) == 0 &&
                                       path[h.size()] == '/')))
        path = "~" + path.substr(h.size());
    std::vector<std::string> out{path};
    // Drop leading folders one at a time, keeping at least the last one.
    size_t from = path.find('/', path[0] == '~' ? 2 : 1);
    while (from != std::string::npos && from + 1 < path.size()) {
        out.push_back("\xE2\x80\xA6" + path.substr(from));
        from = path.find('/', from + 1);
    }
    return out;
}

bool ValidateSceneName(const std::string& name, std::string* why) {
    auto fail = [&](const char* msg) {
        if (why) *why = msg;
        return false;
    };
    if (name.empty()) return fail("Enter a scene name.");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return fail("A scene name cannot contain \"/\" or \"\\\".");
    if (name.find("..") != std::string::npos) return fail("A scene name cannot contain \"..\".");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return fail("A scene name cannot contain control characters.");
    }
    // Rejects a name that is only "." or only the extension. For example, ".korvane" maps to
    // ".korvane" through SceneFileNameFor. ".." was already refused above.
    if (name == "." || SceneFileNameFor(name) == ".korvane") return fail("Enter a scene name.");
    return true;
}

std::string SceneFileNameFor(const std::string& name) {
    static const std::string ext = ".korvane";
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return name;
    return name + ext;
}

std::string PickFreeScenePath(const std::string& dir, const std::string& stem, const std::string& ext,
                              const std::function<bool(const std::string&)>& exists) {
    std::string first = dir + "/" + stem + ext;
    if (!exists(first)) return first;
    // Example: with "Main.korvane" and "Main_1.korvane" taken, the answer is dir +
    // "/Main_2.korvane". Up to 10000 names are probed through the exists callback.
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = dir + "/" + stem + "_" + std::to_string(n) + ext;
        if (!exists(candidate)) return candidate;
    }
    return std::string();
}

void (*g_stopPlayModeHook)() = nullptr;
void (*g_markWindowCloseHook)() = nullptr;
bool g_closeWithoutSaving = false;
bool (*g_unsavedScriptEditsHook)() = nullptr;

// A null script hook counts as no unsaved script edits.
bool EditorHasUnsavedWork() { return g_sceneDirty || (g_unsavedScriptEditsHook && g_unsavedScriptEditsHook()); }

namespace {
void StopPlayBeforeAsking() {
    // Without the play-mode hook, only the play flags are cleared.
    if (!CloseNeedsPlayStop(g_state, g_playing, g_gameBuild)) return;
    if (g_stopPlayModeHook) {
        g_stopPlayModeHook();
    } else {
        g_playing = false;
        g_playPaused = false;
    }
}
}

void RequestClose() {
    StopPlayBeforeAsking();
    // Once the user has chosen to discard changes, the request closes without asking again.
    const bool dirty = EditorHasUnsavedWork() && !g_closeWithoutSaving;
    if (RouteCloseRequest(g_state, dirty, g_gameBuild) == CloseAction::CloseWindow) {
        if (g_markWindowCloseHook) g_markWindowCloseHook();
        return;
    }
    // An empty pending action makes the dialog continue with closing the window
    // (PendingKind::CloseWindow).
    g_pendingSceneOpen[0] = '\0';
    g_pendingClose = true;
}

bool RequestSceneSwitch(const char* pending) {
    if (g_gameBuild) return false;
    StopPlayBeforeAsking();
    // Only the scene's dirtiness is checked here; unsaved script edits do not hold back a scene
    // switch.
    if (!g_sceneDirty) return true;
    const size_t len = pending ? std::strlen(pending) : 0;
    if (len == 0) return true;
    if (len >= sizeof g_pendingSceneOpen) {
        Log(4, "Scene path too long: %s", pending);
        return false;
    }
    // Copies the terminator as well. The length check above guarantees it fits.
    std::memcpy(g_pendingSceneOpen, pending, len + 1);
    g_pendingClose = true;
    return false;
}
