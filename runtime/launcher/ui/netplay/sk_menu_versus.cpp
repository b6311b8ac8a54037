// The VERSUS ROOM of the themed screen: the two seats, the match actions from the lobby's
// snapshot, leaving with a second press of back, and the lobby's popups.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_netplay.h"
#include "sk_menu_net.h"

namespace sk_menu {

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }

// Lets a hover take the cursor only in a frame where the mouse moved, so a pointer resting on a
// row does not undo a move made with the keys or a pad.
bool mouse_moved(void) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return d.x != 0.0f || d.y != 0.0f;
}

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// Gathers what np_versus_plan() needs beyond the snapshot. Index 1 of the seats is the one drawn
// as 2P; the card offer counts as a feature only on psx, with the offer callback present and that
// seat taken by a member who can use a card.
VersusFacts facts_of(const LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const LobbySnapshot &s) {
    VersusFacts f{};
    const ZorvekLauncherCNetplayMember &p2 = s.seats[1];
    f.memcard_feature = is_psx(m) && cb->memcard_offer_set && s.seat_used[1] && p2.memcard_capable;
    f.can_set_guest_card = cb->guest_memcard_set != nullptr;
    // Without a getter guest cards count as allowed, and act() sends the opposite of this value
    // when the row is pressed.
    f.guest_cards_allowed = cb->guest_memcard_get ? cb->guest_memcard_get(cb->user) != 0 : true;
    f.guest_brings = p2.slot1_card && p2.card_offered;
    f.local_in_seat1_with_card = s.seat_used[1] && p2.is_local && p2.slot1_card;
    f.mod_provider = m->mod_provider != nullptr;
    return f;
}

void draw_seats(const Gfx &g, const LobbySnapshot &s) {
    // Two seat rows at most, at y 66 and 92; a room with one seat draws only the first.
    const int shown = s.seat_count < 2 ? s.seat_count : 2;
    for (int i = 0; i < shown; ++i) {
        const float y = 66.0f + 26.0f * (float)i;
        text(g, 58, y, 15, i == 0 ? kSelectBlue : kAlertRed, i == 0 ? "1P" : "2P");
        if (!s.seat_used[i]) {
            text(g, 102, y, 15, kDimGreen, tr("- OPEN -"));
            continue;
        }
        const ZorvekLauncherCNetplayMember &mb = s.seats[i];
        char name[256];
        np_record_text(mb.name, sizeof mb.name, "Player", name, sizeof name);
        // The name is cut to 19 characters before the suffix is added, so a long name cannot push
        // the (YOU) mark out of the label.
        std::string label = np_cut_chars(upper(name), 19);
        if (mb.is_local) label += tr("  (YOU)");
        text(g, 102, y, 15, kPhosphor, label.c_str());
        // The host test comes first, so a host reads HOST whatever its ready flag says. Another
        // member reads READY only when it is ready and its seat needs no mods.
        const char *state = mb.is_host ? "HOST" : !mb.ready || s.seat_needs_mods[i] ? "WAIT" : "READY";
        text(g, 584.0f - text_width(g, 15, tr(state)), y, 15, kPaperWhite, tr(state));
        // A negative latency draws no figure, and neither do the host's seat and the player's own.
        if (!mb.is_host && !mb.is_local && mb.latency_ms >= 0) {
            char ms[24];
            std::snprintf(ms, sizeof ms, tr("%d MS"), mb.latency_ms);
            text(g, 504.0f - text_width(g, 11, ms), y + 3.0f, 11, kHintGrey, ms);
        }
    }
    const ImVec2 a(g.origin.x + 58.0f * g.scale, g.origin.y + 124.0f * g.scale);
    const ImVec2 b(g.origin.x + 584.0f * g.scale, g.origin.y + 124.0f * g.scale);
    g.draw_list->AddLine(a, b, IM_COL32(60, 60, 58, 255), 1.0f * g.scale);
}

