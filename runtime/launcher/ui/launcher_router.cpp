// The page router: one full-window ImGui window per frame, the themed screen or a generic page
// in the launcher's frame (header, accent rule, body, footer), then the modals every page shares.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher_frame.h"
#include "launcher_i18n.h"
#include "launcher_mod_visibility.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_ui_widgets.h"
#include "sk_menu_home.h"

namespace {

// Shared with other code through lui_home_flags; draw_ui clears parts of it by view, then reads it
// to choose between the themed screen and the generic page.
LuiHomeFlags s_flags;
// ImGui time at which the current wait for the browser sign-in began; zero or less means no wait
// has been started.
double s_signin_waiting_since;

const char *tr(const char *key) { return launcher_i18n_text(key); }

// alpha_scale multiplies the theme colour's own alpha, so a translucent theme colour stays
// translucent in proportion.
ImVec4 v4(const float c[4], float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// Null whenever netplay is not available, so callers test one pointer instead of both the flag and
// the callbacks.
ZorvekLauncherCNetplayCallbacks *netplay(const LauncherModel *m) { return m->np_available ? m->np_callbacks : nullptr; }

// The lobby's mods in a few words: none enabled and listed, the one, or the first and a count.
const char *lobby_mods_label(const ZorvekLauncherCModProvider *p, char *buf, size_t size) {
    // Without a provider there are no mods to speak of, which is different from having a provider
    // with none enabled.
    if (!p) return tr("LOBBY");
    int count = 0;
    char first[128] = "";
    const int n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int i = 0; i < n; ++i) {
        ZorvekLauncherCModFeature f{};
        // The left-to-right tests matter: f is read only once feature_get has reported success.
        if (!p->feature_get(p->user, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f)) continue;
        // The count covers every match, but the name is copied for the first one alone, cut to 127
        // bytes if longer.
        if (count++ == 0) std::snprintf(first, sizeof first, "%s", f.name);
    }
    if (count == 0) return tr("Mods: vanilla match");
    // The translated text is itself the format, so each translation must keep the same conversions
    // in the same order. Three matches starting with "A" give "Mods: A +2 more".
    if (count == 1) std::snprintf(buf, size, tr("Mods: %s"), first);
    else std::snprintf(buf, size, tr("Mods: %s +%d more"), first, count - 1);
    // The result points into the caller's buffer here, so it must not be used after that buffer is
    // gone.
    return buf;
}

// Lays out brand image, title and wordmark from the left, then jumps back to the top right for the
// mods label or the Back button, and leaves the cursor where the accent rule is to start.
void draw_header(LauncherModel *m, const LauncherUiTheme &t) {
    const LuiImages &img = lui_images();
    const ImVec2 top = ImGui::GetCursorPos();
    const float line = ImGui::GetTextLineHeight();
    if (img.brand.id) {
        const bool named = m->profile && m->profile->brand_image && m->profile->brand_image[0];
        // A profile's own image is 32 units high with its width following its shape, up to 130:
        // 200x50 gives 128, while 300x50 would give 192 and is held at 130.
        const float bw = named && img.brand.height > 0
                             ? std::min(130.0f, 32.0f * (float)img.brand.width / (float)img.brand.height)
                             : 44.0f;
        const float bh = named ? 32.0f : 33.0f;
        // The scale at which the whole image fits its box, needed to know its real height. A
        // 300x50 image in 130x32 scales by 0.433 and is about 21.7 high; the lower bound of 1
        // avoids a division by zero.
        const float k = std::min(bw / (float)std::max(img.brand.width, 1), bh / (float)std::max(img.brand.height, 1));
        const float drawn = (float)img.brand.height * k;
        // Height of a title line at 1.55 scale, the spacing and one normal line; the image is
        // centred against this, not against the title alone.
        const float block = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
        ImGui::SetCursorPosY(top.y + (block - drawn) * 0.5f);
        image_fit(img.brand, bw, bh);
        ImGui::SameLine(0.0f, 12.0f);
        // Undoes the image's centring offset, so the title starts at the top of the header.
        ImGui::SetCursorPosY(top.y);
    }
    // The group keeps the wordmark under the title; outside one, the next line would start at the
    // window's left edge, below the brand image.
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    // The font scale belongs to the window and would otherwise enlarge the rest of the page.
    ImGui::SetWindowFontScale(1.0f);
    if (img.wordmark.id) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        image_fit(img.wordmark, 240.0f, 20.0f);
    }
    ImGui::EndGroup();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = top.y + 6.0f;
    // The lobby gets no Back button here: while the player is in one, lui_route_follow_lobby would
    // set the view back on the next frame.
    if (m->view == LAUNCHER_VIEW_LOBBY) {
        char mods[200];
        const char *label = lobby_mods_label(m->mod_provider, mods, sizeof mods);
        const ImVec2 ts = ImGui::CalcTextSize(label);
        ImGui::SetCursorPos(ImVec2(right - ts.x, y + (34.0f - ts.y) * 0.5f));
        ImGui::TextColored(v4(t.eyebrow), "%s", label);
    } else {
        ImGui::SetCursorPos(ImVec2(right - 110.0f, y));
        if (lui_button(tr("< Back"), ImVec2(110.0f, 34.0f))) {
            const int v = m->view;
            // The view changes in the middle of the frame, so draw_generic_body already switches
            // on the new value. A move to the dashboard leaves the body empty for that one frame.
            m->view = v == LAUNCHER_VIEW_NETPLAY || v == LAUNCHER_VIEW_SIGN_IN ? LAUNCHER_VIEW_NETPLAY_MODE
                                                                               : LAUNCHER_VIEW_DASHBOARD;
        }
    }
    // Returns to the left edge, at least 40 units below the top: the button's 6-unit offset plus
    // its height of 34.
    ImGui::SetCursorPos(ImVec2(top.x, std::max(ImGui::GetCursorPosY(), top.y + 40.0f)));
}

