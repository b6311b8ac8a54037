// The LAN room record and its file in the state folder: the line layouts old and new, the repairs
// on reading, the remote guest's memory copy, and the file's publication (mode, whole or not at
// all, only on a change, removed by an exiting host).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "lan_lobby.h"
#include "lan_test_util.h"

namespace {

struct ReadCase {
    const char *name;
    std::string file;
    bool want_ok;
    int want_seats;
    int want_host_seat;
    uint32_t want_session;
    std::vector<std::string> want_names;   // seats 0..n-1
    std::string want_caps;
};

const std::string kHead = "Room\nGame\n127.0.0.1:7777\n";

class LanFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LanFileRead, RecordFollowsTheLines) {
    const ReadCase &c = GetParam();
    LanTestRoom env;
    env.dir().write("netplay_lan_lobby.txt", c.file);
    AeLanLobbyState s;
    EXPECT_EQ(ae_np_lan_read_state(&s), c.want_ok);
    EXPECT_EQ(s.seat_count, c.want_seats);
    EXPECT_EQ(s.host_seat, c.want_host_seat);
    EXPECT_EQ(s.session_id, c.want_session);
    for (size_t i = 0; i < c.want_names.size(); ++i) EXPECT_EQ(s.seat_names[i], c.want_names[i]) << "seat " << i;
    EXPECT_EQ(s.match_caps_json, c.want_caps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanFileRead,
    ::testing::Values(
        ReadCase{"nine_lines_host_in_seat_1", kHead + "A\nB\n0\n1\n\n5\n", true, 2, 1, 5, {"B", "A"}, ""},
        ReadCase{"nine_lines_host_in_seat_0", kHead + "A\nB\n0\n0\n\n5\n", true, 2, 0, 5, {"A", "B"}, ""},
        ReadCase{"seat_count_1", kHead + "H\n\n0\n0\n\n1\n1\nH\nG\nid0\nid1\n", true, 2, 0, 1, {"H", "G"}, ""},
        ReadCase{"seat_count_9", kHead + "H\n\n0\n0\n\n1\n9\nH\nG\nid0\nid1\n", true, 2, 0, 1, {"H", "G"}, ""},
        ReadCase{"seat_count_x", kHead + "H\n\n0\n0\n\n1\nx\nH\nG\nid0\nid1\n", true, 2, 0, 1, {"H", "G"}, ""},
        ReadCase{"seat_count_4", kHead + "H\n\n0\n0\n\n1\n4\nH\n\nC\n\na\n\nc\n\n", true, 4, 0, 1, {"H", "", "C", ""},
                 ""},
        ReadCase{"session_0", kHead + "H\n\n0\n0\n\n0\n2\nH\n\na\n\n", true, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"session_empty", kHead + "H\n\n0\n0\n\n\n2\nH\n\na\n\n", true, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"session_not_all_digits", kHead + "H\n\n0\n0\n\n12x\n2\nH\n\na\n\n", true, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"host_seat_minus_3", kHead + "H\n\n0\n-3\n\n1\n2\nH\n\na\n\n", true, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"host_seat_5_of_2", kHead + "H\n\n0\n5\n\n1\n2\nH\n\na\n\n", true, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"empty_endpoint", "Room\nGame\n\nH\n\n0\n0\n\n1\n2\nH\n\na\n\n", false, 2, 0, 1, {"H", ""}, ""},
        ReadCase{"no_last_line", kHead + "H\nG\n0\n0\n\n3\n2\nH\nG\na\nb\n", true, 2, 0, 3, {"H", "G"}, ""},
        ReadCase{"caps_line", kHead + "H\nG\n0\n0\n\n3\n2\nH\nG\na\nb\n{\"v\":1}\n", true, 2, 0, 3, {"H", "G"},
                 "{\"v\":1}"},
        ReadCase{"host_name_fills_unnamed_host_seat", kHead + "H\n\n0\n0\n\n1\n2\n\nG\na\nb\n", true, 2, 0, 1,
                 {"H", "G"}, ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LanFile, MissingFileReadsAsNoRoomAndLeavesTheRecord) {
    LanTestRoom env;
    AeLanLobbyState s;
    s.room_name = "kept";
    EXPECT_FALSE(ae_np_lan_read_state(&s));
    EXPECT_EQ(s.room_name, "kept");
}

AeLanLobbyState two_seat_room() {
    AeLanLobbyState s;
    s.room_name = "Room";
    s.endpoint = "127.0.0.1:7777";
    s.seat_names[0] = "Host";
    s.seat_ids[0] = "id-host";
    s.seat_names[1] = "Ann";
    s.seat_ids[1] = "id-ann";
    return s;
}

TEST(LanFile, WritesTheLinesOfTheLayout) {
    LanTestRoom env;
    AeLanLobbyState s = two_seat_room();
    s.session_id = 0;
    s.password = ae_np_lan_password_digest("pw");
    ASSERT_TRUE(ae_np_lan_write_state(s));
    EXPECT_EQ(psx_test_read_file(ae_np_lan_file()),
              "Room\n\n127.0.0.1:7777\nHost\nAnn\n0\n0\n"
              "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4\n1\n2\nHost\nAnn\nid-host\nid-ann\n");
}

TEST(LanFile, LineBreakInsideAValueDoesNotShiftTheLines) {
    LanTestRoom env;
    AeLanLobbyState s = two_seat_room();
    s.room_name = "Two\nlines";
    s.seat_names[1] = "Ann\n1";
    ASSERT_TRUE(ae_np_lan_write_state(s));
    AeLanLobbyState back;
    ASSERT_TRUE(ae_np_lan_read_state(&back));
    EXPECT_EQ(back.room_name, "Two");
    EXPECT_EQ(back.seat_names[1], "Ann");
    EXPECT_EQ(back.seat_ids[1], "id-ann");
}

TEST(LanFile, RoundTripKeepsEverySeatAndTheOptions) {
    LanTestRoom env;
    AeLanLobbyState s = two_seat_room();
    s.seat_count = 8;
    s.host_seat = 3;
    s.started = true;
    s.session_id = 4294967295u;
    for (int i = 0; i < 8; ++i) s.seat_names[i] = "n" + std::to_string(i), s.seat_ids[i] = "i" + std::to_string(i);
    s.match_caps_json = "{\"v\":1,\"match_caps\":{}}";
    ASSERT_TRUE(ae_np_lan_write_state(s));
    AeLanLobbyState back;
    ASSERT_TRUE(ae_np_lan_read_state(&back));
    EXPECT_EQ(ae_np_lan_format_state(back), ae_np_lan_format_state(s));
    EXPECT_EQ(back.host_name, "n3");
    EXPECT_EQ(back.peer_name, "n0");
}

TEST(LanFile, RemoteModeKeepsTheCopyInMemoryAndWritesNoFile) {
    LanTestRoom env;
    ae_np_lan_set_remote(true);
    EXPECT_TRUE(ae_np_lan_write_state(two_seat_room()));
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    AeLanLobbyState s;
    EXPECT_TRUE(ae_np_lan_read_state(&s));
    EXPECT_EQ(s.seat_names[1], "Ann");
    ae_np_lan_set_remote(false);
}

TEST(LanFile, PublishedPrivateAndOnlyWhenItChanges) {
    LanTestRoom env;
    AeLanLobbyState s = two_seat_room();
    const uint64_t before = ae_np_lan_file_writes();
    ASSERT_TRUE(ae_np_lan_write_state(s));
    struct stat st{};
    ASSERT_EQ(stat(ae_np_lan_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(ae_np_lan_write_state(s));
    ASSERT_TRUE(ae_np_lan_write_state(s));
    EXPECT_EQ(ae_np_lan_file_writes(), before + 1);
    s.seat_names[1] = "Bob";
    ASSERT_TRUE(ae_np_lan_write_state(s));
    EXPECT_EQ(ae_np_lan_file_writes(), before + 2);
}

TEST(LanFile, ReaderNeverMeetsAPartialRoom) {
    LanTestRoom env;
    AeLanLobbyState s = two_seat_room();
    s.seat_count = 8;
    ASSERT_TRUE(ae_np_lan_write_state(s));
    std::atomic<bool> done{false};
    std::atomic<int> partial{0}, reads{0};
    const std::string path = ae_np_lan_file();
    std::thread reader([&] {
        while (!done) {
            const std::string text = psx_test_read_file(path);
            AeLanLobbyState r;
            if (text.empty() || !ae_np_lan_parse_state(text, &r) || ae_np_lan_format_state(r) != text) ++partial;
            ++reads;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        for (int k = 1; k < 8; ++k) s.seat_names[k] = std::string((size_t)(i % 50 + k), 'a' + (char)k);
        ASSERT_TRUE(ae_np_lan_write_state(s));
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0);
}

TEST(LanFile, ExitingHostRemovesTheFileAndAGuestDoesNot) {
    LanTestRoom env;
    ASSERT_TRUE(ae_np_lan_write_state(two_seat_room()));
    ae_np_lan_atexit_cleanup();
    EXPECT_TRUE(std::filesystem::exists(ae_np_lan_file()));
    ae_np_lan_set_hosting(true);
    ae_np_lan_atexit_cleanup();
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    EXPECT_FALSE(ae_np_lan_hosting());
}

TEST(LanFile, FailedPublicationReportsFalse) {
    LanTestRoom env;
    ae_np_lan_set_file_writer_for_test([](const std::string &, const std::string &) { return false; });
    EXPECT_FALSE(ae_np_lan_write_state(two_seat_room()));
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
}

}  // namespace
