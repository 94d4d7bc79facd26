#include "editor/legacy/play/PlayMode.h"

#include <utility>

#include "editor/legacy/base/AppState.h"
#include "editor/legacy/base/EditorLog.h"
#include "editor/legacy/play/Audio.h"
#include "editor/legacy/play/Behaviours.h"
#include "editor/legacy/play/BulletPhysics.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/Liquids.h"
#include "editor/legacy/play/Particles.h"
#include "editor/legacy/play/Physics.h"
#include "editor/legacy/play/PhysicsQueries.h"
#include "editor/legacy/play/ScriptRuntime.h"
#include "editor/legacy/scene/EntityStore.h"

SceneSnapshot g_playSnapshot;
bool g_playSnapshotValid = false;
bool g_playMouseCaptured = false;
PlayHooks g_playHooks;

namespace {

// The dirty mark of the edited scene: whatever marks the played scene dirty
// describes a scene that Stop throws away. (Undo records nothing while
// playing; see UndoPushSnapshot.)
bool s_dirtyAside = false;

void PutEditedStateAside() {
    UndoCancelPending(nullptr);
    s_dirtyAside = g_sceneDirty;
}

void BringEditedStateBack() {
    UndoCancelPending(nullptr);
    if (g_sceneDirty != s_dirtyAside) {
        g_sceneDirty = s_dirtyAside;
        UpdateWindowTitle();
    }
}

// A scene is about to be replaced. Play stops the ordinary way, putting the
// edited scene back first: if the replacement then fails (a missing or
// broken file), the user is left with the edited scene, not the played one.
void StopPlayForSceneReplace() {
    // The new scene's ids may name other entities, and its clip texts other
    // files: nothing of the old scene's sound carries over.
    AudioReleaseSources(true);
    ScriptRuntimeForgetErrors();
    if (!g_playing && !g_playSnapshotValid) return;
    StopPlayMode("scene replaced");
}

// Trigger and contact events reach both entities' scripts, after the step
// and before what scripts destroyed goes.
void DeliverPhysicsEvents() {
    for (const PhysicsEvent& ev : BulletTakeEvents()) {
        const char* name = ev.kind == PhysicsEventKind::TriggerEnter  ? "onTriggerEnter"
                           : ev.kind == PhysicsEventKind::TriggerExit ? "onTriggerExit"
                                                                      : "onCollision";
        ScriptRuntimeCall(ev.a, name, {ScriptArg::Ent(ev.b)});
        ScriptRuntimeCall(ev.b, name, {ScriptArg::Ent(ev.a)});
    }
}

// The world is made from the scene as it stands when play begins.
void StartPhysicsWorld() {
    // Behaviours start from where things stand now, with fresh timers.
    g_behaviourTimers.clear();
    if (g_engine.physicsEngine == PhysicsEngine_Bullet) BulletPhysicsStart();
    else BulletPhysicsStop();
}

}  // namespace

void SetPlayCursorCaptured(bool captured) {
    // The click (or key) that captured is not the game's first press.
    if (captured && !g_playMouseCaptured) InputSyncToCurrent();
    g_playMouseCaptured = captured;
    if (g_playHooks.setCursorCaptured) g_playHooks.setCursorCaptured(captured);
}

void StartPlayMode() {
    if (g_playing) {
        if (g_playPaused) AudioResumeSources();
        g_playPaused = false;
        return;
    }
    g_playSnapshot = CaptureSceneSnapshot();
    g_playSnapshotValid = true;
    PutEditedStateAside();
    g_playing = true;
    g_showGame = true;
    g_playPaused = false;
    InputSyncToCurrent();
    // In the editor the mouse stays free (splitters, Stop) until a click in
    // the Game view takes it.
    SetPlayCursorCaptured(false);
    Log(2, "Play mode started");
    ScriptRuntimeStart();
    StartPhysicsWorld();
}

void TogglePlayPaused() {
    if (!g_playing) return;
    g_playPaused = !g_playPaused;
    if (g_playPaused) AudioPauseSources();
    else AudioResumeSources();
    // Resuming recaptures only in the built game; the editor waits for a
    // click in the Game view.
    SetPlayCursorCaptured(!g_playPaused && g_gameBuild);
    Log(2, g_playPaused ? "Play mode paused" : "Play mode resumed");
}

void StopPlayMode(const char* reason) {
    if (!g_playing && !g_playSnapshotValid) return;
    g_playing = false;
    g_playPaused = false;
    ScriptRuntimeStop();
    BulletPhysicsStop();
    AudioReleaseSources(false);
    if (g_playSnapshotValid) {
        RestoreSceneSnapshot(g_playSnapshot);
        g_playSnapshotValid = false;
        g_playSnapshot = SceneSnapshot();
        BringEditedStateBack();
    }
    InputClearStates();
    SetPlayCursorCaptured(false);
    const bool hasReason = reason && *reason;
    Log(2, "Play mode stopped%s%s", hasReason ? ": " : "", hasReason ? reason : "");
}

void StartGameRuntimePlay() {
    g_playing = true;
    g_showGame = true;
    g_playPaused = false;
    g_playSnapshotValid = false;
    InputSyncToCurrent();
    SetPlayCursorCaptured(true);
    Log(2, "Game started");
    ScriptRuntimeStart();
    StartPhysicsWorld();
}

void ReleasePlayMouseForEscape() {
    SetPlayCursorCaptured(false);
    Log(2, "Play mode mouse released (ESC). Use Stop to exit play mode.");
}

void TickPlayMode(float dt) {
    if (!g_playing || g_playPaused) return;
    // Scripts, behaviours, liquids and particles take the real frame time
    // (a slow machine does not play in slow motion), capped so a stall does
    // not hurl everything at once. Simple physics clamps its own step to
    // 0.05 s; Bullet covers the frame with fixed steps.
    dt = PlayFrameDt(dt);
    InputSample(g_playMouseCaptured);
    PhysicsBeginFrame(dt);
    ScriptRuntimeTick(dt);
    LiquidUpdateAll(dt);
    if (BulletPhysicsActive()) {
        BulletPhysicsSimulate(dt);
        DeliverPhysicsEvents();
    } else {
        PhysicsSimulate(dt);
    }
    ParticleUpdateAll(dt);
    if (g_playHooks.audioUpdate) g_playHooks.audioUpdate();
    if (g_playHooks.uiRenderCanvas) {
        for (size_t i = 0; i < g_ents.size(); ++i) g_playHooks.uiRenderCanvas(g_ents[i]);
    }
    ScriptRuntimeEndFrame();
}

void InstallPlayModeGuards() {
    g_playStopForSceneReplaceHook = StopPlayForSceneReplace;
}
