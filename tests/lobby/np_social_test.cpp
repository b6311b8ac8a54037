// The launcher's social services: chat texts cleaned, the services that refuse without a
// connection or in a LAN mode, the account state's lines, the players online copied into the
// launcher's records and counted only while connected, and the automatch records copied from
// ops replayed into the lobby client.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_netplay_services.h"
#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "lobby_services_internal.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"

namespace {

// kept is the expected return value, true when some text remains after cleaning, and clean is the
// expected buffer.
struct CleanCase {
    const char *name;
    std::string text;
    bool kept;
    std::string clean;
};

class ChatClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(ChatClean, Cleans) {
    // Room for 255 bytes and the terminator, which is why three hundred letters come out as 255.
    char out[256];
    EXPECT_EQ(ae_np_clean_chat(GetParam().text.c_str(), out), GetParam().kept);
    // Compared for refused texts as well, so the buffer must hold a terminated empty string when
    // nothing is kept.
    EXPECT_EQ(std::string(out), GetParam().clean);
}

// A line feed and a carriage return become one space each, so the pair gives two, while bytes such
// as 0x01 are dropped. In the 254-letter case the dropped 0x01 takes no room: y becomes byte 255
// and z is cut. The literals after \x7f and \xa9 matter too: "\x7f" is closed before "caf" because
// a hex escape would otherwise swallow the letters c, a and f.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChatClean,
    ::testing::Values(CleanCase{"three_hundred_printable", std::string(300, 'p'), true, std::string(255, 'p')},
                      CleanCase{"line_feed", "a\nb", true, "a b"},
                      CleanCase{"carriage_return_line_feed", "a\r\nb", true, "a  b"},
                      CleanCase{"only_controls", "\x01\x02\t\x1b", false, ""},
                      CleanCase{"empty", "", false, ""},
                      CleanCase{"dropped_bytes_do_not_count", std::string(254, 'x') + "\x01yz", true,
                                std::string(254, 'x') + "y"},
                      CleanCase{"delete_and_utf8_kept", "\x7f" "caf\xc3\xa9", true, "\x7f" "caf\xc3\xa9"}),
    [](const auto &info) { return std::string(info.param.name); });

// Wraps the op as the seat of a hand-off record for player p1, which reaches the lobby client
// without a connection. A failed replay ends this helper but not the calling test, which goes on
// to its own checks.
void replay(const std::string &op) {
    char err[192];
    ASSERT_EQ(psx_lobby_replay_room(("{\"handoff_player_id\":\"p1\",\"handoff_seat\":" + op + "}").c_str(), err,
                                    sizeof err),
              0)
        << err;
}

// The lobby client and the LAN flag are shared by all tests in the process. Disconnecting on both
// sides and clearing the flag afterwards keeps a LAN test from changing what the next one sees.
class Social : public ::testing::Test {
protected:
    void SetUp() override { psx_lobby_disconnect(); }
    void TearDown() override {
        psx_lobby_disconnect();
        ae_np_state().lnch_hosting_lan = false;
    }
};

// The sending services report refusal with -1, while the availability question answers with a
// plain 0.
TEST_F(Social, WithoutAConnectionTheSendersRefuse) {
    EXPECT_EQ(ae_np_server_chat_send(nullptr, "hello"), -1);
    EXPECT_EQ(ae_np_chat_send(nullptr, "hello"), -1);
    EXPECT_EQ(ae_np_automatch_queue(nullptr, "duel"), -1);
    EXPECT_EQ(ae_np_automatch_available(nullptr), 0);
    EXPECT_EQ(ae_np_set_blocks(nullptr, "acct1"), -1);
}

TEST_F(Social, ALanModeHasNoAutomatchServerChatOrReports) {
    ae_np_state().lnch_hosting_lan = true;
    EXPECT_EQ(ae_np_automatch_queue(nullptr, "duel"), -1);
    EXPECT_EQ(ae_np_automatch_available(nullptr), 0);
    EXPECT_EQ(ae_np_server_chat_send(nullptr, "hello"), -1);
    EXPECT_EQ(ae_np_server_chat_count(nullptr), 0);
    const char *line = "m1";
    EXPECT_EQ(ae_np_chat_report(nullptr, &line, 1, "spam", ""), -1);
    EXPECT_EQ(ae_np_set_blocks(nullptr, "acct1"), -1);
}

TEST_F(Social, TheAccountStateIsLoggedOncePerChange) {
    // The service remembers the state it last logged. Without this an earlier test could have
    // logged the same state already, and the first call would print nothing.
    ae_np_forget_account_state_for_test();
    testing::internal::CaptureStderr();
    const int state = ae_np_account_state(nullptr);
    EXPECT_EQ(ae_np_account_state(nullptr), state);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole of stderr is compared, so a second line from the repeated call would fail. The
    // state's value is taken from the call and not assumed.
    EXPECT_EQ(err, "netplay.account: state=" + std::to_string(state) + "\n");
}

