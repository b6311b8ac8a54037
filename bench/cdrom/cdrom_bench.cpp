// The CD-ROM drive's hot paths: sectors delivered per second in instant mode from a raw image
// (the drive paced at its 500-cycle floor, each sector's INT1 acknowledged and its 2048 bytes
// taken by the DMA side), and traced status-register reads per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cdrom.h"
#include "cdrom_disc.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_cpu_context.h"
#include "psx_install.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_test_irq.h"
#include "timers.h"

namespace {
// Drives the emulated drive from the host through its byte-wide ports, with s_ctx as the machine's
// CPU state. In the sector benchmark a command is written, time is charged up to the next
// interrupt, and take_irq() acknowledges it before the loop moves on. Sector data is drained only
// after an INT1. The status benchmark needs just the boot.
CPUState s_ctx;

void boot(void) {
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    PsxMachineConfig cfg{};
    cfg.bios_bytes = rom.data();
    cfg.bios_size = rom.size();
    std::string disc = cdrom_disc().cue.string();
    cfg.disc_path = disc.c_str();
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_ctx, err, sizeof err)) abort();
    psx_devices_service_to_now();
}

// Bank 0 is selected first because take_irq() leaves bank 1 selected. Parameters must be queued
// before the command byte, which starts the command.
void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    cdrom_write(0x1F801800, 0);
    for (uint8_t p : params) cdrom_write(0x1F801802, p);
    cdrom_write(0x1F801801, cmd);
}

// Returns the interrupt type from the low three flag bits, or 0 when none is pending. Bit 2 of
// i_stat is the CD-ROM line, so both levels are cleared together.
int take_irq(void) {
    cdrom_write(0x1F801800, 1);
    int t = (int)(cdrom_read(0x1F801803) & 7);
    if (t) {
        cdrom_write(0x1F801803, 0x1F);
        psx_irq_set_stat(i_stat & ~4u);
    }
    return t;
}

void BM_InstantSectors(benchmark::State &state) {
    boot();
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    uint64_t sectors = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        // Minute 0, second 2, frame 0 is logical sector 0, since disc addresses include the
        // two-second pregap.
        command(0x02, {0x00, 0x02, 0x00});
        take_irq();
        command(0x06, {});
        take_irq();
        for (int n = 0; n < 280;) {
            uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
            // At least one cycle is charged, so the loop still advances when the distance is 0.
            psx_charge_cycles(d ? d : 1);
            psx_devices_service_to_now();
            // Other responses are acknowledged here too, but only INT1 counts towards the 280.
            if (take_irq() == 1) {
                cdrom_write(0x1F801800, 0);
                cdrom_write(0x1F801803, 0x80);
                for (uint32_t w = cdrom_dma_sector_word_count(); w; w--) sum += cdrom_dma_read();
                n++;
            }
        }
        command(0x09, {});
        take_irq();
        sectors += 280;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["sectors_per_s"] = benchmark::Counter((double)sectors, benchmark::Counter::kIsRate);
}

void BM_TracedStatusReads(benchmark::State &state) {
    boot();
    uint32_t sum = 0;
    for (auto _ : state) sum += cdrom_read(0x1F801800);
    benchmark::DoNotOptimize(sum);
    state.counters["reads_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_InstantSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracedStatusReads);
