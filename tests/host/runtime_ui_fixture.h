// A host for the settings menu model in tests: values kept by key, every callback counted, and
// the sections, rows and titles read back through the model's own view.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zorvek_runtime_ui.h"

// Stands in for the program behind a settings menu: it builds a model whose callbacks all land in
// this struct, found again through the user pointer. Values and texts live in maps by item key,
// and a key put in one of the sets makes the matching callback refuse. Tests send inputs, then
// compare the counters and the rows read through the model's view. The model keeps pointers to the
// items and to this host, so the host must neither move nor be copied while its model exists.
// Below it are a short way to build items and a check that runs model creation with failing
// allocations.
struct UiHost {
    std::map<std::string, int> values;
    std::map<std::string, std::string> texts;
    std::set<std::string> disabled, unreadable, refused;
    std::string status_from_set;   // a status the set callback shows itself
    ZorvekRuntimeUi *ui = nullptr;
    std::vector<ZorvekRuntimeUiItem> kept;
    int sets = 0, actions = 0, changes = 0, opens = 0, closes = 0;
    std::vector<std::string> ran;

    static UiHost &of(void *user) { return *(UiHost *)user; }
    static std::string key(const ZorvekRuntimeUiItem *item) { return item->key ? item->key : ""; }
    static int get(void *u, const ZorvekRuntimeUiItem *item, int *out) {
        UiHost &h = of(u);
        // An unreadable key returns before out is written, so the caller's variable keeps its
        // content.
        if (h.unreadable.count(key(item))) return 0;
        *out = h.values[key(item)];
        return 1;
    }
    static int set(void *u, const ZorvekRuntimeUiItem *item, int value) {
        UiHost &h = of(u);
        // Counted before the refusal check, so sets includes refused attempts, while changes
        // counts only what the model reports afterwards.
        h.sets++;
        if (h.refused.count(key(item))) return 0;
        h.values[key(item)] = value;
        // Runs inside the model's own set call, which lets a test check that the model does not
        // write "Saved" over this text.
        if (!h.status_from_set.empty()) zorvek_runtime_ui_set_status(h.ui, h.status_from_set.c_str());
        return 1;
    }
    static int action(void *u, const ZorvekRuntimeUiItem *item) {
        UiHost &h = of(u);
        h.actions++;
        h.ran.push_back(key(item));
        // A test picks the action's result by storing it under the key plus ".result"; with
        // nothing stored the map yields 0.
        return h.values[key(item) + ".result"];
    }
    static int enabled(void *u, const ZorvekRuntimeUiItem *item) { return !of(u).disabled.count(key(item)); }
    static void changed(void *u) { of(u).changes++; }
    static void visibility(void *u, int open) { (open ? of(u).opens : of(u).closes)++; }
    static int get_text(void *u, const ZorvekRuntimeUiItem *item, char *buf, size_t len) {
        UiHost &h = of(u);
        auto it = h.texts.find(key(item));
        // A key without a text is reported as a failure, which differs from a stored empty string.
        if (it == h.texts.end()) return 0;
        // Cuts the text to the buffer and always ends it, provided len is not 0.
        snprintf(buf, len, "%s", it->second.c_str());
        return 1;
    }
    static int set_text(void *u, const ZorvekRuntimeUiItem *item, const char *text) {
        if (of(u).refused.count(key(item))) return 0;
        of(u).texts[key(item)] = text;
        return 1;
    }

    ZorvekRuntimeUiDesc desc(const ZorvekRuntimeUiItem *items, size_t count, uint8_t nav_flags = 0) {
        ZorvekRuntimeUiDesc d{};
        d.title = "Test menu";
        d.items = items;
        d.item_count = count;
        d.user = this;
        d.get = get;
        d.set = set;
        d.action = action;
        d.enabled = enabled;
        d.changed = changed;
        d.visibility = visibility;
        d.get_text = get_text;
        d.set_text = set_text;
        d.system = "psx";
        d.nav_flags = nav_flags;
        return d;
    }
    // The model borrows its items: the host keeps them.
    ZorvekRuntimeUi *create(const std::vector<ZorvekRuntimeUiItem> &items, uint8_t nav_flags = 0) {
        // The items are copied here first, since desc passes the address of this vector's data.
        // Changing kept later could move them away under the model.
        kept = items;
        const ZorvekRuntimeUiDesc d = desc(kept.data(), kept.size(), nav_flags);
        // An earlier model is not destroyed here: a test that creates several destroys each one
        // and clears ui before the next call.
        ui = zorvek_runtime_ui_create(&d);
        return ui;
    }
    // The body runs before the members are destroyed, so the visibility call that an open menu
    // makes on the way out still finds its counters. A null ui is accepted.
    ~UiHost() { zorvek_runtime_ui_destroy(ui); }

