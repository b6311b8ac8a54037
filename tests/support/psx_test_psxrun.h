// Runs the guest runner (psxrun) as a child process for a test and reads what it printed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PsxRunOutput {
    int status;          // exit status, -1 when it did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
    int term_signal = 0; // the signal that ended it, when it did not exit normally
};

// bin is the psxrun executable; args follow it.
PsxRunOutput psx_test_psxrun(const std::string &bin, const std::vector<std::string> &args);

// As psx_test_psxrun, with input as the child's standard input (which then ends).
PsxRunOutput psx_test_psxrun_input(const std::string &bin, const std::vector<std::string> &args,
                                   const std::string &input);

// As psx_test_psxrun, sending the child `signal` once its standard output holds `seen` and it has
// a handler for the signal (limit_ms after its start at the latest); should it still run limit_ms
// after the signal it gets SIGKILL (PsxRunOutput::term_signal tells).
PsxRunOutput psx_test_psxrun_signalled(const std::string &bin, const std::vector<std::string> &args, int signal,
                                       const std::string &seen, int limit_ms);

// Runs bin with args on an Xvfb display of its own (tools/on_display.py): the server takes a free
// display number itself, so any number of these run side by side.
PsxRunOutput psx_test_psxrun_xvfb(const std::string &bin, const std::vector<std::string> &args);
// The same on a screen of the given size ("1280x960x24"), not Xvfb's default.
PsxRunOutput psx_test_psxrun_xvfb_screen(const std::string &bin, const std::vector<std::string> &args,
                                         const std::string &screen);

// "0xADDR:LEN" for --ram.
std::string psx_test_ram_arg(uint32_t addr, size_t len);
// The bytes [addr, addr + len) of the --ram dump lines ("aaaaaaaa: xx xx ...") in out.
std::vector<uint8_t> psx_test_ram_dump(const std::string &out, uint32_t addr, size_t len);
