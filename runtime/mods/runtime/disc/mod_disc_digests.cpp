// The player's disc image as bytes: the raw image behind a cue sheet, the SHA-256 of a stock
// byte range, the disc content digest, and the Windows quoting of a decoder argument.
#include <algorithm>
#include <fstream>
#include <vector>

#include "disc_content.h"
#include "host_launch_timing.h"
#include "iso_reader.h"
#include "mod_disc_digests.h"
#include "psx_hex.h"
#include "psx_mod_plugin_api.h"
#include "psx_sha256.h"

namespace PSXZorvekV4 {
namespace {

std::string lower_extension(const std::filesystem::path &p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return e;
}

// Finalises the hash in ctx, so a context gives its text once and must be initialised again before
// more bytes go in.
std::string digest_text(PsxSha256Ctx &ctx) {
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return psx_hex_string(digest, 32);
}

// Returns false so that a caller can set the message and leave in one statement. A null error is
// allowed and drops the message.
bool fail(std::string *error, const std::string &message) {
    if (error) *error = message;
    return false;
}

// Feeds the range to ctx sector by sector, because the reader hands out whole decoded sectors. The
// caller has already checked that offset + length does not wrap. On failure ctx may hold part of
// the range, so its digest must not be used.
bool chd_range(const std::filesystem::path &stock, ModPatchTarget target, uint64_t offset, uint64_t length,
               PsxSha256Ctx &ctx, std::string *error) {
    PS1::ISOReader reader;
    if (!reader.Open(stock.string())) return fail(error, "cannot open stock CHD range: " + stock.string());
    const bool raw = target == ModPatchTarget::disc_raw;
    // The target's address space sets the divisor: raw offsets count 2352-byte sectors, the others
    // 2048 bytes of user data.
    const uint64_t size = raw ? 2352 : 2048;
    uint8_t sector[2352];
    for (uint64_t pos = offset, end = offset + length; pos < end;) {
        const uint64_t lba = pos / size;
        if (lba >= reader.GetSectorCount()) return fail(error, "overlay expected range exceeds stock CHD");
        const bool ok = raw ? reader.ReadRawSector((uint32_t)lba, sector) : reader.ReadSector((uint32_t)lba, sector);
        if (!ok) return fail(error, "cannot decode stock CHD overlay range");
        // Only the first piece can start inside a sector and only the last can stop short of its
        // end. With 2048-byte sectors, offset 5000 falls in sector 2 at byte 904, so the first
        // piece is at most 1144 bytes.
        const uint64_t at = pos % size, n = std::min(size - at, end - pos);
        psx_sha256_update(&ctx, sector + at, (size_t)n);
        pos += n;
    }
    return true;
}

// Hashes the range from a plain image file, or from the file a cue sheet names. Unless user data
// is asked of a raw image, offsets are used as file positions unchanged.
bool file_range(const std::filesystem::path &stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                PsxSha256Ctx &ctx, std::string *error) {
    const std::filesystem::path image = raw_image_path(stock, error);
    if (image.empty()) return false;
    std::ifstream in(image, std::ios::binary);
    if (!in) return fail(error, "cannot open stock image range: " + image.string());
    in.seekg(0, std::ios::end);
    const std::streamoff file_size = in.tellg();
    if (!in || file_size < 0) return fail(error, "cannot size stock image: " + image.string());
    bool raw_sectors = false;
    // The geometry is asked of the path as given, cue sheet included, while the bytes come from
    // the resolved image.
    if (target == ModPatchTarget::disc_user && !PS1::ISOReader::FirstFileIsRaw(stock.string(), &raw_sectors))
        return fail(error, "cannot determine stock image sector geometry: " + stock.string());
    const bool user_in_raw = target == ModPatchTarget::disc_user && raw_sectors;
    // Pieces of at most 2048 bytes, served from a window of the file read 1 MiB at a time.
    std::vector<char> window(1 << 20);
    uint64_t window_at = 0, window_size = 0;
    for (uint64_t pos = offset, end = offset + length; pos < end;) {
        uint64_t n = std::min<uint64_t>(2048, end - pos), at = pos;
        if (user_in_raw) {
            // A piece must not cross a sector's user data, since the next 2048 bytes lie beyond
            // the error-correction bytes and the next header.
            n = std::min(n, 2048 - pos % 2048);
            // Skips the 12 sync, 4 header and 8 subheader bytes of a Mode 2 sector. User offset
            // 5000 is sector 2, byte 904, so it is read at 2 * 2352 + 24 + 904 = 5632.
            at = (pos / 2048) * 2352 + 24 + pos % 2048;
        }
        // Subtracting after the first test keeps the comparison from wrapping. It also ensures
        // that a refilled window, cut at the end of the file, still holds the whole piece.
        if (at > (uint64_t)file_size || n > (uint64_t)file_size - at)
            return fail(error, "overlay expected range exceeds stock image");
        // The window starts out empty, so the first piece fills it. Positions only grow, so a
        // refill begins at the piece that did not fit.
        if (at < window_at || at + n > window_at + window_size) {
            window_at = at;
            // Asking for no more than the file has left matters, because a short read sets the
            // stream's fail state and would be reported as an error.
            window_size = std::min<uint64_t>(window.size(), (uint64_t)file_size - at);
            in.seekg((std::streamoff)at);
            if (!in.read(window.data(), (std::streamsize)window_size))
                return fail(error, "cannot read stock image overlay range");
        }
        psx_sha256_update(&ctx, window.data() + (at - window_at), (size_t)n);
        pos += n;
    }
    return true;
}

}  // namespace

// Scans line by line and skips FILE lines without a usable name, so a later one can still match.
// The result is not checked for existence; the caller finds that out when it opens the file.
std::filesystem::path raw_image_path(const std::filesystem::path &image, std::string *error) {
    if (lower_extension(image) != ".cue") return image;
    std::ifstream in(image);
    if (!in) {
        fail(error, "cannot open disc CUE: " + image.string());
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4) continue;
        std::string word = line.substr(i, 4);
        // The keyword is matched in any letter case.
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return (char)std::toupper(c); });
        if (word != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            // An unquoted name ends at the next blank. Without one, the count is huge and substr
            // stops at the end of the line.
            name = line.substr(i, line.find_first_of(" \t", i) - i);
        }
        // Where text streams keep the carriage return of a CRLF file, it would otherwise end up in
        // an unquoted name that closes the line.
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (name.empty()) continue;
        // A relative name is resolved against the cue sheet's folder, not the working directory;
        // an absolute one replaces that folder.
        return (image.parent_path() / name).lexically_normal();
    }
    fail(error, "disc CUE has no source file: " + image.string());
    return {};
}

