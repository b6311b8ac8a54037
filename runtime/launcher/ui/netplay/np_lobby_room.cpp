// The generic lobby room: the seats and the spectator table with seat moves by drag and drop,
// kicking and each member's state, the session's BIOS, the seat swaps, the lobby chat and the
// lobby's popups.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_gates.h"
#include "launcher_i18n.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_ui_widgets.h"

namespace {

// ImGui time in seconds until which incoming swap requests are refused without asking. Zero means
// no such period is running.
double s_swap_decline_until;

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Tolerates a model without a profile or a profile without an id. The BIOS line and the memory
// card parts of the room depend on it.
bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// One table's window onto the frame's LobbySnapshot. The arrays are borrowed, so a view must not
// outlive the snapshot. The session-wide seat number is base + row, while the label counts from
// one: with a base of 8, row 1 is seat 9 and reads "S2".
struct SeatView {
    const ZorvekLauncherCNetplayMember *members;
    const bool *used;
    int rows, base;
    bool spectators;
    const char *prefix;
};

// Turns a finished drag into one request: a move by the host, a move of oneself or a swap request.
// Nothing is changed locally; the tables show the result once a later snapshot contains it. A
// refusal ends up in m->np_status, which draw_lobby prints above the tables.
void drop(LauncherModel *m, ZorvekLauncherCNetplayCallbacks *cb, const SeatView *views, int view_count, int from,
          const SeatView &target, int row, bool host) {
    const int to = target.base + row;
    if (from == to) return;
    const ZorvekLauncherCNetplayMember *mover = nullptr;
    // Looks through all the views, since the drag may have begun in the other table. Only occupied
    // rows match, so a seat that was vacated during the drag leaves mover null and the drop is
    // ignored.
    for (int v = 0; v < view_count; ++v)
        for (int r = 0; r < views[v].rows; ++r)
            if (views[v].used[r] && views[v].base + r == from) mover = &views[v].members[r];
    if (!mover) return;
    const bool to_used = target.used[row];
    const char *occupant = to_used ? target.members[row].name : "";
    const bool host_can_spectate = cb->host_can_spectate && cb->host_can_spectate(cb->user);
    // The callbacks return 0 on success. An absent slot is reported like a refusal, so the player
    // sees a reason either way.
    auto move = [&] {
        if (!cb->move_member || cb->move_member(cb->user, from, to) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, tr("Could not move %s to %s%d."), mover->name,
                          target.prefix, row + 1);
    };
    auto self_move = [&] {
        if (!cb->seat_move_self || cb->seat_move_self(cb->user, to) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, tr("Could not move to %s%d (seat refused by the host)."),
                          target.prefix, row + 1);
    };
    // Only sends the question. The answer arrives later and is shown by swaps().
    auto swap = [&] {
        if (!cb->seat_swap_request)
            std::snprintf(m->np_status, sizeof m->np_status, tr("%s%d is taken."), target.prefix, row + 1);
        else if (cb->seat_swap_request(cb->user, to) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, tr("Could not ask %s to swap seats."), occupant);
    };
    const char *no_spectating_host = "This room cannot run the match with the host in the spectator table.";
    // Somebody else's row can be moved by the host alone; for a guest the drop ends here without a
    // message.
    if (!mover->is_local) {
        if (host) move();
        return;
    }
    // The host's own row. Going to the spectator table takes move_member and needs
    // host_can_spectate; among the player seats a taken one leads to a swap request and a free one
    // to a plain move.
    if (host) {
        if (target.spectators) {
            if (host_can_spectate) move();
            else std::snprintf(m->np_status, sizeof m->np_status, "%s", tr(no_spectating_host));
        } else if (to_used) {
            swap();
        } else {
            self_move();
        }
        return;
    }
    // A swap would put the host in the spectator seat this guest comes from. Where the host cannot
    // spectate, it is refused here before anyone is asked.
    if (to_used && target.members[row].is_host && mover->spectator && !host_can_spectate) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s", tr(no_spectating_host));
        return;
    }
    if (to_used) swap();
    else self_move();
}

