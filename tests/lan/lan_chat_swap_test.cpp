// The LAN room's chat and seat swaps: the ring, the host's cleaning and relay, a guest's lines
// from its host only, and a host in this process with guests played by raw sockets on 127.0.0.1
// moving, asking for and answering for seats, forged answers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lan_lobby.h"
#include "lan_test_util.h"

namespace {

void pump() { ae_np_lan_udp_pump(); }

int count(const std::vector<std::string> &v, const std::string &prefix) {
    return (int)std::count_if(v.begin(), v.end(), [&](const std::string &d) { return d.rfind(prefix, 0) == 0; });
}

TEST(LanChatRing, SixtyFifthLineOverwritesTheFirstAndNumbersStayStable) {
    LanTestRoom env;
    for (int i = 1; i <= 65; ++i) ae_np_lan_chat_push("id", "Ann", ("line " + std::to_string(i)).c_str(), false);
    ASSERT_EQ(ae_np_lan_chat_count(), 64);
    EXPECT_STREQ(ae_np_lan_chat_line(0).text, "line 2");
    EXPECT_EQ(ae_np_lan_chat_number(0), 1u);
    EXPECT_STREQ(ae_np_lan_chat_line(63).text, "line 65");
    EXPECT_EQ(ae_np_lan_chat_number(63), 64u);
    EXPECT_EQ(ae_np_lan_chat_seq(), 65u);
}

TEST(LanChatRing, LongTextsAreCutAndOnlyPlayersLinesAreFiltered) {
    LanTestRoom env;
    const std::string id(100, 'i'), name(100, 'n'), text(400, 't');
    ae_np_lan_chat_push(id.c_str(), name.c_str(), text.c_str(), false);
    ae_np_lan_chat_push(nullptr, nullptr, "fuck you", true);
    ae_np_lan_chat_push("id", "Ann", "fuck you", false);
    EXPECT_EQ(std::strlen(ae_np_lan_chat_line(0).sender_id), 47u);
    EXPECT_EQ(std::strlen(ae_np_lan_chat_line(0).sender_name), 63u);
    EXPECT_EQ(std::strlen(ae_np_lan_chat_line(0).text), 255u);
    EXPECT_STREQ(ae_np_lan_chat_line(1).text, "fuck you");
    EXPECT_EQ(ae_np_lan_chat_line(1).system, 1);
    EXPECT_STREQ(ae_np_lan_chat_line(2).text, "**** you");
}

struct CleanCase {
    const char *name;
    std::string in, want;
};
class LanChatClean : public ::testing::TestWithParam<CleanCase> {};

TEST_P(LanChatClean, AsTheHostTakesIt) {
    const CleanCase &c = GetParam();
    EXPECT_EQ(ae_np_lan_chat_clean(c.in.data(), c.in.size()), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LanChatClean,
    ::testing::Values(CleanCase{"ControlsAlone", "\x01\x02\x1f", ""}, CleanCase{"TabDropped", "a\tb", "ab"},
                      CleanCase{"LineFeedSpace", "a\nb", "a b"}, CleanCase{"ReturnSpace", "a\rb", "a b"},
                      CleanCase{"HighBytesStay", "\xc3\xa9\x7f", "\xc3\xa9\x7f"},
                      CleanCase{"CutAt255", std::string(300, 'x'), std::string(255, 'x')}),
    [](const ::testing::TestParamInfo<CleanCase> &i) { return std::string(i.param.name); });

// A host on 127.0.0.1 in this process with open seats and guests joined from raw sockets.
class LanRoomHost : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = lan_free_port();
        AeLanHostOpen open;
        open.room_name = "Room";
        open.endpoint = "127.0.0.1:" + std::to_string(port_);
        open.display_name = "Host";
        ASSERT_EQ(ae_np_lan_host_open(open), 0);
        AeLanLobbyState r = room();
        r.seat_count = 6;
        ASSERT_TRUE(ae_np_lan_write_state(r));
        pump();
    }

