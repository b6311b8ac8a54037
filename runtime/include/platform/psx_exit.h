// Ending the process. Every exit path of the runtime (a quit, the soft exit after a signal, a
// fatal stop) ends through psx_exit instead of exit, so that threads which exit would otherwise
// find still joinable (the render and present threads) are ended first, while everything they
// use still stands; exit's own handlers and destructors run after them.
#pragma once

typedef void (*PsxExitHook)(void);

enum {
    PSX_EXIT_HOOK_OK = 0,
    PSX_EXIT_HOOK_FULL = 1,
    PSX_EXIT_HOOK_BAD_ARGUMENT = 2,
    PSX_EXIT_HOOK_DUPLICATE = 3,
};

// Adds a hook that psx_exit runs before exit; the last added runs first, as with atexit. One
// registration per process is enough: a hook that has nothing to end returns at once.
int psx_exit_hook_add(PsxExitHook hook);

// Runs the hooks (once: a hook that exits again goes straight to exit), then exit(status).
[[noreturn]] void psx_exit(int status);