// The full-width selectable is drawn first as the drop target, then the cursor goes back up and
// the cells are drawn over it. Each path out must pop the seat's ID.
void seat_row(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, const SeatView &view,
              int row, const SeatView *views, int view_count, bool host, float line) {
    // Offset that centres one text line in the 42 pixel row: a line height of 18 gives 12.
    const float lower = (42.0f - line) * 0.5f;
    const bool used = view.used[row];
    const ZorvekLauncherCNetplayMember &mb = view.members[row];
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 42.0f);
    ImGui::PushID(view.base + row);
    ImGui::TableSetColumnIndex(0);
    const float top = ImGui::GetCursorPosY();
    // Without AllowOverlap this item would take the mouse from the drag handle, the player menu
    // and the kick button that lie on top of it.
    lui_selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                   ImVec2(0.0f, 42.0f));
    if (ImGui::BeginDragDropTarget()) {
        // The payload is a single int, the session-wide seat number, as set by the drag source
        // further down. The type name and the size must stay the same at both ends.
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT"))
            drop(m, cb, views, view_count, *static_cast<const int *>(p->Data), view, row, host);
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPosY(top);
    const bool movable = cb->move_member && host;
    // One's own row can be dragged if any of the three ways to change seat exists. Another
    // member's row needs the host and move_member, so a guest sees those handles in the dimmer
    // border colour.
    const bool draggable = used && (mb.is_local ? movable || cb->seat_move_self || cb->seat_swap_request : movable);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28.0f, 42.0f));
    const ImVec2 a = ImGui::GetItemRectMin();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Draws the three grip lines at 17, 21 and 25 pixels below the top of the row, centred on its
    // middle.
    for (int k = -1; k <= 1; ++k) {
        const float y = a.y + 21.0f + 4.0f * (float)k;
        dl->AddLine(ImVec2(a.x + 7.0f, y), ImVec2(a.x + 21.0f, y), ImGui::GetColorU32(v4(draggable ? t.text_dim : t.border)), 1.5f);
    }
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            const int seat = view.base + row;
            // ImGui copies the payload bytes, so passing the address of a local variable is fine.
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &seat, sizeof seat);
            ImGui::Text("%s%d  %s", view.prefix, row + 1, mb.name);
            ImGui::EndDragDropSource();
        }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetCursorPosY(top + lower);
    ImGui::Text("%s%d", view.prefix, row + 1);
    ImGui::TableSetColumnIndex(2);
    ImGui::SetCursorPosY(top + lower);
    // An unoccupied row ends early, before any member data is shown. The kick column stays blank,
    // and PopID is repeated here because the one at the end is not reached.
    if (!used) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr(view.spectators ? "Open seat" : "Open slot"));
        ImGui::TableSetColumnIndex(3);
        ImGui::SetCursorPosY(top + lower);
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Waiting"));
        ImGui::TableSetColumnIndex(4);
        ImGui::SetCursorPosY(top + lower);
        ImGui::TextColored(v4(t.text_dim), "\xE2\x80\x94");
        ImGui::PopID();
        return;
    }
    np_draw_country_flag(t, mb.country);
    char name[256];
    np_record_text(mb.name, sizeof mb.name, "Player", name, sizeof name);
    ImGui::TextUnformatted(name);
    // The menu is for other people; one's own name gets none.
    if (!mb.is_local) np_player_menu(m, t, mb.id, mb.name, nullptr);
    ImGui::TableSetColumnIndex(3);
    ImGui::SetCursorPosY(top + lower);
    // The order matters: a host who is spectating is still labelled "Host", and the ready state is
    // shown only for seated guests.
    if (mb.is_host) ImGui::TextColored(v4(t.ok), "%s", tr("Host"));
    else if (view.spectators) ImGui::TextColored(v4(t.text_dim), "%s", tr("Watching"));
    else ImGui::TextColored(v4(mb.ready ? t.ok : t.warn), "%s", tr(mb.ready ? "Connected" : "Not ready"));
    // Refers to the status text just drawn. The not-ready hint comes first, then the note for
    // spectators, and the BIOS appears only for a seated member whose BIOS is known.
    if (ImGui::IsItemHovered()) {
        if (!view.spectators && !mb.ready && !mb.is_host) ImGui::SetTooltip("%s", tr("Has not selected their copy of the game yet."));
        else if (view.spectators) ImGui::SetTooltip("%s", tr("Runs the match in sync. Its controllers do not reach the game."));
        else if (mb.bios_known)
            ImGui::SetTooltip(tr("BIOS: %s%s"), mb.open_bios ? "OpenBIOS" : "SCPH-1001",
                              mb.retail_bios ? "" : tr(" (no SCPH dump)"));
    }
    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(top + lower);
    char latency[32];
    // The local member is passed as -1, the same as an unknown latency, since there is no round
    // trip to oneself to show. Both cases are drawn in the dim colour.
    np_latency_text(mb.is_local ? -1 : mb.latency_ms, false, latency, sizeof latency);
    if (mb.is_local || mb.latency_ms < 0) ImGui::TextColored(v4(t.text_dim), "%s", latency);
    else ImGui::TextUnformatted(latency);
    ImGui::TableSetColumnIndex(5);
    ImGui::SetCursorPosY(top + 4.0f);
    // One condition for the disabled state, the click and the tooltip, so the three cannot
    // disagree.
    const bool can_kick = host && !mb.is_host && cb->kick_member;
    ImGui::BeginDisabled(!can_kick);
    if (lui_button("\xF0\x9F\xA5\xBE##kick", ImVec2(34.0f, 34.0f)) && can_kick) cb->kick_member(cb->user, view.base + row);
    ImGui::EndDisabled();
    // A disabled item normally does not count as hovered; the flag lets the tooltip explain why
    // kicking is not possible.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr(can_kick        ? "Kick player"
                                   : !host         ? "Only the host can kick"
                                   : mb.is_host    ? "Cannot kick the host"
                                                   : "Kick unavailable"));
    ImGui::PopID();
}

