/*
 * Draws the launcher's game panel in ImGui and keeps the loaded cover textures between frames.
 * panel_game_draw passes the stored fill flag to draw_game_panel, which measures the messages,
 * gets an art height from lui_game_budget, then draws art, status, file details, pick buttons and
 * notes from top to bottom. Disc systems get a browsable cover set with an enlarged popup; other
 * systems get one box picture and a headline. The fill flag and visible height are file-level
 * state, so their setters must run before the draw call that should use them.
 */
#include "launcher_game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_artwork.h"
#include "launcher_file_pickers.h"
#include "launcher_frame.h"
#include "launcher_game_file.h"
#include "launcher_i18n.h"
#include "launcher_pages.h"
#include "launcher_panels.h"
#include "launcher_pickers.h"
#include "launcher_rom_patch.h"
#include "launcher_save_panel.h"
#include "launcher_settings_layout.h"
#include "launcher_ui_widgets.h"
#include "launcher_verdict_block.h"

namespace fs = std::filesystem;

namespace {

// Owns the loaded cover textures. draw_disc_art refills it when the disc serial changes, and
// lui_covers_free empties it.
LuiCoverCache g_artwork;
// The cover folder: the model's artwork folder, else "artwork" in the assets folder.
fs::path cover_folder(const LauncherModel *m);
// A texture fitted into width and max_height, centred, or a drawn box when it is empty.
void hero_boxart_centered(const LauncherTexture &tex, float max_height, float width);
// Both values persist from frame to frame until their setters change them. The height is only an
// input to lui_game_budget; the flag decides how the panel's child window is sized.
float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;

const char *tr(const char *key) { return launcher_i18n_text(key); }
ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }
// GetColorU32 also applies the current style alpha, so shapes drawn straight to the draw list fade
// together with the ordinary widgets.
ImU32 col(const float c[4]) { return ImGui::GetColorU32(v4(c)); }

// Matches the load callback of lui_covers_rebuild. The texture starts zeroed and the loader's
// result is not looked at here; the caller recognises a failed load by an id of 0.
LauncherTexture gl_load(const char *path) {
    LauncherTexture t{};
    launcher_texture_load(&t, path);
    return t;
}

void gl_free(LauncherTexture *t) { launcher_texture_free(t); }

ImTextureRef tex_ref(const LauncherTexture &t) { return ImTextureRef((ImTextureID)(uintptr_t)t.id); }

// The patterns of the game-file pickers: the model's, else the profile's, else none.
void picker_patterns(const LauncherModel *m, const char *const **patterns, int *count, const char **label) {
    const LauncherSystemProfile *p = m->profile;
    // The label is taken from the same source as the patterns, so host patterns with a null label
    // do not borrow the profile's label. The pointers are borrowed from the model or the profile,
    // not copied.
    if (m->host.game_patterns && m->host.game_pattern_count > 0) {
        *patterns = m->host.game_patterns;
        *count = m->host.game_pattern_count;
        *label = m->host.game_picker_label;
    } else if (p && p->file_patterns && p->file_pattern_count >= 1) {
        *patterns = p->file_patterns;
        *count = p->file_pattern_count;
        *label = p->picker_label;
    } else {
        *patterns = nullptr;
        *count = 0;
        *label = nullptr;
    }
}

