// The netplay pages over a fake lobby table: the lobby's snapshot rules, the versus room's rows,
// the dialler, the missing files and their popup key, the record texts, the themed pages in
// window-less frames (fallback, rows, quick hosting on a held port), the lobby mods popup, the
// join modals and the whole flow from hosting to the agreed launch.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_debug.h"
#include "launcher_fakes.h"
#include "launcher_game_file.h"
#include "host_dialog.h"
#include "launcher_gates.h"
#include "launcher_imgui_frames.h"
#include "launcher_lobby.h"
#include "launcher_netplay.h"
#include "launcher_pages.h"
#include "launcher_pickers.h"
#include "launcher_ui_widgets.h"
#include "sk_menu_net.h"

namespace {
// Every key the pages look up, in order and with repeats, until a test clears the list.
std::vector<std::string> g_labels;
}

extern "C" {
const char *launcher_i18n_language(void) { return "en"; }
// Gives the key back as its own translation, so the tests can look for the English texts. A null
// key is recorded and returned as an empty string.
const char *launcher_i18n_text(const char *key) {
    g_labels.push_back(key ? key : "");
    return key ? key : "";
}
}

namespace {

// True when the text was looked up since the last clear. It says nothing about where the text was
// drawn or whether it was in view.
bool drew(const char *label) { return std::find(g_labels.begin(), g_labels.end(), label) != g_labels.end(); }

ZorvekLauncherCNetplayMember member(int seat, const char *name, int ready = 1, int spectator = 0) {
    ZorvekLauncherCNetplayMember r{};
    r.seat = seat;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.ready = ready;
    r.spectator = spectator;
    // A negative latency means that it is not known.
    r.latency_ms = -1;
    return r;
}

// ---- The snapshot's rules.

TEST(LobbySnapshotRules, SpectatorPlacesFromTheBaseAndTheRestDropped) {
    LobbySnapshot s{};
    s.seat_count = 8;
    s.spectator_capacity = 4;
    s.spectator_base = 8;
    std::vector<LobbyMember> members;
    // With base 8 and four places, seats 8 to 11 go to places 0 to 3. Seat 12 would be a fifth
    // place and is dropped.
    for (int seat = 8; seat <= 12; ++seat) {
        char name[16];
        std::snprintf(name, sizeof name, "watcher%d", seat);
        members.push_back(LobbyMember{member(seat, name, 1, 1), false, 0, 0, ""});
    }
    members.push_back(LobbyMember{member(0, "host"), false, 0, 0, ""});
    members.back().rec.is_host = 1;
    np_lobby_place_members(&s, members, nullptr, nullptr);
    for (int place = 0; place < 4; ++place) {
        ASSERT_TRUE(s.spectator_used[place]) << "S" << place + 1;
        EXPECT_EQ(s.spectators[place].seat, 8 + place) << "S" << place + 1;
    }
    for (int seat = 1; seat < 8; ++seat) EXPECT_FALSE(s.seat_used[seat]) << seat;
    // The host alone counts as seated; spectators do not, and they take none of the player seats 1
    // to 7 either.
    EXPECT_EQ(s.seated, 1);
}

struct WaitCase {
    const char *name;
    int ready;
    bool reported;
    int missing_mods, missing_files, is_local;
    int waiting, files;
};
class LobbyWaiting : public ::testing::TestWithParam<WaitCase> {};

// Places a host and one guest and checks which list the guest ends up in: those the room waits
// for, those who lack files, or neither.
TEST_P(LobbyWaiting, WhoBlocksTheStart) {
    const WaitCase &c = GetParam();
    LobbySnapshot s{};
    s.seat_count = 2;
    ZorvekLauncherCNetplayMember host = member(0, "Host");
    host.is_host = 1;
    ZorvekLauncherCNetplayMember guest = member(1, "Guest", c.ready);
    guest.is_local = c.is_local;
    const std::vector<LobbyMember> members = {{host, false, 0, 0, ""},
                                              {guest, c.reported, c.missing_mods, c.missing_files, "pkg/feat"}};
    // Turns a member's needs into readable names. It is called with "pkg/feat" here, which gives
    // the bracketed part of the text checked below.
    np_lobby_place_members(
        &s, members, [](const std::string &needs, const void *) { return "files of " + needs; }, nullptr);
    EXPECT_EQ(s.waiting_count, c.waiting);
    EXPECT_EQ(s.files_count, c.files);
    if (c.files) { EXPECT_STREQ(s.files_names, "Guest (files of pkg/feat)"); }
    if (c.waiting) { EXPECT_STREQ(s.waiting_names, "Guest"); }
    // A guest who blocks the start is still seated; waiting and missing files do not change the
    // count.
    EXPECT_EQ(s.seated, 2);
}

// Waiting goes before files: a guest who is not ready and lacks two files counts as waiting only.
// Missing mods make even a ready guest waiting. Counts that were not reported are not believed, so
// 3 and 3 block nothing.
INSTANTIATE_TEST_SUITE_P(
    Members, LobbyWaiting,
    ::testing::Values(WaitCase{"ReadyMissingAModIsWaiting", 1, true, 1, 0, 0, 1, 0},
                      WaitCase{"ReadyMissingOnlyFilesIsUnderFiles", 1, true, 0, 2, 0, 0, 1},
                      WaitCase{"NotReadyMissingFilesIsWaitingOnly", 0, true, 0, 2, 0, 1, 0},
                      WaitCase{"UnreportedStateCountsNothingMissing", 1, false, 3, 3, 0, 0, 0},
                      WaitCase{"TheLocalPlayersFilesAreNotTheOthers", 1, true, 0, 2, 1, 0, 0},
                      WaitCase{"ReadyWithEverythingBlocksNothing", 1, true, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<WaitCase> &i) { return std::string(i.param.name); });

// The lobby's own count is used if it is at least 2, then the room's, then the fallback, and the
// result is kept within 2 to 8. So (1, 3, 2) gives 3, (12, 2, 2) gives 8 and (0, 0, 1) gives 2.
TEST(LobbySnapshotRules, SeatCountFromTheLobbyTheRoomOrTheFallback) {
    EXPECT_EQ(np_lobby_seat_count(4, 2, 2), 4);
    EXPECT_EQ(np_lobby_seat_count(12, 2, 2), 8);
    EXPECT_EQ(np_lobby_seat_count(1, 3, 2), 3);
    EXPECT_EQ(np_lobby_seat_count(0, 0, 1), 2);
    EXPECT_EQ(np_lobby_seat_count(-1, 0, 9), 8);
}

// ---- The versus room's rows.

struct PlanCase {
    const char *name;
    bool host;
    int seated, cannot_launch, local_missing, waiting, files;
    const char *message;
    bool can_start;
};
class VersusPlanRule : public ::testing::TestWithParam<PlanCase> {};

// The snapshot is filled by hand, with fields that are not named left at zero, so that each row
// has one reason at most.
TEST_P(VersusPlanRule, MessageAndStart) {
    const PlanCase &c = GetParam();
    LobbySnapshot s{};
    s.is_host = c.host;
    s.seated = c.seated;
    s.local_cannot_launch = c.cannot_launch;
    s.local_missing_count = c.local_missing;
    s.waiting_count = c.waiting;
    s.files_count = c.files;
    const VersusPlan p = np_versus_plan(s, VersusFacts{});
    // A null message means that there is nothing to report; EXPECT_STREQ alone would not say that
    // as clearly as the separate check.
    if (c.message) EXPECT_STREQ(p.message, c.message);
    else EXPECT_EQ(p.message, nullptr);
    EXPECT_EQ(p.can_start, c.can_start);
}

// An empty message does not mean that the player can start: the ready guest has none and still
// cannot, because starting belongs to the host.
INSTANTIATE_TEST_SUITE_P(
    Rooms, VersusPlanRule,
    ::testing::Values(PlanCase{"HostAlone", true, 1, 0, 0, 0, 0, "Waiting for another player to join.", false},
                      PlanCase{"NoDisc", true, 2, 1, 0, 0, 0, "The game disc was not found on this machine.", false},
                      PlanCase{"LocalFiles", true, 2, 0, 1, 0, 0, "This room's mods need files you have not selected.",
                               false},
                      PlanCase{"OtherWaiting", true, 2, 0, 0, 1, 0, "Waiting for the other player to be ready.", false},
                      PlanCase{"OtherFiles", true, 2, 0, 0, 0, 1,
                               "The other player is missing files this room's mods need.", false},
                      PlanCase{"HostReady", true, 2, 0, 0, 0, 0, nullptr, true},
                      PlanCase{"GuestReady", false, 2, 0, 0, 0, 0, nullptr, false}),
    [](const ::testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.name); });

// The rows are built from the snapshot's role and from the facts. The host gets the match, card,
// settings and mods rows; each of the optional ones needs its fact.
TEST(VersusPlanRows, HostAndGuestRowsInOrder) {
    LobbySnapshot s{};
    s.is_host = true;
    VersusFacts f{};
    f.memcard_feature = f.can_set_guest_card = f.mod_provider = true;
    f.guest_cards_allowed = true;
    VersusPlan p = np_versus_plan(s, f);
    std::vector<std::string> labels;
    for (int i = 0; i < p.count; ++i) labels.push_back(p.rows[i].label);
    EXPECT_EQ(labels, (std::vector<std::string>{"START MATCH", "GUEST MEMORY CARD", "ROOM SETTINGS", "ROOM MODS",
                                                 "LEAVE ROOM"}));
    // The card row is a switch, and its value comes from guest_cards_allowed.
    EXPECT_TRUE(p.rows[1].toggle && p.rows[1].value);
    s.is_host = false;
    // Without a card in seat 1 and without a mod provider, both optional rows go and the guest is
    // left with the room's information and the way out.
    f.local_in_seat1_with_card = false;
    f.mod_provider = false;
    p = np_versus_plan(s, f);
    labels.clear();
    for (int i = 0; i < p.count; ++i) labels.push_back(p.rows[i].label);
    EXPECT_EQ(labels, (std::vector<std::string>{"ROOM INFO", "LEAVE ROOM"}));
}

// ---- The dialler.

struct DialCase {
    const char *name;
    int field, start;
    bool up, down, page_up, page_down;
    int expected;
};
class Dialler : public ::testing::TestWithParam<DialCase> {};

// Fields 0 to 3 are the octets and 4 is the port. Only the chosen field gets the row's start
// value, then one step is made with the given keys.
TEST_P(Dialler, OneKeyChangesTheSelectedField) {
    const DialCase &c = GetParam();
    NpDial d{{192, 168, 1, 1}, 7777, c.field};
    if (c.field == 4) d.port = c.start;
    else d.octet[c.field] = c.start;
    np_dial_step(&d, false, false, c.up, c.down, c.page_up, c.page_down);
    EXPECT_EQ(c.field == 4 ? d.port : d.octet[c.field], c.expected);
}

// Octets wrap by 256 and keep the remainder: 250 + 10 = 260 becomes 4, and 0 - 10 becomes 246. The
// port has no remainder: whatever goes over 65535 lands on 1, and going under 1 lands on 65535.
// With both page keys down, 100 becomes 90.
INSTANTIATE_TEST_SUITE_P(Keys, Dialler,
                         ::testing::Values(DialCase{"PortUpWraps", 4, 65535, true, false, false, false, 1},
                                           DialCase{"PortDownWraps", 4, 1, false, true, false, false, 65535},
                                           DialCase{"PortPageUp", 4, 65500, false, false, true, false, 1},
                                           DialCase{"OctetPageUpKeepsLowBits", 3, 250, false, false, true, false, 4},
                                           DialCase{"OctetPageDownKeepsLowBits", 0, 0, false, false, false, true, 246},
                                           DialCase{"OctetUpWraps", 2, 255, true, false, false, false, 0},
                                           DialCase{"PageDownWinsOverPageUp", 1, 100, true, false, true, true, 90}),
                         [](const ::testing::TestParamInfo<DialCase> &i) { return std::string(i.param.name); });

TEST(DiallerOpening, LastAddressThenThisMachineThenTheDefault) {
    // No last address, so this machine's own address is taken with its last octet set to 1, and
    // that octet is the selected field, being the one most likely to be changed.
    NpDial d = np_dial_open("", "10.0.0.7", "");
    EXPECT_EQ((std::vector<int>(d.octet, d.octet + 4)), (std::vector<int>{10, 0, 0, 1}));
    EXPECT_EQ(d.port, 7777);
    EXPECT_EQ(d.field, 3);
    d = np_dial_open("127.0.0.1", "10.0.0.7", "7790");
    EXPECT_EQ((std::vector<int>(d.octet, d.octet + 4)), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_EQ(d.port, 7790);
    d = np_dial_open("junk", "Detecting...", "70000");
    EXPECT_EQ((std::vector<int>(d.octet, d.octet + 4)), (std::vector<int>{192, 168, 1, 1}));
    EXPECT_EQ(d.port, 7777);
    // Four numbers are enough to count as an address, each then brought into 0 to 255: 300 becomes
    // 255 and -4 becomes 0. A port with a letter in it is refused as a whole, not read as 12.
    d = np_dial_open("300.1.-4.2", "", "12a");
    EXPECT_EQ((std::vector<int>(d.octet, d.octet + 4)), (std::vector<int>{255, 1, 0, 2}));
    EXPECT_EQ(d.port, 7777);
    d = np_dial_open("1.2.3.4", "", "0");
    EXPECT_EQ(d.port, 7777);
}

TEST(DiallerFields, LeftAndRightWrapOverFiveFields) {
    // Five fields in a ring: left from the first octet reaches the port, and right from the port
    // comes back to the first octet.
    NpDial d{{1, 2, 3, 4}, 7777, 0};
    np_dial_step(&d, true, false, false, false, false, false);
    EXPECT_EQ(d.field, 4);
    np_dial_step(&d, false, true, false, false, false, false);
    EXPECT_EQ(d.field, 0);
}

// ---- Display rules.

TEST(NetworkTexts, RecordFieldsAreEndedCutAndCleaned) {
    char out[256];
    // The field has no terminator at all. Its last byte is taken as the end, so eight letters give
    // seven, and nothing past the field is read.
    char unterminated[8];
    std::memset(unterminated, 'A', sizeof unterminated);
    np_record_text(unterminated, sizeof unterminated, "Unnamed room", out, sizeof out);
    EXPECT_STREQ(out, "AAAAAAA");
    // The five control bytes before the terminator are removed and nothing remains, so the
    // fallback is used. The x after the terminator is not part of the text.
    const char controls[8] = {'\x01', '\x1b', '\n', '\x7f', '\t', 0, 'x', 0};
    np_record_text(controls, sizeof controls, "Unnamed room", out, sizeof out);
    EXPECT_STREQ(out, "Unnamed room");
    // The last byte counts as the end here too, so two of the euro sign's three bytes remain. Half
    // a character is not valid UTF-8 and is dropped whole, which leaves "abc".
    char cut[6] = {'a', 'b', 'c', '\xE2', '\x82', '\xAC'};  // the euro sign cut by the field's end
    np_record_text(cut, sizeof cut, "", out, sizeof out);
    EXPECT_STREQ(out, "abc");
    const char bell[] = "Ro\x07om";
    np_record_text(bell, sizeof bell, "", out, sizeof out);
    EXPECT_STREQ(out, "Room");
}

// The limit of 21 has a tolerance of one: a name of 22 stays whole, since a cut would replace a
// single character by a dot and save nothing. From 23 on it is cut.
TEST(NetworkTexts, RoomNamesCutAfter21CharactersWhenLongerThan22) {
    EXPECT_EQ(np_cut_chars(std::string(23, 'N'), 21), std::string(21, 'N') + ".");
    EXPECT_EQ(np_cut_chars(std::string(22, 'N'), 21), std::string(22, 'N'));
    // The same length in characters but 46 bytes. The cut must count characters, or it would fall
    // in the middle of one.
    std::string wide;
    for (int i = 0; i < 23; ++i) wide += "\xC3\x89";  // two bytes a character
    std::string expected;
    for (int i = 0; i < 21; ++i) expected += "\xC3\x89";
    EXPECT_EQ(np_cut_chars(wide, 21), expected + ".");
}

struct LatencyCase {
    int ms;
    bool estimate;
    const char *text;
};
class LatencyText : public ::testing::TestWithParam<LatencyCase> {};
// An unknown time gives a dash whether or not it would be an estimate; a known one gets a tilde
// when estimated.
TEST_P(LatencyText, UnknownEstimatedOrMeasured) {
    char out[32];
    np_latency_text(GetParam().ms, GetParam().estimate, out, sizeof out);
    EXPECT_STREQ(out, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Lobbies, LatencyText,
                         ::testing::Values(LatencyCase{-1, false, "\xE2\x80\x94"}, LatencyCase{-1, true, "\xE2\x80\x94"},
                                           LatencyCase{45, true, "~45 ms"}, LatencyCase{45, false, "45 ms"}));

TEST(BrowserLayout, PlayersPanelFrom880Units) {
    EXPECT_FALSE(np_browser_shows_players(879.0f));
    EXPECT_TRUE(np_browser_shows_players(880.0f));
}

// Room rows are plain indices into the list and stand right after the hosting row; the fixed rows
// have constants of their own. With two rooms online the list is therefore host, 0, 1, options,
// all options, exit.
TEST(RoomsRows, LanHasJoinByAddressOnlineDoesNot) {
    int rows[16];
    ASSERT_EQ(np_rooms_rows(true, 0, rows, 16), 5);
    EXPECT_EQ((std::vector<int>(rows, rows + 5)),
              (std::vector<int>{kRoomsHost, kRoomsJoinAddress, kRoomsHostOptions, kRoomsAllOptions, kRoomsExit}));
    ASSERT_EQ(np_rooms_rows(false, 2, rows, 16), 6);
    EXPECT_EQ((std::vector<int>(rows, rows + 6)),
              (std::vector<int>{kRoomsHost, 0, 1, kRoomsHostOptions, kRoomsAllOptions, kRoomsExit}));
}

// The key lists the missing files. The popup comes back only if the new key has an entry the old
// one lacks: going from r1, r2, r3 to r2, r3 keeps it closed, and adding r4 opens it.
TEST(FilesPopupKey, OnlyAGrowingSetReopens) {
    EXPECT_TRUE(lobby_files_key_reopens("", "a/f/r1;"));
    const std::string three = "a/f/r1;a/f/r2;a/f/r3;";
    const std::string two = "a/f/r2;a/f/r3;";
    EXPECT_FALSE(lobby_files_key_reopens(three, two));
    EXPECT_TRUE(lobby_files_key_reopens(two, two + "b/g/r4;"));
    EXPECT_FALSE(lobby_files_key_reopens(two, two));
    EXPECT_FALSE(lobby_files_key_reopens(two, ""));
}

// ---- The fake lobby behind the table.

struct Lobby {
    std::vector<ZorvekLauncherCNetplayLobby> rooms;
    std::vector<ZorvekLauncherCNetplayMember> members;
    std::vector<ZorvekLauncherCNetplayLobbyMod> plan;
    // join_result is what the fake's join answers: 0 for success, -3 for no answer from the host.
    int missing = 0, in_lobby = 0, is_host = 0, pending = 0, caps_pushed = 0, join_result = 0;
    std::vector<std::string> creates, joins;
    ZorvekLauncherCNetplayLaunch launch{};
};
// The table takes plain function pointers, so its lambdas cannot capture and reach the running
// test's lobby through this. The fixture sets it and clears it.
Lobby *s_lobby;

struct Resource {
    std::string package, feature, id, name;
    int present = 0;
};
std::vector<Resource> *s_resources;
std::vector<std::pair<std::string, std::string>> *s_enabled;

struct LobbyCase : ::testing::Test {
    LobbyCase() {
        s_lobby = &lobby;
        s_resources = &resources;
        s_enabled = &enabled;
        // These resets clear state that lives outside the model, such as cursors, open dialogs and
        // lists, and that would otherwise pass from one test to the next.
        np_helpers_reset();
        np_lobby_reset();
        np_browser_reset();
        sk_menu::net_pages_reset();
        lui_home_flags() = LuiHomeFlags{};
        launcher_debug_load("wait:100000");                 // keeps the item log
        host_dialog_set_tool_folder(tools.path().c_str());  // no dialog tool: the built-in browser
        ZorvekLauncherCNetplayCallbacks &t = np.table;
        t.list_count = [](void *) { return (int)s_lobby->rooms.size(); };
        // An index outside the list is answered with 0 and leaves the output untouched.
        t.list_get = [](void *, int i, ZorvekLauncherCNetplayLobby *out) {
            if (i < 0 || i >= (int)s_lobby->rooms.size()) return 0;
            *out = s_lobby->rooms[(size_t)i];
            return 1;
        };
        t.local_ip = [](void *, char *buf, int size) { std::snprintf(buf, (size_t)size, "127.0.0.1"); return 1; };
        // Hosting succeeds at once: the arguments go into one line of text, "name address lan
        // seats", and the lobby then holds the local player as host in seat 0.
        t.create = [](void *, const char *name, char *bind, const char *, const ZorvekLauncherCSettings *, int lan,
                      int seats) {
            s_lobby->creates.push_back(std::string(name) + " " + bind + " " + std::to_string(lan) + " " +
                                       std::to_string(seats));
            s_lobby->in_lobby = s_lobby->is_host = 1;
            ZorvekLauncherCNetplayMember host = member(0, "Nyla");
            host.is_host = host.is_local = 1;
            s_lobby->members = {host};
            return 0;
        };
        // Records the address and gives the prepared answer. Even a success does not put the
        // player in a lobby, so the tests check what the launcher notes about the join.
        t.join = [](void *, const char *id, const char *, char *, int) {
            s_lobby->joins.push_back(id);
            return s_lobby->join_result;
        };
        t.in_lobby = [](void *) { return s_lobby->in_lobby; };
        t.is_host = [](void *) { return s_lobby->is_host; };
        t.member_count = [](void *) { return (int)s_lobby->members.size(); };
        t.member_get = [](void *, int i, ZorvekLauncherCNetplayMember *out) {
            *out = s_lobby->members[(size_t)i];
            return 1;
        };
        // The match is agreed in the same call: the launch record is filled and marked pending, so
        // the launcher can find it without waiting for another machine.
        t.request_start = [](void *, const ZorvekLauncherCSettings *) {
            s_lobby->pending = 1;
            s_lobby->launch.valid = 1;
            s_lobby->launch.local_seat = 0;
            s_lobby->launch.session_id = 4242;
            s_lobby->launch.input_delay = 5;
            std::snprintf(s_lobby->launch.host_endpoint, sizeof s_lobby->launch.host_endpoint, "127.0.0.1:7777");
            std::snprintf(s_lobby->launch.guest_endpoint, sizeof s_lobby->launch.guest_endpoint, "127.0.0.1:7778");
            s_lobby->launch.seat_table[1] = 1;
            return 0;
        };
        t.launch_pending = [](void *) { return s_lobby->pending; };
        t.clear_launch_pending = [](void *) { s_lobby->pending = 0; return 0; };
        t.fill_launch = [](void *, ZorvekLauncherCNetplayLaunch *out) {
            *out = s_lobby->launch;
            return 1;
        };
        t.lobby_mods_count = [](void *) { return (int)s_lobby->plan.size(); };
        t.lobby_mods_get = [](void *, int i, ZorvekLauncherCNetplayLobbyMod *out) {
            if (i < 0 || i >= (int)s_lobby->plan.size()) return 0;
            *out = s_lobby->plan[(size_t)i];
            return 1;
        };
        t.lobby_mods_missing = [](void *) { return s_lobby->missing; };
        t.push_match_caps = [](void *) { s_lobby->caps_pushed++; return 0; };
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        info.netplay_offered = 1;
        info.netplay = &np.table;
        m = launcher_test_model(info);
        m->np_available = 1;
        m->np_callbacks = &np.table;
        std::snprintf(m->np_player_name, sizeof m->np_player_name, "Nyla");
        // Building the model may look up texts as well; clearing last leaves drew() with the
        // test's own frames.
        g_labels.clear();
    }
    ~LobbyCase() override {
        s_lobby = nullptr;
        s_resources = nullptr;
        s_enabled = nullptr;
        np_helpers_reset();
        np_lobby_reset();
        sk_menu::net_pages_reset();
        lui_home_flags() = LuiHomeFlags{};
        // Closes a file picker that a test left open. All of this runs before the members are
        // destroyed, so the model and the tables still exist.
        builtin_picker_finish(nullptr);
        launcher_debug_load(nullptr);
        host_dialog_set_tool_folder(nullptr);
    }
    // A disc the netplay check accepts.
    void accept_disc() {
        const std::string game = box.dir.write("game.cue", std::string(2048, 'g')).string();
        // The disc is set first and the verdict written by hand afterwards, so the test's verdict
        // is the one that stands. The file itself is only filler.
        launcher_model_set_rom(m.get(), game.c_str());
        m->disc_verdict.verdict = ZORVEK_DISC_ACCEPTED;
        m->disc_verdict.netplay_ok = 1;
        std::snprintf(m->disc_verdict.fingerprint, sizeof m->disc_verdict.fingerprint, "%s", "f00d");
    }
    // A provider whose features need the resources of s_resources.
    void serve_resources() {
        provider.table.feature_resource_count = [](void *, const char *package, const char *feature) {
            int n = 0;
            for (const Resource &r : *s_resources) n += r.package == package && r.feature == feature;
            return n;
        };
        provider.table.feature_resource_get = [](void *, const char *package, const char *feature, int index,
                                                 ZorvekLauncherCModResource *out) {
            for (const Resource &r : *s_resources) {
                // The index goes down only at entries of the asked package and feature, because
                // the earlier conditions skip the rest. For b/g and index 1, r9 takes it from 1 to
                // 0 and r2 is the one returned.
                if (r.package != package || r.feature != feature || index-- != 0) continue;
                std::snprintf(out->id, sizeof out->id, "%s", r.id.c_str());
                std::snprintf(out->name, sizeof out->name, "%s", r.name.c_str());
                out->required = 1;
                out->present = r.present;
                return 1;
            }
            return 0;
        };
        m->mod_provider = &provider.table;
    }
    void plan_entry(const char *package, const char *version, int installed, const char *status, const char *feats) {
        ZorvekLauncherCNetplayLobbyMod e{};
        std::snprintf(e.package_id, sizeof e.package_id, "%s", package);
        std::snprintf(e.name, sizeof e.name, "%s mod", package);
        std::snprintf(e.version, sizeof e.version, "%s", version);
        std::snprintf(e.status, sizeof e.status, "%s", status);
        std::snprintf(e.feats, sizeof e.feats, "%s", feats);
        e.installed = installed;
        lobby.plan.push_back(e);
    }
    // One themed-screen frame of the model's page with the given keys.
    void themed(const sk_menu::Input &in) {
        // One frame draws one page, chosen by the view at its start. If the page changes the view,
        // the new page is drawn with the next call.
        f.frame(1280, 960, [&] {
            const ImGuiViewport *vp = ImGui::GetMainViewport();
            sk_menu::Gfx g{ImGui::GetWindowDrawList(), ImGui::GetFont(), 1.0f, ImVec2(0, 0)};
            sk_menu::fit(vp->Pos, vp->Size, &g.scale, &g.origin);
            if (m->view == LAUNCHER_VIEW_NETPLAY) sk_menu::draw_net_rooms(m.get(), g, in);
            else if (m->view == LAUNCHER_VIEW_LOBBY) sk_menu::draw_lobby_page(m.get(), f.theme, g, in);
            else if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) sk_menu::draw_net_mode(m.get(), g, in);
        });
    }
    // Clicks the item of a label that the draw function draws.
    template <class Draw>
    void press(const char *label, Draw draw) {
        float x = 0, y = 0;
        // Two frames before the search: a popup may need the first one to open and be laid out,
        // and the item log answers from the frame before.
        f.frame(1280, 960, draw);
        f.frame(1280, 960, draw);
        ASSERT_TRUE(lui_item_locate(label, &x, &y)) << label;
        ImGuiIO &io = ImGui::GetIO();
        // Move, press and release get a frame each, since ImGui needs to see the pointer over the
        // item before the button goes down, and a button acts on the release.
        io.AddMousePosEvent(x, y);
        f.frame(1280, 960, draw);
        io.AddMouseButtonEvent(0, true);
        f.frame(1280, 960, draw);
        io.AddMouseButtonEvent(0, false);
        f.frame(1280, 960, draw);
    }
    LauncherSandbox box;
    PsxTempDir tools;
    LauncherImGuiFrames f;
    RecordingNetplay np;
    FakeModProvider provider{{}};
    Lobby lobby;
    std::vector<Resource> resources;
    std::vector<std::pair<std::string, std::string>> enabled;
    // Declared last and so destroyed first, while the netplay table and the mod provider it points
    // to are still there.
    std::unique_ptr<LauncherModel> m;
};

// Each view is tried twice, once without the callbacks and once with them but with netplay marked
// unavailable. One frame must be enough to return to the dashboard.
TEST_F(LobbyCase, WithoutNetplayEveryNetworkViewFallsBackInTheSameFrame) {
    for (int view : {LAUNCHER_VIEW_NETPLAY_MODE, LAUNCHER_VIEW_NETPLAY, LAUNCHER_VIEW_LOBBY}) {
        m->np_callbacks = nullptr;
        m->view = view;
        themed(sk_menu::Input{});
        EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD) << view;
        m->np_callbacks = &np.table;
        m->np_available = 0;
        m->view = view;
        themed(sk_menu::Input{});
        EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD) << view;
        m->np_available = 1;
    }
}

