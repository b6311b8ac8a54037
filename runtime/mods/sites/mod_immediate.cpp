// Immediate-operand patch sites: a table sorted by address and instruction word, searched for
// each interpreted instruction while a selector is chosen, and the 64 selectors plug-ins set
// during activation.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "game_config.h"
#include "psx_mod_points.h"
#include "psx_mod_sites.h"

namespace {

constexpr size_t kMaxSites = 4096;
constexpr uint32_t kGroups = 64;
constexpr uint32_t kMaxValues = 15;

struct InstalledSite {
    uint32_t address;   // physical
    uint32_t instruction;
    uint32_t group;
    uint32_t count;     // values in use, 1..15
    uint16_t values[kMaxValues];   // value 1 first
};

InstalledSite s_sites[kMaxSites];
// The sites' addresses in table order, searched apart from the sites: 16 KiB that stay in the
// cache while every interpreted word is looked up.
uint32_t s_addresses[kMaxSites];
int s_count;
uint8_t s_selector[kGroups];
bool s_online;            // this session refuses non-default selections
bool s_rejected_online;   // and a plug-in asked for one
bool s_activating;        // selections are accepted only now

void update_live() {
    bool chosen = false;
    for (uint8_t s : s_selector) chosen |= s != 0;
    psx_mod_points_set_immediate_live(s_count > 0 && chosen);
}

void clear_session() {
    std::fill(std::begin(s_selector), std::end(s_selector), 0);
    s_rejected_online = false;
    s_activating = false;
    update_live();
}

}  // namespace

int psx_mod_immediate_set_sites(const PSXZorvekV4::ModImmediateSite *sites, size_t count) {
    if (!sites) count = 0;
    if (count > kMaxSites) {
        std::fprintf(stderr, "psxzorvek: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n",
                     count > INT_MAX ? INT_MAX : (int)count, (int)kMaxSites);
        count = kMaxSites;
    }
    int kept = 0;
    for (size_t i = 0; i < count; i++) {
        const PSXZorvekV4::ModImmediateSite &s = sites[i];
        if (s.group >= kGroups || s.values.empty() || s.values.size() > kMaxValues) continue;
        InstalledSite &t = s_sites[kept++];
        t = InstalledSite{s.address & 0x1FFFFFFFu, s.expected, s.group, (uint32_t)s.values.size(), {}};
        std::copy(s.values.begin(), s.values.end(), t.values);
    }
    std::sort(s_sites, s_sites + kept, [](const InstalledSite &a, const InstalledSite &b) {
        return a.address != b.address ? a.address < b.address : a.instruction < b.instruction;
    });
    for (int i = 0; i < kept; i++) s_addresses[i] = s_sites[i].address;
    s_count = kept;
    update_live();
    return kept;
}

int psx_mod_immediate_site_count(void) { return s_count; }

void psx_mod_immediate_reset(void) {
    s_online = false;
    clear_session();
}

int psx_mod_immediate_begin_session(int online) {
    clear_session();
    s_online = online != 0;
    return s_online;
}

// Kept for the plug-in activation, which brackets the plug-ins' activation callbacks.
void psx_mod_immediate_begin_activation(void) { s_activating = true; }
void psx_mod_immediate_end_activation(void) { s_activating = false; }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= kGroups || selector > kMaxValues || !s_activating) return 0;
    if (s_online && selector != 0) {
        s_rejected_online = true;
        return 0;
    }
    s_selector[group] = (uint8_t)selector;
    update_live();
    return s_count > 0;
}

int psx_mod_immediate_selector(uint32_t group) { return group < kGroups ? s_selector[group] : 0; }
// Compiled modules ask it through their service table; kept also for the save-state scope,
// which names the chosen selectors.
int psx_mod_immediate_select(uint32_t group) { return psx_mod_immediate_selector(group); }

int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t instruction) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    const uint32_t *found = std::lower_bound(s_addresses, s_addresses + s_count, p);
    for (const InstalledSite *at = s_sites + (found - s_addresses), *end = s_sites + s_count;
         at != end && at->address == p; ++at) {
        if (at->instruction != instruction) continue;
        const uint32_t s = s_selector[at->group];
        if (s == 0 || s > at->count) return instruction;
        return (instruction & 0xFFFF0000u) | at->values[s - 1];
    }
    return instruction;
}
