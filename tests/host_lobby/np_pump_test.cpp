// The launcher's pump in an online room against a lobby server of the test's own on 127.0.0.1:
// the ready message goes out when the offers change (not for the retail CRC alone), and once a
// second while the lobby does not report the player ready. Time is the test's clock. And the
// member services there: the members copied from the lobby's records, what a guest may not do,
// and a card offer told once.
#include <gtest/gtest.h>

#include <string>

#include "launcher_netplay_services.h"

#include "host_settings.h"
#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "lobby_services_internal.h"
#include "psx_fake_clock.h"
#include "znet_auth.h"

namespace {

class NetplayPump : public testing::Test {
protected:
    void SetUp() override {
        host_settings_update([this](HostSettings &s) { s.lnch_lobby_url = server.url(); });
        ASSERT_EQ(ae_np_connect(nullptr), 0);
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
        std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p2");
        serve(R"({"op":"joined","lobby_id":"L1","host_player_id":"p1","slots":[{"slot":0,"player_id":"p1"},)"
              R"({"slot":1,"player_id":"p2"}]})");
        ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() == 1; }));
    }
    void TearDown() override {
        psx_lobby_disconnect();
        psx_lobby_set_bios_offer(nullptr);
        psx_lobby_set_memcard_offer(nullptr);
        ae_np_reset_for_test();
        znet_account_reset_for_test();
        host_settings_reset_for_test();
    }
    void serve(const std::string &json) { server.send_bytes(raw_frame(0x81, json)); }
    void after_ms(uint64_t ms) {
        clock.advance_us(ms * 1000);
        ae_np_pump(nullptr);
    }
    // The op of the client's next frame, past the connectivity ops the waiting room sends on its
    // own (TURN credentials, probe signals and path reports).
    std::string next_op() {
        for (;;) {
            const std::string payload = server.read_frame().payload;
            char op[32];
            if (!psx_lobby_json_str(payload.c_str(), "op", op, sizeof op)) return "(" + payload + ")";
            const std::string name = op;
            if (name != "get_turn_credentials" && name != "signal" && name != "path_report") return name;
        }
    }
    // Nothing was sent since the last frame read: the next frame is the list asked for now.
    void expect_nothing_sent(const char *when) {
        psx_lobby_request_list();
        EXPECT_EQ(next_op(), "list") << when;
    }
    PsxFakeClock clock;
    RawLobbyServer server;
};

TEST_F(NetplayPump, TheFirstRoundSendsReadyThenOncePerSecondUntilTheLobbyReportsIt) {
    after_ms(0);
    EXPECT_EQ(next_op(), "set_ready");
    after_ms(500);
    after_ms(499);
    expect_nothing_sent("within the second");
    after_ms(1);
    EXPECT_EQ(next_op(), "set_ready");
    serve(R"({"op":"lobby_update","slots":[{"slot":0,"player_id":"p1"},{"slot":1,"player_id":"p2","ready":true}]})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_local_ready() == 1; }));
    after_ms(1000);
    after_ms(5000);
    expect_nothing_sent("ready and unchanged");
}

TEST_F(NetplayPump, OnlyTheRetailCrcChangedSendsNothingAnotherBiosCapabilitySends) {
    after_ms(0);
    ASSERT_EQ(next_op(), "set_ready");
    PsxLobbyBiosOffer offer = *psx_lobby_bios_offer();
    offer.retail_crc ^= 0x5u;
    psx_lobby_set_bios_offer(&offer);
    after_ms(10);
    expect_nothing_sent("a CRC-only change");
    offer.can_scph1001 ^= 1;
    psx_lobby_set_bios_offer(&offer);
    after_ms(10);
    EXPECT_EQ(next_op(), "set_ready");
}

TEST_F(NetplayPump, ACardOfferOrAChangeOfItSends) {
    after_ms(0);
    ASSERT_EQ(next_op(), "set_ready");
    PsxLobbyMemcardOffer card{1, 1, 0};
    psx_lobby_set_memcard_offer(&card);
    after_ms(10);
    EXPECT_EQ(next_op(), "set_ready");
    after_ms(10);
    expect_nothing_sent("the same card");
    card.share = 1;
    psx_lobby_set_memcard_offer(&card);
    after_ms(10);
    EXPECT_EQ(next_op(), "set_ready");
}

TEST_F(NetplayPump, InALanModeTheOnlineRoomIsLeftAlone) {
    ae_np_state().lnch_hosting_lan = true;
    after_ms(0);
    after_ms(2000);
    expect_nothing_sent("hosting a LAN room");
}

TEST_F(NetplayPump, MembersAreCopiedFromTheLobbysRecords) {
    serve(R"({"op":"lobby_update","max_slots":3,"slots":[)"
          R"({"slot":0,"player_id":"p1","display_name":"Hana","ready":true,"country":"DE","account":"acc1"},)"
          R"({"slot":2,"player_id":"p2","display_name":"Ann","memcard_offer":{"v":1,"has_card":true,"share":true},)"
          R"("bios_offer":{"v":1,"prefer":"scph1001","can_openbios":true,"can_scph1001":true}}]})");
    ZorvekLauncherCNetplayMember m{};
    ASSERT_TRUE(pump_until([&] { return ae_np_member_get(nullptr, 1, &m) == 1 && m.seat == 2; }));
    EXPECT_EQ(ae_np_member_count(nullptr), 2);
    EXPECT_STREQ(m.name, "Ann");
    EXPECT_EQ(m.is_local, 1);
    EXPECT_EQ(m.is_host, 0);
    EXPECT_EQ(m.ready, 0);
    EXPECT_EQ(m.bios_known, 1);
    EXPECT_EQ(m.retail_bios, 1);
    EXPECT_EQ(m.open_bios, 0);
    EXPECT_EQ(m.memcard_capable, 1);
    EXPECT_EQ(m.slot1_card, 1);
    EXPECT_EQ(m.card_offered, 1);
    ASSERT_EQ(ae_np_member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.seat, 0);
    EXPECT_STREQ(m.name, "Hana");
    EXPECT_STREQ(m.id, "acc1");
    EXPECT_STREQ(m.country, "DE");
    EXPECT_EQ(m.is_host, 1);
    EXPECT_EQ(m.is_local, 0);
    EXPECT_EQ(m.ready, 1);
    EXPECT_EQ(m.memcard_capable, 0);
    EXPECT_EQ(ae_np_member_get(nullptr, 2, &m), 0);
}

TEST_F(NetplayPump, AGuestKicksMovesAndSetsTheCardPermissionNowhere) {
    after_ms(0);
    EXPECT_EQ(next_op(), "set_ready");
    EXPECT_EQ(ae_np_kick_member(nullptr, 0), -1);
    EXPECT_EQ(ae_np_move_member(nullptr, 1, 1), -1);
    EXPECT_EQ(ae_np_move_member(nullptr, 0, 1), -1);
    EXPECT_EQ(ae_np_guest_memcard_set(nullptr, 0), -1);
    expect_nothing_sent("refusals");
}

TEST_F(NetplayPump, ARepeatedCardOfferIsToldOnce) {
    after_ms(0);
    EXPECT_EQ(next_op(), "set_ready");
    ASSERT_EQ(ae_np_memcard_offer_set(nullptr, 1, 1), 0);
    EXPECT_EQ(next_op(), "set_ready");
    ASSERT_EQ(ae_np_memcard_offer_set(nullptr, 1, -1), 0);
    EXPECT_EQ(psx_lobby_memcard_offer()->share, 1);
    expect_nothing_sent("the same offer again");
}

}  // namespace
