// The built-in plug-ins activated through committed plans of packages made here, each calling a
// recording host setter (or the machine's own switch) with the values its options give; the
// parsers of the host enhancement requests, the resolution presets, the internal-resolution
// request, the live appliers, and a second registration under a built-in id refused.
#include <filesystem>
#include <string>
#include <vector>

#include "host_enhancements.h"
#include "mod_package_fixtures.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_fixture.h"
#include "mod_runtime_session.h"
#include "pgxp.h"
#include "psx_memory.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_host_hooks.h"
#include "psx_mod_runtime.h"
#include "psx_test_tempdir.h"
#include "runtime_config.h"

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

// The hooks are plain function pointers and cannot carry a test's state, so the recorders below
// write to variables of the file. The calls are kept in order, and the tests compare that order
// too.
std::vector<std::string> s_calls;
// Two numbers are printed for every call; a setter with one argument fills the second with 0, as
// in "debug(1,0)".
std::string call(const char *name, long a, long b) { return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }
int fake_load(unsigned m, unsigned r) { s_calls.push_back(call("load", m, r)); return 1; }
int fake_disc(uint32_t d, uint32_t b) { s_calls.push_back(call("disc", d, b)); return 1; }
int fake_debug(int flag) { s_calls.push_back(call("debug", flag, 0)); return 1; }
int fake_bezel(const char *path) { s_calls.push_back(std::string("bezel ") + path); return 1; }
// The look applier is called without arguments, so it can only be counted. The values it would
// apply are read from psx_host_enh_requests().
int s_looks;
void fake_look() { s_looks++; }
std::vector<int> s_resolutions;
int fake_resolution(int value) {
    s_resolutions.push_back(value);
    return 1;
}

// An option whose choices are the values a test sets (the first is the default).
std::string option(const std::string &feature, const std::string &id, const std::vector<std::string> &values) {
    // The list must not be empty, since its first value is taken as the default.
    return mod_test_choice_option(feature, id, values[0], values);
}

// Each test writes its packages with write(), then calls activate() as often as it likes and
// compares what the recorders or the request structure hold. SetUp() installs the recorders and
// TearDown() takes them out again, because hooks, appliers, requests and catalogue belong to the
// process and would reach the next test.
class BuiltinPlugins : public ModRuntimeTest {
protected:
    PsxTempDir dir;

    void SetUp() override {
        ModRuntimeTest::SetUp();
        psx_register_builtin_plugins();
        // The braces set every hook to null first, so those not assigned below are absent rather
        // than random.
        PsxModHostHooks hooks{};
        hooks.set_load_acceleration = fake_load;
        hooks.set_disc_speed = fake_disc;
        hooks.debug_server_request = fake_debug;
        hooks.set_bezel_artwork = fake_bezel;
        psx_mod_set_host_hooks(&hooks);
        psx_host_enh_set_live_applier(fake_look);
        psx_host_enh_set_resolution_applier(fake_resolution);
        // These outlive a test, so calls recorded by an earlier one are dropped here.
        s_calls.clear();
        s_resolutions.clear();
        s_looks = 0;
    }
    void TearDown() override {
        psx_mod_set_host_hooks(nullptr);
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        psx_host_enh_reset();
        // The catalogue describes packages in this test's temporary folder, which goes with the
        // fixture, so it is emptied.
        mod_catalogue() = ModCatalogue{};
        // The base class comes last, the reverse of SetUp(), so its part is still in place while
        // the steps above run.
        ModRuntimeTest::TearDown();
    }