    // The view's rows as "label" or "label=value" (disabled items end in " (off)").
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < zorvek_runtime_ui_view_row_count(ui); i++) {
            ZorvekRuntimeUiRow r;
            EXPECT_EQ(zorvek_runtime_ui_view_row(ui, i, &r), 1);
            std::string s = r.label;
            if (r.item) s += std::string("=") + r.value;
            if (!r.enabled) s += " (off)";
            out.push_back(s);
        }
        return out;
    }
    std::string title() const {
        char t[256];
        zorvek_runtime_ui_page_title(ui, t, sizeof t);
        return t;
    }
    void input(uint32_t code, int repeat = 0) { zorvek_runtime_ui_handle_input(ui, code, 1, repeat); }
    // Opens the menu and enters the named section through the section list.
    void enter(const std::string &section) {
        if (!zorvek_runtime_ui_is_open(ui)) input(ZORVEK_UI_IN_MENU);
        const std::vector<std::string> names = rows();
        // At most one step per row, so a section that does not exist ends in the assertion below
        // and not in an endless loop.
        for (size_t guard = 0; guard < names.size(); guard++) {
            if (names[zorvek_runtime_ui_view_selected_row(ui)] == section) break;
            input(ZORVEK_UI_IN_DOWN);
        }
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(names[zorvek_runtime_ui_view_selected_row(ui)], section);
        input(ZORVEK_UI_IN_ACCEPT);
    }
};

inline ZorvekRuntimeUiItem ui_item(const char *key, const char *section, int32_t kind = ZORVEK_UI_TOGGLE,
                                   int32_t min = 0, int32_t max = 1, int32_t step = 1) {
    ZorvekRuntimeUiItem it{};
    // The key is also the label, which is why rows read "key=value". Both are stored as pointers,
    // so the string must outlive the item and its model.
    it.key = key;
    it.section = section;
    it.label = key;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// Makes a model with each of its allocations failing in turn until one succeeds: every failed
// attempt must give null with nothing left allocated. Returns the allocations a model needs.
inline size_t ui_allocations_needed(const std::function<ZorvekRuntimeUi *()> &make) {
    // Static, because the two functions below are passed as plain function pointers and so cannot
    // capture anything.
    static size_t calls, fail_at, live;
    auto counting_calloc = [](size_t n, size_t size) -> void * {
        if (++calls == fail_at) return nullptr;
        void *p = std::calloc(n, size);
        if (p) live++;
        return p;
    };
    auto counting_free = [](void *p) {
        if (p) live--;
        std::free(p);
    };
    zorvek_runtime_ui_set_allocator_for_test(counting_calloc, counting_free);
    size_t needed = 0;
    // Counting starts at 1 to match the call number. With five allocations, rounds 1 to 5 each
    // fail one and round 6 succeeds, so the result is 6 - 1 = 5. If no round below 100 succeeds,
    // the result stays 0.
    for (fail_at = 1; fail_at < 100; fail_at++) {
        calls = live = 0;
        if (ZorvekRuntimeUi *ui = make()) {
            // Destroyed while the counting pair is still installed, so live drops back to 0 when
            // each block is released.
            zorvek_runtime_ui_destroy(ui);
            EXPECT_EQ(live, 0u) << "after destroy";
            needed = fail_at - 1;
            break;
        }
        EXPECT_EQ(live, 0u) << "failing allocation " << fail_at;
    }
    zorvek_runtime_ui_set_allocator_for_test(nullptr, nullptr);
    return needed;
}
