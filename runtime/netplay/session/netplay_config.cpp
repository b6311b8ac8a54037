// The start parameters' defaults and their environment overrides. Integers are decimal, read
// with strtol and not range-checked here (the start clamps them); an unset or empty variable
// leaves its field alone.
#include <cstdlib>
#include <cstring>

#include "psx_mod_netplay_profile.h"
#include "psx_netplay.h"

namespace {

// Builds the start configuration in two passes: the defaults wipe the whole struct and set its few
// non-zero values, then the environment overwrites single fields. The defaults have to run first,
// because their wipe would erase an override. The env_ readers go through env_text, whose null
// result makes them skip the field.
const char *env_text(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Non-empty and not beginning with "0".
bool env_on(const char *name) {
    const char *v = env_text(name);
    return v && v[0] != '0';
}

void env_int(const char *name, int32_t *field) {
    if (const char *v = env_text(name)) *field = (int32_t)std::strtol(v, nullptr, 10);
}

void env_address(const char *name, char *field, size_t size) {
    if (const char *v = env_text(name)) {
        // strncpy writes no terminator once the text has size - 1 characters or more, so the last
        // byte is set by hand and a longer address is cut.
        std::strncpy(field, v, size - 1);
        field[size - 1] = 0;
    }
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->input_delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    std::strcpy(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    if (env_on("PSX_NETPLAY")) cfg->enabled = 1;
    env_int("PSX_NET_SLOT", &cfg->local_slot);
    env_int("PSX_NET_SLOTS", &cfg->slots);
    env_int("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    env_int("PSX_NET_DELAY", &cfg->input_delay);
    env_int("PSX_NET_PREDICTION", &cfg->prediction);
    if (const char *v = env_text("PSX_NET_SESSION_ID")) cfg->session_id = (uint32_t)std::strtoul(v, nullptr, 10);
    env_address("PSX_NET_BIND", cfg->bind, sizeof cfg->bind);
    env_address("PSX_NET_PEER", cfg->peer, sizeof cfg->peer);
    if (const char *v = env_text("PSX_NET_TRANSPORT")) {
        // Another spelling, such as "Ice", matches neither branch and keeps the earlier transport.
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if (env_on("PSX_NET_FORCE_TURN")) cfg->force_turn = 1;
    if (const char *v = env_text("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->rollback = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->rollback = 0;
    }
    // Unlike the env_on switches, which can only set a field, these two are also cleared by a
    // value beginning with "0".
    if (const char *v = env_text("PSX_NET_GUEST_MEMCARD")) cfg->guest_memcard = v[0] != '0';
    if (const char *v = env_text("PSX_NET_HOST_SPECTATES")) cfg->host_spectates = v[0] != '0';
    // Stays last, so that missing rollback support overrules both PSX_NET_MODE and a value the
    // caller had set.
    if (!psx_mod_netplay_rollback_supported()) cfg->rollback = 0;
}

}  // extern "C"
