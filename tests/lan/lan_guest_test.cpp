// The remote guest in this process against a host played by a responder thread on 127.0.0.1:
// the join's answers, the password's proof, the pulses and their token, and the host's
// updates, start orders and kicks, taken only from the host's own address.
#include <gtest/gtest.h>

#include "lan_lobby.h"
#include "psx_lobby.h"
#include "lan_test_util.h"

namespace {

// Thirty-two hex digits. The responder puts them in its PONG, and the password test computes the
// expected proof from the same value.
const std::string kNonce = "0123456789abcdef0123456789abcdef";

// An update with the host in seat 0 and this process's own id in seat 1, which is what makes a
// join succeed. Version 5 adds one line before the seats and seven numbers after each name; a
// version other than 5 gives the shorter KVEL3 form.
std::string seated_update(int version = 3) {
    const std::string me = ae_np_lan_local_player_id();
    if (version == 5) return "KVEL5 UPDATE\n2\n0\n0\n1\n0\nhostid\nHost\n0\n1\n1\n0\n0\n0\n0\n" + me + "\nAnn\n0\n1\n1\n0\n0\n0\n0\n";
    return "KVEL3 UPDATE\n2\n0\n0\n1\nhostid\nHost\n" + me + "\nAnn\n";
}

// A host that answers PING (with or without a nonce) and JOIN with the given answer.
std::function<std::vector<std::string>(const std::string &)> host_answering(const std::string &join_answer,
                                                                           bool nonce = true) {
    // Captured by value, because the returned function is called after host_answering's arguments
    // are gone.
    return [=](const std::string &t) -> std::vector<std::string> {
        // rfind(x, 0) == 0 is a prefix test: the search may only match at position 0. An empty
        // join_answer leaves a JOIN without a reply, while PING is still answered.
        if (t.rfind("KVEL1 PING", 0) == 0) return {nonce ? "KVEL1 PONG\nnonce:" + kNonce + "\n" : "KVEL1 PONG\n"};
        if (t.rfind("KVEL3 JOIN\n", 0) == 0 && !join_answer.empty()) return {join_answer};
        return {};
    };
}

std::string line(const std::string &text, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// gtest builds a new fixture for each test, so env_ is set up and taken down around each one.
class LanGuest : public ::testing::Test {
protected:
    // The ASSERTs end only this helper, not the test that called it. After a failed join the test
    // body runs on and reports further failures, so the first one is the one to read.
    void join_ok(LanTestResponder &host, const std::string &password = "pw-secret") {
        ASSERT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), password, "Ann"), 0);
        ASSERT_EQ(ae_np_lan_role(), AE_LAN_REMOTE_GUEST);
    }
    // Runs pump passes until pred holds (at most a minute).
    bool pump_until(const std::function<bool()> &pred) {
        // The pump comes before the check, so at least one pass runs even if pred holds already.
        // Each failed pass sleeps for at least a millisecond, which gives the responder's thread
        // time to send.
        for (int i = 0; i < 60000; ++i) {
            ae_np_lan_udp_pump();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    LanTestRoom env_;
};

// -3 is the code for a host that gave no usable answer. An endpoint with a name in place of a
// dotted address gets the same code, and no role is taken.
TEST_F(LanGuest, SilentPortIsNotReachable) {
    EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(lan_free_port()), "", "Ann"), -3);
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
    EXPECT_EQ(ae_np_lan_guest_join("localhost:7777", "", "Ann"), -3);
}

// Two refusals in words and one by omission. bad_password gives -2 and full gives -1; the third
// case is a well-formed update that the join must still count as a refusal.
TEST_F(LanGuest, HostsRefusalsGiveTheirCodes) {
    {
        LanTestResponder host(host_answering("KVEL1 ERR\nbad_password\n"));
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "x", "Ann"), -2);
    }
    {
        LanTestResponder host(host_answering("KVEL1 ERR\nfull\n"));
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "x", "Ann"), -1);
    }
    {
        // Seat 1 belongs to "someone", and the local id is in neither seat. The join therefore
        // ends as for a full room, with -1.
        LanTestResponder host(host_answering("KVEL3 UPDATE\n2\n0\n0\n1\nhostid\nHost\nsomeone\nBob\n"));
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "x", "Ann"), -1);
    }
    // A refused join must leave nothing behind: no role, and a local port that reads 0.
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
    EXPECT_EQ(ae_np_lan_udp_local_port(), 0);
}

