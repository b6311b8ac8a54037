// The host's state machine in this process against guests played by hand from raw sockets on
// 127.0.0.1: admission, passwords plain and proven, seat tokens, leaving, the start order and its
// repetition, and datagrams it must not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "lan_lobby.h"
#include "lan_test_util.h"

namespace {

// A plain function, so that it can be passed to wait_for as the step to run on each pass.
void pump() { ae_np_lan_udp_pump(); }

// Host and guests share one thread: the host reads a datagram only when a test pumps it, so a test
// decides when each one is handled.
class LanHost : public ::testing::Test {
protected:
    // Opens a room with the password "pw". Its seat count is left at the default, which gives two
    // seats; tests that need a third write it into the room's state.
    void SetUp() override {
        port_ = lan_free_port();
        AeLanHostOpen open;
        open.room_name = "Room";
        open.endpoint = "127.0.0.1:" + std::to_string(port_);
        open.password = "pw";
        open.display_name = "Host";
        ASSERT_EQ(ae_np_lan_host_open(open), 0);
        pump();
    }

    // Sends text from sock and pumps until a datagram beginning with want comes back; every
    // datagram of that pass is returned, the one waited for last.
    std::vector<std::string> exchange(const LanTestSocket &sock, const std::string &text, const std::string &want,
                                      int to_port = 0) {
        // to_port 0 means the room's own port; the proxy test passes the proxy's port instead.
        sock.send(to_port ? to_port : port_, text);
        std::vector<std::string> got;
        std::string hit;
        // got collects what came before the hit, and the drain below adds what came behind it. On
        // a timeout hit stays empty and the test goes on, so back() is then an empty string.
        EXPECT_TRUE(sock.wait_for(want, pump, &hit, &got)) << "no " << want << " after " << text.substr(0, 12);
        for (std::string &d : sock.drain()) got.push_back(d);
        got.push_back(hit);   // last: the datagram waited for
        return got;
    }

    // Sends text and pumps a few passes: what came back (nothing for a dropped datagram).
    std::vector<std::string> unanswered(const LanTestSocket &sock, const std::string &text) {
        // Text and PING leave from the same socket, so the host meets them in that order. The
        // result is everything that came before the PONG, including updates sent to this socket as
        // a peer.
        sock.send(port_, text);
        // The host reads what waits at each pass; a PING sent behind the text proves it was read.
        std::string pong;
        std::vector<std::string> got;
        sock.send(port_, "KVEL1 PING\n");
        EXPECT_TRUE(sock.wait_for("KVEL1 PONG", pump, &pong, &got));
        return got;
    }

    // line3 is the password or its proof. extra is the optional appendix with the guest's BIOS and
    // card lines and, at its end, the token line.
    static std::string join(const std::string &id, const std::string &name, const std::string &line3,
                            const std::string &extra = "") {
        return "KVEL3 JOIN\n" + id + "\n" + name + "\n" + line3 + "\n" + extra;
    }

    static int count(const std::vector<std::string> &v, const std::string &prefix) {
        return (int)std::count_if(v.begin(), v.end(), [&](const std::string &d) { return d.rfind(prefix, 0) == 0; });
    }

    // The seat token from a KVEL7 SEAT datagram, or "" if none is among them.
    static std::string token_of(const std::vector<std::string> &v) {
        for (const std::string &d : v)
            if (d.rfind("KVEL7 SEAT\n", 0) == 0) {
                // 11 is the length of "KVEL7 SEAT\n". With the id "g1" the next newline is at 13,
                // so the token starts at 14 and runs to the newline after it.
                const size_t a = d.find('\n', 11) + 1;
                return d.substr(a, d.find('\n', a) - a);
            }
        return "";
    }

    // Reads the state anew on each call, so a test sees what the host last wrote and not an older
    // copy.
    AeLanLobbyState room() {
        AeLanLobbyState s;
        EXPECT_TRUE(ae_np_lan_read_state(&s));
        return s;
    }

