// The program the last launcher run asked to start in its place (the "relaunch" result): the
// rebuild's script or the rebuilt program. The window entry records it; the Generate host's
// relaunch reads it. Launcher thread.
#pragma once
#include <cstddef>

// Records path (null or empty forgets it), cut to 511 characters.
void launcher_record_relaunch_exe(const char *path);

extern "C" {
// 1 with the recorded path copied into out (cut to size); 0, out untouched, when out is null,
// size is 0 or nothing is recorded.
int zorvek_launcher_relaunch_exe(char *out, size_t size);
}