TEST_F(LobbyCase, NameRowCyclesTheBuiltInNamesAndTheRoomNameFollowsOnlyItsDefault) {
    m->view = LAUNCHER_VIEW_NETPLAY_MODE;
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "%s", "Typed");
    // This is the default room name for "Typed", so it must change together with the player's
    // name. The custom name further down must not.
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s", "Typed's Lobby");
    themed(sk_menu::Input{});
    sk_menu::set_cursor(sk_menu::NetMode, 2);
    sk_menu::Input right{};
    right.right = true;
    themed(right);
    const std::string first = m->np_player_name;
    EXPECT_NE(first, "Typed");
    EXPECT_EQ(std::string(m->host_lobby_name), first + "'s Lobby");
    // The first step reached one built-in name and five more reach the last of six, which still
    // differs; the step after that comes back to the first.
    for (int i = 0; i < 5; ++i) themed(right);
    EXPECT_NE(std::string(m->np_player_name), first);
    themed(right);
    EXPECT_EQ(std::string(m->np_player_name), first);  // six names, then round again
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s", "Friday room");
    sk_menu::Input left{};
    left.left = true;
    themed(left);
    EXPECT_NE(std::string(m->np_player_name), first);
    EXPECT_STREQ(m->host_lobby_name, "Friday room");
}