    LanTestRoom env_;
    int port_ = 0;
};

TEST_F(LanHost, PartFormJoinSeatsAndIsAnnouncedOnce) {
    LanTestSocket g;
    // One JOIN brings the update in the forms KVEL3, KVEL4 and KVEL5, and the seat's token with
    // them.
    std::vector<std::string> all = exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    EXPECT_EQ(count(all, "KVEL3 UPDATE\n"), 1);
    EXPECT_EQ(count(all, "KVEL4 UPDATE\n"), 1);
    EXPECT_EQ(token_of(all).size(), 32u);
    // Three pulses with the same text. Each gets its updates again, but the host must see that g1
    // is already seated and not announce it a second time.
    for (int pulse = 0; pulse < 3; ++pulse) {
        LanTestRoom::advance_ms(400);
        for (std::string &d : exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n")) all.push_back(d);
    }
    // Counted over all four JOINs. The two lines before the text of this chat message are empty.
    EXPECT_EQ(count(all, "KVEL5 CHAT\n\n\nAnn has joined.\n"), 1);
    EXPECT_EQ(room().seat_names[1], "Ann");
    EXPECT_EQ(room().seat_ids[1], "g1");
}

TEST_F(LanHost, WrongPasswordIsRefusedAndTheFileStaysByteEqual) {
    // Read before the JOIN, so that the comparison covers anything a refused guest might have left
    // in the room's file.
    const std::string before = psx_test_read_file(ae_np_lan_file());
    LanTestSocket g;
    const std::vector<std::string> got = exchange(g, join("g1", "Ann", "wrong"), "KVEL1 ERR\n");
    // 23 bytes are "KVEL1 ERR\n" (10) and "bad_password\n" (13).
    EXPECT_EQ(got.back().substr(0, 23), "KVEL1 ERR\nbad_password\n");
    EXPECT_EQ(count(got, "KVEL1 ERR\nbad_password\n"), 1);
    EXPECT_EQ(psx_test_read_file(ae_np_lan_file()), before);
    // An empty password is refused just like a wrong one and is not taken for a room without one.
    const std::vector<std::string> empty = exchange(g, join("g1", "Ann", ""), "KVEL1 ERR\n");
    EXPECT_EQ(empty.back(), "KVEL1 ERR\nbad_password\n");
}

// The host fills seat 0 and Ann seat 1. Bob's password is right, so the answer is about the seats:
// full.
TEST_F(LanHost, SecondGuestOfATwoSeatRoomFindsItFull) {
    LanTestSocket a, b;
    exchange(a, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    const std::vector<std::string> got = exchange(b, join("g2", "Bob", "pw"), "KVEL1 ERR\n");
    EXPECT_EQ(got.back(), "KVEL1 ERR\nfull\n");
}

TEST_F(LanHost, HostsOwnIdIsRefused) {
    LanTestSocket g;
    // An id may sit in the room only once. A JOIN with the host's id gets "full", and the name "X"
    // must not replace the host's in seat 0.
    const std::vector<std::string> got = exchange(g, join(ae_np_lan_local_player_id(), "X", "pw"), "KVEL1 ERR\n");
    EXPECT_EQ(got.back(), "KVEL1 ERR\nfull\n");
    EXPECT_EQ(room().seat_names[0], "Host");
}

// Skips the 7 bytes of "\nnonce:" and takes the 32 digits behind them. A PONG without a nonce
// gives "".
std::string nonce_of(const std::string &pong) {
    const size_t at = pong.find("\nnonce:");
    return at == std::string::npos ? "" : pong.substr(at + 7, 32);
}

// One proof is sent from two sockets at three stages: while the seat is held, after it was left,
// and 11 seconds later.
TEST_F(LanHost, ProvenJoinSeatsAndItsReplayIsRefusedLater) {
    LanTestSocket g, thief;
    const std::vector<std::string> pong = exchange(g, "KVEL1 PING\n", "KVEL1 PONG");
    const std::string nonce = nonce_of(pong.back());
    ASSERT_EQ(nonce.size(), 32u);
    // The proof covers the id too, so the JOIN has to name the same "g1" it was computed for.
    const std::string proven = join("g1", "Ann", ae_np_lan_join_proof(ae_np_lan_password_digest("pw"), nonce, "g1"));
    exchange(g, proven, "KVEL5 UPDATE\n");
    EXPECT_EQ(room().seat_ids[1], "g1");
    // The same proof from another address is not the seat's: the nonce is spent.
    EXPECT_EQ(exchange(thief, proven, "KVEL1 ERR\n").back(), "KVEL1 ERR\nbad_password\n");
    // The leaver gets no updates, so nothing arrives before the PONG.
    EXPECT_TRUE(unanswered(g, "KVEL3 LEAVE\ng1\n").empty()) << "the leaver is no peer any more";
    EXPECT_EQ(room().seat_ids[1], "");
    LanTestRoom::advance_ms(11000);
    // Read only now, so the thief's first refusal is not part of the difference below.
    const uint64_t refused = ae_np_lan_refused_joins();
    EXPECT_EQ(exchange(thief, proven, "KVEL1 ERR\n").back(), "KVEL1 ERR\nbad_password\n");
    // Even the address that used the proof first is refused now: its seat is gone and the nonce
    // does not serve twice. Both refusals are counted, hence + 2.
    EXPECT_EQ(exchange(g, proven, "KVEL1 ERR\n").back(), "KVEL1 ERR\nbad_password\n");
    EXPECT_EQ(ae_np_lan_refused_joins(), refused + 2);
    EXPECT_EQ(room().seat_ids[1], "");
}

TEST_F(LanHost, ProofWithAnotherPasswordIsRefused) {
    LanTestSocket g;
    const std::string nonce = nonce_of(exchange(g, "KVEL1 PING\n", "KVEL1 PONG").back());
    // Nonce and id are right and only the case of one letter differs, so the refusal can come only
    // from the password's digest.
    const std::string proof = ae_np_lan_join_proof(ae_np_lan_password_digest("pW"), nonce, "g1");
    EXPECT_EQ(exchange(g, join("g1", "Ann", proof), "KVEL1 ERR\n").back(), "KVEL1 ERR\nbad_password\n");
}

// Three kinds of JOIN for a seat that has a token: from its own address without the token, from a
// stranger, and from a new address with the token.
TEST_F(LanHost, TokenSeatTakesJoinsOnlyFromItsAddressOrWithItsToken) {
    LanTestSocket g;
    const std::string token = token_of(exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n"));
    ASSERT_EQ(token.size(), 32u);
    // Joins once more with the appendix before the file is read, so the comparison below is not
    // disturbed by a late change of the seat's records.
    exchange(g, join("g1", "Ann", "pw", "openbios\n1\n0\n0\n0\n\ntoken:" + token + "\n"), "KVEL5 UPDATE\n");
    const std::string file = psx_test_read_file(ae_np_lan_file());
    {
        LanTestSocket other;
        const uint64_t dropped = ae_np_lan_dropped_seat_joins();
        // A stranger naming a seated id gets no ERR even with the right password. The JOIN is
        // dropped and counted, and the file keeps its bytes, so the name "Mallory" never gets in.
        EXPECT_TRUE(unanswered(other, join("g1", "Mallory", "pw")).empty());
        EXPECT_EQ(ae_np_lan_dropped_seat_joins(), dropped + 1);
        EXPECT_EQ(psx_test_read_file(ae_np_lan_file()), file);
        // Its own address still needs no token.
        exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    }
    // After its socket reopened the guest comes from a new port with its token: the seat moves.
    LanTestSocket reopened;
    // The password line is empty: the token alone proves that the guest owns the seat.
    exchange(reopened, join("g1", "Ann", "", "openbios\n1\n0\n0\n0\n\ntoken:" + token + "\n"), "KVEL5 UPDATE\n");
    EXPECT_EQ(room().seat_ids[1], "g1");
    // Both sockets are emptied first, so that whatever arrives next was sent after the move.
    g.drain();
    reopened.drain();
    // A LEAVE for an id without a seat changes nothing but makes the host send its updates, which
    // shows where they go now.
    exchange(reopened, "KVEL3 LEAVE\nnobody\n", "KVEL3 UPDATE\n");
    EXPECT_TRUE(g.drain().empty()) << "updates still go to the old address";
}

// Pulses come all the time, so a JOIN that changes nothing must not write the room's file. Five of
// them leave the write counter where it was.
TEST_F(LanHost, UnchangedPulsesWriteNoFile) {
    LanTestSocket g;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    const uint64_t writes = ae_np_lan_file_writes();
    for (int pulse = 0; pulse < 5; ++pulse) {
        LanTestRoom::advance_ms(400);
        exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    }
    EXPECT_EQ(ae_np_lan_file_writes(), writes);
}

// The smallest order the tests need. Session id and checksum are 0 here, and
// ae_np_lan_host_start() fills in the session id.
AeLanStartOrder openbios_order() {
    AeLanStartOrder o{};
    o.bios_token = "openbios";
    return o;
}

// With no guest seated the start returns -1 and the room stays unstarted.
TEST_F(LanHost, OnlyTheHostSeatedCannotStart) {
    AeLanStartOrder o = openbios_order();
    EXPECT_EQ(ae_np_lan_host_start(&o), -1);
    EXPECT_FALSE(room().started);
}

TEST_F(LanHost, StartAfterTheLastSessionIdWrapsToOne) {
    LanTestSocket g;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    AeLanLobbyState s = room();
    // The largest 32-bit value; adding one would give 0. The new id must skip 0, because a guest
    // without an order also reads session 0.
    s.session_id = 4294967295u;
    ASSERT_TRUE(ae_np_lan_write_state(s));
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    EXPECT_EQ(o.session_id, 1u);
    EXPECT_EQ(room().session_id, 1u);
}

// A guest behind a proxy loses the first START. The host has no receipt for it, so the guest's
// next pulse has to bring the order again while the start window is open.
TEST_F(LanHost, LostStartIsSentAgainOnTheNextPulse) {
    LanTestSocket g;
    LanTestProxy proxy(port_);
    // Atomic, because the drop function may run on the proxy's own thread while the test reads the
    // count.
    std::atomic<int> starts{0};
    // The order of the conditions matters: the counter moves only for a START on its way down to
    // the guest. The first one is dropped; later ones are counted and let through.
    proxy.set_drop([&](bool up, const std::string &t) { return !up && t.rfind("KVEL1 START\n", 0) == 0 && ++starts == 1; });
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n", proxy.port());
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    std::string started_update;
    // No pump is passed, so this update was sent by the start call itself.
    ASSERT_TRUE(g.wait_for("KVEL3 UPDATE\n", nullptr, &started_update));
    // 13 bytes of head and 8 of numbers: 2 seats, then 0, started 1, session 2.
    EXPECT_EQ(started_update.substr(0, 21), "KVEL3 UPDATE\n2\n0\n1\n2\n");
    const uint64_t writes = ae_np_lan_file_writes();
    LanTestRoom::advance_ms(400);
    // Inside the window a pulse is answered with the order, not treated as a new JOIN, which would
    // set the room back to unstarted.
    const std::vector<std::string> again = exchange(g, join("g1", "Ann", "pw"), "KVEL1 START\n", proxy.port());
    // Session 2, the room's default delay 6, prediction 10 and rollback 1, the token, no active
    // card, and an empty checksum line.
    EXPECT_EQ(again.back(), "KVEL1 START\n2\n6\n10\n1\nopenbios\n0\n\n");
    // One START was dropped and one delivered; sending it again changed neither the room nor its
    // file.
    EXPECT_EQ(starts.load(), 2);
    EXPECT_TRUE(room().started);
    EXPECT_EQ(ae_np_lan_file_writes(), writes);
    // Past the window a pulse is an ordinary JOIN again: the room opens.
    LanTestRoom::advance_ms(2000);
    pump();
    EXPECT_FALSE(ae_np_lan_host_start_window_open());
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n", proxy.port());
    EXPECT_FALSE(room().started);
}

// With no word from the guest the window closes 600 ms after the start. The clock moves only when
// the test moves it, so both sides of the limit can be checked: open at 599, closed at 600.
TEST_F(LanHost, StartWindowEndsWhenTheGuestsFallSilent) {
    LanTestSocket g;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    LanTestRoom::advance_ms(599);
    EXPECT_TRUE(ae_np_lan_host_start_window_open());
    LanTestRoom::advance_ms(1);
    EXPECT_FALSE(ae_np_lan_host_start_window_open());
}

TEST_F(LanHost, GuestSeatedThroughTheFileGetsTheStartWhenItsPulseComes) {
    // Seats Ann by writing the room's state, so the host knows her id but has never had a datagram
    // from her.
    AeLanLobbyState r = room();
    r.seat_names[1] = "Ann";
    r.seat_ids[1] = "g1";
    ASSERT_TRUE(ae_np_lan_write_state(r));
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    // Its address is not known yet: the window waits for it, not for 600 ms of silence.
    LanTestRoom::advance_ms(1999);
    EXPECT_TRUE(ae_np_lan_host_start_window_open());
    LanTestSocket g;
    // Her first pulse tells the host her address, and the START goes there at once.
    const std::vector<std::string> got = exchange(g, join("g1", "Ann", "pw"), "KVEL1 START\n");
    EXPECT_EQ(got.back(), "KVEL1 START\n2\n6\n10\n1\nopenbios\n0\n\n");
    EXPECT_TRUE(room().started);
    // At 2000 ms the window ends whatever the guests did, although a pulse came a millisecond
    // earlier.
    LanTestRoom::advance_ms(1);
    EXPECT_FALSE(ae_np_lan_host_start_window_open());
}

TEST_F(LanHost, NewGuestDuringTheWindowOpensTheRoomAgain) {
    LanTestSocket g;
    AeLanLobbyState s = room();
    // A third seat, so that Bob can be admitted; in a two-seat room he would be told it is full.
    s.seat_count = 3;
    ASSERT_TRUE(ae_np_lan_write_state(s));
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    LanTestSocket late;
    const std::vector<std::string> got = exchange(late, join("g2", "Bob", "pw"), "KVEL3 UPDATE\n");
    // Three seats, then 0, started back at 0, and session 2, which stays: a newcomer cancels the
    // started state but does not take back the session id.
    EXPECT_EQ(got.back().substr(0, 21), "KVEL3 UPDATE\n3\n0\n0\n2\n");
    EXPECT_FALSE(room().started);
}

// The id is unknown, so no seat is cleared, yet the updates still go out. The token test above
// depends on this to make the host send.
TEST_F(LanHost, LeaveOfAnUnseatedIdStillSendsTheUpdates) {
    LanTestSocket g;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    exchange(g, "KVEL3 LEAVE\nnobody\n", "KVEL5 UPDATE\n");
    EXPECT_EQ(room().seat_ids[1], "g1");
}

// The id in a LEAVE is not enough: it must come from the address that holds the seat, or anybody
// could empty the seats of others.
TEST_F(LanHost, LeaveCountsOnlyFromTheSeatsAddress) {
    LanTestSocket g, other;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    EXPECT_TRUE(unanswered(other, "KVEL3 LEAVE\ng1\n").empty());
    EXPECT_EQ(room().seat_ids[1], "g1");
    EXPECT_TRUE(unanswered(g, "KVEL3 LEAVE\ng1\n").empty()) << "the leaver's address is forgotten first";
    EXPECT_EQ(room().seat_ids[1], "");
}

TEST_F(LanHost, BrowseIsAnsweredWithTheBeaconUntilTheStart) {
    LanTestSocket g;
    const std::vector<std::string> got = exchange(g, "KVEL1 BROWSE\n", "KVEL1 BEACON\n");
    // The lines after the endpoint begin with 1 player of 2 seats and end with delay 6, prediction
    // 10 and rollback 1, the same defaults a START carries.
    EXPECT_EQ(got.back(), "KVEL1 BEACON\nRoom\nPSX\n127.0.0.1:" + std::to_string(port_) + "\n1\n2\n1\n1\n6\n10\n1\n");
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    AeLanStartOrder o = openbios_order();
    ASSERT_EQ(ae_np_lan_host_start(&o), 0);
    // A new socket, because g is a peer by now and datagrams of the start may still be waiting on
    // it.
    LanTestSocket browser;
    EXPECT_TRUE(unanswered(browser, "KVEL1 BROWSE\n").empty());
}

// JOINs and a MEMCARD with missing lines, an unknown version, a leading zero byte and an overlong
// PING. Each must get no reply at all, not even an ERR. The zero-byte string needs its length of
// 12, or the constructor would stop at the first byte and make it empty.
TEST_F(LanHost, MalformedAndOversizedDatagramsGoUnanswered) {
    LanTestSocket g;
    for (const std::string &bad : {std::string("KVEL3 JOIN\ng1"), std::string("KVEL3 JOIN\ng1\nAnn"),
                                   std::string("KVEL1 JOIN\nAnn"), std::string("KVEL9 JOIN\ng1\nAnn\npw\n"),
                                   std::string("KVEL5 MEMCARD\ng1\n1"), std::string("\0KVEL1 PING\n", 12),
                                   "KVEL1 PING" + std::string(8438, 'x')})
        EXPECT_TRUE(unanswered(g, bad).empty()) << bad.size();
    // 10 + 8437 = 8447 bytes is the longest datagram still read; one more was dropped above. The
    // PONG also shows that a PING is known by its beginning, whatever follows.
    EXPECT_EQ(exchange(g, "KVEL1 PING" + std::string(8437, 'x'), "KVEL1 PONG").size(), 1u);
    EXPECT_EQ(room().seat_names[1], "");
}

TEST_F(LanHost, LeavingHostKicksItsGuestsAndRemovesTheFile) {
    LanTestSocket g;
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    // Clears away the updates of the join before the host leaves.
    g.drain();
    ae_np_lan_leave();
    std::string kick;
    // No pump here either: leaving sends the KICK before the host's socket goes.
    EXPECT_TRUE(g.wait_for("KVEL1 KICK\n", nullptr, &kick));
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
}

TEST_F(LanHost, JoinAppendixFillsTheSeatsRecords) {
    LanTestSocket g;
    // The appendix names the BIOS first and its checksum last. The 0 before the checksum is the
    // card's share flag.
    exchange(g, join("g1", "Ann", "pw", "scph1001\n1\n1\n1\n0\n1234abcd\n"), "KVEL5 UPDATE\n");
    EXPECT_EQ(ae_np_lan_slot_bios(1).present, 1);
    EXPECT_EQ(ae_np_lan_slot_bios(1).prefer_openbios, 0);
    EXPECT_EQ(ae_np_lan_slot_bios(1).can_scph1001, 1);
    EXPECT_EQ(ae_np_lan_slot_bios(1).retail_crc, 0x1234abcdu);
    EXPECT_EQ(ae_np_lan_slot_memcard(1).present, 1);
    EXPECT_EQ(ae_np_lan_slot_memcard(1).has_card, 1);
    EXPECT_EQ(ae_np_lan_slot_memcard(1).share, 0);
    // An unknown BIOS name makes the whole BIOS record absent, though the lines behind it are well
    // formed.
    exchange(g, join("g1", "Ann", "pw", "amiga\n1\n1\n1\n0\n1234abcd\n"), "KVEL5 UPDATE\n");
    EXPECT_EQ(ae_np_lan_slot_bios(1).present, 0);
    // A JOIN without the appendix clears the card record: the records follow the latest JOIN and
    // are not kept from earlier ones.
    exchange(g, join("g1", "Ann", "pw"), "KVEL5 UPDATE\n");
    EXPECT_EQ(ae_np_lan_slot_memcard(1).present, 0);
}

// The trace may show the first line of a datagram and its address, never the proof, the token or
// the player's name.
TEST_F(LanHost, TraceShowsFirstLinesOnly) {
    setenv("PSX_NET_LOBBY_TRACE", "1", 1);
    LanTestSocket g;
    const std::string nonce = nonce_of(exchange(g, "KVEL1 PING\n", "KVEL1 PONG").back());
    const std::string proof = ae_np_lan_join_proof(ae_np_lan_password_digest("pw"), nonce, "g1");
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> got = exchange(g, join("g1", "Ann", proof), "KVEL5 UPDATE\n");
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // The variable belongs to the whole process and would otherwise turn the trace on for later
    // tests.
    unsetenv("PSX_NET_LOBBY_TRACE");
    EXPECT_NE(trace.find("LAN trace: receive KVEL3 JOIN from 7f000001:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("LAN trace: send KVEL7 SEAT to 7f000001:"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("hmac:"), std::string::npos);
    // If no SEAT had come the token would be "", which find() reports at 0, so this check fails
    // then too and does not pass by accident.
    EXPECT_EQ(trace.find(token_of(got)), std::string::npos);
    EXPECT_EQ(trace.find("Ann"), std::string::npos);
}

}  // namespace
