#include "disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "crc32.h"
#include "cue_sheet.h"
#include "disc_image.h"
#include "disc_path.h"
#include "iso_reader.h"
#include "psx_hex.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace fs = std::filesystem;

const char kDiscTocFingerprintVersion[] = "psxzorvek-toc-1";

namespace {

constexpr size_t kScanBytes = 16u << 20;
constexpr uint32_t kScanSectors = 8192;
constexpr size_t kCrcChunk = 1u << 20;
constexpr size_t kSystemCnfMax = 4096;

bool is_primary_descriptor(const uint8_t *s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string volume_id_of(const uint8_t *pvd) {
    std::string id((const char *)pvd + 40, 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

std::string upper(std::string s) {
    for (char &c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

bool is_terminator(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

std::string scan_boot_serial(const uint8_t *bytes, size_t size) {
    if (size < 6) return {};
    // Every "cdrom:" (any case) in order, found by its colon; a match needs one byte after it.
    const uint8_t *end = bytes + size;
    for (const uint8_t *at = bytes + 5; at + 1 < end; at++) {
        const uint8_t *colon = (const uint8_t *)std::memchr(at, ':', (size_t)(end - 1 - at));
        if (!colon) break;
        at = colon;
        bool match = true;
        for (size_t k = 0; k < 5 && match; k++) match = std::tolower(colon[(ptrdiff_t)k - 5]) == "cdrom"[k];
        if (!match) continue;
        size_t p = (size_t)(colon - bytes) + 1;
        while (p < size && (bytes[p] == '\\' || bytes[p] == '/')) p++;
        std::string collected;
        while (p < size && !is_terminator(bytes[p]) && collected.size() < 33) collected += (char)bytes[p++];
        const size_t slash = collected.find_last_of("\\/");
        if (slash != std::string::npos) collected = collected.substr(slash + 1);
        std::string kept;
        for (char c : collected)
            if (std::isalnum((unsigned char)c)) kept += (char)std::toupper((unsigned char)c);
        if (kept.size() >= 9 && std::all_of(kept.begin(), kept.begin() + 4, [](char c) { return std::isalpha((unsigned char)c); }) &&
            std::all_of(kept.begin() + 4, kept.begin() + 9, [](char c) { return std::isdigit((unsigned char)c); }))
            return kept.substr(0, 4) + "-" + kept.substr(4, 5);
    }
    return {};
}

std::string region_from_serial(const std::string &serial) {
    if (serial.size() <= 3) return {};
    const std::string head = upper(serial.substr(0, 4));
    for (const char *p : {"SCUS", "SLUS", "LSP9"})
        if (head == p) return "NTSC-U";
    for (const char *p : {"SCES", "SLES", "SCED", "SLED"})
        if (head == p) return "PAL";
    for (const char *p : {"SCPS", "SLPS", "SCPM", "SLPM", "ESPM"})
        if (head == p) return "NTSC-J";
    return {};
}

bool contains(const std::vector<uint8_t> &buf, const std::string &needle) {
    if (needle.empty() || needle.size() > buf.size()) return false;
    return std::search(buf.begin(), buf.end(), needle.begin(), needle.end()) != buf.end();
}

std::string finish_hex(PsxSha256Ctx *ctx) {
    uint8_t digest[32];
    psx_sha256_final(ctx, digest);
    return psx_hex_string(digest, sizeof digest);
}

void search_expected_serial(DiscIdentity &id, const std::vector<uint8_t> &buf, const std::string &expected) {
    const std::string wanted = upper(expected);
    std::string alternate = wanted;
    if (wanted.size() == 10 && wanted[4] == '-')
        alternate = wanted.substr(0, 4) + "_" + wanted.substr(5, 3) + "." + wanted.substr(8, 2);
    id.serial_matched = contains(buf, wanted) || contains(buf, alternate) || id.boot_serial == wanted;
}

void scan_buffer(DiscIdentity &id, const std::vector<uint8_t> &buf, const std::string &expected) {
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(buf.data(), buf.size());
    if (id.serial_expected) search_expected_serial(id, buf, expected);
}

void set_region(DiscIdentity &id, const std::string &expected) {
    id.region = region_from_serial(id.boot_serial.empty() ? expected : id.boot_serial);
}

void read_track_layout(DiscIdentity &id, PS1::ISOReader *reader) {
    if (!reader) {
        id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        return;
    }
    id.toc_opened = true;
    uint8_t sector[2048];
    if (reader->ReadSector(16, sector) && is_primary_descriptor(sector)) {
        std::vector<uint8_t> cnf(kSystemCnfMax);
        const uint64_t n = reader->ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        id.boot_serial = scan_boot_serial(cnf.data(), (size_t)n);
    }
    id.track_count = std::max(reader->TrackCount(), 1);
    id.sector_count = reader->GetSectorCount();
    id.toc_fingerprint = disc_toc_fingerprint(*reader);
}

void expect_netplay(DiscIdentity &id, const NetplayDiscExpect *expect) {
    if (expect) apply_netplay_disc_expect(id, *expect);
}

bool read_at(std::ifstream &in, uint64_t offset, uint8_t *out, size_t n) {
    in.clear();
    in.seekg((std::streamoff)offset);
    in.read((char *)out, (std::streamsize)n);
    return in && (size_t)in.gcount() == n;
}

void identify_plain(DiscIdentity &id, DiscImage &image, const std::string &expected, uint32_t expected_crc,
                    bool check_crc, bool compute_crc, const NetplayDiscExpect *expect, std::string *sha) {
    const DiscPathResolution &r = image.path();
    if (!r.used_cue && path_has_extension_ci(r.data_path, ".cue")) {
        // A sheet that leads to no image (its file missing, a folder, no FILE, not a sheet at all):
        // the resolution's text names the sheet's fault, not the missing ISO header of its text.
        id.error = r.message;
        if (expect) apply_netplay_disc_expect(id, *expect);
        else id.netplay_ok = false;
        return;
    }
    std::ifstream *file = image.data_file();
    std::error_code ec;
    const uint64_t size = file ? fs::file_size(r.data_path, ec) : 0;
    if (!file || ec) {
        id.error = !r.message.empty() ? r.message : "Could not open the disc image or its CUE-referenced BIN file.";
        if (expect) apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_opened) id.netplay_ok = false;
        return;
    }
    if (size < 2048) {
        // Not a disc: it cannot hold one sector, and the drive would not mount it.
        const std::string name = r.data_path.filename().string();
        id.error = size == 0 ? "The disc image \"" + name + "\" is empty (0 bytes)."
                             : "The disc image \"" + name + "\" holds only " + std::to_string(size) +
                                   " bytes, less than one 2048-byte sector.";
        id.netplay_ok = false;
        expect_netplay(id, expect);
        return;
    }
    std::ifstream &in = *file;
    id.image_opened = true;
    uint8_t pvd[2048];
    bool found = size >= 39704 && read_at(in, 37656, pvd, sizeof pvd) && is_primary_descriptor(pvd);
    if (!found && size >= 34816) found = read_at(in, 32768, pvd, sizeof pvd) && is_primary_descriptor(pvd);
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected);
        expect_netplay(id, expect);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = volume_id_of(pvd);
    std::vector<uint8_t> head((size_t)std::min<uint64_t>(size, kScanBytes));
    if (read_at(in, 0, head.data(), head.size())) scan_buffer(id, head, expected);
    else id.error = "The ISO header is present, but the image could not be scanned.";
    head = {};
    set_region(id, expected);
    if (compute_crc) {
        in.clear();
        in.seekg(0);
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCrcChunk]);
        uint32_t crc = 0xFFFFFFFFu;
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        while (in) {
            in.read((char *)chunk.get(), (std::streamsize)kCrcChunk);
            if (in.gcount() <= 0) continue;
            crc = crc32_update(crc, chunk.get(), (size_t)in.gcount());
            if (sha) psx_sha256_update(&ctx, chunk.get(), (size_t)in.gcount());
        }
        if (sha && !in.bad()) *sha = finish_hex(&ctx);
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (check_crc) id.crc_matched = id.crc32 == expected_crc;
    }
    expect_netplay(id, expect);
}

// Every exit holds the image to a given netplay expectation, as the plain path does.
void identify_chd(DiscIdentity &id, PS1::ISOReader *open, const std::string &expected, uint32_t expected_crc,
                  bool check_crc, bool compute_crc, const NetplayDiscExpect *expect, std::string *sha) {
    if (!open) {
        id.error = "Could not open or decode the CHD disc image.";
        expect_netplay(id, expect);
        return;
    }
    PS1::ISOReader &reader = *open;
    id.image_opened = true;
    uint8_t pvd[2048];
    if (!reader.ReadSector(16, pvd) || !is_primary_descriptor(pvd)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected);
        expect_netplay(id, expect);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = volume_id_of(pvd);
    const uint32_t scan = std::min(reader.GetSectorCount(), kScanSectors);
    std::vector<uint8_t> head((size_t)scan * 2048);
    bool scanned = true;
    for (uint32_t lba = 0; lba < scan && scanned; lba++) scanned = reader.ReadSector(lba, head.data() + (size_t)lba * 2048);
    if (scanned) scan_buffer(id, head, expected);
    else id.error = "The CHD header is present, but its data track could not be scanned.";
    head = {};
    set_region(id, expected);
    if (compute_crc) {
        uint8_t raw[2352];
        uint32_t crc = 0xFFFFFFFFu;
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        bool ok = true;
        for (uint32_t lba = 0; lba < reader.GetSectorCount() && ok; lba++) {
            ok = reader.ReadRawSector(lba, raw);
            if (!ok) break;
            crc = crc32_update(crc, raw, sizeof raw);
            if (sha) psx_sha256_update(&ctx, raw, sizeof raw);
        }
        if (ok) {
            if (sha) *sha = finish_hex(&ctx);
            id.crc32 = ~crc;
            id.crc_computed = true;
            if (check_crc) id.crc_matched = id.crc32 == expected_crc;
        } else {
            id.error = "The CHD opened, but a raw sector could not be decoded.";
        }
    }
    expect_netplay(id, expect);
}

}  // namespace

DiscIdentity identify_disc(DiscImage &image, const std::string &expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect *netplay_expect,
                           std::string *content_sha256) {
    DiscIdentity id;
    if (content_sha256) content_sha256->clear();
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = check_crc;
    const DiscPathResolution &r = image.path();
    id.used_cue = r.used_cue;
    id.fell_back = r.fell_back;
    id.bin_to_cue = r.bin_to_cue;
    read_track_layout(id, image.reader());
    if (path_has_extension_ci(r.mount_path, ".chd"))
        identify_chd(id, image.reader(), expected_serial, expected_crc, check_crc, compute_crc, netplay_expect,
                     content_sha256);
    else
        identify_plain(id, image, expected_serial, expected_crc, check_crc, compute_crc, netplay_expect,
                       content_sha256);
    return id;
}

DiscIdentity identify_disc(const fs::path &path, const std::string &expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect *netplay_expect,
                           std::string *content_sha256) {
    DiscImage image(path);
    return identify_disc(image, expected_serial, expected_crc, check_crc, compute_crc, netplay_expect, content_sha256);
}

void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect) {
    id.netplay_ok = true;
    id.netplay_error.clear();
    char text[160];
    auto refuse = [&](const char *why) {
        id.netplay_ok = false;
        id.netplay_error = why;
    };
    if (!id.toc_opened) return refuse("Disc TOC could not be opened for netplay.");
    if (expect.require_cue && (id.fell_back || !id.used_cue))
        return refuse("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    if (expect.required_tracks >= 1 && expect.required_tracks != id.track_count) {
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      id.track_count, expect.required_tracks);
        return refuse(text);
    }
    if (expect.has_required_leadout_lba && id.sector_count != expect.required_leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.sector_count,
                      expect.required_leadout_lba);
        return refuse(text);
    }
    if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint)
        return refuse("Disc TOC fingerprint does not match this build's required dump.");
}

std::string disc_toc_text(PS1::ISOReader &reader) {
    const int n = std::max(reader.TrackCount(), 1);
    std::string text = std::string(kDiscTocFingerprintVersion) + "\n";
    text += "tracks=" + std::to_string(n) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= n; i++) {
        const bool known = i <= reader.TrackCount();
        text += "t=" + std::to_string(i) + ",a=" + std::to_string(known && reader.TrackIsAudio(i) ? 1 : 0) +
                ",start=" + std::to_string(known ? reader.TrackStartLBA(i) : 0u) +
                ",pregap=" + std::to_string(known ? reader.TrackPregapLBA(i) : 0u) + "\n";
    }
    return text;
}

std::string disc_toc_fingerprint(PS1::ISOReader &reader) {
    const std::string text = disc_toc_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return psx_hex_string(digest, sizeof digest);
}

}  // namespace PSXZorvekV4
