// Between the session and the CD-ROM drive: the disc roster and the disc mounted for the
// session.
#pragma once
#include <filesystem>
#include <vector>

// After machine start put disc in the tray: hands the drive the roster (the title's discs, else
// the disc alone; selected is 1-based). 0 when the drive could not open the disc.
int host_session_disc_roster(const std::filesystem::path &disc, const std::vector<std::filesystem::path> &roster,
                            int selected);

// The drive's speed for the session: the title's "instant", "4x" or "2x" (else normal, 1) as a
// divisor, replaced by a mod's divisor (0 or more); the accelerated sector rate is the mod's
// when above 0, else the title's instant maximum when above 0, else 0 (the drive's own).
struct HostDiscSpeed {
    int divisor;
    int instant_rate;
};
HostDiscSpeed host_session_disc_speed(const char *title_speed, int title_instant_max, int mod_divisor, int mod_rate);
