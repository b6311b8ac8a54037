// The host's side of a netplay session: the probes that offline code asks (whether a pause must
// be refused, whether OpenGL presents in dual-raster mode, the local split-view aspect), the
// report of a failed start and the end of a session with a reason code.
#pragma once
#include <string>

struct PsxNetplayConfig;

// True while a netplay session is active (the pause stack's refusal probe).
bool host_pause_refuse_netplay(void);
bool netplay_gl_dual_quality(void);

// The local view of a netplay session: the split viewport and the display aspect it fixes.
struct NetplayLocalView {
    int viewport;              // the split viewport is on
    int fixed_num, fixed_den;  // 0:0 leaves the aspect
    int adaptive_num, adaptive_den;  // adaptive upper limit, 0:0 none
};
extern int g_netplay_local_viewport_active;  // the split viewport is in force

// choice: 0 none, 1 "16:9", 2 "21:9", 3 "adaptive", 4 "fixed"; num:den is the player's aspect.
NetplayLocalView netplay_local_view_for(bool netplay, bool split_layout, int choice, int num, int den);
void apply_netplay_local_viewport_aspect(bool netplay);

// The user text of the last netplay exit, shown by the lobby as its last error.
extern std::string g_netplay_exit_reason_text;

// Ends the netplay session with a reason code: from a lobby the guest is left for the lobby;
// otherwise the reason goes to standard error, the runtime shuts down and the process exits 0.
void netplay_soft_exit(const char *reason);

// The listen-address probe of a failed start. category: 0 bound (4 when the peer text does not
// parse or names port 0), 1 the bind was refused, 2 the address does not parse, 3 no socket.
struct NetplayBindProbe {
    int category;
    int sys_errno;       // 0 without a system error
    char shown[32];      // the parsed address as "a.b.c.d:port"
    char sys_text[161];  // the system's text, trailing spaces, line breaks and full stops cut
};
NetplayBindProbe netplay_probe_bind(const char *bind, const char *peer);
// A failed psx_netplay_start: probes the listen address for code -3, prints the one line on
// standard error and returns the player's text (kept until the next failure).
const char *netplay_start_failure(int code, const PsxNetplayConfig &config);
