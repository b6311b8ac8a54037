// Sealed blobs (the compressed form, versions 11 and 12; the independent reader checks their
// CRCs): a blob with one damaged byte, in a section's payload, its record or the header, is
// refused with the section named before anything is applied.
#include <cstring>
#include <string>

#include "boot_state.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "state_test_util.h"

namespace {

class BootStateSeal : public StateTest {};

const BlobSection &section(const std::vector<BlobSection> &all, uint32_t id) {
    for (const BlobSection &s : all)
        if (s.id == id) return s;
    ADD_FAILURE() << "no section " << id;
    return all.front();
}

// One damaged blob: what changes, and the words of its refusal.
struct DamageCase {
    const char *name;
    void (*damage)(std::vector<uint8_t> &b);
    const char *refusal;
};

void flip_payload(std::vector<uint8_t> &b, uint32_t id, size_t at) {
    const BlobSection &s = section(blob_sections(b), id);
    b[s.payload + at % s.length] ^= 0x01;
}

class BootStateDamage : public StateTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(BootStateDamage, IsRefusedWithTheSectionNamedAndChangesNothing) {
    std::vector<uint8_t> blob = save_compressed();
    GetParam().damage(blob);
    // The machine moves on from the saved state, so that any section applied would show.
    for (uint32_t i = 0; i < 256; i += 4) psx_host_write_word(0x80100000 + i, 0x5EA1ED00 + i);
    cpu.gpr[9] = 0x0BADCAFE;
    interrupts_set_cycles_since_vblank(4321);
    psx_write_word(0x1F801104, 0x0158);   // root counter 0's mode
    const std::vector<uint8_t> before = capture_raw();   // the whole machine, byte for byte

    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(blob.data(), blob.size(), kTestBios, kTestEntry, &cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("boot_state: reject \xe2\x80\x94 ") + GetParam().refusal), std::string::npos) << err;
    EXPECT_EQ(capture_raw(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootStateDamage, ::testing::Values(
    DamageCase{"timers", [](std::vector<uint8_t> &b) { flip_payload(b, BS_TIMERS, 17); },
               "section 4 'timers' (id 5) is damaged (CRC mismatch)"},
    DamageCase{"irq", [](std::vector<uint8_t> &b) { flip_payload(b, BS_IRQ, 0); },
               "section 3 'irq' (id 4) is damaged (CRC mismatch)"},
    DamageCase{"clock", [](std::vector<uint8_t> &b) { flip_payload(b, BS_CLOCK, 7); },
               "section 5 'clock' (id 6) is damaged (CRC mismatch)"},
    DamageCase{"cpu_timing", [](std::vector<uint8_t> &b) { flip_payload(b, BS_CPU_TIMING, 41); },
               "section 18 'cpu_timing' (id 20) is damaged (CRC mismatch)"},
    // Compressed: the byte lies in the zlib stream, which the CRC covers as stored.
    DamageCase{"ram_stream", [](std::vector<uint8_t> &b) { flip_payload(b, BS_RAM, 100); },
               "section 1 'ram' (id 2) is damaged (CRC mismatch)"},
    DamageCase{"vram_stream", [](std::vector<uint8_t> &b) { flip_payload(b, BS_VRAM, 9); },
               "section 7 'vram' (id 8) is damaged (CRC mismatch)"},
    // The records: a length one byte longer, a raw section marked compressed, an id that would
    // be skipped as unknown, the CRC word itself.
    DamageCase{"record_length", [](std::vector<uint8_t> &b) { b[section(blob_sections(b), BS_TIMERS).record + 8] ^= 0x01; },
               "section 4 'timers' (id 5) is damaged (CRC mismatch)"},
    DamageCase{"record_flag", [](std::vector<uint8_t> &b) { b[section(blob_sections(b), BS_DMA).record + 4] ^= 0x01; },
               "section 11 'dma' (id 12) is damaged (CRC mismatch)"},
    DamageCase{"record_id", [](std::vector<uint8_t> &b) { b[section(blob_sections(b), BS_SIO).record] ^= 0x80; },
               "section 12 'unknown' (id 141) is damaged (CRC mismatch)"},
    DamageCase{"record_crc", [](std::vector<uint8_t> &b) { b[section(blob_sections(b), BS_CPU).record + 19] ^= 0x01; },
               "section 0 'cpu' (id 1) is damaged (CRC mismatch)"},
    // The header: one section fewer counted leaves bytes behind the last; a version flipped to
    // the unsealed 9 reads the CPU section's CRC as its inflated size.
    DamageCase{"header_count", [](std::vector<uint8_t> &b) { blob_set_word(b, 28, blob_word(b, 28) - 1); },
               "68 bytes after the last section"},
    DamageCase{"header_version", [](std::vector<uint8_t> &b) { b[4] ^= 0x02; }, "section 0 (id 1): declares "}),
    [](const auto &i) { return std::string(i.param.name); });

// Surgery that keeps the CRCs right still meets each section's own check: a damaged zlib stream
// fails to inflate, a section after the last counted one is refused.
TEST_F(BootStateSeal, ResealedDamageMeetsTheSectionsOwnChecks) {
    std::vector<uint8_t> b = save_compressed();
    flip_payload(b, BS_RAM, section(blob_sections(b), BS_RAM).length - 1);
    blob_reseal(b);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(b.data(), b.size(), kTestBios, kTestEntry, &cpu), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("section 1 (id 2): compressed data is damaged"), std::string::npos) << err;

    std::vector<uint8_t> extra = save_compressed();
    extra = blob_with_section(extra, 40, 0, {1, 2, 3});
    ASSERT_EQ(boot_state_load_buffer(extra.data(), extra.size(), kTestBios, kTestEntry, &cpu), 1)
        << "a sealed unknown section is skipped";
    blob_set_word(extra, 28, blob_word(extra, 28) - 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load_buffer(extra.data(), extra.size(), kTestBios, kTestEntry, &cpu), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("23 bytes after the last section"), std::string::npos) << err;
}

}  // namespace
