// The settings menu model's record and the helpers its creators and its image renderer share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zorvek_runtime_ui.h"

constexpr size_t kZorvekUiFolderMax = 192;
constexpr uint32_t kZorvekUiFolderDepthMax = 8;
constexpr uint32_t kZorvekUiStatusTicks = 180;
constexpr uint32_t kZorvekUiDoneTicks = 90;
// The dim the model starts with (150/255); the backdrop's alpha is scaled against it.
constexpr float kZorvekUiDefaultDim = 0.5882353f;

struct ZorvekRuntimeUi {
    ZorvekRuntimeUiDesc desc;
    char **sections;   // owned names, in the order of their first item
    size_t section_count;
    size_t section;    // current section index
    size_t row;        // selected row on the current page
    uint32_t open;
    uint32_t in_section;   // 0: the section list, 1: a section page
    char folder[kZorvekUiFolderMax];   // path inside the section, components joined by "/"
    uint32_t depth;
    size_t saved_rows[kZorvekUiFolderDepthMax];
    uint32_t status_ticks;
    float status_remainder;   // a renderer counting by time keeps the fraction here
    char status[160];   // holds the longest host message whole ("Applies with a quick restart ...")
    uint32_t status_serial;   // grows with every status a caller sets
    // Owned when the model came from the standard items, else null.
    ZorvekRuntimeUiItem *owned_items;
    const char **owned_view_labels;
    int *owned_view_values;
    const char **owned_confirm;   // confirmation texts, indexed like the items
    const ZorvekRuntimeUiItem *pending;
    uint32_t text_active;
    char text[128];
    float dim;
    float opacity;
    char toast_title[96];
    char toast_body[320];
};

// The allocator behind the model and its arrays.
void *zorvek_ui_calloc(size_t count, size_t size);
void zorvek_ui_free(void *p);

// The value text of an item by the rules of the views: "On"/"Off", the choice's label, the
// number, ">" for an action, "?" when the value cannot be read. A text item shows its text
// (text_items 1) or its number (0).
void zorvek_ui_value_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, int text_items, char *buf,
                          size_t len);
// The entry at the selected row of the current page: the item, or null for a folder (name set).
const ZorvekRuntimeUiItem *zorvek_ui_selected_entry(const ZorvekRuntimeUi *ui, bool *is_folder);
// Copies text (null: empty) into a fixed buffer, cut to its size minus one.
void zorvek_ui_copy(char *dst, size_t size, const char *text);
