// Stand-in for the netplay session's start parameters until netplay is built: the defaults
// and the switches that turn a session on. A start that asks for netplay is refused by the
// host, so nothing here is used beyond the command line.
#include <cstdlib>
#include <cstring>

#include "psx_netplay.h"

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig *cfg) {
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->input_delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    std::strcpy(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig *cfg) {
    const char *on = std::getenv("PSX_NETPLAY");
    if (on && *on && *on != '0') cfg->enabled = 1;
    if (const char *v = std::getenv("PSX_NET_SLOT")) cfg->local_slot = std::atoi(v), cfg->enabled = 1;
    if (const char *v = std::getenv("PSX_NET_PEER")) {
        std::strncpy(cfg->peer, v, sizeof cfg->peer - 1);
        cfg->peer[sizeof cfg->peer - 1] = 0;
        cfg->enabled = 1;
    }
}

}  // extern "C"
