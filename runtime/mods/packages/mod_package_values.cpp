// The value rules of package records: identifiers, versions, hashes, hex bytes, integers and
// option values.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mod_package.h"

namespace PSXZorvekV4 {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A non-empty run of ASCII digits that fits int64 (leading zeros allowed).
bool parse_version_number(const std::string &piece, int64_t &out) {
    if (piece.empty()) return false;
    int64_t v = 0;
    for (char c : piece) {
        if (!is_digit(c)) return false;
        if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

int compare_numbers(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

bool valid_id(const std::string &id) {
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

ParsedVersion parse_semver(const std::string &text) {
    ParsedVersion v;
    std::string core = text;
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
        v.prerelease = text.substr(dash + 1);
        core = text.substr(0, dash);
    }
    int64_t *const parts[3] = {&v.major, &v.minor, &v.patch};
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        const size_t dot = core.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string::npos)) return v;  // too few or too many pieces
        const std::string piece = core.substr(start, last ? std::string::npos : dot - start);
        if (!parse_version_number(piece, *parts[i])) return v;
        start = dot + 1;
    }
    v.valid = true;
    return v;
}

int compare_semver(const std::string &a, const std::string &b) {
    const ParsedVersion va = parse_semver(a);
    const ParsedVersion vb = parse_semver(b);
    if (!va.valid || !vb.valid) return sign_of(a.compare(b));
    if (int c = compare_numbers(va.major, vb.major)) return c;
    if (int c = compare_numbers(va.minor, vb.minor)) return c;
    if (int c = compare_numbers(va.patch, vb.patch)) return c;
    // A release sorts after its prereleases; an empty prerelease is none.
    const bool pa = !va.prerelease.empty();
    const bool pb = !vb.prerelease.empty();
    if (pa != pb) return pa ? -1 : 1;
    return sign_of(va.prerelease.compare(vb.prerelease));
}

bool valid_lowercase_sha256(const std::string &text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!is_lower_hex(c)) return false;
    return true;
}

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (!is_blank(c) && c != '_') digits.push_back(c);
    if (digits.size() % 2 != 0) return false;
    out.clear();
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex_value(digits[i]);
        const int lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back((uint8_t)(hi << 4 | lo));
    }
    return true;
}

bool parse_canonical_int64(const std::string &text, int64_t &out) {
    int64_t v = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc()) return false;
    out = v;
    return stop == end && std::to_string(v) == text;
}

bool valid_option_value(const ModOption &option, const std::string &value) {
    switch (option.type) {
    case kModOptionBoolean: return value == "true" || value == "false";
    case kModOptionChoice:
        for (const ModChoice &c : option.choices)
            if (c.value == value) return true;
        return false;
    case kModOptionInteger: {
        int64_t v = 0;
        if (!parse_canonical_int64(value, v) || v < option.min || v > option.max || option.step < 1) return false;
        return ((uint64_t)v - (uint64_t)option.min) % (uint64_t)option.step == 0;
    }
    }
    return false;
}

bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
    if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
    const int64_t lo = option.min + addend;
    const int64_t hi = option.max + addend;
    if (lo < 0) return false;
    uint64_t largest = 0;
    switch (encoding) {
    case ModValueEncoding::u8: largest = 0xFF; break;
    case ModValueEncoding::u16le: largest = 0xFFFF; break;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: largest = 0xFFFFFFFFu; break;
    default: return false;
    }
    return (uint64_t)hi <= largest;
}

}  // namespace PSXZorvekV4
