// Memory-card fixtures: a port with one card in slot 1 backed by a file in a private folder,
// with helpers that build the guest's read and write commands; and a port with no card yet
// that binds files and writes them through the protocol.
#pragma once
#include <filesystem>
#include <string>

#include "psx_test_tempdir.h"
#include "sio_fixture.h"

class CardTest : public SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        m_card = (m_dir.path() / "card1.mcd").string();
        const MemcardSlotConfig slots[2] = {{m_card.c_str(), 1}, {nullptr, 0}};
        memcard_init_slots(nullptr, slots);
        ASSERT_EQ(memcard_is_present(0), 1);
    }
    void TearDown() override {
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
    }

    static std::vector<uint8_t> read_cmd(uint16_t sector) {
        std::vector<uint8_t> b = {0x81, 'R', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector};
        b.resize(b.size() + 4 + 128 + 2, 0);
        return b;
    }
    static std::vector<uint8_t> write_cmd(uint16_t sector, const uint8_t data[128], int checksum_delta = 0) {
        std::vector<uint8_t> b = {0x81, 'W', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector};
        uint8_t x = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
        for (int i = 0; i < 128; i++) {
            b.push_back(data[i]);
            x ^= data[i];
        }
        b.push_back((uint8_t)(x + checksum_delta));
        b.insert(b.end(), {0, 0, 0});
        return b;
    }
    static std::vector<uint8_t> pattern(uint8_t seed) {
        std::vector<uint8_t> d(128);
        for (int i = 0; i < 128; i++) d[i] = (uint8_t)(seed + i * 3);
        return d;
    }

    PsxTempDir m_dir;
    std::string m_card;
};

// A port with no card yet, and helpers that bind slot 1 to a file and write it as a guest does.
class CardFileTest : public SioTest {
protected:
    void TearDown() override {
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
    }
    // Binds slot 1 to path and returns what the set-up said on standard error.
    std::string bind(const std::string &path) {
        const MemcardSlotConfig slots[2] = {{path.c_str(), 1}, {nullptr, 0}};
        testing::internal::CaptureStderr();
        memcard_init_slots(nullptr, slots);
        return testing::internal::GetCapturedStderr();
    }
    static std::string formatted(void) {
        std::string image(MEMCARD_SIZE, '\0');
        memcard_format((uint8_t *)image.data());
        return image;
    }
    static bool temp_files_left(const std::filesystem::path &dir) {
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().find(".tmp.") != std::string::npos) return true;
        return false;
    }
    int write_sector_through_protocol(int sector, uint8_t seed) {
        std::vector<uint8_t> data(128);
        for (int i = 0; i < 128; i++) data[i] = (uint8_t)(seed + i);
        std::vector<uint8_t> b = {0x81, 'W', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector};
        uint8_t x = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
        for (uint8_t d : data) {
            b.push_back(d);
            x ^= d;
        }
        b.insert(b.end(), {x, 0, 0, 0});
        return transfer(0, b).back().rx;
    }
    PsxTempDir m_dir;
};
