// The settings menu model: sections derived once from the items' paths, pages walked from the
// item array on every question (menus are a few dozen items), input turned into moves,
// changes and actions through the creator's callbacks.
#include "zorvek_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvek_runtime_ui_internal.h"

namespace {

// Both pointers are process-wide and read at each call. A model built under one pair has to be
// destroyed under the same pair, because destroy frees through whatever is set at that moment.
void *(*s_calloc)(size_t, size_t) = std::calloc;
void (*s_free)(void *) = std::free;

const char kDefaultSection[] = "Settings";

// A null or empty section falls back to the default name, so the result has at least one
// character. path_valid depends on that when it reads the character before the terminator.
const char *item_path(const ZorvekRuntimeUiItem *item) {
    return item->section && item->section[0] ? item->section : kDefaultSection;
}

// "/x", "a//b" and "x/" lie on no page.
bool path_valid(const char *p) { return p[0] != '/' && !std::strstr(p, "//") && p[std::strlen(p) - 1] != '/'; }

// Length up to the first "/" or the end: "Video/Advanced" gives 5, "Video" also gives 5.
size_t component_length(const char *p) {
    const char *slash = std::strchr(p, '/');
    return slash ? (size_t)(slash - p) : std::strlen(p);
}

// Compares key text rather than addresses, so a copy of an item still matches; a null key counts
// as an empty one.
bool same_key(const ZorvekRuntimeUiItem *a, const ZorvekRuntimeUiItem *b) {
    return std::strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

// False when no item had a valid path, since section_count is then 0. It must hold before
// sections[ui->section] is read.
bool section_valid(const ZorvekRuntimeUi *ui) { return ui->section < ui->section_count; }

enum PageRelation { ELSEWHERE, ON_PAGE, BELOW_PAGE };

// Where a path lies against the current page (the section, then the folder path when not
// empty); below the page, rest is what follows the page's "/".
PageRelation page_relation(const ZorvekRuntimeUi *ui, const char *path, const char **rest) {
    const char *section = ui->sections[ui->section];
    const size_t n = std::strlen(section);
    // This is a prefix match only, so "VideoExtra" passes here for the section "Video". The
    // leftover "Extra" does not start with "/" and is rejected by the checks further down.
    if (std::strncmp(path, section, n) != 0) return ELSEWHERE;
    const char *p = path + n;
    if (ui->folder[0]) {
        const size_t f = std::strlen(ui->folder);
        if (p[0] != '/' || std::strncmp(p + 1, ui->folder, f) != 0) return ELSEWHERE;
        p += 1 + f;
    }
    if (!p[0]) return ON_PAGE;
    // With section "Video" and folder "Advanced", the path "Video/Advanced/Shadows/Soft" leaves
    // "/Shadows/Soft" here, and rest becomes "Shadows/Soft". rest is written only for BELOW_PAGE.
    if (p[0] != '/' || !p[1]) return ELSEWHERE;
    *rest = p + 1;
    return BELOW_PAGE;
}

// One row of a page. The folder pointer leads into an item's path string, so it stays good only as
// long as the creator's items do.
struct PageEntry {
    const ZorvekRuntimeUiItem *item;   // null for a folder
    const char *folder;                // the folder's name (not terminated)
    size_t folder_len;
};

// Whether an item before index i already gave this page the folder named (name, len).
bool folder_seen(const ZorvekRuntimeUi *ui, size_t i, const char *name, size_t len) {
    for (size_t j = 0; j < i; j++) {
        const char *path = item_path(&ui->desc.items[j]), *rest = nullptr;
        // Applies the same filters as page_walk; if the two differed, a folder could be dropped
        // without ever having been listed.
        if (!path_valid(path) || page_relation(ui, path, &rest) != BELOW_PAGE) continue;
        if (component_length(rest) == len && std::strncmp(rest, name, len) == 0) return true;
    }
    return false;
}

// The page's entries in item-array order: the count, and entry `want` into *out when it exists.
size_t page_walk(const ZorvekRuntimeUi *ui, size_t want, PageEntry *out) {
    // Without a valid section there is no name for page_relation to compare with, so the page
    // counts as empty.
    if (!section_valid(ui)) return 0;
    size_t count = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const ZorvekRuntimeUiItem *item = &ui->desc.items[i];
        const char *path = item_path(item), *rest = nullptr;
        if (!path_valid(path)) continue;
        PageEntry e{};
        const PageRelation r = page_relation(ui, path, &rest);
        if (r == ELSEWHERE) continue;
        if (r == ON_PAGE) {
            e.item = item;
        } else {
            e.folder = rest;
            e.folder_len = component_length(rest);
            // A folder takes the place of the first item that lies in it. On page "Video", the
            // paths "Video", "Video/Adv", "Video", "Video/Adv/X" give three entries: an item, the
            // folder "Adv", an item. The fourth path yields "Adv" again and is skipped.
            if (folder_seen(ui, i, e.folder, e.folder_len)) continue;
        }
        // The walk goes on after the wanted entry is found, because the return value is the full
        // count. When want is past the end, *out is left as the caller set it.
        if (count == want && out) *out = e;
        count++;
    }
    return count;
}

// Clears *out before the walk, so after a miss both item and folder are null. A null item alone
// therefore does not prove a folder; callers check the return value too.
bool page_entry(const ZorvekRuntimeUi *ui, size_t n, PageEntry *out) {
    *out = PageEntry{};
    return n < page_walk(ui, n, out);
}

// Whether the selection may rest here when disabled rows are skipped. Folders qualify without
// asking the enabled callback.
bool entry_stops(const ZorvekRuntimeUi *ui, const PageEntry &e) {
    return !e.item || zorvek_runtime_ui_item_enabled(ui, e.item);
}

// With bit 0 of nav_flags set, the selection starts on the first folder or enabled item. If every
// entry is disabled, or the page is empty, it stays at row 0.
void select_first_row(ZorvekRuntimeUi *ui) {
    ui->row = 0;
    if (!(ui->desc.nav_flags & 1)) return;
    // No entry index reaches (size_t)-1, so this walk only counts.
    const size_t n = page_walk(ui, (size_t)-1, nullptr);
    for (size_t i = 0; i < n; i++) {
        PageEntry e;
        if (page_entry(ui, i, &e) && entry_stops(ui, e)) {
            ui->row = i;
            return;
        }
    }
}

// Empty or null text gets 0 ticks, which hides the status at once. The serial grows even then, so
// change_value can tell that a callback touched the status.
void show_status(ZorvekRuntimeUi *ui, const char *text, uint32_t ticks) {
    zorvek_ui_copy(ui->status, sizeof ui->status, text);
    ui->status_ticks = ui->status[0] ? ticks : 0;
    ui->status_remainder = 0.0f;
    ui->status_serial++;
}

// Wipes the status only while a confirmation is pending, so that closing the menu withdraws the
// question. A plain message such as "Saved" is left to run out by itself.
void clear_pending_status(ZorvekRuntimeUi *ui) {
    if (!ui->pending) return;
    ui->status[0] = 0;
    ui->status_ticks = 0;
    ui->pending = nullptr;
}

// Leaves ui->section alone, so the list comes back with the section just left still selected.
void to_section_list(ZorvekRuntimeUi *ui) {
    ui->in_section = 0;
    ui->row = 0;
    ui->folder[0] = 0;
    ui->depth = 0;
}

void move_section(ZorvekRuntimeUi *ui, int direction) {
    if (!ui->section_count) return;
    const size_t n = ui->section_count;
    // Adding n - 1 steps back by one without going below zero in unsigned arithmetic: with 3
    // sections, up from 0 gives (0 + 2) % 3 = 2. The inner modulo brings a stale index into range
    // first.
    ui->section = (ui->section % n + (direction > 0 ? 1 : n - 1)) % n;
}

// Moves one row with wrap-around at both ends. The entry count is taken afresh, so the row is
// reduced modulo n before the step is added.
void move_row(ZorvekRuntimeUi *ui, int direction) {
    const size_t n = zorvek_runtime_ui_page_entry_count(ui);
    if (!n) return;
    const size_t step = direction > 0 ? 1 : n - 1;
    size_t row = (ui->row % n + step) % n;
    if (ui->desc.nav_flags & 1) {
        // Past disabled items; a full cycle of them leaves the row where it was.
        for (size_t tries = 0;; tries++) {
            PageEntry e;
            if (page_entry(ui, row, &e) && entry_stops(ui, e)) break;
            // After n rows have been tried, the loop would only repeat itself. With 3 rows that
            // are all disabled, tries reaches 2 and the function returns before ui->row is
            // written.
            if (tries + 1 >= n) return;
            row = (row + step) % n;
        }
    }
    ui->row = row;
}

// The confirmation text the standard items give an action, or null.
const char *confirm_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item) {
    // The index is found by pointer subtraction, which makes sense only for an item inside the
    // model's own array. An item held elsewhere, such as a copy, gets no confirmation text.
    if (!ui->owned_confirm || item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count) return nullptr;
    return ui->owned_confirm[item - ui->desc.items];
}

