// The mods' disc view tests start and end with an initialised runtime without a plan, no disc,
// no resolver and the view disabled. Plans come through the runtime's seam, with one plug-in
// whose resources the appends take; the disc images are made in a private folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mod_disc_state.h"
#include "mod_runtime_internal.h"
#include "mod_resolution.h"
#include "psx_test_tempdir.h"

// A guarded write of a disc target.
PSXZorvekV4::ModResolution::Write mod_disc_write(PSXZorvekV4::ModPatchTarget target, uint64_t address,
                                                 std::vector<uint8_t> expected, std::vector<uint8_t> replace);
PSXZorvekV4::ModResolution::Overlay mod_disc_overlay(PSXZorvekV4::ModPatchTarget target, uint64_t offset,
                                                     std::vector<uint8_t> payload);
// `count` sector bodies of 2336 bytes: subheader 00 00 08 00 twice, user bytes `fill` + index.
std::vector<uint8_t> mod_disc_bodies(uint32_t count, uint8_t fill);

class ModDiscTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the plan (made ok, with the test plug-in and these resources) through the seam.
    void install(PSXZorvekV4::ModResolution plan,
                 std::vector<std::pair<std::string, std::vector<uint8_t>>> resources = {});
    // Runs fn as the test plug-in's activation callback.
    template <class F>
    void activate(F fn) {
        PSXZorvekV4::mod_disc_set_activating_for_tests(true);
        {
            PSXZorvekV4::ModPluginCall call(&PSXZorvekV4::mod_runtime_plan().plugins.front(), nullptr);
            fn();
        }
        PSXZorvekV4::mod_disc_set_activating_for_tests(false);
    }
    static void reset();
    PsxTempDir dir;
};

// ISO 9660 images with these files, cooked ("game.iso") and as raw Mode 2 Form 1 ("game.bin"
// behind "game.cue"), made once per test. Empty paths when genisoimage is missing.
struct ModDiscImages {
    std::filesystem::path iso, bin, cue;
    std::string cooked;
};
ModDiscImages mod_disc_make_images(const std::filesystem::path &dir,
                                   const std::vector<std::pair<std::string, std::string>> &files);
