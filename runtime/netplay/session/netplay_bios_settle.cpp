// Which BIOS a match boots: the built-in OpenBIOS, one retail image every player has (by its
// CRC-32), or none (the launch is refused with a text). Pure functions; nothing allocates.
#include <cctype>
#include <cstdio>

#include "psx_netplay.h"

namespace {

enum SettleKind { kOpenBios = 0, kRetail = 1, kRefused = 2 };

struct KnownBios {
    uint32_t crc;
    const char *name;
};
const KnownBios kKnownBios[] = {
    {0x37157331u, "SCPH-1001"},
    {0x8D8CB7E4u, "SCPH-5501"},
    {0xD786F0B9u, "SCPH-5552"},
    {0xFF3EEB8Cu, "SCPH-5500"},
};

bool has_retail(const NetplayBiosOffer &o) { return o.present && o.can_scph1001 && o.retail_crc != 0; }

// A host that chose its retail image over OpenBIOS.
bool host_prefers_retail(const NetplayBiosOffer &o) {
    return o.present && o.is_host && !o.prefer_openbios && o.can_scph1001;
}

}  // namespace

// Kept for the lobby's BIOS settlement of a room (online and LAN) and the launch record.
void netplay_bios_settle(NetplayBiosSettlement *out, const NetplayBiosOffer *offers, int count) {
    if (!out) return;
    *out = NetplayBiosSettlement{kOpenBios, 0, -1, -1};
    if (!offers || count <= 0) return;
    bool all_openbios = true, any_prefers_openbios = false, host_retail = false, agreed = true;
    int first_retail = -1;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer &o = offers[i];
        if (o.present) {
            all_openbios = all_openbios && o.can_openbios;
            any_prefers_openbios = any_prefers_openbios || o.prefer_openbios;
            host_retail = host_retail || host_prefers_retail(o);
        }
        if (!agreed) continue;
        if (!has_retail(o)) {
            agreed = false;
            out->conflict_a = i;
        } else if (first_retail < 0) {
            first_retail = i;
        } else if (o.retail_crc != offers[first_retail].retail_crc) {
            agreed = false;
            out->conflict_a = first_retail;
            out->conflict_b = i;
        }
    }
    if (agreed) {
        out->conflict_a = out->conflict_b = -1;
        if (!(all_openbios && any_prefers_openbios && !host_retail)) {
            out->kind = kRetail;
            out->retail_crc = offers[first_retail].retail_crc;
        }
        return;
    }
    if (all_openbios) {
        out->conflict_a = out->conflict_b = -1;
        return;
    }
    out->kind = kRefused;
}

// Kept for the launch record and the session's save-state folders, which name the BIOS.
const char *netplay_bios_token(int kind) {
    if (kind == kOpenBios) return "openbios";
    if (kind == kRetail) return "scph1001";
    return "";
}

// Kept for the lobby's BIOS offers, which carry the CRC as text.
void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || !size) return;
    if (!crc) buf[0] = 0;
    else std::snprintf(buf, size, "%08x", crc);
}

// Kept for the lobby's BIOS offers, which carry the CRC as text.
uint32_t netplay_bios_parse_crc(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i, ++p) {
        if (!std::isxdigit((unsigned char)*p)) return 0;
        const int c = std::tolower((unsigned char)*p);
        crc = crc << 4 | (uint32_t)(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return crc;
}

void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || !size) return;
    for (const KnownBios &k : kKnownBios)
        if (k.crc == crc) {
            std::snprintf(buf, size, "%s", k.name);
            return;
        }
    std::snprintf(buf, size, "BIOS %08x", crc);
}

// Kept for the lobby, which shows a refused launch.
void netplay_bios_describe_refusal(const NetplayBiosSettlement *settlement, const NetplayBiosOffer *offers, int count,
                                   char *buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = 0;
    if (!settlement || settlement->kind != kRefused) return;
    const int a = settlement->conflict_a, b = settlement->conflict_b;
    if (offers && a >= 0 && a < count && b >= 0 && b < count) {
        char name_a[32], name_b[32];
        netplay_bios_describe_crc(offers[a].retail_crc, name_a, sizeof name_a);
        netplay_bios_describe_crc(offers[b].retail_crc, name_b, sizeof name_b);
        std::snprintf(buf, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                      "dump.",
                      name_a, name_b);
        return;
    }
    std::snprintf(buf, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}
