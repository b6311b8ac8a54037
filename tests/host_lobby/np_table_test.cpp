// The launcher's netplay table slot by slot: each slot holds its service, the slots this system
// leaves empty are null, and the mods' slots are filled only with content negotiation.
#include <gtest/gtest.h>

#include <string>

#include "host_settings.h"
#include "launcher_game_info.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"

namespace {

// One expected table entry. The index counts pointer-sized words from the start of the table, so
// it is a position and not a byte offset. The service is held as a plain void pointer so that
// functions of different signatures fit one list and can be compared with the raw words of the
// table.
struct Slot {
    int index;
    const char *name;
    void *service;   // null: the slot stays empty
};

// The type is deduced from the argument, so a service of any signature can be listed without a
// cast at each entry. Turning a function pointer into a void pointer is only conditionally
// supported by C++; it needs a platform where both have the same size and representation, as on
// POSIX systems.
template <class F>
void *fn(F f) {
    // The result serves only as an address to compare. Nothing calls through it, so losing the
    // signature does no harm.
    return reinterpret_cast<void *>(f);
}

// Every slot but the mods' (46 to 52 and 56 to 61).
const Slot kSlots[] = {
    {1, "default_url", fn(ae_np_default_url)},
    {2, "set_lobby_url", fn(ae_np_set_lobby_url)},
    {3, "connect", fn(ae_np_connect)},
    {4, "connected", fn(ae_np_connected)},
    {5, "pump", fn(ae_np_pump)},
    {6, "set_player_name", fn(ae_np_set_player_name)},
    {7, "player_name", fn(ae_np_player_name)},
    {8, "request_list", fn(ae_np_request_list)},
    {9, "list_count", fn(ae_np_list_count)},
    {10, "list_get", fn(ae_np_list_get)},
    {11, "local_ip", fn(ae_np_local_ip)},
    {12, "external_ip", fn(ae_np_external_ip)},
    {13, "create", fn(ae_np_create)},
    {14, "join", fn(ae_np_join)},
    {15, "leave", fn(ae_np_leave)},
    {16, "in_lobby", fn(ae_np_in_lobby)},
    {17, "is_host", fn(ae_np_is_host)},
    {18, "member_count", fn(ae_np_member_count)},
    {19, "member_get", fn(ae_np_member_get)},
    {20, "move_member", fn(ae_np_move_member)},
    {21, "local_ready", fn(ae_np_local_ready)},
    {22, "all_ready", fn(ae_np_all_ready)},
    {23, "set_ready", fn(ae_np_set_ready)},
    {24, "request_start", fn(ae_np_request_start)},
    {25, "launch_pending", fn(ae_np_launch_pending)},
    {26, "clear_launch_pending", fn(ae_np_clear_launch_pending)},
    {27, "fill_launch", fn(ae_np_fill_launch)},
    {28, "local_address_get", fn(ae_np_local_address_get)},
    {29, "kick_member", fn(ae_np_kick_member)},
    {30, "last_error", fn(ae_np_last_error)},
    {31, "clear_last_error", fn(ae_np_clear_last_error)},
    {32, "input_delay_get", fn(ae_np_input_delay_get)},
    {33, "input_delay_set", fn(ae_np_input_delay_set)},
    {34, "force_input_relay_get", fn(ae_np_force_input_relay_get)},
    {35, "force_input_relay_set", fn(ae_np_force_input_relay_set)},
    {36, "lobby_max_slots", fn(ae_np_lobby_max_slots)},
    {37, "force_turn_get", fn(ae_np_force_turn_get)},
    {38, "force_turn_set", fn(ae_np_force_turn_set)},
    {39, "rollback_get", fn(ae_np_rollback_get)},
    {40, "rollback_set", fn(ae_np_rollback_set)},
    {41, "input_prediction_get", fn(ae_np_input_prediction_get)},
    {42, "input_prediction_set", fn(ae_np_input_prediction_set)},
    {43, "multitap_analog_get", fn(ae_np_multitap_analog_get)},
    {44, "multitap_analog_set", fn(ae_np_multitap_analog_set)},
    {45, "connecting", fn(ae_np_connecting)},
    {64, "seat_move_self", fn(ae_np_seat_move_self)},
    {65, "seat_swap_request", fn(ae_np_seat_swap_request)},
    {66, "seat_swap_incoming", fn(ae_np_seat_swap_incoming)},
    {67, "seat_swap_respond", fn(ae_np_seat_swap_respond)},
    {68, "seat_swap_outgoing", fn(ae_np_seat_swap_outgoing)},
    {69, "seat_swap_clear", fn(ae_np_seat_swap_clear)},
    {70, "allow_spectators_get", fn(ae_np_allow_spectators_get)},
    {71, "allow_spectators_set", fn(ae_np_allow_spectators_set)},
    {72, "lobby_allow_spectators", fn(ae_np_lobby_allow_spectators)},
    {73, "lobby_max_spectators", fn(ae_np_lobby_max_spectators)},
    {74, "lobby_spectator_count", fn(ae_np_lobby_spectator_count)},
    {75, "local_is_spectator", fn(ae_np_local_is_spectator)},
    {76, "spectator_slot", fn(ae_np_spectator_slot)},
    {77, "memcard_offer_set", fn(ae_np_memcard_offer_set)},
    {78, "guest_memcard_get", fn(ae_np_guest_memcard_get)},
    {79, "guest_memcard_set", fn(ae_np_guest_memcard_set)},
    {80, "chat_send", fn(ae_np_chat_send)},
    {81, "chat_count", fn(ae_np_chat_count)},
    {82, "chat_get", fn(ae_np_chat_get)},
    {83, "host_can_spectate", fn(ae_np_host_can_spectate)},
    {84, "online_count", fn(ae_np_online_count)},
    {85, "online_get", fn(ae_np_online_get)},
    {86, "server_chat_send", fn(ae_np_server_chat_send)},
    {87, "server_chat_count", fn(ae_np_server_chat_count)},
    {88, "server_chat_get", fn(ae_np_server_chat_get)},
    {90, "account_available", fn(ae_np_account_available)},
    {91, "account_login_begin", fn(ae_np_account_login_begin)},
    {92, "account_state", fn(ae_np_account_state)},
    {93, "account_handle", fn(ae_np_account_handle)},
    {94, "account_username", fn(ae_np_account_username)},
    {95, "account_error", fn(ae_np_account_error)},
    {96, "account_sign_out", fn(ae_np_account_sign_out)},
    {97, "account_set_handle", fn(ae_np_account_set_handle)},
    {98, "chat_report", fn(ae_np_chat_report)},
    {99, "set_blocks", fn(ae_np_set_blocks)},
    {100, "list_scope_set", fn(ae_np_list_scope_set)},
    {101, "automatch_available", fn(ae_np_automatch_available)},
    {102, "automatch_ruleset_count", fn(ae_np_automatch_ruleset_count)},
    {103, "automatch_ruleset_get", fn(ae_np_automatch_ruleset_get)},
    {104, "automatch_queue", fn(ae_np_automatch_queue)},
    {105, "automatch_cancel", fn(ae_np_automatch_cancel)},
    {106, "automatch_state", fn(ae_np_automatch_state)},
    {107, "automatch_queued_secs", fn(ae_np_automatch_queued_secs)},
    {108, "automatch_pool", fn(ae_np_automatch_pool)},
    {109, "automatch_found_get", fn(ae_np_automatch_found_get)},
    {110, "automatch_accept", fn(ae_np_automatch_accept)},
    {111, "automatch_error", fn(ae_np_automatch_error)},
    {118, "ingest_launch", fn(ae_np_ingest_launch)},
    {119, "relay_host_get", fn(ae_np_relay_host_get)},
    {120, "relay_host_set", fn(ae_np_relay_host_set)},
    {121, "relay_status", fn(ae_np_relay_status)},
    {123, "relay_via_ice_get", fn(ae_np_relay_via_ice_get)},
    {124, "relay_via_ice_set", fn(ae_np_relay_via_ice_set)},
};

// These entries are kept apart from the main list because their expected value depends on a
// setting: the service when content negotiation is on, null when it is off. An entry that moves
// between the two lists changes what is demanded with negotiation off.
const Slot kModSlots[] = {
    {46, "need_mods_count", fn(ae_np_need_mods_count)},
    {47, "need_mods_get", fn(ae_np_need_mods_get)},
    {48, "need_mods_can_transfer", fn(ae_np_need_mods_can_transfer)},
    {49, "mod_xfer_start", fn(ae_np_mod_xfer_start)},
    {50, "mod_xfer_cancel", fn(ae_np_mod_xfer_cancel)},
    {51, "mod_xfer_progress", fn(ae_np_mod_xfer_progress)},
    {52, "mod_xfer_failed", fn(ae_np_mod_xfer_failed)},
    {56, "push_match_caps", fn(ae_np_push_match_caps_cb)},
    {57, "lobby_mods_count", fn(ae_np_lobby_mods_count)},
    {58, "lobby_mods_get", fn(ae_np_lobby_mods_get)},
    {59, "lobby_mods_missing", fn(ae_np_lobby_mods_missing)},
    {60, "lobby_mods_download", fn(ae_np_lobby_mods_download)},
    {61, "lobby_mods_can_download", fn(ae_np_lobby_mods_can_download)},
};

// Reads the global callback table as a plain array of pointers, so word(3) is whatever the fourth
// member holds. This works only while each member is one pointer wide with no padding between
// them. A member inserted in the middle shifts all the later words, and the tests then report each
// shifted slot. The index is not checked here; callers stay within 0 to 124.
void *word(int slot) { return reinterpret_cast<void *const *>(&g_lnch_netplay_callbacks)[slot]; }

// What each slot must hold after the game record was filled.
std::vector<void *> expected(bool mods) {
    // There are 125 words because the highest listed index is 124; a service added at 125 or above
    // needs this size and the loop bound of the full test raised with it. Starting from null means
    // that an index found in neither list is demanded to be empty: 0, 53 to 55, 62, 63, 89, 112 to
    // 117 and 122.
    std::vector<void *> want(125, nullptr);
    for (const Slot &s : kSlots) want[(size_t)s.index] = s.service;
    if (mods)
        for (const Slot &s : kModSlots) want[(size_t)s.index] = s.service;
    return want;
}

// Stores the negotiation setting first and fills the record second, since the mods' slots are
// expected to follow the setting in force at the time of the fill. The record itself is local and
// dropped; what the tests examine afterwards is the effect on the global table.
void fill_game_info(bool negotiation) {
    host_settings_update([negotiation](HostSettings &s) { s.netplay_content_negotiation = negotiation ? 1 : 0; });
    ZorvekLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skarnwell", "NTSC-U", 2, 0, 0, 0, nullptr, 0);
}

// The parameter says whether content negotiation is on.
class NetplayTable : public testing::TestWithParam<bool> {
protected:
    // Only the host settings are put back. The callback table keeps what the last fill wrote, so a
    // test that depends on the mods' slots has to do its own fill first.
    void TearDown() override { host_settings_reset_for_test(); }
};

// No record is filled here, so slots 1 to 45 have to be right without one. They are also expected
// to be the same after a fill with either setting, so a fill made earlier in the same process does
// not upset this test.
TEST(NetplayTableStart, TheFirstFortyFiveSlotsAreTheTablesInitialValue) {
    // Either argument would do, because the loop stops at 45 and the first slot that depends on
    // negotiation is 46.
    const std::vector<void *> want = expected(false);
    EXPECT_EQ(word(0), nullptr) << "the user word";
    for (int slot = 1; slot <= 45; ++slot) EXPECT_EQ(word(slot), want[(size_t)slot]) << "slot " << slot;
}

TEST_P(NetplayTable, EachSlotHoldsItsServiceAndTheEmptyOnesAreNull) {
    fill_game_info(GetParam());
    const std::vector<void *> want = expected(GetParam());
    // Slot 0 is included and must be null too. EXPECT rather than ASSERT lets the loop go on, so a
    // shifted table shows the whole run of wrong slots and where it begins.
    for (int slot = 0; slot <= 124; ++slot) EXPECT_EQ(word(slot), want[(size_t)slot]) << "slot " << slot;
}

// Bool() supplies false and true, and the lambda names the two runs Off and On instead of by
// number.
INSTANTIATE_TEST_SUITE_P(ContentNegotiation, NetplayTable, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "On" : "Off"; });

// Both settings are used in one test, so it is a TEST_F on the parameterized fixture and has no
// parameter; GetParam() must not be called in it. The second fill has to write null over the
// services left by the first, as merely skipping the mods' slots would leave them in place.
TEST_F(NetplayTable, AGameRecordFilledWithoutNegotiationAfterOneWithItEmptiesTheModSlots) {
    fill_game_info(true);
    fill_game_info(false);
    for (const Slot &s : kModSlots) EXPECT_EQ(word(s.index), nullptr) << s.name;
}

}  // namespace
