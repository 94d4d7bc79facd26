#pragma once
// The four built-in gameplay behaviours, kept for scenes made before scripts
// ran: an entity whose script's file name picks one (player, enemy,
// spinner/collectible, platform) and whose update function is empty (or
// whose file is missing) still runs it, with its exported fields as the
// parameters by name. Behaviours write straight into transforms (and the
// player into its rigid body's velocity). Headless.
//
//   BehaviourKind BehaviourForScript    dispatch by the file name
//   PlayerParams EnemyParams SpinnerParams   defaults, then exported fields
//   ReadPlayerParams ...                parameters from an entity's ScriptMeta
//   g_behaviourTimers                   each entity's patrolT, bobT, platT and start
//   RunBehaviours(dt)                   every enabled scripted entity, scene order
//   RunBuiltinBehaviour                 one entity (the script runtime calls it)
//   RunPlayer RunEnemy RunSpinner RunPlatform   one entity's step
//   PlayerStandsOnSomething             when the player may jump
//   GameCameraForward                   the game camera's view direction

#include <cstdint>

#include "editor/legacy/scene/Entity.h"

enum class BehaviourKind { None, Player, Enemy, Spinner, Platform };

// By substring of the file name (after the last "/"), case-sensitive, first
// match wins: "player"/"Player", then "enemy"/"Enemy", then "spinner",
// "collectible", "Spinner", "Collectible", then "platform".
BehaviourKind BehaviourForScript(const char* scriptPath);

struct PlayerParams {
    float moveSpeed = 5.0f;
    float jumpForce = 8.0f;
    float camDistance = 10.0f;
    float camHeight = 3.0f;
    float camSmooth = 5.0f;
    bool firstPerson = false;
    float mouseSensitivity = 0.15f;
    int32_t camTarget = -1;
};
struct EnemyParams {
    float patrolSpeed = 2.0f;
    float chaseSpeed = 5.0f;
    float detectRange = 8.0f;
};
struct SpinnerParams {
    float spinSpeed = 90.0f;
    float bobHeight = 0.3f;
    float bobSpeed = 2.0f;
};

// meta may be null (defaults). A field counts when its name and type code
// match (0 float, 3 bool above 0.5, 7 entity id); a later field of the same
// name wins. Non-finite floats keep the default; an entity reference that is
// not a whole number in the int range counts as none (-1).
PlayerParams ReadPlayerParams(const ScriptMeta* meta);
EnemyParams ReadEnemyParams(const ScriptMeta* meta);
SpinnerParams ReadSpinnerParams(const ScriptMeta* meta);

// Each entity's own timers and where it stood when its behaviour first ran
// (the spinner bobs around that height, the platform sways around that
// place). Emptied when play starts.
struct BehaviourTimers {
    float patrolT = 0.0f;
    float bobT = 0.0f;
    float platT = 0.0f;
    bool placed = false;
    Vec3 start;
};
extern EntityIdMap<BehaviourTimers> g_behaviourTimers;
// The entity's timers, its start taken from its position on first use.
BehaviourTimers& BehaviourTimersFor(const Entity& e);

// View direction of a camera entity in the game (yaw = rotation y, pitch =
// rotation x, degrees): (sin yaw cos pitch, sin pitch, -cos yaw cos pitch).
// With rotation y = 90 it looks towards +X. The Game panel, the camera
// preview, the built game and the player's camera all use it.
Vec3 GameCameraForward(const Vec3& rotationDeg);
// The yaw (degrees) at which GameCameraForward looks along (dx, dz).
float GameCameraYawTowards(float dx, float dz);
// An angle brought into -180..180 without looping on huge values (0 for a
// number that is not finite).
float WrapDegrees(float a);

// Where a camera entity looks from in the world: its world position, and its
// own rotation read the game's way (yaw towards +X, pitch up, then roll about
// the view) turned by its parents' world rotation. Without a parent and roll,
// forward is GameCameraForward. The Game panel, the camera preview and the
// built game all look through this. ok is false when the entity's transforms
// give no finite position.
struct GameCameraPose {
    bool ok = false;
    Vec3 eye;
    Vec3 forward{0, 0, -1};
    Vec3 up{0, 1, 0};
};
GameCameraPose GameCameraWorldPose(const Entity& cam);

// Every enabled scripted entity's built-in behaviour (play without the
// script runtime).
void RunBehaviours(float dt);
// One entity's built-in step, its parameters read from its script metadata.
// playerCache starts as kPlayerNotLookedUp each frame; the first enemy fills
// it with the player it chases.
constexpr int32_t kPlayerNotLookedUp = -2;
void RunBuiltinBehaviour(Entity& e, BehaviourKind kind, int32_t* playerCache, float dt);
void RunPlayer(Entity& e, const PlayerParams& p, float dt);
// playerId: the entity the enemy chases, -1 for none.
void RunEnemy(Entity& e, const EnemyParams& p, int32_t playerId, float dt);
void RunSpinner(Entity& e, const SpinnerParams& p, float dt);
void RunPlatform(Entity& e, float dt);
// Whether a jump may start: in Bullet mode a contact below the entity's
// body, otherwise its position y at most 0.1.
bool PlayerStandsOnSomething(const Entity& e);
// The enemy's quarry: the first enabled entity other than `self` whose script
// file name picks the player behaviour; -1 when there is none.
int32_t FindPlayerEntity(int32_t self);
