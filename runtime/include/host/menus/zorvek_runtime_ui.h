// The in-game settings menu model: a flat list of items (key, section path, label, help, kind)
// that the model groups into sections and nested folders and walks with seven input codes. It
// keeps no setting values: every value is read and written through its creator's callbacks,
// so one model serves any host. Plain C++ without SDL or a lock; callers serialise every call,
// drawing included. Every function takes a null model and does nothing (counts 0, lookups
// null, predicates 0).
#pragma once
#include <cstddef>
#include <cstdint>

enum ZorvekRuntimeUiKind : int32_t {
    ZORVEK_UI_TOGGLE = 0,
    ZORVEK_UI_RANGE = 1,
    ZORVEK_UI_CHOICE = 2,
    ZORVEK_UI_ACTION = 3,
    ZORVEK_UI_TEXT = 4,
};

// Input codes of zorvek_runtime_ui_handle_input.
enum ZorvekRuntimeUiInput : uint32_t {
    ZORVEK_UI_IN_MENU = 0,   // opens a closed menu, closes an open one
    ZORVEK_UI_IN_BACK = 1,
    ZORVEK_UI_IN_UP = 2,
    ZORVEK_UI_IN_DOWN = 3,
    ZORVEK_UI_IN_LEFT = 4,   // decrease
    ZORVEK_UI_IN_RIGHT = 5,  // increase
    ZORVEK_UI_IN_ACCEPT = 6,
};

// One item, owned by the creator: the model keeps a pointer to the array, never a copy.
struct ZorvekRuntimeUiItem {
    const char *key;       // what the callbacks switch on ("display.fullscreen")
    const char *section;   // "Section" or "Section/Folder/..."; null or empty: "Settings"
    const char *label;
    const char *help;      // footer text while selected; may be null
    int32_t kind;          // ZorvekRuntimeUiKind
    int32_t min, max;
    int32_t step;          // below 1 counts as 1
    const char *const *choice_labels;   // may be null
    size_t choice_count;                // 0: max - min + 1 choices
    const int *choice_values;           // null: choice i has the value min + i
};

// The creation record, copied whole into the model.
struct ZorvekRuntimeUiDesc {
    const char *title;      // null draws "Settings"
    const char *subtitle;   // may point into a buffer the creator rewrites
    const ZorvekRuntimeUiItem *items;
    size_t item_count;
    void *user;             // first argument of every callback
    int (*get)(void *user, const ZorvekRuntimeUiItem *item, int *out);   // 0: unavailable
    int (*set)(void *user, const ZorvekRuntimeUiItem *item, int value);  // 0: refused
    int (*action)(void *user, const ZorvekRuntimeUiItem *item);          // nonzero: done
    int (*enabled)(void *user, const ZorvekRuntimeUiItem *item);         // null: all enabled
    void (*changed)(void *user);             // after every accepted set or text commit
    void (*visibility)(void *user, int open);
    int (*get_text)(void *user, const ZorvekRuntimeUiItem *item, char *buf, size_t len);
    int (*set_text)(void *user, const ZorvekRuntimeUiItem *item, const char *text);
    const char *system;          // platform id that picks the palette ("psx")
    const char *confirm_label;   // the accept button's name for footers
    const char *back_label;
    uint32_t layout_flags;       // bit 0: touch layout
    uint8_t nav_flags;           // bit 0: moves and first-row selection skip disabled items
};

// One row of the current view: a section, a folder (item null) or an item.
struct ZorvekRuntimeUiRow {
    const ZorvekRuntimeUiItem *item;
    char label[96];
    char value[96];
    int enabled;
};

struct ZorvekRuntimeUi;

// Null when the record or its items are missing, there are no items, or memory runs out
// (nothing leaks, nothing throws).
ZorvekRuntimeUi *zorvek_runtime_ui_create(const ZorvekRuntimeUiDesc *desc);
// Tells visibility(0) when open, then frees the model and the arrays it owns.
void zorvek_runtime_ui_destroy(ZorvekRuntimeUi *ui);

