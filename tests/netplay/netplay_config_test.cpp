// The start parameters: their defaults and the environment's overrides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netplay_env_guard.h"
#include "psx_netplay.h"

namespace {

TEST(NetplayConfig, DefaultsThenAnEmptyEnvironment) {
    NetplayEnvGuard env;
    PsxNetplayConfig c;
    // Fills the record with a non-zero pattern, so a field the defaults forget to set shows up
    // here instead of passing as a lucky 0.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    // With no variable set this must change nothing, so the checks below cover both calls at once.
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_STREQ(c.session_fp, "");
    EXPECT_EQ(c.occupied_mask, 0u);
    EXPECT_EQ(c.slot_port[8], 0);
    // The defaults leave enabled at 0, and starting such a record answers -1.
    EXPECT_EQ(psx_netplay_start(&c), -1);
    // Both calls have to accept a null record and return.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

// One row sets one variable and names the reader for the field it should change, so a single test
// body serves fields of different types.
struct EnvCase {
    const char *name;
    const char *variable;
    const char *value;
    // The field the variable sets, read back from the record.
    int (*field)(const PsxNetplayConfig &);
    int want;
};

// Plain functions, because EnvCase stores a function pointer. Each reads one field as an int.
int enabled(const PsxNetplayConfig &c) { return c.enabled; }
int rollback(const PsxNetplayConfig &c) { return c.rollback; }
int transport(const PsxNetplayConfig &c) { return c.transport; }
int force_turn(const PsxNetplayConfig &c) { return c.force_turn; }
int local_slot(const PsxNetplayConfig &c) { return c.local_slot; }
int delay(const PsxNetplayConfig &c) { return c.input_delay; }
// The field is unsigned, so 4000000000 comes out as -294967296. The expected value in the table
// goes through the same cast, and the comparison still covers all 32 bits.
int session_id(const PsxNetplayConfig &c) { return (int)c.session_id; }
int guest_memcard(const PsxNetplayConfig &c) { return c.guest_memcard; }
int host_spectates(const PsxNetplayConfig &c) { return c.host_spectates; }
int slots(const PsxNetplayConfig &c) { return c.slots; }

class NetplayConfigEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(NetplayConfigEnv, OverridesItsField) {
    const EnvCase &e = GetParam();
    NetplayEnvGuard env;
    env.set(e.variable, e.value);
    PsxNetplayConfig c;
    // Defaults come first and the environment second. In the other order the defaults would
    // overwrite the override.
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(e.field(c), e.want);
}

// For the switches, an empty text and "0" mean off and other texts such as "yes" or "on" mean on.
// The mode is matched by case: "rb" turns rollback on, while "RB" leaves the default. For the
// transport, "ICE" gives 1 and "lan" gives 2, while "Lan" is not recognised and leaves 0. The
// delay of 25 passes through unchanged, so a limit on it can't be relied on at this stage.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayConfigEnv,
    ::testing::Values(EnvCase{"netplay_on", "PSX_NETPLAY", "1", enabled, 1},
                      EnvCase{"netplay_zero", "PSX_NETPLAY", "0", enabled, 0},
                      EnvCase{"netplay_empty", "PSX_NETPLAY", "", enabled, 0},
                      EnvCase{"netplay_yes", "PSX_NETPLAY", "yes", enabled, 1},
                      // Only PSX_NETPLAY turns netplay on.
                      EnvCase{"slot_alone_stays_off", "PSX_NET_SLOT", "1", enabled, 0},
                      EnvCase{"peer_alone_stays_off", "PSX_NET_PEER", "10.0.0.2:7777", enabled, 0},
                      EnvCase{"slot", "PSX_NET_SLOT", "1", local_slot, 1},
                      EnvCase{"slots", "PSX_NET_SLOTS", "3", slots, 3},
                      EnvCase{"delay_not_clamped_here", "PSX_NET_DELAY", "25", delay, 25},
                      EnvCase{"session_id", "PSX_NET_SESSION_ID", "4000000000", session_id, (int)4000000000u},
                      EnvCase{"mode_rb", "PSX_NET_MODE", "rb", rollback, 1},
                      EnvCase{"mode_rollback", "PSX_NET_MODE", "rollback", rollback, 1},
                      EnvCase{"mode_RB_leaves", "PSX_NET_MODE", "RB", rollback, 0},
                      EnvCase{"mode_Rollback_leaves", "PSX_NET_MODE", "Rollback", rollback, 0},
                      EnvCase{"transport_ice", "PSX_NET_TRANSPORT", "ICE", transport, 1},
                      EnvCase{"transport_lan", "PSX_NET_TRANSPORT", "lan", transport, 2},
                      EnvCase{"transport_other_leaves", "PSX_NET_TRANSPORT", "Lan", transport, 0},
                      EnvCase{"force_turn", "PSX_NET_FORCE_TURN", "yes", force_turn, 1},
                      EnvCase{"force_turn_zero", "PSX_NET_FORCE_TURN", "0", force_turn, 0},
                      EnvCase{"guest_memcard", "PSX_NET_GUEST_MEMCARD", "1", guest_memcard, 1},
                      EnvCase{"guest_memcard_zero", "PSX_NET_GUEST_MEMCARD", "0", guest_memcard, 0},
                      EnvCase{"host_spectates", "PSX_NET_HOST_SPECTATES", "on", host_spectates, 1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayConfig, ModeDelayLeavesAnEarlierRollbackOff) {
    NetplayEnvGuard env;
    env.set("PSX_NET_MODE", "delay-sync");
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    // Starts from 1, since the default of 0 could not tell a mode that clears rollback from one
    // that leaves it alone.
    c.rollback = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.rollback, 0);
}

TEST(NetplayConfig, AddressesKeepTheirFirst63Characters) {
    NetplayEnvGuard env;
    // 100 characters, well past what the fields keep.
    const std::string longer(100, 'p');
    env.set("PSX_NET_PEER", longer.c_str());
    env.set("PSX_NET_BIND", longer.c_str());
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    // Reading the field as a C string also checks the terminator: 63 characters must be followed
    // by a zero even though the source was cut.
    EXPECT_EQ(std::string(c.peer), longer.substr(0, 63));
    EXPECT_EQ(std::string(c.bind), longer.substr(0, 63));
}

}  // namespace