// The 2-unit accent rule with its glow behind the left half.
void draw_accent_rule(const LauncherUiTheme &t) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // Drawn from the widest rectangle to the narrowest, 6, 4 and 2 units out, with alpha factors
    // of about 0.017, 0.033 and 0.05. They overlap, so the glow is strongest next to the rule.
    for (int f = 3; f >= 1; --f) {
        const float g = 2.0f * (float)f;
        dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w * 0.5f + g, p.y + 2.0f + g),
                          ImGui::GetColorU32(v4(t.eyebrow, (float)(4 - f) * 0.05f / 3.0f)), g);
    }
    const ImU32 left = ImGui::GetColorU32(v4(t.eyebrow, 0.9f)), right = ImGui::GetColorU32(v4(t.eyebrow, 0.15f));
    // ImGui takes the corners clockwise from the upper left, so this order makes the colour fade
    // from left to right.
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
    // Draw list calls do not move the cursor; this reserves the rule's space in the layout.
    ImGui::Dummy(ImVec2(w, 2.0f));
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

void draw_credits(LauncherModel *m, const LauncherUiTheme &t) {
    if (ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked("CREDITS");
        const char *text = m->host.credits_text;
        ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
        ImGui::TextWrapped("%s", text && text[0] ? text : tr("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
}

// The text is looked up as a translation key. The width counts from the cursor, whose position is
// added because ImGui expects the wrap limit in window coordinates.
void wrapped(const char *text, const float colour[4], float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, v4(colour));
    ImGui::TextUnformatted(tr(text));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Draws by account state: 2 moves on to the netplay view, 1 shows the wait, and anything else
// offers the sign-in button, with an error text for 3. Without callbacks the state stays 0.
void draw_sign_in(LauncherModel *m, const LauncherUiTheme &t) {
    ZorvekLauncherCNetplayCallbacks *np = netplay(m);
    int state = 0;
    if (np) {
        // Pumped before the state is read, so that progress made by the pump counts in this frame.
        if (np->pump) np->pump(np->user);
        if (np->account_state) state = np->account_state(np->user);
    }
    if (state == 2) {
        m->np_mode = 2;
        m->np_list_requested = 0;
        std::snprintf(m->np_status, sizeof m->np_status, "%s", tr("Connecting to lobby server\xE2\x80\xA6"));
        m->view = LAUNCHER_VIEW_NETPLAY;
        return;
    }
    ImGui::TextColored(v4(t.eyebrow), "%s", tr("SIGN IN"));
    wrapped("Signing in with Discord gives you a name that is yours across sessions and devices, on this server "
            "and any other that uses it.",
            t.text, 640.0f);
    wrapped("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
            "those to play without signing in.",
            t.text_dim, 640.0f);
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    if (state == 1) {
        const double now = ImGui::GetTime();
        // Zero stands for "not started", so a start at time zero is stored as 1e-9 instead.
        if (s_signin_waiting_since <= 0.0) s_signin_waiting_since = now > 0.0 ? now : 1e-9;
        ImGui::TextColored(v4(t.eyebrow), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped("Finish signing in on the page that opened in your browser. This screen will move on by itself.",
                t.text_dim, 640.0f);
        // A wait begun at 5.0 offers the retry after 15.0. Pressing it restarts the clock, which
        // hides the button for another ten seconds.
        if (now - s_signin_waiting_since > 10.0) {
            wrapped("Still waiting. If the browser never opened, or you closed the page, start again:", t.text_dim,
                    640.0f);
            if (lui_button(tr("Retry Discord Sign In"), ImVec2(240.0f, 36.0f))) {
                s_signin_waiting_since = now > 0.0 ? now : 1e-9;
                // np needs no test here, because a state of 1 can only have come from its
                // account_state callback.
                if (np->account_login_begin) np->account_login_begin(np->user);
            }
        }
    } else {
        // Clears the clock so that a later wait counts its ten seconds from its own start.
        s_signin_waiting_since = 0.0;
        if (lui_button(tr("Sign in with Discord"), ImVec2(240.0f, 40.0f)) && np && np->account_login_begin)
            np->account_login_begin(np->user);
        const char *error = state == 3 && np->account_error ? np->account_error(np->user) : nullptr;
        if (error && error[0]) wrapped(error, t.warn, 640.0f);
    }
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    if (lui_button(tr("Back"), ImVec2(120.0f, 33.0f))) m->view = LAUNCHER_VIEW_NETPLAY_MODE;
}

// Runs after draw_header, which may just have changed the view. Views without a case draw an empty
// body.
void draw_generic_body(LauncherModel *m, const LauncherUiTheme &t) {
    switch (m->view) {
    case LAUNCHER_VIEW_SETTINGS: draw_settings(m, &t); break;
    case LAUNCHER_VIEW_CONTROLLER: {
        // Without a profile, or without a matching panel in it, the controller page stays empty.
        const LauncherPanel *panel =
            m->profile ? find_composed(m->profile->panels_controller, "controller_config", m) : nullptr;
        if (panel) panel->draw(m, &t);
        break;
    }
    case LAUNCHER_VIEW_NETPLAY: draw_netplay(m, &t); break;
    case LAUNCHER_VIEW_MODS: lui_draw_mods_page(m, &t); break;
    case LAUNCHER_VIEW_ASSIST: draw_assist_tools(m, &t); break;
    case LAUNCHER_VIEW_CREDITS: draw_credits(m, t); break;
    case LAUNCHER_VIEW_LOBBY: draw_lobby(m, &t); break;
    case LAUNCHER_VIEW_NETPLAY_MODE: draw_netplay_mode_page(m, &t); break;
    case LAUNCHER_VIEW_SIGN_IN: draw_sign_in(m, t); break;
    default: break;
    }
}

void draw_generic_page(LauncherModel *m, const LauncherUiTheme &t) {
    draw_header(m, t);
    draw_accent_rule(t);
    // Keeps 92 units below the body for the footer, but gives the body no less than 80: 600 units
    // left make 508, while 150 would make 58 and are raised to 80.
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    if (begin_container("body", ImVec2(0.0f, h), ImGuiChildFlags_None)) draw_generic_body(m, t);
    ImGui::EndChild();
    // Nothing in this function pushes a colour, so this pop relies on begin_container leaving one
    // pushed whatever it returns.
    ImGui::PopStyleColor();
    draw_footer(m, &t);
}

}  // namespace

int launcher_backend_pages_built(void) { return 1; }

// Hands out the live flags, so a caller's change counts the next time draw_ui picks a page.
LuiHomeFlags &lui_home_flags(void) { return s_flags; }

// The dashboard resets every flag, while the netplay mode page resets just the two network ones
// and leaves the full settings and full mods choices alone.
void lui_route_clear_flags(int view, LuiHomeFlags *f) {
    if (view == LAUNCHER_VIEW_DASHBOARD) *f = LuiHomeFlags{};
    if (view == LAUNCHER_VIEW_NETPLAY_MODE) f->full_network = f->join_by_address = false;
}

// Nonzero selects the themed screen. Views not listed, such as credits and sign-in, use the
// generic page whatever the flags say.
int lui_route_themed(const LauncherModel *m, const LuiHomeFlags &f) {
    switch (m->view) {
    case LAUNCHER_VIEW_DASHBOARD: return 1;
    case LAUNCHER_VIEW_SETTINGS: return !f.full_settings;
    case LAUNCHER_VIEW_NETPLAY:
    case LAUNCHER_VIEW_LOBBY: return m->np_available && !f.full_network;
    case LAUNCHER_VIEW_MODS: return m->mod_provider && !f.full_mods;
    case LAUNCHER_VIEW_NETPLAY_MODE: return m->np_available != 0;
    default: return 0;
    }
}

// Makes the view follow lobby membership: the in_lobby callback decides when there is one,
// otherwise the model's own LAN flag does.
void lui_route_follow_lobby(LauncherModel *m) {
    ZorvekLauncherCNetplayCallbacks *np = netplay(m);
    if (!np) return;
    const bool in_lobby = np->in_lobby ? np->in_lobby(np->user) != 0 : m->np_joined_lan != 0;
    // Applied on each frame, so setting the view elsewhere does not take the player out of a
    // lobby.
    if (in_lobby && m->view != LAUNCHER_VIEW_LOBBY) {
        m->view = LAUNCHER_VIEW_LOBBY;
    } else if (!in_lobby && m->view == LAUNCHER_VIEW_LOBBY) {
        // When the callback decides, the LAN fields can still be set at this point; they go
        // together with the lobby's open panels, so nothing of the old lobby carries over.
        m->np_joined_lan = 0;
        m->np_join_lan_address[0] = 0;
        m->lobby_settings_open = m->lobby_mods_open = 0;
        m->np_list_requested = 0;
        m->view = LAUNCHER_VIEW_NETPLAY;
    }
}

void draw_ui(LauncherModel *m, const LauncherUiTheme *theme, float width) {
    (void)width;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##launcher", nullptr, flags);
    // The order counts: membership may change the view, the flags are cleared for the view that
    // results, and the page is chosen from both.
    lui_route_follow_lobby(m);
    lui_route_clear_flags(m->view, &s_flags);
    if (lui_route_themed(m, s_flags)) sk_menu::draw(m, theme);
    else draw_generic_page(m, *theme);
    lui_draw_global_modals(m, theme);
    ImGui::End();
}