// Must be called in the same window as the OpenPopup in draw_disc_art, since ImGui finds popups by
// an id that depends on the window. Passing gallery_open gives the popup a close cross, and also
// closes it when lui_covers_rebuild clears the flag on a disc change.
void draw_gallery(const LauncherTexture &shown) {
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.85f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.gallery_open, ImGuiWindowFlags_NoSavedSettings)) return;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (shown.width > 0 && shown.height > 0 && avail.x > 0.0f) {
        // Two widget rows are held back below the picture for the Close button. The floor of 1
        // keeps the scale positive when the popup is very short.
        const float h = std::max(avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing(), 1.0f);
        const float k = std::min(h / (float)shown.height, avail.x / (float)shown.width);
        const ImVec2 size((float)shown.width * k, (float)shown.height * k);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - size.x) * 0.5f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddImage(tex_ref(shown), at, ImVec2(at.x + size.x, at.y + size.y));
        // AddImage only paints and takes no layout space. The invisible button of the same size
        // moves the cursor down, so Close lands below the picture.
        ImGui::InvisibleButton("##large_cover", size);
    }
    if (lui_button(tr("Close"))) {
        g_artwork.gallery_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The cover (or the box picture, or the drawn placeholder) with its arrows and the gallery.
void draw_disc_art(LauncherModel *m, float art, float w) {
    const std::string key = m->disc_verdict.serial;
    // The folder is scanned and textures are loaded only when the serial differs from the cached
    // key; on other frames the cached covers are reused.
    if (key != g_artwork.key) lui_covers_rebuild(&g_artwork, cover_folder(m), key, gl_load, gl_free);
    const size_t n = g_artwork.covers.size();
    const LauncherTexture &box = lui_images().boxart;
    // Loaded covers win over the box picture, and null means neither exists. The modulo keeps the
    // index inside the current cover list.
    const LauncherTexture *shown = n ? &g_artwork.covers[g_artwork.index % n] : box.id ? &box : nullptr;
    if (!shown) {
        hero_boxart_centered(LauncherTexture{}, art, w);
        ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
        return;
    }
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Space for an arrow button plus a 4 pixel gap is kept on both sides, but only when there is
    // something to step through. With w 300 and a frame height of 20 the margin is 24, leaving 252
    // for the picture. A 500 by 500 cover with art 240 scales by min(0.48, 0.504), giving 240 by
    // 240, and starts 24 + 6 = 30 from the left.
    const float margin = n >= 2 ? 4.0f + ImGui::GetFrameHeight() : 0.0f;
    const float b = std::max(w - 2.0f * margin, 1.0f);
    ImVec2 size(0.0f, 0.0f);
    if (shown->width > 0 && shown->height > 0) {
        const float k = std::min(art / (float)shown->height, b / (float)shown->width);
        size = ImVec2((float)shown->width * k, (float)shown->height * k);
    }
    const ImVec2 at(o.x + margin + (b - size.x) * 0.5f, o.y);
    ImGui::SetCursorScreenPos(at);
    ImGui::GetWindowDrawList()->AddImage(tex_ref(*shown), at, ImVec2(at.x + size.x, at.y + size.y));
    // ImGui asserts on an invisible button with a zero side, so a texture without dimensions gets
    // no click area.
    if (size.x > 0.0f && size.y > 0.0f) {
        if (ImGui::InvisibleButton("##enlarge_cover", size)) {
            // The flag has to be true before draw_gallery runs later in this frame, because a
            // false flag would close the popup at once.
            g_artwork.gallery_open = true;
            ImGui::OpenPopup("Cover gallery");
        }
        lui_item_log_last("##enlarge_cover");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Click to enlarge"));
    }
    if (n >= 2) {
        // The arrows are placed by the allotted art height, not by the picture's own height, so
        // they stay put while stepping through covers of different shapes.
        const float y = o.y + art * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(o.x, y));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) lui_cover_step(&g_artwork, -1);
        lui_item_log_last("##cover_previous");
        ImGui::SetCursorScreenPos(ImVec2(o.x + w - ImGui::GetFrameHeight(), y));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) lui_cover_step(&g_artwork, 1);
        lui_item_log_last("##cover_next");
    }
    // The arrows moved the cursor, so it is put back directly under the picture. An index of 0
    // among 3 covers reads "1 / 3". The empty Dummy in the other case submits an item after the
    // cursor move, which ImGui needs before it extends the window to that position.
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + size.y));
    if (n >= 2) ImGui::TextDisabled("%u / %u", (unsigned)(g_artwork.index % n) + 1, (unsigned)n);
    else ImGui::Dummy(ImVec2(0.0f, 0.0f));
    draw_gallery(n ? g_artwork.covers[g_artwork.index % n] : box);
}

void meta_row(const char *key, const char *value, const LauncherUiTheme &t) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(v4(t.text_dim), "%s", tr(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
}

// The region row appears only if the caller asks for it and the model has a non-empty label.
// EndTable may be called only after BeginTable returned true, hence the early return.
void meta_table(const LauncherModel *m, const LauncherUiTheme &t, bool region) {
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(0.0f, 0.0f))) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    if (region && m->region_label && m->region_label[0]) meta_row("Region", m->region_label, t);
    meta_row("File", m->rom_file_name, t);
    ImGui::EndTable();
}

