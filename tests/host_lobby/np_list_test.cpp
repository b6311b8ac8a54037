// The launcher's room list over the lobby's list for each scope: 0 online and LAN, 1 LAN only,
// 2 online only (no LAN room is discovered and the test home holds no room file), and the record
// each room fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lobby_client_internal.h"
#include "lobby_services_internal.h"

namespace {

void feed(const std::string &json) { handle_server_json(json.data(), json.size()); }

const char *const kThreeRooms =
    R"({"op":"lobby_list","players":[],"lobbies":[)"
    R"({"lobby_id":"L1","name":"Ann's","game_name":"Skarnwell","game_version":"1.0","player_count":1,"max_slots":2,)"
    R"("has_password":true,"host_country":"DE","allow_spectators":true,"max_spectators":4,"spectator_count":1},)"
    R"({"lobby_id":"L2","name":"Bo","game_name":"Skarnwell","player_count":2,"max_slots":2},)"
    R"({"lobby_id":"L3","name":"Cy","game_name":"Skarnwell","game_version":"1.0"}]})";

struct Scope {
    const char *name;
    int scope;
    int count;
};
class NetplayList : public testing::Test {
protected:
    void SetUp() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity("Skarnwell", "1.0");
        feed(kThreeRooms);
    }
    void TearDown() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity(nullptr, nullptr);
        ae_np_reset_for_test();
    }
};
class NetplayListScope : public NetplayList, public testing::WithParamInterface<Scope> {};

TEST_P(NetplayListScope, CountsAndFillsOnlyTheRoomsItShows) {
    const Scope &s = GetParam();
    EXPECT_EQ(ae_np_list_scope_set(nullptr, s.scope), 0);
    EXPECT_EQ(ae_np_list_count(nullptr), s.count);
    ZorvekLauncherCNetplayLobby lobby{};
    for (int i = 0; i < s.count; ++i) EXPECT_EQ(ae_np_list_get(nullptr, i, &lobby), 1) << i;
    lobby = ZorvekLauncherCNetplayLobby{};
    EXPECT_EQ(ae_np_list_get(nullptr, s.count, &lobby), 0);
    EXPECT_EQ(lobby.id[0], 0) << "an index beyond the list leaves the record";
    EXPECT_EQ(ae_np_list_get(nullptr, -1, &lobby), 0);
    EXPECT_EQ(ae_np_list_get(nullptr, 0, nullptr), 0);
}

const Scope kScopes[] = {{"OnlineAndLan", 0, 3}, {"LanOnly", 1, 0}, {"OnlineOnly", 2, 3}};
INSTANTIATE_TEST_SUITE_P(Scopes, NetplayListScope, testing::ValuesIn(kScopes),
                         [](const testing::TestParamInfo<Scope> &i) { return std::string(i.param.name); });

TEST_F(NetplayList, AnOnlineRoomFillsTheLaunchersRecordFieldByField) {
    ZorvekLauncherCNetplayLobby lobby;
    std::memset(&lobby, 0x5a, sizeof lobby);
    ASSERT_EQ(ae_np_list_get(nullptr, 0, &lobby), 1);
    EXPECT_STREQ(lobby.id, "L1");
    EXPECT_STREQ(lobby.name, "Ann's");
    EXPECT_STREQ(lobby.game, "Skarnwell");
    EXPECT_STREQ(lobby.version, "1.0");
    EXPECT_EQ(lobby.players, 1);
    EXPECT_EQ(lobby.max_slots, 2);
    EXPECT_EQ(lobby.has_password, 1);
    EXPECT_EQ(lobby.latency_ms, -1);
    EXPECT_EQ(lobby.reserved, 0x5a5a5a5a) << "the word the services do not write";
    EXPECT_STREQ(lobby.country, "DE");
    EXPECT_EQ(lobby.allow_spectators, 1);
    EXPECT_EQ(lobby.max_spectators, 4);
    EXPECT_EQ(lobby.spectator_count, 1);
    ASSERT_EQ(ae_np_list_get(nullptr, 1, &lobby), 1);
    EXPECT_STREQ(lobby.version, "dev") << "a room without a version";
    EXPECT_EQ(lobby.has_password, 0);
}

}  // namespace
