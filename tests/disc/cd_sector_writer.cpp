#include "cd_sector_writer.h"

#include <cstring>

namespace {

uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) % 10) << 4 | (v % 10)); }

// Multiplication by the primitive element in GF(2^8) with the field polynomial x^8+x^4+x^3+x^2+1.
uint8_t gf_mul2(uint8_t v) { return (uint8_t)((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = gf_mul2(a);
        b >>= 1;
    }
    return r;
}

uint8_t gf_inv(uint8_t a) {
    for (int x = 1; x < 256; x++)
        if (gf_mul(a, (uint8_t)x) == 1) return (uint8_t)x;
    return 0;
}

// One family of codewords over the 12-byte-offset area: `count` codewords of `len` data bytes;
// codeword c starts at byte `start(c)` and steps by `step` modulo `size`. The two parity bytes
// of codeword c land at dest[c] and dest[c + count]. The code has the roots 1 and alpha.
void parity_family(uint8_t *area, int count, int len, int mult, int step, uint8_t *dest) {
    const int size = count * len;
    const uint8_t inv3 = gf_inv(3);
    for (int c = 0; c < count; c++) {
        int index = (c >> 1) * mult + (c & 1);
        uint8_t horner = 0, sum = 0;
        for (int k = 0; k < len; k++) {
            const uint8_t v = area[index];
            index += step;
            if (index >= size) index -= size;
            horner = gf_mul2(horner ^ v);
            sum ^= v;
        }
        // Solve p0 * (alpha + 1) = alpha * horner + sum, p1 = p0 + sum.
        const uint8_t p0 = gf_mul((uint8_t)(gf_mul2(horner) ^ sum), inv3);
        dest[c] = p0;
        dest[c + count] = (uint8_t)(p0 ^ sum);
    }
}

int family_clean(const uint8_t *area, int count, int len, int mult, int step, const uint8_t *parity) {
    const int size = count * len;
    for (int c = 0; c < count; c++) {
        int index = (c >> 1) * mult + (c & 1);
        uint8_t s0 = 0, s1 = 0;
        for (int k = 0; k < len + 2; k++) {
            uint8_t v;
            if (k < len) {
                v = area[index];
                index += step;
                if (index >= size) index -= size;
            } else {
                v = parity[c + (k - len) * count];
            }
            s0 ^= v;
            s1 = (uint8_t)(gf_mul2(s1) ^ v);
        }
        if (s0 || s1) return 0;
    }
    return 1;
}

void write_head(uint8_t *out, uint32_t lba, uint8_t mode) {
    static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(out, sync, 12);
    const uint32_t t = lba + 150;
    out[12] = bcd(t / 4500);
    out[13] = bcd((t / 75) % 60);
    out[14] = bcd(t % 75);
    out[15] = mode;
}

void write_parity(uint8_t *sector) {
    parity_family(sector + 12, 86, 24, 2, 86, sector + 2076);
    parity_family(sector + 12, 52, 43, 86, 88, sector + 2248);
}

void put32le(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

}  // namespace

uint32_t cd_test_edc(const uint8_t *data, size_t len) {
    uint32_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
    }
    return crc;
}

void cd_test_write_mode2_form1(uint8_t out[2352], uint32_t lba, const uint8_t user[2048], uint8_t submode) {
    memset(out, 0, 2352);
    write_head(out, lba, 2);
    const uint8_t sub[4] = {0x00, 0x00, submode, 0x00};
    memcpy(out + 16, sub, 4);
    memcpy(out + 20, sub, 4);
    memcpy(out + 24, user, 2048);
    put32le(out + 2072, cd_test_edc(out + 16, 2056));
    uint8_t head[4];
    memcpy(head, out + 12, 4);
    memset(out + 12, 0, 4);
    write_parity(out);
    memcpy(out + 12, head, 4);
}

void cd_test_write_mode1(uint8_t out[2352], uint32_t lba, const uint8_t user[2048]) {
    memset(out, 0, 2352);
    write_head(out, lba, 1);
    memcpy(out + 16, user, 2048);
    put32le(out + 2064, cd_test_edc(out, 2064));
    write_parity(out);
}

int cd_test_parity_ok(const uint8_t sector[2352]) {
    uint8_t s[2352];
    memcpy(s, sector, sizeof s);
    if (s[15] == 2) memset(s + 12, 0, 4);
    return family_clean(s + 12, 86, 24, 2, 86, s + 2076) && family_clean(s + 12, 52, 43, 86, 88, s + 2248);
}
