// psxrun scans a title's module cache at start; PSX_OVERLAY_CACHE_INVENTORY lists it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "overlay_fixture.h"
#include "psx_test_psxrun.h"

namespace {

TEST(OverlayInventory, PsxrunListsTheCache) {
    OvCache cache;
    // Without a game.toml the configuration hash is 0.
    cache.stage(cache.tier("gcc", "", 0), "000A0000_0000C0DE", "good", "plain", true);
    cache.stage(cache.tier("tcc", "seg-kseg1", 0), "000A0000_0000C0DF", "kseg1", "kseg1");
    // The same module under another name: it is listed with region 0x000B0000, so the region
    // follows the file name and not the module's contents.
    cache.stage(cache.tier("tcc", "", 0), "000B0000_00000001", "good", "plain");
    cache.stage(cache.tier("tcc", "", 0), "000C0000_00000001", "good", "");   // no manifest: left out
    // The child process inherits this; it is cleared right after the run so that later runs do not
    // see it.
    setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, {"--overlay-cache", cache.root().string(), "--game-id", kOvGame,
                                                        "--exe", GUEST_EXE, "--frames", "1"});
    unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    // The order is part of the check: both modules directly in a tier folder come before the one
    // in the segment folder, although that one has the lower address.
    EXPECT_NE(r.err.find("overlay cache scan: 3 shared library file(s) indexed [arch=linux-x64]\n"
                         "  [0] 000A0000_0000C0DE.so (region=0x000A0000, functions=9, BIOS-resident)\n"
                         "  [1] 000B0000_00000001.so (region=0x000B0000, functions=9)\n"
                         "  [2] 000A0000_0000C0DF.so (region=0x000A0000, functions=9)\n"),
              std::string::npos)
        << r.err;
}

// The id becomes a folder name under the cache root, so ../x would point outside it.
TEST(OverlayInventory, PsxrunRefusesAGameIdThatLeavesTheCache) {
    OvCache cache;
    const PsxRunOutput r =
        psx_test_psxrun(PSXRUN_BIN, {"--overlay-cache", cache.root().string(), "--game-id", "../x", "--exe", GUEST_EXE});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not name one cache folder"), std::string::npos) << r.err;
}

}  // namespace
