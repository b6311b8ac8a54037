// Services through which a plug-in acts on the machine as the game would: guest calls (charged,
// or in an uncharged window), guest RAM writes as the host or as a CD-ROM DMA, the SPU's sample
// banks and private voices, sound RAM uploads, images into VRAM through the GPU's own ports,
// and the resident CD feed that completes the game's reads from data in memory. Each changes
// nothing inside a host-output hook in netplay view mode; every range is checked against main
// RAM first. Main thread.
#include <cstring>
#include <vector>

#include "cdrom.h"
#include "cpu_state.h"
#include "dma.h"
#include "gpu.h"
#include "psx_bios_dispatch.h"
#include "psx_cycle_freeze.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_loadstore.h"
#include "psx_mod_plugin_api.h"
#include "spu.h"

namespace {

// The services that change the machine ask this before they touch it and then return their failure
// value, so a host-output hook sees 0, not an error of its own.
bool suppressed() { return psx_mod_host_output_scope() != 0; }

// A guest address of main RAM (KUSEG, KSEG0, KSEG1) whose range of length bytes ends within it.
bool ram_range(uint32_t address, uint64_t length) {
    // KSEG2 must be refused before the mask below, which would fold it onto RAM: 0xC0000010 would
    // become 0x00000010.
    if (address > 0xBFFFFFFFu) return false;
    const uint64_t p = address & 0x1FFFFFFFu;
    // The sum is 64-bit, so a huge length cannot wrap past the check. With 2 MB of RAM, 0x801FFFFC
    // becomes 0x1FFFFC: 4 bytes end exactly at 0x200000 and pass, 8 do not. A zero length still
    // needs an address inside RAM.
    return p < g_psx_ram_size && p + length <= g_psx_ram_size;
}

// Runs the guest function on the live context, then puts back the general registers, pc, hi and
// lo, so the interrupted code finds them unchanged. What the function wrote to memory stays.
uint32_t call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, const uint32_t args[4]) {
    uint32_t gpr[32];
    std::memcpy(gpr, cpu->gpr, sizeof gpr);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    // Registers 4 to 7 are a0 to a3. The stack pointer is left as it stands, so the function
    // builds its frame on the guest's current stack.
    for (int i = 0; i < 4; i++) cpu->gpr[4 + i] = args[i];
    cpu->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, function, return_address);
    // The result must be taken before the registers are put back, which overwrites v0.
    const uint32_t v0 = cpu->gpr[2];
    std::memcpy(cpu->gpr, gpr, sizeof gpr);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    // The end is reported only after the registers are back, so the bracket also covers the time
    // when the context holds the call's values.
    psx_snapshot_host_call_end();
    return v0;
}

// The timing fields of the context an uncharged call puts back.
struct CpuTiming {
    // Call_guest does not put these fields back. Without this copy, load delays and ready cycles
    // left by an uncharged call would carry over into the guest code that follows.
    explicit CpuTiming(const CPUState &cpu)
        : hilo(cpu.hilo_ready_cycle), gte(cpu.gte_ready_cycle), index(cpu.load_delay_index),
          last(cpu.last_load_reg), pending(cpu.pending_load_reg), latency(cpu.pending_load_latency) {
        std::memcpy(delay, cpu.load_delay, sizeof delay);
    }
    void restore(CPUState &cpu) const {
        cpu.hilo_ready_cycle = hilo;
        cpu.gte_ready_cycle = gte;
        std::memcpy(cpu.load_delay, delay, sizeof delay);
        cpu.load_delay_index = index;
        cpu.last_load_reg = last;
        cpu.pending_load_reg = pending;
        cpu.pending_load_latency = latency;
    }
    uint64_t hilo, gte;
    uint8_t delay[sizeof CPUState::load_delay];
    uint8_t index, last, pending;
    uint32_t latency;
};

