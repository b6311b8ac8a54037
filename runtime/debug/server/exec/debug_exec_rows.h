// Handlers of the execution rows: the overlay loader and autocompile commands, the interpreter's
// watches and dirty-RAM logs, the execution probes, the execution switches and the function
// entry and exit dumps.
#pragma once
#include <cstdint>

#define DEBUG_OVERLAY_HANDLERS(X)                                                                                  \
    X(overlay_rescan) X(autocompile_run) X(overlay_capture_dump) X(overlay_native_on) X(overlay_native_off)       \
    X(overlay_diff_on) X(overlay_diff_off) X(overlay_irq_suppress_on) X(overlay_irq_ratelimit)                   \
    X(overlay_irq_suppress_off) X(overlay_cps_probe) X(overlay_native_block) X(autocompile_status)               \
    X(overlay_fp_dump) X(overlay_shadow_dump) X(overlay_shadow_detail) X(overlay_native_ring)                    \
    X(overlay_candidates) X(overlay_loader_status) X(overlay_dump)

#define DEBUG_INTERP_WATCH_HANDLERS(X)                                                                             \
    X(insn_freeze) X(insn_freeze_status) X(insn_freeze_target) X(insn_freeze_snapshot) X(ra_load_watch)          \
    X(s3_smear_watch) X(dirty_insn_gate) X(dirty_ram_unsupported) X(dirty_insn_log) X(dirty_flow_log)           \
    X(dirty_insn_dump_file) X(dirty_block_dump_file) X(dirty_ram_stats)

#define DEBUG_EXEC_PROBE_HANDLERS(X)                                                                               \
    X(func_override) X(kernel_bless) X(record_frame) X(xprobe_watch) X(xprobe_arm) X(xprobe) X(game_options)    \
    X(latency) X(event_ring_tail) X(overlay_static_entries)

#define DEBUG_EXEC_SWITCH_HANDLERS(X)                                                                              \
    X(lockstep) X(lockstep_func) X(idle_skip) X(warm_cd_route) X(vsync_query_hle) X(data_shards)

#define DEBUG_FN_DUMP_HANDLERS(X) X(fn_entry_tail) X(fn_entry_dump) X(fn_exit_dump)

#define DEBUG_EXEC_DECLARE(name) void handle_##name(int id, const char *line);
DEBUG_OVERLAY_HANDLERS(DEBUG_EXEC_DECLARE)
DEBUG_INTERP_WATCH_HANDLERS(DEBUG_EXEC_DECLARE)
DEBUG_EXEC_PROBE_HANDLERS(DEBUG_EXEC_DECLARE)
DEBUG_EXEC_SWITCH_HANDLERS(DEBUG_EXEC_DECLARE)
DEBUG_FN_DUMP_HANDLERS(DEBUG_EXEC_DECLARE)
#undef DEBUG_EXEC_DECLARE

// An address key as these rows read it: the text (at most 31 characters) after one "0x" or
// "0X", as hexadecimal; a bare decimal number is its value. 1 present (0 for text that is not
// hexadecimal), 0 absent (*out untouched).
int debug_exec_addr(const char *line, const char *key, uint32_t *out);
