// psxrun's audio: headless, a mid-frame pump that catches the SPU up and drains its output
// ring; with --audio, the host audio output (SDL3 stream and resampling ring), paced by the
// device: each VBlank waits while the ring holds more than its target (real time from the start
// when there is no ring). Either way the drained frames can be kept for --wav.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Installs the pump (or opens the audio device); with keep set, every drained frame is kept
// for psxrun_audio_write_wav.
void psxrun_audio_start(bool keep, bool device);
// Per VBlank: notes the frame for the audio trace and, with the device, waits for it.
void psxrun_audio_vblank(uint64_t frame);
// With the device: prints the statistics line, lets the ring play out and closes the device.
void psxrun_audio_finish(void);
// Drains what is left and writes the kept frames as a 44.1 kHz 16-bit stereo WAV file.
int psxrun_audio_write_wav(const std::string &path, char *err, size_t err_size);
