// Machine-state digests: chains of CRC-32 updates over registers and the device snapshots,
// serialised into grow-only scratch buffers that are reused from tick to tick.
#include "netplay_digests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "crc32.h"
#include "dirty_ram.h"
#include "gpu.h"
#include "psx_clock.h"
#include "psx_env.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "sio.h"
#include "spu.h"
#include "timers.h"

namespace {

struct Scratch {
    uint8_t *data = nullptr;
    size_t capacity = 0;
    bool grow(size_t n) {
        if (n <= capacity) return true;
        uint8_t *p = (uint8_t *)std::realloc(data, n);
        if (!p) return false;
        data = p;
        capacity = n;
        return true;
    }
};

Scratch s_gpu, s_cdrom, s_sio, s_sio_parts, s_shared;
int s_spu_regs_only = -1;

struct Chain {
    uint32_t crc = 0xFFFFFFFFu;
    void bytes(const void *p, size_t n) { crc = crc32_update(crc, p, n); }
    void u32(uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
    uint32_t done() const { return ~crc; }
};

// The device's snapshot in the buffer; its size, 0 when empty or the buffer cannot grow.
size_t take(const char *device, Scratch &buf) {
    const PsxDevice *d = psx_machine_device(device);
    size_t n = d && d->snapshot.size ? d->snapshot.size() : 0;
    if (!n || !buf.grow(n)) return 0;
    return d->snapshot.write(buf.data, n) ? n : 0;
}

uint32_t snapshot_digest(const char *device, Scratch &buf) {
    size_t n = take(device, buf);
    return n ? crc32_compute(buf.data, n) : 0;
}

bool spu_regs_only(void) {
    if (s_spu_regs_only < 0) {
        s_spu_regs_only = psx_env_text("PSX_RB_SPU_DIG_REGS_ONLY", "") == "1";
        if (s_spu_regs_only) {
            std::fprintf(stderr, "psxzorvek: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xe2\x80\x94 skip SPU RAM in spu/aux)\n");
            std::fflush(stderr);
        }
    }
    return s_spu_regs_only == 1;
}

}  // namespace

void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out) {
    if (!out) return;
    *out = NetplayCoreDigestParts{};
    if (!cpu) return;
    Chain c;
    for (uint32_t r : cpu->gpr) c.u32(r);
    c.u32(cpu->pc);
    c.u32(cpu->hi);
    c.u32(cpu->lo);
    c.u32(cpu->cop0[12]);
    c.u32(cpu->cop0[13]);
    c.u32(cpu->cop0[14]);
    for (uint32_t r : cpu->gte_data) c.u32(r);
    for (uint32_t r : cpu->gte_ctrl) c.u32(r);
    out->cpu = c.done();

    Chain k;
    k.u64(psx_cycle_count);
    k.u32(i_stat);
    k.u32(i_mask);
    k.u32(interrupts_get_cycles_since_vblank());
    for (uint32_t t : g_psx_icache_tv) k.u32(t);
    out->clk = k.done();

    uint16_t count[3], target[3];
    uint32_t mode[3], irq[3], frac[3];
    timers_get_snapshot(count, mode, target, irq, frac);
    Chain t;
    for (uint16_t v : count) t.bytes(&v, 2);
    for (uint32_t v : mode) t.u32(v);
    for (uint16_t v : target) t.bytes(&v, 2);
    for (uint32_t v : irq) t.u32(v);
    for (uint32_t v : frac) t.u32(v);
    out->tim = t.done();

    const uint8_t *ram = memory_get_ram_ptr();
    out->ram = ram && memory_get_ram_bytes() ? crc32_compute(ram, memory_get_ram_bytes()) : 0;

    uint32_t words = dirty_ram_get_bitmap_word_count();
    if (words) {
        Chain d;
        for (uint32_t i = 0; i < words; i++) d.u32(dirty_ram_get_bitmap_word(i));
        out->dirty = d.done();
    }

    Chain all;
    all.u32(out->cpu);
    all.u32(out->clk);
    all.u32(out->tim);
    all.u32(out->ram);
    all.u32(out->dirty);
    if (psx_mod_netplay_has_state_digest()) {
        out->mod = (uint32_t)psx_mod_netplay_state_digest();
        all.u32(out->mod);
    }
    out->core = all.done();
}

