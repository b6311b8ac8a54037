// The OpenXR bridge without a runtime behind it: the records, their checks, resets and
// sequences, and the two-slot overlay-surface store are whole; begin, view, quad and end need a
// runtime and answer 0.
#include "psx_openxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "psx_openxr_seam.h"

namespace {

PsxOpenXrStats s_stats;
PsxOpenXrInput s_input;
PsxOpenXrHands s_hands;
uint64_t s_hands_sequence;
PsxOpenXrSurface s_surfaces[2];
uint8_t *s_surface_pixels[2];
size_t s_surface_capacity[2];
uint32_t s_surface_mask;
double s_quad_distance;   // > 0: the open frame asked for a quad layer, which excludes surfaces

void hands_reset(void) {
    s_hands = PsxOpenXrHands{};
    s_hands.struct_size = sizeof(PsxOpenXrHands);
    s_hands.age_ms = 0xFFFFFFFFu;
    s_hands.sequence = ++s_hands_sequence;
}

bool finite_within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace

void psx_openxr_shutdown(void) {
    for (int i = 0; i < 2; i++) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
    }
    s_surface_mask = 0;
    s_stats.enabled = 0;
    s_quad_distance = 0;
    s_input = PsxOpenXrInput{};
    hands_reset();
}

int psx_openxr_enable(int enable) {
    psx_openxr_shutdown();
    s_stats = PsxOpenXrStats{};
    s_stats.stage = "not_compiled";
    return enable == 0 ? 1 : 0;
}

uint64_t psx_openxr_recenter(void) {
    hands_reset();
    return s_hands.sequence;
}

int psx_openxr_input(PsxOpenXrInput *out) {
    if (!out || out->struct_size != sizeof(PsxOpenXrInput)) return 0;
    const uint64_t next = s_input.sequence + 1;
    s_input = PsxOpenXrInput{};
    s_input.struct_size = sizeof(PsxOpenXrInput);
    s_input.sequence = next;
    hands_reset();
    *out = s_input;
    return 1;
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PsxOpenXrHands *out) {
    if (!out || out->struct_size != sizeof(PsxOpenXrHands)) return 0;
    *out = s_hands;
    out->struct_size = sizeof(PsxOpenXrHands);
    out->age_ms = 0xFFFFFFFFu;
    return 1;
}

void psx_openxr_stats(PsxOpenXrStats *out) {
    if (out) *out = s_stats;
}

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running ? 1 : 0;
}

// Kept for the blender's gate once a bridge with a runtime asks it.
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

int psx_openxr_surface_valid(const PsxOpenXrSurface *s) {
    if (!s || s->struct_size != sizeof(PsxOpenXrSurface) || s->index >= 2 || !s->pixels) return 0;
    if (s->width == 0 || s->width > 1024 || s->height == 0 || s->height > 1024 || s->flags >= 2) return 0;
    for (float p : s->position)
        if (!finite_within(p, 100.0f)) return 0;
    double length2 = 0;
    for (float q : s->orientation) {
        if (!std::isfinite(q)) return 0;
        length2 += (double)(q * q);
    }
    if (std::fabs(length2 - 1.0) > 0.01) return 0;
    for (float m : {s->width_m, s->height_m})
        if (!std::isfinite(m) || m < 0.001f || m > 2.0f) return 0;
    return 1;
}

int psx_openxr_surface(const PsxOpenXrSurface *s) {
    if (!psx_openxr_surface_valid(s)) return 0;
    if (!s_stats.tracking || !s_stats.frame_open || s_quad_distance > 0) return 0;
    const uint32_t i = s->index;
    const size_t size = (size_t)s->width * s->height * 4;
    if (s_surface_capacity[i] < size) {
        void *grown = std::realloc(s_surface_pixels[i], size);
        if (!grown) {
            s_stats.surface_failures++;
            return 0;
        }
        s_surface_pixels[i] = static_cast<uint8_t *>(grown);
        s_surface_capacity[i] = size;
    }
    std::memcpy(s_surface_pixels[i], s->pixels, size);
    s_surfaces[i] = *s;
    s_surfaces[i].pixels = s_surface_pixels[i];
    s_stats.surface_uploads++;
    s_surface_mask |= 1u << i;
    return 1;
}

int psx_openxr_surface_get(uint32_t index, PsxOpenXrSurface *out) {
    if (!out || index > 1 || !(s_surface_mask & (1u << index)) || !s_stats.frame_open || s_quad_distance > 0) return 0;
    *out = s_surfaces[index];
    return 1;
}

// The frame protocol needs a runtime, which this build does not have: no frame opens.
int psx_openxr_begin(uint32_t, uint32_t, double) { return 0; }
int psx_openxr_view(uint32_t, void *) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, PsxOpenXrCopyFn) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

void psx_openxr_set_status_for_test(const PsxOpenXrStats *status) { s_stats = status ? *status : PsxOpenXrStats{}; }
void psx_openxr_set_quad_for_test(double distance_m) { s_quad_distance = distance_m; }
