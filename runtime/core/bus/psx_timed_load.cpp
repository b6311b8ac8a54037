// Timed loads and wait states.
#include "psx_timed_load.h"

#include <cstdlib>
#include <string>

#include "psx_env.h"
#include "psx_loadstore.h"
#include "psx_translated_helpers.h"

extern "C" {
// Charges guest cycles for loads, keeps the load-delay fields of CPUState up to date and then
// performs the read. A timed load first settles the load still pending, works out its own wait
// from address and width, charges it and becomes the pending load itself. The switches start at
// -1, are read from the environment on first use and then stay cached until the test reset.
int g_psx_load_delay = -1;
int g_psx_poll_proof = -1;
}

namespace {
int s_mw = -1;   // per-device I/O waits, -1 until read

int mmio_wait_on() {
    // Text starting with '0' turns the waits off; other text leaves them on.
    if (s_mw < 0) s_mw = psx_env_text("PSX_MMIO_WAIT", "")[0] == '0' ? 0 : 1;
    return s_mw;
}

int poll_proof() {
    if (g_psx_poll_proof < 0) {
        int v = std::atoi(psx_env_text("PSX_POLL_PROOF", "").c_str());
        // Negative or non-numeric text gives 0, which means no extra charge and also stops the
        // variable from being read again.
        g_psx_poll_proof = v > 0 ? v : 0;
    }
    return g_psx_poll_proof;
}

// Tests bits 23 to 28 and ignores the top three, so 0x00012340, 0x80012340 and 0xA0012340 all
// pass. in_scratchpad, by contrast, needs those three bits already stripped.
bool in_main_ram(uint32_t address) { return (address & 0x1F800000u) == 0; }
bool in_scratchpad(uint32_t phys) { return phys >= 0x1F800000u && phys <= 0x1F8003FFu; }

// Charged at once, as the block charge is: scaled, with the batch folded in.
void charge_now(uint32_t n) { psx_cpu_charge(n); }

void charge_poll_proof(uint32_t address) {
    if (in_main_ram(address) && !g_ls_replay_active) {
        int pp = poll_proof();
        if (pp > 0) charge_now((uint32_t)pp);
    }
}

// Steps 1-7 of a timed load; returns nothing to read when the model is off (the caller reads).
void timed_load_account(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask, PsxLoadWidth w) {
    psx_helper_fetch(ctx);
    psx_helper_clear_sources(ctx, src_mask);
    // Register number 0x20 means no load is pending, so load_delay needs a slot beyond the 32
    // registers.
    uint32_t x = ctx->pending_load_reg > 0x20 ? 0x20 : ctx->pending_load_reg;
    // A new load into the same register supersedes the pending one, whose latency then goes to
    // slot 0.
    if (x == dest) x = 0;
    ctx->load_delay[x] = (uint8_t)ctx->pending_load_latency;
    ctx->last_load_reg = (uint8_t)x;
    ctx->pending_load_reg = 0x20;
    // A load straight after another drops the earlier latency: with x 5 and index 0, slot 5 was
    // filled above and is zeroed here. With x 0x20 the slot named by load_delay_index is cleared
    // instead.
    ctx->load_delay[((x & 0x1F) | ctx->load_delay_index) & 0x1F] = 0;
    ctx->load_delay_index = 0;
    // Scratchpad loads become pending with latency 0 and skip both the wait and the poll charge.
    if (in_scratchpad(address & 0x1FFFFFFFu)) {
        ctx->pending_load_latency = 0;
        ctx->pending_load_reg = (uint8_t)(dest & 0x1F);
        return;
    }
    uint32_t wait = psx_timed_load_wait(address, w);
    ctx->pending_load_latency = wait;
    // Two more cycles apply when no load was pending: a wait of 5 costs 7 then, but 5 right behind
    // another load.
    charge_now((x & 0x20) ? wait + 2 : wait);
    ctx->pending_load_reg = (uint8_t)(dest & 0x1F);
    charge_poll_proof(address);
}

bool byte_direct(uint32_t address) {
    // The array is read directly only while none of these modes is active. The upper address limit
    // is needed because in_main_ram ignores the top bits and would accept 0xC0000000.
    return !g_ls_mode && !g_ls_replay_active && g_dma_exec_depth <= 0 && address <= 0xBFFFFFFFu &&
           !g_ds_recording && !g_ram_read_watch_active && in_main_ram(address) && g_psx_ram;
}
}  // namespace

