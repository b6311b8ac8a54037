// Back to the room for a rematch: a LAN host's room is open again (its file's started line "0")
// and answers on the room's port once more; online without a room only the local launch state
// is forgotten and the test's lobby server reads nothing, in a room it reads the player not ready.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"
#include "psx_test_tempdir.h"

namespace {

// The line of the room file at index (0 = the first).
std::string file_line(int index) {
    // The file is read afresh on each call, so a test sees what the last step wrote. Index 5 takes
    // six reads and gives the sixth line.
    std::istringstream in(psx_test_read_file(ae_np_lan_file()));
    std::string line;
    for (int i = 0; i <= index && std::getline(in, line); ++i) {
    }
    return line;
}

// The launch state and the session BIOS token are process-wide, so both are reset before and after
// each test. The destructor leaves the room first, while the state still describes it. As a
// member, env_ is built before the constructor's body and destroyed after the destructor's, so
// both bodies run inside the test room.
class Rematch : public ::testing::Test {
protected:
    Rematch() {
        ae_np_reset_for_test();
        ae_np_set_session_bios_token(nullptr, 0);
    }
    ~Rematch() override {
        ae_np_leave(nullptr);
        ae_np_reset_for_test();
        ae_np_set_session_bios_token(nullptr, 0);
    }
    LanTestRoom env_;
};

TEST_F(Rematch, ALanHostsRoomIsOpenAgainOnItsPort) {
    const int port = lan_free_port();
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", port);
    ASSERT_EQ(ae_np_create(nullptr, "", endpoint, nullptr, nullptr, 1, 0), 0);
    // Seats a guest without a second process: the room file is read, seat 1 is filled in and
    // everything is written back, which keeps the host's own fields.
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    room.seat_names[1] = "Ann";
    room.seat_ids[1] = "guest-id";
    ASSERT_TRUE(ae_np_lan_write_state(room));
    ASSERT_EQ(ae_np_request_start(nullptr, nullptr), 0);
    LanTestRoom::advance_ms(2000);   // the start order's window for the guests' pulses
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    ASSERT_EQ(file_line(5), "1") << "started";
    // Port 0 means the lobby socket is closed. This is the baseline that makes the reopening below
    // meaningful.
    ASSERT_EQ(ae_np_lan_udp_local_port(), 0) << "the match took the port";

    ae_np_prepare_lobby_rematch();
    // Checked before anything is pumped, so the reopening has to happen inside the return itself.
    EXPECT_EQ(ae_np_lan_udp_local_port(), port) << "open again before the next pump";
    EXPECT_EQ(file_line(5), "0");
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
    EXPECT_STREQ(ae_np_session_bios(), "");
    EXPECT_EQ(ae_np_is_host(nullptr), 1) << "the mode stays";
    LanTestSocket peer;
    std::string pong;
    // The step pumps before it sends, so a ping is read by the pump of a later turn. The reply
    // shows that the port is served again and not just bound.
    ASSERT_TRUE(peer.wait_for("KVEL1 PONG", [&] {
        ae_np_pump(nullptr);
        peer.send(port, "KVEL1 PING\n");
    }, &pong));
    EXPECT_EQ(ae_np_lan_udp_local_port(), port);
}

TEST_F(Rematch, ARemoteGuestAnnouncesItselfAtItsFirstPump) {
    LanTestSocket host;
    ae_np_lan_set_remote_guest_for_test("127.0.0.1:" + std::to_string(host.port()), 1);
    std::string join;
    ASSERT_TRUE(host.wait_for("KVEL3 JOIN\n", [] { ae_np_pump(nullptr); }, &join));
    // Removes announcements still waiting in the socket; a leftover one would satisfy the second
    // wait without a new one being sent.
    host.drain();

    ae_np_prepare_lobby_rematch();
    // The test clock has not moved, so a repeat on a timer would not be due yet. The announcement
    // has to come from the return making the guest due at once.
    ae_np_pump(nullptr);   // one pump, on the clock of the last announcement
    std::string again;
    // The step is empty, so nothing more is pumped and the message can come from nowhere but the
    // single pump above. It must equal the first one in full.
    ASSERT_TRUE(host.wait_for("KVEL3 JOIN\n", [] {}, &again));
    EXPECT_EQ(again, join);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 1) << "the mode stays";
}

TEST_F(Rematch, OnlineWithoutARoomOnlyTheLocalStateIsForgotten) {
    // Gives the return something to forget; without a token the empty-string check below would
    // prove nothing.
    ae_np_set_session_bios_token("openbios", 0);
    ae_np_prepare_lobby_rematch();
    EXPECT_STREQ(ae_np_session_bios(), "");
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_connected(), 0);
}

