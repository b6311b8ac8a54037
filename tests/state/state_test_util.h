// Shared by the save-state tests: a booted machine with recognisable contents, a raw capture
// of the whole machine for byte-identity checks, and blob surgery helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"

constexpr uint32_t kTestBios = 0x1234ABCD;
constexpr uint32_t kTestEntry = 0x80010000;

class StateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The whole machine as an uncompressed blob.
    std::vector<uint8_t> capture_raw();
    std::vector<uint8_t> save_compressed();
    CPUState cpu;
};

struct BlobSection {
    uint32_t id, flag;
    size_t record;     // offset of the record: 16 bytes, 20 with its CRC in a sealed blob
    size_t payload;    // offset of the payload
    uint64_t length;
};
// Versions 11 and 12 seal every record with a CRC-32.
bool blob_sealed(const std::vector<uint8_t> &blob);
std::vector<BlobSection> blob_sections(const std::vector<uint8_t> &blob);
// Every record's CRC computed again, as after surgery that a refusal test wants to reach the
// section's own check.
void blob_reseal(std::vector<uint8_t> &blob);
uint32_t blob_word(const std::vector<uint8_t> &blob, size_t at);
void blob_set_word(std::vector<uint8_t> &blob, size_t at, uint32_t value);
// A blob with a section appended (the header's count grows by one), sealed as the blob is.
std::vector<uint8_t> blob_with_section(const std::vector<uint8_t> &blob, uint32_t id, uint32_t flag,
                                       const std::vector<uint8_t> &payload);
// A blob without the first section of the given id.
std::vector<uint8_t> blob_without(const std::vector<uint8_t> &blob, uint32_t id);
