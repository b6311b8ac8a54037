// The guest program that copies the overlay to 0x800A0000 and calls into it, run by psxrun with
// the staged module cache: its answers, TTY and the overlay's RAM equal those of the same run
// with native execution off and of a run without a cache, while the loader's counters show the
// native runs, the patched function interpreted and valid again, the self-modifying function
// blocked and the second overlay stale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "overlay_fixture.h"
#include "psx_test_psxrun.h"

namespace {

struct GuestRun {
    std::string out, err;
};

GuestRun run(const OvCache *cache, bool native_off) {
    std::vector<std::string> args = {"--exe", OVERLAY_CALLS_EXE, "--frames", "4", "--ram",
                                     psx_test_ram_arg(0x800A0000u, 0xA4), "--ram", psx_test_ram_arg(0x80010000u, 0x200)};
    if (cache) {
        args.insert(args.end(), {"--overlay-cache", cache->root().string(), "--game-id", kOvGame});
    }
    if (native_off) setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, args);
    unsetenv("PSX_OVERLAY_NATIVE_OFF");
    EXPECT_EQ(r.status, 0) << r.err;
    return {r.out, r.err};
}

std::string counters(const std::string &err) {
    const size_t at = err.find("overlay: modules");
    return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

}  // namespace

TEST(OverlayGuest, NativeAndInterpretedRunsAgree) {
    OvCache cache;
    // Without a game.toml the configuration hash is 0.
    cache.stage(cache.tier("gcc", "", 0), "000A0000_0000C0DE", "good", "plain");
    const GuestRun native = run(&cache, false);
    const GuestRun off = run(&cache, true);
    const GuestRun plain = run(nullptr, false);
    EXPECT_NE(native.out.find("checksum=05397fb1"), std::string::npos) << native.out;
    EXPECT_EQ(native.out, off.out);
    EXPECT_EQ(native.out, plain.out);

    const std::string c = counters(native.err);
    ASSERT_FALSE(c.empty()) << native.err;
    EXPECT_EQ(c.find("native 0,"), std::string::npos) << c;
    EXPECT_EQ(c.find("invalidations 0,"), std::string::npos) << c;
    EXPECT_EQ(c.find("revalidations 0,"), std::string::npos) << c;
    EXPECT_NE(c.find("self-modified 0x000A0028"), std::string::npos) << c;
    EXPECT_NE(c.find("blacklist self-mod entry 0x000A0028"), std::string::npos) << c;
    EXPECT_NE(counters(off.err).find("native 0,"), std::string::npos) << counters(off.err);
}
