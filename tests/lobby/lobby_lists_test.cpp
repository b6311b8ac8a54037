// The lobby client's lists: rooms of this game and version with their measured latency kept
// across refreshes, the players online of this game, the room chat and the server chat rings,
// the chat filter applied at the receiver (never to the server's own lines), and the senders
// against the test's own server.
#include <gtest/gtest.h>

#include <string>

#include "lobby_client_internal.h"
#include "lobby_lists.h"
#include "lobby_raw_server.h"
#include "psx_lobby.h"

namespace {

// Hands the text straight to the client's message handler, as if the server had just sent it, so
// the list and chat tests need no socket.
void feed(const std::string &json) { handle_server_json(json.data(), json.size()); }

// Builds one room object. The texts go in unescaped, and version_member and more are each either
// empty or whole members beginning with a comma: room("a", "G", "") gives
// {"lobby_id":"a","game_name":"G"}.
std::string room(const std::string &id, const std::string &game, const std::string &version_member,
                 const std::string &more = "") {
    return R"({"lobby_id":")" + id + R"(","game_name":")" + game + "\"" + version_member + more + "}";
}

std::string list_of(const std::vector<std::string> &rooms) {
    std::string s = R"({"op":"lobby_list","players":[],"lobbies":[)";
    for (size_t i = 0; i < rooms.size(); ++i) s += (i ? "," : "") + rooms[i];
    return s + "]}";
}

// A room chat line from player p1 with message id m1. The text is not escaped, so it must hold no
// quotes or backslashes; more begins with a comma when it is given.
std::string chat(const std::string &text, const std::string &more = "") {
    return R"({"op":"chat","text":")" + text + R"(","from_player_id":"p1","from":"Ann","mid":"m1","from_account":"acc")" +
           more + "}";
}

// The client is reached through free functions and keeps its state for the whole process, so each
// test resets it on both sides: disconnecting empties lists and chats, and the null identity
// removes the game and version filter.
class LobbyLists : public testing::Test {
protected:
    void SetUp() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity(nullptr, nullptr);
    }
    void TearDown() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity(nullptr, nullptr);
    }
    // Walks the indices from 0 until the getter returns 0, so the ids come in the client's own
    // order and a comparison checks the order too.
    static std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        PsxLobbyListEntry e;
        for (int i = 0; psx_lobby_list_get(i, &e); ++i) ids.push_back(e.lobby_id);
        return ids;
    }
    // "(none)" stands for an index without a line, so a failed lookup cannot pass for an empty
    // text.
    static std::string chat_text(int index) {
        PsxLobbyChatMessage m{};
        return psx_lobby_chat_get(index, &m) ? m.text : "(none)";
    }
};

struct Listing {
    const char *name;
    const char *game, *version;   // this client's
    std::vector<std::string> shown;
};
class LobbyListFilter : public LobbyLists, public testing::WithParamInterface<Listing> {};

TEST_P(LobbyListFilter, ShowsTheRoomsOfThisGameAndVersion) {
    const Listing &l = GetParam();
    psx_lobby_set_game_identity(l.game, l.version);
    // One room for each way to match or miss: same version, another version, no version, "dev",
    // another game, and no game name at all.
    feed(list_of({room("same", "Skarnwell", R"(,"game_version":"1.0")"), room("other", "Skarnwell", R"(,"game_version":"1.1")"),
                  room("none", "Skarnwell", ""), room("dev", "Skarnwell", R"(,"game_version":"dev")"),
                  room("game", "Elsewhere", R"(,"game_version":"1.0")"),
                  R"({"lobby_id":"nameless","game_version":"1.0"})"}));
    EXPECT_EQ(listed_ids(), l.shown);
}