    // Package `package` with feature `feature` (on) naming the plug-in, its options as given.
    void write(const std::string &package, const std::string &feature, const std::string &plugin,
               const std::string &options) {
        // The feature is written as on by default, so a commit activates its plug-in without the
        // test enabling anything. The options stand between the feature and the [[plugin]] table,
        // which ties the plug-in to the feature by its id.
        write_package_body(dir, "mods/installed/" + package + "/1.0.0", package, "1.0.0",
                           mod_test_feature(feature, true) + options + "\n[[plugin]]\nfeature = \"" + feature +
                               "\"\nid = \"" + plugin + "\"\n");
    }
    // The options set, the plan committed and its plug-ins activated after a session reset.
    void activate(const std::vector<std::vector<std::string>> &values = {}) {
        // Each entry of values holds four texts: package, feature, option and value. Options set
        // by an earlier call in the same test stay set, so a later call names only what changes.
        // The ASSERT macros leave only this function; the calling test goes on after a failure.
        std::string error;
        // Reads the mods folder anew, so the packages must have been written before this call.
        ASSERT_TRUE(mod_runtime_initialize(dir.path() / "mods", "GAME", 0x80010000, "", error)) << error;
        for (const std::vector<std::string> &v : values)
            ASSERT_EQ(psx_mod_feature_set_option(v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str()), 1)
                << mod_runtime_last_error();
        // Options take effect through the committed plan, so they are all set before this line and
        // the plug-ins are started after it.
        ASSERT_TRUE(mod_runtime_commit("", &error, true)) << error;
        // Old requests are cleared between commit and activation, so what is found afterwards was
        // asked for by this activation and not by an earlier one.
        psx_host_enh_reset();
        psx_mod_internal_resolution_reset();
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    }
};

TEST_F(BuiltinPlugins, LoadingAndDiscSpeed) {
    // The lists mix values the plug-in reads with ones it does not: "3" is a multiplier, while
    // "none" and "8x" are not numbers and give 4.
    write("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
          option("fast-loading", "uncapped", {"false", "true"}) + option("fast-loading", "multiplier", {"none", "3", "8x"}));
    write("psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
          option("cd-speed", "instant", {"false", "true"}) + option("cd-speed", "instant_budget", {"none", "16"}) +
              option("cd-speed", "multiplier", {"none", "2", "8x"}));
    const char *fl = "psx.enhancement.fast-loading", *cd = "psx.enhancement.cd-speed";
    activate();
    // The defaults: neither "none" is a number, so both speeds fall back to 4. The disc call comes
    // first although its package was written second.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"disc(4,0)", "load(4,0)"}));
    s_calls.clear();
    activate({{fl, "fast-loading", "multiplier", "3"}, {fl, "fast-loading", "uncapped", "true"},
              {cd, "cd-speed", "instant", "true"}});
    // Uncapped loading gives 0 and outranks the multiplier 3 set in the same call. Instant disc
    // speed gives 0 with a budget, and as "none" is no number, the budget is 32.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"disc(0,32)", "load(0,0)"}));
    s_calls.clear();
    activate({{fl, "fast-loading", "uncapped", "false"}, {cd, "cd-speed", "instant_budget", "16"}});
    // Turning uncapped off brings back the 3 chosen in the call before, and instant is still on
    // from there, now with the budget 16.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"disc(0,16)", "load(3,0)"}));
    s_calls.clear();
    activate({{fl, "fast-loading", "multiplier", "8x"}, {cd, "cd-speed", "instant", "false"},
              {cd, "cd-speed", "multiplier", "8x"}});
    // With instant off, the budget of 16 is no longer passed on, though it is still set. Both
    // multipliers are "8x", which is not taken as 8 but falls back to 4.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"disc(4,0)", "load(4,0)"}));
    s_calls.clear();
    activate({{cd, "cd-speed", "multiplier", "2"}});
    // The disc now gets the 2 it was given; loading repeats its 4 because nothing of it was
    // changed.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"disc(2,0)", "load(4,0)"}));
}