// Connected to the test's lobby server.
class RematchOnline : public Rematch {
protected:
    // This body runs before server_ is destroyed and before the base destructor, so the client
    // disconnects while its server still exists. The identity and the disc fingerprint are
    // process-wide and are cleared for the next test.
    ~RematchOnline() override {
        psx_lobby_disconnect();
        psx_lobby_set_game_identity(nullptr, nullptr);
        psx_lobby_set_disc_fp(nullptr);
    }
    // Hands the text straight to the client's message handler, without a socket or a pump, so its
    // effect can be checked on the next line.
    static void feed(const std::string &text) { handle_server_json(text.data(), text.size()); }
    // Every frame the client sent so far, up to a marker (a cancel, which changes no state).
    std::string sent_so_far() {
        // Frames arrive in the order they were sent, so once the cancel is read, whatever was sent
        // earlier has been collected. The cancel is left out of the result. An empty payload ends
        // the loop too, so a read without a frame cannot keep it spinning.
        psx_lobby_automatch_cancel();
        std::string all;
        for (;;) {
            const std::string f = server_.read_frame().payload;
            if (f.empty() || f.find(R"("op":"automatch_cancel")") != std::string::npos) return all;
            all += f + "\n";
        }
    }
    // The client counts as connected before the upgrade response is sent, so the two states are
    // awaited in turn. A fatal assertion leaves just this function, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    void connect() {
        ASSERT_EQ(psx_lobby_connect(server_.url().c_str()), 0);
        ASSERT_TRUE(server_.accept_client());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        server_.send_bytes(server_.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
    }
    RawLobbyServer server_;
};

TEST_F(RematchOnline, WithoutARoomNothingIsSent) {
    ASSERT_NO_FATAL_FAILURE(connect());
    ae_np_set_session_bios_token("openbios", 0);
    ae_np_prepare_lobby_rematch();
    EXPECT_STREQ(ae_np_session_bios(), "");
    EXPECT_EQ(lc_rec().outbox_count, 0);
    // The join serves as a probe: had the return sent a frame, the server would read that one
    // first.
    ASSERT_EQ(psx_lobby_join("L1", nullptr, nullptr), 0);
    EXPECT_NE(server_.read_frame().payload.find(R"("op":"join")"), std::string::npos)
        << "the first frame after the return is the join that followed it";
}

TEST_F(RematchOnline, InARoomThePlayerIsNoLongerReady) {
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::string created = R"({"op":"created","lobby_id":"L1","host_endpoint":"127.0.0.1:7777"})";
    // The server's reply alone puts the client in room L1; no create request is sent beforehand.
    handle_server_json(created.data(), created.size());
    ASSERT_EQ(psx_lobby_in_lobby(), 1);
    ae_np_prepare_lobby_rematch();
    const std::string sent = server_.read_frame().payload;
    EXPECT_NE(sent.find(R"({"op":"set_ready","ready":false)"), std::string::npos) << sent;
}

// A room automatch made has no host to rematch with: it is left; a room the players made stays.
TEST_F(RematchOnline, AnAutomatchRoomIsLeftAndAPlainOneKept) {
    psx_lobby_set_game_identity("Skarnwell", "1.2");
    psx_lobby_set_disc_fp(std::string(64, 'a').c_str());
    ASSERT_NO_FATAL_FAILURE(connect());
    // Rulesets, queue, queued, found, accept and joined follow in the order of a real match, which
    // is what makes the joined room count as automatch's. The check on psx_lobby_automatch_room
    // confirms it before the leaving is tested.
    feed(R"({"op":"automatch_rulesets_ok","rulesets":[{"id":"duel","label":"Duel","max_slots":2}]})");
    ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, nullptr), 0);
    feed(R"({"op":"automatch_queued","ticket_id":"t1","titles":[{"pool":3}]})");
    feed(R"({"op":"automatch_found","match_id":"m7","opponent":{"handle":"Bo","country":"SE"},"ruleset_id":"duel",)"
         R"("est_rtt_ms":40,"accept_secs":15})");
    ASSERT_EQ(psx_lobby_automatch_accept(1), 0);
    feed(R"({"op":"joined","lobby_id":"auto-m7","host_player_id":"p2"})");
    ASSERT_EQ(psx_lobby_automatch_room(), 1);
    // Takes the frames of the queueing and the acceptance out of the way, so the next reading
    // starts with what the leaving sends.
    sent_so_far();
    testing::internal::CaptureStderr();
    ae_np_leave_automatch_room();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: leaving the automatch room (no host to rematch with)\n"), std::string::npos) << err;
    EXPECT_NE(sent_so_far().find(R"("op":"leave")"), std::string::npos);

    // This join follows no accepted offer, so the same op now gives a plain room.
    feed(R"({"op":"joined","lobby_id":"L2","host_player_id":"p2"})");
    ASSERT_EQ(psx_lobby_automatch_room(), 0);
    testing::internal::CaptureStderr();
    ae_np_leave_automatch_room();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The absence is conclusive because the marker is sent after the call: a leave would have been
    // read before it.
    EXPECT_EQ(sent_so_far().find(R"("op":"leave")"), std::string::npos) << "the players' own room stays";
}

}  // namespace