TEST_F(LanGuest, AnswersLongerThanTheJoinsBuffersAreNotRead) {
    {
        // The probe reads 63 bytes: a longer PONG is no answer.
        LanTestResponder host([](const std::string &t) -> std::vector<std::string> {
            // "KVEL1 PONG\n" is 11 bytes, so 53 more make 64, just one over the limit. The join
            // then ends as with a silent host.
            if (t.rfind("KVEL1 PING", 0) == 0) return {"KVEL1 PONG\n" + std::string(53, 'x')};
            return {};
        });
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "", "Ann"), -3);
    }
    const std::string me = ae_np_lan_local_player_id();
    const std::string head = "KVEL3 UPDATE\n2\n0\n0\n1\nhostid\nHost\n" + me + "\n";
    // The guest's name is padded until the whole update is exactly 2559 bytes, the longest answer
    // the join accepts. The padding depends on head.size() because the length of the local id is
    // part of it.
    const std::string fits = head + std::string(2559 - head.size(), 'a');
    {
        // One byte more, 2560 in all, and the answer counts as none: -3, not the -1 of an update
        // without the guest.
        LanTestResponder host(host_answering(fits + "a"));
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "", "Ann"), -3);
    }
    // The same update at its full 2559 bytes seats the guest, so the refusal above is due to
    // length and not to the long name.
    LanTestResponder host(host_answering(fits));
    EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "", "Ann"), 0);
}

// A KVEL1 UPDATE has no ids, so the guest can find itself only by its display name. The line after
// the two names is the host's seat, and the guest gets the other one.
TEST_F(LanGuest, OldestHostsAnswerSeatsByName) {
    {
        // Host seat 1 puts "Host" in seat_names[1] and leaves slot 0 to Ann.
        LanTestResponder host(host_answering("KVEL1 UPDATE\nHost\nAnn\n1\n0"));
        EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "", "Ann"), 0);
        EXPECT_EQ(ae_np_lan_my_slot(), 0);
        AeLanLobbyState s;
        ASSERT_TRUE(ae_np_lan_read_state(&s));
        EXPECT_EQ(s.seat_names[1], "Host");
        // Leaves the first room so that the second join starts without a role.
        ae_np_lan_leave();
    }
    // The guest's name here is Bob, so Ann is not seated and the join fails with -1.
    LanTestResponder host(host_answering("KVEL1 UPDATE\nHost\nBob\n0\n0"));
    EXPECT_EQ(ae_np_lan_guest_join("127.0.0.1:" + std::to_string(host.port()), "", "Ann"), -1);
}

// Follows the password and the token through real traffic: join, SEAT datagram, then two pulses. A
// pulse is the same KVEL3 JOIN sent again, which is why one loop can check them all.
TEST_F(LanGuest, PasswordTravelsOnlyAsAProofAndPulsesCarryTheToken) {
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    EXPECT_EQ(ae_np_lan_my_slot(), 1);
    const std::string me = ae_np_lan_local_player_id();
    // The proof is computed from the password's digest, the nonce of the PONG and the player's id.
    // With all three known here, the expected text can be compared exactly.
    const std::string proof = ae_np_lan_join_proof(ae_np_lan_password_digest("pw-secret"), kNonce, me);
    // The token reaches the guest in a datagram of its own, after the join has already returned.
    host.send("KVEL7 SEAT\n" + me + "\nfedcba9876543210fedcba9876543210\n");
    std::string pulse;
    // Each pass moves the test clock 400 ms and pumps, so that a pulse falls due without real
    // waiting. The first pulse is not checked for the token, as it may have left before the SEAT
    // datagram was read.
    ASSERT_TRUE(host.wait_for("KVEL3 JOIN\n", [&] {
        LanTestRoom::advance_ms(400);
        ae_np_lan_udp_pump();
    }, nullptr));
    // The second pulse is kept, and it must carry the token.
    ASSERT_TRUE(host.wait_for("KVEL3 JOIN\n", [&] {
        LanTestRoom::advance_ms(400);
        ae_np_lan_udp_pump();
    }, &pulse));
    int joins = 0;
    for (const std::string &d : host.seen()) {
        // Checked on each datagram the host saw, not only on the JOINs: the password's text may
        // appear in none of them.
        EXPECT_EQ(d.find("pw-secret"), std::string::npos) << d;
        if (d.rfind("KVEL3 JOIN\n", 0) != 0) continue;
        ++joins;
        EXPECT_EQ(line(d, 1), me);
        // The pulses repeat the proof of the first JOIN, made with the same nonce.
        EXPECT_EQ(line(d, 3), proof);
    }
    // The join itself and the two pulses waited for; more passes may have sent more.
    EXPECT_GE(joins, 3);
    EXPECT_NE(pulse.find("\ntoken:fedcba9876543210fedcba9876543210\n"), std::string::npos) << pulse;
}

