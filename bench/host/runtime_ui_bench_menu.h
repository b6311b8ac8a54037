// The settings menu both menu benchmarks draw: twelve items on one open page (toggles, ranges
// and actions with labels of a real menu's length), every value readable.
#pragma once
#include <string>
#include <vector>

#include "zorvek_runtime_ui.h"

namespace bench_menu {

inline int get_value(void *, const ZorvekRuntimeUiItem *item, int *out) {
    *out = item->kind == ZORVEK_UI_RANGE ? 42 : 1;
    return 1;
}

struct Menu {
    std::vector<std::string> keys, labels;
    std::vector<ZorvekRuntimeUiItem> items;
    ZorvekRuntimeUi *ui = nullptr;
    Menu() {
        for (int i = 0; i < 12; i++) {
            keys.push_back("item." + std::to_string(i));
            labels.push_back("Setting number " + std::to_string(i));
        }
        for (int i = 0; i < 12; i++) {
            ZorvekRuntimeUiItem it{};
            it.key = keys[i].c_str();
            it.section = "Display";
            it.label = labels[i].c_str();
            it.help = "Help text of the selected row.";
            it.kind = i % 3 == 0 ? ZORVEK_UI_TOGGLE : i % 3 == 1 ? ZORVEK_UI_RANGE : ZORVEK_UI_ACTION;
            it.max = 100;
            it.step = 1;
            items.push_back(it);
        }
        ZorvekRuntimeUiDesc d{};
        d.title = "Settings";
        d.subtitle = "Mounted: Disc 1";
        d.items = items.data();
        d.item_count = items.size();
        d.get = get_value;
        d.system = "psx";
        ui = zorvek_runtime_ui_create(&d);
        zorvek_runtime_ui_open_section(ui, "Display");
    }
    ~Menu() { zorvek_runtime_ui_destroy(ui); }
};

}  // namespace bench_menu