// A room without a version is shown to client 1.0 although one that says "dev" is hidden, so the
// filter must tell a missing version from a "dev" one. The nameless room appears only when the
// client has no game name of its own; its matching version 1.0 does not help it.
const Listing kListings[] = {
    {"ARealVersionHidesOtherVersions", "Skarnwell", "1.0", {"same", "none"}},
    {"DevShowsEveryVersion", "Skarnwell", "dev", {"same", "other", "none", "dev"}},
    {"NoGameNameShowsEveryGame", "", "dev", {"same", "other", "none", "dev", "game", "nameless"}},
};
// The case's name becomes part of the test's name, so googletest needs it unique within the table
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Lists, LobbyListFilter, testing::ValuesIn(kListings),
                         [](const testing::TestParamInfo<Listing> &i) { return std::string(i.param.name); });

// Rooms r0 to r32 are sent and the first 32 stay, so index 31 holds r31 and index 32 is past the
// end. The fixture left the client without a game name, which lets game "G" through.
TEST_F(LobbyLists, ARoomWithoutVersionIsListedAsDevAndThe33rdRoomIsDropped) {
    std::vector<std::string> rooms;
    for (int i = 0; i < 33; ++i) rooms.push_back(room("r" + std::to_string(i), "G", ""));
    feed(list_of(rooms));
    EXPECT_EQ(psx_lobby_list_count(), 32);
    PsxLobbyListEntry e;
    ASSERT_EQ(psx_lobby_list_get(31, &e), 1);
    EXPECT_STREQ(e.lobby_id, "r31");
    EXPECT_STREQ(e.game_version, "dev");
    EXPECT_EQ(psx_lobby_list_get(32, &e), 0);
    EXPECT_EQ(psx_lobby_list_get(0, nullptr), 0);
}

TEST_F(LobbyLists, ARefreshKeepsTheLatencyOfAnUnchangedRoomAndForgetsItWhenItsEndpointMoved) {
    const std::string lan = R"(,"lan_endpoints":["10.0.0.2:7777","10.0.0.3:7777"])";
    feed(list_of({room("a", "G", "", R"(,"host_endpoint":"1.2.3.4:7777")" + lan),
                  room("b", "G", "", R"(,"host_endpoint":"5.6.7.8:7777")")}));
    // The latencies are written into the client's own list, in place of a measurement; index 0 is
    // room a and index 1 is room b.
    lc_lists().rooms[0].latency_ms = 40;
    lc_lists().rooms[1].latency_ms = 90;
    feed(list_of({room("b", "G", "", R"(,"host_endpoint":"5.6.7.9:7777")"),
                  room("a", "G", "", R"(,"host_endpoint":"1.2.3.4:7777")" + lan)}));
    PsxLobbyListEntry e;
    ASSERT_EQ(psx_lobby_list_get(0, &e), 1);
    // -1 means no latency is known; 0 would read as a measured value.
    EXPECT_EQ(e.latency_ms, -1) << "its host endpoint changed";
    ASSERT_EQ(psx_lobby_list_get(1, &e), 1);
    EXPECT_EQ(e.latency_ms, 40);
    EXPECT_EQ(e.lan_endpoint_count, 2);
    EXPECT_STREQ(e.lan_endpoints[1], "10.0.0.3:7777");
}

// A "lobby_list" whose members before "lobbies" are given whole ("" for none).
std::string players_list(const std::string &members) {
    // The members must end with a comma, because "lobbies" follows them directly: "players":[], is
    // right, and an empty string leaves the key out.
    return R"({"op":"lobby_list",)" + members + R"("lobbies":[]})";
}

std::string named(const std::string &name, const std::string &more = "") {
    return R"({"display_name":")" + name + "\"" + more + "}";
}

// A player whose compact text is exactly size characters (its members in the order a parser
// writes them back).
std::string sized(const std::string &name, size_t size) {
    // For "Ann" the head is 29 characters and the tail 2, so size 511 takes 480 letters of
    // padding. size must be at least head plus tail, or the unsigned subtraction wraps round to a
    // huge length.
    const std::string head = R"({"display_name":")" + name + R"(","pad":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::vector<std::string> online_names() {
    std::vector<std::string> names;
    PsxLobbyOnlinePlayer p;
    for (int i = 0; psx_lobby_online_get(i, &p); ++i) names.push_back(p.display_name);
    return names;
}