TEST_F(BuiltinPlugins, MachineSwitchesAndTheBezel) {
    write("psx.enhancement.pgxp", "pgxp", "psx.pgxp",
          option("pgxp", "cpu_mode", {"false", "true"}) + option("pgxp", "culling", {"false", "true"}));
    // These plug-ins have no options: being on is the whole request.
    write("ram", "big", "psx.8mb-ram", "");
    write("debug", "server", "psx.debug-server", "");
    write("art", "frame", "psx.bezel", "");
    // The feature offers no pack folder, only "dump", so activation must print the complaint
    // looked for below.
    write("tex", "hd", "psx.hd-textures", option("hd", "dump", {"true"}));
    // PGXP and the RAM size are switches of the machine itself, not host hooks. They are cleared
    // first so that the values read later come from this activation.
    pgxp_mod_request(0, 0, 0);
    psx_ram_reset_size_request();
    // Both streams are captured because the two messages go to different ones: HD textures to
    // stderr, the bezel to stdout.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    activate({{"psx.enhancement.pgxp", "pgxp", "cpu_mode", "true"}});
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: HD textures require a selected pack folder\n"), std::string::npos) << err;
    EXPECT_NE(out.find("psxzorvek: bezel artwork enabled with no image selected\n"), std::string::npos) << out;
    // -1 is neither on nor off, so a value that is never written shows up in the checks below.
    int32_t cpu = -1, cull = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
    EXPECT_EQ(cpu, 1);
    // Culling was not set by the test, so its default "false" arrives as 0.
    EXPECT_EQ(cull, 0);
    // The debug server is the only hook called. The bezel plug-in ran, as its message shows, but
    // without an image it does not call the artwork setter.
    EXPECT_EQ(s_calls, std::vector<std::string>{"debug(1,0)"});
    // The value returned is one less than the size: 8 MiB is 8388608 bytes, so 8388607 is
    // expected.
    EXPECT_EQ(psx_ram_apply_size_request(), 8u * 1024 * 1024 - 1);
    // Clearing the request is not enough, as the size has already been applied; applying once more
    // without a request undoes it for the tests that follow.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    pgxp_mod_request(0, 0, 0);
}

TEST_F(BuiltinPlugins, LookRequestsAndTheirLiveChanges) {
    const char *crt = "psx.enhancement.crt-filter", *img = "psx.enhancement.image-filtering",
               *ir = "psx.enhancement.internal-resolution", *rw = "psx.feature.rewind";
    // The first choices are words the parsers do not know: "raw", "yes" and "0". The first
    // activation therefore shows the fallbacks -1, -1 and 50.
    write(crt, "crt-filter", "psx.crt-filter",
          option("crt-filter", "screen_model", {"raw", "trinitron"}) + option("crt-filter", "scanlines", {"yes", "on"}) +
              option("crt-filter", "scanline_strength", {"0", "70"}));
    write(img, "image-filtering", "psx.image-filtering",
          option("image-filtering", "smoothing", {"smooth"}) +
              option("image-filtering", "texture_filtering", {"xbr"}) +
              option("image-filtering", "fmv_filtering", {"sharp"}));
    write(ir, "internal-resolution", "psx.internal-resolution",
          option("internal-resolution", "resolution", {"4x", "1080p", "default", "display", "huge"}));
    // The defaults 120 and 30 are not among the accepted values and become 50 and 15. The second
    // choices, 100 and 8, are accepted and pass unchanged.
    write(rw, "rewind", "psx.rewind", option("rewind", "buffer", {"120", "100"}) + option("rewind", "interval", {"30", "8"}));
    write("audio", "hq", "psx.enhanced-audio", "");
    activate();
    PSXHostEnhRequests r;
    // Fills the caller's structure with the requests as they are now. It does not follow later
    // changes, so it is called again after each one.
    psx_host_enh_requests(&r);
    EXPECT_EQ((std::vector<int>{r.crt.requested, r.crt.screen_kind, r.crt.scanlines, r.crt.strength_percent}),
              (std::vector<int>{1, -1, -1, 50}));
    EXPECT_EQ((std::vector<int>{r.image.requested, r.image.smoothing, r.image.texture_filter, r.image.fmv_filter}),
              (std::vector<int>{1, 1, 3, 2}));
    EXPECT_EQ((std::vector<int>{r.rewind.requested, r.rewind.depth, r.rewind.interval}), (std::vector<int>{1, 50, 15}));
    // A scale is coded as a negative number, -(100 + factor), so "4x" is -104; a number of lines
    // stays positive, so "1080p" is 1080.
    EXPECT_EQ((std::vector<int>{r.resolution.requested, r.resolution.value}), (std::vector<int>{1, -104}));
    EXPECT_EQ(r.audio.requested, 1);
    activate({{rw, "rewind", "buffer", "100"}, {rw, "rewind", "interval", "8"}, {ir, "internal-resolution", "resolution", "1080p"}});
    psx_host_enh_requests(&r);
    EXPECT_EQ((std::vector<int>{r.rewind.depth, r.rewind.interval, r.resolution.value}), (std::vector<int>{100, 8, 1080}));
    // While the game runs: the CRT option reaches the host's look applier, the resolution its own.
    EXPECT_EQ(psx_mod_set_option_live(crt, "crt-filter", "screen_model", "trinitron"), 1);
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt.screen_kind, 3);
    // Exactly one call, for the live change just made: the two activations before it did not use
    // the look applier.
    EXPECT_EQ(s_looks, 1);
    // "huge" is offered as a choice but is unknown to the parser. The live change is still
    // accepted, and the applier gets the fallback.
    for (const char *word : {"default", "display", "huge"})
        EXPECT_EQ(psx_mod_set_option_live(ir, "internal-resolution", "resolution", word), 1) << word;
    // One call for each word, in order: 0 for "default", -1 for "display" and -104 for "huge", the
    // same code as "4x". The activations themselves added nothing to the list.
    EXPECT_EQ(s_resolutions, (std::vector<int>{0, -1, -104}));
    // A plug-in without an option-changed callback takes nothing live.
    EXPECT_EQ(psx_mod_set_option_live(rw, "rewind", "buffer", "150"), 0);
}

