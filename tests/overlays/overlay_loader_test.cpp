// Compiled overlay modules loaded on the test machine: the staged tree registers every function
// valid, each defect is refused with its message and leaves the cache as it was, pairs, tiers,
// the full candidate table, cycle charges, the service table, and a module's function run
// through the service table and CPUState.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cpu_state.h"
#include "overlay_cache.h"
#include "overlay_candidates.h"
#include "overlay_debug_services.h"
#include "overlay_fixture.h"
#include "overlay_loader.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"
#include "pgxp.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

std::string last_msg() { return overlay_loader_last_msg(); }

// Returns the number of candidates the module registered, 0 when it is refused and -1 when it is a
// second copy of a loaded pair. The path is made canonical first, which throws if the module does
// not exist.
int load(const fs::path &module) { return load_one_dll_impl(fs::canonical(module).c_str(), nullptr); }

// Changes the first occurrence only. When the text is missing, the assertion leaves this helper
// with the file untouched, but the calling test goes on.
void replace_in(const fs::path &file, const std::string &from, const std::string &to) {
    std::string text = psx_test_read_file(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class OverlayLoader : public ::testing::Test {
protected:
    // Every test starts with the guest overlay's bytes in RAM. Validity is decided against those
    // bytes, so without the boot the modules could not register as valid.
    void SetUp() override { ov_boot(&cpu); }
    CPUState cpu{};
};

TEST_F(OverlayLoader, StagedTreeRegistersEveryFunctionValid) {
    OvCache cache;
    cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain", true);
    cache.stage(cache.tier("tcc"), "000A0000_0000C0DE", "good", "plain", true);
    cache.stage(cache.tier("gcc", "seg-KSEG1"), "000A0000_0000C0DE", "kseg1", "kseg1", true);
    // The resident marker makes initialisation itself load the three modules, with no call to
    // load(): 3 modules of 9 functions give 27 candidates.
    EXPECT_EQ(ov_init(cache), "preloaded 3 exact-guarded BIOS resident shard(s), 27 candidates");
    ASSERT_EQ(overlay_cache_count(), 3);
    ASSERT_EQ(overlay_candidate_count(), 3 * kOvFunctions);
    EXPECT_EQ(overlay_loader_registered_count(), 3 * kOvFunctions);
    int kseg1 = 0;
    for (int i = 0; i < overlay_candidate_count(); i++) {
        const OverlayCandidate &c = *overlay_candidate_at(i);
        EXPECT_EQ(c.state, 0) << std::hex << c.entry;
        // Adds 1 for each candidate of the KSEG1 segment and 0 for the others.
        kseg1 += c.segment == 0xA0000000u;
    }
    EXPECT_EQ(kseg1, kOvFunctions);   // the module in seg-KSEG1 serves KSEG1
    int chain[8];
    // Chains are keyed by the physical address, so the KSEG0 entry 0x800A0000 and the KSEG1 entry
    // 0xA00A0000 both appear under 0xA0000. Both gcc modules come before the tcc one.
    ASSERT_EQ(overlay_candidate_chain(0xA0000, chain, 8), 3);
    EXPECT_EQ(overlay_candidate_at(chain[0])->tier, OVERLAY_TIER_GCC);
    EXPECT_EQ(overlay_candidate_at(chain[1])->tier, OVERLAY_TIER_GCC);
    EXPECT_EQ(overlay_candidate_at(chain[2])->tier, OVERLAY_TIER_TCC);

    char json[8192];
    ASSERT_GT(overlay_loader_dump_candidates_at(0x800A0000u, json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"addr\":\"0x000A0000\",\"seg\":\"0xA0000000\",\"state\":0"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"match\":1"), std::string::npos) << json;
    uint64_t total = 0, max = 0, last = 0;
    overlay_loader_get_load_timing(&total, &max, &last);
    EXPECT_GE(total, max);
    EXPECT_GE(max, last);

    // The reload and index diagnostics read the loader's own tables.
    int valid = -1;
    // The starting values differ from the expected ones where it matters: writes and misses start
    // at 1 and must come back as 0, so an output left unwritten fails the test.
    uint32_t writes = 1, candidates = 0, modules = 0, crc = 0, rehashes = 0, misses = 1, crc_again = 0;
    overlay_loader_get_reload_debug(&valid, &writes, &candidates, &modules, &crc, &rehashes, &misses, &crc_again);
    EXPECT_EQ(valid, 3 * kOvFunctions);
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(candidates, 3u * kOvFunctions);
    EXPECT_EQ(modules, 3u);
    EXPECT_EQ(crc, crc_again);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 3 * kOvFunctions);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
    // Each function has at least one range and may have several, so 27 is a lower bound for the
    // links and not an exact count.
    EXPECT_GE(overlay_loader_range_link_count(), 3 * kOvFunctions);
    EXPECT_EQ(overlay_loader_range_index_overflow(), 0);
    EXPECT_EQ(overlay_loader_candidate_overflow(), 0u);
    EXPECT_EQ(overlay_loader_pair_aliases(), 0u);
}

TEST_F(OverlayLoader, GccPrecedesTccWhateverTheLoadOrder) {
    for (const bool tcc_first : {true, false}) {
        OvCache cache;
        const fs::path gcc = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain");
        const fs::path tcc = cache.stage(cache.tier("tcc"), "000A0000_0000C0DE", "good", "plain");
        // Initialising again drops the candidates of the previous pass; otherwise the second pass
        // would find chains of four instead of two.
        ov_init(cache);
        ASSERT_EQ(load(tcc_first ? tcc : gcc), kOvFunctions);
        ASSERT_EQ(load(tcc_first ? gcc : tcc), kOvFunctions);
        // The overlay's first entry, one in the middle and one near its end, so that the order is
        // checked in separate chains.
        for (uint32_t entry : {0xA0000u, 0xA0050u, 0xA009Cu}) {
            int chain[4];
            ASSERT_EQ(overlay_candidate_chain(entry, chain, 4), 2);
            EXPECT_EQ(overlay_candidate_at(chain[0])->tier, OVERLAY_TIER_GCC) << tcc_first;
            EXPECT_EQ(overlay_candidate_at(chain[1])->tier, OVERLAY_TIER_TCC) << tcc_first;
        }
    }
}

TEST_F(OverlayLoader, EachDefectIsRefusedWithItsMessage) {
    struct Case {
        const char *module;
        const char *manifest;
        // Damages the staged files before the loader sees them; null when the choice of module and
        // manifest is already the defect.
        std::function<void(const fs::path &so)> spoil;
        const char *message;
    };
    // Works on a copy of the path, because replace_extension changes the path it is called on.
    const auto ranges = [](const fs::path &so) { return fs::path(so).replace_extension(".ranges"); };
    const Case cases[] = {
        {"no_init", "plain", nullptr, "no overlay_init in "},
        {"abi34", "plain", nullptr, "ABI/flavor mismatch in "},
        {"lower", "plain", nullptr, "manifest/export mismatch in "},
        {"pair", "plain", nullptr, "DLL/manifest pair mismatch in "},
        {"good", "pair", nullptr, "DLL/manifest pair mismatch in "},
        {"no_flush", "plain", nullptr, "no ABI-v11 cycle flush export in "},
        {"good", "", nullptr, "no/empty manifest "},
        {"good", "kseg1", nullptr, "names segment 0xA0000000, not its directory's 0x80000000 -- DLL left to interpreter"},
        {"good", "plain", [&](const fs::path &so) { std::ofstream(ranges(so), std::ios::app) << "S 80000000\n"; },
         "no/empty manifest "},
        {"good", "plain",
         [](const fs::path &so) {
             // The bytes are read before the stream opens, since opening it with trunc empties the
             // file. The 600 bytes written back are too few for dlopen to accept the module.
             const std::string bytes = psx_test_read_file(so);
             std::ofstream(so, std::ios::binary | std::ios::trunc) << bytes.substr(0, 600);
         },
         "dlopen("},
    };
    for (const Case &c : cases) {
        OvCache cache;
        // A tier without a segment folder stands for segment 0x80000000, which is what the kseg1
        // manifest, naming 0xA0000000, conflicts with.
        const fs::path so = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", c.module, c.manifest);
        if (c.spoil) c.spoil(so);
        // Taken after the spoiling, so the later comparison shows what the loader did to the file
        // and not what the test did.
        const std::string before = psx_test_read_file(so);
        ov_init(cache);
        EXPECT_EQ(load(so), 0) << c.module << " " << c.manifest;
        EXPECT_NE(last_msg().find(c.message), std::string::npos) << last_msg();
        EXPECT_EQ(overlay_candidate_count(), 0) << c.module;
        EXPECT_EQ(psx_test_read_file(so), before) << "the cache keeps the module";
        // An empty manifest name means that none was staged, so there is no file to look for.
        if (*c.manifest) {
            EXPECT_TRUE(fs::exists(ranges(so))) << "the cache keeps the manifest";
        }
    }
    // The lower-case export name is the one the manifest's entry misses.
    OvCache cache;
    const fs::path so = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "lower", "plain");
    ov_init(cache);
    load(so);
    EXPECT_NE(last_msg().find("missing func_800A0000 -- rejecting whole DLL"), std::string::npos) << last_msg();
}

TEST_F(OverlayLoader, FlippedChecksumRegistersStale) {
    OvCache cache;
    const fs::path so = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain");
    const std::string manifest = psx_test_read_file(fs::path(so).replace_extension(".ranges"));
    const size_t f = manifest.find("F 800A0000 ");
    ASSERT_NE(f, std::string::npos);
    // "F 800A0000 " is 11 characters long, so the eight checksum digits start at f + 11.
    const std::string crc = manifest.substr(f + 11, 8);
    // The new checksum differs from the old one in its first digit whatever that was: 12345678
    // becomes 00000000, and 0A345678 becomes 11111111.
    replace_in(fs::path(so).replace_extension(".ranges"), "F 800A0000 " + crc, "F 800A0000 " + std::string(8, crc[0] == '0' ? '1' : '0'));
    ov_init(cache);
    // A checksum that does not match RAM is no reason to refuse the module. All 9 functions become
    // candidates, and the registered count of 8 leaves out the stale one, whose state is 1 instead
    // of 0.
    ASSERT_EQ(load(so), kOvFunctions);
    EXPECT_EQ(overlay_loader_registered_count(), kOvFunctions - 1);
    int chain[2];
    ASSERT_EQ(overlay_candidate_chain(0xA0000, chain, 2), 1);
    EXPECT_EQ(overlay_candidate_at(chain[0])->state, 1);
    EXPECT_TRUE(fs::exists(so));
}

TEST_F(OverlayLoader, SecondCopyOfAPairReturnsMinusOne) {
    OvCache cache;
    const fs::path first = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "pair", "pair");
    // Same module and manifest under a second name, so only the path tells the copies apart.
    const fs::path second = cache.stage(cache.tier("gcc"), "000A0000_0000C0DF", "pair", "pair");
    ov_init(cache);
    ASSERT_EQ(load(first), kOvFunctions);
    EXPECT_EQ(load(second), -1);
    EXPECT_NE(last_msg().find("validated duplicate overlay pair in "), std::string::npos) << last_msg();
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(overlay_candidate_count(), kOvFunctions);
    // The duplicate adds no candidates, yet its path is recorded as loaded, which gives two paths
    // for one set of 9 functions.
    EXPECT_EQ(overlay_path_is_loaded(fs::canonical(second).c_str()), 1);
    EXPECT_EQ(overlay_loaded_path_count(), 2);
}

TEST_F(OverlayLoader, FullCandidateTableRefusesAWholeModule) {
    OvCache cache;
    const fs::path indexed = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain");
    // Lies outside the tier folders, so the scan at initialisation does not index it. The two
    // paths take different refusals below.
    const fs::path unindexed = cache.stage(cache.root() / "elsewhere" / "gcc", "000A0000_0000C0DE", "good", "plain");
    ov_init(cache);
    OverlayManifestRecord r{};
    r.range_count = 1;
    r.length[0] = 4;
    // Fills all but 8 of the 32768 slots, one short of the 9 a module needs. The entries are 4
    // bytes apart from 0x80100000 up to 0x8011FFDC, so none repeats and none touches the overlay
    // at 0x800A0000.
    for (int i = 0; i < OVERLAY_CAND_CAP - 8; i++) {
        r.entry = r.start[0] = 0x80100000u + 4u * (uint32_t)i;
        overlay_candidate_register(r, r.entry, nullptr, 0, 1);
    }
    ASSERT_EQ(overlay_candidate_count(), 32760);
    EXPECT_EQ(load(indexed), 0);
    EXPECT_NE(last_msg().find("*** CANDIDATE TABLE SHORTFALL (32768): suppressing "), std::string::npos) << last_msg();
    EXPECT_NE(last_msg().find("(9 manifest candidates, 8 slots remain)"), std::string::npos) << last_msg();
    // An indexed module is marked as suppressed in its cache entry; the other one has no entry to
    // mark and is reported as rejected.
    EXPECT_EQ(overlay_cache_entry(overlay_cache_find(fs::canonical(indexed).c_str()))->suppressed, 1);
    EXPECT_EQ(load(unindexed), 0);
    EXPECT_NE(last_msg().find("rejecting complete "), std::string::npos) << last_msg();
    EXPECT_EQ(overlay_candidate_count(), 32760);
    // The 8 free slots are not used for part of a module: each refusal counts all 9 functions, 18
    // in total, and the candidate count stays at 32760.
    EXPECT_EQ(overlay_loader_candidate_overflow(), 2u * kOvFunctions) << "both refusals counted whole";
}

TEST_F(OverlayLoader, CycleScaleTwoChargesOnTheSecondCycle) {
    // These globals belong to the whole process, so their values are saved here and put back
    // before the checks.
    const uint32_t recip = g_psx_gcs_recip_q16, frac = g_psx_gcs_frac, batch = g_psx_cyc_batch;
    // 0x8000 in 16.16 fixed point is one half. The first charge leaves a fraction of 0x8000 and no
    // whole cycle; the second brings it to 0x10000, which is one cycle.
    g_psx_gcs_recip_q16 = 0x8000;
    g_psx_gcs_frac = 0;
    g_psx_cyc_batch = 0;
    const uint64_t start = psx_cycle_count;
    overlay_cpu_charge(1);
    const uint64_t after_first = psx_cycle_count;
    overlay_cpu_charge(1);
    const uint64_t after_second = psx_cycle_count;
    g_psx_gcs_recip_q16 = recip;
    g_psx_gcs_frac = frac;
    g_psx_cyc_batch = batch;
    EXPECT_EQ(after_first, start);
    EXPECT_EQ(after_second, start + 1);
}

TEST_F(OverlayLoader, ServiceTable) {
    const OverlayServiceTable *t = overlay_loader_callbacks();
    EXPECT_EQ(t->slot[OVERLAY_SLOT_EMPTY], nullptr);
    // Exactly one slot is meant to stay null. A new slot left unfilled fails here, before a module
    // could call through it.
    for (int i = 0; i < OVERLAY_SERVICE_SLOTS; i++)
        if (i != OVERLAY_SLOT_EMPTY) {
            EXPECT_NE(t->slot[i], nullptr) << "slot " << i;
        }
    EXPECT_EQ(t->slot[OVERLAY_SLOT_DISPATCH_CALL], reinterpret_cast<const void *>(overlay_dispatch_call_probed));
    EXPECT_EQ(t->slot[OVERLAY_SLOT_CHECK_INTERRUPTS], reinterpret_cast<const void *>(overlay_ci_wrapper));
    EXPECT_EQ(t->slot[OVERLAY_SLOT_CHECK_INTERRUPTS_AT], reinterpret_cast<const void *>(overlay_ci_at_wrapper));
    EXPECT_EQ(t->slot[OVERLAY_SLOT_CPU_CHARGE], reinterpret_cast<const void *>(overlay_cpu_charge));
    EXPECT_EQ(t->slot[OVERLAY_SLOT_BAD_ENTRY], reinterpret_cast<const void *>(psx_native_bad_entry));
    // This slot holds a pointer to an array of hooks and not a function, so its elements are
    // checked one by one.
    const auto *hooks = static_cast<const void *const *>(t->slot[OVERLAY_SLOT_PGXP_HOOKS]);
    for (int i = 0; i < 5; i++) EXPECT_NE(hooks[i], nullptr) << "hook " << i;
    // The const_cast is needed because reinterpret_cast may not remove const, and the slots are
    // pointers to const void.
    const auto address = reinterpret_cast<uint32_t (*)(CPUState *, uint32_t, uint32_t, uint32_t)>(
        const_cast<void *>(t->slot[OVERLAY_SLOT_MOD_MEMORY_ADDRESS]));
    // With no mod active the address comes back unchanged, and the select service below answers 0.
    EXPECT_EQ(address(&cpu, 0, 0, 0x80123456u), 0x80123456u);
    const auto select = reinterpret_cast<uint8_t (*)(uint32_t)>(const_cast<void *>(t->slot[OVERLAY_SLOT_MOD_IMMEDIATE_SELECT]));
    EXPECT_EQ(select(3), 0);
}

TEST_F(OverlayLoader, ModuleFunctionsRunThroughTheServiceTable) {
    OvCache cache;
    ov_init(cache);
    // The module is staged after initialisation, so this load does not depend on the scan having
    // seen it.
    ASSERT_EQ(load(cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain")), kOvFunctions);
    // The values use separate decimal digits: 1 + 20 + 300 + 4000 = 4321, so a word left out or
    // added twice shows in the sum.
    const uint32_t words[] = {1, 20, 300, 4000};
    uint8_t *ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x1000, words, sizeof words);
    // Takes the candidate from the chain and calls its native function directly, without the
    // dispatcher. The mask turns 0x800A0000 into the chain key 0x000A0000.
    const auto run = [&](uint32_t entry) {
        int chain[1];
        ASSERT_EQ(overlay_candidate_chain(entry & 0x1FFFFFFFu, chain, 1), 1);
        overlay_candidate_at(chain[0])->function(&cpu);
    };
    cpu.gpr[R_A0] = 0x80001000u;
    cpu.gpr[R_A1] = 4;
    cpu.gpr[R_RA] = 0x80010000u;
    // A pc of 0 starts the function at its top; another value asks it to resume at that address.
    // On return the function leaves the address from R_RA in pc.
    cpu.pc = 0;
    const uint64_t cycles = psx_get_cycle_count();
    run(0x800A0000u);
    EXPECT_EQ(cpu.gpr[R_V0], 4321u);
    EXPECT_EQ(cpu.pc, 0x80010000u);
    EXPECT_GT(psx_get_cycle_count(), cycles);

    // Arguments of the copy function: destination, source and number of words. Four words make the
    // 16 bytes compared below.
    cpu.gpr[R_A0] = 0x80002000u;
    cpu.gpr[R_A1] = 0x80001000u;
    cpu.gpr[R_A2] = 4;
    cpu.pc = 0;
    run(0x800A0028u);
    EXPECT_EQ(std::memcmp(ram + 0x2000, words, sizeof words), 0);

    // Entered where it cannot resume: reported, and left to the interpreter.
    uint64_t before = 0, after = 0;
    // Only the count is wanted here. It runs on across calls, so the check is for an increase of
    // one and not for a fixed value.
    overlay_loader_bad_entry_stats(nullptr, nullptr, &before);
    cpu.pc = 0x800A0004u;
    run(0x800A0000u);
    uint32_t owner = 0, pc = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &after);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(owner, 0x800A0000u);
    EXPECT_EQ(pc, 0x800A0004u);
    EXPECT_EQ(overlay_bad_entry_take(), 1);
}

// The fixture modules follow the module interface: they reach the runtime through the service
// table and CPUState only, so the dynamic symbols they need are the C library's.
TEST(OverlayFixtureModules, NeedOnlyTheCLibrary) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized build links the modules against the sanitizer runtime, whose interceptors stand in "
                    "for the C library's names";
#endif
    for (const char *module : {"good.so", "marker.so", "kseg1.so"}) {
        const std::string command = "nm -D --undefined-only " + ov_fixture(module).string();
        FILE *p = popen(command.c_str(), "r");
        // popen succeeds even when the shell cannot find nm; that failure shows up in the exit
        // status from pclose.
        ASSERT_NE(p, nullptr);
        char line[512];
        int symbols = 0;
        while (fgets(line, sizeof line, p)) {
            const std::string l = line;
            // Weak undefined symbols may stay unresolved at load time, so they are allowed without
            // a C library version tag.
            const bool weak = l.find(" w ") != std::string::npos;
            EXPECT_TRUE(weak || l.find("@GLIBC_") != std::string::npos) << module << ": " << l;
            symbols++;
        }
        EXPECT_EQ(pclose(p), 0) << command;
        // Without this, an empty listing would pass, as the loop would have checked nothing.
        EXPECT_GT(symbols, 0) << module;
    }
}

}  // namespace
