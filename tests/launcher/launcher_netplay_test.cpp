// The netplay helpers over the recording netplay table with the slots each case needs: the
// match start's delay and prediction, the lobby's error codes, the block list, the launch's
// retry after a failed mod commit, the port rule, the chat line's send and the LAN host's port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_choices.h"
#include "launcher_emoji.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "launcher_gates.h"
#include "launcher_moderation.h"
#include "launcher_netplay.h"
#include "launcher_udp_probe.h"

namespace {

// The running case's table state (one at a time).
struct Peers {
    // Index 0 here is member 1: the fake puts the local player at member 0 and counts one more
    // than this list.
    std::vector<int> latencies;  // other members
    std::vector<std::pair<int, int>> sent;  // (slot, value): 33 delay, 42 prediction
    std::string error;
    int clears = 0, connected = 1, blocks_sent = 0, commits = 0;
    std::vector<std::string> chat;
    int chat_result = 0;
    int launch_valid = 1;
    std::string created_endpoint;  // what the host's create writes back
};
// The table's slots are plain C function pointers, so the lambdas cannot capture the fixture; they
// reach the running case through this pointer. The constructor sets it and the destructor clears
// it, so two fixtures must not be alive at once.
Peers *s_peers;

// Base of the cases: a recording table whose slots answer from peers, and a model that points at
// that table. m is declared last and so destroyed first, while the table it refers to is still
// there. np_helpers_reset runs at both ends because the helpers keep state between calls, which
// would otherwise carry over from one case to the next.
struct NetplayCase : ::testing::Test {
    NetplayCase() {
        s_peers = &peers;
        np_helpers_reset();
        ZorvekLauncherCNetplayCallbacks &t = np.table;
        t.member_count = [](void *) { return (int)s_peers->latencies.size() + 1; };
        t.member_get = [](void *, int i, ZorvekLauncherCNetplayMember *out) {
            if (i == 0) {
                out->is_local = 1;
                // If this 900 ms were taken for a peer's latency, the delays expected for 30 or 80
                // ms would come out wrong, so the value shows that the local member is left out.
                out->latency_ms = 900;
                return 1;
            }
            out->latency_ms = s_peers->latencies[(size_t)i - 1];
            return 1;
        };
        t.input_delay_set = [](void *, int v) { s_peers->sent.push_back({33, v}); return 0; };
        t.input_prediction_set = [](void *, int v) { s_peers->sent.push_back({42, v}); return 0; };
        t.request_start = [](void *, const ZorvekLauncherCSettings *) { return 0; };
        t.last_error = [](void *) { return s_peers->error.c_str(); };
        t.clear_last_error = [](void *) { s_peers->clears++; s_peers->error.clear(); return 0; };
        t.connected = [](void *) { return s_peers->connected; };
        t.set_blocks = [](void *, const char *) { s_peers->blocks_sent++; return 0; };
        t.chat_send = [](void *, const char *text) { s_peers->chat.push_back(text); return s_peers->chat_result; };
        t.fill_launch = [](void *, ZorvekLauncherCNetplayLaunch *out) { out->valid = s_peers->launch_valid; return 1; };
        // A launch stays pending even after clear_launch_pending was called, so repeated
        // np_try_launch calls keep trying.
        t.launch_pending = [](void *) { return 1; };
        t.clear_launch_pending = [](void *) { return 0; };
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        info.netplay_offered = 1;
        info.netplay = &np.table;
        m = launcher_test_model(info);
        m->np_available = 1;
        m->np_callbacks = &np.table;
    }
    ~NetplayCase() override {
        s_peers = nullptr;
        np_helpers_reset();
        np_set_clock(nullptr);
    }
    LauncherSandbox box;
    RecordingNetplay np;
    Peers peers;
    std::unique_ptr<LauncherModel> m;
};

struct StartCase {
    const char *name;
    bool rollback;
    std::vector<int> latencies;
    int delay, prediction;  // prediction -1: none sent
};

class MatchStart : public NetplayCase, public ::testing::WithParamInterface<StartCase> {};

// The slowest known latency decides: from 20, 80 and -1 the case takes 80, and -1, an unmeasured
// peer, does not count. With 80 ms rollback mode sends delay 7 and then prediction 11; the other
// mode sends no prediction. If no peer is measured, both modes use a delay of 4.
TEST_P(MatchStart, DelayAndPredictionFromTheSlowestPeer) {
    const StartCase &c = GetParam();
    peers.latencies = c.latencies;
    m->np_rollback = c.rollback;
    np_lobby_start(m.get(), &np.table);
    std::vector<std::pair<int, int>> want = {{33, c.delay}};
    if (c.prediction >= 0) want.push_back({42, c.prediction});
    EXPECT_EQ(peers.sent, want);
    EXPECT_EQ(m->np_input_delay, c.delay);
}

INSTANTIATE_TEST_SUITE_P(
    Latency, MatchStart,
    ::testing::Values(StartCase{"rollback_80ms", true, {20, 80, -1}, 7, 11},
                      StartCase{"rollback_30ms", true, {30}, 4, 8}, StartCase{"rollback_unknown", true, {-1}, 4, 8},
                      StartCase{"rollback_200ms", true, {200}, 10, 14},
                      StartCase{"delay_sync_100ms", false, {100}, 7, -1},
                      StartCase{"delay_sync_1000ms", false, {1000}, 20, -1},
                      StartCase{"delay_sync_unknown", false, {-1}, 4, -1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(MatchStartRule, PredictionOfADelaySetByHand) {
    // The automatic pairs in the table keep the prediction 4 above the delay, but this rule does
    // not at the ends: a delay of 1 gives 6, not 5, and 14 gives 16, not 18.
    EXPECT_EQ(np_auto_prediction(1), 6);
    EXPECT_EQ(np_auto_prediction(14), 16);
    for (int rtt = 0; rtt < 400; ++rtt) EXPECT_NE(np_auto_input_delay(true, rtt), 6) << rtt;
}

struct ErrorCase {
    const char *code;
    const char *status;  // null: the text is elsewhere (checked by the case)
};

class LobbyErrors : public NetplayCase, public ::testing::WithParamInterface<ErrorCase> {};

// Two codes go to dialogs instead of the status line. A refused player name opens the name dialog
// and empties the stored name, a refused lobby name opens the host dialog, and the other codes in
// the table write np_status.
TEST_P(LobbyErrors, EachCodeGivesItsTextOnce) {
    const ErrorCase &c = GetParam();
    peers.error = c.code;
    np_ingest_last_error(m.get(), &np.table);
    EXPECT_EQ(peers.clears, 1);
    const std::string code = c.code;
    if (code == "name_rejected") {
        EXPECT_STREQ(m->name_modal_error, "That name can't be used. Please pick another one.");
        EXPECT_EQ(m->name_modal_open, 1);
        EXPECT_STREQ(m->np_player_name, "");
    } else if (code == "lobby_name_rejected") {
        EXPECT_STREQ(m->host_modal_error, "That lobby name can't be used. Please rename the lobby.");
        EXPECT_EQ(m->host_modal_open, 1);
    } else if (!c.status) {
        const char *t = launcher_model_relay_error_text(c.code, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(m->np_status, t);
    } else {
        EXPECT_STREQ(m->np_status, c.status);
    }
    // Shown once: the cleared code changes nothing on the next frame.
    m->np_status[0] = 0;
    np_ingest_last_error(m.get(), &np.table);
    EXPECT_EQ(peers.clears, 1);
    EXPECT_STREQ(m->np_status, "");
}

// The last row uses a code that has no text of its own: it is shown raw after "Lobby error: ". The
// codes double as test names, so a new row's code must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, LobbyErrors,
    ::testing::Values(
        ErrorCase{"name_rejected", nullptr}, ErrorCase{"lobby_name_rejected", nullptr},
        ErrorCase{"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        ErrorCase{"need_players", "Need two players before starting."},
        ErrorCase{"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        ErrorCase{"ice_not_connected", nullptr}, ErrorCase{"host_relay_unproven", nullptr},
        ErrorCase{"host_relay_spectators", nullptr}, ErrorCase{"relay_unavailable", nullptr},
        ErrorCase{"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        ErrorCase{"not_host", "Only the host can start the match."},
        ErrorCase{"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy zorvek-net-server main."},
        ErrorCase{"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        ErrorCase{"connect_timeout_lan", "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        ErrorCase{"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        ErrorCase{"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        ErrorCase{"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        ErrorCase{"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        ErrorCase{"version_mismatch", "Game version does not match the lobby."},
        ErrorCase{"game_mismatch", "This lobby is for a different game."},
        ErrorCase{"peer_needs_mods", "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
        ErrorCase{"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        ErrorCase{"local_not_ready", "Cannot start yet: select your copy of the game first."},
        ErrorCase{"peer_needs_files", "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
        ErrorCase{"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        ErrorCase{"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
        ErrorCase{"cooldown", "Matchmaking: Cooldown For Declining"},
        ErrorCase{"something_new", "Lobby error: something_new"}),
    [](const auto &i) { return std::string(i.param.code); });

TEST_F(NetplayCase, UnchangedBlockListIsSentOncePerConnection) {
    zorvek_moderation_load(box.work().c_str());
    zorvek_moderation_set("acct-1", "Rook", ZORVEK_MODERATION_BLOCKED);
    // Repeated calls are cheap: the list is sent when it differs from the last one sent, so five
    // calls give one send and a second blocked account gives another.
    for (int i = 0; i < 5; ++i) np_push_blocks(m.get());
    EXPECT_EQ(peers.blocks_sent, 1);
    zorvek_moderation_set("acct-2", "Vex", ZORVEK_MODERATION_BLOCKED);
    np_push_blocks(m.get());
    EXPECT_EQ(peers.blocks_sent, 2);
    // The call made while disconnected sends nothing but lets the helper notice the drop. After
    // the reconnect the unchanged list goes out again, once for the two calls, which makes 3.
    peers.connected = 0;
    np_push_blocks(m.get());
    peers.connected = 1;
    np_push_blocks(m.get());
    np_push_blocks(m.get());
    EXPECT_EQ(peers.blocks_sent, 3);
    // The moderation list belongs to the process and not to the fixture, so the entries are taken
    // out by hand for the cases that follow.
    zorvek_moderation_set("acct-1", nullptr, 0);
    zorvek_moderation_set("acct-2", nullptr, 0);
}

double s_fake_now;
double fake_now(void) { return s_fake_now; }

TEST_F(NetplayCase, FailedModCommitIsRetriedAfterASecondOrOnAChange) {
    const std::string game = box.dir.write("game.bin", std::string(2048, 'g')).string();
    const std::string other = box.dir.write("other.bin", std::string(2048, 'h')).string();
    launcher_model_set_rom(m.get(), game.c_str());
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    FakeModProvider mods({});
    mods.table.commit_netplay = [](void *, const char *) { s_peers->commits++; return 0; };
    mods.table.error = [](void *) { return "mod x is missing a file"; };
    m->mod_provider = &mods.table;
    s_fake_now = 100.0;
    np_set_clock(fake_now);
    for (int frame = 0; frame < 300; ++frame) {  // 5 s at 60 frames a second
        np_try_launch(m.get());
        s_fake_now += 1.0 / 60.0;
    }
    // One attempt a second from 100.0 falls near 100, 101, 102, 103 and 104, five in all. The
    // range up to 6 leaves room for the rounding that 300 additions of 1/60 bring. Without the
    // wait there would be a commit in each of the 300 frames.
    EXPECT_LE(peers.commits, 6);
    EXPECT_GE(peers.commits, 5);
    EXPECT_STREQ(m->np_status, "Cannot start: mod x is missing a file");
    EXPECT_EQ(m->result, 0);
    const int before = peers.commits;
    launcher_model_set_rom(m.get(), other.c_str());
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    np_try_launch(m.get());
    EXPECT_EQ(peers.commits, before + 1);
}

TEST_F(NetplayCase, AgreedMatchEndsTheLauncher) {
    const std::string game = box.dir.write("game.bin", std::string(2048, 'g')).string();
    launcher_model_set_rom(m.get(), game.c_str());
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    ASSERT_EQ(launcher_model_can_launch(m.get()), 1);
    np_try_launch(m.get());
    EXPECT_EQ(m->result, 1);
    EXPECT_EQ(m->settings.netplay_launch.valid, 1);
}

TEST(NetplayPort, DigitsOneTo65535) {
    // The bounds apply to the value and not to the length: "00080" is 80 and passes, while "0" and
    // "65536" fall just outside 1 to 65535. The eleven digits would overflow 32 bits and must not
    // wrap into the range.
    for (const char *bad : {"", "0", "65536", "12a", "-1", "99999999999"}) EXPECT_FALSE(np_valid_port(bad)) << bad;
    EXPECT_FALSE(np_valid_port(nullptr));
    for (const char *good : {"65535", "00080", "1", "7777"}) EXPECT_TRUE(np_valid_port(good)) << good;
}

TEST_F(NetplayCase, ChatLineIsTrimmedAndTooLongStaysInTheField) {
    ChatPanelIo io{np.table.user, np.table.chat_send, nullptr, nullptr};
    // The trimmed text is sent and the field emptied after success. A refusal keeps the text for
    // another try, cut at its end but with its leading spaces, and shows the message passed in by
    // the caller.
    char input[256] = "  hi  ";
    EXPECT_EQ(np_chat_send_line(m.get(), io, input, "Chat is unavailable."), 1);
    ASSERT_EQ(peers.chat.size(), 1u);
    EXPECT_EQ(peers.chat[0], "hi");
    EXPECT_STREQ(input, "");
    peers.chat_result = 1;
    std::snprintf(input, sizeof input, "  refused  ");
    EXPECT_EQ(np_chat_send_line(m.get(), io, input, "Chat is unavailable."), 0);
    EXPECT_STREQ(input, "  refused");
    EXPECT_STREQ(m->np_status, "Chat is unavailable.");
    // A sprite in the field stands for a longer sequence: the stored form is what is measured.
    peers.chat_result = 0;
    std::string longest(255, 'a');
    std::snprintf(input, sizeof input, "%s", longest.c_str());
    EXPECT_EQ(np_chat_send_line(m.get(), io, input, "Chat is unavailable."), 1);
    EXPECT_EQ(peers.chat.back().size(), 255u);
    std::snprintf(input, sizeof input, "   ");
    EXPECT_EQ(np_chat_send_line(m.get(), io, input, "Chat is unavailable."), 0);
    // Still 3: "hi", the refused line, which the fake records before it answers, and the longest
    // one. The blank line never reached the callback.
    EXPECT_EQ(peers.chat.size(), 3u);
    // Fifteen families are 60 bytes shown and 270 stored: not sent cut, kept in the field.
    emoji_sprites_reset();
    emoji_set_pixel_size(18);
    std::string families;
    // Each family is three 4-byte emoji with two 3-byte joiners, 18 bytes, so 15 of them need 270
    // and exceed the 255 that just went through.
    for (int i = 0; i < 15; ++i) families += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    emoji_display(families.c_str(), input, sizeof input);
    if (std::strlen(input) < families.size()) {
        const std::string typed = input;
        EXPECT_EQ(np_chat_send_line(m.get(), io, input, "Chat is unavailable."), 0);
        EXPECT_STREQ(m->np_status, "That message is too long to send.");
        EXPECT_EQ(std::string(input), typed);
        EXPECT_EQ(peers.chat.size(), 3u);
    }
    emoji_sprites_reset();
}

TEST_F(NetplayCase, LanHostSeesThePortInUse) {
    // The test holds the port itself, bound to the wildcard address, so a probe for the host's
    // port must find it taken. If another program already has it, the case is skipped, since the
    // setup cannot be made.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(7777);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        GTEST_SKIP() << "port 7777 is held by another program";
    }
    np.table.create = [](void *, const char *, char *, const char *, const ZorvekLauncherCSettings *, int, int) {
        return 0;
    };
    m->host_on_lan = 1;
    m->host_modal_open = 1;
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.20");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "7777");
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    m->disc_verdict.netplay_ok = 1;
    std::snprintf(m->disc_verdict.fingerprint, sizeof m->disc_verdict.fingerprint, "f00d");
    m->rom_selected = 1;
    char status[160] = {};
    EXPECT_EQ(np_host_create(m.get(), status, sizeof status), 0);
    EXPECT_STREQ(status, "Port 7777 is already in use. Choose a different port for this LAN lobby.");
    EXPECT_EQ(m->host_modal_open, 1);
    close(fd);
}

struct CreatedCase {
    const char *name;
    const char *endpoint;  // as the host rewrote it
    const char *port;      // null: the port asked for stays
};
class RoomCreated : public NetplayCase, public ::testing::WithParamInterface<CreatedCase> {};

// The host may answer with another endpoint than the one asked for, by writing over the endpoint
// argument. Its port replaces the typed one when it fits the field whole: 7791 does, and the
// 20-digit tail does not, so the port asked for stays instead of a cut-off number. The join
// address takes the endpoint as it came in both cases.
TEST_P(RoomCreated, ThePortFieldTakesTheRoomsPortOnlyWhole) {
    const CreatedCase &c = GetParam();
    peers.created_endpoint = c.endpoint;
    np.table.create = [](void *, const char *, char *endpoint, const char *, const ZorvekLauncherCSettings *, int,
                         int) {
        std::snprintf(endpoint, 96, "%s", s_peers->created_endpoint.c_str());
        return 0;
    };
    // The port asked for is searched at run time, because np_host_create refuses a port that is in
    // use.
    const int asked = launcher_udp_find_free_port(7840, 32);
    ASSERT_GT(asked, 0) << "no free UDP port near 7840";
    m->host_on_lan = 1;
    m->host_modal_open = 1;
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "192.168.1.20");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%d", asked);
    const std::string asked_text = m->np_host_port;
    m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
    m->disc_verdict.netplay_ok = 1;
    std::snprintf(m->disc_verdict.fingerprint, sizeof m->disc_verdict.fingerprint, "f00d");
    m->rom_selected = 1;
    char status[160] = {};
    ASSERT_EQ(np_host_create(m.get(), status, sizeof status), 1) << status;
    EXPECT_EQ(std::string(m->np_host_port), c.port ? c.port : asked_text);
    EXPECT_STREQ(m->np_join_lan_address, c.endpoint);
    EXPECT_STREQ(m->np_host_ip_choice, "192.168.1.20");
}

const CreatedCase kCreated[] = {
    {"ThePortTheHostChose", "192.168.1.20:7791", "7791"},
    {"ATailLongerThanTheFieldIsNoPort", "192.168.1.20:77910000000000000000", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Endpoints, RoomCreated, ::testing::ValuesIn(kCreated),
                         [](const auto &i) { return std::string(i.param.name); });

// What is saved from np_host_ip comes back as np_host_ip_choice, a preference that
// np_refresh_host_ip checks against the addresses the machine has. The second model is built anew,
// so its values have come through the file.
TEST_F(NetplayCase, NetworkSettingsRoundTripThroughTheFile) {
    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "wss://lobby.example:9000");
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "10.0.0.5");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "7790");
    np_save_network_settings(m.get());
    auto fresh = launcher_test_model(ZorvekLauncherCGameInfo{});
    np_load_network_settings(fresh.get());
    EXPECT_STREQ(fresh->np_lobby_url, "wss://lobby.example:9000");
    EXPECT_STREQ(fresh->np_host_ip_choice, "10.0.0.5");
    EXPECT_STREQ(fresh->np_host_port, "7790");
}

}  // namespace

#include <imgui_internal.h>

#include "launcher_imgui_frames.h"

namespace {

struct ChatLine {
    const char *sender, *account, *text;
    int system;
};
std::vector<ChatLine> s_lines;

int lines_count(void *) { return (int)s_lines.size(); }
// Sequence numbers start at 1, and the system flag travels in the field named word. The index is
// not checked, so a caller has to stay below lines_count.
int lines_get(void *, int i, ZorvekLauncherCNetplayChatMessage *out) {
    const ChatLine &l = s_lines[(size_t)i];
    std::snprintf(out->sender, sizeof out->sender, "%s", l.sender);
    std::snprintf(out->account_id, sizeof out->account_id, "%s", l.account);
    std::snprintf(out->text, sizeof out->text, "%s", l.text);
    out->word = l.system;
    out->sequence = i + 1;
    return 1;
}

// The text one frame of the panel writes, through ImGui's log.
std::string panel_text(LauncherImGuiFrames &f, LauncherModel *m) {
    const ChatPanelIo io{nullptr, nullptr, lines_count, lines_get};
    std::string text;
    f.frame(1280, 720, [&] {
        ImGui::LogToBuffer();
        draw_chat_panel(m, f.theme, io, "chat", "LOBBY CHAT", "No messages yet.", "Say something",
                        "Chat is unavailable.", m->lobby_chat_input, &m->lobby_chat_seen_seq, &m->lobby_chat_refocus);
        // The buffer has to be copied before LogFinish, which empties it, and inside the frame, as
        // the log covers what is drawn between the two calls.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    return text;
}

// Blocking is applied when the lines are drawn and not when they arrive: the same four lines are
// drawn again with Rook blocked, and the two messages are gone while the system line stays,
// although it carries the same account id.
TEST_F(NetplayCase, BlockingHidesEarlierLinesAtOnceButNotSystemLines) {
    zorvek_moderation_load(box.work().c_str());
    s_lines = {{"Rook", "acct-rook", "first from rook", 0},
               {"Vex", "acct-vex", "hello from vex", 0},
               {"Rook", "acct-rook", "second from rook", 0},
               {"Rook", "acct-rook", "Rook joined the lobby", 1}};
    LauncherImGuiFrames f;
    m->np_mode = 2;
    std::string text = panel_text(f, m.get());
    EXPECT_NE(text.find("first from rook"), std::string::npos) << text;
    EXPECT_NE(text.find("second from rook"), std::string::npos);
    zorvek_moderation_set("acct-rook", "Rook", ZORVEK_MODERATION_BLOCKED);
    text = panel_text(f, m.get());
    EXPECT_EQ(text.find("first from rook"), std::string::npos) << text;
    EXPECT_EQ(text.find("second from rook"), std::string::npos);
    EXPECT_NE(text.find("hello from vex"), std::string::npos);
    EXPECT_NE(text.find("Rook joined the lobby"), std::string::npos);
    zorvek_moderation_set("acct-rook", nullptr, 0);
    s_lines.clear();
}

TEST_F(NetplayCase, ANameCarryingASpriteCodePointShowsNoSprite) {
    emoji_sprites_reset();
    emoji_set_pixel_size(18);
    char shown[32];
    emoji_display("\xF0\x9F\x98\x80", shown, sizeof shown);  // our sprite 0, when the font renders
    // The name and the text both carry the raw code point that stands for a sprite inside the
    // launcher. Drawn as it is, it could call up a sprite that nobody sent as an emoji; instead it
    // is dropped, leaving "Eve" and "xy".
    s_lines = {{"Eve\xF3\xB0\x80\x80", "acct-eve", "x\xF3\xB0\x80\x80y", 0}};
    LauncherImGuiFrames f;
    const std::string text = panel_text(f, m.get());
    EXPECT_EQ(text.find("\xF3\xB0\x80\x80"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xF0\x9F\x98\x80"), std::string::npos) << text;
    EXPECT_NE(text.find("Eve"), std::string::npos) << text;
    EXPECT_NE(text.find("xy"), std::string::npos) << text;
    s_lines.clear();
    emoji_sprites_reset();
}

}  // namespace

namespace {

std::vector<ZorvekLauncherCNetplayLocalAddress> s_addresses;
std::vector<ZorvekLauncherCNetplayLobby> s_lobbies;
std::vector<std::string> s_joins;
int s_join_result;

TEST_F(NetplayCase, SameAddressOfFourInterfacesIsOneEntryAndAGonePreferenceFallsBack) {
    s_addresses.assign(4, ZorvekLauncherCNetplayLocalAddress{});
    // Four interfaces with one address and a fifth entry with another give two list entries, since
    // an address is listed once however many interfaces report it.
    for (size_t i = 0; i < 4; ++i) {
        std::snprintf(s_addresses[i].address, sizeof s_addresses[i].address, "192.168.1.7");
        std::snprintf(s_addresses[i].interface_name, sizeof s_addresses[i].interface_name, "eth%zu", i);
    }
    s_addresses.push_back({});
    std::snprintf(s_addresses.back().address, 64, "10.0.0.2");
    np.table.local_address_get = [](void *, int i, ZorvekLauncherCNetplayLocalAddress *out) {
        if (i < 0 || i >= (int)s_addresses.size()) return 0;
        *out = s_addresses[(size_t)i];
        return 1;
    };
    std::snprintf(m->np_host_ip_choice, sizeof m->np_host_ip_choice, "172.16.0.9");
    np_refresh_host_ip(m.get());
    EXPECT_EQ(m->np_local_address_count, 2);
    EXPECT_STREQ(m->np_host_ip, "192.168.1.7");
    EXPECT_STREQ(m->np_host_ip_choice, "192.168.1.7");
    std::snprintf(m->np_host_ip_choice, sizeof m->np_host_ip_choice, "10.0.0.2");
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_ip, "10.0.0.2");
    s_addresses.clear();
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_host_ip, "Unavailable");
    // With an empty list the single address from local_ip steps in as one entry under the name
    // "Local network". In the call before, with neither source giving an address, the field reads
    // "Unavailable".
    np.table.local_ip = [](void *, char *buf, int size) { std::snprintf(buf, (size_t)size, "127.0.0.5"); return 1; };
    np_refresh_host_ip(m.get());
    ASSERT_EQ(m->np_local_address_count, 1);
    EXPECT_STREQ(m->np_local_addresses[0].interface_name, "Local network");
    EXPECT_STREQ(m->np_host_ip, "127.0.0.5");
}

TEST_F(NetplayCase, JoiningTheSelectedLobby) {
    s_lobbies.assign(2, ZorvekLauncherCNetplayLobby{});
    std::snprintf(s_lobbies[0].id, sizeof s_lobbies[0].id, "lan:192.168.1.7:7777");
    s_lobbies[0].max_slots = 4;
    std::snprintf(s_lobbies[1].id, sizeof s_lobbies[1].id, "room-9");
    s_lobbies[1].has_password = 1;
    np.table.list_get = [](void *, int i, ZorvekLauncherCNetplayLobby *out) {
        if (i < 0 || i >= (int)s_lobbies.size()) return 0;
        *out = s_lobbies[(size_t)i];
        return 1;
    };
    // Records the lobby id and the bind address, also for a join that fails, so two entries are
    // expected at the end.
    np.table.join = [](void *, const char *id, const char *, char *bind, int) {
        s_joins.push_back(std::string(id) + " " + bind);
        return s_join_result;
    };
    m->np_selected_lobby = -1;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "Select a lobby from the server list.");
    m->np_selected_lobby = 5;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");
    // A lobby with a password opens the password dialog first; no join may go out before the
    // player has had the chance to type it.
    m->np_selected_lobby = 1;
    np_join_selected(m.get());
    EXPECT_EQ(m->password_modal_open, 1);
    EXPECT_TRUE(s_joins.empty());
    m->np_selected_lobby = 0;
    s_join_result = -3;
    np_join_selected(m.get());
    EXPECT_STREQ(m->np_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    s_join_result = 0;
    np_join_selected(m.get());
    ASSERT_EQ(s_joins.size(), 2u);
    EXPECT_EQ(s_joins[1].rfind("lan:192.168.1.7:7777 0.0.0.0:", 0), 0u) << s_joins[1];
    EXPECT_EQ(m->np_joined_lan, 1);
    // The address is the lobby's id without its "lan:" prefix, and max_slots becomes the room's
    // size.
    EXPECT_STREQ(m->np_join_lan_address, "192.168.1.7:7777");
    EXPECT_EQ(m->np_room_max_players, 4);
    s_lobbies.clear();
    s_joins.clear();
}

// np.calls counts calls by slot number. In LAN mode, np_mode 1, a refresh asks for the list
// without a server connection; in online mode with connected at 0 it starts connecting. The LAN
// refresh also drops the selection, an index that could mean another lobby in the new list.
TEST_F(NetplayCase, RefreshInLanModeAsksTheLanListAndOnlineConnects) {
    m->np_mode = 1;
    m->np_selected_lobby = 3;
    std::snprintf(m->np_status, sizeof m->np_status, "old");
    np_refresh_lobby_list(m.get());
    EXPECT_EQ(m->np_selected_lobby, -1);
    EXPECT_STREQ(m->np_status, "");
    EXPECT_EQ(np.calls.count(8), 1u);  // request_list
    EXPECT_EQ(np.calls.count(3), 0u);  // no connect in LAN mode
    m->np_mode = 2;
    peers.connected = 0;
    np_refresh_lobby_list(m.get());
    EXPECT_EQ(np.calls.count(3), 1u);
    EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST_F(NetplayCase, NameModalOpensOnTheEffectiveName) {
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "Ana");
    std::snprintf(m->name_modal_error, sizeof m->name_modal_error, "old");
    np_open_name_modal(m.get());
    EXPECT_EQ(m->name_modal_open, 1);
    EXPECT_STREQ(m->name_edit, "Ana");
    EXPECT_STREQ(m->name_modal_error, "");
    np.table.account_state = [](void *) { return 2; };
    np.table.account_handle = [](void *) { return "ana_signed"; };
    EXPECT_STREQ(np_effective_name(m.get()), "ana_signed");
}

struct CardCase {
    const char *name;
    const char *profile;
    int enabled;
    const char *path;
    int inspected, valid, want;
};

class LocalCard : public NetplayCase, public ::testing::WithParamInterface<CardCase> {};

// Three answers: -1 when the question does not apply, because there is no profile or the system is
// not "psx"; 0 when the first slot is off or its card was inspected and found broken; 1 otherwise.
// A card not yet inspected counts as present, even with an empty path.
TEST_P(LocalCard, WhetherTheLocalPlayerBringsACard) {
    const CardCase &c = GetParam();
    LauncherSystemProfile profile{};
    profile.id = c.profile;
    m->profile = c.profile ? &profile : nullptr;
    m->settings.memcard_enabled[0] = c.enabled;
    std::snprintf(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], "%s", c.path);
    m->memcard_inspected[0] = (uint8_t)c.inspected;
    m->memcard_valid[0] = (uint8_t)c.valid;
    EXPECT_EQ(np_local_memcard_has_card(m.get()), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cards, LocalCard,
                         ::testing::Values(CardCase{"no_profile", nullptr, 1, "a.mcd", 1, 1, -1},
                                           CardCase{"other_system", "snes", 1, "a.mcd", 1, 1, -1},
                                           CardCase{"slot_off", "psx", 0, "a.mcd", 1, 1, 0},
                                           CardCase{"no_path", "psx", 1, "", 0, 0, 1},
                                           CardCase{"not_yet_made", "psx", 1, "a.mcd", 0, 0, 1},
                                           CardCase{"valid", "psx", 1, "a.mcd", 1, 1, 1},
                                           CardCase{"broken", "psx", 1, "a.mcd", 1, 0, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace

#include "launcher_debug.h"

namespace {

// Window-less frames of one modal with the item log kept, and clicks on its logged items.
struct ModalFrames {
    // A script of one long wait keeps the item log running without clicks of its own; click finds
    // buttons by their label in that log.
    ModalFrames() { launcher_debug_load("wait:100000"); }
    ~ModalFrames() {
        launcher_debug_load(nullptr);
        lui_item_log_end_frame();
        lui_item_log_end_frame();
    }
    // Items must have been drawn, and so logged, before click can find them, which is why the
    // cases run some frames first.
    template <class Draw>
    void frames(int n, Draw draw) {
        for (int i = 0; i < n; ++i) f.frame(1280, 720, draw);
    }
    // False means that the label was not in the log, for example because the dialog was not open;
    // the cases assert on it.
    template <class Draw>
    bool click(const char *label, Draw draw) {
        float x = 0, y = 0;
        if (!lui_item_locate(label, &x, &y)) return false;
        // Three frames make one click: the pointer arrives with the button up, the button goes
        // down in the second frame and up in the third. ImGui's buttons act by default on the
        // release over the item, so a press alone would do nothing.
        for (int i = 0; i < 3; ++i) {
            ImGuiIO &io = ImGui::GetIO();
            io.AddMousePosEvent(x, y);
            io.AddMouseButtonEvent(0, i == 1);
            f.frame(1280, 720, draw);
        }
        return true;
    }
    LauncherImGuiFrames f;
};

// The lobby name changes along with the player name while it is still the default made from the
// old one: "Ana's Lobby" becomes "Bo's Lobby". "Friday night" does not follow that pattern and
// survives the next renaming.
TEST_F(NetplayCase, RenamingFollowsTheDefaultLobbyNameOnly) {
    ModalFrames mf;
    auto draw = [&] { draw_netplay_player_modal(m.get(), &mf.f.theme); };
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "Ana");
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "Ana's Lobby");
    np_open_name_modal(m.get());
    // name_edit is filled after np_open_name_modal, which itself puts the current name there and
    // would overwrite the new one.
    std::snprintf(m->name_edit, sizeof m->name_edit, "Bo");
    mf.frames(3, draw);
    ASSERT_TRUE(mf.click("Save", draw));
    EXPECT_EQ(m->name_modal_open, 0);
    EXPECT_STREQ(m->np_player_name, "Bo");
    EXPECT_STREQ(m->host_lobby_name, "Bo's Lobby");
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "Friday night");
    np_open_name_modal(m.get());
    std::snprintf(m->name_edit, sizeof m->name_edit, "Cy");
    mf.frames(3, draw);
    ASSERT_TRUE(mf.click("Save", draw));
    EXPECT_STREQ(m->np_player_name, "Cy");
    EXPECT_STREQ(m->host_lobby_name, "Friday night");
}

TEST_F(NetplayCase, CancelWithoutANameGoesBackToTheDashboard) {
    ModalFrames mf;
    auto draw = [&] { draw_netplay_player_modal(m.get(), &mf.f.theme); };
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
    m->np_player_name[0] = 0;
    // Set to 1 so that the check after Cancel means something: leaving without a name clears this
    // mark as well as returning the view to 0.
    m->name_prompt_shown = 1;
    np_open_name_modal(m.get());
    mf.frames(3, draw);
    ASSERT_TRUE(mf.click("Cancel", draw));
    EXPECT_EQ(m->name_modal_open, 0);
    EXPECT_EQ(m->name_prompt_shown, 0);
    EXPECT_EQ(m->view, 0);
}

std::vector<std::string> s_reports;
int s_report_result;

TEST_F(NetplayCase, ReportWithAReasonOutOfRangeIsSentAsTheFirst) {
    np.table.chat_report = [](void *, const char *const *ids, int count, const char *reason, const char *note) {
        s_reports.push_back(std::string(ids[0]) + "|" + std::to_string(count) + "|" + reason + "|" + note);
        return s_report_result;
    };
    ModalFrames mf;
    auto draw = [&] { draw_netplay_report_modal(m.get(), &mf.f.theme); };
    m->report_open = 1;
    std::snprintf(m->report_message_id, sizeof m->report_message_id, "mid-7");
    std::snprintf(m->report_note, sizeof m->report_note, "rude");
    // 9 lies past the last reason; it is replaced by the first, "harassment", rather than used as
    // an index.
    m->report_reason = 9;
    s_report_result = 1;
    mf.frames(3, draw);
    ASSERT_TRUE(mf.click("Send Report", draw));
    // A failed send keeps the dialog and the note, so the second click sends the same report
    // again; the fake records both, hence two entries at the end.
    EXPECT_STREQ(m->report_error, "Could not send the report. Are you still connected?");
    EXPECT_EQ(m->report_open, 1);
    s_report_result = 0;
    mf.frames(2, draw);  // the error line moved the buttons
    ASSERT_TRUE(mf.click("Send Report", draw));
    EXPECT_EQ(m->report_open, 0);
    EXPECT_STREQ(m->np_status, "Report sent to the moderation queue.");
    ASSERT_EQ(s_reports.size(), 2u);
    EXPECT_EQ(s_reports[1], "mid-7|1|harassment|rude");
    s_reports.clear();
}

}  // namespace
