// The exit trace: where the guest stood when it finished, the last traced calls and the words
// around its stack pointer, as "psx_cps_exit_trace.json" in the writable state folder.
#pragma once
#include <string>

struct CPUState;

// The file's text for the context and the function-trace ring as they are now.
std::string host_exit_trace_json(const CPUState &cpu);
// Publishes it atomically into dir; 1 written, 0 when it could not be (nothing printed).
int host_exit_trace_write(const CPUState &cpu, const std::string &dir);
