/*
 * Checks why a netplay start failed, ends netplay and picks the aspect of the local view.
 * host_netplay_start calls netplay_start_failure when psx_netplay_start fails. For one error code
 * that repeats the bind on a throwaway socket to learn the system's reason. netplay_soft_exit then
 * shuts the session down and either asks for the lobby or ends the process. The player's text
 * travels in g_netplay_exit_reason_text, which outlives the session. The aspect choice is a pure
 * function, and a separate step applies it through the mods' setters.
 */
#include "host_netplay_glue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_crash_trace.h"
#include "gpu_renderer_contexts.h"
#include "host_settings.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "mod_host_functions.h"
#include "host_session.h"
#include "psx_exit.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"

int g_netplay_local_viewport_active;
std::string g_netplay_exit_reason_text;

namespace {

// Holds the text netplay_start_failure returns. The pointer stays valid for the life of the
// process, but the next failure overwrites the text.
char s_why[192];

// "a.b.c.d:port" with a decimal port 0..65535 and nothing after it.
bool parse_hostport(const char *text, sockaddr_in *out) {
    if (!text) return false;
    const char *colon = std::strrchr(text, ':');
    if (!colon || colon == text || !colon[1]) return false;
    char host[64];
    const size_t n = (size_t)(colon - text);
    if (n >= sizeof host) return false;
    std::memcpy(host, text, n);
    host[n] = 0;
    unsigned long port = 0;
    for (const char *p = colon + 1; *p; ++p) {
        // Testing the running value before each digit keeps it from overflowing on a long string.
        // "700000" stops at its sixth digit because 70000 is already too large, while "70000" runs
        // out of digits and is caught after the loop.
        if (*p < '0' || *p > '9' || port > 65535) return false;
        port = port * 10 + (unsigned long)(*p - '0');
    }
    if (port > 65535) return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons((uint16_t)port);
    return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

// The trailing spaces, line ends and full stops are cut so that the text can sit inside the
// brackets of the one-line failure message.
void note_system_error(NetplayBindProbe *p, int err) {
    p->sys_errno = err;
    std::snprintf(p->sys_text, sizeof p->sys_text, "%s", std::strerror(err));
    size_t n = std::strlen(p->sys_text);
    while (n && (p->sys_text[n - 1] == ' ' || p->sys_text[n - 1] == '\n' || p->sys_text[n - 1] == '\r' ||
                 p->sys_text[n - 1] == '.'))
        p->sys_text[--n] = 0;
}

}  // namespace

// The category is 0 when nothing was found wrong, 1 when the bind failed, 2 for an unreadable bind
// address, 3 when no socket could be made and 4 for an unusable peer. Only 1 and 3 carry a system
// error. The socket is closed before returning, so the probe never keeps the port.
NetplayBindProbe netplay_probe_bind(const char *bind, const char *peer) {
    NetplayBindProbe p{};
    sockaddr_in addr;
    if (!parse_hostport(bind, &addr)) {
        p.category = 2;
        return p;
    }
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr.sin_addr, dotted, sizeof dotted);
    std::snprintf(p.shown, sizeof p.shown, "%s:%u", dotted, (unsigned)ntohs(addr.sin_port));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        p.category = 3;
        note_system_error(&p, errno);
        return p;
    }
    if (::bind(fd, (const sockaddr *)&addr, sizeof addr) != 0) {
        p.category = 1;
        note_system_error(&p, errno);
    } else if (peer && peer[0]) {
        sockaddr_in peer_addr;
        // Reached only when the bind worked, so a bind error hides a bad peer. Port 0 parses, but
        // it is no destination to send to and counts as a bad peer.
        if (!parse_hostport(peer, &peer_addr) || peer_addr.sin_port == 0) p.category = 4;
    }
    close(fd);
    return p;
}