// The question lapses with its message: once status_ticks reaches 0, the next press asks again
// although pending may still be set.
bool confirmation_showing(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item) {
    return ui->pending && ui->status_ticks > 0 && same_key(ui->pending, item);
}

void run_action(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item) {
    if (!ui->desc.action) return;
    // The first press only shows the question and records the item; a second press while the text
    // is still showing falls through to the action. Items without a confirmation text run at once.
    if (const char *text = confirm_text(ui, item); text && !confirmation_showing(ui, item)) {
        show_status(ui, text, kZorvekUiStatusTicks);
        ui->pending = item;
        return;
    }
    ui->pending = nullptr;
    if (ui->desc.action(ui->desc.user, item)) show_status(ui, "Done", kZorvekUiDoneTicks);
}

size_t choice_total(const ZorvekRuntimeUiItem *item) {
    // Without an explicit count the choices are min to max inclusive, so 0 to 3 gives 4. The
    // subtraction is done in 64 bits because max - min can exceed an int.
    return item->choice_count ? item->choice_count : (size_t)((int64_t)item->max - item->min + 1);
}

// The value a change moves v to (v itself when it cannot move).
int changed_value(const ZorvekRuntimeUiItem *item, int v, int direction) {
    // A toggle ignores the direction: any nonzero value becomes 0, and 0 becomes 1.
    if (item->kind == ZORVEK_UI_TOGGLE) return !v;
    if (item->kind == ZORVEK_UI_RANGE) {
        const int64_t step = item->step < 1 ? 1 : item->step;
        // Computed in 64 bits so a step near the int limits cannot overflow, then clamped. With
        // min 0, max 10 and step 4, 8 moves up to 12 and is cut to 10; from 10, one step down
        // gives 6.
        int64_t next = (int64_t)v + (direction < 0 ? -step : step);
        if (next < item->min) next = item->min;
        if (next > item->max) next = item->max;
        return (int)next;
    }
    const int64_t n = (int64_t)choice_total(item);
    if (n < 1) return v;
    if (item->choice_values) {
        // A value missing from the list is treated as the first choice. With values 30, 60, 120, a
        // current 45 moves right to 60 and left to 120, while 120 moves right to (2 + 1) % 3 = 0,
        // which is 30.
        int64_t index = 0;
        for (int64_t i = 0; i < n; i++)
            if (item->choice_values[i] == v) {
                index = i;
                break;
            }
        return item->choice_values[(index + (direction < 0 ? n - 1 : 1)) % n];
    }
    // The remainder is negative when v lies below min, so n is added before stepping. With min 1
    // and 4 choices, left from 1 gives (0 + 4 - 1) % 4 = 3, which is the value 4.
    const int64_t offset = ((int64_t)v - item->min) % n;
    return (int)(item->min + (offset + n + (direction < 0 ? -1 : 1)) % n);
}

