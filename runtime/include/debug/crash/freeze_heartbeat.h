// Freeze heartbeat: a thread that samples the machine every 100 ms, keeps the last 64 samples,
// replaces "psx_freeze_heartbeat.json" in the state folder each beat (write, then rename) and
// writes freeze dumps "psx_freeze_dump_<backend>_<wall>_<seq>.json" when the guest wedges.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Starts the thread once per process; the calling thread is the one that runs the guest.
// Returns 1 when the thread runs.
int freeze_heartbeat_start(const char *backend);
// Stops the thread and waits for it to end; a later start begins again. The machine the beats
// read may then go (a session run inside a test process ends).
void freeze_heartbeat_stop(void);
int freeze_heartbeat_set_paused(int paused);
// Once per process: a dump of kind "fatal", skipped when another dump is being written.
void freeze_heartbeat_fatal_dump(const char *reason);
// The folder the heartbeat and the dumps go to (the state folder unless a test sets one).
void freeze_heartbeat_set_dir(const char *dir);
const char *freeze_heartbeat_file_path(void);

int freeze_dump_format_path(char *buf, size_t size, const char *backend, int64_t wall, unsigned seq);
void freeze_dump_main_stack_json(FILE *f);
size_t hb_format_cpu_scratchpad(char *buf, size_t size);
// Writes a dump of the given kind now (the heartbeat's counters taken on this thread); 1 when
// the file was written whole. Sets the kind the dump reports.
int freeze_dump_write_kind(unsigned kind);
// The path of the last dump written ("" before).
const char *freeze_dump_last_path(void);
