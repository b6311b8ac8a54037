// The process's one SDL3 audio stream on the default playback device. With a feed callback the
// stream pulls from it on SDL's audio thread (under the stream lock, which is the audio lock);
// without one the host queues data itself. The device arguments are accepted and ignored.
#pragma once
#include <cstdint>

extern "C" {

typedef void (*PsxSdlAudioFeed)(void *userdata, uint8_t *buffer, int length);

struct PsxSdlAudioSpec {
    int freq;
    int format;  // SDL's format code (0x8010: signed 16-bit little-endian)
    uint8_t channels;
    uint8_t zero;
    uint16_t samples;
    PsxSdlAudioFeed callback;
    void *userdata;
};

// The SDL device id, or 0 when a stream is already open, wanted is null or SDL refuses.
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *wanted, PsxSdlAudioSpec *obtained);
int psx_sdl_audio_resume(uint32_t device, int rate);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t length);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
// The opened device's own rate, format, channels and buffer size in frames (for measuring what
// reached it); 0 when closed.
int psx_sdl_audio_device_format(int *rate, int *format, int *channels, int *buffer_frames);
}