TEST(HostEnhancements, Parsers) {
    struct Row {
        int (*parse)(const char *);
        const char *text;
        int value;
    };
    // The rows show how strict the parsers are. Case counts: "CRT" is unknown. A strength outside
    // its range or with text after it becomes 50 ("101", "7%"), while a leading space or plus sign
    // is accepted (" 7", "+100"). Rewind values that are not on the list are not rounded to a
    // neighbour: a depth of 120 becomes 50 and not 100.
    const Row rows[] = {
        {psx_host_enh_parse_screen_kind, "crt", 1},          {psx_host_enh_parse_screen_kind, "composite", 2},
        {psx_host_enh_parse_screen_kind, "trinitron", 3},    {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_tristate, "on", 1},              {psx_host_enh_parse_tristate, "off", 0},
        {psx_host_enh_parse_strength, "1", 1},               {psx_host_enh_parse_strength, "100", 100},
        {psx_host_enh_parse_strength, "101", 50},            {psx_host_enh_parse_strength, " 7", 7},
        {psx_host_enh_parse_strength, "7%", 50},             {psx_host_enh_parse_smoothing, "smooth", 1},
        {psx_host_enh_parse_smoothing, "sharp", 0},          {psx_host_enh_parse_texture_filter, "nearest", 0},
        {psx_host_enh_parse_texture_filter, "bilinear", 1},  {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_fmv_filter, "nearest", 0},       {psx_host_enh_parse_fmv_filter, "bilinear", 1},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},         {psx_host_enh_parse_fmv_filter, "bicubic", 3},
        {psx_host_enh_parse_rewind_depth, "50", 50},         {psx_host_enh_parse_rewind_depth, "100", 100},
        {psx_host_enh_parse_rewind_depth, "150", 150},       {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "+100", 100},      {psx_host_enh_parse_rewind_depth, "120", 50},
        {psx_host_enh_parse_rewind_interval, "1", 1},        {psx_host_enh_parse_rewind_interval, "4", 4},
        {psx_host_enh_parse_rewind_interval, "8", 8},        {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, "15", 15},      {psx_host_enh_parse_rewind_interval, "30", 15},
        {psx_host_enh_parse_internal_resolution, "default", 0},
        {psx_host_enh_parse_internal_resolution, "1x", -101},
        {psx_host_enh_parse_internal_resolution, "32x", -132},
        {psx_host_enh_parse_internal_resolution, "native", 1},
        {psx_host_enh_parse_internal_resolution, "4k", 2160},
        {psx_host_enh_parse_internal_resolution, "8k", 4320},
        {psx_host_enh_parse_internal_resolution, "auto", -2},
    };
    for (const Row &r : rows) EXPECT_EQ(r.parse(r.text), r.value) << r.text;
    // What no parser knows: "abc", an empty text and null give each parser's fallback.
    int (*const parsers[])(const char *) = {psx_host_enh_parse_screen_kind,    psx_host_enh_parse_tristate,
                                            psx_host_enh_parse_strength,       psx_host_enh_parse_smoothing,
                                            psx_host_enh_parse_texture_filter, psx_host_enh_parse_fmv_filter,
                                            psx_host_enh_parse_rewind_depth,   psx_host_enh_parse_rewind_interval,
                                            psx_host_enh_parse_internal_resolution};
    // Matched to the parsers by position, so a parser added above needs its fallback at the same
    // index.
    const int fallback[] = {-1, -1, 50, -1, -1, -1, 50, 15, -104};
    // The null needs its cast because all items of the inner list must have one type. It is also
    // swapped for a word in the message, as a null text must not be streamed.
    for (size_t i = 0; i < std::size(parsers); i++)
        for (const char *text : {"abc", "", (const char *)nullptr})
            EXPECT_EQ(parsers[i](text), fallback[i]) << i << " " << (text ? text : "null");
    // Fixes the size of the preset table, so adding or removing a preset means changing this
    // number. The loop after it checks that the key of every preset parses to the code stored
    // beside it.
    EXPECT_EQ(std::size(k_psx_ir_presets), 41u);
    for (const PsxIrPreset &p : k_psx_ir_presets) EXPECT_EQ(psx_host_enh_parse_internal_resolution(p.key), p.code) << p.key;
}

