// The debug server's command table (rows of name and handler, ended by a null row).
#pragma once
#include <cstddef>

typedef void (*DebugServerHandler)(int id, const char *line);

struct DebugServerCommand {
    const char *name;
    DebugServerHandler handler;
};

// The rows in table order; *count receives the number of named rows (377).
const DebugServerCommand *debug_server_commands(size_t *count);
// The handler of the first row named exactly name, or null (unknown command).
DebugServerHandler debug_server_find_command(const char *name);

// Rows searched after the table (ended by a null row; null removes them). Tests use them for
// handlers of their own (slow, or with large replies); emulation thread only.
void debug_server_set_extra_commands(const DebugServerCommand *rows);

// quit: replies {"id":N,"ok":true}, waits until the client has it, then exits the process with 0.
void handle_quit(int id, const char *line);