// Reads the value through the get callback, works out the next one and hands it to set. The model
// keeps no copy of values, so a get that fails means no change is attempted.
void change_value(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int direction, int repeat) {
    int v = 0;
    if (!ui->desc.set || !zorvek_runtime_ui_current_value(ui, item, &v)) return;
    // A held key would flip a toggle back and forth; ranges and choices do accept repeats, which
    // lets the player run through them.
    if (item->kind == ZORVEK_UI_TOGGLE && repeat) return;
    const int next = changed_value(item, v, direction);
    // A range already at its limit ends here, so set, the "Saved" message and the changed callback
    // are all skipped.
    if (next == v) return;
    // Taken before the set callback runs. If that callback posts its own status, the serial
    // differs afterwards and its message is not replaced by "Saved".
    const uint32_t serial = ui->status_serial;
    if (!ui->desc.set(ui->desc.user, item, next)) return;
    ui->pending = nullptr;
    if (ui->status_serial == serial) show_status(ui, "Saved", kZorvekUiDoneTicks);
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
}

void format_int(char *buf, size_t len, int v) { std::snprintf(buf, len, "%d", v); }

}  // namespace

void *zorvek_ui_calloc(size_t count, size_t size) { return s_calloc(count, size); }
void zorvek_ui_free(void *p) { s_free(p); }

