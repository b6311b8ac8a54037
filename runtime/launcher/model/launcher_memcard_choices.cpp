// Memory cards (inspection, choice, creation), the multitap and the player counts.
#include <cstring>

#include "launcher_choices.h"
#include "launcher_model_internal.h"
#include "memcard.h"

namespace {

bool is_psx(const LauncherModel *m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

}  // namespace

// Leaves the slot's record untouched unless the host's inspection succeeds. It checks neither m
// nor slot, so callers pass a valid model and slot 0 or 1.
void lm_inspect_memcard(LauncherModel *m, unsigned slot) {
    const char *path = m->settings.memcard_path[slot];
    if (!m->host.memcard_inspect || !path[0]) return;
    ZorvekLauncherCMemcard card{};
    if (!m->host.memcard_inspect(path, &card)) return;
    // Bit i stands for block i + 1: used blocks 1 and 3 give binary 101, which is 5.
    uint16_t mask = 0;
    for (int i = 0; i < 15; i++)
        if (card.block_used[i]) mask |= (uint16_t)(1u << i);
    m->memcard_used_mask[slot] = mask;
    m->memcard_valid[slot] = card.valid != 0;
    m->memcard_inspected[slot] = 1;
}

// An inspected card answers from its mask. A newly created card, or one the host could inspect but
// has not, counts as empty; the previews come last.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, unsigned slot) {
    if (!m || slot > 1) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
    if (m->memcard_created[slot] || m->host.memcard_inspect) return 0;
    if (m->profile && m->profile->memcard_preview && m->profile->memcard_preview(m, slot))
        return m->memcard_used_mask[slot];
    return slot == 0 ? 37 : 9;  // a preview without a host: blocks 1, 3, 6 and 1, 4
}

// The flags are cleared before the inspection, so a card that cannot be read does not keep the
// findings of the previous path.
void launcher_model_set_memcard_path(LauncherModel *m, unsigned slot, const char *path) {
    if (!m || slot > 1) return;
    lm_copy(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = m->memcard_inspected[slot] = m->memcard_valid[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel *m, unsigned slot) {
    if (m && slot <= 1) m->settings.memcard_enabled[slot] = !m->settings.memcard_enabled[slot];
}

void launcher_model_new_memcard(LauncherModel *m, unsigned slot, const char *path) {
    if (!m || slot > 1 || !path || !*path) return;
    if (zorvekui_memcard_format_file(path) != 0) return;  // never replaces a file
    launcher_model_set_memcard_path(m, slot, path);
    // Must follow launcher_model_set_memcard_path, which clears this flag.
    m->memcard_created[slot] = 1;
}

int launcher_model_multitap_available(const LauncherModel *m) { return m && m->player_count > 2 && is_psx(m); }

int launcher_model_multitap_enabled(const LauncherModel *m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
    if (!m || m->player_count < 3 || !is_psx(m)) return;
    m->settings.multitap = !m->settings.multitap;
    // Keeps the selection on a visible player: with five players and player index 4 selected,
    // switching the multitap off leaves two visible and moves the selection to index 1.
    const int visible = m->settings.multitap ? (m->player_count > 8 ? 8 : m->player_count) : 2;
    if (m->selected_player >= visible) m->selected_player = visible - 1;
}

// Unavailable only where the host forbids analog and fixes the pad mode to 2.
int launcher_model_multitap_analog_available(const LauncherModel *m) {
    if (!launcher_model_multitap_available(m)) return 0;
    return m->host.analog_allowed || m->host.fixed_pad_mode != 2;
}

int launcher_model_multitap_analog_enabled(const LauncherModel *m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

// On the psx profile more than two players need the multitap: five players show as 2 with it off
// and as 5 with it on.
int launcher_model_visible_player_count(const LauncherModel *m) {
    if (!m) return 1;
    const int n = lm_clamp(m->player_count, 1, 8);
    if (is_psx(m) && n > 2 && !m->settings.multitap) return 2;
    return n;
}

// The provider's answer counts only above 1 and is capped at 8, so 12 becomes 8; otherwise the
// player count is clamped to 2..8.
int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag) {
    if (!m) return 2;
    const ZorvekLauncherCNetplayCallbacks *np = m->np_callbacks;
    if (m->np_available && np && np->room_max_players) {
        const int r = np->room_max_players(np->user, flag != 0, m->player_count);
        if (r > 1) return r > 8 ? 8 : r;
    }
    return lm_clamp(m->player_count, 2, 8);
}

// A pak_per_port profile ignores the host's count. Otherwise the smaller number wins: four visible
// players and two host ports give 2. The result stays within 0..4.
int launcher_model_pak_ports(const LauncherModel *m) {
    if (!m) return 0;
    const int visible = launcher_model_visible_player_count(m);
    if (m->profile && m->profile->pak_per_port) return lm_clamp(visible, 0, 4);
    return lm_clamp(visible < m->host.pak_ports ? visible : m->host.pak_ports, 0, 4);
}