TEST_F(LobbyCase, EmptyLanListDrawsItsFiveRowsAndOnlineHasNoDialler) {
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_mode = 1;
    themed(sk_menu::Input{});
    for (const char *row : {"HOST A ROOM", "JOIN BY ADDRESS", "HOST WITH OPTIONS", "ALL NETWORK OPTIONS", "EXIT"})
        EXPECT_TRUE(drew(row)) << row;
    // The text has a moving tail of dots, so the first frame may show it with or without one.
    EXPECT_TRUE(drew("SEARCHING FOR ROOMS") || drew("SEARCHING FOR ROOMS ."));
    g_labels.clear();
    m->np_mode = 2;
    // The list was asked for in LAN mode; clearing the flag lets the page ask again for the online
    // list.
    m->np_list_requested = 0;
    themed(sk_menu::Input{});
    EXPECT_FALSE(drew("JOIN BY ADDRESS"));
    EXPECT_TRUE(drew("HOST WITH OPTIONS"));
}

TEST_F(LobbyCase, RoomWithOnlyControlBytesIsUnnamed) {
    ZorvekLauncherCNetplayLobby r{};
    // Fills the whole field, so the name has neither a visible character nor an end.
    std::memset(r.name, '\x01', sizeof r.name);  // no terminator either
    std::snprintf(r.id, sizeof r.id, "lan:10.0.0.9:7777");
    r.players = 1;
    r.max_slots = 2;
    lobby.rooms.push_back(r);
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_mode = 1;
    themed(sk_menu::Input{});
    EXPECT_TRUE(drew("Unnamed room"));
}

