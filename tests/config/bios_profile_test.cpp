#include "bios_profile.h"
#include "config_test_util.h"
#include "psx_test_tempdir.h"

#include <gtest/gtest.h>

using namespace PSXZorvekV4;
namespace fs = std::filesystem;

namespace {

const std::string kProgram = "[program]\nname = \"OpenBIOS\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"BFC00000\"\n"
                             "text_size = \"80000\"\n";
const std::string kRec = "[recompiler]\nseeds = \"bios_seeds.txt\"\n";

struct Project {
    PsxTempDir dir;
    Project() { dir.write("licenses/psxzorvek-LICENSE", "x"); }
    std::string cfg() const { return (dir.path() / "bios.toml").string(); }
    BiosProfile load(const std::string &text) const { return load_bios_config(dir.write("bios.toml", text)); }
    std::string error(const std::string &text) const {
        const fs::path p = dir.write("bios.toml", text);
        return config_test_error([&] { load_bios_config(p); });
    }
};

TEST(BiosProfile, MainPathAndDefaults) {
    Project p;
    const BiosProfile bp = p.load(kProgram + "id = \"scph1001\"\n[program.image]\nsha256 = \"ab\"\nredistributable = true\n" +
                                  kRec +
                                  "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = "
                                  "\"BFC10000\"\ntable_count = 0x100000005\n"
                                  "[[recompiler.bios_aliases]]\nram_addr = \"B0\"\ntarget_key = \"C0\"\n"
                                  "[recompiler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
                                  "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                                  "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"ram\"\n"
                                  "[[recompiler.install_slots]]\nram_addr = \"80001000\"\n"
                                  "[[recompiler.install_slots]]\nram_addr = \"80002000\"\nlen = \"20\"\nresume = \"none\"\n"
                                  "[recompiler.runtime_exports]\ndeliver_event_ret = \"80003000\"\n");
    EXPECT_EQ(bp.config_path, p.dir.path() / "bios.toml");
    EXPECT_EQ(bp.project_root, p.dir.path());
    EXPECT_EQ(bp.name, "OpenBIOS");
    EXPECT_EQ(bp.id, "scph1001");
    EXPECT_EQ(bp.image_path, p.dir.path() / "bios/SCPH1001.BIN");
    EXPECT_EQ(bp.load_address, 0xBFC00000u);
    EXPECT_EQ(bp.entry_pc, 0xBFC00000u);
    EXPECT_EQ(bp.text_size, 0x80000u);
    EXPECT_EQ(bp.image_sha256, "ab");
    EXPECT_TRUE(bp.redistributable);
    EXPECT_EQ(bp.seeds_path, p.dir.path() / "bios_seeds.txt");
    EXPECT_EQ(bp.out_dir, p.dir.path() / "generated");
    EXPECT_TRUE(bp.strict);
    EXPECT_EQ(bp.out_stem, "SCPH1001");
    ASSERT_EQ(bp.bios_vectors.size(), 1u);
    EXPECT_EQ(bp.bios_vectors[0], (BiosVectorTable{0xA0, 9, 0xBFC10000, 5, 0}));
    EXPECT_EQ(bp.bios_aliases.at(0), (BiosAlias{0xB0, 0xC0}));
    EXPECT_EQ(bp.address_copies.at(0), (AddressModelCopy{"kernel", 1, 2, 3, 4, true, false}));
    EXPECT_EQ(bp.install_slots.at(0), (InstallSlot{0x80001000, 16, 0}));
    EXPECT_EQ(bp.install_slots.at(1), (InstallSlot{0x80002000, 0x20, 2}));
    EXPECT_EQ(bp.shell_entry_phys, 0u);
    EXPECT_EQ(bp.deliver_event_ret, 0x80003000u);
}

TEST(BiosProfile, GameTableRomPreferenceAndImageSearch) {
    Project p;
    p.dir.write("bios/scph-1001.rom", std::string(16, '\0'));
    BiosProfile bp = p.load("[game]\nname = \"G\"\nexe = \"e.bin\"\nrom = \"SCPH-1001\"\nload_address = \"1\"\n"
                            "text_size = \"2\"\n" + kRec);
    EXPECT_EQ(bp.name, "G");
    EXPECT_EQ(bp.image_path, p.dir.path() / "bios" / "scph-1001.rom") << "found by its model token";
    EXPECT_EQ(bp.out_stem, "SCPH-1001");
    p.dir.write("SCPH-1001", "exists");
    bp = p.load("[game]\nname = \"G\"\nrom = \"SCPH-1001\"\nload_address = \"1\"\ntext_size = \"2\"\n" + kRec);
    EXPECT_EQ(bp.image_path, p.dir.path() / "SCPH-1001") << "an existing file is never replaced";
    bp = p.load(kProgram + "[game]\nname = \"G\"\n" + kRec);
    EXPECT_EQ(bp.name, "OpenBIOS");
}

struct ErrorCase {
    const char *name;
    std::string text;
    std::string message;
};

class BiosProfileError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BiosProfileError, Message) {
    Project p;
    std::string want = GetParam().message;
    for (size_t at; (at = want.find("{cfg}")) != std::string::npos;) want.replace(at, 5, p.cfg());
    EXPECT_EQ(p.error(GetParam().text), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BiosProfileError,
    ::testing::Values(
        ErrorCase{"runtime_block", kProgram + kRec + "[runtime]\n",
                  "{cfg}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
                  "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
                  "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
                  "kernel-call HLE tier.)"},
        ErrorCase{"no_program", kRec, "{cfg}: missing [program] (or [game]) block"},
        ErrorCase{"no_image", "[program]\nname = \"x\"\n" + kRec, "{cfg}: [program] missing 'rom' or 'exe' field"},
        ErrorCase{"game_table_hex_field", "[game]\nname = \"x\"\nrom = \"r\"\nload_address = \"zz\"\n" + kRec,
                  "config field 'program.load_address': expected hex string, got 'zz' (stoul)"},
        ErrorCase{"no_recompiler", kProgram, "{cfg}: missing [recompiler] block"},
        ErrorCase{"no_seeds", kProgram + "[recompiler]\n", "{cfg}: [recompiler] missing 'seeds' field"},
        ErrorCase{"normalize_mask", kProgram + kRec + "[recompiler.address_model]\nnormalize_mask = \"0x0fffffff\"\n",
                  "{cfg}: address_model.normalize_mask must be 0x1FFFFFFF"},
        ErrorCase{"dispatch_key_case", kProgram + kRec +
                      "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = "
                      "\"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
                  "{cfg}: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        ErrorCase{"resume_word", kProgram + kRec + "[[recompiler.install_slots]]\nram_addr = \"80001000\"\nresume = \"jump\"\n",
                  "{cfg}: install_slots 0x80001000: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
        ErrorCase{"slot_len_hex", kProgram + kRec + "[[recompiler.install_slots]]\nram_addr = \"1\"\nlen = \"z\"\n",
                  "config field 'install_slots.len': expected hex string, got 'z' (stoul)"},
        ErrorCase{"exports_hex", kProgram + kRec + "[recompiler.runtime_exports]\nshell_entry_phys = \"\"\n",
                  "config field 'runtime_exports.shell_entry_phys': expected hex string, got '' (stoul)"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(BiosProfile, MissingAndBrokenFiles) {
    Project p;
    const fs::path missing = p.dir.path() / "none.toml";
    EXPECT_EQ(config_test_error([&] { load_bios_config(missing); }), "config file not found: " + missing.string());
    EXPECT_EQ(p.error("[program\n").rfind("TOML syntax error in " + p.cfg() + ": ", 0), 0u);
    EXPECT_THROW(p.load("[program]\nrom = \"r\"\nload_address = \"1\"\ntext_size = \"1\"\n" + kRec), std::out_of_range);
}

}  // namespace
