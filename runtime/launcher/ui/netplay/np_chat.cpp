// The chat panel of a room or of the server, the player menu on a name, and the country flag.
// Names and lines from the network lose our sprites' private code points before they are shown.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_emoji.h"
#include "launcher_i18n.h"
#include "launcher_moderation.h"
#include "launcher_netplay.h"
#include "launcher_ui_widgets.h"

namespace {

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The bytes the table takes for one line, terminator included.
constexpr size_t kChatLineBytes = 256;

// A line's display forms, kept while the channel answers the same sender and text at its index
// and no sprite was added or dropped since: the emoji scan runs once per line, not every frame.
struct ShownLine {
    // sender and text are the raw strings from the channel and serve as the cache key. The shown
    // pair is what gets drawn.
    std::string sender, text, shown_name, shown_text;
    // The -1 marks an entry that has not been filled yet.
    int sprites = -1;
    float wrap = -1.0f, height = 0.0f;  // the line's height in the log at that wrap width
};
// Keyed by the panel's id. std::less<> allows a lookup by string_view without building a string
// each frame, and map nodes do not move, so a reference to one panel's lines survives the adding
// of another panel.
std::map<std::string, std::vector<ShownLine>, std::less<>> s_shown;

// The panel's lines, as many as the channel has.
std::vector<ShownLine> &shown_lines(const char *panel, int count) {
    auto it = s_shown.find(std::string_view(panel));
    if (it == s_shown.end()) it = s_shown.emplace(panel, std::vector<ShownLine>{}).first;
    // Growth adds unfilled entries at the end, shrinking drops the last ones, and a negative count
    // is treated as zero.
    it->second.resize((size_t)std::max(count, 0));
    return it->second;
}

// index must be below lines.size(), which draw_chat_panel ensures by sizing the vector from the
// same count. When messages shift to other indexes, their entries no longer match and are
// converted again.
ShownLine &shown_line(std::vector<ShownLine> &lines, int index, const ZorvekLauncherCNetplayChatMessage &msg) {
    ShownLine &l = lines[(size_t)index];
    const int sprites = emoji_sprite_count();
    if (l.sprites == sprites && l.sender == msg.sender && l.text == msg.text) return l;
    // New text may wrap differently, so the measured height is dropped and the line is laid out
    // once before it can be skipped.
    l.wrap = -1.0f;
    char text[640], name[128];
    np_network_display(msg.text, text, sizeof text);
    np_network_display(msg.sender[0] ? msg.sender : "?", name, sizeof name);
    l.sender = msg.sender;
    l.text = msg.text;
    l.shown_text = text;
    l.shown_name = name;
    // Read again because the conversions above may have added sprites. Storing the earlier count
    // would then make this entry miss on the next frame.
    l.sprites = emoji_sprite_count();
    return l;
}

}  // namespace

// The order matters: private code points are stripped from the network text first, and only then
// does emoji_display put in our own. The other way round would remove the sprites just made. Null
// gives an empty string, and input beyond 1023 bytes is cut.
void np_network_display(const char *network_text, char *out, size_t size) {
    char clean[1024];
    std::snprintf(clean, sizeof clean, "%s", network_text ? network_text : "");
    emoji_strip_private(clean);
    emoji_display(clean, out, size);
}

// Returns 1 once the line is sent and the input cleared. On 0 the text stays in the input for
// another try, though its trailing spaces are gone.
int np_chat_send_line(LauncherModel *m, const ChatPanelIo &io, char *input, const char *unavailable_text) {
    size_t n = std::strlen(input);
    while (n && input[n - 1] == ' ') input[--n] = 0;
    // Leading spaces are skipped with a pointer and remain in the buffer: "  hi  " becomes "  hi"
    // in input, and "hi" is sent. A line of spaces alone is dropped without a status.
    const char *start = input;
    while (*start == ' ') ++start;
    if (!*start) return 0;
    char stored[1024];
    emoji_restore(start, stored, sizeof stored);
    // Measured after emoji_restore, because the restored text can differ in length from what the
    // edit field holds. 255 bytes still fit with the terminator, 256 do not.
    if (std::strlen(stored) >= kChatLineBytes) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s", tr("That message is too long to send."));
        return 0;
    }
    // The callback reports success with 0. A missing one is handled like a failed send.
    if (!io.send || io.send(io.user, stored) != 0) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s", tr(unavailable_text));
        return 0;
    }
    input[0] = 0;
    return 1;
}