// Passing null for either function restores the standard one.
void zorvek_runtime_ui_set_allocator_for_test(void *(*calloc_fn)(size_t, size_t), void (*free_fn)(void *)) {
    s_calloc = calloc_fn ? calloc_fn : std::calloc;
    s_free = free_fn ? free_fn : std::free;
}

// The result is terminated whenever size is not 0. Text is cut by bytes, so a 160-byte buffer
// holds at most 159 of them, and strnlen reads no further than that.
void zorvek_ui_copy(char *dst, size_t size, const char *text) {
    if (!size) return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(dst, text, n);
    dst[n] = 0;
}

// Returns null for an empty description or when an allocation fails. The zeroed record is what
// makes a new model start closed, at the section list, with no status, toast or pending item.
ZorvekRuntimeUi *zorvek_runtime_ui_create(const ZorvekRuntimeUiDesc *desc) {
    if (!desc || !desc->items || !desc->item_count) return nullptr;
    ZorvekRuntimeUi *ui = (ZorvekRuntimeUi *)zorvek_ui_calloc(1, sizeof *ui);
    if (!ui) return nullptr;
    // Copies the description but not what it points to: the item array and its strings must
    // outlive the model.
    ui->desc = *desc;
    ui->dim = kZorvekUiDefaultDim;
    ui->opacity = 1.0f;
    // Each item adds at most one section, so one slot per item is enough and the array never has
    // to grow.
    ui->sections = (char **)zorvek_ui_calloc(desc->item_count, sizeof(char *));
    if (!ui->sections) {
        zorvek_runtime_ui_destroy(ui);
        return nullptr;
    }
    for (size_t i = 0; i < desc->item_count; i++) {
        const char *path = item_path(&desc->items[i]);
        if (!path_valid(path)) continue;
        const size_t len = component_length(path);
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; s++)
            known = std::strlen(ui->sections[s]) == len && std::strncmp(ui->sections[s], path, len) == 0;
        if (known) continue;
        // The extra zeroed byte serves as the terminator, since only len bytes are copied in.
        char *name = (char *)zorvek_ui_calloc(len + 1, 1);
        if (!name) {
            zorvek_runtime_ui_destroy(ui);
            return nullptr;
        }
        std::memcpy(name, path, len);
        // The count grows only once a name is stored, so a destroy after a failed allocation frees
        // just the names that exist.
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void zorvek_runtime_ui_destroy(ZorvekRuntimeUi *ui) {
    if (!ui) return;
    // An open menu reports itself hidden first, while the model is still whole for a callback that
    // looks at it.
    if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    if (ui->sections)
        for (size_t s = 0; s < ui->section_count; s++) zorvek_ui_free(ui->sections[s]);
    zorvek_ui_free(ui->sections);
    // The owned arrays are null unless the model came from the standard items, so a replacement
    // free function has to accept null as std::free does.
    zorvek_ui_free(ui->owned_items);
    zorvek_ui_free(ui->owned_view_labels);
    zorvek_ui_free(ui->owned_view_values);
    zorvek_ui_free(ui->owned_confirm);
    zorvek_ui_free(ui);
}

int zorvek_runtime_ui_is_open(const ZorvekRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

void zorvek_runtime_ui_open(ZorvekRuntimeUi *ui) {
    if (!ui) return;
    // Runs even when the menu is already open, which sends the view back to the section list. The
    // visibility callback fires only on the change from closed to open.
    to_section_list(ui);
    if (ui->open) return;
    ui->open = 1;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
}

void zorvek_runtime_ui_close(ZorvekRuntimeUi *ui) {
    if (!ui) return;
    // Text entry and a pending confirmation are dropped even if the menu is already closed; the
    // visibility callback fires only when it was open.
    ui->text_active = 0;
    clear_pending_status(ui);
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    ui->folder[0] = 0;
    ui->depth = 0;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

// Changes the page but does not open the menu. An index out of range leaves everything as it was.
void zorvek_runtime_ui_enter_section(ZorvekRuntimeUi *ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->folder[0] = 0;
    ui->depth = 0;
    select_first_row(ui);
}

int zorvek_runtime_ui_open_section(ZorvekRuntimeUi *ui, const char *name) {
    if (!ui || !name) return 0;
    for (size_t s = 0; s < ui->section_count; s++) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Opening has to come first: it resets the view to the section list and would undo
        // entering the section.
        if (!ui->open) zorvek_runtime_ui_open(ui);
        zorvek_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void zorvek_runtime_ui_leave_section(ZorvekRuntimeUi *ui) {
    if (ui) to_section_list(ui);
}

size_t zorvek_runtime_ui_section_item_count(const ZorvekRuntimeUi *ui, const char *section) {
    if (!ui || !section) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char *path = ui->desc.items[i].section;
        // The whole path must match, so asking for "Video" does not count an item in
        // "Video/Advanced".
        if (path && std::strcmp(path, section) == 0) n++;
    }
    return n;
}

const ZorvekRuntimeUiItem *zorvek_runtime_ui_section_item(const ZorvekRuntimeUi *ui, const char *section, size_t n) {
    if (!ui || !section) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; i++) {
        const char *path = ui->desc.items[i].section;
        // n drops only on a match, because the && chain stops earlier for other items; n = 0
        // returns the first match.
        if (path && std::strcmp(path, section) == 0 && n-- == 0) return &ui->desc.items[i];
    }
    return nullptr;
}

size_t zorvek_runtime_ui_page_entry_count(const ZorvekRuntimeUi *ui) {
    return ui ? page_walk(ui, (size_t)-1, nullptr) : 0;
}

// Null means either a folder or no such entry. The name tells them apart: it is filled for a
// folder and left empty otherwise.
const ZorvekRuntimeUiItem *zorvek_runtime_ui_page_entry(const ZorvekRuntimeUi *ui, size_t n, char *name, size_t len) {
    if (name && len) name[0] = 0;
    PageEntry e;
    if (!ui || !page_entry(ui, n, &e)) return nullptr;
    if (!e.item && name && len) {
        const size_t cut = e.folder_len < len - 1 ? e.folder_len : len - 1;
        std::memcpy(name, e.folder, cut);
        name[cut] = 0;
    }
    return e.item;
}

int zorvek_runtime_ui_enter_folder(ZorvekRuntimeUi *ui, size_t n) {
    PageEntry e;
    // The depth limit keeps the push below inside saved_rows.
    if (!ui || ui->depth >= kZorvekUiFolderDepthMax || !page_entry(ui, n, &e) || e.item) return 0;
    const size_t old = std::strlen(ui->folder);
    // Length after the joining "/" is counted: "Advanced" plus "Shadows" gives 8 + 1 + 7 = 16. A
    // path that would not fit with its terminator is refused before anything changes.
    const size_t grown = old + (old ? 1 : 0) + e.folder_len;
    if (grown > kZorvekUiFolderMax - 1) return 0;
    // The row is saved before select_first_row overwrites it, and leaving the folder puts it back.
    ui->saved_rows[ui->depth++] = ui->row;
    if (old) ui->folder[old] = '/';
    std::memcpy(ui->folder + old + (old ? 1 : 0), e.folder, e.folder_len);
    ui->folder[grown] = 0;
    select_first_row(ui);
    return 1;
}

// Drops the last component, so "Advanced/Shadows" becomes "Advanced" and then empty. Returns 0 at
// the section's top page, which tells the back key to leave the section instead.
int zorvek_runtime_ui_leave_folder(ZorvekRuntimeUi *ui) {
    if (!ui || !ui->folder[0]) return 0;
    char *slash = std::strrchr(ui->folder, '/');
    if (slash) *slash = 0;
    else ui->folder[0] = 0;
    ui->row = ui->depth ? ui->saved_rows[--ui->depth] : 0;
    return 1;
}

void zorvek_runtime_ui_page_title(const ZorvekRuntimeUi *ui, char *out, size_t len) {
    if (!out || !len) return;
    out[0] = 0;
    if (!ui || !section_valid(ui)) return;
    size_t at = 0;
    // Appends what still fits and terminates after each piece, so a title that is too long is
    // simply cut.
    auto put = [&](const char *s, size_t n) {
        for (size_t i = 0; i < n && at + 1 < len; i++) out[at++] = s[i];
        out[at] = 0;
    };
    const char *section = ui->sections[ui->section];
    put(section, std::strlen(section));
    if (!ui->folder[0]) return;
    put(" > ", 3);
    // Each "/" is written as " > ": section "Video" with folder "Advanced/Shadows" reads "Video >
    // Advanced > Shadows".
    for (const char *p = ui->folder; *p; p++) {
        if (*p == '/') put(" > ", 3);
        else put(p, 1);
    }
}

int zorvek_runtime_ui_item_enabled(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item) {
    if (!ui || !item) return 0;
    // Without an enabled callback every item counts as enabled.
    return !ui->desc.enabled || ui->desc.enabled(ui->desc.user, item) ? 1 : 0;
}

// Leaves *out untouched on failure; out may be null when only readability matters.
int zorvek_runtime_ui_current_value(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int *out) {
    if (!ui || !item || !ui->desc.get) return 0;
    int v = 0;
    if (!ui->desc.get(ui->desc.user, item, &v)) return 0;
    if (out) *out = v;
    return 1;
}

// A null return with is_folder false means there is no entry at the row, as on an empty page.
const ZorvekRuntimeUiItem *zorvek_ui_selected_entry(const ZorvekRuntimeUi *ui, bool *is_folder) {
    PageEntry e;
    const bool found = page_entry(ui, ui->row, &e);
    *is_folder = found && !e.item;
    return e.item;
}

void zorvek_runtime_ui_adjust_current(ZorvekRuntimeUi *ui, int direction, int accept, int repeat) {
    if (!ui) return;
    bool folder = false;
    const ZorvekRuntimeUiItem *item = zorvek_ui_selected_entry(ui, &folder);
    if (folder) {
        // Folders open only on a fresh accept. Left and right do nothing on them, and a held key
        // does not tumble through nested folders.
        if (accept && !repeat) zorvek_runtime_ui_enter_folder(ui, ui->row);
        return;
    }
    if (!item || !zorvek_runtime_ui_item_enabled(ui, item)) return;
    switch (item->kind) {
    case ZORVEK_UI_ACTION:
        if (accept && !repeat) run_action(ui, item);
        return;
    case ZORVEK_UI_TEXT:
        if (!accept || repeat) return;
        // The edit buffer is loaded with the current text before text input is switched on, so
        // editing starts from what is stored.
        zorvek_runtime_ui_current_text(ui, item, ui->text, sizeof ui->text);
        ui->text_active = 1;
        return;
    case ZORVEK_UI_TOGGLE:
    case ZORVEK_UI_RANGE:
    case ZORVEK_UI_CHOICE: change_value(ui, item, direction, repeat); return;
    default: return;
    }
}

void zorvek_runtime_ui_current_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, char *buf,
                                    size_t len) {
    if (!buf || !len) return;
    buf[0] = 0;
    // A failed read may have left part of a text in the buffer, so it is emptied again. The last
    // byte is then zeroed in case the callback filled the buffer without a terminator.
    if (!ui || !item || !ui->desc.get_text || !ui->desc.get_text(ui->desc.user, item, buf, len)) buf[0] = 0;
    buf[len - 1] = 0;
}

int zorvek_runtime_ui_commit_text(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, const char *text) {
    if (!ui || !item || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text ? text : "")) return 0;
    show_status(ui, "Saved", kZorvekUiDoneTicks);
    ui->pending = nullptr;
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
    return 1;
}