// Unlike replay, this passes the text unwrapped to the handler for server messages, so it can
// carry a lobby list.
void feed(const std::string &json) { handle_server_json(json.data(), json.size()); }

// The player member is the JSON of a single player, which the test puts into a list of its own.
// The members after it are the fields expected in the launcher's record.
struct OnlineRow {
    const char *name;
    const char *self_id;   // this client's player id
    std::string player;
    const char *shown_name, *account, *country, *status;
    int in_lobby, hosting, is_self;
};
class SocialOnlineRow : public Social, public testing::WithParamInterface<OnlineRow> {};

TEST_P(SocialOnlineRow, IsCopiedFieldByField) {
    const OnlineRow &r = GetParam();
    // The id is written directly into the client's record because no server assigns one here. It
    // is what a player's tag is compared with to find the own row.
    std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "%s", r.self_id);
    feed(R"({"op":"lobby_list","players":[)" + r.player + "]}");
    ZorvekLauncherCNetplayOnlinePlayer p;
    // Fills the record with a nonzero pattern, so a field the copy leaves unwritten shows up
    // instead of passing as empty or 0.
    std::memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(ae_np_online_get(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.name, r.shown_name);
    EXPECT_STREQ(p.account_id, r.account);
    EXPECT_STREQ(p.country, r.country);
    EXPECT_STREQ(p.status, r.status);
    EXPECT_EQ(p.in_lobby, r.in_lobby);
    // The launcher's record carries the hosting flag in its general word field.
    EXPECT_EQ(p.word, r.hosting);
    EXPECT_EQ(p.is_self, r.is_self);
    // The list has one row, so index 1 is past its end; that and a null record both give 0.
    EXPECT_EQ(ae_np_online_get(nullptr, 1, &p), 0);
    EXPECT_EQ(ae_np_online_get(nullptr, 0, nullptr), 0);
}

// A row is the own one when its tag is a non-empty beginning of the player id. With p7f3a9c2, the
// tags p7f3 and p7f3a9c2 match; 7f3a occurs one character in and does not, nor does the longer
// p7f3a9c2x. The empty tag would begin any id, so it is excluded. Being in a lobby follows
// lobby_id, while the status text follows lobby_name, so a name alone gives a status and no lobby.
const OnlineRow kOnlineRows[] = {
    {"ABrowsingPlayer", "p7f3a9c2", R"({"display_name":"Ann","account":"acc1","country":"SE","tag":"q1"})", "Ann",
     "acc1", "SE", "", 0, 0, 0},
    {"AHostInARoom", "p7f3a9c2", R"({"display_name":"Bo","lobby_id":"L1","lobby_name":"Bo's room","hosting":true})",
     "Bo", "", "", "Bo's room", 1, 1, 0},
    {"AGuestInARoom", "p7f3a9c2", R"({"display_name":"Cy","lobby_id":"L2","lobby_name":"Duel","hosting":false})", "Cy",
     "", "", "Duel", 1, 0, 0},
    {"ARoomNameWithoutARoomIsNotInALobby", "p7f3a9c2", R"({"display_name":"Di","lobby_name":"Duel"})", "Di", "", "",
     "Duel", 0, 0, 0},
    {"TheOwnRowByTheTagItsIdBeginsWith", "p7f3a9c2", R"({"display_name":"Me","account":"acc9","tag":"p7f3"})", "Me",
     "acc9", "", "", 0, 0, 1},
    {"TheWholeIdAsTag", "p7f3a9c2", R"({"display_name":"Me","tag":"p7f3a9c2"})", "Me", "", "", "", 0, 0, 1},
    {"ATagInsideTheIdIsAnotherPlayer", "p7f3a9c2", R"({"display_name":"Ed","tag":"7f3a"})", "Ed", "", "", "", 0, 0, 0},
    {"ATagLongerThanTheIdIsAnotherPlayer", "p7f3a9c2", R"({"display_name":"Ed","tag":"p7f3a9c2x"})", "Ed", "", "", "", 0,
     0, 0},
    {"AnEmptyTagIsNeverTheOwnRow", "p7f3a9c2", R"({"display_name":"Ed","tag":""})", "Ed", "", "", "", 0, 0, 0},
    {"WithoutAPlayerIdNoRowIsTheOwn", "", R"({"display_name":"Me","tag":"p7f3"})", "Me", "", "", "", 0, 0, 0},
};
// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Players, SocialOnlineRow, testing::ValuesIn(kOnlineRows),
                         [](const testing::TestParamInfo<OnlineRow> &i) { return std::string(i.param.name); });