// id serves both as the ImGui ID and as the key of the cached lines, so two panels need different
// ones. The caller owns input, last_seen and refocus and keeps them between frames, and input must
// hold at least kChatLineBytes.
void draw_chat_panel(LauncherModel *m, const LauncherUiTheme &t, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *unavailable_text,
                     char *input, uint32_t *last_seen, uint8_t *refocus) {
    ImGui::PushID(id);
    ImGui::TextColored(v4(t.eyebrow), "%s", tr(title));
    ImGui::Spacing();
    const float frame = ImGui::GetFrameHeight();
    // Keeps the edit row and 10 px free below the log: 200 px left with a 22 px frame gives 168.
    // The log never gets lower than 80 px.
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (10.0f + frame));
    if (ImGui::BeginChild("##chat_log", ImVec2(-1.0f, h), ImGuiChildFlags_Borders)) {
        ImGui::PushTextWrapPos(0.0f);
        const int count = io.count ? io.count(io.user) : 0;
        // Starts from the last value seen, so a frame in which no message can be read does not
        // scroll.
        uint32_t seq = *last_seen;
        if (count <= 0) ImGui::TextColored(v4(t.text_dim), "%s", tr(empty_text));
        std::vector<ShownLine> &lines = shown_lines(id, count);
        const float wrap = ImGui::GetContentRegionAvail().x, spacing = ImGui::GetStyle().ItemSpacing.y;
        for (int i = 0; i < count; ++i) {
            ZorvekLauncherCNetplayChatMessage msg{};
            if (!io.get || !io.get(io.user, i, &msg)) continue;
            // These fields are compared and printed as C strings below, so each is closed in its
            // last byte.
            msg.sender[sizeof msg.sender - 1] = msg.account_id[sizeof msg.account_id - 1] = 0;
            msg.extra[sizeof msg.extra - 1] = msg.text[sizeof msg.text - 1] = 0;
            seq = (uint32_t)msg.sequence;
            ShownLine &shown = shown_line(lines, i, msg);
            // System lines and the player's own lines are shown whatever the moderation list says.
            if (!msg.word && !msg.is_local && zorvek_moderation_is_ignored(msg.account_id)) continue;
            // A line out of sight whose height is known takes its place without being laid out.
            const float top = ImGui::GetCursorPosY();
            // The width must match the one the height was measured at. After a resize each line is
            // laid out once more, even out of sight.
            if (shown.wrap == wrap && !ImGui::IsRectVisible(ImVec2(wrap, shown.height))) {
                // The height was measured from cursor to cursor and includes the spacing that
                // Dummy adds again. A line measured at 40 with a spacing of 4 asks for 36 and
                // still moves the cursor by 40.
                ImGui::Dummy(ImVec2(0.0f, shown.height - spacing));
                continue;
            }
            if (msg.word) {  // a system line
                ImGui::TextColored(v4(t.text_dim), "%s", shown.shown_text.c_str());
            } else {
                ImGui::PushID(i);
                ImGui::TextColored(v4(msg.is_local ? t.ok : t.accent), "%s", shown.shown_name.c_str());
                // Must come right after the name, because the menu opens on the last item. The
                // PushID above keeps the menus of separate lines apart.
                if (!msg.is_local) np_player_menu(m, t, msg.account_id, msg.sender, msg.extra);
                ImGui::SameLine(0.0f, 6.0f);
                ImGui::TextUnformatted(shown.shown_text.c_str());
                ImGui::PopID();
            }
            shown.wrap = wrap;
            shown.height = ImGui::GetCursorPosY() - top;
        }
        // Scrolls to the end only when the last sequence has changed, so a reader who has scrolled
        // up is not pulled down every frame.
        if (seq != *last_seen) {
            ImGui::SetScrollHereY(1.0f);
            *last_seen = seq;
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    // The 72 px Send button and the 8 px before it are left free.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.0f - 8.0f);
    // The focus call applies to the next widget, so it must stay directly before the edit field.
    // Enter sets the flag further down and it takes effect one frame later, which lets the player
    // go on typing.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    const bool enter = ImGui::InputTextWithHint(
        "##chat_edit", tr(hint), input, kChatLineBytes,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
    lui_item_log_last("##chat_edit");
    if (enter) *refocus = 1;
    ImGui::SameLine(0.0f, 8.0f);
    const bool send = lui_button(tr("Send"), ImVec2(72.0f, 0.0f));
    if (enter || send) np_chat_send_line(m, io, input, unavailable_text);
    ImGui::PopID();
}

// Opens on a right click on the item drawn just before the call, and only in the online mode. The
// popup name is fixed, so callers that draw several names must push an ID for each. A null or
// empty message_id leaves out the report entry.
void np_player_menu(LauncherModel *m, const LauncherUiTheme &t, const char *account_id, const char *name,
                    const char *message_id) {
    if (!m || m->np_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
    char label[96];
    np_network_display(name && name[0] ? name : tr("Player"), label, sizeof label);
    ImGui::TextColored(v4(t.text_dim), "%s", label);
    ImGui::Separator();
    // Without an account there is no key to store a level under. The popup has already begun, so
    // this early return needs its own EndPopup.
    if (!account_id || !account_id[0]) {
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Signed-out players cannot be ignored:"));
        ImGui::TextColored(v4(t.text_dim), "%s", tr("there is no account to remember."));
        ImGui::EndPopup();
        return;
    }
    const int level = zorvek_moderation_level(account_id);
    // Ticked at any nonzero level, since blocking includes ignoring, but disabled for a blocked
    // player. A click therefore switches only between none and ignored.
    if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != ZORVEK_MODERATION_BLOCKED))
        zorvek_moderation_set(account_id, name, level != 0 ? 0 : ZORVEK_MODERATION_IGNORED);
    lui_item_log_last(tr("Ignore Player"));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", level == ZORVEK_MODERATION_BLOCKED ? tr("Already blocked, which includes this")
                                                                   : tr("Hide their chat. They can still be in your lobby."));
    // Unblocking goes to level 0 and not back to ignored, even if the player was ignored before
    // the block.
    if (ImGui::MenuItem(tr("Block Player"), nullptr, level == ZORVEK_MODERATION_BLOCKED))
        zorvek_moderation_set(account_id, name, level == ZORVEK_MODERATION_BLOCKED ? 0 : ZORVEK_MODERATION_BLOCKED);
    lui_item_log_last(tr("Block Player"));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    ZorvekLauncherCNetplayCallbacks *cb = np_table(m);
    if (cb && message_id && message_id[0] && cb->chat_report) {
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Report Message..."))) {
            // Only fills the report dialog and sends nothing. The strings are copied because
            // draw_chat_panel passes pointers into a message that lives for one loop pass.
            std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", message_id);
            std::snprintf(m->report_sender, sizeof m->report_sender, "%s", name && name[0] ? name : tr("Player"));
            emoji_strip_private(m->report_sender);
            m->report_note[0] = m->report_error[0] = 0;
            m->report_reason = 0;
            m->report_open = 1;
        }
        lui_item_log_last(tr("Report Message..."));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Send this line to the server's moderation queue. The server records what IT "
                                       "relayed, not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Moderation list..."))) m->blocklist_open = 1;
    lui_item_log_last(tr("Moderation list..."));
    ImGui::EndPopup();
}

