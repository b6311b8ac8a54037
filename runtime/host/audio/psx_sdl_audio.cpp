// SDL3 audio stream wrapper.
#include "psx_sdl_audio.h"

#include <SDL3/SDL.h>

#include "psx_log.h"

namespace {

SDL_AudioStream *s_audio_stream;
PsxSdlAudioFeed s_audio_callback;
void *s_audio_userdata;

}  // namespace

// Runs on SDL's audio thread with the stream locked.
static void psx_sdl3_audio_feed(void *, SDL_AudioStream *stream, int additional, int) {
    alignas(16) uint8_t chunk[16384];
    while (s_audio_callback && additional > 0) {
        int n = additional < (int)sizeof chunk ? additional : (int)sizeof chunk;
        n = (n + 3) & ~3;
        if (n > (int)sizeof chunk) n = (int)sizeof chunk;
        s_audio_callback(s_audio_userdata, chunk, n);
        if (!SDL_PutAudioStreamData(stream, chunk, n)) break;
        additional -= n;
    }
}

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *wanted, PsxSdlAudioSpec *obtained) {
    if (s_audio_stream || !wanted) return 0;
    SDL_AudioSpec spec;
    spec.format = (SDL_AudioFormat)wanted->format;
    spec.channels = wanted->channels;
    spec.freq = wanted->freq;
    s_audio_callback = wanted->callback;
    s_audio_userdata = wanted->userdata;
    if (wanted->samples) {
        // The device buffer, in sample frames, is asked for through SDL's hint.
        char frames[16];
        SDL_snprintf(frames, sizeof frames, "%u", (unsigned)wanted->samples);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, frames);
    }
    s_audio_stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                               wanted->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
    if (!s_audio_stream) {
        psx_log_line(nullptr, "audio", "WARNING: cannot open the playback device: %s", SDL_GetError());
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    if (obtained) {
        *obtained = PsxSdlAudioSpec{};
        obtained->freq = wanted->freq;
        obtained->format = wanted->format;
        obtained->channels = wanted->channels;
        obtained->samples = wanted->samples;
    }
    const SDL_AudioDeviceID id = SDL_GetAudioStreamDevice(s_audio_stream);
    return id ? (uint32_t)id : 1;
}

int psx_sdl_audio_resume(uint32_t, int) {
    if (!s_audio_stream || !SDL_ResumeAudioStreamDevice(s_audio_stream)) return -1;
    return 0;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (!s_audio_stream) return;
    if (paused) SDL_PauseAudioStreamDevice(s_audio_stream);
    else SDL_ResumeAudioStreamDevice(s_audio_stream);
}

void psx_sdl_audio_close(uint32_t) {
    if (s_audio_stream) SDL_DestroyAudioStream(s_audio_stream);
    s_audio_stream = nullptr;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
    if (s_audio_stream) SDL_ClearAudioStream(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(void) {
    if (!s_audio_stream) return 0;
    const int q = SDL_GetAudioStreamQueued(s_audio_stream);
    return q > 0 ? (uint32_t)q : 0;
}

int psx_sdl_audio_queue(uint32_t, const void *data, uint32_t length) {
    if (!s_audio_stream || !SDL_PutAudioStreamData(s_audio_stream, data, (int)length)) return -1;
    return 0;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_audio_stream) SDL_LockAudioStream(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio_stream) SDL_UnlockAudioStream(s_audio_stream);
}

int psx_sdl_audio_device_format(int *rate, int *format, int *channels, int *buffer_frames) {
    if (!s_audio_stream) return 0;
    SDL_AudioSpec spec;
    int frames = 0;
    if (!SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(s_audio_stream), &spec, &frames)) return 0;
    if (rate) *rate = spec.freq;
    if (format) *format = (int)spec.format;
    if (channels) *channels = spec.channels;
    if (buffer_frames) *buffer_frames = frames;
    return 1;
}
