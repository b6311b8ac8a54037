// Two ISO images made at test time and a game.toml naming one or both, handed to the drive as a
// session start does (the machine's disc, then the roster).
#pragma once
#include <filesystem>

#include "psx_test_tempdir.h"

struct TwoDiscTitle {
    PsxTempDir dir;
    std::filesystem::path disc1, disc2;
    // Makes the images (false when genisoimage failed).
    bool make();
    // The title names `count` discs; disc 1 is mounted.
    void set_roster(int count);
    // Roster and drive emptied.
    static void clear();
};