uint32_t psx_timed_load_wait(uint32_t address, PsxLoadWidth width) {
    struct Waits { uint8_t w[4]; };
    // Columns are indexed by PsxLoadWidth, so their order must follow that enum.
    static const Waits kRam = {{5, 5, 5, 4}}, kFlat = {{2, 2, 2, 1}}, kSpu = {{38, 18, 18, 37}},
                       kCd = {{26, 14, 8, 25}}, kDev = {{3, 3, 3, 2}};
    uint32_t p = address & 0x1FFFFFFFu;
    const Waits *t = &kFlat;
    if (in_main_ram(address)) t = &kRam;
    else if (in_scratchpad(p)) return 0;
    else if (p >= 0x1FC00000u && p <= 0x1FC7FFFFu) t = &kFlat;
    else if (p >= 0x1F000000u && p <= 0x1F7FFFFFu) t = &kFlat;
    else if (p >= 0x1F801000u && p <= 0x1F802FFFu) {
        // I/O addresses that match no range below keep kFlat, for example 0x1F801828, which lies
        // just past the last kDev range in the 0x1F8018xx block.
        if (!mmio_wait_on()) t = &kFlat;
        else if (p >= 0x1F801C00u && p <= 0x1F801FFFu) t = &kSpu;
        else if (p >= 0x1F801800u && p <= 0x1F80180Fu) t = &kCd;
        else if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u)) t = &kDev;
        else if (p <= 0x1F801023u || (p >= 0x1F801040u && p <= 0x1F80105Fu) ||
                 (p >= 0x1F801070u && p <= 0x1F801077u) || (p >= 0x1F801080u && p <= 0x1F80113Fu))
            t = &kDev;
    }
    return t->w[width];
}

int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) g_psx_load_delay = psx_env_text("PSX_LOAD_DELAY", "")[0] == '0' ? 0 : 1;
    return g_psx_load_delay;
}

uint32_t psx_cyc_load_word_slow(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask) {
    if (psx_load_delay_enabled()) timed_load_account(ctx, address, dest, src_mask, PSX_LOAD_WORD);
    return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask) {
    if (psx_load_delay_enabled()) timed_load_account(ctx, address, dest, src_mask, PSX_LOAD_HALF);
    return psx_read_half(address);
}

uint32_t psx_cyc_load_byte(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask) {
    if (psx_load_delay_enabled()) timed_load_account(ctx, address, dest, src_mask, PSX_LOAD_BYTE);
    if (byte_direct(address)) return g_psx_ram[address & 0x1FFFFFFFu & g_psx_ram_mask];
    return psx_read_byte(address);
}

// Accounts for a word load without touching memory, for callers that supply the value themselves.
void psx_cyc_load_word_timing_only(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask) {
    if (psx_load_delay_enabled()) timed_load_account(ctx, address, dest, src_mask, PSX_LOAD_WORD);
}

uint32_t psx_cyc_lwc2_read(CPUState *ctx, uint32_t address) {
    ctx->load_delay[ctx->load_delay_index & 0x1F] = 0;
    ctx->load_delay_index = 0;
    if (in_scratchpad(address & 0x1FFFFFFFu)) {
        ctx->pending_load_reg = 0x20;
        ctx->pending_load_latency = 0;
    } else {
        uint32_t wait = psx_timed_load_wait(address, PSX_LOAD_LWC2);
        ctx->pending_load_latency = wait;
        charge_now((ctx->last_load_reg & 0x20) ? wait + 2 : wait);
        // The loaded word goes to no general register, so none is left pending.
        ctx->pending_load_reg = 0x20;
        charge_poll_proof(address);
    }
    if (byte_direct(address)) {
        uint32_t off = address & 0x1FFFFFFFu & g_psx_ram_mask;
        // The word must end inside RAM: with a mask of 0x1FFFFF the last offset allowed is
        // 0x1FFFFC.
        if (off <= g_psx_ram_mask - 3) return psx_helper_ram_word(off);
    }
    return psx_read_word(address);
}

void psx_timed_load_test_reset_env(void) {
    g_psx_load_delay = -1;
    s_mw = -1;
    g_psx_poll_proof = -1;
}
