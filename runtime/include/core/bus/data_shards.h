// Data shards: a recorded run of one keyed guest function (the bytes it read with their values,
// the bytes it wrote, its return registers and cycles), replayed instead of the function when it
// is entered again with the same arguments and the same memory. Shards persist as "PDS1" files,
// which are outside input: every count, length and range is checked before anything is used.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

extern "C" {
// Shard folder "<root>/<game>/datashards", created when missing; 0 (nothing set) for a null
// argument, a game name holding '/', '\' or "..", or a folder that cannot be made.
int ds_init(const char *root, const char *game);
void ds_set_enabled(int on);
// 1: replayed, pc holds ra and the caller returns at once; 0: run the function.
int psx_datashard_enter(CPUState *cpu, uint32_t key);
void psx_datashard_ret(CPUState *cpu);
// JSON members without braces, cut to size bytes (terminated when size > 0); the full length.
int ds_stats_json(char *buffer, size_t size);
// Files dropped because they failed a check (for tests and the debug server).
uint64_t ds_files_dropped(void);
// No shards, no capture, statistics zero, no folder, off (machine reset).
void ds_reset(void);
}
