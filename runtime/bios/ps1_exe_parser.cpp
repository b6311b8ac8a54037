/*
 * Reads PS-X EXE images from a buffer or a regular file and can afterwards cut one down for static
 * analysis. parse_file checks size and header first, then hands the whole file to parse_buffer,
 * which checks again, fills header and code and runs validate. check_header is the gate shared by
 * these paths. A refusal is an empty optional or false with its reason in error, but a success can
 * also leave a warning there, so callers must go by the return value.
 */
#include "ps1_exe_parser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace PSXZorvek {
namespace {

// The 2 MiB of main RAM repeat through this 8 MiB window, so addresses in a mirror are accepted
// too.
constexpr uint32_t kRamWindow = 0x800000;
// Drops the three segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kRamOffsetMask = 0x1FFFFFFF;
constexpr size_t kMinFileSize = PS1ExeHeader::kSize + 4;  // header and one instruction word

// The text is cut at 511 characters. The attribute lets the compiler check the arguments against
// the format.
std::string exe_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string exe_format(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// The top three bits choose the segment; only KUSEG, KSEG0 and KSEG1 map main RAM.
const char *segment_name(uint32_t addr) {
    // 0x80010000 >> 29 is 4, so KSEG0. A ROM address such as 0xBFC00000 gives 5 and also gets a
    // name here; the mask in in_main_ram is what excludes it.
    switch (addr >> 29) {
    case 0: return "KUSEG";
    case 4: return "KSEG0";
    case 5: return "KSEG1";
    default: return nullptr;
    }
}

// Bits 23 to 28 must be clear, which keeps the offset below 8 MiB: 0x807FFFFF passes, 0x80800000
// and the scratchpad at 0x1F800000 do not.
bool in_main_ram(uint32_t addr) {
    return segment_name(addr) != nullptr && (addr & 0x1F800000) == 0;
}

// Judges the header alone; the first broken rule sets error and ends the check. Later rules lean
// on earlier ones, so the order matters.
bool check_header(const PS1ExeHeader &h, std::string &error) {
    if (std::memcmp(h.bytes, "PS-X EXE", 8) != 0) {
        // The header bytes have no terminator, so %.8s bounds what is printed.
        error = exe_format("Invalid magic identifier. Expected 'PS-X EXE', got '%.8s'", (const char *)h.bytes);
        return false;
    }
    const uint32_t load = h.load_address();
    const uint32_t size = h.file_size();
    const uint32_t entry = h.entry_pc();
    if (!in_main_ram(load)) {
        error = exe_format("Invalid load address 0x%08X. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                           "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF", load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kRamWindow) {
        error = exe_format("Suspicious file size: %u bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // The 64-bit sum cannot wrap. Load 0x80700000 with size 0x100000 ends exactly at the window's
    // end and passes; size 0x200000 reaches 0x900000 and is refused.
    if ((uint64_t)(load & kRamOffsetMask) + size > kRamWindow) {
        error = exe_format("Load region overflows RAM: 0x%08X-0x%08llX (beyond 0x%08X)", load,
                           (unsigned long long)((uint64_t)load + size), (load & 0xE0000000u) | kRamWindow);
        return false;
    }
    if (!in_main_ram(entry)) {
        error = exe_format("Invalid entry point 0x%08X. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // Both addresses have passed in_main_ram by now, so segment_name cannot return null for the
    // message.
    if ((entry >> 29) != (load >> 29)) {
        error = exe_format("Entry point 0x%08X (%s) and load address 0x%08X (%s) are in different segments; "
                           "an image has one link segment",
                           entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    // Cannot wrap: the region check above limits the end to 0xA0800000. The range is half-open, so
    // an entry equal to end counts as outside.
    const uint32_t end = load + size;
    if (entry < load || entry >= end) {
        // Only a warning: control goes on to return true with this text left in error.
        error = exe_format("Warning: Entry point 0x%08X is outside loaded range [0x%08X, 0x%08X). "
                           "This may indicate overlay-based loading.",
                           entry, load, end);
    }
    return true;
}

}  // namespace

// Reads an optional tagged count near the end of the header; 0 means there is none or it is
// unusable. The count must be a multiple of 4 from 4 to 4096.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint64_t payload_size) {
    if (std::memcmp(header.bytes + 0x7E0, "PSXZGRD1", 8) != 0) return 0;
    const uint32_t n = header.word(0x7E8);
    if (n == 0 || n > 4096 || n % 4 != 0) return 0;
    // The payload must hold the guard and at least one more word: a count of 4096 needs 4100
    // bytes.
    if (payload_size < (uint64_t)n + 4) return 0;
    return n;
}

// Checks header, code and BSS against each other. It repeats the header check because header and
// code can be changed after parsing.
bool PS1Executable::validate(std::string &error) const {
    if (!check_header(header, error)) return false;
    const uint32_t load = header.load_address();
    const uint32_t size = header.file_size();
    if (code.size() != size) {
        error = exe_format("Code data size mismatch: header specifies %u bytes, got %zu", size, code.size());
        return false;
    }
    const uint32_t bss = header.bss_address();
    const uint32_t bss_size = header.bss_size();
    // Without a size the BSS address means nothing and is not examined.
    if (bss_size == 0) return true;
    // Compared without segment bits, so a BSS address given through KSEG1 still matches code
    // loaded through KSEG0.
    const uint32_t b = bss & kRamOffsetMask;
    const uint32_t s = load & kRamOffsetMask;
    const uint32_t e = (load + size) & kRamOffsetMask;
    if (b >= e) return true;
    // A BSS start below the load address is refused whatever its length.
    if (b < s) {
        error = exe_format("BSS section [0x%08X, 0x%08X) begins before code [0x%08X, 0x%08X)", bss, bss + bss_size,
                           load, load + size);
        return false;
    }
    // BSS may start inside the payload if every byte from there to the payload's end is zero. With
    // load 0x80010000, size 0x1000 and BSS at 0x80010800, offsets 0x800 to 0xFFF are tested.
    for (size_t i = b - s; i < code.size(); i++) {
        if (code[i] != 0) {
            error = exe_format("BSS section [0x%08X, 0x%08X) overlaps non-zero code/data [0x%08X, 0x%08X)", bss,
                               bss + bss_size, load, load + size);
            return false;
        }
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &bytes, std::string &error) {
    // Must precede the header copy, which would otherwise read past a short buffer.
    if (bytes.size() < kMinFileSize) {
        error = exe_format("Buffer too small: %zu bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(exe.header.bytes, bytes.data(), PS1ExeHeader::kSize);
    if (!check_header(exe.header, error)) return std::nullopt;
    const uint32_t size = exe.header.file_size();
    // The length must match exactly; trailing bytes are refused as well as missing ones. A header
    // size of 0x800 needs a buffer of 4096 bytes.
    if (bytes.size() != PS1ExeHeader::kSize + (size_t)size) {
        error = exe_format("File size mismatch: header specifies %zu bytes total (2048 + %u), got %zu",
                           PS1ExeHeader::kSize + (size_t)size, size, bytes.size());
        return std::nullopt;
    }
    exe.code.assign(bytes.begin() + PS1ExeHeader::kSize, bytes.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path &path, std::string &error) {
    // Only a regular file is opened: a folder has no bytes to read and a pipe would block.
    std::error_code ec;
    // Stays closed when the path is not a regular file, so the test below covers that case and a
    // failed open alike.
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        error = "Failed to open file: " + path.string();
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the sign test below catches before the cast to unsigned.
    const std::streamoff file_size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (file_size < 0 || !in) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if ((uint64_t)file_size < kMinFileSize) {
        error = exe_format("File too small: %lld bytes (minimum 2052 bytes)", (long long)file_size);
        return std::nullopt;
    }
    // The header bounds the payload (at most 8 MiB), so check it before reading the rest:
    // an oversized file gets the same verdict without being read into memory.
    PS1ExeHeader header;
    if (!in.read((char *)header.bytes, PS1ExeHeader::kSize)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (!check_header(header, error)) return std::nullopt;
    if ((uint64_t)file_size != PS1ExeHeader::kSize + (uint64_t)header.file_size()) {
        error = exe_format("File size mismatch: header specifies %zu bytes total (2048 + %u), got %lld",
                           PS1ExeHeader::kSize + (size_t)header.file_size(), header.file_size(),
                           (long long)file_size);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((size_t)file_size);
    // The stream already stands behind the header, so the header is copied from memory and the
    // next read continues at offset 2048.
    std::memcpy(bytes.data(), header.bytes, PS1ExeHeader::kSize);
    if (!in.read((char *)bytes.data() + PS1ExeHeader::kSize, file_size - (std::streamoff)PS1ExeHeader::kSize)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(bytes, error);
}

// Sets how much of the image static analysis covers. An equal size, or the file size rounded up to
// a page, is accepted without change; a smaller one truncates the image. Every refusal comes
// before the first change, so a false return leaves the executable as it was.
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error) {
    PS1ExeHeader &h = executable.header;
    const uint32_t load = h.load_address();
    const uint32_t size = h.file_size();
    const uint32_t entry = h.entry_pc();
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = exe_format("game.text_size 0x%X is not instruction-aligned", text_size);
        return false;
    }
    if ((uint64_t)(load & kRamOffsetMask) + text_size > kRamWindow) {
        error = exe_format("game.text_size 0x%X extends past PS1 RAM", text_size);
        return false;
    }
    // The entry point must lie in bytes that are both requested and present, hence the smaller of
    // the two sizes.
    const uint64_t covered = text_size < size ? text_size : size;
    if (entry < load || (uint64_t)entry >= (uint64_t)load + covered) {
        error = exe_format("game.text_size 0x%X excludes entry_pc 0x%08X", text_size, entry);
        return false;
    }
    if (text_size > size) {
        // Size 0x1800 rounds up to 0x2000, so a text_size of 0x2000 is accepted and 0x3000 is
        // refused.
        const uint64_t page_rounded = ((uint64_t)size + 4095) & ~(uint64_t)4095;
        if (text_size == page_rounded) return true;
        error = exe_format("game.text_size 0x%X exceeds PS-X EXE size 0x%X and is not its canonical "
                           "page-rounded reservation",
                           text_size, size);
        return false;
    }
    if (text_size == size) return true;
    // For size 0x1800 a bound of 0x1000 is accepted, while 0x1400 is refused although it is a
    // multiple of 4.
    if (text_size % 4096 != 0) {
        error = exe_format("truncated game.text_size 0x%X must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (executable.code.size() != size) {
        error = exe_format("cannot apply analysis bound: EXE payload is %zu bytes, header is %u",
                           executable.code.size(), size);
        return false;
    }
    // The size field and the code shrink together, because validate refuses an executable in which
    // they differ.
    h.set_word(0x01C, text_size);
    executable.code.resize(text_size);
    executable.analysis_guard_bytes = 0;
    return true;
}

}  // namespace PSXZorvek