// Ends with SameLine after drawing, so the caller's next text continues beside the flag. For a
// missing or malformed code it draws nothing and leaves the cursor alone.
void np_draw_country_flag(const LauncherUiTheme &t, const char *code) {
    if (!code || !code[0] || !code[1]) return;
    // toupper is undefined for negative values, so the bytes go through unsigned char. Characters
    // after the second are not looked at.
    const char a = (char)std::toupper((unsigned char)code[0]), b = (char)std::toupper((unsigned char)code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    // The colour emoji font draws every flag; the sheet, when loaded, has its own cells.
    if (!zorvek_emoji_backend_available() && !zorvek_emoji_flags_has(a, b)) {
        // With neither the font nor a cell in the sheet, the letters themselves are shown, for
        // example [FR].
        ImGui::TextColored(v4(t.text_dim), "[%c%c]", a, b);
        ImGui::SameLine(0.0f, 6.0f);
        return;
    }
    // Builds two regional indicator letters in UTF-8, where only the last byte differs from A
    // (0xA6) to Z (0xBF). For "FR", F is 5 past A and gives 0xAB, and R is 17 past A and gives
    // 0xB7.
    const char seq[9] = {'\xF0', '\x9F', '\x87', (char)(0xA6 + (a - 'A')),
                         '\xF0', '\x9F', '\x87', (char)(0xA6 + (b - 'A')), 0};
    char flag[32];
    emoji_display(seq, flag, sizeof flag);
    ImGui::TextUnformatted(flag);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    ImGui::SameLine(0.0f, 6.0f);
}