TEST_F(Social, ThePlayersOnlineAreCountedOnlyWhileConnected) {
    const std::string two = R"({"op":"lobby_list","lobbies":[],"players":[{"display_name":"Ann"},{"display_name":"Bo"}]})";
    // Fills the client's list without a connection, so the client counts two players while the
    // launcher's service still reports none.
    feed(two);
    ASSERT_EQ(psx_lobby_online_count(), 2);
    EXPECT_EQ(ae_np_online_count(nullptr), 0) << "not connected";
    psx_lobby_disconnect();
    RawLobbyServer server;
    ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
    ASSERT_TRUE(server.accept_client());
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    server.send_bytes(server.good_response());
    ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
    // Zero although connected, which shows that the two players fed earlier did not survive into
    // this session.
    EXPECT_EQ(ae_np_online_count(nullptr), 0) << "no list yet";
    // The byte 0x81 marks a final WebSocket text frame. This time the list travels through the
    // socket, so it has to be pumped before the count changes.
    server.send_bytes(raw_frame(0x81, two));
    ASSERT_TRUE(pump_until([] { return ae_np_online_count(nullptr) == 2; }));
    ZorvekLauncherCNetplayOnlinePlayer p;
    ASSERT_EQ(ae_np_online_get(nullptr, 1, &p), 1);
    EXPECT_STREQ(p.name, "Bo");
    // Hosting on a LAN hides the server chat and automatch in the test above, but not this list;
    // just the lost connection empties it.
    ae_np_state().lnch_hosting_lan = true;
    EXPECT_EQ(ae_np_online_count(nullptr), 2) << "a LAN mode still shows the server's players";
    psx_lobby_disconnect();
    EXPECT_EQ(ae_np_online_count(nullptr), 0);
    EXPECT_EQ(ae_np_online_get(nullptr, 0, &p), 0);
}

TEST_F(Social, ARulesetWithoutSlotsShowsTwo) {
    // The first ruleset gives 0 slots and is shown with 2; the second gives 3 and keeps it, so the
    // replacement applies to the missing value alone.
    replay(R"({"op":"automatch_rulesets_ok","rulesets":[{"id":"duel","label":"Duel","caps_summary":"1v1",)"
           R"("game_version":"1.2","max_slots":0},{"id":"trio","max_slots":3}]})");
    ASSERT_EQ(ae_np_automatch_ruleset_count(nullptr), 2);
    ZorvekLauncherCNetplayRuleset r;
    ASSERT_EQ(ae_np_automatch_ruleset_get(nullptr, 0, &r), 1);
    EXPECT_STREQ(r.id, "duel");
    EXPECT_STREQ(r.name, "Duel");
    // The record's fields are general ones: description takes the caps summary, text the game
    // version and values[0] the slots.
    EXPECT_STREQ(r.description, "1v1");
    EXPECT_STREQ(r.text, "1.2");
    EXPECT_EQ(r.values[0], 2);
    ASSERT_EQ(ae_np_automatch_ruleset_get(nullptr, 1, &r), 1);
    EXPECT_EQ(r.values[0], 3);
    // Index 2 equals the count and is therefore past the end.
    EXPECT_EQ(ae_np_automatch_ruleset_get(nullptr, 2, &r), 0);
    EXPECT_EQ(ae_np_automatch_ruleset_get(nullptr, 0, nullptr), 0);
}

TEST_F(Social, TheOfferIsCopiedIntoTheLaunchersRecord) {
    ZorvekLauncherCNetplayFound f;
    // Without an offer the result is 0, and the record, not yet initialised, must not be read.
    EXPECT_EQ(ae_np_automatch_found_get(nullptr, &f), 0);
    replay(R"({"op":"automatch_found","match_id":"m1","opponent":{"handle":"Bo","discord_username":"bo#1",)"
           R"("country":"SE"},"ruleset_label":"Duel","est_rtt_ms":42,"accept_secs":0})");
    ASSERT_EQ(ae_np_automatch_found_get(nullptr, &f), 1);
    // The opponent's handle goes into id and the ruleset's label into text. words[0] is the
    // estimated round trip in milliseconds and words[1] the seconds to accept; a 0 there is passed
    // on as it is, unlike the slots of a ruleset.
    EXPECT_STREQ(f.id, "Bo");
    EXPECT_STREQ(f.name, "bo#1");
    EXPECT_STREQ(f.country, "SE");
    EXPECT_STREQ(f.text, "Duel");
    EXPECT_EQ(f.words[0], 42);
    EXPECT_EQ(f.words[1], 0);
    EXPECT_EQ(ae_np_automatch_state(nullptr), PSX_AUTOMATCH_FOUND);
}

}  // namespace
