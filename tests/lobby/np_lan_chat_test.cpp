// The chat services in a LAN room: a host's lines kept in its ring and sent to its guests, a
// guest's line sent to its host only and the host's relay kept, the records copied from the ring,
// and a new room starting with an empty ring whether or not the chat was read in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"

namespace {

class LanChatServices : public ::testing::Test {
protected:
    // The services are free functions whose state outlives a fixture object, so it is reset both
    // before and after each test. The destructor leaves the room first.
    LanChatServices() { ae_np_reset_for_test(); }
    ~LanChatServices() override {
        ae_np_leave(nullptr);
        ae_np_reset_for_test();
    }

    // A LAN room hosted through the services on a free port of 127.0.0.1: its port.
    int create() {
        // The test's guest sockets send to this port, which is why it is returned.
        const int port = lan_free_port();
        char endpoint[96];
        std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", port);
        EXPECT_EQ(ae_np_create(nullptr, "Den", endpoint, nullptr, nullptr, 1, 0), 0);
        return port;
    }

    // A refused index is recorded as a failure, with the index in its message, and the zeroed
    // message is returned so the test can go on.
    ZorvekLauncherCNetplayChatMessage line(int index) {
        ZorvekLauncherCNetplayChatMessage m{};
        EXPECT_EQ(ae_np_chat_get(nullptr, index, &m), 1) << index;
        return m;
    }

