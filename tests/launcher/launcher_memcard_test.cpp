// Memory-card slots, the multitap and the player counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher_choices.h"
#include "launcher_fakes.h"
#include "psx_test_tempdir.h"

namespace {

// Checks the launcher model's answers about memory cards, multitap, pak ports and netplay room
// size. The tests fill a zeroed host record with the few fields that matter, let
// launcher_model_init build a model from it, then call model functions and compare the results.
// The two inspect functions act as the host's card-reading callback, one reporting two used blocks
// and one failing. A record without that callback gives the preview masks.
int inspect_blocks_1_and_15(const char *, ZorvekLauncherCMemcard *card) {
    card->valid = 1;
    card->used_blocks = 2;
    card->block_used[0] = card->block_used[14] = 1;
    return 1;
}

int inspect_fails(const char *, ZorvekLauncherCMemcard *) { return 0; }

std::unique_ptr<LauncherModel> model(const ZorvekLauncherCGameInfo &info) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

TEST(LauncherMemcards, UsedBlocksByInspection) {
    ZorvekLauncherCGameInfo preview{};
    auto m = model(preview);
    // The result is a bit mask with block n at bit n-1, so blocks 1, 3 and 6 give 1 + 4 + 32 = 37.
    // Slot 1 gives 1 + 8 = 9, blocks 1 and 4.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37) << "blocks 1, 3 and 6 in a preview";
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);

    ZorvekLauncherCGameInfo host{};
    host.memcard_inspect = inspect_blocks_1_and_15;
    m = model(host);
    launcher_model_set_memcard_path(m.get(), 1, "card2.mcd");
    // block_used[0] sets bit 0 and block_used[14] sets bit 14: 0x0001 + 0x4000 = 0x4001.
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x4001);
    EXPECT_EQ(m->memcard_valid[1], 1);

    host.memcard_inspect = inspect_fails;
    m = model(host);
    launcher_model_set_memcard_path(m.get(), 0, "card1.mcd");
    EXPECT_EQ(m->memcard_inspected[0], 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0) << "a failed inspection shows nothing used";
}

TEST(LauncherMemcards, NewCardNeverReplacesAFile) {
    PsxTempDir dir;
    const std::filesystem::path existing = dir.write("old.mcd", "keep me");
    ZorvekLauncherCGameInfo preview{};
    auto m = model(preview);
    launcher_model_new_memcard(m.get(), 0, existing.c_str());
    // A refused creation leaves three things alone: the file's bytes, the stored slot path and the
    // created flag.
    EXPECT_EQ(psx_test_read_file(existing), "keep me");
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    EXPECT_EQ(m->memcard_created[0], 0);

    const std::filesystem::path fresh = dir.path() / "new.mcd";
    launcher_model_new_memcard(m.get(), 1, fresh.c_str());
    const std::string bytes = psx_test_read_file(fresh);
    // A PlayStation card holds 16 blocks of 8192 bytes, 131072 in all, and starts with the letters
    // MC.
    ASSERT_EQ(bytes.size(), 131072u);
    EXPECT_EQ(bytes.substr(0, 2), "MC");
    EXPECT_STREQ(m->settings.memcard_path[1], fresh.c_str());
    EXPECT_EQ(m->memcard_created[1], 1);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0) << "a new card shows no blocks";
    // The slots are 0 and 1, so index 2 must be turned away before a file is made.
    launcher_model_new_memcard(m.get(), 2, (dir.path() / "x.mcd").c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.mcd"));
}

TEST(LauncherPlayers, MultitapAndColumns) {
    ZorvekLauncherCGameInfo four{};
    four.system_name = "PLAYSTATION";
    four.player_count = 4;
    auto m = model(four);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 4);
    // Index 2 is the third player, who disappears when the multitap goes off. The selection must
    // fall back to index 1, the last player still visible.
    m->selected_player = 2;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->selected_player, 1);

    ZorvekLauncherCGameInfo twelve = four;
    twelve.player_count = 12;
    ZorvekLauncherCSettings tap{};
    tap.multitap = 1;
    auto t = std::make_unique<LauncherModel>();
    launcher_model_init(t.get(), &tap, &twelve, nullptr);
    // The host asks for 12 players, but even with the multitap stored as on the count stops at 8.
    EXPECT_EQ(launcher_model_visible_player_count(t.get()), 8);

    ZorvekLauncherCGameInfo one = four;
    one.player_count = 1;
    auto o = model(one);
    // A room needs two players, so a one-player game still gets 2 here while its visible count is
    // 1.
    EXPECT_EQ(launcher_model_netplay_room_max_players(o.get(), 0), 2);
    EXPECT_EQ(launcher_model_visible_player_count(o.get()), 1);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

    ZorvekLauncherCGameInfo digital = four;
    digital.fixed_pad_mode = 2;
    // The temporary model lives until the end of the full expression, so the pointer from get()
    // stays valid during the call.
    EXPECT_EQ(launcher_model_multitap_analog_available(model(digital).get()), 0);
    digital.analog_allowed = 1;
    EXPECT_EQ(launcher_model_multitap_analog_available(model(digital).get()), 1);
}

TEST(LauncherPlayers, PakPorts) {
    ZorvekLauncherCGameInfo n64{};
    n64.system_name = "NINTENDO 64";
    n64.player_count = 4;
    EXPECT_EQ(launcher_model_pak_ports(model(n64).get()), 4);
    ZorvekLauncherCGameInfo nes{};
    nes.system_name = "NES";
    nes.system_name = "NINTENDO";
    nes.player_count = 4;
    nes.pak_ports = 2;
    // The host's own pak_ports of 2 wins over its four players.
    EXPECT_EQ(launcher_model_pak_ports(model(nes).get()), 2);
    EXPECT_EQ(launcher_model_pak_ports(nullptr), 0);
}

TEST(LauncherPlayers, RoomSizeAsksTheNetplayTable) {
    RecordingNetplay np;
    np.offer_room_slots();
    np.room_max = 12;
    ZorvekLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.netplay_offered = 1;
    info.netplay = &np.table;
    // The table's answer is held between 2 and 8: 12 becomes 8, and 1 becomes 2 below.
    EXPECT_EQ(launcher_model_netplay_room_max_players(model(info).get(), 1), 8);
    np.room_max = 1;
    EXPECT_EQ(launcher_model_netplay_room_max_players(model(info).get(), 1), 2);
}

}  // namespace