TEST(HostEnhancements, InternalResolutionRequestAndAppliers) {
    struct Row {
        uint32_t lines;
        int accepted;
    };
    // 0 is accepted and means no request; otherwise the range runs from 120 to 8192, both
    // included, with 119 and 8193 just outside it.
    for (const Row r : {Row{0, 1}, Row{119, 0}, Row{120, 1}, Row{100, 0}, Row{8192, 1}, Row{8193, 0}}) {
        // A known request is put in place first, so that a refused value can be seen to leave it
        // alone: after 119 the request is still 777.
        psx_mod_set_internal_resolution(777);
        EXPECT_EQ(psx_mod_set_internal_resolution(r.lines), r.accepted) << r.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), r.accepted ? r.lines : 777u) << r.lines;
    }
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    // Without an applier there is nobody to take the change, and the answer is 0.
    EXPECT_EQ(psx_host_enh_apply_live(), 0);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(1080), 0);
    // A request is made only so that the reset has something to clear; the 0 read below would
    // prove little otherwise.
    psx_host_enh_request_audio();
    psx_host_enh_reset();
    PSXHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.audio.requested, 0);
    // A null target must be tolerated; the check is that the call returns.
    psx_host_enh_requests(nullptr);
}

TEST_F(BuiltinPlugins, TheTwelveIdsTheGamesOwnAndASecondRegistrationRefused) {
    // The list comes back sorted by id and is compared whole, so a new built-in plug-in has to be
    // added at its sorted place. The thirteenth id, "sk.frame-rate", is the game's own.
    const std::vector<std::string> ids = mod_registered_plugin_ids();
    EXPECT_EQ(ids, (std::vector<std::string>{"psx.8mb-ram", "psx.bezel", "psx.cd-speed", "psx.crt-filter",
                                             "psx.debug-server", "psx.enhanced-audio", "psx.fast-loading",
                                             "psx.hd-textures", "psx.image-filtering", "psx.internal-resolution",
                                             "psx.pgxp", "psx.rewind", "sk.frame-rate"}));
    // fake_look is offered as the callback because it counts its calls, which would give it away
    // if it had replaced the built-in one.
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.rewind", fake_look), 0);
    // 200 is an accepted depth and differs from the fallback 50, so finding it later proves that
    // the built-in callback read the option.
    write("psx.feature.rewind", "rewind", "psx.rewind", option("rewind", "buffer", {"200"}));
    activate();
    PSXHostEnhRequests r;
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.rewind.depth, 200);  // the built-in callback stayed
    // The refused callback was not run beside the built-in one either.
    EXPECT_EQ(s_looks, 0);
}

}  // namespace
