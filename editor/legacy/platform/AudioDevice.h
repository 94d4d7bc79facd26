#pragma once
// The audio library calls the audio unit makes, as one table of function
// pointers: OpenAL Soft unless something else is installed. Tests put a fake
// here to watch the bookkeeping, or a loopback device to render the mix
// themselves. Main thread only.
//
//   AudioApi          device, context, buffers, sources, listener, errors
//   OpenAlSoftApi()   the table of the real library
//   g_audioApi        the table in use

#include <AL/al.h>
#include <AL/alc.h>

struct AudioApi {
    ALCdevice* (*openDevice)(const ALCchar* name) = nullptr;
    ALCboolean (*closeDevice)(ALCdevice* device) = nullptr;
    ALCcontext* (*createContext)(ALCdevice* device, const ALCint* attributes) = nullptr;
    ALCboolean (*makeContextCurrent)(ALCcontext* context) = nullptr;
    void (*destroyContext)(ALCcontext* context) = nullptr;

    ALenum (*getError)() = nullptr;
    void (*distanceModel)(ALenum model) = nullptr;
    void (*genBuffers)(ALsizei n, ALuint* buffers) = nullptr;
    void (*deleteBuffers)(ALsizei n, const ALuint* buffers) = nullptr;
    void (*bufferData)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei freq) = nullptr;
    void (*genSources)(ALsizei n, ALuint* sources) = nullptr;
    void (*deleteSources)(ALsizei n, const ALuint* sources) = nullptr;
    ALboolean (*isSource)(ALuint source) = nullptr;
    void (*sourcei)(ALuint source, ALenum param, ALint value) = nullptr;
    void (*sourcef)(ALuint source, ALenum param, ALfloat value) = nullptr;
    void (*source3f)(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z) = nullptr;
    void (*getSourcei)(ALuint source, ALenum param, ALint* value) = nullptr;
    void (*sourcePlay)(ALuint source) = nullptr;
    void (*sourcePause)(ALuint source) = nullptr;
    void (*sourceStop)(ALuint source) = nullptr;
    void (*listener3f)(ALenum param, ALfloat x, ALfloat y, ALfloat z) = nullptr;
    void (*listenerfv)(ALenum param, const ALfloat* values) = nullptr;
};

AudioApi OpenAlSoftApi();

extern AudioApi g_audioApi;
