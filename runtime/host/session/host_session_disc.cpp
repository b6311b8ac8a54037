/*
 * Turns the session's disc choices into plain values for the drive: path pointers with a count,
 * and a speed pair.
 */
#include "host_session_disc.h"

#include <cstdio>
#include <string>

#include "cdrom.h"

namespace fs = std::filesystem;

int host_session_disc_roster(const fs::path &disc, const std::vector<fs::path> &roster, int selected) {
    std::vector<std::string> texts;
    for (const fs::path &p : roster) texts.push_back(p.string());
    if (texts.empty() && !disc.empty()) {
        texts.push_back(disc.string());
        selected = 1;
    }
    // The texts are complete before any pointer is taken, as a growing vector would invalidate
    // them; they live only until this function returns.
    const char *paths[8] = {};
    for (size_t i = 0; i < texts.size() && i < 8; i++) paths[i] = texts[i].c_str();
    cdrom_disc_roster_set(paths, (int32_t)(texts.size() < 8 ? texts.size() : 8), selected);
    return disc.empty() ? 1 : cdrom_has_disc();
}

HostDiscSpeed host_session_disc_speed(const char *speed, int title_instant_max, int mod_divisor, int mod_rate) {
    const std::string s = speed ? speed : "";
    HostDiscSpeed out{s == "instant" ? 0 : s == "4x" ? 4 : s == "2x" ? 2 : 1, 0};
    // 0 is a real divisor ("instant"), so only a negative one means no mod value.
    if (mod_divisor >= 0) out.divisor = mod_divisor;
    out.instant_rate = mod_rate > 0 ? mod_rate : title_instant_max > 0 ? title_instant_max : 0;
    return out;
}
