// The machine-state blob: layout, round trips, the header check's reasons, and refusals that
// leave every module byte-identical.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "boot_state.h"
#include "gte.h"
#include "psx_clock.h"
#include "psx_install.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "state_test_util.h"

namespace {

class BootState : public StateTest {};

const BlobSection *find(const std::vector<BlobSection> &s, uint32_t id) {
    for (const BlobSection &x : s)
        if (x.id == id) return &x;
    return nullptr;
}
// A pointer into a temporary list would dangle.
const BlobSection *find(std::vector<BlobSection> &&, uint32_t) = delete;

TEST_F(BootState, LayoutOfACompressedBlob) {
    cpu.gte_data[30] = 0;
    std::vector<uint8_t> b = save_compressed();
    EXPECT_EQ(blob_word(b, 0), (uint32_t)BOOT_STATE_MAGIC);
    EXPECT_EQ(blob_word(b, 4), 11u) << "sealed, no plug-in section";
    EXPECT_EQ(blob_word(b, 8), kTestBios);
    EXPECT_EQ(blob_word(b, 12), kTestEntry);
    EXPECT_EQ(blob_word(b, 16), boot_state_codegen_hash());
    EXPECT_EQ(blob_word(b, 20), 35u);
    EXPECT_EQ(blob_word(b, 24), 18u);
    EXPECT_EQ(blob_word(b, 28), 19u) << "no mod arenas, cycle scale 1, no plug-ins";
    std::vector<BlobSection> s = blob_sections(b);
    std::vector<uint32_t> order;
    for (const BlobSection &x : s) order.push_back(x.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20}));
    for (uint32_t id : {4u, 5u, 6u, 12u, 18u, 20u}) EXPECT_EQ(find(s, id)->flag, 0u) << "small section " << id;
    for (uint32_t id : {2u, 8u}) EXPECT_EQ(find(s, id)->flag, 1u) << "large section " << id;
}

TEST_F(BootState, GteLeadingBitCountIsWrittenFromRegister30) {
    struct { uint32_t r30, want; } cases[] = {{0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x00F00000u, 8}};
    for (auto c : cases) {
        cpu.gte_data[30] = c.r30;
        cpu.gte_data[31] = 0x55;
        std::vector<uint8_t> b = capture_raw();
        const std::vector<BlobSection> secs = blob_sections(b);
        const BlobSection *cpu_s = find(secs, BS_CPU);
        ASSERT_NE(cpu_s, nullptr);
        EXPECT_EQ(blob_word(b, cpu_s->payload + 4 * 98), c.want) << std::hex << c.r30;
    }
}

TEST_F(BootState, CompressedAndRawBlobsRestoreTheSameMachine) {
    const std::vector<uint8_t> before = capture_raw();
    const std::vector<uint8_t> comp = save_compressed();
    EXPECT_LT(comp.size(), before.size() / 4) << "RAM and VRAM compress";
    for (const std::vector<uint8_t> *blob : {&comp, &before}) {
        psx_host_write_word(0x80100010, 0xDEADBEEF);
        cpu.gpr[8] = 1;
        ASSERT_EQ(boot_state_load_buffer(blob->data(), blob->size(), kTestBios, kTestEntry, &cpu), 1);
        psx_cycles_resync_after_restore(&cpu);
        EXPECT_EQ(capture_raw(), before);
        EXPECT_EQ(cpu.gpr[8], 0xCAFEF00Du);
    }
}

TEST_F(BootState, CaptureReusesTheCallersBuffer) {
    uint8_t *buf = nullptr;
    size_t cap = 0, len = 0;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kTestBios, kTestEntry, &buf, &cap, &len), 1);
    uint8_t *first = buf;
    size_t first_cap = cap;
    ASSERT_EQ(boot_state_capture_raw(&cpu, kTestBios, kTestEntry, &buf, &cap, &len), 1);
    EXPECT_EQ(buf, first);
    EXPECT_EQ(cap, first_cap);
    size_t zero = 0;
    EXPECT_EQ(boot_state_capture_raw(&cpu, kTestBios, kTestEntry, &buf, &zero, &len), 0) << "buffer without capacity";
    EXPECT_EQ(len, 0u);
    std::free(buf);
}