// Kept for the plan installation, which checks the stock bytes of overlays with it.
bool sha256_disc_range(const std::filesystem::path &stock, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &sha256, std::string *error) {
    // Both range readers compute offset + length, so the wrap is ruled out here, before either
    // runs.
    if (offset > UINT64_MAX - length) return fail(error, "overlay expected range exceeds stock image");
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const bool ok = lower_extension(stock) == ".chd" ? chd_range(stock, target, offset, length, ctx, error)
                                                     : file_range(stock, target, offset, length, ctx, error);
    if (!ok) return false;
    // The output is written on success only, so a failed call leaves the caller's string as it
    // was.
    sha256 = digest_text(ctx);
    return true;
}

bool measured_disc_digest(const std::filesystem::path &disc, std::string &sha256, std::string *error) {
    HostLaunchTimingScope scope(HostLaunchStage::disc_hash, nullptr, nullptr);
    // An empty path still goes through the digest call but is not counted as a hash.
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = disc_content_sha256(disc, sha256, error);
    // The result must reach the scope before it is destroyed on return.
    scope.set_ok(ok);
    return ok;
}

// Kept for the Windows launch of the decoder.
std::wstring quote_windows_argument(const std::wstring &argument) {
    if (argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        // Before a quote the run is doubled and one more backslash escapes the quote: one
        // backslash and a quote become three and the quote. Before any other character the run is
        // copied as it is.
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // A run at the end stands before the closing quote, so it is doubled without the extra one;
    // otherwise the parser would take that quote as text.
    out.append(2 * slashes, L'\\');
    out += L'"';
    return out;
}

}  // namespace PSXZorvekV4