    // Sends text from sock and pumps until a datagram beginning with want comes back; every
    // datagram of that pass, the one waited for last.
    std::vector<std::string> exchange(const LanTestSocket &sock, const std::string &text, const std::string &want) {
        sock.send(port_, text);
        std::vector<std::string> got;
        std::string hit;
        EXPECT_TRUE(sock.wait_for(want, pump, &hit, &got)) << "no " << want << " after " << text.substr(0, 14);
        for (std::string &d : sock.drain()) got.push_back(d);
        got.push_back(hit);
        return got;
    }

    // Sends text and proves the host read it (a PING behind it is answered): what came back.
    std::vector<std::string> unanswered(const LanTestSocket &sock, const std::string &text) {
        sock.send(port_, text);
        sock.send(port_, "KVEL1 PING\n");
        std::string pong;
        std::vector<std::string> got;
        EXPECT_TRUE(sock.wait_for("KVEL1 PONG", pump, &pong, &got));
        return got;
    }

    // A guest seated with a BIOS and card appendix; what it received is drained.
    void join(const LanTestSocket &sock, const std::string &id, const std::string &name) {
        exchange(sock, "KVEL3 JOIN\n" + id + "\n" + name + "\n\nscph1001\n1\n1\n1\n1\n\n", "KVEL5 UPDATE\n");
        sock.drain();
    }

    // What a socket has got by the time the host answered its PING.
    std::vector<std::string> received(const LanTestSocket &sock) { return unanswered(sock, ""); }

    AeLanLobbyState room() {
        AeLanLobbyState s;
        EXPECT_TRUE(ae_np_lan_read_state(&s));
        return s;
    }

    static std::string seatmove(const std::string &id, int seat) {
        return "KVEL5 SEATMOVE\n" + id + "\n" + std::to_string(seat) + "\n";
    }
    static std::string answer(const std::string &answerer, const std::string &requester, int accept) {
        return "KVEL5 SWAPANS\n" + answerer + "\n" + requester + "\n" + std::to_string(accept) + "\n";
    }

    LanTestRoom env_;
    int port_ = 0;
};

TEST_F(LanRoomHost, JoinIsAnnouncedToGuestsAndKeptAsASystemLine) {
    LanTestSocket a, b;
    join(a, "ga", "Ann");
    b.send(port_, "KVEL3 JOIN\ngb\nBob\n\n");
    std::vector<std::string> got;
    std::string hit;
    ASSERT_TRUE(a.wait_for("KVEL5 CHAT\n", pump, &hit, &got));
    EXPECT_EQ(hit, "KVEL5 CHAT\n\n\nBob has joined.\n");
    ASSERT_EQ(ae_np_lan_chat_count(), 2);
    EXPECT_STREQ(ae_np_lan_chat_line(1).text, "Bob has joined.");
    EXPECT_EQ(ae_np_lan_chat_line(1).system, 1);
}

TEST_F(LanRoomHost, GuestsLineIsCleanedRelayedToEveryGuestAndMaskedHere) {
    LanTestSocket a, b;
    join(a, "ga", "Ann");
    join(b, "gb", "Bob");
    const int before = ae_np_lan_chat_count();
    const std::vector<std::string> got = exchange(a, "KVEL5 CHATREQ\nga\nfuck \tyou\rall\n", "KVEL5 CHAT\nga");
    // The relayed text is the cleaned one; each receiver masks with its own filter.
    EXPECT_EQ(got.back(), "KVEL5 CHAT\nga\nAnn\nfuck you all\n");
    std::string at_b;
    ASSERT_TRUE(b.wait_for("KVEL5 CHAT\nga", pump, &at_b));
    EXPECT_EQ(at_b, got.back());
    ASSERT_EQ(ae_np_lan_chat_count(), before + 1);
    EXPECT_STREQ(ae_np_lan_chat_line(before).text, "**** you all");
    EXPECT_STREQ(ae_np_lan_chat_line(before).sender_name, "Ann");
    EXPECT_EQ(ae_np_lan_chat_line(before).system, 0);
}

struct IgnoredChat {
    const char *name;
    std::string datagram;
    bool from_other_socket;
};
class LanRoomHostIgnoredChat : public LanRoomHost, public ::testing::WithParamInterface<IgnoredChat> {};

