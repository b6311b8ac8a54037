// The option widgets the mods pages share: a checkbox, a combo of the provider's choices, an
// integer field on the option's grid and a text field that keeps what is typed until focus
// leaves it. A change is handed to the provider at once.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_ui_widgets.h"

namespace {

// One integer field's state between frames: the number in the widget and the option text it was
// taken from. As long as source equals the option's text, value is left alone, so a half-typed
// number is not replaced on the next frame.
struct IntegerEdit {
    int64_t value = 0;
    std::string source;
};
// Keyed by the full ImGui ID of the field, which includes the option id pushed in option_row, so
// two options do not share an edit.
std::map<ImGuiID, IntegerEdit> s_integer_edits;
// ID of the text field that has taken focus, or 0 when none has; draw_mod_text_option sets and
// releases it.
ImGuiID s_text_owner = 0;
char s_text_edit[128];

// Cuts longer text to 127 characters plus the terminator; out must really have 128 bytes, since
// the parameter decays to a pointer and the size is not checked.
void put(char out[128], const char *text) { std::snprintf(out, 128, "%s", text); }

// The width set last applies only to the next item, so the widget has to be drawn directly after
// this call.
void label_at_column(const char *name) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
}

// The option's widget; true with a changed value in value.
bool option_widget(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature, const char *package,
                   const ZorvekLauncherCModOption &o, char value[128]) {
    switch (o.type) {
    case ZORVEK_LAUNCHER_MOD_OPTION_BOOL: {
        // Only the exact text "true" counts as on; "1", "True" or an empty value shows an unticked
        // box.
        bool on = !std::strcmp(value, "true");
        if (!lui_checkbox(o.name, &on)) return false;
        put(value, on ? "true" : "false");
        return true;
    }
    case ZORVEK_LAUNCHER_MOD_OPTION_CHOICE: {
        label_at_column(o.name);
        // A value that is not among the choices is shown as it stands instead of leaving the box
        // blank.
        std::string preview = value;
        ZorvekLauncherCModChoice c;
        // The list has no count: it ends at the first index the provider refuses.
        for (int i = 0; lui_mod_choice_get(p, feature, package, o.id, i, &c); ++i)
            if (!std::strcmp(c.value, value)) {
                if (c.label[0]) preview = c.label;
                break;
            }
        bool changed = false;
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int i = 0; lui_mod_choice_get(p, feature, package, o.id, i, &c); ++i) {
                const bool current = !std::strcmp(c.value, value);
                ImGui::PushID(i);
                if (lui_selectable(c.label, current)) {
                    // value is both input and output: it holds the current choice on entry and is
                    // overwritten only by a pick.
                    put(value, c.value);
                    changed = true;
                }
                ImGui::PopID();
                if (current) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        return changed;
    }
    case ZORVEK_LAUNCHER_MOD_OPTION_TEXT: return draw_mod_text_option(o, value);
    default: return draw_mod_integer_option(o, value);
    }
}

// Draws one option under its id; true with the new value in value when an unlocked option changed.
bool option_row(const ZorvekLauncherCModProvider *p, const ZorvekLauncherCModFeature *feature, const char *package,
                const ZorvekLauncherCModOption &o, char value[128]) {
    // The widgets use fixed IDs such as "##integer" and "##choice", so this scope is what keeps
    // the options on one page, and their stored edits, apart.
    ImGui::PushID(o.id);
    put(value, o.value);
    const bool locked = lui_mod_option_locked(o);
    ImGui::BeginDisabled(locked);
    const bool changed = option_widget(p, feature, package, o, value);
    lui_item_log_last(o.id);
    ImGui::EndDisabled();
    // A disabled item normally does not report hovering; the flag lets the description of a locked
    // option still appear.
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::PopID();
    // A second guard beside the disabled state: no change to a locked option reaches the provider.
    return changed && !locked;
}

}  // namespace

// Passing the feature makes option_row read the choices through the feature callbacks. A missing
// setter and a refused value are both reported through mod_note_error, and the BIOS recheck
// follows either way.
void draw_mod_feature_option(LauncherModel *m, const ZorvekLauncherCModFeature &f, const ZorvekLauncherCModOption &o) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    char value[128];
    if (!option_row(p, &f, f.package_id, o, value)) return;
    if (!p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.id, o.id, value)) mod_note_error(m);
    lui_mod_bios_recheck(m);
}

void lui_draw_mod_package_option(LauncherModel *m, const char *package, const ZorvekLauncherCModOption &o) {
    const ZorvekLauncherCModProvider *p = m->mod_provider;
    char value[128];
    // The null feature sends choice lookups to the package callback, using the package id given
    // here.
    if (!option_row(p, nullptr, package, o, value)) return;
    if (!p->set_option || !p->set_option(p->user, package, o.id, value)) mod_note_error(m);
    lui_mod_bios_recheck(m);
}

// Edits a number on the option's grid and commits it when focus leaves the field after an edit, or
// at once for a step button. out is written only when the result is true.
bool draw_mod_integer_option(const ZorvekLauncherCModOption &o, char out[128]) {
    label_at_column(o.name);
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit &e = s_integer_edits[id];
    // Parses again only when the provider's text differs from the text last parsed or committed,
    // so an outside change appears while an edit in progress stays.
    if (e.source != o.value) {
        const int64_t parsed = lui_mod_integer_value(o.value, o.minimum);
        // std::clamp requires minimum <= maximum, so a reversed range takes the minimum without
        // calling it.
        e.value = o.maximum < o.minimum ? o.minimum : std::clamp(parsed, o.minimum, o.maximum);
        e.source = o.value;
    }
    int64_t step = o.step > 0 ? o.step : 1;
    const int64_t before = e.value;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%" PRId64);
    // The active item may be the text field or a held step button; WantTextInput tells them apart,
    // so typing 120 does not commit 1 and 12 on the way.
    const bool typing = ImGui::IsItemActive() && ImGui::GetIO().WantTextInput;
    const bool stepped = changed && !typing && e.value != before;
    if (!ImGui::IsItemDeactivatedAfterEdit() && !stepped) return false;
    e.value = lui_mod_integer_commit(e.value, o.minimum, o.maximum, o.step);
    std::snprintf(out, 128, "%" PRId64, e.value);
    // Remembers the committed text as already seen. If the provider keeps its old text instead,
    // the next frame finds a difference and shows the provider's value again.
    e.source = out;
    return true;
}

bool draw_mod_text_option(const ZorvekLauncherCModOption &o, char out[128]) {
    label_at_column(o.name);
    const ImGuiID id = ImGui::GetID("##text");
    // The option's text is loaded only while this field is not the owner, so this line does not
    // overwrite what is being typed in it.
    if (s_text_owner != id) std::snprintf(s_text_edit, sizeof s_text_edit, "%s", o.value);
    ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
    if (ImGui::IsItemActivated()) s_text_owner = id;
    bool committed = false;
    // True for the single frame in which focus leaves after an edit, so the provider gets one
    // value and not one per keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        std::snprintf(out, 128, "%s", s_text_edit);
        committed = true;
    }
    // Another text field drawn earlier in the frame may already have taken ownership; the ID test
    // keeps this one from clearing it.
    if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
    return committed;
}
