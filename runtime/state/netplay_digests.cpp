// Machine-state digests: chains of CRC-32 updates over the CPU context and the machine's
// snapshot sections, found by their ids in the one list the writer and loader go through. A
// section the owner keeps as one array is hashed in place; the others are written into grow-only
// scratch buffers reused from tick to tick. Under a hold the RAM's digest is taken once for the
// digests of one machine state.
#include "netplay_digests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_state.h"
#include "cpu_state.h"
#include "crc32.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_env.h"
#include "psx_mod_runtime.h"
#include "psx_snapshot_sections.h"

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

// The RAM's digest under a hold, with the clock, the devices' catch-up and the load count it was
// taken at.
struct HeldRam {
    uint32_t depth = 0;
    bool valid = false;
    uint64_t cycles = 0, devices = 0, loads = 0;
    uint32_t digest = 0;
};
HeldRam s_held;

struct Chain {
    uint32_t crc = 0xFFFFFFFFu;
    void bytes(const void *p, size_t n) { crc = crc32_update(crc, p, n); }
    void u32(uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        bytes(b, 4);
    }
    uint32_t done() const { return ~crc; }
};

// A section's bytes now. Empty when the machine has no such section or it holds nothing, and
// when its owner has no array in place of one it keeps as an array; failed when it could not be
// written. own: always written into buf (the caller changes the bytes).
struct Bytes {
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool failed = false;
};

Bytes section_bytes(uint32_t id, Scratch &buf, bool own = false) {
    PsxSnapshotSection s;
    if (!psx_snapshot_section(id, &s)) return {};
    const size_t n = psx_section_size(s);
    if (!n) return {};
    if (s.hooks.view && !own) {
        const uint8_t *v = s.hooks.view();
        return v ? Bytes{v, n} : Bytes{};
    }
    if (!buf.grow(n) || !psx_section_write(s, nullptr, buf.data, n)) return Bytes{nullptr, 0, true};
    return Bytes{buf.data, n};
}

void chain_section(Chain &c, uint32_t id, Scratch &buf) {
    Bytes b = section_bytes(id, buf);
    if (b.size) c.bytes(b.data, b.size);
}

uint32_t section_digest(uint32_t id, Scratch &buf) {
    Bytes b = section_bytes(id, buf);
    return b.size ? crc32_compute(b.data, b.size) : 0;
}

// The section's part ends, when it has parts and they cover exactly its n bytes.
bool part_ends(uint32_t id, size_t n, uint32_t ends[5]) {
    PsxSnapshotSection s;
    if (!psx_snapshot_section(id, &s) || !s.hooks.parts || s.hooks.parts(ends, 5) < 5) return false;
    return ends[4] == n;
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

// RAM changes only while the guest runs (the cycle count moves), when the devices catch up to
// the clock (DMA; a snapshot brings them to now) or when a state is loaded.
bool held_ram_current(const HeldRam &h) {
    return h.valid && h.cycles == psx_cycle_count && h.devices == psx_devices_synced_cycle() &&
           h.loads == boot_state_loads_begun();
}

uint32_t ram_digest(void) {
    HeldRam &h = s_held;
    if (h.depth && held_ram_current(h)) return h.digest;
    const uint32_t d = section_digest(BS_RAM, s_shared);
    if (h.depth) {
        h.valid = true;
        h.cycles = psx_cycle_count;
        h.devices = psx_devices_synced_cycle();
        h.loads = boot_state_loads_begun();
        h.digest = d;
    }
    return d;
}

}  // namespace

void netplay_digest_hold_begin(void) {
    if (!s_held.depth++) s_held.valid = false;
}

void netplay_digest_hold_end(void) {
    if (s_held.depth && !--s_held.depth) s_held.valid = false;
}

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
    // The data words as a move from the register returns them (as a snapshot stores them):
    // translated code may have left some raw, so LZCR, say, would differ from a restored copy.
    for (uint32_t n = 0; n < 32; n++)
        c.u32(g_psx_hooks.cop2.read_data ? g_psx_hooks.cop2.read_data(cpu, n) : cpu->gte_data[n]);
    for (uint32_t r : cpu->gte_ctrl) c.u32(r);
    out->cpu = c.done();

    // The clock: the cycle count, the interrupt controller and the instruction cache's tags.
    Chain k;
    for (uint32_t id : {BS_CLOCK, BS_IRQ, BS_ICACHE}) chain_section(k, id, s_shared);
    out->clk = k.done();

    Chain t;
    chain_section(t, BS_TIMERS, s_shared);
    out->tim = t.done();

    out->ram = ram_digest();

    Chain d;
    chain_section(d, BS_DIRTY, s_shared);
    out->dirty = d.done();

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

uint32_t netplay_cdrom_digest(void) { return section_digest(BS_CDROM, s_cdrom); }
uint32_t netplay_mdec_digest(void) { return section_digest(BS_MDEC, s_shared); }
uint32_t netplay_dma_digest(void) { return section_digest(BS_DMA, s_shared); }
uint32_t netplay_spu_regs_digest(void) { return section_digest(BS_SPU, s_shared); }

// The GPU's registers without their last 12 bytes (timing that peers need not share), then VRAM
// where the GPU keeps it in host memory.
uint32_t netplay_av_digest(void) {
    Chain c;
    Bytes gpu = section_bytes(BS_GPU, s_gpu, true);
    if (gpu.failed) return 0;
    if (gpu.size) {
        if (gpu.size > 11) std::memset(s_gpu.data + gpu.size - 12, 0, 12);
        c.bytes(gpu.data, gpu.size);
    }
    chain_section(c, BS_VRAM, s_shared);
    return c.done();
}

uint32_t netplay_spu_digest(void) {
    Chain c;
    c.u32(netplay_spu_regs_digest());
    if (spu_regs_only()) return c.done();
    chain_section(c, BS_SPU_RAM, s_shared);
    return c.done();
}

uint32_t netplay_aux_digest_of(uint32_t spu, uint32_t mdec) {
    Chain c;
    c.u32(spu);
    c.u32(mdec);
    return c.done();
}

uint32_t netplay_aux_digest(void) { return netplay_aux_digest_of(netplay_spu_digest(), netplay_mdec_digest()); }

uint32_t netplay_spad_digest(void) { return section_digest(BS_SCRATCHPAD, s_shared); }

// The SIO record without its tail (the parts past the pacing), or whole when its parts do not
// cover it.
uint32_t netplay_sio_digest(void) {
    Bytes b = section_bytes(BS_SIO, s_sio);
    if (!b.size) return 0;
    uint32_t e[5];
    if (part_ends(BS_SIO, b.size, e) && e[3] <= b.size) return crc32_compute(b.data, e[3]);
    return crc32_compute(b.data, b.size);
}

void netplay_sio_digest_parts(NetplaySioDigestParts *out) {
    if (!out) return;
    *out = NetplaySioDigestParts{};
    Bytes b = section_bytes(BS_SIO, s_sio_parts);
    uint32_t x[5];
    if (!b.size || !part_ends(BS_SIO, b.size, x)) return;
    if (!(x[0] <= x[1] && x[1] <= x[2] && x[2] <= x[3] && x[3] <= b.size)) return;
    const uint8_t *p = b.data;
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

void netplay_digests_test_reset(void) {
    s_spu_regs_only = -1;
    s_held = HeldRam{};
}
