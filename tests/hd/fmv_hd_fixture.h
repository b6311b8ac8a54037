// HD movie folders made at test time: "index.bin" (version 2 or 3) from a description, HD frame
// images, "liste.txt", and pictures whose brightness grid is exactly a given signature.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FmvHdTestMovie {
    int version = 2;   // version 2 loads only with PSX_FMV_HD_LEGACY=1
    uint32_t frames = 1, grid_w = 16, grid_h = 9, hd_per_src = 1, rate_num = 0, rate_den = 0;
    uint32_t sample_w = 0, sample_h = 0, ref_w = 0, ref_h = 0;
    int32_t left = 0, top = 0, first_lba = 0, last_lba = 0x40000000;
    std::vector<uint8_t> signatures;   // frames x grid_h x grid_w; made by fmv_hd_test_signature when empty
    std::vector<int32_t> lbas;         // version 3: 0, 1, 2 ... when empty
};

// A signature no other frame number is near: cell (i, j) of frame k.
uint8_t fmv_hd_test_cell(uint32_t k, uint32_t i, uint32_t j);
std::vector<uint8_t> fmv_hd_test_signature(uint32_t k, uint32_t grid_w, uint32_t grid_h);

std::string fmv_hd_test_index(const FmvHdTestMovie &m);
// Writes dir/index.bin, and dir/frames/NNNNNN.png for each HD frame number listed.
void fmv_hd_test_write_movie(const std::filesystem::path &dir, const FmvHdTestMovie &m, const std::vector<int> &hd_frames,
                             uint32_t width = 64, uint32_t height = 48);
// The colour of HD frame n's image (0xAARRGGBB) and the image itself, as written.
uint32_t fmv_hd_test_colour(int n);
// width x height ARGB picture whose grid_w x grid_h cells each hold the grey of the signature.
std::vector<uint32_t> fmv_hd_test_picture(const std::vector<uint8_t> &signature, uint32_t grid_w, uint32_t grid_h,
                                          int width, int height);
