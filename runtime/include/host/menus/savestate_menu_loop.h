// The save-state slot menu's host side: its open flag and slot, the toggles that open and close
// it (a host key, whose own key-down is ignored until its key-up, or the gamepad binding,
// ignored until released), the modal loop that holds the guest while it is open, the save and
// load requests it makes, and the push of its state to the menu image. Main thread.
#pragma once
#include <cstdint>

union SDL_Event;

int savestate_menu_is_open(void);
int savestate_menu_selected_slot(void);
// The "SaveStateMenu" host key (keycode) opens or closes the menu.
void savestate_menu_toggle_key(int32_t keycode);
// The gamepad binding opens or closes the menu.
void savestate_menu_toggle_pad(void);
// Open flag, slot and the unavailable text to the menu image.
void savestate_menu_sync_overlay(void);
// Save (1) or load (0) the selected slot.
void savestate_menu_submit(int save);
// One pass of the loop without its picture: events, pad and keyboard, stepping. now_ms: the
// host clock in milliseconds.
void savestate_menu_poll(uint32_t now_ms);
// Runs while the menu is open.
void savestate_menu_host_pause_loop(void);

// Tests only: closed, slot 0, every edge forgotten.
void savestate_menu_reset_for_test(void);
