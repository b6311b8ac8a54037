// Exact NCLIP: the back-face test from precise vertices, its latches for the widescreen
// engine's culling sites, and statistics per function and per site.
#pragma once
#include <cstdint>

#include "gte.h"

struct GteNclipStatSlot {
    uint32_t key, count, second, third, frame;
};

void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
int gte_nclip_native_wide_sign(int32_t mac0, int32_t *sign);
int gte_nclip_native_wide_previous_sign(int32_t mac0, int32_t *sign);
int gte_nclip_zero_positive(int32_t mac0, uint32_t site);
int gte_nclip_exact_sign(int32_t mac0, uint32_t site);
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
int gte_nclip_func_stats(GteNclipStatSlot *out, int capacity);
int gte_nclip_site_stats(GteNclipStatSlot *out, int capacity);
void gte_nclip_stats_reset(void);

// GTE side: latch upkeep and the NCLIP command's MAC0 after the precise paths.
void gte_nclip_clear_latches(void);
void gte_nclip_clear_zero_safe(void);
int32_t gte_nclip_exact_adjust(const PSXZorvek::GTE::GTEState *g, int32_t mac0);
// The same on the context's screen words (SXY0-2, SZ0-3, H), read only by the precise paths.
int32_t gte_nclip_exact_adjust_words(const CPUState *cpu, int32_t mac0);
