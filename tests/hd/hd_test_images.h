// Replacement images and packs made at test time: PNGs written by stb_image_write, PNG headers
// cut by hand (a header may declare any size), and the outside encoders (cwebp, img2webp,
// cjpeg, ImageMagick) and decoders (dwebp) run with an argument vector.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// RGBA8 pixels, rows top to bottom.
struct HdTestImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// An 8-bit RGB picture read back from a PNG the program under test wrote.
struct HdTestRgb {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    const uint8_t *at(int x, int y) const { return &px[((size_t)y * w + x) * 3]; }
};

// Empty when the file cannot be read as an image.
HdTestRgb hd_test_load_rgb(const std::filesystem::path &path);
HdTestImage hd_test_load_rgba(const std::filesystem::path &path);

// A deterministic picture: every pixel differs from its neighbours, alpha varies too.
HdTestImage hd_test_pattern(uint32_t width, uint32_t height, uint32_t seed);

std::string hd_test_png(const HdTestImage &image);
// A PNG signature and IHDR chunk (8-bit RGBA) declaring width x height, then IEND: the probe
// reads it, a decode finds no pixel data.
std::string hd_test_png_header(uint32_t width, uint32_t height);
// The same header followed by one IDAT chunk holding `idat` and IEND.
std::string hd_test_png_with_idat(uint32_t width, uint32_t height, const std::string &idat);

// The full path of a program found on PATH; empty when there is none.
std::string hd_test_find_tool(const std::string &name);
// Runs the program (found on PATH) with the arguments; true when it exited with status 0.
bool hd_test_run_tool(const std::string &name, const std::vector<std::string> &args, std::string *output = nullptr);

void hd_test_write_file(const std::filesystem::path &path, const std::string &bytes);
std::string hd_test_read(const std::filesystem::path &path);

// The decoded pixels of a PAM file (dwebp -pam): RGB_ALPHA tuples.
bool hd_test_read_pam(const std::string &bytes, HdTestImage *out);

// The standard CRC-32 that Python's zlib computes over the bytes (the reference of the hashes).
uint32_t hd_test_zlib_crc32(const std::string &bytes);
