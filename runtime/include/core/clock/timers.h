// The three root counters: 16-bit timers on the system, dot, line or system/8 clock that raise
// interrupts 4-6. Advanced arithmetically by the scheduler, stopping on each target and wrap.
// Registers: 0x1F801100 + 16 * i + {0 count, 4 mode, 8 target}.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_device.h"

enum : uint32_t {
    TIMERS_BASE = 0x1F801100,
    TIMERS_END = 0x1F801130,    // exclusive
    TIMERS_DOT_DIVISOR = 5,
    TIMERS_SNAPSHOT_BYTES = 48,
};

extern "C" {

extern uint64_t g_timer_irq_fired[3];

uint32_t timers_read(uint32_t address);
// The stored register, without the read side effects of timers_read.
uint32_t timers_peek(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t irq_mask);
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t fraction[3]);
void timers_get_debug(uint32_t counter, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired);

// Snapshot payload: the five arrays of timers_get_snapshot in order, little-endian (48 bytes).
int timers_snapshot_write(uint8_t *out, size_t size);
int timers_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int timers_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);

extern const PsxDevice g_timers_device;

}  // extern "C"
