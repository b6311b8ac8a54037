// Byte watchpoints: up to eight guest bytes a client watches. The server looks at them after
// every command it serves; each byte that changed since the last look becomes an event line
// after that command's reply.
#pragma once

// Every slot free (each server start).
void debug_watchpoints_clear(void);
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
