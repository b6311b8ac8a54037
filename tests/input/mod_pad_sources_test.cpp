// Mod controller sources and pad transforms: sampling with its per-frame cache, validation into
// neutral frames with the rate-limited log, the one-frame release, registration checks.
#include <gtest/gtest.h>

#include <vector>

#include "input_test_util.h"
#include "mod_pad_sources.h"

namespace {

VAVUveControllerState s_give;
int s_give_result = 1;
int s_source_calls;

int source(VAVUveControllerState *st) {
    s_source_calls++;
    if (s_give_result) *st = s_give;
    return s_give_result;
}

class ModSources : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        VAVUvePadFrame in{};
        VAVUvePadOutput out;
        for (uint32_t p = 0; p < 2; p++) {   // spend the release frames the resets leave
            VAVUveControllerState st;
            int released;
            mod_controller_source_sample(p, &st, &released);
            mod_pad_transform_run(p, &in, nullptr, &out);
        }
        mod_controller_source_begin_frame();
        s_give = {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
        s_give_result = 1;
        s_source_calls = 0;
    }
    static VAVUveControllerState sample(uint32_t player, bool *ok = nullptr, int *released = nullptr) {
        VAVUveControllerState st{};
        int r = 0;
        const bool got = mod_controller_source_sample(player, &st, &r);
        if (ok) *ok = got;
        if (released) *released = r;
        return st;
    }
};

struct SourceCase {
    const char *name;
    int result;
    VAVUveControllerState give, want;
    bool logged;
};

class ModSourceSample : public ModSources, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ModSourceSample, DeliversTheValidatedState) {
    const SourceCase &c = GetParam();
    ASSERT_EQ(psx_mod_set_controller_source(1, source), 1);
    s_give = c.give;
    s_give_result = c.result;
    VAVUveControllerState got{};
    const std::string err = stderr_of([&] { got = sample(1); });
    EXPECT_EQ(memcmp(&got, &c.want, sizeof got), 0);
    EXPECT_EQ(!err.empty(), c.logged) << err;
}

constexpr VAVUveControllerState kNeutral = {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};