TEST_F(LobbyCase, QuickHostingOpensOnTheFirstFreePortAfterAHeldOne) {
    // Holds UDP port 7777 on all addresses, so that hosting must find it taken. If another program
    // already has it, the test is skipped, as the starting point would not be its own.
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(7777);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(held, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(held);
        GTEST_SKIP() << "port 7777 is held by another program";
    }
    accept_disc();
    m->np_mode = 1;
    // Not a number, so the search begins at the default 7777, which is held, and goes upwards. The
    // port found is written back to this field.
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%s", "abc");
    m->np_room_size = 2;
    sk_menu::quick_host(m.get());
    // Closed before the first ASSERT, which could leave the test and keep the port for the tests
    // that follow.
    close(held);
    ASSERT_EQ(lobby.creates.size(), 1u) << m->np_status;
    const int port = std::atoi(m->np_host_port);
    EXPECT_GT(port, 7777);
    EXPECT_LE(port, 7808);
    EXPECT_EQ(lobby.creates[0], "Nyla's Lobby 127.0.0.1:" + std::string(m->np_host_port) + " 1 2");
    EXPECT_EQ(m->np_joined_lan, 1);
    EXPECT_STREQ(m->np_status, "");
}

// No accept_disc() here: the refusal must come before the lobby is asked for anything, with its
// reason in the status line.
TEST_F(LobbyCase, QuickHostingWithoutTheDiscSaysWhy) {
    m->np_mode = 1;
    sk_menu::quick_host(m.get());
    EXPECT_TRUE(lobby.creates.empty());
    EXPECT_STREQ(m->np_status, "The game disc is needed for network play.");
}