struct HeaderCase {
    const char *name;
    void (*mutate)(std::vector<uint8_t> &b);
    const char *want;
};

class BootStateHeader : public StateTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BootStateHeader, ReasonsNameEveryMismatch) {
    std::vector<uint8_t> b = capture_raw();
    GetParam().mutate(b);
    char reasons[256];
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kTestBios, kTestEntry, reasons, sizeof reasons), 0);
    EXPECT_STREQ(reasons, GetParam().want);
    char one[1] = {'x'};
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kTestBios, kTestEntry, one, sizeof one), 0);
    EXPECT_EQ(one[0], 0) << "a one-byte buffer holds no text, the verdict is the same";
}

INSTANTIATE_TEST_SUITE_P(Cases, BootStateHeader, ::testing::Values(
    HeaderCase{"magic_and_bios", [](std::vector<uint8_t> &b) { blob_set_word(b, 0, 1); blob_set_word(b, 8, 7); },
               "magic=00000001(want 50535842),bios=00000007(want 1234ABCD)"},
    HeaderCase{"version", [](std::vector<uint8_t> &b) { blob_set_word(b, 4, 13); }, "version=13(want 7..12)"},
    HeaderCase{"entry", [](std::vector<uint8_t> &b) { blob_set_word(b, 12, 0x80020000); }, "entry=80020000(want 80010000)"},
    HeaderCase{"abi_and_codegen", [](std::vector<uint8_t> &b) { blob_set_word(b, 20, 34); blob_set_word(b, 24, 17); },
               "abi_tag=34(want 35),codegen_ver=17(want 18)"},
    HeaderCase{"main_ram", [](std::vector<uint8_t> &b) { blob_set_word(b, 32, blob_word(b, 32) ^ BOOT_STATE_RAM8_TAG); },
               "main_ram=8MiB(want 2MiB)"},
    HeaderCase{"layout", [](std::vector<uint8_t> &b) { blob_set_word(b, 32, 5); },
               "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    HeaderCase{"truncated", [](std::vector<uint8_t> &b) { b.resize(35); }, "missing_or_truncated"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BootState, CodegenHashMismatchIsNamed) {
    std::vector<uint8_t> b = capture_raw();
    blob_set_word(b, 16, boot_state_codegen_hash() ^ 1);
    char reasons[256];
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kTestBios, kTestEntry, reasons, sizeof reasons), 0);
    EXPECT_EQ(std::string(reasons).rfind("codegen_hash=", 0), 0u) << reasons;
}

// A blob that must be refused; the machine must read back byte for byte as before.
struct RefusalCase {
    const char *name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &raw, const std::vector<uint8_t> &comp);
};

std::vector<uint8_t> zlib_section(const std::vector<uint8_t> &bytes, uint32_t declared) {
    uLongf n = compressBound((uLong)bytes.size());
    std::vector<uint8_t> out(n + 4);
    compress2(out.data() + 4, &n, bytes.data(), (uLong)bytes.size(), 1);
    out.resize(n + 4);
    std::memcpy(out.data(), &declared, 4);
    return out;
}

