// The verification hash of the machine state: 64-bit FNV-1a over the CPU, RAM, scratchpad,
// instruction-cache tags, interrupts, the clock and every device snapshot, so a rollback that
// missed one byte shows. Only compared within one run; taken only with verification on.
#include <cstdlib>
#include <cstring>

#include "cdrom.h"
#include "dma.h"
#include "gpu.h"
#include "mdec.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "render_pass_internal.h"
#include "sio.h"
#include "spu.h"
#include "timers.h"

namespace {
constexpr uint64_t kPrime = 0x100000001B3ull;

// Running hash. Each step multiplies the result so far, so both the order of the calls and the way
// data is split into words change the value.
struct Fnv {
    uint64_t h = 0x14650FB0739D0383ull;
    void word(uint64_t v) { h = (h ^ v) * kPrime; }
    // Takes eight bytes per round, then each leftover byte as a round of its own: 12 bytes make
    // one full word and four single ones. The copy through memcpy allows p to have any alignment.
    void bytes(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, b + i, 8);
            word(v);
        }
        for (; i < n; i++) word(b[i]);
    }
    // Feeds the low n bytes of v, lowest first, one round each, whatever the host's byte order:
    // little(0x1234, 2) folds 0x34, then 0x12.
    void little(uint64_t v, int n) {
        for (int i = 0; i < n; i++) word((v >> (8 * i)) & 0xFF);
    }
};

// One grow-only scratch buffer for the snapshots (verification runs every pass).
uint8_t *s_scratch = nullptr;
size_t s_scratch_size = 0;

// The buffer is shared by every caller, so its contents last only until the next use. When growing
// fails, the old block and its size stay as they were and the caller gets null.
uint8_t *scratch(size_t n) {
    if (n > s_scratch_size) {
        auto *grown = static_cast<uint8_t *>(std::realloc(s_scratch, n));
        if (!grown) return nullptr;
        s_scratch = grown;
        s_scratch_size = n;
    }
    return s_scratch;
}

// Lets write fill the scratch buffer and hashes it at once, before the next snapshot reuses it.
// The buffer is not cleared, so write must fill all n bytes or leftovers of an earlier snapshot
// enter the hash. A size of 0 adds nothing.
template <typename Write>
void snapshot(Fnv &f, size_t n, Write write) {
    uint8_t *b = n ? scratch(n) : nullptr;
    if (!b) return;
    write(b);
    f.bytes(b, n);
}
}  // namespace

// Two hashes can be compared only when both fold the same items in this same order; a new item
// changes every value.
uint64_t state_hash(const CPUState *cpu) {
    Fnv f;
    f.bytes(cpu->gpr, sizeof cpu->gpr);
    f.little(cpu->hi, 4);
    f.little(cpu->lo, 4);
    f.bytes(cpu->cop0, sizeof cpu->cop0);
    f.bytes(cpu->gte_data, sizeof cpu->gte_data);
    f.bytes(cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    // The RAM length is asked for at run time, while the scratchpad's is fixed at 1024 bytes.
    f.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
    f.bytes(memory_get_scratchpad_ptr(), 1024);
    f.word(render_pass_mod_arenas_hash());
    f.bytes(g_psx_icache.tv, sizeof g_psx_icache.tv);
    f.little(i_stat, 4);
    f.little(i_mask, 4);
    f.little(interrupts_get_cycles_since_vblank(), 4);
    f.word(psx_cycle_count);
    PsxGuestCycleScaleSnapshot scale;
    psx_guest_cycle_scale_snapshot(&scale);
    f.bytes(&scale, sizeof scale);
    uint8_t timers[48];
    timers_snapshot_write(timers, sizeof timers);
    f.bytes(timers, sizeof timers);
    snapshot(f, dma_snapshot_bytes(), [](uint8_t *b) { dma_snapshot_write(b); });
    // The GPU side supplies a finished hash, folded as one word, instead of a snapshot.
    f.word(gpu_pass_state_hash());
    snapshot(f, cdrom_snapshot_bytes(), [](uint8_t *b) { cdrom_snapshot_write(b); });
    snapshot(f, spu_snapshot_bytes(), [](uint8_t *b) { spu_snapshot_write(b); });
    snapshot(f, sio_snapshot_bytes(), [](uint8_t *b) { sio_snapshot_write(b); });
    snapshot(f, mdec_snapshot_bytes(), [](uint8_t *b) { mdec_snapshot_write(b); });
    return f.h;
}

// Folds four 16-bit pixels per round, 131072 rounds in all, so vram must hold 1024 * 512 pixels.
uint64_t render_pass_vram_hash(const uint16_t *vram) {
    Fnv f;
    for (size_t i = 0; i < 1024u * 512u; i += 4) {
        uint64_t w;
        std::memcpy(&w, vram + i, 8);
        f.word(w);
    }
    return f.h;
}
