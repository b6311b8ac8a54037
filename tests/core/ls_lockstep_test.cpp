// Lockstep forms of the load/store shadow: a compiled run (played here by bus accesses and
// register writes) recorded at its leader and replayed by the interpreter over the same code in
// RAM, the divergence each tampering reports, the skips, and the JSON records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu_state.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_machine.h"
#include "psx_test_machine.h"

namespace {

// The code, the data word and the return point lie far apart, so the stores at kData + 4 and kData
// + 8 never touch the instructions the replay fetches.
constexpr uint32_t kFn = 0x80100000, kData = 0x80180000, kRet = 0x80100800;

enum class Tamper { None, StoreValue, StoreAddress, ExtraRegister, Hi, FinalPc };

class LsLockstep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&cpu));
        // lw t0, 0(a0) / addiu t0, t0, 1 / sw t0, 4(a0) / jr ra / nop
        const uint32_t code[] = {0x8C880000, 0x25080001, 0xAC880004, 0x03E00008, 0x00000000};
        for (uint32_t i = 0; i < 5; i++) psx_write_word(kFn + 4 * i, code[i]);
        psx_write_word(kRet, 0x04020001);  // REGIMM rt 2: the interpreter cannot run on past the return
        // 41 is 0x29, so an untampered run stores 42, 0x2A; the trace test expects just these two
        // values.
        psx_write_word(kData, 41);
        cpu.gpr[R_A0] = kData;
        cpu.gpr[R_RA] = kRet;
    }
    void TearDown() override { psx_machine_reset(); }
    // What the compiled function does, with one thing changed.
    void compiled_run(Tamper t) {
        const uint32_t v = psx_read_word(kData) + 1;
        cpu.gpr[R_T0] = v;
        // With StoreValue, memory gets 43 while t0 keeps 42, so the write is the only difference
        // the replay can report.
        psx_write_word(kData + (t == Tamper::StoreAddress ? 8 : 4), t == Tamper::StoreValue ? v + 1 : v);
        // The code in RAM never touches t1, so the replay leaves it at 0 and the 5 stands out.
        if (t == Tamper::ExtraRegister) cpu.gpr[R_T1] = 5;
        if (t == Tamper::Hi) cpu.hi = 9;
        // The replay of jr ra arrives at kRet, never at kRet + 8. For FinalPc it therefore meets
        // the word at kRet that it cannot run, and the result is "unsupported" at that pc.
        cpu.pc = t == Tamper::FinalPc ? kRet + 8 : kRet;
    }
    // The order matters: enter names the function, the leader starts the recording, the run is
    // recorded, and exit replays and compares. Passing 0 for handled makes exit count a skip
    // instead.
    void function_check(Tamper t, int handled = 1) {
        ls_func_enter(kFn, &cpu);
        ls_at_leader(kFn, &cpu);
        compiled_run(t);
        ls_func_exit(kFn, &cpu, handled);
    }
    std::string func_json() {
        char buf[4096];
        ls_get_func_json(buf, sizeof buf);
        return buf;
    }
    std::string block_json() {
        char buf[4096];
        ls_get_diverge_json(buf, sizeof buf);
        return buf;
    }
    CPUState cpu;
};

struct FuncCase {
    const char *name;
    Tamper tamper;
    const char *want;  // fragment of the JSON
};
class LsFunctionLockstep : public LsLockstep, public ::testing::WithParamInterface<FuncCase> {};

TEST_P(LsFunctionLockstep, ReplayFindsTheDifference) {
    // The window takes in the first segment. The segments_checked test below shows that "found":0
    // comes from a comparison and not from a skip.
    ls_func_set_window(0, 1000);
    function_check(GetParam().tamper);
    const std::string j = func_json();
    EXPECT_NE(j.find(GetParam().want), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":1"), std::string::npos) << j;
}

