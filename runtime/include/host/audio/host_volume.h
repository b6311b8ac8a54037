// The player's master volume, 0..100 (100 = unchanged).
#pragma once

extern "C" {
int host_volume_get(void);
// Clamps to 0..100 without showing the bar.
void host_volume_set(int volume);
// Adds delta, clamps to 0..100, shows the bar for 2 s and returns the new volume.
int host_volume_adjust(int delta);
}