    // Pumps until the services hold want lines (at most a minute).
    bool pump_until_count(int want) {
        const auto t0 = std::chrono::steady_clock::now();
        while (ae_np_chat_count(nullptr) < want) {
            if (lan_minute_passed(t0)) return false;
            ae_np_pump(nullptr);
        }
        return true;
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so it covers both resets and the leave between them.
    LanTestRoom env_;
};

TEST_F(LanChatServices, AHostKeepsItsLineSendsItAndRelaysAGuestsLine) {
    const int port = create();
    LanTestSocket guest;
    // The join carries the id and the name. The later chat request has the id alone, so the name
    // on the relayed line has to come from here.
    guest.send(port, "KVEL3 JOIN\nguest-id\nAnn\n\nscph1001\n1\n1\n1\n1\n\n");
    std::string update;
    // The host handles the join only when it is pumped, so the wait pumps it until the update
    // arrives.
    ASSERT_TRUE(guest.wait_for("KVEL5 UPDATE\n", [] { ae_np_pump(nullptr); }, &update));
    guest.drain();
    ASSERT_EQ(ae_np_chat_count(nullptr), 1) << "the join's announcement";
    const ZorvekLauncherCNetplayChatMessage joined = line(0);
    // 1 sets an announcement apart from a typed line, which has 0.
    EXPECT_EQ(joined.word, 1);
    EXPECT_EQ(joined.is_local, 0);

    // A newline ends a field in these messages, so one inside the text would split it; it becomes
    // a space and "a\nb" travels as "a b".
    ASSERT_EQ(ae_np_chat_send(nullptr, "a\nb"), 0);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    ASSERT_FALSE(room.seat_names[0].empty());
    const std::string host_id = ae_np_lan_local_player_id();
    std::string chat;
    // The callback pumps nothing: the line must already have been sent by the chat_send call.
    ASSERT_TRUE(guest.wait_for("KVEL5 CHAT\n", [] {}, &chat));
    EXPECT_EQ(chat, "KVEL5 CHAT\n" + host_id + "\n" + room.seat_names[0] + "\na b\n");
    ASSERT_EQ(ae_np_chat_count(nullptr), 2);
    const ZorvekLauncherCNetplayChatMessage own = line(1);
    EXPECT_STREQ(own.text, "a b");
    EXPECT_EQ(std::string(own.sender), room.seat_names[0]);
    EXPECT_EQ(own.is_local, 1);
    EXPECT_EQ(own.word, 0);
    EXPECT_STREQ(own.extra, "") << "a LAN line has no message id";
    EXPECT_STREQ(own.account_id, "");
    // The announcement takes a number too, so the host's first own line comes directly after it.
    EXPECT_EQ(own.sequence, joined.sequence + 1);

    guest.send(port, "KVEL5 CHATREQ\nguest-id\nhi there\n");
    ASSERT_TRUE(pump_until_count(3));
    const ZorvekLauncherCNetplayChatMessage relayed = line(2);
    EXPECT_STREQ(relayed.text, "hi there");
    EXPECT_STREQ(relayed.sender, "Ann");
    EXPECT_EQ(relayed.is_local, 0);
    // With three lines held, index 3 is the first past the end. A negative index and a null target
    // also give 0.
    ZorvekLauncherCNetplayChatMessage none{};
    EXPECT_EQ(ae_np_chat_get(nullptr, 3, &none), 0);
    EXPECT_EQ(ae_np_chat_get(nullptr, -1, &none), 0);
    EXPECT_EQ(ae_np_chat_get(nullptr, 0, nullptr), 0);
}

struct RefusedCase {
    const char *name;
    const char *text;
};
// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LanChatRefused : public LanChatServices, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LanChatRefused, NothingIsKept) {
    create();
    EXPECT_EQ(ae_np_chat_send(nullptr, GetParam().text), -1);
    EXPECT_EQ(ae_np_chat_count(nullptr), 0);
}

// A text of nothing but control characters is refused just like an empty or null one.
INSTANTIATE_TEST_SUITE_P(Texts, LanChatRefused,
                         ::testing::Values(RefusedCase{"Empty", ""}, RefusedCase{"Null", nullptr},
                                           RefusedCase{"OnlyControls", "\x01\x02\t\x1b"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Whether the launcher read the chat while it was out of a room.
class LanChatNewRoom : public LanChatServices, public ::testing::WithParamInterface<bool> {};

TEST_P(LanChatNewRoom, StartsWithAnEmptyRing) {
    create();
    ASSERT_EQ(ae_np_chat_send(nullptr, "one"), 0);
    ASSERT_EQ(ae_np_chat_send(nullptr, "two"), 0);
    ASSERT_EQ(ae_np_chat_count(nullptr), 2);
    // Read before leaving, because the old room's lines can no longer be fetched afterwards.
    const int32_t last = line(1).sequence;
    ae_np_leave(nullptr);
    // In the other run nothing reads the chat between the two rooms, so the emptying cannot depend
    // on such a read.
    if (GetParam()) { EXPECT_EQ(ae_np_chat_count(nullptr), 0); }
    create();
    EXPECT_EQ(ae_np_chat_count(nullptr), 0);
    EXPECT_EQ(ae_np_lan_chat_count(), 0);
    ASSERT_EQ(ae_np_chat_send(nullptr, "three"), 0);
    ASSERT_EQ(ae_np_chat_count(nullptr), 1);
    const ZorvekLauncherCNetplayChatMessage first = line(0);
    EXPECT_STREQ(first.text, "three");
    EXPECT_GT(first.sequence, last) << "a new room's numbers follow the old room's";
    // The sequence the launcher sees is the number the LAN ring itself gives the line.
    EXPECT_EQ((uint64_t)first.sequence, ae_np_lan_chat_number(0));
}

INSTANTIATE_TEST_SUITE_P(Reads, LanChatNewRoom, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "ReadBetween" : "NotRead"); });

TEST_F(LanChatServices, ARemoteGuestsLineGoesToItsHostOnlyAndTheRelayIsKept) {
    LanTestSocket host;
    // Makes this process the guest of a host played by the test's own socket.
    ae_np_lan_set_remote_guest_for_test("127.0.0.1:" + std::to_string(host.port()), 1);
    ae_np_sync_lan_flags();
    EXPECT_EQ(ae_np_chat_send(nullptr, "hi"), -1) << "no socket yet";
    std::string pulse;
    ASSERT_TRUE(host.wait_for("KVEL", [] { ae_np_pump(nullptr); }, &pulse)) << "the guest's socket opens";
    host.drain();

    // Carriage return and newline each become a space, hence the two spaces in "hi  you".
    ASSERT_EQ(ae_np_chat_send(nullptr, "hi\r\nyou"), 0);
    std::string req;
    ASSERT_TRUE(host.wait_for("KVEL5 CHATREQ\n", [] {}, &req));
    EXPECT_EQ(req, std::string("KVEL5 CHATREQ\n") + ae_np_lan_local_player_id() + "\nhi  you\n");
    EXPECT_EQ(ae_np_chat_count(nullptr), 0) << "a guest sees its line when the host relays it";

    // The fake host needs the guest's own port to answer; 0 would mean that no socket is open.
    const int guest_port = ae_np_lan_udp_local_port();
    ASSERT_NE(guest_port, 0);
    // The line is local because its id is this player's; the next one, under host-id, is not.
    host.send(guest_port, std::string("KVEL5 CHAT\n") + ae_np_lan_local_player_id() + "\nAnn\nhi  you\n");
    host.send(guest_port, "KVEL5 CHAT\nhost-id\nHana\nhello\n");
    ASSERT_TRUE(pump_until_count(2));
    const ZorvekLauncherCNetplayChatMessage own = line(0), theirs = line(1);
    EXPECT_STREQ(own.text, "hi  you");
    EXPECT_EQ(own.is_local, 1);
    EXPECT_STREQ(theirs.sender, "Hana");
    EXPECT_STREQ(theirs.text, "hello");
    EXPECT_EQ(theirs.is_local, 0);
    EXPECT_EQ(theirs.word, 0);
}

}  // namespace