TEST_F(LanGuest, HostWithoutNonceGetsThePlainPassword) {
    LanTestResponder host(host_answering(seated_update(), false));
    join_ok(host, "plain");
    int joins = 0;
    for (const std::string &d : host.seen())
        if (d.rfind("KVEL3 JOIN\n", 0) == 0) {
            EXPECT_EQ(line(d, 3), "plain");
            ++joins;
        }
    // The guest is not pumped after the join and the clock stands still, so the join's own
    // datagram is the only one.
    EXPECT_EQ(joins, 1);
}

// An update is also how a guest learns that it lost its seat. This one has "other" in seat 1, and
// the guest must clear its role, slot and port by itself, without a KICK.
TEST_F(LanGuest, UpdateWithoutTheLocalIdDropsTheGuest) {
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    host.send("KVEL5 UPDATE\n2\n0\n0\n1\n0\nhostid\nHost\n0\n1\n1\n0\n0\n0\n0\nother\nBob\n0\n1\n1\n0\n0\n0\n0\n");
    EXPECT_TRUE(pump_until([] { return ae_np_lan_role() == AE_LAN_NONE; }));
    EXPECT_EQ(ae_np_lan_my_slot(), -1);
    EXPECT_EQ(ae_np_lan_udp_local_port(), 0);
}

TEST_F(LanGuest, CardOfferGoesToAHostThatHasNone) {
    // Set before the join, so the offer is already there when the host's records arrive.
    AeLanLocalOffer offer{};
    offer.card_present = 1;
    offer.has_card = 1;
    offer.share = 1;
    ae_np_lan_set_local_offer(offer);
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    // The join was answered with the version 3 form, which has no numbers after the names. The
    // version 5 update brings the seats' records, and the guest answers it with its offer.
    host.send(seated_update(5));
    std::string memcard;
    ASSERT_TRUE(host.wait_for("KVEL5 MEMCARD\n", [] { ae_np_lan_udp_pump(); }, &memcard));
    // Two flags follow the id, although the local offer has three fields.
    EXPECT_EQ(memcard, "KVEL5 MEMCARD\n" + std::string(ae_np_lan_local_player_id()) + "\n1\n1\n");
}

TEST_F(LanGuest, StartOrderIsTaken) {
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    // The lines in order: session 9, input delay 3, prediction 4, rollback 0, BIOS token, card
    // active 1, and the BIOS checksum in hex without a prefix.
    host.send("KVEL1 START\n9\n3\n4\n0\nscph1001\n1\n1234abcd\n");
    EXPECT_TRUE(pump_until([] { return ae_np_lan_guest_start_order().session_id == 9; }));
    const AeLanStartOrder &o = ae_np_lan_guest_start_order();
    EXPECT_EQ(o.bios_token, "scph1001");
    EXPECT_EQ(o.bios_crc, 0x1234abcdu);
    EXPECT_EQ(o.memcard_active, 1);
    // The order also overwrites the guest's match settings, so both sides play with the host's
    // numbers.
    EXPECT_EQ(ae_np_lan_match_settings().input_delay, 3);
    EXPECT_EQ(ae_np_lan_match_settings().input_prediction, 4);
    EXPECT_EQ(ae_np_lan_match_settings().rollback, 0);
    AeLanLobbyState s;
    ASSERT_TRUE(ae_np_lan_read_state(&s));
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.session_id, 9u);
    // An empty token line is read as "openbios", and the checksum is then 0 even though the
    // datagram carries 1234abcd.
    host.send("KVEL1 START\n10\n3\n4\n0\n\n0\n1234abcd\n");
    EXPECT_TRUE(pump_until([] { return ae_np_lan_guest_start_order().session_id == 10; }));
    EXPECT_EQ(ae_np_lan_guest_start_order().bios_token, "openbios");
    EXPECT_EQ(ae_np_lan_guest_start_order().bios_crc, 0u);
}

