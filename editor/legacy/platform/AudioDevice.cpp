/*
 * Fills an AudioApi table with the OpenAL Soft entry points and makes it the table in use, so
 * every call made through g_audioApi reaches the real library until another table is assigned.
 */
#include "editor/legacy/platform/AudioDevice.h"

AudioApi OpenAlSoftApi() {
    AudioApi api;
    api.openDevice = alcOpenDevice;
    api.closeDevice = alcCloseDevice;
    api.createContext = alcCreateContext;
    api.makeContextCurrent = alcMakeContextCurrent;
    api.destroyContext = alcDestroyContext;
    api.getError = alGetError;
    api.distanceModel = alDistanceModel;
    api.genBuffers = alGenBuffers;
    api.deleteBuffers = alDeleteBuffers;
    api.bufferData = alBufferData;
    api.genSources = alGenSources;
    api.deleteSources = alDeleteSources;
    api.isSource = alIsSource;
    api.sourcei = alSourcei;
    api.sourcef = alSourcef;
    api.source3f = alSource3f;
    api.getSourcei = alGetSourcei;
    api.sourcePlay = alSourcePlay;
    api.sourcePause = alSourcePause;
    api.sourceStop = alSourceStop;
    api.listener3f = alListener3f;
    api.listenerfv = alListenerfv;
    return api;
}

// Set during dynamic initialization, so static initializers in other files must not rely on the
// table being filled yet.
AudioApi g_audioApi = OpenAlSoftApi();