TEST_F(LobbyCase, DiallerJoinsTheDialledAddressAndReportsNoAnswer) {
    accept_disc();
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_mode = 1;
    std::snprintf(m->np_direct_address, sizeof m->np_direct_address, "%s", "127.0.0.1");
    std::snprintf(m->np_direct_port, sizeof m->np_direct_port, "%s", "7790");
    themed(sk_menu::Input{});
    sk_menu::set_cursor(sk_menu::NetRooms, 1);  // JOIN BY ADDRESS
    // The same key does two things: the first confirm opens the dialler with the stored address,
    // the next one dials it.
    sk_menu::Input confirm{};
    confirm.confirm = true;
    themed(confirm);
    ASSERT_TRUE(lui_home_flags().join_by_address);
    // A failed join leaves the dialler open with its numbers, so the third confirm below tries the
    // same address again. Success closes it.
    lobby.join_result = -3;
    themed(confirm);
    ASSERT_EQ(lobby.joins.size(), 1u);
    EXPECT_EQ(lobby.joins[0], "lan:127.0.0.1:7790");
    EXPECT_STREQ(m->np_status,
                 "No answer from that address. Check that the host has a room open and the numbers are right.");
    lobby.join_result = 0;
    themed(confirm);
    EXPECT_EQ(m->np_joined_lan, 1);
    EXPECT_STREQ(m->np_join_lan_address, "127.0.0.1:7790");
    EXPECT_FALSE(lui_home_flags().join_by_address);
}