TEST_F(LanGuest, OnlyTheHostsAddressIsHeardEvenForAKick) {
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    LanTestSocket stranger;
    stranger.send(ae_np_lan_udp_local_port(), "KVEL1 KICK\n");
    // The host's own datagram behind it shows the stranger's was read and ignored.
    host.send("KVEL1 START\n9\n3\n4\n0\nopenbios\n0\n\n");
    EXPECT_TRUE(pump_until([] { return ae_np_lan_guest_start_order().session_id == 9; }));
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_REMOTE_GUEST);
    // The same text from the host's port does end the room, and the room's state can no longer be
    // read.
    host.send("KVEL1 KICK\n");
    EXPECT_TRUE(pump_until([] { return ae_np_lan_role() == AE_LAN_NONE; }));
    AeLanLobbyState s;
    EXPECT_FALSE(ae_np_lan_read_state(&s));
}

TEST_F(LanGuest, LeavingSendsLeaveWithTheId) {
    LanTestResponder host(host_answering(seated_update()));
    join_ok(host);
    std::string leave;
    bool left = false;
    ASSERT_TRUE(host.wait_for("KVEL3 LEAVE\n", [&] {
        // wait_for may call this on each pass; the flag makes sure the guest leaves only once.
        if (!left) ae_np_lan_leave(), left = true;
    }, &leave));
    EXPECT_EQ(leave, "KVEL3 LEAVE\n" + std::string(ae_np_lan_local_player_id()) + "\n");
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
}

// Port 7 plays the host below and port 8 a stranger. No socket is opened on either.
sockaddr_in host_addr(int port) { return lan_loopback(port); }

// With the match options exchange on, "KVEL6 START" carries the options, whose session BIOS
// wins over the token line; with it off the same datagram changes nothing.
TEST(LanGuestOptions, OptionsStartNamesTheSessionBios) {
    LanTestRoom env;
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.input_delay = 4;
    caps.input_prediction = 8;
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "scph1001");
    caps.session_bios_crc = 0x1234abcd;
    char json[4096];
    ASSERT_EQ(psx_lobby_encode_match_caps(json, sizeof json, &caps), 1);
    // Session 5, delay 4, prediction 8, rollback 1, then the token line "openbios", a 0 and the
    // options as JSON. The token line and the JSON name different BIOSes on purpose, to show which
    // one wins.
    const std::string start = std::string("KVEL6 START\n5\n4\n8\n1\nopenbios\n0\n") + json;
    ae_np_lan_set_remote_guest_for_test("127.0.0.1:7", 1);
    ae_np_lan_receive(start.data(), start.size(), host_addr(7));
    EXPECT_EQ(ae_np_lan_guest_start_order().session_id, 0u) << "negotiation off: ignored";
    AeLanMatchSettings settings;
    settings.content_negotiation = 1;
    ae_np_lan_set_match_settings(settings);
    ae_np_lan_receive(start.data(), start.size(), host_addr(8));
    EXPECT_EQ(ae_np_lan_guest_start_order().session_id, 0u) << "not from the host";
    ae_np_lan_receive(start.data(), start.size(), host_addr(7));
    const AeLanStartOrder &o = ae_np_lan_guest_start_order();
    EXPECT_EQ(o.session_id, 5u);
    // Token and checksum both come from the JSON's session BIOS, not from the "openbios" line.
    EXPECT_EQ(o.bios_token, "scph1001");
    EXPECT_EQ(o.bios_crc, 0x1234abcdu);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_TRUE(room.started);
    // The room keeps the options text exactly as it came.
    EXPECT_EQ(room.match_caps_json, json);
}

}  // namespace