// The action rows; the clicked enabled row or -1.
int draw_actions(const Gfx &g, const VersusPlan &p) {
    int clicked = -1;
    for (int i = 0; i < p.count; ++i) {
        const VersusRow &r = p.rows[i];
        // Row 0 has its text at y 136 and its hit area from 133 to 161; row 1 starts at 163. The
        // gap of 2 units keeps two rows from claiming the pointer together.
        const float y = 136.0f + 30.0f * (float)i;
        const ImVec2 a(g.origin.x + 48.0f * g.scale, g.origin.y + (y - 3.0f) * g.scale);
        const ImVec2 b(g.origin.x + 296.0f * g.scale, g.origin.y + (y + 25.0f) * g.scale);
        // Only the start row can be disabled. It still takes the cursor, but a click on it is not
        // reported; a confirm reaches act(), which answers with a note.
        const bool enabled = r.action != kVersusStart || p.can_start;
        const bool hover = ImGui::IsMouseHoveringRect(a, b, false);
        // The cursor is set before it is read for the highlight below, so a hovered row lights up
        // in the same frame.
        if (hover && mouse_moved()) set_cursor(Lobby, i);
        if (hover && enabled && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = i;
        const bool selected = cursor(Lobby) == i;
        if (selected) g.draw_list->AddRectFilled(a, b, kSelectFill, 3.0f * g.scale);
        const ImU32 c = !enabled ? kDimGreen : selected ? kSelectBlue : kPhosphor;
        text(g, 58, y, 19, c, tr(r.label));
        if (r.toggle) {
            const char *v = tr(r.value ? "ON" : "OFF");
            text(g, 290.0f - text_width(g, 19, v), y, 19, !enabled ? kDimGreen : selected ? kSelectBlue : kPaperWhite, v);
        }
    }
    return clicked;
}

void act(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const VersusPlan &p, const VersusFacts &f, int row) {
    switch (p.rows[row].action) {
    case kVersusStart:
        // Tested again because confirm and the start button come here without the enabled check
        // that draw_actions() applies to clicks.
        if (p.can_start) np_lobby_start(m, cb);
        else note(tr("NOT READY TO START YET"));
        break;
    case kVersusGuestCard: cb->guest_memcard_set(cb->user, f.guest_cards_allowed ? 0 : 1); break;
    // The last argument is the player's choice, 0 or 1, the opposite of what the snapshot showed.
    // The call made in every frame by draw_lobby_page() passes -1 there instead.
    case kVersusBringCard: cb->memcard_offer_set(cb->user, np_local_memcard_has_card(m) == 1, f.guest_brings ? 0 : 1); break;
    case kVersusSettings:
        np_lobby_settings_resync();
        // The popups of this frame are already drawn when act() runs, so the flag can show its
        // effect from the next frame on.
        m->lobby_settings_open = 1;
        break;
    case kVersusMods: m->lobby_mods_open = 1; break;
    case kVersusLeave:
        // Back to the first row before leaving, so that the next room does not open with the
        // cursor still on the leave row.
        set_cursor(Lobby, 0);
        np_lobby_leave(m);
        break;
    }
}

}  // namespace

