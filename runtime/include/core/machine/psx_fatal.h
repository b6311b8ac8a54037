// The one stop for fatal emulation errors.
#pragma once

// Stops the emulation for good. The first call keeps the message as the fatal reason
// ("(fatal)" when null or empty). Never returns: the handler the debug layer installs writes the
// run report and may keep serving requests; without one, "FATAL: <reason>" and exit status 1.
[[noreturn]] void psx_fatal_halt(const char *message);
// The handler (it must not return; null: none).
typedef void (*PsxFatalHandler)(const char *message);
void psx_fatal_set_handler(PsxFatalHandler handler);

