// Instruction cache tags and refill charges.
#include "psx_icache.h"

#include <cstring>

#include "psx_env.h"
#include "psx_translated_helpers.h"

extern "C" {
constinit PsxICache g_psx_icache{};
}

namespace {
int s_icache_env = -1;
uint32_t s_icache_shadow_entry[PSX_ICACHE_ENTRIES];
uint32_t s_icache_shadow_live[PSX_ICACHE_ENTRIES];
int s_icache_shadow_state = 0;

bool model_on() {
    if (g_psx_icache.active < 0) g_psx_icache.active = (int32_t)psx_icache_enabled();
    return g_psx_icache.active > 0;
}

// During a load/store replay the tags only move while the shadow replays.
bool replay_blocks() { return g_ls_replay_active && s_icache_shadow_state != 2; }

uint32_t fetch(CPUState *ctx, uint32_t pc) {
    if (replay_blocks() || !model_on()) return 0;
    uint32_t idx = (pc >> 2) & (PSX_ICACHE_ENTRIES - 1);
    if (g_psx_icache.tv[idx] == pc) return 0;
    ctx->load_delay[ctx->load_delay_index & 0x1F] = 0;
    ctx->load_delay_index = 0;
    uint32_t cost;
    if (pc > 0x9FFFFFFFu) {
        cost = PSX_ICACHE_UNCACHED_FETCH;
    } else {
        uint32_t line = pc & ~0xFu;
        uint32_t first = idx & ~3u;
        uint32_t w = (pc >> 2) & 3;
        g_psx_icache.tag_writes++;
        for (uint32_t k = 0; k < 4; k++) g_psx_icache.tv[first + k] = (line + 4 * k) | 2u;
        for (uint32_t k = w; k < 4; k++) g_psx_icache.tv[first + k] &= ~2u;
        cost = 7 - w;
    }
    uint32_t n = cost;
    if (g_psx_gcs_recip_q16 != 0x10000) n = psx_helper_scale(cost);
    if (n) {
        // The pending batch goes in first: charged on its own, the refill could pass the
        // deadline while the count still lags behind the batch.
        psx_cyc_batch_flush();
        psx_helper_charge_rule(n);
    }
    return cost;
}
}  // namespace

uint32_t psx_icache_enabled(void) {
    if (s_icache_env < 0) s_icache_env = psx_env_text("PSX_ICACHE", "")[0] == '0' ? 0 : 1;
    return (uint32_t)s_icache_env;
}

void psx_icache_reset(void) {
    g_psx_icache.active = (int32_t)psx_icache_enabled();
    for (uint32_t &e : g_psx_icache.tv) e = PSX_ICACHE_NEVER_FILLED;
    g_psx_icache.tag_writes++;
}

uint32_t psx_icache_fetch(CPUState *ctx, uint32_t pc) { return fetch(ctx, pc); }
void psx_icache_fetch_miss(CPUState *ctx, uint32_t pc) { fetch(ctx, pc); }
uint32_t psx_icache_fetch_fn(CPUState *ctx, uint32_t pc) { return fetch(ctx, pc); }

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
    if (replay_blocks() || !model_on()) return;
    if (!(cache_ctrl & 0x800u) || !(cache_ctrl & 7u)) return;
    uint32_t line = address & ~0xFu;
    uint32_t first = (address >> 2) & (PSX_ICACHE_ENTRIES - 1) & ~3u;
    uint32_t valid = 0;
    g_psx_icache.tag_writes++;
    if (cache_ctrl & 4u) valid = (value << (8 * (address & 3))) & 0xFu;
    for (uint32_t k = 0; k < 4; k++)
        g_psx_icache.tv[first + k] = (line + 4 * k) | (((valid >> k) & 1u) ? 0u : 2u);
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != 0) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache.tv, sizeof g_psx_icache.tv);
    s_icache_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != 1) return 0;
    std::memcpy(s_icache_shadow_live, g_psx_icache.tv, sizeof g_psx_icache.tv);
    std::memcpy(g_psx_icache.tv, s_icache_shadow_entry, sizeof g_psx_icache.tv);
    g_psx_icache.tag_writes++;
    s_icache_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != 2) return;
    std::memcpy(g_psx_icache.tv, s_icache_shadow_live, sizeof g_psx_icache.tv);
    g_psx_icache.tag_writes++;
    s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == 2) {
        std::memcpy(g_psx_icache.tv, s_icache_shadow_live, sizeof g_psx_icache.tv);
        g_psx_icache.tag_writes++;
    }
    s_icache_shadow_state = 0;
}

int psx_icache_shadow_state(void) { return s_icache_shadow_state; }

void psx_icache_test_reset_env(void) {
    s_icache_env = -1;
    g_psx_icache.active = -1;
}