// One frame of the room: pump the callbacks, try a pending launch, take the snapshot, plan the
// rows, draw, then act on the input. Snapshot, facts and plan are made once, so the row that is
// drawn and the row that is acted on come from the same state.
void draw_lobby_page(LauncherModel *m, const LauncherUiTheme &t, const Gfx &g, const Input &in) {
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) {
        m->view = LAUNCHER_VIEW_DASHBOARD;
        return;
    }
    if (cb->pump) cb->pump(cb->user);
    np_ingest_last_error(m, cb);
    if (is_psx(m) && cb->memcard_offer_set) cb->memcard_offer_set(cb->user, np_local_memcard_has_card(m), -1);
    if (cb->launch_pending && cb->launch_pending(cb->user)) np_try_launch(m);
    // Without an in_lobby callback the LAN flag of the model decides whether there is a room.
    const bool in_room = cb->in_lobby ? cb->in_lobby(cb->user) != 0 : m->np_joined_lan != 0;
    if (!in_room) {
        bezel(g, tr("VERSUS ROOM"));
        text(g, 58, 66, 19, kPhosphor, tr("LEAVING THE ROOM"));
        return;
    }
    // The page does not ask the player about a seat swap: a pending request is answered with 0 at
    // once. The name and the seat are fetched only because the query takes them.
    if (cb->seat_swap_incoming && cb->seat_swap_respond) {
        char name[64];
        int from = -1;
        if (cb->seat_swap_incoming(cb->user, name, (int)sizeof name, &from)) cb->seat_swap_respond(cb->user, 0);
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    const VersusFacts f = facts_of(m, cb, s);
    const VersusPlan p = np_versus_plan(s, f);
    // Moved before the rows are drawn, so the highlight follows a key press in the same frame.
    move_cursor(Lobby, p.count, in.up, in.down, p.count);
    bezel(g, tr("VERSUS ROOM"));
    draw_seats(g, s);
    const int clicked = draw_actions(g, p);
    float y = 140.0f;
    status_line(g, &y, tr("MATCH"), tr("VERSUS, FULL SCREEN"), 330, 584);
    char players[32];
    std::snprintf(players, sizeof players, tr("%d OF %d"), s.seated, s.seat_count);
    status_line(g, &y, tr("PLAYERS"), players, 330, 584);
    if (m->np_joined_lan && m->np_join_lan_address[0])
        status_line(g, &y, tr("ADDRESS"), m->np_join_lan_address, 330, 584);
    // GUEST'S OWN needs both sides: the guest offers a card and the host allows it. Otherwise the
    // host's second slot is named.
    if (f.memcard_feature)
        status_line(g, &y, tr("2P CARD"),
                    tr(f.guest_brings && f.guest_cards_allowed ? "GUEST'S OWN" : "HOST'S SLOT 2"), 330, 584);
    // One plate, three sources in order: a status text hides the plan's message, and the READY
    // text appears only when both are empty.
    if (m->np_status[0]) {
        info_plate(g, 304, 288, 290, 110, tr("NOTICE"), m->np_status, kAlertRed);
    } else if (p.message) {
        std::string body = tr(p.message);
        if (s.seated <= 1 && m->np_joined_lan)
            body += tr(" Players on this network see the room in their list. Anyone else can join by the address "
                       "above.");
        info_plate(g, 304, 288, 290, 110, tr("STANDBY"), body.c_str(), kPaperWhite);
    } else {
        info_plate(g, 304, 288, 290, 110, tr("READY"),
                   tr(s.is_host ? "Both players are in. Start the match when you are ready."
                                : "Waiting for the host to start the match."),
                   kPaperWhite);
    }
    hints(g, tr("SELECT"), tr("LEAVE"), s.is_host ? tr("START:START MATCH") : nullptr);
    draw_lobby_settings_popup(m, t, cb, s);
    draw_lobby_game_rom_popup(m, t, s);
    draw_lobby_mods_popup(m, t, cb, s.is_host);
    if (!m->lobby_mods_open && launcher_model_can_launch(m)) draw_lobby_mod_files_popup(m, t, cb, s.is_host);
    // The first input that applies wins: a click, then confirm, then the host's start button, then
    // back.
    int row = clicked;
    if (row < 0 && in.confirm) row = cursor(Lobby);
    if (row < 0 && s.is_host && in.start) {
        // The start button acts on row 0 wherever the cursor stands, so the host's plan has to
        // keep the start action first.
        act(m, cb, p, f, 0);
        return;
    }
    if (row < 0 && in.back) {
        // Back leaves only from the leave row. From any other row it moves the cursor to the last
        // one and asks for a second press: with 4 rows, back on row 1 goes to row 3. This works
        // only while the leave action is the plan's last row.
        if (p.rows[cursor(Lobby)].action == kVersusLeave) {
            row = cursor(Lobby);
        } else {
            set_cursor(Lobby, p.count - 1);
            note(tr("PRESS AGAIN TO LEAVE THE ROOM"));
            return;
        }
    }
    if (row < 0) return;
    // Set before act(), because leaving resets the cursor to 0 and that reset has to be the last
    // word.
    set_cursor(Lobby, row);
    act(m, cb, p, f, row);
}

}  // namespace sk_menu