int zorvek_runtime_ui_is_open(const ZorvekRuntimeUi *ui);
// To the section list (the current section stays highlighted); visibility(1) when it was closed.
void zorvek_runtime_ui_open(ZorvekRuntimeUi *ui);
void zorvek_runtime_ui_close(ZorvekRuntimeUi *ui);

void zorvek_runtime_ui_enter_section(ZorvekRuntimeUi *ui, size_t index);
// 1 when a section has exactly that name: opened when closed, and entered.
int zorvek_runtime_ui_open_section(ZorvekRuntimeUi *ui, const char *name);
void zorvek_runtime_ui_leave_section(ZorvekRuntimeUi *ui);
// Items whose section path is exactly the section's name (none in its folders, none without
// a path even though those form "Settings").
size_t zorvek_runtime_ui_section_item_count(const ZorvekRuntimeUi *ui, const char *section);
const ZorvekRuntimeUiItem *zorvek_runtime_ui_section_item(const ZorvekRuntimeUi *ui, const char *section, size_t n);

// The current page: items and folders in item-array order.
size_t zorvek_runtime_ui_page_entry_count(const ZorvekRuntimeUi *ui);
// The item of entry n; null for a folder (its name then goes into name) or out of range.
const ZorvekRuntimeUiItem *zorvek_runtime_ui_page_entry(const ZorvekRuntimeUi *ui, size_t n, char *name, size_t len);
int zorvek_runtime_ui_enter_folder(ZorvekRuntimeUi *ui, size_t n);
int zorvek_runtime_ui_leave_folder(ZorvekRuntimeUi *ui);
// The section name, then inside a folder its path with every "/" written " > ".
void zorvek_runtime_ui_page_title(const ZorvekRuntimeUi *ui, char *out, size_t len);

int zorvek_runtime_ui_item_enabled(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item);
int zorvek_runtime_ui_current_value(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int *out);
void zorvek_runtime_ui_adjust_current(ZorvekRuntimeUi *ui, int direction, int accept, int repeat);
void zorvek_runtime_ui_current_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, char *buf,
                                    size_t len);
int zorvek_runtime_ui_commit_text(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, const char *text);
int zorvek_runtime_ui_wants_text_input(const ZorvekRuntimeUi *ui);

// Status line: shown for 180 ticks (none for an empty text); drops a pending confirmation.
void zorvek_runtime_ui_set_status(ZorvekRuntimeUi *ui, const char *text);
// The status text while it shows, else "".
const char *zorvek_runtime_ui_status(const ZorvekRuntimeUi *ui);
// 1 when a confirmation for an item of the same key is still showing (the caller proceeds);
// otherwise shows text (null: "Press again to confirm") and returns 0.
int zorvek_runtime_ui_confirm(ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, const char *text);
void zorvek_runtime_ui_set_toast(ZorvekRuntimeUi *ui, const char *title, const char *body);
int zorvek_runtime_ui_toast_visible(const ZorvekRuntimeUi *ui);
// Both clamped to [0, 1].
void zorvek_runtime_ui_set_backdrop(ZorvekRuntimeUi *ui, float dim, float opacity);

// 1 when consumed: a closed menu takes only a fresh menu press; an open one takes everything.
int zorvek_runtime_ui_handle_input(ZorvekRuntimeUi *ui, uint32_t code, int pressed, int repeat);

size_t zorvek_runtime_ui_view_row_count(const ZorvekRuntimeUi *ui);
size_t zorvek_runtime_ui_view_selected_row(const ZorvekRuntimeUi *ui);
int zorvek_runtime_ui_view_row(const ZorvekRuntimeUi *ui, size_t n, ZorvekRuntimeUiRow *out);

// Draws the open menu and the toast (only the toast when closed) into 0xAARRGGBB pixels with
// rows stride bytes apart; nothing unless width and height are positive and stride holds a row.
void zorvek_runtime_ui_render_argb8888(ZorvekRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride);

// Tests only: the allocator behind every allocation of the model (null: calloc and free).
void zorvek_runtime_ui_set_allocator_for_test(void *(*calloc_fn)(size_t count, size_t size), void (*free_fn)(void *));
