// One debug request line handed to the handler of the command it names, for the commands that
// change nothing outside the machine (memory, registers, frame records, input, save-state requests,
// host input and settings: no file, no exit). Stores and reads stay off the I/O ports, where a
// device may end the run on purpose (an unknown GPU command halts the machine). The seeds hold
// integer extremes for every numeric key; the dictionary the keys and the extremes.
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "debug_server.h"
#include "fuzz_debug_line.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

// The commands of the key table that write no file and do not end the process.
bool allowed(const char *name) {
    static const char *const kWrites[] = {"screenshot_file", "screenshot_hires", "dump_buffer", "wide_full",
                                          "screenshot_wide_hires", "display_ring_get", "display_ring_aux",
                                          "present_image_ring_get", "host_osd_shot", "overlay_image",
                                          "present_shot", "capture_mark", "stereo_dump"};
    for (const char *w : kWrites)
        if (strcmp(w, name) == 0) return false;
    for (const DebugCommandKey &k : kDebugCommandKeys)
        if (strcmp(k.command, name) == 0) return true;
    return strcmp(name, "get_registers") == 0 || strcmp(name, "gte_state") == 0 || strcmp(name, "write_bulk") == 0 ||
           strcmp(name, "input_route_clear") == 0 || strcmp(name, "input_route_stop") == 0 ||
           strcmp(name, "input_route_status") == 0;
}

// The request's address range [addr, addr + len), wrapping at 32 bits as the commands do,
// meets a page of the I/O window.
bool reaches_io(const char *line) {
    uint32_t addr = 0;
    if (json_read_hex(line, "addr", &addr, nullptr) != 1) return false;
    int len = 1;
    const int has_len = json_read_int(line, "len", &len);
    if (has_len <= 0 || len < 1) len = 1;
    const uint64_t span = (uint32_t)len > g_psx_ram_size ? g_psx_ram_size : (uint32_t)len;
    for (uint64_t a = addr & ~0xFFFull; a < (uint64_t)addr + span; a += 0x1000) {
        const uint32_t v = (uint32_t)a, p = v & 0x1FFFF000u;
        if (v <= 0xBFFFFFFFu && p >= (PSX_IO_BASE & ~0xFFFu) && p < PSX_IO_END) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static CPUState s_cpu;
    static const bool s_booted = [] {
        PsxMachineConfig cfg{};
        char err[256];
        if (psx_machine_start(&cfg, &s_cpu, err, sizeof err) != 1) return false;
        debug_server_set_cpu(&s_cpu);
        return true;
    }();
    if (!s_booted) std::abort();
    static FuzzDebugLine l;
    fuzz_debug_line(data, size, &l);
    if (!allowed(l.name) || reaches_io(l.line)) return 0;
    fuzz_debug_run(l);
    return 0;
}