TEST_P(LanRoomHostIgnoredChat, NothingKeptNothingRelayed) {
    LanTestSocket a, other;
    join(a, "ga", "Ann");
    const int before = ae_np_lan_chat_count();
    std::string datagram = GetParam().datagram;
    if (datagram.find("HOST") != std::string::npos) datagram.replace(datagram.find("HOST"), 4, ae_np_lan_local_player_id());
    const std::vector<std::string> got = unanswered(GetParam().from_other_socket ? other : a, datagram);
    EXPECT_EQ(count(got, "KVEL5 CHAT\n"), 0);
    EXPECT_EQ(count(received(a), "KVEL5 CHAT\n"), 0);
    EXPECT_EQ(ae_np_lan_chat_count(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LanRoomHostIgnoredChat,
    ::testing::Values(IgnoredChat{"ControlsOnly", "KVEL5 CHATREQ\nga\n\x01\x02\t\n", false},
                      IgnoredChat{"EmptyText", "KVEL5 CHATREQ\nga\n", false},
                      IgnoredChat{"IdWithoutLineEnd", "KVEL5 CHATREQ\nga", false},
                      IgnoredChat{"UnseatedId", "KVEL5 CHATREQ\nzz\nhello\n", false},
                      IgnoredChat{"HostsId", "KVEL5 CHATREQ\nHOST\nhello\n", false},
                      IgnoredChat{"SeatFromAnotherAddress", "KVEL5 CHATREQ\nga\nhello\n", true}),
    [](const ::testing::TestParamInfo<IgnoredChat> &i) { return std::string(i.param.name); });

TEST_F(LanRoomHost, HostsOwnLineGoesToGuestsCleaned) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    ASSERT_TRUE(ae_np_lan_chat_send("hi\nthere"));
    EXPECT_FALSE(ae_np_lan_chat_send("\x01\t"));
    std::string hit;
    ASSERT_TRUE(a.wait_for("KVEL5 CHAT\n", pump, &hit));
    EXPECT_EQ(hit, std::string("KVEL5 CHAT\n") + ae_np_lan_local_player_id() + "\nHost\nhi there\n");
    EXPECT_STREQ(ae_np_lan_chat_line(ae_np_lan_chat_count() - 1).sender_id, ae_np_lan_local_player_id());
}

// A guest's BIOS and card records as the version-5 update that reached sock last tells them.
bool last_update(const std::vector<std::string> &got, AeLanLobbyState *r, AeLanSeatBios bios[8], AeLanSeatMemcard cards[8]) {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
        if (it->rfind("KVEL5 UPDATE\n", 0) == 0) {
            int32_t allow = 0;
            return ae_np_lan_parse_kvel5_update(it->c_str() + 13, r, bios, cards, &allow) == 0;
        }
    return false;
}

TEST_F(LanRoomHost, MoveToAFreeSeatTakesTheGuestsRecordsAlong) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    const std::vector<std::string> got = exchange(a, seatmove("ga", 4), "KVEL5 UPDATE\n");
    AeLanLobbyState r;
    AeLanSeatBios bios[8];
    AeLanSeatMemcard cards[8];
    ASSERT_TRUE(last_update(got, &r, bios, cards));
    EXPECT_EQ(r.seat_ids[4], "ga");
    EXPECT_EQ(r.seat_names[4], "Ann");
    EXPECT_TRUE(r.seat_ids[1].empty());
    EXPECT_EQ(bios[4].present, 1);
    EXPECT_EQ(bios[4].prefer_openbios, 0);
    EXPECT_EQ(bios[4].can_scph1001, 1);
    EXPECT_EQ(bios[1].present, 0);
    EXPECT_EQ(cards[4].present, 1);
    EXPECT_EQ(cards[4].share, 1);
    EXPECT_EQ(cards[1].present, 0);
    // The moved guest is heard at its new seat: its chat goes out under its name.
    EXPECT_EQ(exchange(a, "KVEL5 CHATREQ\nga\nhi\n", "KVEL5 CHAT\n").back(), "KVEL5 CHAT\nga\nAnn\nhi\n");
}