int zorvek_runtime_ui_wants_text_input(const ZorvekRuntimeUi *ui) { return ui && ui->open && ui->text_active ? 1 : 0; }

// Replacing the message also cancels a pending confirmation, because the player can no longer see
// what a second press would confirm.
void zorvek_runtime_ui_set_status(ZorvekRuntimeUi *ui, const char *text) {
    if (!ui) return;
    show_status(ui, text, kZorvekUiStatusTicks);
    ui->pending = nullptr;
}

const char *zorvek_runtime_ui_status(const ZorvekRuntimeUi *ui) { return ui && ui->status_ticks ? ui->status : ""; }

// Meant to be called once per press: the first call shows the question and returns 0, and a call
// for the same key while it still shows returns 1 and ends the confirmation.
int zorvek_runtime_ui_confirm(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, const char *text) {
    if (!ui || !item) return 0;
    if (confirmation_showing(ui, item)) {
        ui->pending = nullptr;
        return 1;
    }
    show_status(ui, text ? text : "Press again to confirm", kZorvekUiStatusTicks);
    ui->pending = item;
    return 0;
}

// A toast has no timer; it stays until this is called again, and empty or null title and body hide
// it.
void zorvek_runtime_ui_set_toast(ZorvekRuntimeUi *ui, const char *title, const char *body) {
    if (!ui) return;
    zorvek_ui_copy(ui->toast_title, sizeof ui->toast_title, title);
    zorvek_ui_copy(ui->toast_body, sizeof ui->toast_body, body);
}