class BootStateRefusal : public StateTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BootStateRefusal, ChangesNothing) {
    const std::vector<uint8_t> raw = capture_raw(), comp = save_compressed();
    std::vector<uint8_t> bad = GetParam().make(raw, comp);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), kTestBios, kTestEntry, &cpu), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject"), std::string::npos) << "the refusal says why: " << err;
    EXPECT_EQ(capture_raw(), raw);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootStateRefusal, ::testing::Values(
    RefusalCase{"flag_2", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; blob_set_word(b, blob_sections(b)[3].record + 4, 2); return b; }},
    RefusalCase{"damaged_zlib", [](const std::vector<uint8_t> &, const std::vector<uint8_t> &c) {
        std::vector<uint8_t> b = c; const std::vector<BlobSection> secs = blob_sections(b);
        const BlobSection *s = find(secs, BS_RAM);
        b[s->payload + s->length / 2] ^= 0x40; return b; }},
    RefusalCase{"ram_declares_64mib", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = blob_without(r, BS_RAM);
        return blob_with_section(b, BS_RAM, 1, zlib_section(std::vector<uint8_t>(4096), 64u << 20)); }},
    RefusalCase{"256_unknown_compressed", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r;
        for (int i = 0; i < 256; i++) b = blob_with_section(b, 40, 1, zlib_section(std::vector<uint8_t>(16), 16));
        return b; }},
    RefusalCase{"truncated_tail", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; b.resize(b.size() - 10); return b; }},
    RefusalCase{"missing_vram", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        return blob_without(r, BS_VRAM); }},
    RefusalCase{"v9_without_game_started", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        return blob_without(r, BS_GAME_STARTED); }},
    RefusalCase{"v10_without_plugins", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; blob_set_word(b, 4, 10); return b; }},
    RefusalCase{"v9_with_plugins", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        return blob_with_section(r, BS_PLUGINS, 0, {'M', 'S', 'N', 'P'}); }},
    RefusalCase{"v12_without_plugins", [](const std::vector<uint8_t> &, const std::vector<uint8_t> &c) {
        std::vector<uint8_t> b = c; blob_set_word(b, 4, 12); return b; }},
    RefusalCase{"two_game_started", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        return blob_with_section(r, BS_GAME_STARTED, 0, {0, 0, 0, 0}); }},
    RefusalCase{"game_started_2", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; const std::vector<BlobSection> secs = blob_sections(b);
        b[find(secs, BS_GAME_STARTED)->payload] = 2; return b; }},
    RefusalCase{"cpu_timing_index_32", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; const std::vector<BlobSection> secs = blob_sections(b);
        b[find(secs, BS_CPU_TIMING)->payload + 8 + 33] = 32; return b; }},
    RefusalCase{"dma_reserved_dicr_bits", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; const std::vector<BlobSection> secs = blob_sections(b);
        const BlobSection *s = find(secs, BS_DMA);
        std::memset(b.data() + s->payload + 7 * 12 + 4, 0xFF, 4); return b; }},
    RefusalCase{"wrong_bios", [](const std::vector<uint8_t> &r, const std::vector<uint8_t> &) {
        std::vector<uint8_t> b = r; blob_set_word(b, 8, 1); return b; }}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BootState, OlderAndOddLayoutsLoad) {
    const std::vector<uint8_t> raw = capture_raw();
    // Version 8 without the optional sections 16..21.
    std::vector<uint8_t> v8 = raw;
    for (uint32_t id : {16u, 18u, 20u, 21u}) v8 = blob_without(v8, id);
    blob_set_word(v8, 4, 8);
    EXPECT_EQ(boot_state_load_buffer(v8.data(), v8.size(), kTestBios, kTestEntry, &cpu), 1);
    // An 8-byte interrupt section: the cycles since VBlank start at 0.
    std::vector<uint8_t> irq8 = blob_without(raw, BS_IRQ);
    irq8 = blob_with_section(irq8, BS_IRQ, 0, {1, 0, 0, 0, 1, 0, 0, 0});
    interrupts_set_cycles_since_vblank(1234);
    EXPECT_EQ(boot_state_load_buffer(irq8.data(), irq8.size(), kTestBios, kTestEntry, &cpu), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(i_stat & 1u, 1u);
    // Two RAM sections: the later wins. An unknown id is skipped.
    std::vector<uint8_t> ram(memory_get_ram_bytes(), 0x5A);
    std::vector<uint8_t> two = blob_with_section(raw, BS_RAM, 0, ram);
    two = blob_with_section(two, 40, 0, {1, 2, 3});
    ASSERT_EQ(boot_state_load_buffer(two.data(), two.size(), kTestBios, kTestEntry, &cpu), 1);
    EXPECT_EQ(psx_read_word(0x80100000), 0x5A5A5A5Au);
}

// A device's own section travels with the machine through its table entry alone: it is written
// after the sections the file orders, given back to the device's reader on a load, and a blob
// without it is refused on a machine that has the device.
uint32_t s_fake_word;
size_t fake_size(void) { return 4; }
int fake_write(uint8_t *out, size_t n) {
    std::memcpy(out, &s_fake_word, 4);
    return n == 4;
}
int fake_read(const uint8_t *in, size_t n, char *, size_t) {
    if (n != 4) return 0;
    std::memcpy(&s_fake_word, in, 4);
    return 1;
}
const PsxDevice kFakeWithSection = {.name = "fake", .dma = {{.channel = -1}, {.channel = -1}},
                                    .snapshot = {.size = fake_size, .write = fake_write, .read = fake_read},
                                    .section_id = 23};

class DeviceSection : public StateTest {
protected:
    void SetUp() override {
        size_t n = 0;
        const PsxDevice *const *list = psx_test_devices_with(&kFakeWithSection, &n);
        ASSERT_TRUE(psx_test_boot(&cpu, nullptr, list, n));
    }
    void TearDown() override {
        StateTest::TearDown();
        psx_test_boot(&cpu);
    }
};

TEST_F(DeviceSection, IsSavedLoadedAndRequired) {
    s_fake_word = 0x600DF00D;
    const std::vector<uint8_t> blob = save_compressed();
    std::vector<uint32_t> order;
    for (const BlobSection &x : blob_sections(blob)) order.push_back(x.id);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 23}));
    s_fake_word = 1;
    ASSERT_EQ(boot_state_load_buffer(blob.data(), blob.size(), kTestBios, kTestEntry, &cpu), 1);
    EXPECT_EQ(s_fake_word, 0x600DF00Du);

    const std::vector<uint8_t> without = blob_without(blob, 23);
    s_fake_word = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(without.data(), without.size(), kTestBios, kTestEntry, &cpu), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("section 23 missing"), std::string::npos);
    EXPECT_EQ(s_fake_word, 2u);
}

