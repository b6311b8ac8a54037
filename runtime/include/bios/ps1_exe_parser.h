// PS-X EXE files: the 2048-byte header, its checks against the 8 MiB main-RAM window,
// and the payload. Nothing here keeps state or throws for bad input; every rejection is
// one message in the caller's error string, which is replaced whole (never cleared on
// success: a valid image whose entry point lies outside its payload carries a warning).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace PSXZorvek {

// The header exactly as it lies in the file; fields are read little-endian at their offsets.
struct PS1ExeHeader {
    static constexpr size_t kSize = 2048;
    uint8_t bytes[kSize] = {};

    uint32_t word(size_t offset) const {
        return (uint32_t)bytes[offset] | (uint32_t)bytes[offset + 1] << 8 |
               (uint32_t)bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
    }
    void set_word(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[offset + i] = (uint8_t)(v >> (8 * i));
    }
    uint32_t entry_pc() const { return word(0x010); }
    uint32_t initial_gp() const { return word(0x014); }
    uint32_t load_address() const { return word(0x018); }
    uint32_t file_size() const { return word(0x01C); }
    uint32_t data_address() const { return word(0x020); }
    uint32_t data_size() const { return word(0x024); }
    uint32_t bss_address() const { return word(0x028); }
    uint32_t bss_size() const { return word(0x02C); }
    uint32_t stack_base() const { return word(0x030); }
    uint32_t stack_offset() const { return word(0x034); }
    // First word of the reserved area; the game config takes it as its default stack base.
    uint32_t reserved_word() const { return word(0x038); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> code;          // exactly file_size bytes after a successful parse
    uint32_t analysis_guard_bytes = 0;  // 0 when the header holds no valid guard record

    // Header rules, payload size and BSS placement.
    bool validate(std::string &error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::filesystem::path &path, std::string &error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &bytes, std::string &error);
};

// Guard byte count of the "PSXZGRD1" record in the header padding, or 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint64_t payload_size);

// Narrows an executable to a configured text size (see the header rules in the source).
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error);

}  // namespace PSXZorvek
