// The plug-ins' guest memory services: the bus read and the host write for the plug-in whose
// callback runs. Inside a host-output hook in netplay view mode reads peek (RAM, scratchpad and
// ROM only, never a device) and writes and allocations are refused; a host-output plug-in's
// writes are dropped in netplay view mode wherever it runs. Main thread.
#include <cstring>

#include "mod_runtime_internal.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_plugin_api.h"
#include "psx_native_guard.h"
#include "psx_page_maps.h"

namespace {

int32_t s_host_output_depth;   // host-output hooks running

// Kept beside the services, which ask it on every access.
bool peeking() { return __builtin_expect(s_host_output_depth > 0, 0) && PSXZorvekV4::mod_runtime_netplay_view(); }

__attribute__((noinline, cold)) uint32_t peek_aligned(uint32_t address) { return PSXZorvekV4::mod_peek_word(address); }

__attribute__((noinline)) uint32_t read_word_slow(uint32_t address) {
    return peeking() ? peek_aligned(address) : psx_read_word(address);
}

bool writes_dropped() {
    using namespace PSXZorvekV4;
    if (peeking()) return true;
    const ModResolution::Plugin *plugin = mod_runtime_call_context().plugin;
    return mod_runtime_netplay_view() && plugin && plugin->netplay_host_output;
}

}  // namespace

namespace PSXZorvekV4 {
ModHostOutputScope::ModHostOutputScope() { s_host_output_depth++; }
ModHostOutputScope::~ModHostOutputScope() { s_host_output_depth--; }

uint32_t mod_peek_word(uint32_t address) {
    uint32_t word = 0;
    return psx_peek_word(address & ~3u, &word) ? word : 0;
}
}  // namespace PSXZorvekV4

extern "C" {

int psx_mod_host_output_scope(void) { return peeking() ? 1 : 0; }

uint8_t psx_mod_read_byte(uint32_t address) {
    if (peeking()) return (uint8_t)(peek_aligned(address) >> ((address & 3) * 8));
    return (uint8_t)psx_read_byte(address);
}
uint16_t psx_mod_read_half(uint32_t address) {
    if (peeking()) return (uint16_t)(peek_aligned(address) >> ((address & 2) * 8));
    return (uint16_t)psx_read_half(address);
}
uint32_t psx_mod_read_word(uint32_t address) {
    // Outside host-output hooks, the bus read's own inline path (psx_page_maps.h) without a
    // second call.
    if (__builtin_expect(s_host_output_depth == 0 && g_psx_load_word_fast_map[address >> 12] != 0, 1)) {
        uint32_t word;
        std::memcpy(&word, g_bus_ram + (address & g_psx_ram_mask), 4);
        return word;
    }
    return read_word_slow(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (!writes_dropped()) psx_host_write_byte(address, value);
}
void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (!writes_dropped()) psx_host_write_half(address, value);
}
void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!writes_dropped()) psx_host_write_word(address, value);
}
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    if (writes_dropped()) return;
    psx_host_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return peeking() ? 0 : psx_mod_memory_alloc(size, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return peeking() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

}  // extern "C"
