// Crash and exit reports: the run report "psx_last_run_report.json" in the state folder and the
// process-wide crash and exit handlers.
#pragma once
#include <csignal>
#include <cstdint>

#include "debug_crash_trace.h"
#include "unknown_dispatch_recorder.h"


// psx_crash_trace_install_handlers (debug_crash_trace.h) installs the handlers: signals on an
// alternate stack and atexit, with the report paths formatted under the state folder.
// Writes the run report with reason; info and context (from a signal) may be null.
int psx_crash_report_write(const char *reason, const siginfo_t *info, const void *ucontext);
// The report's folder and file name as formatted at install ("" before).
const char *psx_crash_report_path(void);
// The emulation thread's poll: carries out a soft exit or a fatal halt asked for by a signal
// handler or another thread. Nothing pending: one atomic load.
void psx_crash_trace_poll(void);
// 1 on the thread that installed the handlers (or any thread before the install).
int psx_crash_on_emulation_thread(void);

uint32_t crash_peek_guest(uint32_t addr, void *dst, uint32_t len);
int ce_profile_json(char *buf, int size);

// Set by fatal paths (fatal halt, crash signals); read by the exit handler and the heartbeat.
extern "C" const char *psx_fatal_reason_get(void);
// Sets the fatal reason when none is set yet (first one wins); 1 when it was set.
int psx_fatal_reason_set_once(const char *reason);
void psx_fatal_reason_set(const char *reason);
// The fatal stop's handler (psx_fatal_set_handler), installed with the crash handlers and by the
// debug layer's install step.
[[noreturn]] void psx_fatal_report_and_halt(const char *message);
// The emulation thread's check for a fatal halt called on another thread (that thread parks
// after writing the report; the emulation thread halts here).
void psx_fatal_poll(void);
