// psx_mkexe IN.elf OUT.exe [--region TEXT] [--kit]
// Writes a PS-X EXE from a little-endian MIPS ELF: a 2048-byte header ("PS-X EXE", entry pc,
// gp from the symbol _gp, text address and size, bss from __bss_start/__bss_end, no stack,
// region text and, with --kit, the kit's mark for its own programs) and the loadable image
// padded to a multiple of 2048 bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit_abi.h"
#include "psx_log.h"

namespace {

// Does no bounds check, so callers must first prove the four bytes exist. The top byte is widened
// before its shift because a promoted int would overflow into the sign bit from 0x80 up.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

struct Elf {
    std::vector<uint8_t> bytes;
    uint32_t entry = 0;
    // Starts as an inverted range, so the first segment's min and max replace both ends.
    uint32_t load_lo = 0xFFFFFFFF, load_hi = 0;
    std::vector<uint8_t> image;   // load_lo..load_hi, file bytes of every PT_LOAD
};

// Returns 0, the failure value of read_elf, which can therefore report and leave in one statement;
// main turns it into status 1 itself.
int fail(const char *msg, const char *arg) {
    psx_log_line(stderr, "psx_mkexe", "ERROR: %s%s", msg, arg ? arg : "");
    return 0;
}

// Subtracts only after the first test, so nothing wraps: with 100 bytes, offset 96 and length 8
// fail because 8 > 4.
bool in_file(const Elf &e, uint64_t off, uint64_t len) { return off <= e.bytes.size() && len <= e.bytes.size() - off; }

int read_elf(const char *path, Elf &e) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open ", path);
    e.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto &b = e.bytes;
    // 52 bytes is the whole ELF32 header, so the fixed header offsets read below and in elf_symbol
    // are in range.
    if (b.size() < 52 || memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 1 || b[5] != 1)
        return fail("not a 32-bit little-endian ELF: ", path);
    if (le16(b, 18) != 8) return fail("not a MIPS ELF: ", path);
    e.entry = le32(b, 24);
    uint32_t phoff = le32(b, 28), phentsize = le16(b, 42), phnum = le16(b, 44);
    // An entry may be larger than 32 bytes but not smaller, as the loop reads up to byte 19 of
    // each; the product is taken in 64 bits.
    if (phentsize < 32 || !in_file(e, phoff, (uint64_t)phentsize * phnum)) return fail("bad program headers: ", path);
    struct Seg { uint32_t off, vaddr, filesz; };
    std::vector<Seg> segs;
    for (uint32_t i = 0; i < phnum; i++) {
        size_t ph = phoff + i * phentsize;
        // A segment without file bytes, such as pure bss, must not stretch the image.
        if (le32(b, ph) != 1 || le32(b, ph + 16) == 0) continue;   // PT_LOAD with file bytes
        Seg s{le32(b, ph + 4), le32(b, ph + 8), le32(b, ph + 16)};
        if (!in_file(e, s.off, s.filesz)) return fail("segment outside the file: ", path);
        segs.push_back(s);
        e.load_lo = std::min(e.load_lo, s.vaddr);
        e.load_hi = std::max(e.load_hi, s.vaddr + s.filesz);
    }
    if (segs.empty()) return fail("no loadable segment: ", path);
    // Gaps between segments stay zero: 0x100 bytes at 0x80010000 and 0x80 at 0x80010200 give an
    // image of 0x280 bytes. Where segments overlap, the later program header wins.
    e.image.assign(e.load_hi - e.load_lo, 0);
    for (const Seg &s : segs) memcpy(&e.image[s.vaddr - e.load_lo], &b[s.off], s.filesz);
    return 1;
}

// Value of a symbol from .symtab, or 0 when absent.
uint32_t elf_symbol(const Elf &e, const char *name) {
    const auto &b = e.bytes;
    uint32_t shoff = le32(b, 32), shentsize = le16(b, 46), shnum = le16(b, 48);
    if (shentsize < 40 || !in_file(e, shoff, (uint64_t)shentsize * shnum)) return 0;
    for (uint32_t i = 0; i < shnum; i++) {
        size_t sh = shoff + i * shentsize;
        if (le32(b, sh + 4) != 2) continue;   // SHT_SYMTAB
        uint32_t off = le32(b, sh + 16), size = le32(b, sh + 20), link = le32(b, sh + 24);
        // The link field is the section index of the symbol table's string table.
        if (link >= shnum || !in_file(e, off, size)) return 0;
        size_t strsh = shoff + link * shentsize;
        uint32_t stroff = le32(b, strsh + 16), strsize = le32(b, strsh + 20);
        if (!in_file(e, stroff, strsize)) return 0;
        for (uint32_t s = off; s + 16 <= off + size; s += 16) {
            uint32_t n = le32(b, s);
            if (n >= strsize) continue;
            const char *sym = (const char *)&b[stroff + n];
            // The name must end inside the string table before strcmp may read it; the first match
            // wins.
            if (strnlen(sym, strsize - n) < strsize - n && strcmp(sym, name) == 0) return le32(b, s + 4);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *region = "Sony Computer Entertainment Inc. for North America area";
    bool kit = false, usage = argc < 3;
    for (int i = 3; i < argc && !usage; i++) {
        if (strcmp(argv[i], "--kit") == 0) kit = true;
        else if (strcmp(argv[i], "--region") == 0 && i + 1 < argc) region = argv[++i];
        else usage = true;
    }
    if (usage) {
        fprintf(stderr, "usage: psx_mkexe IN.elf OUT.exe [--region TEXT] [--kit]\n");
        return 2;
    }
    Elf e;
    if (!read_elf(argv[1], e)) return 1;

    // Rounds up to whole 2048-byte blocks: 5000 becomes 6144, 4096 stays 4096.
    size_t body = (e.image.size() + 2047) & ~size_t(2047);
    std::vector<uint8_t> exe(2048 + body, 0);
    memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, e.entry);
    put32(exe, 0x14, elf_symbol(e, "_gp"));
    put32(exe, 0x18, e.load_lo);
    put32(exe, 0x1C, (uint32_t)body);
    uint32_t bss_start = elf_symbol(e, "__bss_start"), bss_end = elf_symbol(e, "__bss_end");
    // With both symbols absent the values are 0 and 0, and the bss fields stay zero.
    if (bss_end > bss_start) {
        put32(exe, 0x28, bss_start);
        put32(exe, 0x2C, bss_end - bss_start);
    }
    // A longer text is cut so that the byte before the mark stays zero and ends the string.
    strncpy((char *)&exe[0x4C], region, KIT_EXE_MARK_OFFSET - 0x4C - 1);
    if (kit) memcpy(&exe[KIT_EXE_MARK_OFFSET], KIT_EXE_MARK, sizeof KIT_EXE_MARK);
    memcpy(&exe[2048], e.image.data(), e.image.size());

    // Written beside the target and renamed at the end, so a failed write leaves an existing
    // output untouched.
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (!out) return fail("cannot write ", tmp.c_str()), 1;
    bool ok = fwrite(exe.data(), 1, exe.size(), out) == exe.size();
    // fclose comes first in the expression so that it runs even after a short write; it can also
    // report buffered data that failed to reach the file.
    ok = (fclose(out) == 0) && ok;
    if (!ok || rename(tmp.c_str(), argv[2]) != 0) {
        remove(tmp.c_str());
        return fail("cannot write ", argv[2]), 1;
    }
    return 0;
}