int zorvek_runtime_ui_toast_visible(const ZorvekRuntimeUi *ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void zorvek_runtime_ui_set_backdrop(ZorvekRuntimeUi *ui, float dim, float opacity) {
    if (!ui) return;
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    ui->dim = clamp01(dim);
    ui->opacity = clamp01(opacity);
}

// Returns 1 when the menu takes the input. While open it takes every code, including releases and
// unknown ones; while closed it takes only a fresh press of the menu key.
int zorvek_runtime_ui_handle_input(ZorvekRuntimeUi *ui, uint32_t code, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (code != ZORVEK_UI_IN_MENU || !pressed || repeat) return 0;
        zorvek_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    switch (code) {
    case ZORVEK_UI_IN_MENU:
        if (!repeat) zorvek_runtime_ui_close(ui);
        break;
    case ZORVEK_UI_IN_BACK:
        if (repeat) break;
        if (!ui->in_section) zorvek_runtime_ui_close(ui);
        else if (!zorvek_runtime_ui_leave_folder(ui)) zorvek_runtime_ui_leave_section(ui);
        break;
    case ZORVEK_UI_IN_UP:
    case ZORVEK_UI_IN_DOWN: {
        const int direction = code == ZORVEK_UI_IN_DOWN ? 1 : -1;
        if (ui->in_section) move_row(ui, direction);
        else move_section(ui, direction);
        break;
    }
    case ZORVEK_UI_IN_ACCEPT:
        // Accept passes direction 1, so on a toggle, range or choice it acts like right.
        if (ui->in_section) zorvek_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && section_valid(ui)) zorvek_runtime_ui_enter_section(ui, ui->section);
        break;
    case ZORVEK_UI_IN_LEFT:
    case ZORVEK_UI_IN_RIGHT:
        if (ui->in_section) zorvek_runtime_ui_adjust_current(ui, code == ZORVEK_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    default: break;
    }
    return 1;
}

size_t zorvek_runtime_ui_view_row_count(const ZorvekRuntimeUi *ui) {
    if (!ui) return 0;
    return ui->in_section ? zorvek_runtime_ui_page_entry_count(ui) : ui->section_count;
}

size_t zorvek_runtime_ui_view_selected_row(const ZorvekRuntimeUi *ui) {
    if (!ui) return 0;
    return ui->in_section ? ui->row : ui->section;
}

int zorvek_runtime_ui_view_row(const ZorvekRuntimeUi *ui, size_t n, ZorvekRuntimeUiRow *out) {
    if (!ui || !out) return 0;
    *out = ZorvekRuntimeUiRow{};
    out->enabled = 1;
    if (!ui->in_section) {
        if (n >= ui->section_count) return 0;
        zorvek_ui_copy(out->label, sizeof out->label, ui->sections[n]);
        return 1;
    }
    PageEntry e;
    if (!page_entry(ui, n, &e)) return 0;
    if (!e.item) {
        // Fetched again by index because the folder name in the entry is not terminated; this call
        // cuts and terminates it.
        zorvek_runtime_ui_page_entry(ui, n, out->label, sizeof out->label);
        return 1;
    }
    out->item = e.item;
    zorvek_ui_copy(out->label, sizeof out->label, e.item->label);
    out->enabled = zorvek_runtime_ui_item_enabled(ui, e.item);
    zorvek_ui_value_text(ui, e.item, 1, out->value, sizeof out->value);
    return 1;
}

// The order of the checks matters: actions, and texts shown as text, return before the numeric
// value is read, so a get callback that fails for them does not turn them into "?".
void zorvek_ui_value_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int text_items, char *buf,
                          size_t len) {
    if (!len) return;
    buf[0] = 0;
    if (item->kind == ZORVEK_UI_ACTION) return zorvek_ui_copy(buf, len, ">");
    if (item->kind == ZORVEK_UI_TEXT && text_items) return zorvek_runtime_ui_current_text(ui, item, buf, len);
    int v = 0;
    if (!zorvek_runtime_ui_current_value(ui, item, &v)) return zorvek_ui_copy(buf, len, "?");
    if (item->kind == ZORVEK_UI_TOGGLE) return zorvek_ui_copy(buf, len, v ? "On" : "Off");
    if (item->kind == ZORVEK_UI_CHOICE && item->choice_labels) {
        const size_t n = choice_total(item);
        // n stands for "not found" and leads to "?" below, as does a null label.
        size_t index = n;
        if (item->choice_values) {
            for (size_t i = 0; i < n && index == n; i++)
                if (item->choice_values[i] == v) index = i;
        } else if ((int64_t)v >= item->min && (uint64_t)((int64_t)v - item->min) < n) {
            // The value is taken relative to min: with min 1 and 3 choices, 3 shows label 2, while
            // 4 fails the range check and shows "?".
            index = (size_t)((int64_t)v - item->min);
        }
        const char *label = index < n ? item->choice_labels[index] : nullptr;
        return zorvek_ui_copy(buf, len, label ? label : "?");
    }
    // Reached by ranges, choices without labels and text items asked for their number.
    format_int(buf, len, v);
}
