// Determinism self-check: a window snapshots the machine at a safe point, records the pads
// and the state digests of `span` frames, then reloads the snapshot for warm-up and three
// counted replays, comparing each replay's digests with the previous run frame by frame.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_state.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "gpu.h"
#include "netplay_digests.h"
#include "overlay_loader.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_hle_threads.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_net_pad.h"
#include "psx_netplay_facts.h"
#include "psx_run_loop.h"
#include "psx_selfcheck.h"
#include "savestate.h"
#include "spu.h"
#include "savestate_internal.h"

namespace {

constexpr uint32_t kMaxSpan = 120;

struct Frame {
    PsxNetPad pads[8];
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    NetplaySioDigestParts sio;
};

uint32_t s_phase = 0;   // 0 off, 1 idle, 2 armed, 3 recording, 4 reload pending, 5 replaying
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75;
int s_fault = 0, s_mash = 0;
uint32_t s_mash_rng = 12648430;
uint32_t s_boundary = 0, s_next_window = 900, s_arm_deadline = 0;
uint32_t s_window_no = 0, s_windows_pass = 0, s_windows_fail = 0;
CPUState *s_cpu = nullptr;
uint32_t s_bios_checksum = 0, s_entry_pc = 0;
uint8_t *s_blob = nullptr;
size_t s_blob_len = 0;
uint32_t s_snap_boundary = 0, s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;
PsxNetPad s_staged[8];
Frame s_rec[kMaxSpan], s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32];
uint64_t s_r1_cyc[kMaxSpan];
uint32_t s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];
uint32_t s_replay_idx = 0, s_pass = 0, s_prime_left = 0;
bool s_warming = false, s_load_after_present = false;
uint32_t s_drift = 0, s_drift_first_idx = 0;
char s_drift_parts[128];
uint32_t s_cold_mismatches = 0, s_cold_first_idx = 0, s_mismatches = 0, s_first_bad_idx = 0;
Frame s_post_load_r1;
uint32_t s_post_load_r1_gpr[32], s_post_load_r1_pc = 0;
uint64_t s_post_load_r1_cyc = 0, s_post_load_r1_host_frame = 0;
bool s_post_load_r1_valid = false;
uint16_t s_mash_word = 0xFFFF;
uint32_t s_mash_hold_left = 0, s_mash_edges = 0;
int64_t s_mash_latched_boundary = -1;
const uint16_t sc_mash_bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                   0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
void (*s_resume)(uint32_t pc) = nullptr;

void line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

uint32_t env_u32(const char *name, uint32_t def, uint32_t lo, uint32_t hi) {
    std::string t = psx_env_text(name, "");
    if (t.empty()) return def;
    if (t[0] == '-') return hi;
    unsigned long v = std::strtoul(t.c_str(), nullptr, 10);
    return v < lo ? lo : v > hi ? hi : (uint32_t)v;
}

bool env_on(const char *name) {
    std::string t = psx_env_text(name, "");
    return !t.empty() && std::strtoul(t.c_str(), nullptr, 10) != 0;
}

void record(Frame &f, const CPUState *cpu) {
    static CPUState copy;
    copy = *cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &f.core);
    f.av = netplay_av_digest();
    f.aux = netplay_aux_digest();
    f.cd = netplay_cdrom_digest();
    f.spad = netplay_spad_digest();
    f.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&f.sio);
}

