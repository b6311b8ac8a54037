// Where the launcher's buttons were drawn, for the script driver's clicks by label.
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

bool same_item(const std::string &logged, const char *wanted) {
    if (logged == wanted) return true;
    const size_t hash = logged.find("##");
    return hash != std::string::npos && (logged.substr(0, hash) == wanted || logged.substr(hash) == wanted);
}

}  // namespace

bool lui_button(const char *label, ImVec2 size) {
    const bool pressed = ImGui::Button(label, size);
    lui_item_log_last(label);
    return pressed;
}

void lui_item_log_last(const char *label) {
    if (!launcher_debug_active()) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    s_this_frame.push_back({label, ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f)});
}

void lui_item_log_end_frame(void) {
    s_last_frame.swap(s_this_frame);
    s_this_frame.clear();
}

int lui_item_locate(const char *label, float *x, float *y) {
    for (const LoggedItem &item : s_last_frame)
        if (label && same_item(item.label, label)) {
            *x = item.centre.x;
            *y = item.centre.y;
            return 1;
        }
    return 0;
}
