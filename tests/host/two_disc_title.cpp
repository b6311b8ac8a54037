#include "two_disc_title.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrom.h"
#include "disc_fixtures.h"
#include "game_config.h"
#include "host_session_disc.h"
#include "host_startup_state.h"
#include "host_title_config.h"
#include "host_title_setters_recorder.h"

bool TwoDiscTitle::make() {
    disc1 = disc_make_iso_files(dir.path(), "disc1.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\ONE.EXE;1\r\n"}});
    disc2 = disc_make_iso_files(dir.path(), "disc2.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\TWO.EXE;1\r\n"}});
    return !disc1.empty() && !disc2.empty();
}

void TwoDiscTitle::set_roster(int count) {
    const std::string discs = count > 1 ? "discs = [\"disc1.iso\", \"disc2.iso\"]\n" : "disc = \"disc1.iso\"\n";
    const std::filesystem::path toml =
        dir.write("game.toml", "[game]\nname = \"Two\"\nid = \"ZKRN-99003\"\nexe = \"two.exe\"\n"
                               "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                               "text_size = \"0x800\"\nstack_base = \"0x801FFFF0\"\n" + discs +
                               "\n[recompiler]\nseeds = \"seeds.txt\"\n");
    PSXZorvekV4::GameConfig game;
    char err[512];
    ASSERT_EQ(config_load_game(toml, &game, err, sizeof err), 1) << err;
    HostStartupState st;
    testing::internal::CaptureStdout();
    host_apply_title_config(game, host_title_setters_recorder(), &st);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st.roster.size(), (size_t)count);
    cdrom_insert(st.current_disc.c_str());   // the machine starts with the session's disc
    ASSERT_EQ(host_session_disc_roster(st.current_disc, st.roster, 1), 1);
}

void TwoDiscTitle::clear() {
    cdrom_disc_roster_set(nullptr, 0, 0);
    cdrom_insert(nullptr);
}
