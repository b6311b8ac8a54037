// The runtime disc menu: a settings menu model with three items (the disc to insert, insert,
// resume), answered from the disc tray, drawn in software into a 640 x 480 image that the
// presenters lay over the picture.
#include "psx_runtime_menu.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "disc_tray.h"
#include "psx_netplay_facts.h"
#include "zorvek_runtime_ui.h"

namespace {

constexpr int kImageW = 640, kImageH = 480;
constexpr uint32_t kBackdrop = 0xFF10151Cu;

ZorvekRuntimeUi *s_ui;
std::atomic<int> s_disc{0};
char s_mounted[64];
char s_status[128];
int s_fallback_enabled = 1;
uint32_t s_image[kImageW * kImageH];

ZorvekRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", ZORVEK_UI_RANGE, 1, 2,
     1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     ZORVEK_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", ZORVEK_UI_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
};

bool key_is(const ZorvekRuntimeUiItem *item, const char *key) { return item->key && std::strcmp(item->key, key) == 0; }

int menu_get(void *, const ZorvekRuntimeUiItem *, int *out) {
    *out = s_disc.load();
    return 1;
}

int menu_set(void *, const ZorvekRuntimeUiItem *, int value) { return psx_runtime_menu_select_disc(value); }

int menu_enabled(void *, const ZorvekRuntimeUiItem *item) {
    if (std::strncmp(item->key ? item->key : "", "media.", 6) != 0) return 1;
    return psx_disc_tray_disc_count() >= 2 && !psx_netplay_active();
}

int menu_action(void *, const ZorvekRuntimeUiItem *item) {
    if (key_is(item, "media.insert")) psx_runtime_menu_insert();
    else psx_runtime_menu_close();
    return 0;
}

void write_subtitle(void) {
    const int mounted = psx_disc_tray_mounted_disc();
    if (mounted > 0) std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", mounted);
    else std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
}

void show_failure(const char *text) {
    std::snprintf(s_status, sizeof s_status, "%s", text);
    zorvek_runtime_ui_set_status(s_ui, s_status);
}

}  // namespace

void psx_runtime_menu_init(void) {
    zorvek_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
    s_disc = 0;
    s_status[0] = 0;
    s_fallback_enabled = 1;
    const int discs = psx_disc_tray_disc_count();
    if (discs < 2) return;
    s_items[0].max = discs;
    ZorvekRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_mounted;
    d.items = s_items;
    d.item_count = 3;
    d.get = menu_get;
    d.set = menu_set;
    d.action = menu_action;
    d.enabled = menu_enabled;
    d.system = "psx";
    d.confirm_label = "Enter / Cross";
    d.back_label = "Esc / Circle";
    s_ui = zorvek_runtime_ui_create(&d);
    if (!s_ui) std::fprintf(stderr, "psxzorvek: WARNING: no memory for the disc menu\n");
}

int psx_runtime_menu_open(void) {
    if (!s_ui || !s_fallback_enabled || psx_netplay_active()) return 0;
    const int mounted = psx_disc_tray_mounted_disc();
    s_disc = mounted > 0 ? mounted : 1;
    write_subtitle();
    zorvek_runtime_ui_open(s_ui);
    s_status[0] = 0;
    zorvek_runtime_ui_set_status(s_ui, "");
    return 1;
}

int psx_runtime_menu_is_open(void) { return zorvek_runtime_ui_is_open(s_ui); }

void psx_runtime_menu_close(void) { zorvek_runtime_ui_close(s_ui); }

void psx_runtime_menu_input(int code, int repeat) {
    if (code < 0 || code > 6) return;
    zorvek_runtime_ui_handle_input(s_ui, (uint32_t)code, 1, repeat);
}

int psx_runtime_menu_select_disc(int n) {
    if (!psx_runtime_menu_is_open() || n < 1 || n > psx_disc_tray_disc_count() || psx_netplay_active()) return 0;
    s_disc = n;
    return 1;
}

int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    const int result = psx_disc_tray_cycle(s_disc.load(), PSX_DISC_TRAY_MENU);
    if (result == PSX_DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    if (psx_disc_tray_mounted_disc() <= 0) write_subtitle();
    show_failure(result == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                     : "Disc changes are unavailable in this game mode.");
    return 0;
}

int psx_runtime_menu_selected_disc(void) { return s_disc.load(); }

ZorvekRuntimeUi *psx_runtime_menu_model(void) { return s_ui; }

const char *psx_runtime_menu_status(void) { return s_status; }

void psx_runtime_menu_set_fallback_enabled(int on) {
    s_fallback_enabled = on ? 1 : 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_fallback_enabled(void) { return s_fallback_enabled; }

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h) {
    if (!psx_runtime_menu_is_open()) {
        if (pixels) *pixels = nullptr;
        if (w) *w = 0;
        if (h) *h = 0;
        return 0;
    }
    for (uint32_t &p : s_image) p = kBackdrop;
    zorvek_runtime_ui_render_argb8888(s_ui, s_image, kImageW, kImageH, kImageW * 4);
    if (pixels) *pixels = s_image;
    if (w) *w = kImageW;
    if (h) *h = kImageH;
    return 1;
}