TEST_F(LanRoomHost, MoveToTheHostsSeatAsksTheHostAndTheHostSeatFollowsItsPlayer) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    unanswered(a, seatmove("ga", 0));
    const AeLanSwapState &s = ae_np_lan_swap_state();
    ASSERT_TRUE(s.incoming);
    EXPECT_STREQ(s.from_id, "ga");
    EXPECT_STREQ(s.from_name, "Ann");
    EXPECT_EQ(s.from_seat, 1);
    ASSERT_EQ(ae_np_lan_swap_answer(true), 0);
    EXPECT_FALSE(ae_np_lan_swap_state().incoming);
    const AeLanLobbyState r = room();
    EXPECT_EQ(r.host_seat, 1);
    EXPECT_EQ(r.seat_ids[1], ae_np_lan_local_player_id());
    EXPECT_EQ(r.seat_ids[0], "ga");
    EXPECT_EQ(ae_np_lan_my_slot(), 1);
    std::string res;
    ASSERT_TRUE(a.wait_for("KVEL5 SWAPRES\n", pump, &res));
    EXPECT_EQ(res, "KVEL5 SWAPRES\n1\n");
}

TEST_F(LanRoomHost, RefusalLeavesTheSeatsAndAnswersZero) {
    LanTestSocket a, b;
    join(a, "ga", "Ann");
    join(b, "gb", "Bob");
    a.send(port_, seatmove("ga", 2));
    std::string ask;
    ASSERT_TRUE(b.wait_for("KVEL5 SWAPASK\n", pump, &ask));
    EXPECT_EQ(ask, "KVEL5 SWAPASK\nga\nAnn\n1\n");
    b.send(port_, answer("gb", "ga", 0));
    std::string res;
    ASSERT_TRUE(a.wait_for("KVEL5 SWAPRES\n", pump, &res));
    EXPECT_EQ(res, "KVEL5 SWAPRES\n0\n");
    EXPECT_EQ(room().seat_ids[1], "ga");
    EXPECT_EQ(room().seat_ids[2], "gb");
}

TEST_F(LanRoomHost, SwappingSeatsMovesTheGuestsAddresses) {
    LanTestSocket a, b, c;
    join(a, "ga", "Ann");
    join(b, "gb", "Bob");
    join(c, "gc", "Cid");
    ASSERT_EQ(room().seat_ids[3], "gc");
    ASSERT_TRUE(ae_np_lan_swap_seats(3, 5));
    EXPECT_EQ(room().seat_ids[5], "gc");
    // Cid's socket is now seat 5's: asked for seat 5, it is Cid's socket that hears the question.
    a.send(port_, seatmove("ga", 5));
    std::string hit;
    ASSERT_TRUE(c.wait_for("KVEL5 SWAPASK\n", pump, &hit));
    EXPECT_EQ(hit, "KVEL5 SWAPASK\nga\nAnn\n1\n");
    c.send(port_, answer("gc", "ga", 1));
    std::string res;
    ASSERT_TRUE(a.wait_for("KVEL5 SWAPRES\n", pump, &res));
    EXPECT_EQ(res, "KVEL5 SWAPRES\n1\n");
    EXPECT_EQ(room().seat_ids[5], "ga");
    EXPECT_EQ(room().seat_ids[1], "gc");
    EXPECT_EQ(count(received(b), "KVEL5 SWAPRES\n"), 0);
}

struct ForgedAnswer {
    const char *name;
    int from;                 // 0 Ann (the asker), 1 Bob (asked), 2 Cid
    std::string answerer;     // "HOST": the host's id
    uint64_t late_ms;
};
class LanRoomHostForgedAnswer : public LanRoomHost, public ::testing::WithParamInterface<ForgedAnswer> {};