// A save that fails part-way (the file size limit) keeps the old file and leaves no temporary.
TEST_F(BootState, FailedSaveKeepsTheOldFile) {
    PsxTempDir dir;
    std::string path = (dir.path() / "slot.pst").string();
    ASSERT_EQ(boot_state_save(&cpu, kTestBios, kTestEntry, path.c_str()), 1);
    std::string old = psx_test_read_file(path);
    psx_host_write_word(0x80100000, 0x11111111);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(boot_state_save(&cpu, kTestBios, kTestEntry, path.c_str()) == 1 ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the limited save fails";
    EXPECT_EQ(psx_test_read_file(path), old);
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file is left";
}

}  // namespace

namespace {

// The independent Python reader accepts what the writer produces, raw and compressed, 2 and 8 MiB.
TEST_F(BootState, IndependentReaderAcceptsRawAndCompressedBlobs) {
    PsxTempDir dir;
    for (uint32_t ram : {0x200000u, 0x800000u}) {
        PsxMachineConfig cfg{};
        cfg.ram_bytes = ram;
        char err[256];
        psx_runtime_install();
        ASSERT_TRUE(psx_machine_start(&cfg, &cpu, err, sizeof err)) << err;
        cpu.gte_data[30] = 0x00F00000;
        for (int compressed = 0; compressed < 2; compressed++) {
            std::vector<uint8_t> b = compressed ? save_compressed() : capture_raw();
            std::string path = dir.write("blob.bin", std::string(b.begin(), b.end())).string();
            std::string cmd = std::string("python3 ") + PSX_STATE_INSPECTOR + " " + path + (compressed ? " compressed " : " raw ") +
                              std::to_string(ram) + " 2>&1";
            FILE *p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char line[512] = "";
            if (!fgets(line, sizeof line, p)) line[0] = 0;
            int status = pclose(p);
            EXPECT_EQ(status, 0) << line;
            const std::string want = compressed ? "ok version=11 sections=19 word98=8" : "ok version=9 sections=19 word98=8";
            EXPECT_NE(std::string(line).find(want), std::string::npos) << line;
        }
    }
    psx_test_boot(&cpu);
}

}  // namespace