void draw_headline(LauncherModel *m, const LauncherUiTheme &t, float w) {
    const bool ok = launcher_model_rom_verified(m) != 0;
    char line[64];
    launcher_model_rom_headline(m, line, sizeof line);
    const float lh = ImGui::GetTextLineHeight();
    // Counts the status mark as one line height wide, plus the same 6 pixel gap that SameLine uses
    // below. With w 300, a line height of 16 and 100 pixels of text, the row is 122 wide and moves
    // right by 89. The max keeps a row wider than the panel at the left edge.
    const float row = lh + 6.0f + ImGui::CalcTextSize(line).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - row) * 0.5f));
    state_mark(ok, t);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(v4(ok ? t.ok : t.warn), "%s", line);
    // Without a message the headline stands alone, and the copy button is left out too.
    if (!m->rom_message[0]) return;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(v4(t.text_dim), "%s", m->rom_message);
    ImGui::PopTextWrapPos();
    if (ImGui::SmallButton(tr("Copy details"))) {
        char report[2048];
        launcher_model_rom_report(m, report, sizeof report);
        ImGui::SetClipboardText(report);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Copy this file's checksums and the required ROM"));
}

void draw_file_buttons(LauncherModel *m, const LauncherUiTheme &t, float w) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    if (m->game_locked) {
        ImGui::TextDisabled("%s", tr("This disc was chosen before the game started. To change it, quit and start again."));
        return;
    }
    const char *noun = tr(lui_media_noun(m));
    // The number stays 0 unless there are at least two discs, and 0 means the label carries no
    // number: "Browse For" and the noun alone, against the same text followed by 2 for the second
    // disc.
    const int n = launcher_model_disc_count(m) >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
    char label[48], title[96];
    if (n > 0)
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun, n);
    else
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun);
    const char *const *patterns;
    int count;
    const char *plabel;
    picker_patterns(m, &patterns, &count, &plabel);
    if (lui_button(label, ImVec2(w, 34.0f))) {
        if (n > 0)
            std::snprintf(title, sizeof title, "Select %s %d", noun, n);
        else
            std::snprintf(title, sizeof title, "Select %s", noun);
        request_rom_picker(m, title, patterns, count, plabel, false);
    }
    // The built-in picker below is offered only when the native one has failed or is not
    // available; the text above its button tells which of the two it was.
    if (!ui_pick_native_failed() && launcher_native_file_picker_available()) return;
    ImGui::TextColored(v4(t.text_dim), "%s",
                       tr(ui_pick_native_failed() ? "The desktop file picker could not run."
                                                  : "No desktop file picker (zenity/kdialog) found."));
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s%s", tr("Browse For"), noun, tr(" (built-in)"));
    if (lui_button(builtin, ImVec2(w, 28.0f))) {
        std::snprintf(title, sizeof title, "Select %s", noun);
        PickRequest request = rom_pick_request(m, title, patterns, count, plabel, false);
        // A null path leaves the current game as it is. The callback holds the raw model pointer,
        // so the model must still exist when the picker finishes.
        request.on_done = [m](const char *path) {
            if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(request));
    }
}

