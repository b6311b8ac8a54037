/*
 * Turns the --net-* words of the command line into a PsxRunNetplay and judges whether they fit
 * together. The initialisation has to come first, because it fills the configuration that the
 * options then overwrite. Each argument is offered to the parser, which tries the lobby options
 * before its own and answers in three ways: taken, bad or not its own. Combinations are judged
 * only after the last argument, so the options may come in any order.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "psx_log.h"
#include "psxrun_netplay.h"

namespace {

const unsigned long kConsoleRamBytes = 0x200000;

// Takes decimal text that must be a number to its last character and lie in lo..hi, both included:
// "12x" stops at the x and is refused. errno is cleared first because strtol reports overflow
// there and leaves it alone on success. On failure *out keeps its value.
bool parse_int(const char *text, long lo, long hi, long *out) {
    if (!text || !*text) return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// One --net-lobby* option: 1 taken, -1 not one of these, 0 a bad value.
int parse_lobby_option(const std::string &a, const char *v, PsxRunLobby *lobby, char *err, size_t err_size) {
    if (a != "--net-lobby" && a != "--net-lobby-name" && a != "--net-lobby-create" && a != "--net-lobby-join" &&
        a != "--net-lobby-seats" && a != "--net-lobby-start-ice")
        return -1;
    // An empty value is refused here, so an empty string in the lobby's text fields later means
    // that the option was not given.
    if (!v || !*v) return psx_fail(err, err_size, "%s needs a value", a.c_str());
    long n = 0;
    if (a == "--net-lobby") lobby->url = v;
    else if (a == "--net-lobby-name") lobby->name = v;
    else if (a == "--net-lobby-create") lobby->create = v;
    else if (a == "--net-lobby-join") lobby->join = v;
    else if (a == "--net-lobby-seats") {
        if (!parse_int(v, 2, 8, &n)) return psx_fail(err, err_size, "--net-lobby-seats: not a count 2..8: %s", v);
        lobby->seats = (int)n;
    } else {
        if (!parse_int(v, 0, 7, &n)) return psx_fail(err, err_size, "--net-lobby-start-ice: not a count 0..7: %s", v);
        lobby->start_ice = (int)n;
    }
    return 1;
}

int check_lobby_options(const PsxRunNetplay &net, char *err, size_t err_size) {
    const PsxRunLobby &l = net.lobby;
    if (l.url.empty()) {
        if (l.name.empty() && l.create.empty() && l.join.empty()) return 1;
        return psx_fail(err, err_size, "--net-lobby-* options need --net-lobby URL");
    }
    // Equal emptiness means that both or neither were given; exactly one has to be.
    if (l.create.empty() == l.join.empty())
        return psx_fail(err, err_size, "--net-lobby needs one of --net-lobby-create and --net-lobby-join");
    if (net.cfg.peer[0] || net.cfg.local_slot || net.reference)
        return psx_fail(err, err_size, "--net-lobby agrees the slot and the endpoints in the room: no --net-slot, --net-peer or --net-reference");
    // Covers both -1, no --net-ticks at all, and 0, the run that only links.
    if (net.ticks <= 0) return psx_fail(err, err_size, "--net-lobby needs --net-ticks N above 0");
    return 1;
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
    // Only -1 goes on to the names below; 0 is handed back as a bad value without turning netplay
    // on.
    if (const int lobby = parse_lobby_option(a, v, &net->lobby, err, err_size); lobby >= 0) {
        *used = 1;
        if (lobby) net->on = true, net->cfg.enabled = 1;
        return lobby;
    }
    // The name is settled before the value is looked at, so a flag of another parser that stands
    // last on the command line gets -1 and not a complaint about a missing value.
    if (a != "--net-slot" && a != "--net-input-player" && a != "--net-bind" && a != "--net-peer" &&
        a != "--net-delay" && a != "--net-session-id" && a != "--net-session-fp" && a != "--net-ticks" &&
        a != "--net-tick-ms" && a != "--net-pad-seed" && a != "--net-digest-log" && a != "--net-reference" &&
        a != "--net-inject-ram")
        return -1;
    if (!v) return psx_fail(err, err_size, "%s needs a value", a.c_str());
    *used = 1;
    PsxNetplayConfig &c = net->cfg;
    long n = 0;
    if (a == "--net-tick-ms") {
        // The range starts at 0, so the default of -1 still tells the checks that the option was
        // not given.
        if (!parse_int(v, 0, 1000, &n)) return psx_fail(err, err_size, "--net-tick-ms: not a number 0..1000: %s", v);
        net->tick_ms = n;
        return 1;
    }
    if (a == "--net-pad-seed") {
        if (!parse_int(v, 0, 0xFFFFFFFFl, &n)) return psx_fail(err, err_size, "--net-pad-seed: not a number 0..4294967295: %s", v);
        net->pad_seed = (uint32_t)n;
        net->has_pad_seed = true;
        return 1;
    }
    if (a == "--net-digest-log") {
        if (!*v) return psx_fail(err, err_size, "--net-digest-log needs a file name");
        net->digest_log = v;
        return 1;
    }
    if (a == "--net-reference") {
        const std::string text = v;
        if (text == "neutral") {
            net->reference = net->reference_neutral = true;
            return 1;
        }
        // "7,9" splits at index 1 into the seeds 7 and 9; in "7,9,1" the second part is "9,1",
        // which parse_int refuses at its comma.
        const size_t comma = text.find(',');
        long s0 = 0, s1 = 0;
        if (comma == std::string::npos || !parse_int(text.substr(0, comma).c_str(), 0, 0xFFFFFFFFl, &s0) ||
            !parse_int(text.substr(comma + 1).c_str(), 0, 0xFFFFFFFFl, &s1))
            return psx_fail(err, err_size, "--net-reference: not two seeds S0,S1 nor neutral: %s", v);
        net->reference = true;
        net->reference_seeds[0] = (uint32_t)s0;
        net->reference_seeds[1] = (uint32_t)s1;
        return 1;
    }
    if (a == "--net-inject-ram") {
        unsigned long field[3] = {0, 0, 0};
        const char *at = v;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            char *end = nullptr;
            errno = 0;
            field[i] = std::strtoul(at, &end, i == 0 ? 10 : 0);
            // strtoul would accept a minus sign and wrap the value, so it is refused by hand. A
            // colon has to end the first two fields and the end of the text the third.
            ok = !errno && end != at && *at != '-' && *end == (i < 2 ? ':' : 0);
            at = end + 1;
        }
        // The mask drops the segment bits: 0x80010000 becomes 0x10000 and passes, 0x80200000
        // becomes 0x200000 and fails. The upper bound is needed because 0xC0000000 would mask to
        // 0.
        if (!ok || field[0] > 0xFFFFFFFFul || (field[1] & 0x1FFFFFFFul) >= kConsoleRamBytes || field[1] > 0xBFFFFFFFul ||
            field[2] > 0xFF)
            return psx_fail(err, err_size, "--net-inject-ram: not TICK:ADDR:BYTE with ADDR in main RAM: %s", v);
        net->inject = true;
        net->inject_tick = (uint32_t)field[0];
        net->inject_addr = (uint32_t)field[1];
        net->inject_byte = (uint8_t)field[2];
        return 1;
    }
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
    // Reached by the options that describe the session itself; those that returned earlier leave
    // netplay as it was, which lets the checks demand it.
    net->on = true;
    c.enabled = 1;
    return 1;
}

int psxrun_netplay_check_options(const PsxRunNetplay &net, char *err, size_t err_size) {
    if (!check_lobby_options(net, err, err_size)) return 0;
    const bool playing = net.tick_ms >= 0 || net.has_pad_seed || !net.digest_log.empty();
    if (net.inject && (net.reference || net.ticks <= 0)) return psx_fail(err, err_size, "--net-inject-ram needs a netplay play (--net-ticks N above 0)");
    if (net.reference) {
        if (net.cfg.peer[0] || net.cfg.local_slot) return psx_fail(err, err_size, "--net-reference runs without a network: no --net-peer or --net-slot");
        if (net.ticks <= 0) return psx_fail(err, err_size, "--net-reference needs --net-ticks N above 0");
        // A reference needs no peers, so it leaves before the tests that want netplay on.
        return 1;
    }
    if (net.ticks >= 0 && !net.on) return psx_fail(err, err_size, "--net-ticks needs netplay (PSX_NETPLAY or --net-*)");
    if (playing && !net.on) return psx_fail(err, err_size, "--net-tick-ms, --net-pad-seed and --net-digest-log need netplay");
    if (playing && net.ticks == 0) return psx_fail(err, err_size, "--net-ticks 0 only links: it plays no ticks");
    return 1;
}