TEST_F(LobbyCase, EscapeOnStartMovesToLeaveThenLeaves) {
    lobby.in_lobby = lobby.is_host = 1;
    ZorvekLauncherCNetplayMember host = member(0, "Nyla");
    host.is_host = host.is_local = 1;
    lobby.members = {host};
    int left = 0;
    // The callback cannot capture the counter, so it is reached through a static pointer set for
    // this run.
    static int *s_left;
    s_left = &left;
    np.table.leave = [](void *) { ++*s_left; s_lobby->in_lobby = 0; return 0; };
    m->view = LAUNCHER_VIEW_LOBBY;
    // The cursor is on the start row. Going back from there moves it to the leave row with a note,
    // so one stray press does not drop the room; the second press leaves.
    sk_menu::set_cursor(sk_menu::Lobby, 0);
    themed(sk_menu::Input{});
    EXPECT_TRUE(drew("Waiting for another player to join."));
    sk_menu::Input back{};
    back.back = true;
    themed(back);
    EXPECT_EQ(left, 0);
    EXPECT_STREQ(sk_menu::note_text(), "PRESS AGAIN TO LEAVE THE ROOM");
    themed(back);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
    // Cleared, so that the rooms page asks for a new list in place of showing the one from before
    // the room.
    EXPECT_EQ(m->np_list_requested, 0);
}

