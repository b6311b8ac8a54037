// game.toml [netplay]: disc requirements, content negotiation and the local viewport.
#include "config_values.h"
#include "game_config_tables.h"

#include <fmt/format.h>
#include <set>
#include <stdexcept>

namespace PSXZorvekV4 {
namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

}  // namespace

void game_read_netplay(const toml::value &doc, GameConfig &gc) {
    const toml::value *np = toml_table(doc, "netplay");
    if (!np) return;
    const toml::value &t = *np;
    const toml::value *v;
    if ((v = toml_child(t, "content_negotiation"))) gc.netplay_content_negotiation = toml_bool(*v);
    if ((v = toml_child(t, "require_cue"))) gc.netplay_require_cue = toml_bool(*v);
    if ((v = toml_child(t, "required_tracks"))) gc.netplay_required_tracks = (int32_t)(uint32_t)toml_int(*v);
    if ((v = toml_child(t, "required_leadout_lba"))) {
        gc.netplay_required_leadout_lba = (uint32_t)toml_int(*v);
        gc.netplay_has_required_leadout_lba = true;
    }
    if ((v = toml_child(t, "required_disc_fp"))) gc.netplay_required_disc_fp = config_lower(toml_str(*v));
    if ((v = toml_child(t, "required_disc_fps")))
        for (const toml::value &fp : v->as_array()) gc.netplay_required_disc_fps.push_back(config_lower(toml_str(fp)));

    if ((v = toml_child(t, "local_viewport"))) {
        gc.netplay_local_viewport = config_lower(toml_str(*v));
        if (!gc.netplay_local_viewport.empty() && gc.netplay_local_viewport != "vertical_split")
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", gc.netplay_local_viewport));
    }
    if ((v = toml_child(t, "local_viewport_aspect"))) {
        const std::string a = config_lower(toml_str(*v));
        gc.netplay_local_viewport_aspect = a;
        if (!a.empty()) {
            if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
                fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or "
                                 "\"adaptive\", got '{}'",
                                 a));
            if (gc.netplay_local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
        }
    }
    if ((v = toml_child(t, "local_viewport_width_sites")))
        game_read_hex_list(*v, "netplay.local_viewport_width_sites", gc.netplay_local_viewport_width_sites);
    if ((v = toml_child(t, "local_viewport_renderer"))) {
        const std::string r = config_lower(toml_str(*v));
        if (r != "native_wide" && r != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", r));
        if (gc.netplay_local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
        gc.netplay_local_viewport_renderer = r;
    }
    const std::vector<uint32_t> &sites = gc.netplay_local_viewport_width_sites;
    if (!sites.empty()) {
        if (gc.netplay_local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t site : sites) {
            if (site & 0x1F800003) fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            if (!seen.insert(site & 0x1FFFFFFF).second) fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const toml::value *state_addr = toml_child(t, "local_viewport_state_addr");
    const toml::value *state_values = toml_child(t, "local_viewport_state_values");
    if (!state_addr != !state_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (state_addr) {
        if (gc.netplay_local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        gc.netplay_local_viewport_state_addr = parse_hex(toml_str(*state_addr), "netplay.local_viewport_state_addr");
        game_read_hex_list(*state_values, "netplay.local_viewport_state_values", gc.netplay_local_viewport_state_values);
        if (gc.netplay_local_viewport_state_values.empty())
            fail("[netplay] local_viewport_state_values must not be empty");
    }
}

}  // namespace PSXZorvekV4
