// Host enhancement requests: what the built-in plug-ins ask of the host for a session (CRT filter,
// image filtering, enhanced audio, rewind, internal resolution), the parsers of their option
// texts, the host's live appliers, and the plug-in interface's internal-resolution request. The
// host reads the record at session start and in its appliers. Main thread.
#pragma once
#include <cstdint>

// Fourteen words, all 0 after a reset; -1 where a value was not given.
struct PSXHostEnhRequests {
    struct {
        int requested, screen_kind, scanlines, strength_percent;  // 1 CRT, 2 Composite, 3 Trinitron
    } crt;
    struct {
        int requested, smoothing, texture_filter, fmv_filter;
    } image;
    struct {
        int requested;
    } audio;
    struct {
        int requested, depth, interval;  // snapshots, frames
    } rewind;
    struct {
        int requested, value;  // a preset value; 0: the host keeps its setting
    } resolution;
};
static_assert(sizeof(PSXHostEnhRequests) == 14 * sizeof(int), "fourteen words");

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength);
void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int depth, int interval);
void psx_host_enh_request_resolution(int value);
// The record copied (nothing for null).
void psx_host_enh_requests(PSXHostEnhRequests *out);

// The host's appliers, installed at start-up: 1 when one ran (the resolution's: and it answered
// nonzero), 0 without one.
void psx_host_enh_set_live_applier(void (*fn)(void));
int psx_host_enh_apply_live(void);
void psx_host_enh_set_resolution_applier(int (*fn)(int value));
int psx_host_enh_apply_resolution_live(int value);

// Option texts (null allowed), compared exactly; what they do not know gives the fallback.
int psx_host_enh_parse_screen_kind(const char *text);         // crt 1, composite 2, trinitron 3, else -1
int psx_host_enh_parse_tristate(const char *text);            // on 1, off 0, else -1
int psx_host_enh_parse_strength(const char *text);            // 1..100, else 50
int psx_host_enh_parse_smoothing(const char *text);           // smooth 1, sharp 0, else -1
int psx_host_enh_parse_texture_filter(const char *text);      // nearest 0, bilinear 1, xbr 3, else -1
int psx_host_enh_parse_fmv_filter(const char *text);          // nearest 0, bilinear 1, sharp 2, bicubic 3, else -1
int psx_host_enh_parse_rewind_depth(const char *text);        // 50, 100, 150, 200, else 50
int psx_host_enh_parse_rewind_interval(const char *text);     // 1, 4, 8, 12, else 15
int psx_host_enh_parse_internal_resolution(const char *text);  // "default" 0, a preset word, else -104 (4x)

// A plug-in's internal resolution in lines: 0 (none) or 120..8192 kept (1), others refused (0).
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
