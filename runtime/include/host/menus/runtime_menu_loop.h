// The runtime disc menu's modal loop: while the menu is open the guest and the audio device
// are held, the arrows, Return, Space, Backspace and Escape and the first gamepad's D-pad, East
// and South steer it, and Back with a left-stick press closes it. Buttons held when the menu
// opened act only after a release. Main thread.
#pragma once

// Whether Back and the left stick were held when the loop last ended.
extern int runtime_menu_chord_was;

// Runs while the runtime menu is open.
void runtime_menu_host_loop(void);