uint32_t netplay_core_digest(const CPUState *cpu) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return cpu ? p.core : 0;
}

uint32_t netplay_cdrom_digest(void) { return snapshot_digest("cdrom", s_cdrom); }
uint32_t netplay_mdec_digest(void) { return snapshot_digest("mdec", s_shared); }
uint32_t netplay_dma_digest(void) { return snapshot_digest("dma", s_shared); }
uint32_t netplay_spu_regs_digest(void) { return snapshot_digest("spu", s_shared); }

uint32_t netplay_av_digest(void) {
    const PsxDevice *d = psx_machine_device("gpu");
    size_t n = d && d->snapshot.size ? d->snapshot.size() : 0;
    Chain c;
    if (n) {
        if (!s_gpu.grow(n) || !d->snapshot.write(s_gpu.data, n)) return 0;
        if (n > 11) std::memset(s_gpu.data + n - 12, 0, 12);
        c.bytes(s_gpu.data, n);
    }
    if (const uint16_t *v = gpu_get_vram()) c.bytes(v, 1024 * 512 * 2);
    return c.done();
}

uint32_t netplay_spu_digest(void) {
    Chain c;
    c.u32(netplay_spu_regs_digest());
    if (spu_regs_only()) return c.done();
    if (spu_get_ram_ptr() && spu_get_ram_bytes()) c.bytes(spu_get_ram_ptr(), spu_get_ram_bytes());
    return c.done();
}

uint32_t netplay_aux_digest(void) {
    Chain c;
    c.u32(netplay_spu_digest());
    c.u32(netplay_mdec_digest());
    return c.done();
}

uint32_t netplay_spad_digest(void) {
    const uint8_t *p = memory_get_scratchpad_ptr();
    return p ? crc32_compute(p, PSX_SCRATCHPAD_SIZE) : 0;
}

uint32_t netplay_sio_digest(void) {
    size_t n = take("sio", s_sio);
    if (!n) return 0;
    PsxSioSnapshotSections e{};
    sio_snapshot_section_ends(&e);
    if (e.ends[4] == n && e.ends[3] <= n) return crc32_compute(s_sio.data, e.ends[3]);
    size_t m = take("sio", s_shared);
    return m ? crc32_compute(s_shared.data, m) : 0;
}

void netplay_sio_digest_parts(NetplaySioDigestParts *out) {
    if (!out) return;
    *out = NetplaySioDigestParts{};
    size_t n = take("sio", s_sio_parts);
    if (!n) return;
    PsxSioSnapshotSections e{};
    sio_snapshot_section_ends(&e);
    const uint32_t *x = e.ends;
    if (x[4] != n || !(x[0] <= x[1] && x[1] <= x[2] && x[2] <= x[3] && x[3] <= n)) return;
    const uint8_t *p = s_sio_parts.data;
    out->regs = crc32_compute(p, x[0]);
    out->pads = crc32_compute(p + x[0], x[1] - x[0]);
    out->card = crc32_compute(p + x[1], x[2] - x[1]);
    out->pacing = crc32_compute(p + x[2], x[3] - x[2]);
    out->tail = crc32_compute(p + x[3], x[4] - x[3]);
}

uint32_t netplay_baseline_ext_digest(void) {
    Chain c;
    c.u32(netplay_aux_digest());
    c.u32(netplay_cdrom_digest());
    c.u32(netplay_spad_digest());
    c.u32(netplay_dma_digest());
    c.u32(netplay_sio_digest());
    return c.done();
}

uint32_t netplay_master_digest(const CPUState *cpu) {
    if (!cpu) return 0;
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    Chain c;
    c.u32(p.core);
    c.u32(netplay_cdrom_digest());
    return c.done();
}

void netplay_digests_test_reset(void) { s_spu_regs_only = -1; }