// The six columns match the indexes 0 to 5 that seat_row selects, so both have to change together.
// All views are handed on because a drop may come from the other table.
void seat_table(LauncherModel *m, const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, const char *id,
                const SeatView &view, const SeatView *views, int view_count, bool host) {
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(tr(view.spectators ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    // Measured once for the table, as all rows use the same font.
    const float line = ImGui::GetTextLineHeight();
    for (int r = 0; r < view.rows; ++r) seat_row(m, t, cb, view, r, views, view_count, host, line);
    ImGui::EndTable();
}

// Sums up which BIOS the session will use, judged from the seated players; spectators have no
// influence. If the host runs the retail BIOS and one guest has no dump, all_scph turns false and
// the line announces the fallback to OpenBIOS in the warning colour.
void bios_line(const LauncherModel *m, const LauncherUiTheme &t, const LobbySnapshot &s) {
    if (!is_psx(m)) return;
    bool host_seated = false, host_openbios = false, all_scph = true;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.seat_used[i]) continue;
        const ZorvekLauncherCNetplayMember &mb = s.seats[i];
        if (mb.is_host) {
            host_seated = true;
            // An unknown BIOS on the host's side is treated as OpenBIOS.
            host_openbios = !mb.bios_known || mb.open_bios;
        }
        // One seated member without a known retail dump is enough to rule out the shared SCPH1001
        // case.
        if (!mb.bios_known || !mb.retail_bios) all_scph = false;
    }
    // With the host among the spectators or not yet in the snapshot there is no choice to report,
    // so nothing is drawn.
    if (!host_seated) return;
    const char *note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    const char *text = host_openbios ? "Host has selected OpenBIOS for this session."
                       : all_scph    ? "All users agree on proprietary BIOS SCPH1001.bin for this session."
                                     : "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(v4(host_openbios || all_scph ? t.ok : t.warn), "%s%s", tr(text), tr(note));
    ImGui::PopTextWrapPos();
}

