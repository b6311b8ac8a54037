// Raw SDL stick position to DualShock bytes: radial dead zone, rescaled travel, anti-dead zone.
#include <cmath>
#include <cstdint>

#include "jogcon_ffb.h"

void psx_stick_to_dualshock(int x, int y, int dead_zone, int anti_dead_zone, uint8_t *out_x, uint8_t *out_y) {
    uint8_t ox = 0x80, oy = 0x80;
    const int dz = dead_zone < 0 ? 0 : dead_zone;
    const double fx = (int16_t)x, fy = (int16_t)y;
    const double m = std::sqrt(fx * fx + fy * fy);
    if (dead_zone <= 32766 && dz < m) {
        double t = ((m < 32767.0 ? m : 32767.0) - dz) / (32767.0 - dz);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const int a = anti_dead_zone < 0 ? 0 : anti_dead_zone > 32767 ? 32767 : anti_dead_zone;
        const double s = (a + (32767.0 - a) * t) / m;
        long X = std::lround(fx * s), Y = std::lround(fy * s);
        X = X < -32768 ? -32768 : X > 32767 ? 32767 : X;
        Y = Y < -32768 ? -32768 : Y > 32767 ? 32767 : Y;
        ox = (uint8_t)((X + 32768) >> 8);
        oy = (uint8_t)((Y + 32768) >> 8);
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}
