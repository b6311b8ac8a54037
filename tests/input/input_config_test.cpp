// input.ini: the default file, the source tokens, the sections and their order, dead zones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host_input_config.h"
#include "host_settings.h"
#include "input_test_util.h"
#include "psx_test_tempdir.h"

namespace {

using Sources = std::vector<PsxInputSource>;
constexpr uint32_t B = PSX_SOURCE_BUTTON, P = PSX_SOURCE_AXIS_POS, N = PSX_SOURCE_AXIS_NEG;

class InputConfig : public ::testing::Test {
protected:
    void TearDown() override { host_settings_update([](HostSettings &s) { s.controller_deadzone = 3277; }); }
    std::string load() {
        testing::internal::CaptureStdout();
        std::string err = stderr_of([&] { load_input_config_dir(dir.path()); });
        testing::internal::GetCapturedStdout();
        return err;
    }
    std::string load(const std::string &text) {
        dir.write("input.ini", text);
        return load();
    }
    const PsxButtonMap &row(const char *key, const char *guid = nullptr) {
        for (const PsxButtonMap &m : controller_map_for_guid(guid))
            if (std::string(m.key) == key) return m;
        ADD_FAILURE() << key;
        return controller_map[0];
    }
    PsxTempDir dir;
};

TEST_F(InputConfig, EmptyFolderGetsTheDefaultFileAndTheSameMappingBack) {
    load();
    EXPECT_EQ(psx_test_read_file(dir.path() / "input.ini"), psx_test_read_file(PSX_INPUT_DATA_DIR "/input_default.ini"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "keybinds.ini"));
    const PsxControllerMap first = controller_map;
    EXPECT_EQ(row("cross").sources, (Sources{{B, 0}}));
    EXPECT_EQ(row("ls_up").sources, (Sources{{N, 1}}));
    EXPECT_EQ(row("ls_up").stick_dpad_bits, 0x0010);
    EXPECT_EQ(row("l2").sources, (Sources{{P, 4}}));
    load();
    for (int i = 0; i < PSX_MAP_INPUTS; i++) EXPECT_EQ(controller_map[i].sources, first[i].sources) << i;
}

TEST_F(InputConfig, AFolderNamedInputIniIsReportedAndTheDefaultsUsed) {
    ASSERT_EQ(mkdir((dir.path() / "input.ini").c_str(), 0755), 0);
    const std::string err = load();
    EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
    EXPECT_EQ(row("start").sources, (Sources{{B, 6}}));
}

struct TokenCase {
    const char *name;
    const char *value;
    Sources want;
};

class SourceTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SourceTokens, Parse) { EXPECT_EQ(parse_source_list(GetParam().value), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Cases, SourceTokens, ::testing::Values(
    TokenCase{"SkipsNoneDisabledEmpty", "a, b, none,disabled,, A", {{B, 0}, {B, 1}, {B, 0}}},
    TokenCase{"ViewIsBack", "view,back,select", {{B, 4}, {B, 4}, {B, 4}}},
    TokenCase{"MenuIsStart", "menu, START", {{B, 6}, {B, 6}}},
    TokenCase{"TriggerAliases", "lt, lefttrigger+, l2", {{P, 4}, {P, 4}, {P, 4}}},
    TokenCase{"TriggerNegativeHalf", "lefttrigger-, rt-", {{N, 4}, {N, 5}}},
    TokenCase{"StickNeedsSign", "lefty", {}},
    TokenCase{"StickSigns", "lefty-, rightx+", {{N, 1}, {P, 2}}},
    TokenCase{"FixedHalvesIgnoreSign", "lsup, lsright-, rsdown", {{N, 1}, {P, 0}, {P, 3}}},
    TokenCase{"ButtonIgnoresSign", "a+, dpadleft", {{B, 0}, {B, 13}}},
    TokenCase{"ShoulderAliases", "lb,l1,rb,r1", {{B, 9}, {B, 9}, {B, 10}, {B, 10}}},
    TokenCase{"SdlButtonName", "misc1", {{B, 15}}},
    TokenCase{"LoneSignIsNoSuffix", "+", {}},
    TokenCase{"Unknown", "wobble", {}}),
    [](const auto &i) { return std::string(i.param.name); });

struct DeadzoneCase {
    const char *name;
    const char *value;
    int want;
};

class Deadzone : public InputConfig, public ::testing::WithParamInterface<DeadzoneCase> {};

TEST_P(Deadzone, ReadsClamped) {
    load(std::string("[controller]\ndeadzone = ") + GetParam().value + "\n");
    EXPECT_EQ(host_settings().controller_deadzone, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, Deadzone, ::testing::Values(
    DeadzoneCase{"Negative", "-5", 0}, DeadzoneCase{"Large", "99999", 32767}, DeadzoneCase{"Plain", "8000", 8000},
    DeadzoneCase{"NotANumber", "lots", 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(InputConfig, NonNumericDeadzoneAndUnknownTokensWarn) {
    const std::string err = load("[controller]\ndeadzone = lots\nenabled = maybe\n[mapping]\ncross = a, wobble\n");
    EXPECT_NE(err.find("line 2: \"deadzone = lots\": not a number"), std::string::npos) << err;
    EXPECT_NE(err.find("line 3"), std::string::npos) << err;
    EXPECT_NE(err.find("line 5: \"cross = a, wobble\""), std::string::npos) << err;
    EXPECT_EQ(row("cross").sources, (Sources{{B, 0}}));
}

TEST_F(InputConfig, DisabledEmptiesEveryMappingAfterTheWholeFile) {
    load("[controller]\nenabled = OFF\nenabled = maybe\n[mapping.ABCD]\ncross = b\n");
    for (const PsxButtonMap &m : controller_map) EXPECT_TRUE(m.sources.empty()) << m.key;
    ASSERT_EQ(controller_maps_by_guid.count("abcd"), 1u);
    for (const PsxButtonMap &m : controller_maps_by_guid["abcd"]) EXPECT_TRUE(m.sources.empty()) << m.key;
}

TEST_F(InputConfig, GuidSectionsCopyTheMappingAtTheirHeader) {
    load("[mapping]\ncircle = y\n[MAPPING.ABcd01]\ncross = x ; comment\n[mapping]\nsquare = a\n"
         "[mapping.]\ntriangle = b\n[mapping.abcd01]\nl1 = rb\n# cross = guide\n[other]\ncross = guide\n");
    EXPECT_EQ(row("circle", "abcd01").sources, (Sources{{B, 3}}));   // copied at its header
    EXPECT_EQ(row("cross", "ABCD01").sources, (Sources{{B, 2}}));
    EXPECT_EQ(row("square", "abcd01").sources, (Sources{{B, 2}}));   // the later default line is not copied
    EXPECT_EQ(row("l1", "abcd01").sources, (Sources{{B, 10}}));      // a second header continues it
    EXPECT_EQ(row("square").sources, (Sources{{B, 0}}));
    EXPECT_EQ(row("cross").sources, (Sources{{B, 0}}));
    EXPECT_EQ(row("triangle").sources, (Sources{{B, 3}}));
    EXPECT_EQ(controller_maps_by_guid.size(), 1u);
    EXPECT_EQ(&controller_map_for_guid("ffff"), &controller_map);
}

TEST_F(InputConfig, EmptyValueLeavesNoSourceAndTheLastLineWins) {
    load("[mapping]\nup =\ndown = a\ndown = b\n");
    EXPECT_TRUE(row("up").sources.empty());
    EXPECT_EQ(row("down").sources, (Sources{{B, 1}}));
}

}  // namespace
