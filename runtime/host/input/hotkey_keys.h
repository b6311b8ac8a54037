// The keys a held hotkey chord takes from the pads: a chord a hotkey answers (Alt+Return,
// Ctrl+C) never presses the pad buttons its keys are bound to. A key taken stays taken until it
// is released, as a gamepad button a shortcut claims does, so letting go of the modifier first
// does not press the button either.
#pragma once

// The key states the pads read: the input reader's, without the keys of a hotkey chord held now
// or since; null without a keyboard state.
const bool *hotkey_free_keyboard_state(void);
// Tests: no key taken.
void hotkey_keys_test_reset(void);
