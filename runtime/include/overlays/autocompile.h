// Autocompile: the configured compile command run as a watched child while the game plays. The
// child prints one "PSX_SHARD_PUBLISHED <path>" line per module it publishes and a result line
// at its end; each module is mapped on a prepare thread and registered with the loader on the
// main thread, one per frame. Failed runs wait longer before the next (1 s doubling to 300 s)
// and the third in a row records why nothing is being compiled. Main thread unless said.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    AUTOCOMPILE_COMMAND_MAX = 8191,
    AUTOCOMPILE_DIR_MAX = 511,
    AUTOCOMPILE_LINE_MAX = 1023,
    AUTOCOMPILE_TAIL = 8192,
    AUTOCOMPILE_PUBLISHED_PATH_MAX = 767,
};

enum AutocompileState { AUTOCOMPILE_IDLE = 0, AUTOCOMPILE_RUNNING = 1, AUTOCOMPILE_DONE = 2 };

extern "C" {

// The command (run by /bin/sh -c) and the child's working folder; null is empty. A command over
// 8191 characters is refused and autocompile stays off. A command goes through the start-up
// checks (its interpreter on PATH, its --recompiler and --runtime-include paths).
void autocompile_configure(const char *command, const char *working_dir);
void autocompile_set_cache_paths(const char *cache_root, const char *capture_path);
int autocompile_configured(void);
int autocompile_busy(void);
// Starts one run: 1 when a child was started.
int autocompile_request(void);
void autocompile_poll_main(void);
// Ends any run (the child's whole process group killed): the state it found.
int autocompile_shutdown(void);
int autocompile_status_json(char *buf, int size);
// Why nothing is being compiled, or null (any thread).
const char *autocompile_degraded_reason(void);
// 0 when the toolchain's include folder names another codegen hash (the reason recorded).
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t expected);
// The crash handler: kills the running child's process group (async-signal-safe).
void autocompile_kill_child_group(void);

// Tests: the tick clock (null: CLOCK_MONOTONIC in ms), and the module back to program start
// (any run shut down first).
void autocompile_set_clock_for_test(uint64_t (*now_ms)(void));
void autocompile_reset_for_test(void);

}  // extern "C"

// The result line "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" with only key=digits tokens after
// it: true with the three counts.
bool autocompile_result_line(const char *line, unsigned *ok, unsigned *failed, unsigned *skipped);