// Handles both directions: first the state of one's own request, then a request from somebody
// else. The spectator numbers are needed only to name the other player's seat.
void swaps(const LauncherUiTheme &t, ZorvekLauncherCNetplayCallbacks *cb, int spectator_capacity, int spectator_base) {
    // 1 is a request still waiting, -1 a refused one that stays on screen until OK is pressed, and
    // 2 is cleared at once without a message.
    const int out = cb->seat_swap_outgoing ? cb->seat_swap_outgoing(cb->user) : 0;
    if (out == 1) ImGui::TextColored(v4(t.text_dim), "%s", tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    if (out == -1) {
        ImGui::TextColored(v4(t.warn), "%s", tr("That player kept their seat."));
        ImGui::SameLine();
        if (ImGui::SmallButton(tr("OK##swapres")) && cb->seat_swap_clear) cb->seat_swap_clear(cb->user);
    }
    if (out == 2 && cb->seat_swap_clear) cb->seat_swap_clear(cb->user);
    const double now = ImGui::GetTime();
    // The cast cuts the fraction off and the added one rounds up, so 12.4 seconds left reads as 13
    // and the count never shows 0.
    if (now < s_swap_decline_until)
        ImGui::TextColored(v4(t.text_dim), tr("Declining seat requests for another %d s."),
                           (int)(s_swap_decline_until - now) + 1);
    // A request can be shown only if it can also be answered, so both slots are required.
    if (!cb->seat_swap_incoming || !cb->seat_swap_respond) return;
    char name[64] = "";
    int seat = -1;
    if (!cb->seat_swap_incoming(cb->user, name, (int)sizeof name, &seat)) return;
    // Answers no for the player without opening the popup. The deadline is left alone, so repeated
    // requests do not extend the period.
    if (now < s_swap_decline_until) {
        cb->seat_swap_respond(cb->user, 0);
        return;
    }
    if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
    // No close flag is passed, so the title bar has no cross and the request is answered with one
    // of the two buttons.
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char shown[192];
    np_record_text(name, sizeof name, "Another player", shown, sizeof shown);
    ImGui::Text(tr("%s wants to swap seats with you."), shown);
    if (seat >= 0) {
        // Without spectator seats, or below their base, the seat belongs to a player: seat 2 reads
        // "P3". With a base of 8, seat 9 reads "S2", as 9 + 1 - 8 is 2. A seat of -1 means the
        // place is unknown and the line is left out.
        if (spectator_capacity <= 0 || seat < spectator_base)
            ImGui::TextColored(v4(t.text_dim), tr("They are in P%d; you would move there."), seat + 1);
        else
            ImGui::TextColored(v4(t.text_dim), tr("They are watching from S%d; you would move there and they would take your seat."),
                               seat + 1 - spectator_base);
    }
    ImGui::Spacing();
    if (lui_button(tr("Swap"), ImVec2(120.0f, 0.0f))) {
        cb->seat_swap_respond(cb->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lui_button(tr("Keep my seat"), ImVec2(140.0f, 0.0f))) {
        cb->seat_swap_respond(cb->user, 0);
        // Refusing by hand starts 30 seconds in which further requests are declined automatically;
        // accepting does not.
        s_swap_decline_until = now + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The three chat functions adapt the callback table to ChatPanelIo: u is the table itself, and its
// own user pointer is passed on. They do not test their slots, because draw_lobby builds the panel
// only when all three are set.
int chat_send(void *u, const char *text) {
    auto *cb = static_cast<ZorvekLauncherCNetplayCallbacks *>(u);
    return cb->chat_send(cb->user, text);
}
int chat_count(void *u) {
    auto *cb = static_cast<ZorvekLauncherCNetplayCallbacks *>(u);
    return cb->chat_count(cb->user);
}
int chat_get(void *u, int i, ZorvekLauncherCNetplayChatMessage *out) {
    auto *cb = static_cast<ZorvekLauncherCNetplayCallbacks *>(u);
    return cb->chat_get(cb->user, i, out);
}

}  // namespace

// Draws one frame of the room. The session is pumped and a pending launch tried before anything is
// drawn, then a single snapshot feeds both tables, the BIOS line and the popups, so they agree
// with each other within the frame.
void draw_lobby(LauncherModel *m, const LauncherUiTheme *theme) {
    const LauncherUiTheme &t = *theme;
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (!cb) return;
    if (cb->pump) cb->pump(cb->user);
    np_ingest_last_error(m, cb);
    if (is_psx(m) && cb->memcard_offer_set) cb->memcard_offer_set(cb->user, np_local_memcard_has_card(m) == 1, -1);
    // Comes before the lobby test, so a pending launch is tried even if the session no longer
    // counts as being in the lobby.
    if (cb->launch_pending && cb->launch_pending(cb->user)) np_try_launch(m);
    // A table without the in_lobby slot falls back to the model's own joined flag.
    const bool in_lobby = cb->in_lobby ? cb->in_lobby(cb->user) != 0 : m->np_joined_lan != 0;
    if (!in_lobby) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Leaving lobby\xE2\x80\xA6"));
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    const float W = ImGui::GetContentRegionAvail().x;
    // From 920 pixels on, seats and chat stand side by side: a width of 1000 leaves 1000 - 380 -
    // 20 = 600 for the seats. Below that the seats take the full width at their natural height and
    // the chat follows, 320 high.
    const bool wide = W >= 920.0f;
    const bool chat = cb->chat_send && cb->chat_count && cb->chat_get;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("lobby_seats", ImVec2(wide ? W - 380.0f - 20.0f : W, 0.0f),
                          wide ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY)) {
        ImGui::TextColored(v4(t.eyebrow), "%s", tr("PLAYERS"));
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextColored(v4(t.text_dim), tr("  %d / %d seated"), s.seated, s.seat_count);
        if (m->np_status[0]) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(v4(t.warn), "%s", m->np_status);
            ImGui::PopTextWrapPos();
        }
        ImGui::Spacing();
        // Both views point into s, which lives until the end of this function. The spectator view
        // is filled in even with no capacity; view_count then keeps it from being drawn or
        // searched.
        SeatView views[2] = {{s.seats, s.seat_used, s.seat_count, 0, false, "P"},
                             {s.spectators, s.spectator_used, s.spectator_capacity, s.spectator_base, true, "S"}};
        const int view_count = s.spectator_capacity > 0 ? 2 : 1;
        if (view_count == 2) ImGui::TextColored(v4(t.text_dim), "%s", tr("Players"));
        seat_table(m, t, cb, "lobby_players", views[0], views, view_count, s.is_host);
        const ZorvekLauncherCNetplayMember &p2 = s.seats[1];
        // Without the slot guest cards count as allowed.
        const bool guests_allowed = cb->guest_memcard_get ? cb->guest_memcard_get(cb->user) != 0 : true;
        // The seat checks come first, so the fields of p2 are looked at only when a second player
        // is really there. The card must be present, offered and allowed by the room before the
        // note appears.
        if (s.seat_count >= 2 && s.seat_used[1] && cb->memcard_offer_set && is_psx(m) && p2.memcard_capable &&
            p2.slot1_card && p2.card_offered && guests_allowed) {
            char name[256];
            np_record_text(p2.name, sizeof p2.name, "Player", name, sizeof name);
            ImGui::TextColored(v4(t.text_dim), tr("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."),
                               name);
        }
        if (view_count == 2) {
            ImGui::Spacing();
            ImGui::TextColored(v4(t.text_dim), "%s", tr("Spectators"));
            seat_table(m, t, cb, "lobby_spectators", views[1], views, view_count, s.is_host);
        }
        bios_line(m, t, s);
        if (s.is_host && (cb->move_member || cb->kick_member)) {
            ImGui::Spacing();
            ImGui::TextColored(v4(t.text_dim), "%s",
                               tr(view_count == 2 ? "Drag a row to move a player; drag between the tables to move "
                                                    "somebody in or out of play."
                                                  : "Drag a row to move a player to another seat."));
        }
        swaps(t, cb, s.spectator_capacity, s.spectator_base);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (wide) ImGui::SameLine(0.0f, 20.0f);
    else ImGui::Dummy(ImVec2(0.0f, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("lobby_side", ImVec2(wide ? 380.0f : 0.0f, wide ? 0.0f : 320.0f))) {
        // The panel needs sending, counting and reading together; if one is absent the plain
        // notice is shown instead.
        if (chat) {
            const ChatPanelIo io{cb, chat_send, chat_count, chat_get};
            // The input text, the last seen message and the refocus flag belong to the model, so a
            // half-written line survives from frame to frame.
            draw_chat_panel(m, t, io, "lobby_chat", tr("CHAT"), tr("Say hello \xE2\x80\x94 everyone in the room sees this."),
                            tr("Message the lobby\xE2\x80\xA6"), tr("Chat is not available in this room."),
                            m->lobby_chat_input, &m->lobby_chat_seen_seq, &m->lobby_chat_refocus);
        } else {
            ImGui::TextColored(v4(t.eyebrow), "%s", tr("CHAT"));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(v4(t.text_dim), "%s", tr("This build does not have lobby chat."));
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_lobby_settings_popup(m, t, cb, s);
    draw_lobby_game_rom_popup(m, t, s);
    draw_lobby_mods_popup(m, t, cb, s.is_host);
    // Held back while the mods popup is open, so the two do not stack. The key of seen files is
    // not updated meanwhile either, so a change made there is still noticed on the first draw
    // after it closes.
    if (!m->lobby_mods_open && launcher_model_can_launch(m)) draw_lobby_mod_files_popup(m, t, cb, s.is_host);
}

// Ends a running decline period, so that it does not carry over and refuse requests in the next
// room.
void np_lobby_room_reset(void) { s_swap_decline_until = 0.0; }