// members goes into players_list as it stands, so it ends with a comma or is empty; shown is in
// the order of the list.
struct Online {
    const char *name;
    const char *game;   // this client's
    std::string members;
    std::vector<std::string> shown;
};
class LobbyOnline : public LobbyLists, public testing::WithParamInterface<Online> {};

TEST_P(LobbyOnline, EachListRebuildsThePlayersOfThisGame) {
    const Online &o = GetParam();
    psx_lobby_set_game_identity(o.game, "1.0");
    // The first list seats "Old", who names no game and so passes the filter. Without him the
    // cases that expect nobody would also pass if a malformed list were simply ignored; with him
    // they prove that the old players were cleared.
    feed(players_list(R"("players":[)" + named("Old") + "],"));
    ASSERT_EQ(online_names(), std::vector<std::string>{"Old"});
    feed(players_list(o.members));
    EXPECT_EQ(online_names(), o.shown);
    EXPECT_EQ(psx_lobby_online_count(), (int)o.shown.size());
}

// Elements of the wrong kind are skipped one by one and do not end the list: Bo still arrives
// after the number, the bare string and the empty array. A missing or empty game name counts as a
// match, and the length limit lies between 511, which is kept, and 512, which is dropped.
const Online kOnline[] = {
    {"AnElementWithoutANameIsDropped", "Skarnwell",
     R"("players":[{"display_name":"Ann"},{"country":"SE"},{"display_name":""},{"display_name":7},"Cy",[],)"
     R"({"display_name":"Bo"}],)",
     {"Ann", "Bo"}},
    {"AnotherGamesPlayerIsDropped", "Skarnwell",
     R"("players":[)" + named("Ann", R"(,"game_name":"Skarnwell")") + "," + named("Bo", R"(,"game_name":"Elsewhere")") +
         "," + named("Cy") + "," + named("Di", R"(,"game_name":"")") + "],",
     {"Ann", "Cy", "Di"}},
    {"WithoutAGameOfItsOwnTheClientListsEveryGame", "",
     R"("players":[)" + named("Ann", R"(,"game_name":"Skarnwell")") + "," + named("Bo", R"(,"game_name":"Elsewhere")") +
         "],",
     {"Ann", "Bo"}},
    {"AnElementLongerThan511CharactersIsDropped", "Skarnwell",
     R"("players":[)" + sized("Ann", 511) + "," + sized("Bo", 512) + "],", {"Ann"}},
    {"AMissingKeyLeavesNone", "Skarnwell", "", {}},
    {"ANonArrayLeavesNone", "Skarnwell", R"("players":{"display_name":"Ann"},)", {}},
    {"AnEmptyArrayLeavesNone", "Skarnwell", R"("players":[],)", {}},
};
INSTANTIATE_TEST_SUITE_P(Players, LobbyOnline, testing::ValuesIn(kOnline),
                         [](const testing::TestParamInfo<Online> &i) { return std::string(i.param.name); });

