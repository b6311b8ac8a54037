// CD-ROM drive speed settings: the divisor in force, the game's divisor and the instant rate.
// The boot reads at console speed; the game's divisor applies once the game has started.
#include "cdrom_internal.h"

namespace cdrom {
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
}  // namespace cdrom

using namespace cdrom;

extern "C" {
void cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = divisor < 0 ? 1 : divisor; }
void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor < 0 ? 1 : divisor; }
void cdrom_notify_game_started(void) { g_disc_speed_divisor = g_game_divisor; }
void cdrom_set_instant_rate(int32_t n) { g_instant_max_per_frame = n <= 0 ? 1 : n > 4096 ? 4096 : n; }
int32_t cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }
}