int diff_parts(const Frame &a, const Frame &b, char *text) {
    struct { const char *name; uint32_t x, y; } f[] = {
        {"cpu", a.core.cpu, b.core.cpu}, {"clk", a.core.clk, b.core.clk}, {"tim", a.core.tim, b.core.tim},
        {"ram", a.core.ram, b.core.ram}, {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
        {"aux", a.aux, b.aux}, {"cd", a.cd, b.cd}, {"spad", a.spad, b.spad}, {"dma", a.dma, b.dma},
        {"sioR", a.sio.regs, b.sio.regs}, {"sioP", a.sio.pads, b.sio.pads}, {"sioM", a.sio.card, b.sio.card},
        {"sioT", a.sio.pacing, b.sio.pacing}};
    int n = 0;
    text[0] = 0;
    for (auto &e : f) {
        if (e.x == e.y) continue;
        size_t len = std::strlen(text);
        std::snprintf(text + len, 128 - len, "%s%s", n ? "," : "", e.name);
        n++;
    }
    return n;
}

void dump_gpr_diff(const uint32_t *saved, const CPUState *cpu, const char *tag) {
    char list[512] = "";
    int n = 0;
    const char *suffix = "";
    for (int r = 0; r < 32; r++) {
        if (saved[r] == cpu->gpr[r]) continue;
        if (n == 12) {
            suffix = " ...";
            break;
        }
        size_t len = std::strlen(list);
        std::snprintf(list + len, sizeof list - len, "%sr%d=%08x/%08x", n ? " " : "", r, saved[r], cpu->gpr[r]);
        n++;
    }
    line("psxzorvek: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? list : "(none)", suffix);
}

void end_window(void) {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
    overlay_loader_set_load_freeze(0);
    s_load_after_present = false;
    s_warming = false;
    s_phase = 1;
    s_next_window = s_boundary + s_interval;
}

void abort_window(const char *why) {
    line("psxzorvek: selfcheck win#%u aborted (%s)\n", s_window_no, why);
    end_window();
}

void schedule_reload(void) {
    s_phase = 4;
    s_load_after_present = true;
    s_arm_deadline = s_boundary + 10;
}

bool pc_ok(uint32_t pc) {
    if (!psx_is_dispatchable(pc) || (pc & 3u) || (pc & ~0x80u) == 0x80000000u || pc == 0xBFC00180u) return false;
    return (pc & 0xFFF00000u) == 0xBFC00000u || ((pc & 0x1FFFF000u) != 0 && (pc & 0x1FFFFFFFu) < g_psx_ram_size);
}

void take_snapshot(CPUState *cpu, uint32_t pc) {
    uint32_t c[5] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    uint32_t chosen = 0;
    for (uint32_t v : c)
        if (pc_ok(v)) {
            chosen = v;
            break;
        }
    if (!chosen) return;
    static CPUState copy;
    copy = *cpu;
    copy.pc = chosen;
    std::free(s_blob);
    s_blob = nullptr;
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len)) {
        abort_window("snap save failed");
        return;
    }
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = psx_frame_count();
    s_phase = 3;
    line("psxzorvek: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", s_window_no,
         s_boundary, chosen, s_blob_len, s_span, s_snap_csv, (unsigned long long)s_snap_host_frame,
         chosen != pc ? " (picked)" : "");
}

