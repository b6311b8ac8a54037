// The settings menu model drawn with Dear ImGui inside the frame the caller has begun, in the
// launcher theme of the model's system. Unlike the image renderer it takes pointer input
// itself: clicks and hovers act on the model. The caller serialises it with every other call
// on the model.
#pragma once

#include <cstddef>

struct ZorvekRuntimeUi;
struct ZorvekRuntimeUiItem;

// Nothing without a model or a current ImGui context. Open: the menu window, then the toast
// when one is set; closed: only the toast.
void zorvek_runtime_ui_render_imgui(ZorvekRuntimeUi *ui);

// The value column's text: "OPEN" for actions, a text item's text or "(not set)", "On"/"Off",
// a choice's label, the number ("input.gyro_sensitivity" as "1.25x"), "Unavailable" when the
// value cannot be read or no choice matches.
void zorvek_runtime_ui_imgui_value_text(const ZorvekRuntimeUi *ui, const ZorvekRuntimeUiItem *item, char *buf,
                                        size_t len);
