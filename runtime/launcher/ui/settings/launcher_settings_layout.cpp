/*
 * Turns the model's offer flags and measured widths into columns, row masks, control widths and
 * height budgets. It keeps no state between calls, so the drawing code can ask again on each draw
 * and get the same answer for the same input.
 */
#include "launcher_settings_layout.h"

#include <algorithm>
#include <cmath>

#include "launcher_bios.h"
#include "launcher_choices.h"
#include "launcher_settings_choices.h"

bool lui_settings_two_columns(float avail_w, float gap_m, LuiMeasure measure) {
    // With a label of 200 and a gap of 16 the need is 200 + 150 + 48 = 398, so two columns start
    // at a page width of 812.
    const float need = measure("Affine background smoothing") + kLuiMinControlW + 3.0f * gap_m;
    return need <= (avail_w - gap_m) * 0.5f;
}

float lui_fit_control_w(float want, float avail_w, float label_w, float gap_m) {
    const float room = avail_w - label_w - gap_m;
    // With 300 available, a label of 100 and a gap of 16, a want of 220 becomes 184. A label of
    // 200 leaves 84, and the control still gets 150 and runs past the row.
    return want <= room ? want : std::max(room, kLuiMinControlW);
}

float lui_control_want_w(float content_w, float frame_pad_x, float arrow_w) {
    return std::max(kLuiMinControlW, content_w + 2.0f * frame_pad_x + arrow_w);
}

bool lui_display_full(const LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    return h.window_size_offered || launcher_model_renderer_offered(m) || h.internal_resolution_offered ||
           h.aa_offered || h.texture_filter_list_offered || h.screen_kind_offered || h.scanlines_offered ||
           h.fmv_filter_offered || h.frame_interp_offered || h.skip_fmv_offered || h.rewind_offered;
}

bool lui_display_tall(const LauncherModel *m) {
    const ZorvekLauncherCGameInfo &h = m->host;
    // The render pipeline's three rows too: a 240-high frame without a scroll bar would cut the rows
    // under them off.
    return lui_display_full(m) || launcher_model_render_pipeline_offered(m) || (h.aspect_names && h.aspect_name_count > 0) || h.aspect_mask != 0 ||
           h.shader_offered || h.sharp_fractional_offered || h.affine_filter_offered || h.frame_blend_offered ||
           h.vsync_offered || h.run_ahead_offered || h.display_layout_count > 0 || h.integer_scale_offered ||
           h.hdpack_offered;
}

bool lui_audio_tall(const LauncherModel *m) {
    return m->host.spu_hq_offered || m->host.language_count > 0 || m->host.audio_device_count > 0;
}

uint32_t lui_hotkeys_shown(const LauncherModel *m) {
    // A profile mask of 0 counts as none given and yields bits 0..10. The host's offers then add
    // bits 11..13 and bit 16, whatever the profile says.
    uint32_t mask = m->profile && m->profile->hotkey_mask ? m->profile->hotkey_mask : 0x7FFu;
    if (m->host.solar_offered) mask |= 0x3800u;
    if (m->host.launcher_hotkey_offered) mask |= 1u << 16;
    return mask & 0x3FFFFu;
}

int lui_hotkey_columns(float avail_w) {
    return std::clamp((int)std::floor(avail_w / 280.0f), 1, 3);
}

const char *lui_scale_preview(int scale) {
    if (scale < 2) return "1x";
    for (const LuiChoice &c : kScaleChoices)
        if (c.value == scale) return c.label;
    return "";
}

const char *lui_run_ahead_preview(int frames) {
    for (const LuiChoice &c : kRunAheadChoices)
        if (c.value == frames) return c.label;
    return "";
}

int lui_memcard_slots(const LauncherModel *m) {
    return m->profile && m->profile->memcard_slots == 1 ? 1 : 2;
}

int lui_memcard_columns(float avail_w, float gap_s, int cells) {
    // n cells need only n - 1 gaps, hence the extra gap_s on top: with a gap of 12, 612 is enough
    // for two cells, since 624 / 312 = 2.
    const int fit = std::max(1, (int)std::floor((avail_w + gap_s) / (gap_s + 300.0f)));
    return std::max(1, std::min(fit, cells));
}

int lui_memcard_used_count(uint16_t mask) {
    int n = 0;
    for (int i = 0; i < 15; ++i) n += (mask >> i) & 1;
    return n;
}

// Starts from a base for disc or cartridge and adds a height for each optional part that will
// show. Two discs and a save path give 372 + 62 + 96 = 530; a window of 900 with padding 20 then
// leaves 330 for the art.
LuiGameBudget lui_game_budget(const LauncherModel *m, float visible_h, float pad_y, const LuiGameNotes &notes) {
    const bool disc = m->profile && m->profile->disc_system == 1;
    const ZorvekLauncherCGameInfo &h = m->host;
    float r = disc ? 372.0f : 198.0f;
    if (m->disc_count > 1) r += 62.0f;
    if (h.save_path && h.save_path[0]) r += 96.0f;
    if ((h.password_text_path && h.password_text_path[0]) || (h.password_save_path && h.password_save_path[0])) r += 96.0f;
    if (lui_bios_note_shown(m)) r += 110.0f;
    if (m->msu1_patch_offer) r += 198.0f;
    if (notes.picker_fallback) r += 84.0f;
    if (m->status_message[0]) r += notes.status_message_h;
    if (!disc) r += notes.rom_message_h;
    const float art = std::min(visible_h - 2.0f * pad_y - r, 368.0f);
    // art is not clamped from below and can be negative in a short window, so it means something
    // only when draws_art is true.
    return {r, art, art >= 96.0f};
}

bool lui_bios_note_shown(const LauncherModel *m) {
    return m->required_bios_name && m->required_bios_name[0] && launcher_model_bios_missing(m);
}
