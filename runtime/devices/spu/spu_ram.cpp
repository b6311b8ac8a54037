// Sound RAM: the transfer address, the data port, DMA channel 4 and the sound-RAM IRQ.
#include <cstring>

#include "audio_trace.h"
#include "psx_irq.h"
#include "spu_internal.h"

namespace {
bool s_irq_deferred;
uint32_t s_irq_deferred_sample;  // 0: no match yet
}  // namespace

// While deferral is on, a match is recorded, not raised. The lowest position reported is kept, so
// hits at 40, 12 and 30 leave 12.
void spu_irq_hit(void) {
    if (s_irq_deferred) {
        const uint32_t at = spu_pass_position();
        if (!s_irq_deferred_sample || at < s_irq_deferred_sample) s_irq_deferred_sample = at;
        return;
    }
    spu_irq_fire();
}

void spu_irq_fire(void) {
    // The flag is a latch: further matches raise nothing until a control write with the IRQ bit
    // clear resets it.
    if (g_spu.irq_flag) return;
    // The register counts 8-byte units, so 0x0200 stands for byte address 0x1000.
    const uint32_t unit = g_spu.regs[SPU_R_IRQ_ADDR];
    g_spu.irq_flag = 1;
    spu_note_irq();
    psx_irq_raise(9, unit << 3);
    spu_event_record(5, 0xFF, unit << 3);
}

void spu_irq_defer(int on) {
    s_irq_deferred = on != 0;
    // Cleared on both edges, so a caller must read the recorded sample before switching deferral
    // off.
    s_irq_deferred_sample = 0;
}

uint32_t spu_irq_deferred_sample(void) { return s_irq_deferred_sample; }

void spu_transfer_port_write(uint16_t value) {
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 2);
    if (a + 1 <= 0x7FFFF) {
        g_spu_ram[a] = (uint8_t)value;
        g_spu_ram[a + 1] = (uint8_t)(value >> 8);
    }
    // The address moves on even when the bounds test skipped the store, and it wraps: 0x7FFFE is
    // followed by 0.
    g_spu.transfer_addr = (a + 2) & 0x7FFFF;
}

void spu_dma_write(uint32_t word) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    if (a + 3 <= 0x7FFFF)
        for (int k = 0; k < 4; k++) g_spu_ram[a + k] = (uint8_t)(word >> (8 * k));
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    uint32_t w = 0;
    if (a + 3 <= 0x7FFFF)
        for (int k = 0; k < 4; k++) w |= (uint32_t)g_spu_ram[a + k] << (8 * k);
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
    return w;
}

int spu_dma_ready(void) { return 1; }
uint8_t *spu_get_ram_ptr(void) { return g_spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

size_t spu_ram_peek(uint32_t offset, void *destination, size_t length) {
    if (!destination || offset > 0x7FFFF) return 0;
    // The offset test above keeps this subtraction from wrapping; a request running past the end
    // of RAM is shortened, and the return value tells by how much.
    const size_t n = length < SPU_RAM_BYTES - offset ? length : SPU_RAM_BYTES - offset;
    std::memcpy(destination, g_spu_ram + offset, n);
    return n;
}
