#pragma once
// Audio: positional playback of uncompressed WAV clips during play. Each
// entity with an audio source gets one source, made the first time play
// updates it; clips are decoded once and shared by their stored path text.
// The listener is whoever the caller says (the editor camera in the editor,
// the game camera in a built game). Every call does nothing while the device
// is closed. Main thread only; the library calls go through g_audioApi.
//
//   g_audioDev g_audioCtx       the device and its context (null: audio off)
//   g_audioClips                stored clip path text -> buffer
//   AudioInit()                 the loading step: device, context, distance model
//   AudioLoadClip(path)         the clip's buffer, 0 on failure (remembered, not retried)
//   AudioUpdate(eye, target)    one play frame: listener, then the sources in scene order
//   AudioPauseSources / AudioResumeSources   play paused / resumed
//   AudioReleaseSources(dropClips)           Stop, scene replace: every source deleted
//   AudioShutdown()             sources, buffers, context, device (at exit)
//   ListenerOrientation         "at" and "up" for an eye and target
//   AudioPlayEntity AudioStopEntity           a script's play() and stop()
//   AudioSourceFor AudioSourceCount           the per-entity table (tests, benchmarks)

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "editor/legacy/platform/AudioDevice.h"
#include "editor/legacy/scene/Entity.h"

extern ALCdevice* g_audioDev;
extern ALCcontext* g_audioCtx;
extern std::unordered_map<std::string, ALuint> g_audioClips;

// Clips larger than this are refused rather than read.
constexpr uint64_t kMaxAudioClipBytes = 256ull << 20;

void AudioInit();
// The path is resolved through the project (ResolveProjectAssetPath); the
// text as stored is the cache key.
ALuint AudioLoadClip(const char* path);
void AudioUpdate(const Vec3& eye, const Vec3& target);
void AudioPauseSources();
void AudioResumeSources();
// Stops and deletes every entity's source; with dropClips the decoded clips
// go too (a scene or project change: the same text may name another file).
void AudioReleaseSources(bool dropClips);
void AudioShutdown();

// at = the unit direction from eye to target ((0, 0, -1) when they meet or
// are not finite), up = (0, 1, 0), or along z when at is vertical.
void ListenerOrientation(const Vec3& eye, const Vec3& target, float out[6]);

// Starts (from the beginning) or stops the entity's clip, making its source
// when it has none yet. Play is false when there is nothing to play (no
// device, no clip, a clip that does not load).
bool AudioPlayEntity(const Entity& e);
void AudioStopEntity(int32_t entityId);

// The source of an entity, 0 when it has none.
ALuint AudioSourceFor(int32_t entityId);
size_t AudioSourceCount();
