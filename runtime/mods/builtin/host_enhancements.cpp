// The host enhancement requests the built-in plug-ins make, their option parsers, the host's live
// appliers and the plug-in interface's internal-resolution request. Main thread.
#include "host_enhancements.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime_config.h"

namespace {

PSXHostEnhRequests s_req{};
void (*s_applier)(void) = nullptr;
int (*s_resolution_applier)(int) = nullptr;
uint32_t s_requested_lines = 0;

bool same(const char *text, const char *word) { return text && std::strcmp(text, word) == 0; }

// The whole text as a base-10 number (strtol's rules for blanks and a sign).
bool whole_number(const char *text, long &out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || errno == ERANGE) return false;
    out = v;
    return true;
}

int word_value(const char *text, const char *const *words, const int *values, int count, int fallback) {
    for (int i = 0; i < count; i++)
        if (same(text, words[i])) return values[i];
    return fallback;
}

int listed_number(const char *text, const int *allowed, int count, int fallback) {
    long v = 0;
    if (!whole_number(text, v)) return fallback;
    for (int i = 0; i < count; i++)
        if (v == allowed[i]) return allowed[i];
    return fallback;
}

}  // namespace

void psx_host_enh_reset(void) { s_req = PSXHostEnhRequests{}; }

void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength) {
    s_req.crt = {1, screen_kind, scanlines, strength};
}

void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter) {
    s_req.image = {1, smoothing, texture_filter, fmv_filter};
}

void psx_host_enh_request_audio(void) { s_req.audio.requested = 1; }

void psx_host_enh_request_rewind(int depth, int interval) { s_req.rewind = {1, depth, interval}; }

void psx_host_enh_request_resolution(int value) { s_req.resolution = {1, value}; }

void psx_host_enh_requests(PSXHostEnhRequests *out) {
    if (out) *out = s_req;
}

void psx_host_enh_set_live_applier(void (*fn)(void)) { s_applier = fn; }

int psx_host_enh_apply_live(void) {
    if (!s_applier) return 0;
    s_applier();
    return 1;
}

void psx_host_enh_set_resolution_applier(int (*fn)(int value)) { s_resolution_applier = fn; }

int psx_host_enh_apply_resolution_live(int value) { return s_resolution_applier && s_resolution_applier(value) ? 1 : 0; }

int psx_host_enh_parse_screen_kind(const char *text) {
    static const char *const words[] = {"crt", "composite", "trinitron"};
    static const int values[] = {1, 2, 3};
    return word_value(text, words, values, 3, -1);
}

int psx_host_enh_parse_tristate(const char *text) {
    static const char *const words[] = {"on", "off"};
    static const int values[] = {1, 0};
    return word_value(text, words, values, 2, -1);
}

int psx_host_enh_parse_strength(const char *text) {
    long v = 0;
    return whole_number(text, v) && v >= 1 && v <= 100 ? (int)v : 50;
}

int psx_host_enh_parse_smoothing(const char *text) {
    static const char *const words[] = {"smooth", "sharp"};
    static const int values[] = {1, 0};
    return word_value(text, words, values, 2, -1);
}

int psx_host_enh_parse_texture_filter(const char *text) {
    static const char *const words[] = {"nearest", "bilinear", "xbr"};
    static const int values[] = {0, 1, 3};
    return word_value(text, words, values, 3, -1);
}

int psx_host_enh_parse_fmv_filter(const char *text) {
    static const char *const words[] = {"nearest", "bilinear", "sharp", "bicubic"};
    static const int values[] = {0, 1, 2, 3};
    return word_value(text, words, values, 4, -1);
}

int psx_host_enh_parse_rewind_depth(const char *text) {
    static const int allowed[] = {50, 100, 150, 200};
    return listed_number(text, allowed, 4, 50);
}

int psx_host_enh_parse_rewind_interval(const char *text) {
    static const int allowed[] = {1, 4, 8, 12};
    return listed_number(text, allowed, 4, 15);
}

int psx_host_enh_parse_internal_resolution(const char *text) {
    if (same(text, "default")) return 0;
    for (const PSXZorvekV4::PsxIrPreset &p : PSXZorvekV4::k_psx_ir_presets)
        if (same(text, p.key)) return p.code;
    return -104;
}

// Kept for plug-ins that pick a resolution of their own (offered; none of this program's does).
int psx_mod_set_internal_resolution(uint32_t lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_requested_lines = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return s_requested_lines; }

void psx_mod_internal_resolution_reset(void) { s_requested_lines = 0; }