const char *netplay_start_failure(int code, const PsxNetplayConfig &cfg) {
    NetplayBindProbe probe{};
    probe.category = -1;
    // Only code -3 is probed. For other codes the category stays -1, and the bind text comes from
    // the configuration because the probe's own is empty.
    if (code == -3) probe = netplay_probe_bind(cfg.bind, cfg.peer);
    const char *shown = probe.shown[0] ? probe.shown : cfg.bind;
    netplay_start_failure_text(code, 1, shown, cfg.peer, probe.category, probe.sys_errno, probe.sys_text, s_why,
                               sizeof s_why);
    const bool sys = probe.sys_text[0] != 0;
    std::fprintf(stderr, "psxzorvek: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)\n", code, s_why,
                 sys ? " [system: " : "", sys ? probe.sys_text : "", sys ? "]" : "", (int)cfg.local_slot, cfg.bind,
                 cfg.peer);
    return s_why;
}

void netplay_soft_exit(const char *reason) {
    std::string code = reason ? reason : "";
    // The mismatch time is read here, before psx_netplay_shutdown. A disconnect that follows a
    // recorded boot mismatch is reported as the mismatch, the more useful cause.
    if (code == "netplay_peer_disconnect" && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
        code = "netplay_boot_mismatch";
    const char *text = netplay_exit_reason_text(code.c_str());   // null: nothing to say
    g_netplay_exit_reason_text = text ? text : "";
    psx_crash_trace_set_exit_origin(code.c_str());
    // Vsync is given back only if netplay had forced it off. The flag is cleared first, so the
    // cadence is worked out again without it.
    if (g_cadence.netplay_vsync_forced_off) {
        g_cadence.netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_print_done();
    psx_netplay_shutdown();
    if (g_netplay_from_lobby) {
        std::printf("psxzorvek: netplay ended (%s) — returning to lobby\n", code.c_str());
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (!g_netplay_exit_reason_text.empty()) std::fprintf(stderr, "psxzorvek: %s\n", g_netplay_exit_reason_text.c_str());
    // Without a lobby to return to, this path ends the process with status 0.
    shutdown_runtime();
    std::fflush(stdout);
    psx_exit(0);
}

bool host_pause_refuse_netplay(void) { return psx_netplay_active() != 0; }

bool netplay_gl_dual_quality(void) {
    return g_video_session.netplay_gl_present && g_video_session.gl_active && host_settings().gl_fbo_present &&
           gl_renderer_cpu_auth_dual();
}

// Choice 0, or netplay or split being off, gives an all-zero view, which the caller takes as
// nothing to set. Choice 2 fixes 21:9, and choice 3 fixes 16:9 with an adaptive 21:9. Choice 4
// follows the configured aspect only when it is exactly 21:9: 21 and 9 give 189 == 189, but 64 and
// 27 give 576 against 567 and stay at 16:9.
NetplayLocalView netplay_local_view_for(bool netplay, bool split, int choice, int num, int den) {
    NetplayLocalView v{};
    if (!netplay || !split || choice == 0) return v;
    v.viewport = 1;
    v.fixed_num = 16;
    v.fixed_den = 9;
    if (choice == 2 || (choice == 4 && num * 9 == den * 21)) v.fixed_num = 21;
    if (choice == 3) {
        v.adaptive_num = 21;
        v.adaptive_den = 9;
    }
    return v;
}

void apply_netplay_local_viewport_aspect(bool netplay) {
    const HostSettings &set = host_settings();
    const NetplayLocalView v = netplay_local_view_for(netplay, set.netplay_local_viewport != 0,
                                                      set.netplay_local_viewport_aspect, set.video_aspect_num,
                                                      set.video_aspect_den);
    g_netplay_local_viewport_active = v.viewport;
    // Through the mods' setters: the adaptive view keeps its upper limit, and without a local
    // view a mod's own aspect stays.
    if (v.fixed_num) psx_mod_set_fixed_display_aspect((unsigned)v.fixed_num, (unsigned)v.fixed_den);
    if (v.adaptive_num) psx_mod_set_adaptive_display_aspect((unsigned)v.adaptive_num, (unsigned)v.adaptive_den);
}