INSTANTIATE_TEST_SUITE_P(Cases, ModSourceSample, ::testing::Values(
    SourceCase{"analog", 1, {28, 0xFFBF, 10, 20, 30, 40, 1}, {28, 0xFFBF, 10, 20, 30, 40, 1}, false},
    SourceCase{"digital_centres_sticks", 1, {28, 0xFFEF, 10, 20, 30, 40, 0}, {28, 0xFFEF, 0x80, 0x80, 0x80, 0x80, 0}, false},
    SourceCase{"no_state", 0, {}, kNeutral, false},
    SourceCase{"short_record", 1, {27, 0xFFBF, 10, 20, 30, 40, 1}, kNeutral, true},
    SourceCase{"wide_buttons", 1, {28, 0x1FFFF, 10, 20, 30, 40, 1}, kNeutral, true},
    SourceCase{"stick_256", 1, {28, 0xFFFF, 256, 20, 30, 40, 1}, kNeutral, true},
    SourceCase{"analog_2", 1, {28, 0xFFFF, 1, 2, 3, 4, 2}, kNeutral, true}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(ModSources, InvalidStatesAreLoggedOnTheFirstAnd601st) {
    psx_mod_set_controller_source(0, source);
    s_give = {27, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
    std::vector<int> logged;
    for (int i = 1; i <= 1201; i++) {
        mod_controller_source_begin_frame();
        if (!stderr_of([] { sample(0); }).empty()) logged.push_back(i);
    }
    EXPECT_EQ(logged, (std::vector<int>{1, 601, 1201}));
    const std::string first = stderr_of([] {
        psx_mod_set_controller_source(0, source);   // a new source starts the count again
        sample(0);
    });
    EXPECT_EQ(first, "psxzorvek: mod controller source (player 0) returned an invalid state (struct_size 27, expected 28; "
                     "buttons 0xffff lx 128 ly 128 rx 128 ry 128 analog 1); delivering neutral (1 so far)\n");
}

TEST_F(ModSources, OneCallPerFrameThenOneReleasedFrameAfterRemoval) {
    psx_mod_set_controller_source(0, source);
    s_give = {28, 0xFFFE, 1, 2, 3, 4, 1};
    sample(0);
    EXPECT_EQ(sample(0).buttons, 0xFFFEu);
    EXPECT_EQ(s_source_calls, 1);
    mod_controller_source_begin_frame();
    sample(0);
    EXPECT_EQ(s_source_calls, 2);
    EXPECT_TRUE(mod_controller_source_present(0));
    psx_mod_set_controller_source(0, nullptr);
    EXPECT_FALSE(mod_controller_source_present(0));
    bool ok = false;
    int released = 0;
    const VAVUveControllerState last = sample(0, &ok, &released);
    EXPECT_EQ(memcmp(&kNeutral, &last, sizeof kNeutral), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(released, 1);
    mod_controller_source_begin_frame();
    sample(0, &ok, &released);
    EXPECT_FALSE(ok);
}

TEST_F(ModSources, ConnectedFlagNeedsASourceAndZeroOrOne) {
    EXPECT_EQ(psx_mod_set_controller_source(2, source), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 0);
    psx_mod_set_controller_source(0, source);
    EXPECT_TRUE(mod_controller_source_connected(0));
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    EXPECT_FALSE(mod_controller_source_connected(0));
    EXPECT_TRUE(mod_controller_source_present(0));
}

VAVUvePadOutput s_transform_out;
int s_transform_result = 1;

int transform(const VAVUvePadFrame *, VAVUvePadOutput *out, const VAVUvePadTransform *, uint32_t) {
    if (s_transform_result) *out = s_transform_out;
    return s_transform_result;
}

struct TransformCase {
    const char *name;
    uint32_t allowed;
    int result;
    VAVUvePadOutput give, want;
};

class ModTransformRun : public ModSources, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(ModTransformRun, ValidatesTheOutput) {
    const TransformCase &c = GetParam();
    const VAVUvePadTransform rec = {24, c.allowed, 3, 0, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &rec), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 3);
    s_transform_out = c.give;
    s_transform_result = c.result;
    const VAVUvePadFrame in = {44, 0, 0xFFBF, 1, 2, 3, 4, 1, 0, 0, 0};
    VAVUvePadOutput out{};
    stderr_of([&] { EXPECT_TRUE(mod_pad_transform_run(0, &in, nullptr, &out)); });
    EXPECT_EQ(memcmp(&out, &c.want, sizeof out), 0);
}

constexpr VAVUvePadOutput kNeutralOut = {40, 0xFFFF, 1, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(Cases, ModTransformRun, ::testing::Values(
    TransformCase{"negcon", 8, 1, {40, 0xFFF7, 3, 0x40, 0, 0, 0, 0x10, 0x20, 0x30}, {40, 0xFFF7, 3, 0x40, 0, 0, 0, 0x10, 0x20, 0x30}},
    TransformCase{"type_not_allowed", 8, 1, {40, 0xFFF7, 1, 0x40, 0, 0, 0, 0, 0, 0}, kNeutralOut},
    TransformCase{"short_record", 8, 1, {39, 0xFFF7, 3, 0x40, 0, 0, 0, 0, 0, 0}, kNeutralOut},
    TransformCase{"negcon_256", 8, 1, {40, 0xFFF7, 3, 0x40, 0, 0, 0, 0, 256, 0}, kNeutralOut},
    TransformCase{"declined_keeps_the_frame", 8, 0, {}, {40, 0xFFBF, 1, 1, 2, 3, 4, 0, 0, 0}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(ModSources, RemovedTransformGivesOneNeutralFrame) {
    const VAVUvePadTransform rec = {24, 2, 1, 0, transform};
    psx_mod_set_pad_transform(1, &rec);
    psx_mod_set_pad_transform(1, nullptr);
    EXPECT_EQ(mod_pad_transform_initial_type(1), -1);
    const VAVUvePadFrame in = {44, 1, 0xFFBF, 1, 2, 3, 4, 1, 0, 0, 0};
    VAVUvePadOutput out{};
    EXPECT_TRUE(mod_pad_transform_run(1, &in, nullptr, &out));
    EXPECT_EQ(memcmp(&out, &kNeutralOut, sizeof out), 0);
    EXPECT_FALSE(mod_pad_transform_run(1, &in, nullptr, &out));
}

struct RejectCase {
    const char *name;
    uint32_t player;
    VAVUvePadTransform rec;
    const char *log;
};

class ModTransformRegister : public ModSources, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ModTransformRegister, RefusesBadRecords) {
    const RejectCase &c = GetParam();
    int r = 1;
    EXPECT_EQ(stderr_of([&] { r = psx_mod_set_pad_transform(c.player, &c.rec); }), c.log);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(mod_pad_transform_initial_type(c.player > 1 ? 0 : c.player), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModTransformRegister, ::testing::Values(
    RejectCase{"player_2", 2, {24, 1, 0, 0, transform}, ""},
    RejectCase{"size", 0, {20, 1, 0, 0, transform},
               "psxzorvek: mod pad transform (player 0) rejected: struct_size 20 (expected 24), callback set, "
               "allowed_types 0x1, initial_type 0\n"},
    RejectCase{"no_callback", 1, {24, 1, 0, 0, nullptr},
               "psxzorvek: mod pad transform (player 1) rejected: struct_size 24 (expected 24), callback NULL, "
               "allowed_types 0x1, initial_type 0\n"},
    RejectCase{"no_types", 0, {24, 0, 0, 0, transform},
               "psxzorvek: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
               "allowed_types 0x0, initial_type 0\n"},
    RejectCase{"types_16", 0, {24, 16, 4, 0, transform},
               "psxzorvek: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
               "allowed_types 0x10, initial_type 4\n"},
    RejectCase{"initial_not_allowed", 0, {24, 2, 0, 0, transform},
               "psxzorvek: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
               "allowed_types 0x2, initial_type 0\n"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(ModModeOverride, StoresAnalogOrDigitalForTwoPlayers) {
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    EXPECT_EQ(g_mod_controller_mode_override[1], 2);
    EXPECT_EQ(stderr_of([] { EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0); }),
              "psxzorvek: mod rejected controller-mode override (player 0, mode 3)\n");
    EXPECT_EQ(stderr_of([] { EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0); }),
              "psxzorvek: mod rejected controller-mode override (player 2, mode 1)\n");
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
}

}  // namespace
