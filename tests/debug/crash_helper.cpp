// A small program linked with the debug library for the crash and exit report tests: installs
// the handlers, then ends the way its first argument names.
//   segv | abort | sigint | sigterm | exit | exit_diag | fatal | fatal_server PORT | beat | fatal_thread
// exit_diag leaves known diagnostic values (segment misses, an unsupported step, the recursion
// guard's target, an unknown dispatch, the interpreter's latest block) for the report; beat sets
// a known VBlank acknowledge count.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "crash_trace.h"
#include "psx_install.h"
#include "debug_crash_trace.h"
#include "debug_server.h"
#include "freeze_heartbeat.h"
#include "psx_dirty_dispatch.h"
#include "psx_fatal.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_segment_miss.h"

namespace {

void poll_forever(void) {
    for (;;) {
        psx_crash_trace_poll();
        usleep(1000);
    }
}

void *fatal_from_thread(void *) { psx_fatal_halt("fatal from a worker thread"); }

}  // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    psx_runtime_install();
    psx_crash_trace_install_handlers();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!strcmp(mode, "segv")) {
        volatile int *bad = (int *)(uintptr_t)0x10;
        *bad = 1;
    } else if (!strcmp(mode, "abort")) {
        abort();
    } else if (!strcmp(mode, "sigint") || !strcmp(mode, "sigterm")) {
        printf("ready\n");
        poll_forever();
    } else if (!strcmp(mode, "exit")) {
        psx_crash_trace_set_exit_origin("helper_exit");
        exit(0);
    } else if (!strcmp(mode, "exit_diag")) {
        psx_segment_miss_record(0x80012340u, 0x00012340u, 0, 0, 0);
        psx_segment_miss_record(0x80012340u, 0x00012340u, 0, 0, 0);
        psx_segment_miss_record(0xA0020000u, 0x80020000u, 0, 0, 0);
        g_dirty_records.unsupported_midblock = 3;
        g_dirty_records.last_unsupported_pc = 0x80030010u;
        g_dirty_records.last_unsupported_insn = 0x4A000001u;
        g_dirty_records.last_unsupported_reason = "cop2 form";
        g_dirty_records.last_unsupported_entry = 0x80030000u;
        g_dirty_records.last_unsupported_insns = 4;
        g_dirty_records.recursion_func = 0x80040000u;
        psx_unknown_dispatch_record(0x80012000u, 0x12000u, 0x80010008u, 1, 2);
        static CPUState cpu;
        cpu.gpr[R_RA] = 0x80010010u;
        cpu.gpr[R_A0] = 3;
        cpu.gpr[R_A1] = 4;
        psx_frame_count_set(21);
        for (int i = 0; i < 5; i++) dirty_ram_block_log_note(&cpu, 0x80050000u);
        exit(0);
    } else if (!strcmp(mode, "fatal")) {
        psx_fatal_halt("x");
    } else if (!strcmp(mode, "fatal_server") && argc > 2) {
        debug_server_init(atoi(argv[2]));
        psx_fatal_halt("x");
    } else if (!strcmp(mode, "fatal_thread")) {
        pthread_t t;
        pthread_create(&t, nullptr, fatal_from_thread, nullptr);
        poll_forever();
    } else if (!strcmp(mode, "beat")) {
        g_bus_counts.vblank_acks = 5;
        freeze_heartbeat_start("psx-runtime");
        printf("ready\n");
        poll_forever();
    }
    return 2;
}