TEST_P(LanRoomHostForgedAnswer, MovesNobodyAndIsCounted) {
    const ForgedAnswer &f = GetParam();
    LanTestSocket a, b, c;
    join(a, "ga", "Ann");
    join(b, "gb", "Bob");
    join(c, "gc", "Cid");
    a.send(port_, seatmove("ga", 2));
    std::string hit;
    ASSERT_TRUE(b.wait_for("KVEL5 SWAPASK\n", pump, &hit));
    const AeLanLobbyState before = room();
    const uint64_t dropped = ae_np_lan_dropped_swap_answers();
    LanTestRoom::advance_ms(f.late_ms);
    const LanTestSocket *from[3] = {&a, &b, &c};
    const std::string who = f.answerer == "HOST" ? std::string(ae_np_lan_local_player_id()) : f.answerer;
    unanswered(*from[f.from], answer(who, "ga", 1));
    EXPECT_EQ(ae_np_lan_dropped_swap_answers(), dropped + 1);
    const AeLanLobbyState after = room();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after.seat_ids[i], before.seat_ids[i]) << "seat " << i;
    EXPECT_EQ(after.host_seat, 0);
    EXPECT_EQ(count(received(a), "KVEL5 SWAPRES\n"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LanRoomHostForgedAnswer,
    ::testing::Values(ForgedAnswer{"AskerForTheAskedGuest", 0, "gb", 0}, ForgedAnswer{"ThirdGuest", 2, "gc", 0},
                      ForgedAnswer{"ThirdGuestAsTheAsked", 2, "gb", 0}, ForgedAnswer{"NamingTheHostSeat", 1, "HOST", 0},
                      ForgedAnswer{"ElevenSecondsLate", 1, "gb", 11000}),
    [](const ::testing::TestParamInfo<ForgedAnswer> &i) { return std::string(i.param.name); });

TEST_F(LanRoomHost, UnansweredRequestEndsRefusedAfterTenSecondsAndANewOneIsAllowed) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    ASSERT_EQ(ae_np_lan_swap_request(1), 0);
    std::string hit;
    ASSERT_TRUE(a.wait_for("KVEL5 SWAPASK\n", pump, &hit));
    EXPECT_EQ(hit, std::string("KVEL5 SWAPASK\n") + ae_np_lan_local_player_id() + "\nHost\n0\n");
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 1);
    EXPECT_EQ(ae_np_lan_swap_request(1), -1);
    LanTestRoom::advance_ms(10000);
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 1);
    LanTestRoom::advance_ms(1);
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, -1);
    ae_np_lan_swap_clear_answered();
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 0);
    ASSERT_EQ(ae_np_lan_swap_request(1), 0);
    ASSERT_TRUE(a.wait_for("KVEL5 SWAPASK\n", pump, &hit));
    // The guest's yes to the host's own request swaps them.
    a.send(port_, answer("ga", ae_np_lan_local_player_id(), 1));
    for (auto t0 = std::chrono::steady_clock::now(); ae_np_lan_swap_state().outgoing == 1 && !lan_minute_passed(t0);)
        pump();
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 2);
    EXPECT_EQ(room().host_seat, 1);
}

TEST_F(LanRoomHost, SeatMovesTheHostIgnores) {
    LanTestSocket a, other;
    join(a, "ga", "Ann");
    const AeLanLobbyState before = room();
    for (const std::string &d : {seatmove("ga", 6), seatmove("ga", 1), seatmove("ga", -1), seatmove("zz", 3),
                                 std::string("KVEL5 SEATMOVE\nga\nx\n"), std::string("KVEL5 SEATMOVE\nga")})
        EXPECT_EQ(count(unanswered(a, d), "KVEL5 UPDATE\n"), 0) << d;
    EXPECT_EQ(count(unanswered(other, seatmove("ga", 3)), "KVEL5 UPDATE\n"), 0);
    EXPECT_EQ(room().seat_ids[1], before.seat_ids[1]);
    EXPECT_FALSE(ae_np_lan_swap_state().incoming);
}