void do_load(CPUState *cpu, const char *via) {
    s_load_after_present = false;
    PsxKernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    line("psxzorvek: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x irq_chk_pc=%08x "
         "irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d "
         "ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
         s_window_no, s_warming ? 0 : (int)s_pass + 1, via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
         psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
         (unsigned long long)psx_interrupt_total_checks(), psx_interrupt_fast_maintenance(), (unsigned)g_dirty_guards.code_gen,
         (unsigned long long)g_guest_store_count, (unsigned long long)g_exc.irqctx_seq, (int)g_ls_suppress_record, (int)g_ls_mode,
         (int)g_psx_idle_skip_enabled, overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
         (unsigned long long)kb.verified, (unsigned long long)kb.mismatched);
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
        abort_window("snap load failed");
        return;
    }
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(s_snap_csv);
    psx_frame_count_set(s_snap_host_frame);
    spu_cd_audio_reset();
    savestate_tell_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    s_cpu = cpu;
    s_phase = 5;
    if (s_warming) {
        line("psxzorvek: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, cpu->pc, s_span, via);
    } else {
        if (s_pass == 0) {
            s_drift = s_drift_first_idx = s_cold_mismatches = s_cold_first_idx = s_mismatches = s_first_bad_idx = 0;
            s_drift_parts[0] = 0;
            s_post_load_r1_valid = false;
        }
        s_pass++;
        Frame now{};
        record(now, cpu);
        if (s_pass == 1) {
            s_post_load_r1 = now;
            std::memcpy(s_post_load_r1_gpr, cpu->gpr, sizeof s_post_load_r1_gpr);
            s_post_load_r1_pc = cpu->pc;
            s_post_load_r1_cyc = psx_cycle_count;
            s_post_load_r1_host_frame = psx_frame_count();
            s_post_load_r1_valid = true;
            line("psxzorvek: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                 "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                 s_window_no, cpu->pc, s_span, now.core.core, now.core.ram, now.core.cpu, now.core.clk,
                 (unsigned long long)psx_cycle_count, (unsigned long long)psx_frame_count(), overlay_loader_registered_count(), 1);
        } else if (s_post_load_r1_valid) {
            char parts[128];
            int d = diff_parts(s_post_load_r1, now, parts);
            const Frame &r = s_post_load_r1;
            line("psxzorvek: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_window_no, (int)s_pass, cpu->pc, s_span, d ? "MISMATCH" : "MATCH", d ? parts : "-", r.core.core,
                 now.core.core, r.core.ram, now.core.ram, r.core.cpu, now.core.cpu, r.core.clk, now.core.clk,
                 (unsigned long long)s_post_load_r1_cyc, (unsigned long long)psx_cycle_count,
                 (unsigned long long)s_post_load_r1_host_frame, (unsigned long long)psx_frame_count(),
                 overlay_loader_registered_count(), 1);
            char tag[64];
            bool gpr_differ = std::memcmp(s_post_load_r1_gpr, cpu->gpr, sizeof s_post_load_r1_gpr) != 0;
            if (d || gpr_differ) {
                std::snprintf(tag, sizeof tag, d ? "win#%u post_load" : "win#%u post_load_gpr", s_window_no);
                dump_gpr_diff(s_post_load_r1_gpr, cpu, tag);
            }
            if (cpu->pc != s_post_load_r1_pc)
                line("psxzorvek: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, cpu->pc, s_post_load_r1_pc);
        }
    }
    uint32_t at = cpu->pc;
    if (s_resume) {
        s_resume(at);
        return;
    }
    psx_scheduler_resume_at(at);
}

void verdict(void) {
    char drift[200];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span, s_drift_first_idx,
                      s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    char mash[32] = "";
    if (s_mash) std::snprintf(mash, sizeof mash, " mash_edges=%u", s_mash_edges);
    if (s_mismatches) {
        s_windows_fail++;
        line("psxzorvek: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
             "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
             s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx, drift,
             s_windows_pass, s_windows_fail, mash);
    } else {
        s_windows_pass++;
        line("psxzorvek: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u "
             "fail=%u)%s\n",
             s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail, mash);
    }
    end_window();
}

void replay_frame(void) {
    if (savestate_pending()) {
        abort_window("user savestate during replay");
        return;
    }
    if (s_replay_idx >= s_span) {
        s_phase = 1;
        s_next_window = s_boundary + s_interval;
        return;
    }
    const uint32_t idx = s_replay_idx;
    for (uint32_t port = 0; port < 8; port++) {
        PsxNetPad p = s_rec[idx].pads[port];
        if (!p.valid) continue;
        if (p.pad_type >= 4) p.pad_type = 0;
        psx_pad_apply_to_sio(port, &p);
    }
    Frame now{};
    record(now, s_cpu);
    if (s_warming) {
        if (++s_replay_idx < s_span) return;
        if (s_prime_left) s_prime_left--;
        if (s_prime_left > 0) {
            line("psxzorvek: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        } else {
            line("psxzorvek: selfcheck win#%u ambient-prime done \xe2\x80\x94 starting counted resims\n", s_window_no);
            s_warming = false;
            s_pass = 0;
        }
        schedule_reload();
        return;
    }
    char parts[128];
    if (s_pass == 1) {
        std::memcpy(now.pads, s_rec[idx].pads, sizeof now.pads);
        s_r1[idx] = now;
        std::memcpy(s_r1_gpr[idx], s_cpu->gpr, sizeof s_r1_gpr[idx]);
        s_r1_cyc[idx] = psx_cycle_count;
        s_r1_csv[idx] = interrupts_get_cycles_since_vblank();
        s_r1_pc[idx] = s_cpu->pc;
        if (diff_parts(s_rec[idx], now, parts)) {
            if (!s_drift) {
                s_drift_first_idx = idx;
                std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
            }
            s_drift++;
        }
    } else if (s_pass == 2) {
        if (diff_parts(s_r1[idx], now, parts)) {
            if (!s_cold_mismatches) {
                s_cold_first_idx = idx;
                line("psxzorvek: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, idx, parts,
                     s_r1_pc[idx], s_cpu->pc);
                char tag[64];
                std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_window_no, idx);
                dump_gpr_diff(s_r1_gpr[idx], s_cpu, tag);
                interrupts_log_last_vblank_irqctx("selfcheck cold");
            }
            s_cold_mismatches++;
        }
        std::memcpy(now.pads, s_rec[idx].pads, sizeof now.pads);
        s_r1[idx] = now;
        std::memcpy(s_r1_gpr[idx], s_cpu->gpr, sizeof s_r1_gpr[idx]);
        s_r1_cyc[idx] = psx_cycle_count;
        s_r1_csv[idx] = interrupts_get_cycles_since_vblank();
        s_r1_pc[idx] = s_cpu->pc;
    } else if (diff_parts(s_r1[idx], now, parts)) {
        const Frame &r = s_r1[idx];
        line("psxzorvek: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
             "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
             "raw_pc=%08x/%08x\n",
             s_window_no, idx, parts, r.core.core, now.core.core, r.core.ram, now.core.ram, r.core.cpu, now.core.cpu,
             r.core.clk, now.core.clk, r.av, now.av, r.cd, now.cd, r.sio.pacing, now.sio.pacing,
             (unsigned long long)s_r1_cyc[idx], (unsigned long long)psx_cycle_count,
             (long long)(psx_cycle_count - s_r1_cyc[idx]), s_r1_csv[idx], interrupts_get_cycles_since_vblank(),
             (unsigned long long)psx_frame_count(), s_r1_pc[idx], s_cpu->pc);
        if (!s_mismatches) {
            s_first_bad_idx = idx;
            char tag[64];
            std::snprintf(tag, sizeof tag, "win#%u idx=%u", s_window_no, idx);
            dump_gpr_diff(s_r1_gpr[idx], s_cpu, tag);
            interrupts_log_last_vblank_irqctx("selfcheck diverge");
        }
        s_mismatches++;
    }
    if (++s_replay_idx < s_span) return;
    if (s_pass == 1) {
        if (s_fault) {
            s_r1[s_span / 2].core.ram ^= 1u;
            line("psxzorvek: selfcheck win#%u fault injected idx=%u\n", s_window_no, s_span / 2);
        }
        schedule_reload();
    } else if (s_pass == 2) {
        schedule_reload();
    } else {
        verdict();
    }
}

uint32_t xorshift(void) {
    uint32_t x = s_mash_rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s_mash_rng = x ? x : 0xA5A5A5A5u;
    return s_mash_rng;
}

}  // namespace

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    std::string on = psx_env_text("PSX_RB_SELFCHECK", "");
    if (on.empty() || on[0] == '0') return;
    s_interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    s_span = env_u32("PSX_RB_SELFCHECK_SPAN", 32, 4, kMaxSpan);
    s_fault = env_on("PSX_RB_SELFCHECK_FAULT");
    s_prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    s_mash = env_on("PSX_RB_SELFCHECK_MASH");
    s_mash_rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
    s_mash_rng = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 0, 0xFFFFFFFFu);
    if (!s_mash_rng) s_mash_rng = 1;
    if (!psx_hle_scheduler_enabled()) {
        line("psxzorvek: selfcheck disabled \xe2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_mash_word = 0xFFFF;
    s_mash_hold_left = 0;
    s_mash_latched_boundary = -1;
    s_mash_edges = 0;
    s_phase = 1;
    s_next_window = 900;
    if (g_psx_idle_skip_enabled != 0) {
        psx_set_idle_skip_enabled(0);
        line("psxzorvek: selfcheck \xe2\x80\x94 idle_skip forced off\n");
    }
    line("psxzorvek: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s_interval, s_span,
         s_fault, s_prime, s_mash, s_mash_rate, s_mash_rng);
}

int psx_selfcheck_enabled(void) { return s_phase != 0; }
int psx_selfcheck_resim_active(void) { return s_phase >= 3 && s_phase <= 5; }
int psx_selfcheck_input_locked(void) { return s_phase >= 3 && s_phase <= 5; }
int psx_selfcheck_replay_input(void) { return s_phase >= 4 && s_phase <= 5; }

void psx_selfcheck_note_pad(uint32_t port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t pad_type) {
    if (port > 7 || (s_phase != 2 && s_phase != 3)) return;
    s_staged[port] = PsxNetPad{buttons, lx, ly, rx, ry, pad_type, 1};
}

int psx_selfcheck_mash_override(uint16_t *out) {
    if (!s_mash || s_phase < 1 || s_phase > 3 || !out) return 0;
    if ((int64_t)s_boundary != s_mash_latched_boundary) {
        s_mash_latched_boundary = s_boundary;
        uint16_t before = s_mash_word;
        if (s_mash_hold_left > 0) {
            s_mash_hold_left--;
        } else {
            uint32_t r1 = xorshift(), r2 = xorshift();
            if (r1 % 100 < s_mash_rate) {
                uint16_t buttons = sc_mash_bits[xorshift() % 12];
                for (uint32_t k = 0; k < r2 % 3; k++) buttons |= sc_mash_bits[xorshift() % 12];
                if (xorshift() % 100 <= 7) buttons |= 0x0008;
                s_mash_word = (uint16_t)~buttons;
                s_mash_hold_left = xorshift() % 3 + 1;
            } else {
                s_mash_word = 0xFFFF;
                s_mash_hold_left = r2 % 3;
            }
        }
        if (s_mash_word != before) s_mash_edges++;
    }
    *out = s_mash_word;
    return 1;
}

void psx_selfcheck_finish_frame(int hold) {
    if (!s_phase) return;
    if (psx_netplay_active()) {
        line("psxzorvek: selfcheck off (netplay active)\n");
        std::free(s_blob);
        s_blob = nullptr;
        overlay_loader_set_load_freeze(0);
        s_phase = 0;
        return;
    }
    if (s_phase == 5) psx_scheduler_top_level_resume_clear();
    s_boundary++;
    switch (s_phase) {
    case 1:
        if (s_boundary >= s_next_window && !hold && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            s_window_no++;
            std::memset(s_staged, 0, sizeof s_staged);
            overlay_loader_set_load_freeze(1);
            s_phase = 2;
            s_arm_deadline = s_boundary + 10;
        }
        break;
    case 2:
        std::memset(s_staged, 0, sizeof s_staged);
        if (s_boundary > s_arm_deadline) abort_window("no BB-edge save opportunity");
        break;
    case 3: {
        uint32_t n = s_boundary - s_snap_boundary;
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        if (n >= 1 && n - 1 < s_span) {
            Frame &f = s_rec[n - 1];
            std::memcpy(f.pads, s_staged, sizeof f.pads);
            record(f, s_cpu);
        }
        std::memset(s_staged, 0, sizeof s_staged);
        if (n >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            s_warming = s_prime != 0;
            schedule_reload();
        }
        break;
    }
    case 4:
        if (s_boundary > s_arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case 5: replay_frame(); break;
    default: break;
    }
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t pc) {
    if (s_phase == 2 && cpu && !psx_netplay_active()) {
        take_snapshot(cpu, pc);
    } else if (s_phase == 4 && !s_load_after_present) {
        if (!s_blob) abort_window("no snap blob");
        else do_load(cpu, "poll");
    }
}

void psx_selfcheck_flush_load(void) {
    if (s_phase != 4 || !s_load_after_present) return;
    if (!s_blob) {
        abort_window("no snap blob");
        return;
    }
    if (!s_cpu) {
        abort_window("load with null cpu");
        return;
    }
    do_load(s_cpu, "present");
}

void psx_selfcheck_test_reset(void) {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
    s_phase = 0;
    s_boundary = 0;
    s_window_no = s_windows_pass = s_windows_fail = 0;
    s_load_after_present = s_warming = false;
}

void psx_selfcheck_test_set_first_window(uint32_t frame) { s_next_window = frame; }
