// Where the launcher's items were drawn, for the script driver's clicks by label or id.
#include <algorithm>
#include <string>
#include <vector>

#include "launcher_debug.h"
#include "launcher_ui_widgets.h"

namespace {

struct LoggedItem {
    std::string label;
    ImVec2 centre;
};
std::vector<LoggedItem> s_this_frame, s_last_frame;

// For a logged "Play##main", a wanted "Play##main", "Play" or "##main" matches. An empty wanted is
// refused first, since a label such as "##list" has an empty visible part that would equal it.
bool same_item(const std::string &logged, const char *wanted) {
    if (!wanted[0]) return false;
    if (logged == wanted) return true;
    const size_t hash = logged.find("##");
    return hash != std::string::npos && (logged.substr(0, hash) == wanted || logged.substr(hash) == wanted);
}

}  // namespace

bool lui_button(const char *label, ImVec2 size) {
    // The press is kept in a local because the log has to run straight after the widget, while
    // ImGui still holds it as the last item, and before returning.
    const bool pressed = ImGui::Button(label, size);
    lui_item_log_last(label);
    return pressed;
}

bool lui_selectable(const char *label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    const bool pressed = ImGui::Selectable(label, selected, flags, size);
    lui_item_log_last(label);
    return pressed;
}

bool lui_checkbox(const char *label, bool *value) {
    const bool changed = ImGui::Checkbox(label, value);
    lui_item_log_last(label);
    return changed;
}

bool lui_radio_button(const char *label, int *value, int button) {
    const bool pressed = ImGui::RadioButton(label, value, button);
    lui_item_log_last(label);
    return pressed;
}

// An item scrolled or clipped out of sight was not drawn; one partly in sight is clicked at the
// centre of its visible part.
void lui_item_log_last(const char *label) {
    if (!launcher_debug_active() || !label || !ImGui::IsItemVisible()) return;
    const ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 lo = dl->GetClipRectMin(), hi = dl->GetClipRectMax();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The item rectangle is cut to the clip rectangle: an item spanning x 100 to 200 in a view
    // ending at 150 is logged at x 125.
    const float x0 = std::max(a.x, lo.x), y0 = std::max(a.y, lo.y), x1 = std::min(b.x, hi.x), y1 = std::min(b.y, hi.y);
    s_this_frame.push_back({label, ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f)});
}

void lui_item_log_end_frame(void) {
    // The finished frame becomes the one searched, so a lookup made while drawing never sees a
    // half-filled list.
    s_last_frame.swap(s_this_frame);
    s_this_frame.clear();
}

int lui_item_locate(const char *label, float *x, float *y) {
    // The first match in drawing order wins when labels repeat. With no match, x and y are left
    // untouched.
    for (const LoggedItem &item : s_last_frame)
        if (label && same_item(item.label, label)) {
            *x = item.centre.x;
            *y = item.centre.y;
            return 1;
        }
    return 0;
}
