#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "psx_log.h"
#include "psxrun_netplay.h"

namespace {

bool parse_int(const char *text, long lo, long hi, long *out) {
    if (!text || !*text) return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

void psxrun_netplay_init(PsxRunNetplay *net) {
    psx_netplay_config_defaults(&net->cfg);
    psx_netplay_apply_env(&net->cfg);
    net->on = net->cfg.enabled != 0;
}

int psxrun_netplay_parse_option(const std::string &a, const char *v, PsxRunNetplay *net, int *used, char *err,
                                size_t err_size) {
    *used = 0;
    if (a != "--net-slot" && a != "--net-input-player" && a != "--net-bind" && a != "--net-peer" &&
        a != "--net-delay" && a != "--net-session-id" && a != "--net-session-fp" && a != "--net-ticks")
        return -1;
    if (!v) return psx_fail(err, err_size, "%s needs a value", a.c_str());
    *used = 1;
    PsxNetplayConfig &c = net->cfg;
    long n = 0;
    if (a == "--net-bind" || a == "--net-peer") {
        std::snprintf(a == "--net-bind" ? c.bind : c.peer, sizeof c.bind, "%s", v);
    } else if (a == "--net-session-fp") {
        // A longer text stays too long, and the start refuses it.
        std::snprintf(c.session_fp, sizeof c.session_fp, "%s", v);
    } else if (a == "--net-session-id") {
        if (!parse_int(v, 0, 0xFFFFFFFFl, &n)) return psx_fail(err, err_size, "--net-session-id: not a number 0..4294967295: %s", v);
        c.session_id = (uint32_t)n;
    } else if (a == "--net-ticks") {
        if (!parse_int(v, 0, 0x7FFFFFFFl, &n)) return psx_fail(err, err_size, "--net-ticks: not a count: %s", v);
        net->ticks = n;
        return 1;
    } else {
        if (!parse_int(v, -0x7FFFFFFFl, 0x7FFFFFFFl, &n)) return psx_fail(err, err_size, "%s: not a number: %s", a.c_str(), v);
        (a == "--net-slot" ? c.local_slot : a == "--net-input-player" ? c.input_player : c.input_delay) = (int32_t)n;
    }
    net->on = true;
    c.enabled = 1;
    return 1;
}

int psxrun_netplay_check_options(const PsxRunNetplay &net, char *err, size_t err_size) {
    if (net.ticks >= 0 && !net.on) return psx_fail(err, err_size, "--net-ticks needs netplay (PSX_NETPLAY or --net-*)");
    if (!net.on) return 1;
    if (net.ticks != 0)
        return psx_fail(err, err_size, "netplay runs only as --net-ticks 0 here: the session's frame pump is not in this build");
    return 1;
}
