/*
 * Runs built-in game behaviours chosen by substrings of each entity's script file name, tuned by
 * the script's float, bool and entity fields. RunBehaviours walks g_ents each frame, and
 * RunBuiltinBehaviour ensures the script metadata, reads the parameters and dispatches to
 * RunPlayer, RunEnemy, RunSpinner or RunPlatform. Those functions write transforms directly.
 * Per-entity timers and the first-seen position live in g_behaviourTimers, so oscillations stay
 * anchored to where the entity started. The player's camera follows with an exponential approach.
 */
#include "editor/legacy/play/Behaviours.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/legacy/play/BulletPhysics.h"
#include "editor/legacy/play/Input.h"
#include "editor/legacy/play/Physics.h"
#include "editor/legacy/scene/EntityStore.h"
#include "editor/legacy/scripting/ScriptMeta.h"

// Entries are created lazily by BehaviourTimersFor, which records start on first use.
EntityIdMap<BehaviourTimers> g_behaviourTimers;

namespace {

// Only '/' is treated as a separator.
const char* FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool Has(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Walks the fields in order; fn(name, field) for every field of the type.
template <class Fn>
void ForFields(const ScriptMeta* meta, Fn fn) {
    if (!meta) return;
    // The count is clamped to 0..kMaxScriptFields so a negative or oversized count cannot read
    // past fields.
    const int n = std::clamp<int>(meta->fieldCount, 0, kMaxScriptFields);
    for (int i = 0; i < n; ++i) fn(meta->fields[i]);
}

// Only a float field with exactly this name and a finite value overwrites out; otherwise the
// default stays.
void TakeFloat(const ScriptField& f, const char* name, float& out) {
    if (f.fieldType == ScriptFieldType_Float && std::strcmp(f.fieldName, name) == 0 && std::isfinite(f.fieldValue))
        out = f.fieldValue;
}

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// An explicit target wins only if it exists and has a camera, enabled or not; otherwise the first
// enabled camera in scene order is used.
Entity* PlayerCamera(int32_t camTarget) {
    if (camTarget >= 0) {
        Entity* t = GetEnt(camTarget);
        if (t && t->hasCamera) return t;
    }
    for (Entity& e : g_ents) {
        if (e.enabled && e.hasCamera) return &e;
    }
    return nullptr;
}

}  // namespace

// Order decides ties: "PlayerEnemy.lua" is a Player. Only lowercase or capitalised spellings
// match, so "PLAYER" matches nothing, and "platform" matches only in lowercase.
BehaviourKind BehaviourForScript(const char* scriptPath) {
    if (!scriptPath || !*scriptPath) return BehaviourKind::None;
    const char* name = FileNameOf(scriptPath);
    if (Has(name, "player") || Has(name, "Player")) return BehaviourKind::Player;
    if (Has(name, "enemy") || Has(name, "Enemy")) return BehaviourKind::Enemy;
    if (Has(name, "spinner") || Has(name, "collectible") || Has(name, "Spinner") || Has(name, "Collectible"))
        return BehaviourKind::Spinner;
    if (Has(name, "platform")) return BehaviourKind::Platform;
    return BehaviourKind::None;
}

PlayerParams ReadPlayerParams(const ScriptMeta* meta) {
    PlayerParams p;
    ForFields(meta, [&](const ScriptField& f) {
        TakeFloat(f, "moveSpeed", p.moveSpeed);
        TakeFloat(f, "jumpForce", p.jumpForce);
        TakeFloat(f, "camDistance", p.camDistance);
        TakeFloat(f, "camHeight", p.camHeight);
        TakeFloat(f, "camSmooth", p.camSmooth);
        TakeFloat(f, "mouseSensitivity", p.mouseSensitivity);
        // Bool fields arrive as floats; above 0.5 counts as true.
        if (f.fieldType == ScriptFieldType_Bool && std::strcmp(f.fieldName, "firstPerson") == 0)
            p.firstPerson = f.fieldValue > 0.5f;
        if (f.fieldType == ScriptFieldType_Entity && std::strcmp(f.fieldName, "camTarget") == 0)
            p.camTarget = ScriptFieldEntityId(f);
    });
    return p;
}

EnemyParams ReadEnemyParams(const ScriptMeta* meta) {
    EnemyParams p;
    ForFields(meta, [&](const ScriptField& f) {
        TakeFloat(f, "patrolSpeed", p.patrolSpeed);
        TakeFloat(f, "chaseSpeed", p.chaseSpeed);
        TakeFloat(f, "detectRange", p.detectRange);
    });
    return p;
}

SpinnerParams ReadSpinnerParams(const ScriptMeta* meta) {
    SpinnerParams p;
    ForFields(meta, [&](const ScriptField& f) {
        TakeFloat(f, "spinSpeed", p.spinSpeed);
        TakeFloat(f, "bobHeight", p.bobHeight);
        TakeFloat(f, "bobSpeed", p.bobSpeed);
    });
    return p;
}

// Yaw 0, pitch 0 gives (0, 0, -1); yaw 90 gives (1, 0, 0); positive pitch tilts the vector up.
Vec3 GameCameraForward(const Vec3& rotationDeg) {
    const float yaw = Finite(rotationDeg.y, 0.0f) * kPi / 180.0f;
    const float pitch = Finite(rotationDeg.x, 0.0f) * kPi / 180.0f;
    return Vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
}

GameCameraPose GameCameraWorldPose(const Entity& cam) {
    GameCameraPose pose;
    const Mat4 world = EntityModelMatrix(cam);
    // Elements 12 to 14 of the model matrix are taken as the world position.
    pose.eye = Vec3(world.m[12], world.m[13], world.m[14]);
    pose.ok = IsFinite(pose.eye);
    const Vec3& r = cam.transform.rotation;
    // The game's yaw turns the other way round Y from the scene's Euler
    // angles (yaw 90 looks along +X).
    const Quat own = QuatMul(QuatMul(QuatFromAxisAngle({0, 1, 0}, -Finite(r.y, 0.0f) * kPi / 180.0f),
                                     QuatFromAxisAngle({1, 0, 0}, Finite(r.x, 0.0f) * kPi / 180.0f)),
                             QuatFromAxisAngle({0, 0, 1}, Finite(r.z, 0.0f) * kPi / 180.0f));
    // The parent's world rotation is applied on top of the camera's own.
    Quat q = QuatMul(EntityParentWorldQuat(cam), own);
    Vec3 forward = QuatRotate(q, Vec3(0, 0, -1)), up = QuatRotate(q, Vec3(0, 1, 0));
    if (!IsFinite(forward) || !IsFinite(up) || forward.len() < 1e-4f || up.len() < 1e-4f) {
        // A parent whose rotation is not finite: the camera's own rotation.
        forward = QuatRotate(own, Vec3(0, 0, -1));
        up = QuatRotate(own, Vec3(0, 1, 0));
    }
    pose.forward = forward.norm();
    pose.up = up.norm();
    return pose;
}

// The inverse of GameCameraForward's yaw: dx 1, dz 0 gives 90; dx 0, dz -1 gives 0.
float GameCameraYawTowards(float dx, float dz) { return std::atan2(dx, -dz) * 180.0f / kPi; }

float WrapDegrees(float a) {
    if (!std::isfinite(a)) return 0.0f;
    // fmod keeps the sign, so 370 becomes 10 and -190 becomes 170; 540 becomes 180 and stays
    // there.
    a = std::fmod(a, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    return a;
}

void RunPlayer(Entity& e, const PlayerParams& prm, float dt) {
    Vec3& p = e.transform.position;
    Vec3& r = e.transform.rotation;
    r.y = Finite(r.y, 0.0f) + prm.mouseSensitivity * InputMouseDX();
    // Pitch is clamped to ±89 so the view never becomes vertical.
    r.x = std::clamp(Finite(r.x, 0.0f) + prm.mouseSensitivity * InputMouseDY(), -89.0f, 89.0f);

    const float yaw = r.y * kPi / 180.0f;
    const Vec3 forward(std::sin(yaw), 0.0f, -std::cos(yaw));
    const Vec3 right(std::cos(yaw), 0.0f, std::sin(yaw));
    Vec3 move(0, 0, 0);
    if (InputHeld("MoveForward")) move = move + forward;
    if (InputHeld("MoveBack")) move = move - forward;
    if (InputHeld("MoveLeft")) move = move - right;
    if (InputHeld("MoveRight")) move = move + right;
    // Normalising keeps diagonal speed equal to straight speed: forward plus right has length √2
    // and is scaled back to moveSpeed·dt. Only x and z move.
    if (move.len() > 0.001f) {
        move = move.norm() * (prm.moveSpeed * dt);
        p.x += move.x;
        p.z += move.z;
    }

    if (InputDown("Jump") && PlayerStandsOnSomething(e)) {
        // A body gets upward velocity; anything else is lifted once by jumpForce·dt.
        if (e.hasRigidBody) e.rigidBody.velocity.y = prm.jumpForce;
        else p.y += prm.jumpForce * dt;
    }

    Entity* cam = PlayerCamera(prm.camTarget);
    if (!cam) return;
    Vec3& c = cam->transform.position;
    // Exponential follow: the same approach rate for every frame length, and
    // a long frame lands on the target instead of overshooting it.
    const float smooth = std::max(0.0f, prm.camSmooth);
    // With smooth 5 and dt 0.1, k ≈ 0.39; two 0.05 frames close the same fraction, since
    // (e^-0.25)² = e^-0.5. With smooth 0, k is 0 and the camera stays still.
    const float k = 1.0f - std::exp(-smooth * dt);
    const float pitch = r.x * kPi / 180.0f;
    if (prm.firstPerson) {
        const Vec3 target(p.x, p.y + 1.7f, p.z);
        c = c + (target - c) * k;
        cam->transform.rotation.y = r.y;
        cam->transform.rotation.x = r.x;
        return;
    }
    // The target sits camDistance·cos(pitch) behind the player along forward and is raised by
    // camHeight + camDistance·sin(pitch).
    const Vec3 target(p.x - prm.camDistance * std::cos(pitch) * forward.x,
                      p.y + prm.camHeight + prm.camDistance * std::sin(pitch),
                      p.z - prm.camDistance * std::cos(pitch) * forward.z);
    c = c + (target - c) * k;
    // The camera aims at a point 1 unit above the player's position.
    const Vec3 d(p.x - c.x, p.y + 1.0f - c.y, p.z - c.z);
    if (d.len() > 0.001f) {
        const float desired = GameCameraYawTowards(d.x, d.z);
        float& camYaw = cam->transform.rotation.y;
        camYaw = Finite(camYaw, 0.0f);
        // WrapDegrees turns the short way: camYaw 170 and desired -170 give a step of +20, not
        // -340.
        camYaw += WrapDegrees(desired - camYaw) * k;
    }
}

BehaviourTimers& BehaviourTimersFor(const Entity& e) {
    BehaviourTimers& t = g_behaviourTimers[e.id];
    if (!t.placed) {
        t.placed = true;
        const Vec3& p = e.transform.position;
        // Non-finite components are recorded as 0.
        t.start = Vec3(Finite(p.x, 0.0f), Finite(p.y, 0.0f), Finite(p.z, 0.0f));
    }
    return t;
}

bool PlayerStandsOnSomething(const Entity& e) {
    // A body in the Bullet world stands on what touches it from below (a
    // cube resting on the ground has its centre at 0.5); everywhere else the
    // old rule holds.
    if (BulletPhysicsActive() && (e.hasCollider || e.hasRigidBody)) return BulletStandsOnSomething(e.id);
    // Outside the Bullet world, a height of at most 0.1 counts as standing.
    return e.transform.position.y <= 0.1f;
}

// Returns the first enabled entity other than self whose script selects Player, in scene order, or
// -1 when there is none.
int32_t FindPlayerEntity(int32_t self) {
    for (const Entity& o : g_ents) {
        if (o.id == self || !o.enabled || !o.hasScript) continue;
        if (BehaviourForScript(o.script.scriptPath) == BehaviourKind::Player) return o.id;
    }
    return -1;
}

void RunEnemy(Entity& e, const EnemyParams& prm, int32_t playerId, float dt) {
    const Entity* player = playerId >= 0 && playerId != e.id ? GetEnt(playerId) : nullptr;
    BehaviourTimers& timers = BehaviourTimersFor(e);
    timers.patrolT += dt;
    Vec3& pos = e.transform.position;
    // With no player the distance stays 999, so the enemy chases only if detectRange exceeds that.
    float dist = 999.0f;
    float px = 0, pz = 0;
    if (player) {
        px = player->transform.position.x;
        pz = player->transform.position.z;
        dist = std::sqrt((pos.x - px) * (pos.x - px) + (pos.z - pz) * (pos.z - pz));
    }
    if (player && dist < prm.detectRange) {
        const Vec3 dir = Vec3(px - pos.x, 0.0f, pz - pos.z).norm();
        pos.x += dir.x * prm.chaseSpeed * dt;
        pos.z += dir.z * prm.chaseSpeed * dt;
        // Facing is computed after the step, from the new position, as atan2(dx, dz): a player
        // straight along +z gives 0.
        e.transform.rotation.y = std::atan2(px - pos.x, pz - pos.z) * 180.0f / kPi;
    } else {
        // The z velocity is sin(patrolT)·patrolSpeed, so the enemy swings back and forth with a
        // period of 2π seconds.
        pos.z += std::sin(timers.patrolT) * prm.patrolSpeed * dt;
    }
}

void RunSpinner(Entity& e, const SpinnerParams& prm, float dt) {
    e.transform.rotation.y = Finite(e.transform.rotation.y, 0.0f) + prm.spinSpeed * dt;
    BehaviourTimers& timers = BehaviourTimersFor(e);
    timers.bobT += dt;
    // y is rewritten from start.y every frame, so no other change to a spinner's height persists.
    e.transform.position.y = timers.start.y + prm.bobHeight * std::sin(timers.bobT * prm.bobSpeed);
}

void RunPlatform(Entity& e, float dt) {
    BehaviourTimers& timers = BehaviourTimersFor(e);
    timers.platT += dt;
    const float t = timers.platT;
    // The amplitude is fixed at 3 in x and 0.5 in y, with y moving at 0.7 times the rate of x.
    e.transform.position.x = timers.start.x + 3.0f * std::sin(t);
    e.transform.position.y = timers.start.y + 0.5f * std::sin(0.7f * t);
}

void RunBuiltinBehaviour(Entity& e, BehaviourKind kind, int32_t* playerCache, float dt) {
    EnsureScriptMeta(e.id);
    const auto it = g_scriptMeta.find(e.id);
    // meta may still be null; the Read functions then return their defaults.
    const ScriptMeta* meta = it != g_scriptMeta.end() ? &it->second : nullptr;
    switch (kind) {
    case BehaviourKind::Player: RunPlayer(e, ReadPlayerParams(meta), dt); break;
    case BehaviourKind::Enemy:
        // The player is looked up once per frame, not once per enemy:
        // nothing is added or removed while behaviours run, and a player
        // never runs the enemy behaviour, so the answer is the same for
        // every enemy.
        if (*playerCache == kPlayerNotLookedUp) *playerCache = FindPlayerEntity(e.id);
        RunEnemy(e, ReadEnemyParams(meta), *playerCache, dt);
        break;
    case BehaviourKind::Spinner: RunSpinner(e, ReadSpinnerParams(meta), dt); break;
    case BehaviourKind::Platform: RunPlatform(e, dt); break;
    case BehaviourKind::None: break;
    }
}

void RunBehaviours(float dt) {
    // Reset each frame so the first enemy looks the player up once for this frame.
    int32_t player = kPlayerNotLookedUp;
    for (size_t i = 0; i < g_ents.size(); ++i) {
        Entity& e = g_ents[i];
        if (!e.enabled || !e.hasScript || !e.script.scriptPath[0]) continue;
        RunBuiltinBehaviour(e, BehaviourForScript(e.script.scriptPath), &player, dt);
    }
}