void draw_notes(LauncherModel *m, const LauncherUiTheme &t, float w) {
    if (lui_bios_note_shown(m)) {
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextColored(v4(t.warn), "%s %s", m->required_bios_name, tr("required"));
        if (m->bios_message[0]) ImGui::TextColored(v4(t.text_dim), "%s", m->bios_message);
        ImGui::TextColored(v4(t.text_dim), "%s", tr("Select it in Settings > System."));
        ImGui::PopTextWrapPos();
    }
    if (m->status_message[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(v4(t.warn), "%s", m->status_message);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_patch_offer) {
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.surface_raised));
        ImGui::PushStyleColor(ImGuiCol_Border, v4(t.warn));
        // The zero height together with AutoResizeY makes the block as tall as its text and
        // buttons. EndChild and the pop of both colours come after the if, because ImGui requires
        // EndChild whatever BeginChild returned.
        if (ImGui::BeginChild("msu1_patch_block", ImVec2(w, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            // Measured inside the child, where border padding makes the room narrower than w, so
            // that the two buttons fit exactly.
            const float cw = ImGui::GetContentRegionAvail().x;
            ImGui::TextColored(v4(t.warn), "%s", tr("MSU-1 patch available"));
            const char *note = m->host.msu1_note;
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(v4(t.text_dim), "%s",
                               note && note[0] ? note
                                               : tr("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                    "(the original is never modified)?"));
            ImGui::PopTextWrapPos();
            ImGui::Dummy(ImVec2(0.0f, 8.0f));
            if (lui_button(tr("Patch ROM"), ImVec2(cw, 32.0f))) launcher_model_apply_msu1_patch(m);
            ImGui::Dummy(ImVec2(0.0f, t.gap_xs));
            if (lui_button(tr("Skip (Play Unpatched)"), ImVec2(cw, 32.0f))) launcher_model_skip_msu1_patch(m);
        }
        ImGui::EndChild();
        ImGui::PopStyleColor(2);
    }
    const ZorvekLauncherCGameInfo &h = m->host;
    // Any one non-empty path out of the three is enough to show the separator and the save row.
    const bool saves = (h.save_path && h.save_path[0]) || (h.password_text_path && h.password_text_path[0]) ||
                       (h.password_save_path && h.password_save_path[0]);
    if (!saves) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Separator, v4(t.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    draw_save_row(m, t);
}

}  // namespace

// Textures are released first, then the whole cache is replaced, so a second call finds no covers
// and releases nothing twice.
void lui_covers_free(void) {
    for (LauncherTexture &t : g_artwork.covers) gl_free(&t);
    g_artwork = LuiCoverCache{};
}

void lui_game_fill_set(bool fill) { g_game_fill_h = fill; }
void lui_game_visible_h_set(float h) { g_game_visible_h = h; }

// Releases the old covers through the callback before clearing the list, then resets index and
// gallery, since both refer to the old set. Load and release must belong together, as every
// texture kept here is later handed back to a release function.
void lui_covers_rebuild(LuiCoverCache *c, const fs::path &folder, const std::string &key, LuiTextureLoad load,
                        LuiTextureFree release) {
    for (LauncherTexture &t : c->covers) release(&t);
    c->covers.clear();
    c->paths.clear();
    c->index = 0;
    c->gallery_open = false;
    c->key = key;
    c->paths = launcher_artwork::scan(folder, key);
    int64_t kept = 0;
    for (const fs::path &p : c->paths) {
        LauncherTexture t = load(p.string().c_str());
        if (!t.id) continue;
        // The cast makes the product 64-bit, so large dimensions cannot overflow int, and negative
        // sizes count as 0.
        const int64_t pixels = (int64_t)std::max(t.width, 0) * std::max(t.height, 0);
        // A cover that would exceed the budget is released at once and the loop goes on, so a
        // smaller one later in the list can still fit. With room for 1 million pixels left, a
        // cover of 2 million is dropped and a following one of half a million is kept.
        if (kept + pixels > kLuiCoverPixelBudget) {
            release(&t);
            continue;
        }
        kept += pixels;
        c->covers.push_back(t);
    }
}

void lui_cover_step(LuiCoverCache *c, int delta) {
    const uint64_t n = c->covers.size();
    if (!n) return;
    // Only the sign of delta counts, and each call moves one cover with wraparound. Adding n
    // before subtracting 1 avoids going below zero in unsigned arithmetic: with 3 covers, index 0
    // steps back to (0 + 3 - 1) % 3 = 2.
    c->index = delta < 0 ? (c->index + n - 1) % n : (c->index + 1) % n;
}

namespace {

fs::path cover_folder(const LauncherModel *m) {
    if (m->artwork_path && m->artwork_path[0]) return m->artwork_path;
    fs::path assets = fs::path(asset("")).lexically_normal();
    // A path with a trailing separator has an empty file name, and parent_path removes just that
    // separator: "data/" becomes "data". A path without one is left alone, so no real folder is
    // cut off.
    if (assets.has_filename() == false && assets.has_parent_path()) assets = assets.parent_path();
    return assets / "artwork";
}

void hero_boxart_centered(const LauncherTexture &tex, float max_h, float x) {
    const LauncherUiTheme &t = *lui_theme();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 cur = ImGui::GetCursorScreenPos();
    if (tex.id && tex.width > 0 && tex.height > 0) {
        // Fits by height first and falls back to the width if that is too wide. A 400 by 200
        // picture with max_h 200 and x 300 would be 400 wide, so it becomes 300 by 150.
        float w = max_h / (float)tex.height * (float)tex.width, h = max_h;
        if (w > x) {
            h = x / (float)tex.width * (float)tex.height;
            w = x;
        }
        const ImVec2 a(cur.x + (x - w) * 0.5f, cur.y), b(a.x + w, a.y + h);
        dl->AddImageRounded(tex_ref(tex), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(a, b, col(t.border), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // The placeholder keeps the full height even when a narrow panel limits its width, so it takes
    // up the whole art height given by the caller.
    const float w = std::min(x, 0.72f * max_h);
    const ImVec2 a(cur.x + (x - w) * 0.5f, cur.y), b(a.x + w, a.y + max_h);
    dl->AddRectFilled(a, b, col(t.surface_raised), 6.0f);
    dl->AddRect(a, b, col(t.border), 6.0f);
    const float lw = 0.52f * w, lh = 0.52f * w * 1.04f;
    const float left = (a.x + b.x - lw) * 0.5f, top = (a.y + b.y - lh) * 0.5f;
    const float right = left + lw, bottom = top + lh;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), col(t.accent_deep), 0.1f * lw);
    for (int i = 0; i < 3; ++i) {
        // The three tabs start at 0.20, 0.44 and 0.68 of the inner width and are 0.12 wide. The
        // last ends at 0.80, which leaves equal space on both sides.
        const float tx = left + (0.2f + 0.24f * (float)i) * lw;
        dl->AddRectFilled(ImVec2(tx, top - 0.05f * lh), ImVec2(tx + 0.12f * lw, top + 0.1f * lh), col(t.accent), 0.03f * lw);
    }
    dl->AddRectFilled(ImVec2(left + 0.16f * lw, top + 0.3f * lh), ImVec2(right - 0.16f * lw, bottom - 0.16f * lh),
                      col(t.surface), 0.04f * lw);
    ImGui::Dummy(ImVec2(w, max_h));
}

void draw_game_panel(LauncherModel *m, const LauncherUiTheme &t, bool fill) {
    // Without AutoResizeY a zero size takes all the remaining room; with it, the panel's height
    // follows its content.
    const ImGuiChildFlags flags = fill ? ImGuiChildFlags_Borders : ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY;
    if (ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), flags)) {
        const float w = ImGui::GetContentRegionAvail().x;
        const ImGuiStyle &style = ImGui::GetStyle();
        const bool fallback = ui_pick_native_failed() || !launcher_native_file_picker_available();
        const bool disc = m->profile && m->profile->disc_system == 1;
        LuiGameNotes notes{0.0f, 0.0f, fallback};
        // Messages are measured with the same wrap width before anything is drawn, because the art
        // comes first and its height must already allow for them. The ROM message counts only for
        // non-disc systems, where draw_headline prints it.
        if (!disc && m->rom_message[0]) notes.rom_message_h = ImGui::CalcTextSize(m->rom_message, nullptr, false, w).y + 40.0f;
        if (m->status_message[0])
            notes.status_message_h = ImGui::CalcTextSize(m->status_message, nullptr, false, w).y + style.ItemSpacing.y;
        const LuiGameBudget budget = lui_game_budget(m, g_game_visible_h, style.WindowPadding.y, notes);
        if (disc) {
            if (budget.draws_art) {
                draw_disc_art(m, budget.art, w);
                ImGui::Dummy(ImVec2(0.0f, 10.0f));
            }
            draw_verdict_block(m, t, w);
            ImGui::Dummy(ImVec2(0.0f, 10.0f));
            meta_table(m, t, false);
        } else {
            if (budget.draws_art) {
                hero_boxart_centered(lui_images().boxart, budget.art, w);
                ImGui::Dummy(ImVec2(0.0f, 10.0f));
            }
            draw_headline(m, t, w);
            ImGui::Dummy(ImVec2(0.0f, 10.0f));
            meta_table(m, t, true);
        }
        draw_file_buttons(m, t, w);
        draw_notes(m, t, w);
    }
    ImGui::EndChild();
}

}  // namespace

void panel_game_draw(LauncherModel *m, const LauncherUiTheme *t) { draw_game_panel(m, *t, g_game_fill_h); }
