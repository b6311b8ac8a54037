// Upload-hash packs on disk for the tests, and a reading of the tracking state ("HDT1") that
// shows a pack's uploads and fragments exactly as the pack keeps them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hd_texture_pack.h"

struct HdTestFragment {
    uint32_t x, y, w, h, src_x, src_y;
    bool operator==(const HdTestFragment &o) const {
        return x == o.x && y == o.y && w == o.w && h == o.h && src_x == o.src_x && src_y == o.src_y;
    }
};

struct HdTestUpload {
    uint64_t serial;
    uint32_t hash;
    uint16_t width, height;
    std::vector<HdTestFragment> fragments;
};

struct HdTestTracking {
    uint64_t next_serial = 0;
    std::vector<HdTestUpload> uploads;
};

// The pack's tracking as its saved state reads; false when the state cannot be saved.
bool hd_test_tracking(const HdTexturePack *pack, HdTestTracking *out);
// Parses a tracking state as the format says (no checks beyond the sizes).
bool hd_test_parse_tracking(const uint8_t *data, size_t size, HdTestTracking *out);
// The bytes of a tracking state holding these uploads.
std::string hd_test_tracking_bytes(uint64_t next_serial, const std::vector<HdTestUpload> &uploads);

// "HHHHHHHH-PPPPPPPP.png" (palette 0xFFFFFFFF spelt "index").
std::string hd_test_key_name(uint32_t hash, uint32_t palette);
// Creates the pack; fails the test (and returns null) when creation fails.
HdTexturePack *hd_test_create_pack(const std::filesystem::path &root);

// Owns a pack for one test.
struct HdTestPack {
    HdTexturePack *pack = nullptr;
    explicit HdTestPack(HdTexturePack *p) : pack(p) {}
    ~HdTestPack() { hd_texture_pack_destroy(pack); }
    HdTestPack(const HdTestPack &) = delete;
    HdTestPack &operator=(const HdTestPack &) = delete;
    HdTexturePack *operator->() const { return pack; }
};