TEST_F(LobbyCase, WholeFlowFromHostingToTheAgreedLaunch) {
    accept_disc();
    ASSERT_EQ(launcher_model_can_launch(m.get()), 1);
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_mode = 1;
    themed(sk_menu::Input{});
    sk_menu::set_cursor(sk_menu::NetRooms, 0);
    sk_menu::Input confirm{};
    confirm.confirm = true;
    themed(confirm);
    ASSERT_EQ(lobby.creates.size(), 1u) << m->np_status;
    // The fake's create only says that the player is in a lobby; following that state is what
    // switches to the lobby page.
    lui_route_follow_lobby(m.get());
    ASSERT_EQ(m->view, LAUNCHER_VIEW_LOBBY);
    // member() makes the guest ready unless told otherwise, so with two seated and nothing missing
    // the host may start.
    ZorvekLauncherCNetplayMember guest = member(1, "Orrin");
    guest.latency_ms = 12;
    lobby.members.push_back(guest);
    sk_menu::Input start{};
    start.start = true;
    themed(start);
    ASSERT_EQ(lobby.launch.valid, 1) << m->np_status;  // the fake's start made the launch pending
    EXPECT_EQ(lobby.pending, 0);                          // and the launcher took it
    EXPECT_EQ(m->result, 1);
    // The whole record is compared, so endpoints, seats, session and delay must all arrive in the
    // settings unchanged.
    EXPECT_EQ(std::memcmp(&m->settings.netplay_launch, &lobby.launch, sizeof lobby.launch), 0);
}

// ---- The lobby mods and the files popups.

