#include "state_test_util.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "boot_state.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "savestate_test.h"

void StateTest::SetUp() {
    ASSERT_TRUE(psx_test_boot(&cpu));
    for (uint32_t i = 0; i < 4096; i += 4) psx_host_write_word(0x80100000 + i, i * 2654435761u);
    cpu.gpr[8] = 0xCAFEF00D;
    cpu.pc = kTestEntry + 0x100;
    psx_write_word(0x1F801814, 0x03000000);   // display on
}

void StateTest::TearDown() {
    savestate_test_set_resume(nullptr);
    savestate_test_set_clock(nullptr);
}

std::vector<uint8_t> StateTest::capture_raw() {
    uint8_t *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(&cpu, kTestBios, kTestEntry, &data, &len), 1);
    std::vector<uint8_t> v(data, data + len);
    std::free(data);
    return v;
}

std::vector<uint8_t> StateTest::save_compressed() {
    uint8_t *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(boot_state_save_buffer(&cpu, kTestBios, kTestEntry, &data, &len), 1);
    std::vector<uint8_t> v(data, data + len);
    std::free(data);
    return v;
}

uint32_t blob_word(const std::vector<uint8_t> &blob, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= blob.size()) std::memcpy(&v, blob.data() + at, 4);
    return v;
}

void blob_set_word(std::vector<uint8_t> &blob, size_t at, uint32_t value) { std::memcpy(blob.data() + at, &value, 4); }

bool blob_sealed(const std::vector<uint8_t> &blob) {
    uint32_t version = blob_word(blob, 4);
    return version == 11 || version == 12;
}

namespace {
// zlib's CRC-32 of the record's first 16 bytes, then the payload.
uint32_t record_crc(const uint8_t *record, const uint8_t *payload, size_t length) {
    uLong crc = crc32(0, record, 16);
    return (uint32_t)crc32(crc, payload, (uInt)length);
}
}  // namespace

std::vector<BlobSection> blob_sections(const std::vector<uint8_t> &blob) {
    std::vector<BlobSection> out;
    const size_t record = blob_sealed(blob) ? 20 : 16;
    size_t pos = BOOT_STATE_HEADER_BYTES;
    uint32_t count = blob_word(blob, 28);
    for (uint32_t i = 0; i < count && pos + record <= blob.size(); i++) {
        BlobSection s{blob_word(blob, pos), blob_word(blob, pos + 4), pos, pos + record, 0};
        std::memcpy(&s.length, blob.data() + pos + 8, 8);
        out.push_back(s);
        pos += record + s.length;
    }
    return out;
}

void blob_reseal(std::vector<uint8_t> &blob) {
    if (!blob_sealed(blob)) return;
    for (const BlobSection &s : blob_sections(blob))
        if (s.payload + s.length <= blob.size())
            blob_set_word(blob, s.record + 16, record_crc(blob.data() + s.record, blob.data() + s.payload, s.length));
}

std::vector<uint8_t> blob_with_section(const std::vector<uint8_t> &blob, uint32_t id, uint32_t flag,
                                       const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> b = blob;
    uint8_t rec[20];
    uint64_t len = payload.size();
    std::memcpy(rec, &id, 4);
    std::memcpy(rec + 4, &flag, 4);
    std::memcpy(rec + 8, &len, 8);
    uint32_t crc = record_crc(rec, payload.data(), payload.size());
    std::memcpy(rec + 16, &crc, 4);
    b.insert(b.end(), rec, rec + (blob_sealed(blob) ? 20 : 16));
    b.insert(b.end(), payload.begin(), payload.end());
    blob_set_word(b, 28, blob_word(b, 28) + 1);
    return b;
}

std::vector<uint8_t> blob_without(const std::vector<uint8_t> &blob, uint32_t id) {
    for (const BlobSection &s : blob_sections(blob)) {
        if (s.id != id) continue;
        std::vector<uint8_t> b = blob;
        b.erase(b.begin() + (long)s.record, b.begin() + (long)(s.payload + s.length));
        blob_set_word(b, 28, blob_word(b, 28) - 1);
        return b;
    }
    return blob;
}
