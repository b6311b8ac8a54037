// Running an outside program (a builder, a converter) and streaming its output.
//
// The program is started with posix_spawn from an argument vector (no shell), in a process
// group of its own, at lowered priority, with standard input inherited and standard output
// and error joined into one pipe. Its output is handed over as it arrives, in chunks and as
// lines. After the time limit the whole process group is killed and the run reported as
// timed out. Any thread; one call runs one program and blocks until it is over.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PSX_PROCESS_CHUNK_MAX = 511,   // bytes read from the pipe at a time
    PSX_PROCESS_LINE_MAX = 1023,   // longer runs without a line end are cut into pieces
};

struct PsxProcessResult {
    int exit_code;   // the program's exit status; -1 when it did not exit normally
    int signal;      // the signal that ended it, 0 when it exited
    int timed_out;   // 1 when the time limit was reached and the group was killed
};

struct PsxProcessOutput {
    // Raw output as read (at most PSX_PROCESS_CHUNK_MAX bytes); may be null.
    void (*chunk)(void *ctx, const char *data, size_t size);
    // One output line without its LF (a CR before it is kept), also the last unterminated
    // one; may be null.
    void (*line)(void *ctx, const char *text);
    void *ctx;
};

// Runs argv[0] (a path; PATH is not searched) with argv (null-terminated) until it exits or
// timeout_ms passes (0: no limit). Returns 1 with *out filled once the program ran; 0 with
// the reason in err when the pipe or the process could not be created.
int psx_process_run(const char *const *argv, uint32_t timeout_ms, const PsxProcessOutput *output,
                    PsxProcessResult *out, char *err, size_t err_size);