INSTANTIATE_TEST_SUITE_P(Cases, LsFunctionLockstep, ::testing::Values(
    FuncCase{"same", Tamper::None, "\"found\":0,\"kind\":\"none\""},
    FuncCase{"store_value", Tamper::StoreValue, "\"found\":1,\"kind\":\"write-val\""},
    FuncCase{"store_address", Tamper::StoreAddress, "\"kind\":\"write-addr\""},
    FuncCase{"register", Tamper::ExtraRegister, "\"kind\":\"gpr\",\"frame\":0,\"entry\":\"0x80100000\""},
    FuncCase{"hi", Tamper::Hi, "\"kind\":\"hi\""},
    FuncCase{"final_pc_never_reached", Tamper::FinalPc, "\"kind\":\"unsupported\",\"frame\":0,\"entry\":\"0x80100000\",\"pc\":\"0x80100800\""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(LsLockstep, DivergenceKeepsTheTraceAndStopsFurtherChecks) {
    ls_func_set_window(0, 1000);
    function_check(Tamper::ExtraRegister);
    // Register 9 is t1. The trace holds the run's two accesses in order, the load of 0x29 and the
    // store of 0x2A.
    std::string j = func_json();
    EXPECT_NE(j.find("\"reg\":9"), std::string::npos) << j;
    EXPECT_NE(j.find("\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000005\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"trace\":[\"R4:80180000=00000029\",\"W4:80180004=0000002A\"]}"), std::string::npos) << j;
    function_check(Tamper::None);
    EXPECT_NE(func_json().find("\"segments_checked\":1,"), std::string::npos) << "no check after a divergence";
}

TEST_F(LsLockstep, SkipsAreCounted) {
    function_check(Tamper::None);
    EXPECT_NE(func_json().find("\"skipped_disabled\":0"), std::string::npos) << "no window: nothing counted";
    // The first segment lies before a window that starts at 5, so this call is the one counted
    // under skipped_disabled.
    ls_func_set_window(5, 10);
    function_check(Tamper::None);
    ls_func_set_window(0, 10);
    function_check(Tamper::None, 0);
    ls_func_enter(kFn, &cpu);
    ls_at_leader(kFn, &cpu);
    // An exception entry between leader and exit spoils the recording, which gives skipped_irq.
    ls_note_exception_entry();
    compiled_run(Tamper::None);
    ls_func_exit(kFn, &cpu, 1);
    // Leaving through another address than the one entered gives skipped_conflict.
    ls_func_enter(kFn, &cpu);
    ls_func_exit(kFn + 0x40, &cpu, 1);
    // Record only: the segment counts as checked, yet the wrong store value is not reported. It is
    // the single checked segment below, since each earlier call inside a window ended in a skip.
    ls_func_set_record_only(1);
    function_check(Tamper::StoreValue);
    const std::string j = func_json();
    EXPECT_NE(j.find("\"found\":0"), std::string::npos) << j;
    EXPECT_NE(j.find("\"segments_checked\":1,\"skipped_irq\":1,\"skipped_overflow\":0,\"skipped_unhandled\":1,"
                     "\"skipped_conflict\":1,\"skipped_disabled\":1"),
              std::string::npos)
        << j;
    EXPECT_EQ(g_ls_mode, 0);
}

TEST_F(LsLockstep, BlockReplayComparesEachBlockAtTheNextLeader) {
    ls_set_window(0, 1000);
    ls_at_leader(kFn, &cpu);
    compiled_run(Tamper::None);
    // Reaching a leader closes the block begun at the one before, so this call checks the block at
    // kFn and opens one at kRet.
    ls_at_leader(kRet, &cpu);
    EXPECT_NE(block_json().find("\"found\":0,\"kind\":\"none\""), std::string::npos) << block_json();
    EXPECT_NE(block_json().find("\"blocks_checked\":1"), std::string::npos);
    // This closes the block at kRet, the second checked; the tampered one becomes the third.
    ls_at_leader(kFn, &cpu);
    cpu.gpr[R_A0] = kData;
    compiled_run(Tamper::StoreValue);
    ls_at_leader(kRet, &cpu);
    const std::string j = block_json();
    EXPECT_NE(j.find("\"found\":1,\"kind\":\"write-val\",\"frame\":0,\"block\":\"0x80100000\""), std::string::npos)
        << j;
    EXPECT_NE(j.find("\"blocks_checked\":3"), std::string::npos) << "the block at the return was checked too";
    EXPECT_NE(j.find("\"pc\":\"0x80100008\""), std::string::npos) << "the sw that differed: " << j;
    EXPECT_EQ(g_ls_mode, 0);
}

TEST_F(LsLockstep, JsonNeverWritesPastSize) {
    ls_func_set_window(0, 1000);
    function_check(Tamper::StoreValue);
    for (size_t size : {1u, 8u, 64u, 200u, 400u, 4096u}) {
        // The 16 extra bytes are a guard: buf[size] must still be '#' after the call. At size 1
        // there is room for the terminator alone, so the length is 0.
        std::string buf(size + 16, '#');
        const int n = ls_get_func_json(buf.data(), size);
        EXPECT_LT((size_t)n, size);
        EXPECT_EQ(std::strlen(buf.c_str()), (size_t)n) << size;
        EXPECT_EQ(buf[size], '#') << size;
        const int m = ls_get_diverge_json(buf.data(), size);
        EXPECT_LT((size_t)m, size);
    }
    char one[1] = {'x'};
    EXPECT_EQ(ls_get_func_json(one, 1), 0);
    EXPECT_EQ(one[0], 0);
}

}  // namespace