TEST_F(LobbyLists, AnOnlinePlayersTextsAreCutAtTheirFieldsAndOnlyTrueHosts) {
    std::string accent;
    // 32 characters of two bytes each make 64 bytes, one more than the 63 that the other long
    // names keep.
    for (int i = 0; i < 32; ++i) accent += "\xc3\xa9";   // é
    // Each text is one longer than what is kept of it. The whole element is 419 bytes, under the
    // limit of 511, and the client has no game name here, so neither rule drops the player before
    // the cuts can be seen.
    feed(players_list(R"("players":[{"player_id":"p9","display_name":")" + std::string(64, 'n') +
                      R"(","country":"SWED","lobby_id":")" + std::string(40, 'i') + R"(","lobby_name":")" + accent +
                      R"(","hosting":true,"tag":")" + std::string(12, 't') + R"(","account":")" + std::string(40, 'a') +
                      R"(","game_name":")" + std::string(64, 'g') + R"("},)" + named("Bo", R"(,"hosting":"true")") + "," +
                      named("Cy", R"(,"hosting":1)") + "],"));
    ASSERT_EQ(psx_lobby_online_count(), 3);
    PsxLobbyOnlinePlayer p;
    ASSERT_EQ(psx_lobby_online_get(0, &p), 1);
    // The message does carry "p9", so the empty field shows that the client leaves the id out on
    // purpose.
    EXPECT_STREQ(p.player_id, "") << "the list carries no player ids";
    EXPECT_EQ(std::string(p.display_name), std::string(63, 'n'));
    EXPECT_STREQ(p.country, "SWE");
    EXPECT_EQ(std::string(p.lobby_id), std::string(39, 'i'));
    // A cut at 63 bytes would split the 32nd character, so 62 bytes remain, which is 31 whole
    // characters.
    EXPECT_EQ(std::string(p.lobby_name), accent.substr(0, 62)) << "cut at a character's boundary";
    EXPECT_EQ(p.hosting, 1);
    EXPECT_EQ(std::string(p.tag), std::string(11, 't'));
    EXPECT_EQ(std::string(p.account), std::string(39, 'a'));
    EXPECT_EQ(std::string(p.game_name), std::string(63, 'g'));
    ASSERT_EQ(psx_lobby_online_get(1, &p), 1);
    EXPECT_EQ(p.hosting, 0) << "a string is not true";
    ASSERT_EQ(psx_lobby_online_get(2, &p), 1);
    EXPECT_EQ(p.hosting, 0) << "a number is not true";
}

// Names p0 to p64 are sent; the last one kept is p63 at index 63. Indices on either side of the
// range and a null target must return 0.
TEST_F(LobbyLists, TheSixtyFifthPlayerIsDroppedAndTheRoomsAreReadBesideThePlayers) {
    std::string members = R"("players":[)";
    for (int i = 0; i < 65; ++i) members += (i ? "," : "") + named("p" + std::to_string(i));
    feed(R"({"op":"lobby_list",)" + members + R"(],"lobbies":[)" + room("r1", "G", "") + "]}");
    EXPECT_EQ(psx_lobby_online_count(), 64);
    PsxLobbyOnlinePlayer p;
    ASSERT_EQ(psx_lobby_online_get(63, &p), 1);
    EXPECT_STREQ(p.display_name, "p63");
    EXPECT_EQ(psx_lobby_online_get(64, &p), 0);
    EXPECT_EQ(psx_lobby_online_get(-1, &p), 0);
    EXPECT_EQ(psx_lobby_online_get(0, nullptr), 0);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"r1"});
    // This message has no "lobbies" key at all, and the players must still be replaced.
    feed(R"({"op":"lobby_list","players":[)" + named("Ann") + "]}");
    EXPECT_EQ(online_names(), std::vector<std::string>{"Ann"}) << "a list without rooms still names its players";
    psx_lobby_disconnect();
    EXPECT_EQ(psx_lobby_online_count(), 0);
}

// The 65th message pushes out the first. Indices count from the oldest line still held, while
// sequence counts the lines ever received, so index 0 now has sequence 2 and index 63 has 65.
TEST_F(LobbyLists, SixtyFiveMessagesKeepTheLastSixtyFourOldestFirst) {
    for (int i = 1; i <= 65; ++i) feed(chat("m" + std::to_string(i)));
    EXPECT_EQ(psx_lobby_chat_count(), 64);
    PsxLobbyChatMessage first{}, last{};
    ASSERT_EQ(psx_lobby_chat_get(0, &first), 1);
    ASSERT_EQ(psx_lobby_chat_get(63, &last), 1);
    EXPECT_STREQ(first.text, "m2");
    EXPECT_EQ(first.sequence, 2);
    EXPECT_STREQ(last.text, "m65");
    EXPECT_EQ(last.sequence, 65);
    EXPECT_EQ(psx_lobby_chat_get(64, &last), 0);
    EXPECT_EQ(psx_lobby_chat_get(-1, &last), 0);
}

struct Line {
    const char *name;
    std::string json;
    const char *text, *message_id;
    int is_system, is_local;
};
class LobbyChatLine : public LobbyLists, public testing::WithParamInterface<Line> {};

