/*
 * Draws the verdict block from top to bottom: a centred icon with its sentence, a combo when the
 * set has more than one disc, and a three-column checklist. verdict_line decides everything about
 * the sentence and returns plain numbers, which icon_texture and tone_colour turn into a texture
 * and a theme colour. Nothing is kept between frames: the model is read anew each time, and the
 * one change made to it is the disc picked in the combo.
 */
#include "launcher_verdict_block.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher_frame.h"
#include "launcher_game_file.h"
#include "launcher_ui_widgets.h"

namespace {

ImVec4 v4(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

ImVec4 tone_colour(int tone, const LauncherUiTheme &t) {
    switch (tone) {
    case 1: return v4(t.ok);
    case 2: return v4(t.warn);
    case 3: return ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
    default: return v4(t.text_dim);
    }
}

const LauncherTexture &icon_texture(int icon) {
    const LuiImages &im = lui_images();
    switch (icon) {
    case 0: return im.verdict_ok;
    case 1: return im.verdict_warn;
    case 2: return im.verdict_bad;
    default: return im.verdict_none;
    }
}

void draw_line(const LauncherModel *m, const LauncherUiTheme &t, float width) {
    const VerdictLine line = verdict_line(m);
    const LauncherTexture &tex = icon_texture(line.icon);
    // The icon is 1.35 text lines high and keeps the texture's proportions: a 20 unit line gives h
    // = 27, and a 64 by 32 texture is then drawn 54 by 27. Without a texture the box is an h by h
    // square.
    const float h = ImGui::GetTextLineHeight() * 1.35f;
    const bool loaded = tex.id != 0 && tex.height > 0;
    const ImVec2 icon(loaded ? h * (float)tex.width / (float)tex.height : h, h);
    const float total = icon.x + 6.0f + ImGui::CalcTextSize(line.text).x;
    // Centres icon, gap and text together: width 400 and total 300 shift the cursor by 50. A line
    // wider than the block is not shifted left but starts at the cursor.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) * 0.5f));
    if (loaded) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // A draw list image takes no space in the layout, so the Dummy of the same size is what
        // lets SameLine put the text beside it.
        ImGui::GetWindowDrawList()->AddImage((ImTextureID)(uintptr_t)tex.id, at, ImVec2(at.x + icon.x, at.y + icon.y));
        ImGui::Dummy(icon);
    } else if (m->rom_selected) {
        state_mark(m->disc_verdict.verdict == 1, t);
    } else {
        ImGui::Dummy(icon);
    }
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(tone_colour(line.tone, t), "%s", line.text);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

void draw_selection(LauncherModel *m, const LauncherUiTheme &t, float width) {
    if (m->game_locked || m->disc_count <= 1) return;
    ImGui::TextColored(v4(t.text_dim), "%s", "Disc Selection");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::SetNextItemWidth(width);
    const char *preview = m->disc_selected >= 0 ? launcher_model_disc_label(m, m->disc_selected) : "";
    const bool open = ImGui::BeginCombo("##disc_selection", preview);
    // The log takes the item drawn last, so this has to follow BeginCombo before an entry is
    // drawn.
    lui_item_log_last("##disc_selection");
    if (open) {
        for (int i = 0; i < m->disc_count; ++i) {
            // The index as ID keeps discs with equal labels apart.
            ImGui::PushID(i);
            const bool selected = i == m->disc_selected;
            if (lui_selectable(launcher_model_disc_label(m, i), selected)) launcher_model_select_disc(m, i);
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

}  // namespace

// rom_selected is tested first, so a verdict still in the model does not show without a disc. An
// unrecognized disc shares icon 3 with that case but has the warning tone.
VerdictLine verdict_line(const LauncherModel *m) {
    if (!m->rom_selected) return {"No disc selected", 3, 0};
    switch (m->disc_verdict.verdict) {
    case 1: return {"Disc verified", 0, 1};
    case 2: return {"Disc verified (warnings)", 1, 2};
    case 3: return {"Disc verification failed", 2, 3};
    default: return {"Disc not recognized", 3, 2};
    }
}

void draw_verdict_block(LauncherModel *m, const LauncherUiTheme &t, float width) {
    draw_line(m, t, width);
    draw_selection(m, t, width);
    const auto &v = m->disc_verdict;
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(0.0f, 0.0f))) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    if (!m->rom_selected) {
        kv_row("Serial", "—", t, false, false);
        kv_row("Region", "—", t, false, false);
        kv_row("ISO header", "—", t, false, false);
        ImGui::EndTable();
        return;
    }
    kv_row("Serial", v.serial[0] ? v.serial : "—", t, true, v.serial[0] != 0);
    kv_row("Region", v.region[0] ? v.region : "—", t, true, v.region[0] != 0);
    kv_row("ISO header", v.identified ? "OK" : "Mismatch", t, true, v.identified != 0);
    // The value is a dash because the mark alone carries the result; the message itself follows
    // under the table when the check failed.
    if (m->np_available && v.message[0]) kv_row("Tracks", "—", t, true, v.netplay_ok != 0);
    ImGui::EndTable();
    if (m->np_available && v.message[0] && !v.netplay_ok) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // Drawn after EndTable so that the message wraps over the block's width and not inside a
        // column. The wrap position is window-local, hence the cursor's x is added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(v4(t.warn), "%s", v.message);
        ImGui::PopTextWrapPos();
    }
}