// The timing is saved before the window opens and put back after it closes. If the window does not
// open, the function still runs, as an ordinary call: its timing stays and both outputs remain 0.
uint32_t call_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, const uint32_t args[4],
                        uint32_t cycle_limit, int *thawed, uint64_t *counted) {
    if (thawed) *thawed = 0;
    if (counted) *counted = 0;
    if (suppressed() || !cpu) return 0;
    const CpuTiming timing(*cpu);
    PsxCycleFreezeState save{};
    const bool window = psx_cycle_uncharged_begin(&save, cycle_limit) != 0;
    const uint32_t v0 = suppressed() ? 0 : call_guest(cpu, function, return_address, args);
    if (!window) return v0;
    // The count is read while the window is still open, before the next call closes it.
    if (counted) *counted = psx_cycle_uncharged_counted();
    const bool put_back = psx_cycle_uncharged_end(&save) != 0;
    timing.restore(*cpu);
    if (thawed) *thawed = put_back ? 0 : 1;
    return v0;
}

// The words of bytes, as the DMA takes them (copied when the bytes are not word-aligned).
const uint32_t *as_words(const uint8_t *bytes, uint32_t length, std::vector<uint32_t> &copy) {
    // The result points either into bytes or into copy, so both must outlive its use. Bytes past
    // the last whole word are dropped: a length of 10 gives two words.
    if (((uintptr_t)bytes & 3) == 0) return reinterpret_cast<const uint32_t *>(bytes);
    copy.resize(length / 4);
    std::memcpy(copy.data(), bytes, length & ~3u);
    return copy.data();
}

// Lives on the stack of psx_mod_resident_cd_read and does not own data, so it is valid only until
// that call returns.
struct ResidentCdCopy {
    uint32_t address;
    uint32_t byte_count;
    uint32_t lba;
    const uint8_t *data;
};

// The RAM range is checked here, when the CD code runs the copy, and not in
// psx_mod_resident_cd_read; a bad address therefore shows up as a failed copy.
int resident_cd_copy(void *context) {
    const ResidentCdCopy &c = *static_cast<const ResidentCdCopy *>(context);
    if (suppressed() || !ram_range(c.address, c.byte_count)) return 0;
    std::vector<uint32_t> copy;
    return dma_host_cdrom_write(c.address, as_words(c.data, c.byte_count, copy), c.byte_count, (int32_t)c.lba);
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    // A refused call returns 0, which the caller cannot tell from a function that returned 0.
    if (suppressed() || !cpu) return 0;
    const uint32_t args[4] = {a0, a1, a2, a3};
    return call_guest(cpu, function, return_address, args);
}

uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int *thawed) {
    const uint32_t args[4] = {a0, a1, a2, a3};
    return call_uncharged(cpu, function, return_address, args, cycle_limit, thawed, nullptr);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState *cpu, uint32_t function, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                              uint32_t cycle_limit, int *thawed, uint64_t *counted) {
    const uint32_t args[4] = {a0, a1, a2, a3};
    return call_uncharged(cpu, function, return_address, args, cycle_limit, thawed, counted);
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t *bytes, uint32_t length, uint32_t tag) {
    // Null bytes are accepted only with length 0, and even then the address must be aligned and
    // inside RAM.
    if (suppressed() || (address & 3) || (length & 3) || (!bytes && length) || !ram_range(address, length)) return 0;
    std::vector<uint32_t> copy;
    return dma_host_cdrom_write(address, length ? as_words(bytes, length, copy) : nullptr, length, (int32_t)tag);
}

// Unlike the DMA write, this takes any alignment: single bytes up to a word boundary, then words,
// then the remaining bytes. Ten bytes to 0x80010003 go as one byte, two words and one byte.
int psx_mod_host_write_ram(uint32_t address, const uint8_t *bytes, uint32_t length) {
    if (suppressed() || (!bytes && length) || !ram_range(address, length)) return 0;
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3); i++) psx_host_write_byte(address + i, bytes[i]);
    for (; length - i >= 4; i += 4) {
        uint32_t word;
        // The guest address is aligned here but the host pointer may not be, hence the copy
        // instead of a direct word read.
        std::memcpy(&word, bytes + i, 4);
        psx_host_write_word(address + i, word);
    }
    for (; i < length; i++) psx_host_write_byte(address + i, bytes[i]);
    return 1;
}

