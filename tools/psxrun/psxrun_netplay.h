// psxrun's netplay: the host's --net-* options over the defaults and the environment, and the
// link run of --net-ticks 0 (start the session, wait until it runs, leave with BYE).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "psx_netplay.h"

struct PsxRunNetplay {
    bool on = false;          // PSX_NETPLAY or any --net-* option
    PsxNetplayConfig cfg{};   // the defaults and the environment, then the options
    int64_t ticks = -1;       // --net-ticks N; -1 not given
};

// The defaults and the environment into net (before the options).
void psxrun_netplay_init(PsxRunNetplay *net);
// One netplay option at argv a with its value v: 1 taken (*used values consumed), -1 not one of
// these, 0 a bad value (the reason in err).
int psxrun_netplay_parse_option(const std::string &a, const char *v, PsxRunNetplay *net, int *used, char *err,
                                size_t err_size);
// The options' combinations; 0 with the reason in err.
int psxrun_netplay_check_options(const PsxRunNetplay &net, char *err, size_t err_size);

struct CPUState;
// After the machine started: the session's link run. The exit status (0 linked and left, 1 the
// start failed or the link did not come up, each with one line on standard error).
int psxrun_netplay_run(const PsxRunNetplay &net, CPUState *cpu);
