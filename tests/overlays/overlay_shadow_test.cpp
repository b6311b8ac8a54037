// Shadow comparison on the test machine: a module whose compiled leaves leave a wrong register
// or move the GTE ready cycle is recorded with its kind and interpreted from then on, the guest
// result the interpreter's; records stop at 16 per function while divergences are still
// counted; every dump is valid JSON at any buffer size; the fingerprint file keeps the last
// 65536 calls, oldest first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "overlay_candidates.h"
#include "overlay_fixture.h"
#include "overlay_loader.h"
#include "overlay_modules.h"
#include "overlay_shadow.h"
#include "psx_bios_backend.h"
#include "psx_dispatch.h"
#include "psx_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLeaf0 = 0x800A0074u, kReturn = 0x80101000u;

PsxBiosImage s_image{0, 0, 0, 0, 0, 524288, 1, 0, "", "OVTEST", 0};
PsxBiosBackend s_backend{&s_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0};

class OverlayShadow : public ::testing::Test {
protected:
    void load(const std::string &module) {
        ov_boot(&cpu);
        ASSERT_EQ(psx_bios_activate(&s_backend), 1);
        ov_init(cache);
        ASSERT_EQ(load_one_dll_impl(fs::canonical(cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", module, "plain")).c_str(),
                                    nullptr),
                  kOvFunctions);
        overlay_loader_set_diff_mode(1);
    }
    void TearDown() override {
        overlay_loader_set_diff_mode(0);
        psx_machine_reset();
    }
    int leaf() {
        cpu.last_load_reg = cpu.pending_load_reg = PSX_LOAD_REG_NONE;
        cpu.gpr[R_RA] = kReturn;
        cpu.gpr[R_V0] = 0;
        cpu.gpr[R_V1] = 0x1234u;
        cpu.pc = 0;
        return overlay_loader_dispatch(&cpu, kLeaf0);
    }
    OverlayCandidate &leaf_candidate() {
        int chain[1];
        EXPECT_EQ(overlay_candidate_chain(kLeaf0 & 0x1FFFFFFFu, chain, 1), 1);
        return *overlay_candidate_edit(chain[0]);
    }
    OvCache cache;
    CPUState cpu{};
};

// True when python3's json.tool accepts the text.
bool valid_json(const std::string &text, const fs::path &dir) {
    const fs::path file = dir / "dump.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const std::string command = "python3 -m json.tool '" + file.string() + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST_F(OverlayShadow, DivergencesAreRecordedWithTheirKindAndInterpretedFromThenOn) {
    struct Case {
        const char *module;
        int kind, index;
    } cases[] = {{"wrong_reg", 2, R_V1}, {"gte_ready", 9, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        load(c.module);
        uint64_t calls0 = 0, div0 = 0;
        overlay_loader_get_shadow_summary(&calls0, &div0, nullptr);
        EXPECT_EQ(leaf(), 1);
        EXPECT_EQ(cpu.gpr[R_V0], 10u);
        EXPECT_EQ(cpu.gpr[R_V1], 0x1234u);   // the interpreter's result is kept
        EXPECT_EQ(cpu.pc, kReturn);
        uint64_t calls = 0, div = 0;
        uint32_t entry = 0;
        overlay_loader_get_shadow_summary(&calls, &div, &entry);
        EXPECT_EQ(calls, calls0 + 1);
        ASSERT_EQ(div, div0 + 1);
        const OverlayShadowState &s = overlay_shadow_state();
        ASSERT_GE(s.record_count, 1);
        EXPECT_EQ(s.records[s.record_count - 1].kind, c.kind);
        EXPECT_EQ(s.records[s.record_count - 1].index, c.index);
        EXPECT_EQ(leaf_candidate().device_touch, 1);
        EXPECT_EQ(leaf(), 0);   // interpreted from now on
        psx_machine_reset();
    }
}

TEST_F(OverlayShadow, TheSeventeenthDivergenceIsCountedNotRecorded) {
    load("wrong_reg");
    for (int i = 0; i < 17; i++) {
        leaf_candidate().device_touch = 0;
        EXPECT_EQ(leaf(), 1);
    }
    EXPECT_EQ(overlay_shadow_state().divergences, 17u);
    EXPECT_EQ(overlay_shadow_state().record_count, 16);
}

TEST_F(OverlayShadow, EveryDumpIsValidJsonAtAnyBufferSize) {
    load("wrong_reg");
    leaf();
    PsxTempDir dir;
    struct Dump {
        const char *name;
        int (*fn)(char *, size_t);
    } dumps[] = {{"shadow", overlay_loader_dump_shadow},
                 {"detail", overlay_loader_dump_shadow_detail},
                 {"native ring", overlay_loader_dump_native_ring},
                 {"candidates", overlay_loader_dump_candidates}};
    for (const Dump &d : dumps) {
        for (size_t size : {size_t(3), size_t(40), size_t(150), size_t(260), size_t(900), size_t(65536)}) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(size));
            std::vector<char> buffer(size, 'x');
            const int n = d.fn(buffer.data(), size);
            ASSERT_LT((size_t)n, size);
            const std::string text(buffer.data(), (size_t)n);
            EXPECT_EQ(buffer[(size_t)n], 0);
            if (n > 0) {
                EXPECT_TRUE(valid_json(text, dir.path())) << text;
            }
        }
    }
    char detail[4096];
    overlay_loader_dump_shadow_detail(detail, sizeof detail);
    EXPECT_NE(std::string(detail).find("\"name\":\"v1\""), std::string::npos) << detail;
}

TEST_F(OverlayShadow, TheFingerprintFileHoldsTheLast65536CallsOldestFirst) {
    load("good");
    PsxTempDir dir;
    uint32_t in[34] = {};
    for (uint32_t i = 0; i < 70000; i++) {
        cpu.gpr[R_A0] = i;
        overlay_fp_log(kLeaf0, in, &cpu, (int)(i & 1));
    }
    const fs::path file = dir.path() / "fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 65536u);
    const std::string check = "python3 -c \"import json,sys; a=json.load(open('" + file.string() +
                              "')); sys.exit(0 if len(a)==65536 and a[0]['seq']==70000-65536 and a[-1]['seq']==69999 "
                              "and a[0]['out_regs'][4]=='0x%08X' % (70000-65536) else 1)\"";
    EXPECT_EQ(std::system(check.c_str()), 0);
    EXPECT_EQ(overlay_loader_write_fp_file((dir.path() / "missing" / "fp.json").c_str()), 0xFFFFFFFFu);
}