// A remote guest in this process whose host is a raw socket.
class LanRoomGuest : public ::testing::Test {
protected:
    void SetUp() override {
        endpoint_ = "127.0.0.1:" + std::to_string(host_.port());
        ae_np_lan_set_remote_guest_for_test(endpoint_, 1);
        AeLanLobbyState &r = ae_np_lan_remote_state();
        r.seat_count = 4;
        r.seat_names[0] = "Host", r.seat_ids[0] = "hostid";
        r.seat_names[1] = "Me", r.seat_ids[1] = ae_np_lan_local_player_id();
        r.seat_names[2] = "Bob", r.seat_ids[2] = "gb";
        pump();   // opens the guest's socket (and sends its first pulse)
    }
    void from_host(const std::string &d) { ae_np_lan_receive(d.data(), d.size(), lan_loopback(host_.port())); }
    // The guest's next datagram to its host that is no JOIN pulse.
    std::string next_from_guest() {
        for (const auto t0 = std::chrono::steady_clock::now(); !lan_minute_passed(t0);)
            for (const std::string &d : host_.drain())
                if (d.rfind("KVEL3 JOIN\n", 0) != 0) return d;
        return "";
    }

    LanTestRoom env_;
    LanTestSocket host_, stranger_;
    std::string endpoint_;
};

TEST_F(LanRoomGuest, ChatOnlyFromTheHostAndAnEmptyNameIsTheHostsAnnouncement) {
    const std::string fake = "KVEL5 CHAT\n\n\nYou were promoted.\n";
    ae_np_lan_receive(fake.data(), fake.size(), lan_loopback(stranger_.port()));
    EXPECT_EQ(ae_np_lan_chat_count(), 0);
    from_host("KVEL5 CHAT\n\n\nAnn has joined.\n");
    from_host("KVEL5 CHAT\ngb\nBob\nfuck off");
    from_host("KVEL5 CHAT\ngb\nBob\n\n");
    from_host("KVEL5 CHAT\ngb");
    ASSERT_EQ(ae_np_lan_chat_count(), 2);
    EXPECT_EQ(ae_np_lan_chat_line(0).system, 1);
    EXPECT_STREQ(ae_np_lan_chat_line(0).text, "Ann has joined.");
    EXPECT_EQ(ae_np_lan_chat_line(1).system, 0);
    EXPECT_STREQ(ae_np_lan_chat_line(1).text, "**** off");
}

TEST_F(LanRoomGuest, OwnLineGoesOnlyToTheHost) {
    ASSERT_TRUE(ae_np_lan_chat_send("hello"));
    EXPECT_EQ(next_from_guest(), std::string("KVEL5 CHATREQ\n") + ae_np_lan_local_player_id() + "\nhello\n");
    EXPECT_EQ(ae_np_lan_chat_count(), 0);
}

TEST_F(LanRoomGuest, SwapRequestWaitsForItsResultAndAStaleResultIsIgnored) {
    from_host("KVEL5 SWAPRES\n1\n");
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 0);
    ASSERT_EQ(ae_np_lan_swap_request(2), 0);
    EXPECT_EQ(next_from_guest(), std::string("KVEL5 SEATMOVE\n") + ae_np_lan_local_player_id() + "\n2\n");
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 1);
    EXPECT_EQ(ae_np_lan_swap_request(2), -1);
    // A move to a free seat is no request: allowed while one waits.
    EXPECT_EQ(ae_np_lan_seat_move_self(3), 0);
    from_host("KVEL5 SWAPRES\n0\n");
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, -1);
}

TEST_F(LanRoomGuest, QuestionIsAnsweredToTheHostAndLeavingForgetsIt) {
    from_host("KVEL5 SWAPASK\ngb\nBob\n2\n");
    const AeLanSwapState &s = ae_np_lan_swap_state();
    ASSERT_TRUE(s.incoming);
    EXPECT_EQ(s.from_seat, 2);
    ASSERT_EQ(ae_np_lan_swap_answer(false), 0);
    EXPECT_EQ(next_from_guest(), std::string("KVEL5 SWAPANS\n") + ae_np_lan_local_player_id() + "\ngb\n0\n");
    EXPECT_EQ(ae_np_lan_swap_answer(true), -1);
    from_host("KVEL5 SWAPASK\ngb\nBob\n2\n");
    ASSERT_EQ(ae_np_lan_swap_request(2), 0);
    ae_np_lan_leave();
    EXPECT_FALSE(ae_np_lan_swap_state().incoming);
    EXPECT_EQ(ae_np_lan_swap_state().outgoing, 0);
    EXPECT_EQ(ae_np_lan_swap_state().from_seat, -1);
}

}  // namespace
