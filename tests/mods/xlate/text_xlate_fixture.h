// A booted machine, a translations folder of TOML files made by the test, and guest RAM poked
// directly: what the translator's tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"
#include "text_xlate.h"
#include "text_xlate_internal.h"

class XlateTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_LANG");
        ASSERT_TRUE(psx_test_boot(&boot_cpu));
        cpu = CPUState{};
        cpu.gpr[R_SP] = 0x801FFF00u;
        for (int r = R_A0; r <= R_A3; r++) cpu.gpr[r] = 0x1F800000u;   // the scratchpad: never text
        // The inventory and the scratch ring live for the process: each test starts without them.
        xlate::XlateState &s = xlate::xl_state();
        std::lock_guard<std::mutex> lock(s.mtx);
        s.inv.clear();
        for (xlate::ScratchSlot &e : s.scratch_ring) e = {};
    }
    void TearDown() override {
        unsetenv("PSX_LANG");
        setenv("PSX_XLATE_CAPTURE", "0", 1);
        load_with("en", {});
        unsetenv("PSX_XLATE_CAPTURE");
    }

    // The folder holds exactly these files; the tables load for lang; the summary line comes back.
    std::string load_with(const char *lang, const std::vector<std::pair<std::string, std::string>> &files) {
        std::error_code ec;
        std::filesystem::remove_all(dir.path() / "translations", ec);
        std::filesystem::create_directories(dir.path() / "translations");
        for (const auto &f : files) dir.write("translations/" + f.first, f.second);
        ::testing::internal::CaptureStderr();
        text_xlate_init(dir.path().c_str(), lang);
        return ::testing::internal::GetCapturedStderr();
    }
    std::string load(const std::string &toml) { return load_with("en", {{"a.toml", toml}}); }

    static uint8_t *ram() { return memory_get_ram_ptr(); }
    static void poke(uint32_t address, const std::vector<uint8_t> &bytes) {
        std::memcpy(ram() + (address & 0x1FFFFFu), bytes.data(), bytes.size());
    }
    static std::vector<uint8_t> peek(uint32_t address, size_t n) {
        const uint8_t *p = ram() + (address & 0x1FFFFFu);
        return std::vector<uint8_t>(p, p + n);
    }
    // Dispatches until a fixed-address pass has run once more.
    void run_fixed_passes() {
        CPUState idle{};
        for (int r = R_A0; r <= R_A3; r++) idle.gpr[r] = 0x1F800000u;
        do text_xlate_on_dispatch(&idle, 0x80010000u);
        while ((xlate::xl_state().calls.load() - 1) % 512 != 0);
    }
    static std::string json(const char *sub, int size = 1 << 20) {
        std::string out((size_t)size, '\0');
        out.resize((size_t)text_xlate_debug_json(sub, out.data(), size));
        return out;
    }
    // A table code as the table transcoder writes it.
    static std::vector<uint8_t> code(uint16_t c) {
        const char *le = std::getenv("PSX_XLATE_LE");
        if (le && le[0] == '1') return {(uint8_t)c, (uint8_t)(c >> 8)};
        return {(uint8_t)(c >> 8), (uint8_t)c};
    }
    static std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    CPUState boot_cpu{};
    CPUState cpu{};
    PsxTempDir dir;
};