std::string popup_text(LobbyCase &c, bool host) {
    std::string text;
    // The text is overwritten by each frame, so the second one counts: by then the popup is open
    // and laid out.
    for (int i = 0; i < 2; ++i)
        c.f.frame(1280, 960, [&] {
            ImGui::LogToBuffer();
            draw_lobby_mods_popup(c.m.get(), c.f.theme, &c.np.table, host);
            // Taken before LogFinish, which empties the buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    return text;
}

TEST_F(LobbyCase, GuestSeesAVersionMismatchAsUnavailable) {
    serve_resources();
    plan_entry("speedrun", "1.2", 0, "version mismatch", "");
    plan_entry("hud", "2.0", 1, "", "");
    // The number in "1 mod(s) unavailable." comes from this count, which the fake reports by
    // itself; the plan entries supply the rows.
    lobby.missing = 1;
    m->lobby_mods_open = 1;
    const std::string text = popup_text(*this, false);
    EXPECT_NE(text.find("--"), std::string::npos) << text;
    EXPECT_NE(text.find("1.2  \xE2\x80\x94 version mismatch"), std::string::npos) << text;
    EXPECT_NE(text.find("1 mod(s) unavailable."), std::string::npos) << text;
    // Without the slot nothing is offered for download from the host.
    EXPECT_NE(text.find("This build cannot download mods from the host yet."), std::string::npos) << text;
    EXPECT_EQ(text.find("Download All"), std::string::npos) << text;
}

TEST_F(LobbyCase, AGameImageMismatchWarnsThatDownloadingWillNotHelp) {
    serve_resources();
    // The status text of the entry is what brings up the warning about another dump; the other
    // values are those of an ordinary missing mod.
    plan_entry("speedrun", "1.2", 0, "does not match your game image", "");
    lobby.missing = 1;
    m->lobby_mods_open = 1;
    const std::string text = popup_text(*this, false);
    EXPECT_NE(text.find("One or more mods target a different dump of this game"), std::string::npos) << text;
}

TEST_F(LobbyCase, HostSwitchingOnAFeatureWithAFilePushesThePlanAndPrompts) {
    FakeModProvider catalogue({{"pack", "turbo", "Turbo"}});
    // As with the lobby, the callbacks below reach this test's catalogue through a static pointer.
    static FakeModProvider *s_catalogue;
    s_catalogue = &catalogue;
    catalogue.table.feature_enable = [](void *, const char *package, const char *feature, int on) {
        for (FakeModFeature &x : s_catalogue->features)
            if (x.package == package && x.id == feature) x.enabled = on;
        return 1;
    };
    // Every feature claims one required file and does not mark it as present, so switching the
    // feature on must lead to a request for it.
    catalogue.table.feature_resource_count = [](void *, const char *, const char *) { return 1; };
    catalogue.table.feature_resource_get = [](void *, const char *, const char *, int, ZorvekLauncherCModResource *r) {
        std::snprintf(r->id, sizeof r->id, "rom");
        std::snprintf(r->name, sizeof r->name, "Other game ROM");
        r->required = 1;
        return 1;
    };
    catalogue.table.feature_resource_set_path = [](void *, const char *, const char *, const char *, const char *) {
        return 1;
    };
    m->mod_provider = &catalogue.table;
    m->lobby_mods_open = 1;
    // The feature's checkbox has no shown text, so it is found by its id. One click must switch
    // the feature on, push the plan once and open the picker, titled with the file's name.
    press("##en", [&] { draw_lobby_mods_popup(m.get(), f.theme, &np.table, true); });
    EXPECT_EQ(catalogue.features[0].enabled, 1);
    EXPECT_EQ(lobby.caps_pushed, 1);
    EXPECT_TRUE(builtin_picker_state().open);
    EXPECT_STREQ(builtin_picker_state().title, "Other game ROM");
    // Closes the picker while the catalogue it was opened for still exists; the catalogue is a
    // local of this test.
    builtin_picker_finish(nullptr);
    s_catalogue = nullptr;
}

TEST_F(LobbyCase, MissingFilesByNameOnceAndTheirLabels) {
    serve_resources();
    // r1 and r9 share a name, so the player is asked once, under r1. r3 is present and drops out,
    // and package c is not installed, so its features are not looked at. Two files remain: a/f/r1
    // and b/g/r2.
    resources = {{"a", "f", "r1", "Disc of Vol. 2"}, {"b", "g", "r9", "Disc of Vol. 2"}, {"b", "g", "r2", "Map pack"},
                 {"b", "g", "r3", "Present file", 1}};
    // A feature may carry a value after "=", and empty entries between commas are passed over:
    // this reads as feature f alone.
    plan_entry("a", "1", 1, "", "f=fast,,");
    plan_entry("b", "1", 1, "", "g");
    plan_entry("c", "1", 0, "not installed", "f");
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m.get(), &np.table);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(lobby_missing_files_key(files), "a/f/r1;b/g/r2;");
    EXPECT_EQ(files[0].mod_name, "a mod");
    // Here the text describes another player's needs, so even a file present on this machine is
    // named. Equal names appear once, an entry without a slash gives nothing, and a feature
    // without known files is shown by its own id.
    EXPECT_EQ(lobby_files_labels(m.get(), "a/f;;nofeature;b/g;x/unknown"),
              "Disc of Vol. 2, Map pack, Present file, unknown");
    EXPECT_EQ(lobby_files_labels(m.get(), ""), "");
}

TEST_F(LobbyCase, ChoosingOneOfThreeFilesKeepsThePopupClosedAFourthReopensIt) {
    serve_resources();
    resources = {{"a", "f", "r1", "One"}, {"a", "f", "r2", "Two"}, {"a", "f", "r3", "Three"}};
    plan_entry("a", "1", 1, "", "f");
    bool open = false;
    auto draw = [&] {
        draw_lobby_mod_files_popup(m.get(), f.theme, &np.table, false);
        // Asked inside the frame, since ImGui's popup state needs the window the popup was opened
        // from.
        open = ImGui::IsPopupOpen("Mod files needed");
    };
    auto shown = [&] {
        f.frame(1280, 960, draw);
        return open;
    };
    EXPECT_TRUE(shown());
    press("Later", draw);
    EXPECT_FALSE(shown());
    // The set of missing files shrinks from three to two, which must not bring the popup back
    // after "Later". The fourth file below is new to the set and does.
    resources[0].present = 1;
    EXPECT_FALSE(shown());
    EXPECT_FALSE(shown());
    resources.push_back({"a", "f", "r4", "Four"});
    EXPECT_TRUE(shown());
}

// ---- The join modals.

TEST_F(LobbyCase, JoinDirectStaysDisabledOnAnInvalidPortAndExplainsNoAnswer) {
    m->np_direct_open = 1;
    std::snprintf(m->np_direct_address, sizeof m->np_direct_address, "%s", "10.0.0.9");
    // Over 65535, so the button is drawn disabled: the click finds it but nothing is joined and
    // the dialog stays open.
    std::snprintf(m->np_direct_port, sizeof m->np_direct_port, "%s", "70000");
    lobby.join_result = -3;
    auto draw = [&] { draw_netplay_join_modals(m.get(), &f.theme); };
    press("Join Direct", draw);
    EXPECT_TRUE(lobby.joins.empty());
    EXPECT_EQ(m->np_direct_open, 1);
    std::snprintf(m->np_direct_port, sizeof m->np_direct_port, "%s", "7790");
    press("Join Direct", draw);
    ASSERT_EQ(lobby.joins.size(), 1u);
    EXPECT_EQ(lobby.joins[0], "lan:10.0.0.9:7790");
    // This dialog explains the missing answer at length, with the things to check, unlike the
    // dialler's shorter text for the same result.
    EXPECT_STREQ(m->np_status, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                               "forwarded, and the firewall allows the game port.");
    lobby.join_result = 0;
    press("Join Direct", draw);
    EXPECT_EQ(m->np_direct_open, 0);
    EXPECT_EQ(m->np_joined_lan, 1);
    EXPECT_STREQ(m->np_join_lan_address, "10.0.0.9:7790");
}

TEST_F(LobbyCase, JoinLobbyGivesTheListsShortTextForNoAnswer) {
    ZorvekLauncherCNetplayLobby r{};
    std::snprintf(r.id, sizeof r.id, "lan:10.0.0.9:7777");
    r.has_password = 1;
    lobby.rooms.push_back(r);
    // Index of the room in the list; the join takes its id from there, so no address is typed.
    m->np_selected_lobby = 0;
    m->password_modal_open = 1;
    lobby.join_result = -3;
    press("Join", [&] { draw_netplay_join_modals(m.get(), &f.theme); });
    ASSERT_EQ(lobby.joins.size(), 1u);
    EXPECT_STREQ(m->np_status, "No LAN/Direct IP lobby at that address.");
    // After a failure the dialog stays open, and the player can try again without choosing the
    // room a second time.
    EXPECT_EQ(m->password_modal_open, 1);
}

}  // namespace