int psx_mod_spu_sample_bank(uint32_t bank, const uint8_t *bytes, uint32_t length) {
    return suppressed() ? 0 : spu_register_sample_bank(bank, bytes, length);
}
uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return suppressed() ? 0 : spu_bind_next_voice_bank(voice, bank);
}
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t parameters[8], uint32_t mode) {
    return suppressed() || !parameters ? 0 : spu_private_voice_play(voice, bank, parameters, mode);
}
void psx_mod_spu_private_voice_stop(uint32_t mask) {
    if (!suppressed()) spu_private_voice_stop(mask);
}
int psx_mod_spu_private_voice_volume(uint32_t voice, uint32_t left, uint32_t right) {
    // Only the low 16 bits of each volume are passed on: 0x12345 becomes 0x2345.
    return suppressed() ? 0 : spu_private_voice_volume(voice, (uint16_t)left, (uint16_t)right);
}
uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_upload(uint32_t sound_address, uint32_t guest_address, uint32_t length, uint32_t stop) {
    if (suppressed() || (sound_address & 7) || sound_address > 0x7FFFF || (guest_address & 3) || (length & 3) ||
        length > 0x80000 || !ram_range(guest_address, length))
        return 0;
    // The SPU's transfer address register counts units of 8 bytes, hence the alignment check
    // above: 0x1010 is written as 0x202. It is set before the transfer mode is turned on.
    spu_write(0x1F801DA6, sound_address / 8);
    // Bits 4 and 5 of the control register select the transfer mode; they are cleared and set to
    // DMA write, and the other bits are kept.
    spu_write(0x1F801DAA, (spu_ctrl_read() & 0xFFCFu) | 0x20u);
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_mod_read_word(guest_address + i));
    // Without stop the SPU is left in DMA write mode.
    if (stop) spu_write(0x1F801DAA, spu_ctrl_read() & 0xFFCFu);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address) {
    if (suppressed() || width < 1 || width > 1024 || height < 1 || height > 512 || x > 1023 || y > 511 || (address & 3))
        return 0;
    // A pixel is 16 bits, so a word carries two and an odd count rounds up: 5 by 3 is 15 pixels
    // and takes 8 words, the last one half used.
    const uint32_t words = (width * height + 1) / 2;
    if (!ram_range(address, (uint64_t)words * 4)) return 0;
    gpu_set_gp0_source(address);
    // The order is the GPU's protocol: DMA direction off, texture cache cleared, then the copy
    // command, its position, its size and the pixel words. The GPU takes the words after the size
    // as pixels, so exactly this many must follow.
    gpu_write_gp1(0x04000000);
    gpu_write_gp0(0x01000000);
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0((y << 16) | x);
    gpu_write_gp0((height << 16) | width);
    for (uint32_t i = 0; i < words; i++) {
        gpu_set_gp0_source(address + 4 * i);
        gpu_write_gp0(psx_mod_read_word(address + 4 * i));
    }
    // From 16 words on, the DMA direction is left at CPU to GPU: an 8 by 4 image (16 words) sets
    // it, a 6 by 5 one (15 words) leaves it off.
    if (words > 15) gpu_write_gp1(0x04000002);
    return 1;
}

int psx_mod_resident_cd_read(uint32_t address, const uint8_t *bytes, uint32_t lba, uint32_t count) {
    // The upper limit keeps the byte count within 32 bits: 0x1FFFFF sectors give 0xFFFFF800, and
    // one more would wrap to 0.
    if (suppressed() || count < 1 || count > 0x1FFFFF || !bytes || (address & 3)) return 0;
    ResidentCdCopy copy = {address, count * 2048, lba, bytes};
    // The CD code also gets the start of the last sector: for 3 sectors, bytes + 4096. The
    // caller's buffer must therefore hold all count sectors of 2048 bytes.
    return cdrom_resident_complete_read((int32_t)lba, (int32_t)count, bytes + (size_t)(count - 1) * 2048,
                                        resident_cd_copy, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t *bytes) {
    return suppressed() || !bytes ? 0 : cdrom_resident_feed_sector((int32_t)lba, bytes);
}

}  // extern "C"
