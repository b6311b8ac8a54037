// Draw-distance clamp sites: a table sorted by address with a binary search, and the plug-in's
// request; the live flag the interpreter tests is both together.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "game_config.h"
#include "psx_mod_points.h"
#include "psx_mod_sites.h"

namespace {

constexpr size_t kMaxSites = 256;

DrawDistanceClampSite s_sites[kMaxSites];   // addresses physical
int s_site_count;
bool g_psx_draw_distance_clamp;   // a plug-in asked for the clamp

void update_live() { psx_mod_points_set_draw_distance_clamp_live(g_psx_draw_distance_clamp && s_site_count > 0); }

}  // namespace

int psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite *sites, size_t count) {
    if (!sites) count = 0;
    if (count > kMaxSites) {
        std::fprintf(stderr, "psxzorvek: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                     count > INT_MAX ? INT_MAX : (int)count, (int)kMaxSites);
        count = kMaxSites;
    }
    for (size_t i = 0; i < count; i++) {
        s_sites[i] = sites[i];
        s_sites[i].address &= 0x1FFFFFFFu;
    }
    std::sort(s_sites, s_sites + count,
              [](const DrawDistanceClampSite &a, const DrawDistanceClampSite &b) { return a.address < b.address; });
    s_site_count = (int)count;
    update_live();
    return s_site_count;
}

// Kept for the plug-in services, which tell a plug-in how many sites stand.
int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

const DrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t instruction) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    const DrawDistanceClampSite *end = s_sites + s_site_count;
    const DrawDistanceClampSite *at =
        std::lower_bound(static_cast<const DrawDistanceClampSite *>(s_sites), end, p, [](const DrawDistanceClampSite &s, uint32_t a) { return s.address < a; });
    return at != end && at->address == p && at->expected == instruction ? at : nullptr;
}

int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0;
    update_live();
    return s_site_count > 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }
