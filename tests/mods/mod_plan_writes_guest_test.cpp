// The mods_plan guest program (tests/guest/mods) booted with a plan installed through the
// runtime's seam: its executable writes go in at the entry point (the program reads the patched
// words), once; a failed guard or a write outside main RAM leaves the program unmodified (no
// device register touched); and after a state load the writes are checked against the loaded
// RAM again before the plug-ins' savestate callbacks run.
#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "guest_paths.h"
#include "kit_abi.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_fixture.h"
#include "mods_plan.h"
#include "psx_dispatch.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_mod_runtime.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;
using Write = ModResolution::Write;

namespace {

// Set on the plans by hand. The runtime's messages are expected to quote it as it is, so it does
// not have to be the hash of anything.
const std::string kFingerprint(64, 'c');

bool s_exited;
// Any 32-bit write to the exit port ends the run, but only the value 0 counts as a good exit.
// Writes of another width or to another port are ignored.
void on_exp2(uint32_t phys, uint32_t value, int width) {
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = value == 0;
        psx_request_return_to_lobby();
    }
}

// A fake MDEC that records every register access.
int s_device_accesses;
// Counts the access and reads as 0. The tests outside RAM use a guard of 0, so a runtime that did
// read its guard here would find it matching and go on to write, and both accesses would be
// counted.
uint32_t fake_read(uint32_t, int) { return ++s_device_accesses, 0; }
void fake_write(uint32_t, uint32_t, int) { ++s_device_accesses; }
// Covers the eight bytes from 0x1F801820, the two 32-bit registers of the MDEC. The first address
// of the outside-RAM test lies in this range.
const PsxDevice kRecordingMdec = {.name = "mdec", .io_base = 0x1F801820, .io_size = 8, .io_read = fake_read,
                                  .io_write = fake_write, .dma = {{.channel = -1}, {.channel = -1}}};

int s_savestate_calls;
const void *s_savestate_plugin;
// Reads the call context while the callback runs, since it is cleared again once the callback has
// returned.
void on_savestate() {
    s_savestate_calls++;
    s_savestate_plugin = mod_runtime_call_context().plugin;
}

// Guest byte order, lowest byte first: 0x55667788 becomes 88 77 66 55.
std::vector<uint8_t> le(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

Write dense(uint64_t address, uint32_t expected, uint32_t replace) {
    Write w;
    w.address = address;
    w.expected = le(expected);
    w.replace = le(replace);
    return w;
}

// Returns 0 when the key is not found, which SetUp turns into a failure. The key goes into the
// pattern unescaped, so it must be a plain word. stoul accepts the 0x prefix in base 16.
uint32_t toml_address(const std::string &toml, const std::string &key) {
    std::smatch m;
    if (!std::regex_search(toml, m, std::regex(key + " = \"(0x[0-9A-Fa-f]+)\""))) return 0;
    return (uint32_t)std::stoul(m[1].str(), nullptr, 16);
}

// After a run the results are what the guest stored; after a state load they are the dense and the
// sparse word read from RAM, with the rest zero.
struct Outcome {
    std::array<uint32_t, MODS_PLAN_RESULTS> results{};
    std::string out, err;
};

class ModPlanWritesGuest : public ::testing::Test {
protected:
    void SetUp() override {
        mod_runtime_test_reset();
        // The addresses come from the TOML file beside the ROM, so they follow the program when it
        // is rebuilt. A fatal failure in SetUp keeps the test body from running with an address of
        // 0.
        rom = psx_test_read_file(PSX_GUEST_DIR "/mods_plan.rom");
        const std::string toml = psx_test_read_file(PSX_GUEST_DIR "/mods_plan.toml");
        entry = toml_address(toml, "entry_pc");
        dense_at = toml_address(toml, "dense");
        sparse_at = toml_address(toml, "sparse");
        ASSERT_NE(entry, 0u);
        ASSERT_NE(dense_at, 0u);
        ASSERT_NE(sparse_at, 0u);
        // The name must be the one plan() gives its plug-in, or the callback would not belong to
        // the plan.
        ASSERT_TRUE(mod_register_savestate_plugin("plan-probe", on_savestate));
        s_savestate_calls = 0;
        s_device_accesses = 0;
    }
    void TearDown() override {
        mod_runtime_test_reset();
        psx_test_boot(&cpu);
    }

    // The dense word replaced whole and one byte of the sparse word replaced by a field.
    ModResolution plan(std::vector<Write> extra = {}, uint32_t dense_guard = MODS_PLAN_DENSE_STOCK) {
        ModResolution p = mod_test_plan({mod_test_plugin("plan-probe")});
        p.fingerprint = kFingerprint;
        // With the default guard the write passes; a test gives another dense_guard to make it
        // fail.
        p.writes.push_back(dense(dense_at, dense_guard, 0x55667788));
        Write sparse;
        sparse.address = sparse_at;
        sparse.expected = le(MODS_PLAN_SPARSE_STOCK);
        // Offset 1 is the second lowest byte of a little-endian word, bits 8 to 15, so only those
        // bits change.
        sparse.fields.push_back({1, {0xEE}});
        p.writes.push_back(sparse);
        // The extra writes come last, behind two good ones, so a refusal has to hold back writes
        // that already passed.
        for (Write &w : extra) p.writes.push_back(std::move(w));
        return p;
    }

    Outcome run(ModResolution p) {
        Outcome r;
        size_t n = 0;
        const PsxDevice *const *devices = psx_test_devices_with(&kRecordingMdec, &n);
        if (!psx_test_boot_kit_rom(&cpu, rom, nullptr, devices, n)) return r;
        psx_dispatch_set_tables(nullptr);
        // The plan goes in after the boot and before the scheduler starts, so it is in place when
        // the entry point is first dispatched.
        mod_runtime_install_plan_for_tests(std::move(p), false, entry);
        s_exited = false;
        // Cleared again after the boot, so that only accesses from the guest's run and the plan
        // are counted.
        s_device_accesses = 0;
        memory_set_exp2_write_hook(on_exp2);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        psx_scheduler_run(&cpu);
        // Text still in the stdio buffer has to reach the capture before it is read.
        std::fflush(stdout);
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        memory_set_exp2_write_hook(nullptr);
        EXPECT_TRUE(s_exited) << "the program ran to its exit";
        // The guest's results start 12 bytes into the result area, so result 1 is at offset 16.
        // They are copies the program made itself, which proves the writes were in before it read
        // the words.
        for (uint32_t i = 0; i < MODS_PLAN_RESULTS; i++) r.results[i] = psx_read_word_raw(KIT_RESULT_ADDR + 12 + 4 * i);
        return r;
    }

    // Another dispatch of the entry point, and a state load, with their output.
    std::string dispatch_entry_again() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Calls the dispatch hook directly; no guest code runs. The two streams are joined, so an
        // empty string means silence on both.
        mod_runtime_on_dispatch(entry);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    Outcome load_state(const std::vector<uint8_t> &ram) {
        char err[128];
        // Restores main RAM only. The hook below is then called by hand, in the order of a real
        // load: bytes first, check second.
        EXPECT_EQ(memory_ram_snapshot_read(ram.data(), ram.size(), err, sizeof err), 1) << err;
        Outcome r;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        std::fflush(stdout);
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        // The guest does not run again, so the words are read from RAM. Their order has to match
        // MODS_PLAN_R_DENSE and MODS_PLAN_R_SPARSE, by which the tests index them.
        r.results = {psx_read_word_raw(dense_at), psx_read_word_raw(sparse_at)};
        return r;
    }
    static std::vector<uint8_t> save_state() {
        std::vector<uint8_t> ram(memory_ram_snapshot_size());
        EXPECT_EQ(memory_ram_snapshot_write(ram.data(), ram.size()), 1);
        return ram;
    }
    static std::string hex(uint32_t a) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", a);
        return b;
    }

    CPUState cpu{};
    std::string rom;
    uint32_t entry = 0, dense_at = 0, sparse_at = 0;
};

// The value the field in plan() leaves: bits 8 to 15 become EE and the other three bytes stay.
constexpr uint32_t kPatchedSparse = (MODS_PLAN_SPARSE_STOCK & 0xFFFF00FFu) | 0xEE00u;

TEST_F(ModPlanWritesGuest, TheWritesGoInAtTheEntryPointOnceAndAStateSavedWithThemIsReapplied) {
    const Outcome boot = run(plan());
    EXPECT_EQ(boot.results[MODS_PLAN_R_DENSE], 0x55667788u);
    EXPECT_EQ(boot.results[MODS_PLAN_R_SPARSE], kPatchedSparse);
    EXPECT_EQ(boot.out, "psxzorvek: applied mod plan " + kFingerprint + "\n");
    EXPECT_EQ(boot.err.find("rejected"), std::string::npos) << boot.err;
    EXPECT_EQ(dispatch_entry_again(), "") << "at most once per installed plan";

    // This state already holds the patched words, so the stock guards no longer match it. It must
    // still be accepted, because its bytes are those the plan would write.
    const std::vector<uint8_t> with_plan = save_state();
    const Outcome loaded = load_state(with_plan);
    EXPECT_EQ(loaded.out, "psxzorvek: reapplied mod plan " + kFingerprint + " after savestate restore\n");
    EXPECT_EQ(s_savestate_calls, 1);
    // Compares addresses: the context points into the installed plan's own list, not at a copy of
    // the plug-in.
    EXPECT_EQ(s_savestate_plugin, &mod_runtime_plan().plugins[0]) << "the callback runs as its plug-in";
    EXPECT_EQ(mod_runtime_call_context().plugin, nullptr);
}

TEST_F(ModPlanWritesGuest, AFailedGuardBootsUnmodifiedAndALaterStateHoldingTheGuardsTakesTheWrites) {
    // One more than the stock word always differs in the lowest byte, which lies at dense_at
    // itself, the address the message names.
    const Outcome boot = run(plan({}, MODS_PLAN_DENSE_STOCK + 1));
    EXPECT_EQ(boot.results[MODS_PLAN_R_DENSE], (uint32_t)MODS_PLAN_DENSE_STOCK);
    // The sparse write's own guard holds, yet it is not made either: a plan goes in whole or not
    // at all.
    EXPECT_EQ(boot.results[MODS_PLAN_R_SPARSE], (uint32_t)MODS_PLAN_SPARSE_STOCK);
    EXPECT_EQ(boot.out, "");
    EXPECT_EQ(boot.err, "psxzorvek: mod plan " + kFingerprint + " rejected at " + hex(dense_at) +
                            " (expected-byte guard failed; booting unmodified)\n");
    EXPECT_EQ(dispatch_entry_again(), "");
    EXPECT_EQ(psx_read_word_raw(dense_at), (uint32_t)MODS_PLAN_DENSE_STOCK) << "nothing written later";

    // A state whose bytes are neither the guards nor the plan's: refused, no callback.
    std::vector<uint8_t> ram = save_state();
    const Outcome refused = load_state(ram);
    EXPECT_EQ(refused.err, "psxzorvek: mod plan " + kFingerprint + " rejected after savestate restore at " +
                               hex(dense_at) + " (expected-byte guard failed)\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(s_savestate_calls, 0);
    EXPECT_EQ(refused.results[MODS_PLAN_R_SPARSE], (uint32_t)MODS_PLAN_SPARSE_STOCK);

    // A state holding the guards passes: the writes and the callback follow.
    const uint32_t phys = dense_at & 0x1FFFFFFFu;
    for (int i = 0; i < 4; i++) ram[phys + i] = le(MODS_PLAN_DENSE_STOCK + 1)[i];
    const Outcome taken = load_state(ram);
    EXPECT_EQ(taken.results[MODS_PLAN_R_DENSE], 0x55667788u);
    EXPECT_EQ(taken.results[MODS_PLAN_R_SPARSE], kPatchedSparse);
    EXPECT_EQ(taken.out, "psxzorvek: reapplied mod plan " + kFingerprint + " after savestate restore\n");
    // The plan was refused at boot and at the first load but stayed installed, so a later state
    // can still take it.
    EXPECT_EQ(s_savestate_calls, 1);
}

TEST_F(ModPlanWritesGuest, AWriteOutsideMainRamRefusesThePlanWholeAndTouchesNoDevice) {
    struct Case {
        uint32_t address;
        uint32_t reported;
    };
    // 0x801FFFFE starts inside main RAM, but its four bytes run over the end of the 2 MB, so the
    // address reported is the first one outside, 0x80200000. In the other cases the write starts
    // outside, and its own address is reported.
    for (const Case c : {Case{0x1F801820, 0x1F801820}, Case{0x1F801000, 0x1F801000},
                         Case{0x801FFFFE, 0x80200000}, Case{0xC0000000, 0xC0000000}}) {
        SCOPED_TRACE(hex(c.address));
        std::vector<Write> outside = {dense(c.address, 0, 0x12345678)};
        const Outcome boot = run(plan(std::move(outside)));
        EXPECT_EQ(boot.results[MODS_PLAN_R_DENSE], (uint32_t)MODS_PLAN_DENSE_STOCK);
        EXPECT_EQ(boot.results[MODS_PLAN_R_SPARSE], (uint32_t)MODS_PLAN_SPARSE_STOCK);
        EXPECT_EQ(boot.out, "");
        EXPECT_EQ(boot.err, "psxzorvek: mod plan " + kFingerprint + " rejected at " + hex(c.reported) +
                                " (write outside guest RAM; booting unmodified)\n");
        EXPECT_EQ(s_device_accesses, 0) << "no guard read and no write reached the recording device";
    }
}

// With nothing to apply there is nothing to announce, at the boot or at the load, but the absence
// of writes must not stop the callback.
TEST_F(ModPlanWritesGuest, APlanWithoutWritesIsSilentButItsSavestateCallbacksRun) {
    ModResolution p = mod_test_plan({mod_test_plugin("plan-probe")});
    p.fingerprint = kFingerprint;
    const Outcome boot = run(p);
    EXPECT_EQ(boot.out, "");
    const Outcome loaded = load_state(save_state());
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(s_savestate_calls, 1);
}

}  // namespace
