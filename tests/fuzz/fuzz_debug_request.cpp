// One debug request line, as the server takes it (cut at the first line end, at most 8191
// bytes): the field readers every request goes through, then the handler of the command it
// names when that command changes nothing outside the machine (the memory, register, frame
// record, input and save-state commands: no file, no exit). Stores and reads stay off the I/O
// ports, where a device may end the run on purpose (an unknown GPU command halts the machine).
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "debug_server.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace {

const char *const kCommands[] = {
    "read_ram",      "dump_ram",          "write_ram",         "write_bulk",          "get_registers",
    "gte_state",     "vram_peek",         "set_snapshot",      "read_frame_ram",      "record_frame_dump",
    "record_reads_dump", "set_input",     "press",             "input_route_clear",   "input_route_append",
    "input_route_start", "input_route_stop", "input_route_status", "savestate",        "turbo",
};

bool allowed(const char *name) {
    for (const char *c : kCommands)
        if (strcmp(c, name) == 0) return true;
    return false;
}

// The request's address range [addr, addr + len), wrapping at 32 bits as the commands do,
// meets a page of the I/O window.
bool reaches_io(const char *line) {
    uint32_t addr = 0;
    if (json_read_hex(line, "addr", &addr, nullptr) != 1) return false;
    int len = 1;
    if (json_read_int(line, "len", &len) != 1 || len < 1) len = 1;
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
    static char line[8192];
    size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
    memcpy(line, data, n);
    line[n] = 0;
    if (char *end = strchr(line, '\n')) *end = 0;
    char name[64] = "";
    if (!json_get_str(line, "cmd", name, sizeof name)) snprintf(name, sizeof name, "%s", line);
    const int id = json_get_int(line, "id", 0);
    if (!allowed(name) || reaches_io(line)) return 0;
    const DebugServerHandler handler = debug_server_find_command(name);
    if (!handler) std::abort();
    debug_server_reply_begin();
    handler(id, line);
    debug_server_reply_end();
    uint64_t len = 0;
    const char *reply = debug_server_reply_data(&len);
    // Every reply is an object that names the request's id.
    char head[32];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":", id);
    if (!reply || len < strlen(head) || strncmp(reply, head, strlen(head)) != 0) std::abort();
    return 0;
}