TEST_P(LobbyChatLine, IsFilteredAtTheReceiverUnlessTheServerSaidItsOwn) {
    const Line &l = GetParam();
    // chat() sends as p1, so giving the client that id makes the line its own and is_local becomes
    // 1. The system case has the same sender id and must still come out as 0.
    std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p1");
    feed(l.json);
    ASSERT_EQ(psx_lobby_chat_count(), 1);
    PsxLobbyChatMessage m{};
    ASSERT_EQ(psx_lobby_chat_get(0, &m), 1);
    EXPECT_STREQ(m.text, l.text);
    EXPECT_STREQ(m.message_id, l.message_id);
    EXPECT_EQ(m.is_system, l.is_system);
    EXPECT_EQ(m.is_local, l.is_local);
    EXPECT_STREQ(m.sender_name, "Ann");
}

// The mask has one star for each letter. A system line also loses its message id although the JSON
// carries m1, and only the JSON value true makes a line one: the string "true" leaves it an
// ordinary, masked line.
const Line kLines[] = {
    {"AListedWordIsMasked", chat("fuck off"), "**** off", "m1", 0, 1},
    {"ASystemLineIsNot", chat("fuck off", R"(,"system":true)"), "fuck off", "", 1, 0},
    {"OnlyJsonTrueIsSystem", chat("fuck off", R"(,"system":"true")"), "**** off", "m1", 0, 1},
    {"SystemFalseIsNormal", chat("fuck off", R"(,"system":false)"), "**** off", "m1", 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Chat, LobbyChatLine, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<Line> &i) { return std::string(i.param.name); });

// The line is 400 bytes long. 254 bytes are 127 whole characters; a 255th would be the first half
// of the next one.
TEST_F(LobbyLists, ALongLineIsCutAtACharactersBoundary) {
    std::string line;
    for (int i = 0; i < 200; ++i) line += "\xc3\xa9";   // é
    feed(chat(line));
    const std::string kept = chat_text(0);
    EXPECT_EQ(kept.size(), 254u);
    EXPECT_EQ(kept, line.substr(0, 254));
}

TEST_F(LobbyLists, AnEmptyLineIsIgnoredAndTheServerChatKeepsItsOwnNumbers) {
    feed(chat(""));
    EXPECT_EQ(psx_lobby_chat_count(), 0);
    // This line takes number 1 in the room chat, so the server line's sequence of 1 below shows
    // that the two chats count separately.
    feed(chat("hi"));
    feed(R"({"op":"server_chat","text":"fuck it","from":"Bo","mid":"s1","system":true})");
    EXPECT_EQ(psx_lobby_server_chat_count(), 1);
    PsxLobbyChatMessage m{};
    ASSERT_EQ(psx_lobby_server_chat_get(0, &m), 1);
    EXPECT_STREQ(m.text, "**** it") << "the server chat has no system lines";
    EXPECT_EQ(m.is_system, 0);
    EXPECT_EQ(m.sequence, 1);
    EXPECT_STREQ(m.message_id, "s1");
}

// Joining and leaving empty the chat but do not restart its count: "before" took 1, so "inside"
// gets 2. Only the disconnect sets the count back.
TEST_F(LobbyLists, TheRoomChatEmptiesWhenARoomBeginsOrEndsAndNumbersOn) {
    feed(chat("before"));
    feed(R"({"op":"joined","lobby_id":"L1"})");
    EXPECT_EQ(psx_lobby_chat_count(), 0);
    feed(chat("inside"));
    EXPECT_EQ(chat_text(0), "inside");
    PsxLobbyChatMessage m{};
    ASSERT_EQ(psx_lobby_chat_get(0, &m), 1);
    EXPECT_EQ(m.sequence, 2);
    feed(R"({"op":"left"})");
    EXPECT_EQ(psx_lobby_chat_count(), 0);
    psx_lobby_disconnect();
    feed(chat("anew"));
    ASSERT_EQ(psx_lobby_chat_get(0, &m), 1);
    EXPECT_EQ(m.sequence, 1) << "a reset client numbers from 1";
}

