#include "cd_subq.h"

#include <cstring>

uint8_t cd_bcd(uint32_t value) {
    value %= 100;
    return (uint8_t)(((value / 10) << 4) | (value % 10));
}

uint16_t cd_subq_crc16(const uint8_t *data, uint32_t len) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < len; i++) {
        crc ^= (uint16_t)(data[i] << 8);
        for (int b = 0; b < 8; b++) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

static void put_msf(uint8_t *p, uint32_t frames) {
    p[0] = cd_bcd(frames / 4500);
    p[1] = cd_bcd((frames / 75) % 60);
    p[2] = cd_bcd(frames % 75);
}

void cd_subq_build(uint8_t q[12], bool audio, int track, uint32_t relative, uint32_t lba) {
    memset(q, 0, 12);
    q[0] = audio ? 0x01 : 0x41;
    q[1] = cd_bcd((uint32_t)track);
    q[2] = 0x01;
    put_msf(q + 3, relative);
    put_msf(q + 6, lba + 150);
    uint16_t crc = (uint16_t)~cd_subq_crc16(q, 10);
    q[10] = (uint8_t)crc;
    q[11] = (uint8_t)(crc >> 8);
}

void cd_subq_to_console(const uint8_t record[12], uint8_t out[12]) {
    uint8_t q[12];
    memcpy(q, record, 6);
    q[6] = 0;
    memcpy(q + 7, record + 6, 3);
    uint16_t crc = (uint16_t)~cd_subq_crc16(q, 10);
    q[10] = (uint8_t)(crc >> 8);
    q[11] = (uint8_t)crc;
    memcpy(out, q, 12);
}