// These tests need real traffic: what a sender puts on the wire, and frames that arrive through
// the socket.
class LobbyListOps : public LobbyLists {
protected:
    // The order matters: the client starts connecting, the server accepts, and pumping finishes
    // the connection before the upgrade response goes out. Senders may be used once upgraded is 1.
    // The ASSERT macros return from the function they stand in, so this one has to return void.
    void connect(RawLobbyServer &server) {
        ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
    }
};

// read_frame takes the client's frames in the order they were sent, so the exact comparisons also
// show that the refused calls before them sent nothing.
TEST_F(LobbyListOps, TheSendersKeepToTheirTemplatesAndTheRoomChatNeedsARoom) {
    RawLobbyServer server;
    psx_lobby_set_game_identity("Skarnwell", "1.0");
    EXPECT_EQ(psx_lobby_send_server_chat("hi"), -1) << "not connected";
    connect(server);
    EXPECT_EQ(psx_lobby_send_chat("hi"), -1) << "outside a room";
    EXPECT_EQ(psx_lobby_send_server_chat(""), -1);
    EXPECT_EQ(psx_lobby_send_server_chat(nullptr), -1);
    EXPECT_EQ(psx_lobby_send_server_chat("say \"hi\""), 0);
    // The whole payload is compared, so the order of its members counts as well as the escaping of
    // the quotes.
    EXPECT_EQ(server.read_frame().payload, R"({"op":"server_chat","game_name":"Skarnwell","text":"say \"hi\""})");
    psx_lobby_request_list();
    EXPECT_EQ(server.read_frame().payload, R"({"op":"list","game_name":"Skarnwell","game_version":"1.0"})");
    const char *ids[] = {"m1", "m2"};
    EXPECT_EQ(psx_lobby_report_chat(ids, 2, "spam", "note"), 0);
    const std::string report = server.read_frame().payload;
    // The report is searched for single members, so its other members and their order stay free.
    // Outside a room its scope is the server chat.
    EXPECT_NE(report.find(R"("scope":"server")"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("platform":"psx")"), std::string::npos) << report;
    EXPECT_NE(report.find("m2"), std::string::npos) << report;
    // 0x81 opens a WebSocket frame that is final and holds text. The client has to pump it before
    // the room chat can be used.
    server.send_bytes(raw_frame(0x81, R"({"op":"joined","lobby_id":"L7"})"));
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() == 1; }));
    EXPECT_EQ(psx_lobby_send_chat("hello"), 0);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"chat","text":"hello"})");
    // The reason and the note may be null; inside a room the same call names the lobby and changes
    // its scope.
    EXPECT_EQ(psx_lobby_report_chat(ids, 1, nullptr, nullptr), 0);
    const std::string in_room = server.read_frame().payload;
    EXPECT_NE(in_room.find(R"("lobby":"L7")"), std::string::npos) << in_room;
    EXPECT_NE(in_room.find(R"("scope":"lobby")"), std::string::npos) << in_room;
    EXPECT_EQ(psx_lobby_report_chat(nullptr, 0, nullptr, nullptr), -1) << "no id to report";
}

TEST_F(LobbyListOps, AListedWordTheServerRelaysIsMaskedHere) {
    RawLobbyServer server;
    connect(server);
    // "joined" goes first because entering a room empties the chat and would take earlier lines
    // with it.
    server.send_bytes(raw_frame(0x81, R"({"op":"joined","lobby_id":"L7"})"));
    server.send_bytes(raw_frame(0x81, chat("you fuck")));
    server.send_bytes(raw_frame(0x81, chat("fuck: server restarts", R"(,"system":true)")));
    // Waiting for both lines keeps the checks below from running when only the first has arrived.
    ASSERT_TRUE(pump_until([] { return psx_lobby_chat_count() == 2; }));
    EXPECT_EQ(chat_text(0), "you ****");
    EXPECT_EQ(chat_text(1), "fuck: server restarts");
}

}  // namespace
