/*
 * Makes the images, files and tool runs that tests use as input and reference. Generated pixels go
 * through stb to become a complete PNG, while the hand-cut PNGs share one header builder and one
 * chunk writer, so they can declare a size that no pixel data backs. Outside programs run from an
 * argument vector, their output gathered through a callback, and the CRC reference is built on
 * that runner. The image loaders and the runner report failure by an empty or false result; the
 * file writer and the CRC reference throw.
 */
#include "hd_test_images.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "psx_process.h"
#include "psx_test_tempdir.h"

namespace {

// Most significant byte first, as PNG stores its integers: 0x00000102 is appended as 00 00 01 02.
void put_be32(std::string &s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s.push_back((char)(v >> (8 * i)));
}

// One chunk: length, type, data, CRC over type and data.
void put_chunk(std::string &png, const char *type, const std::string &data) {
    // The length counts the data alone: an empty IEND has length 0, yet its CRC still covers the
    // four type bytes.
    put_be32(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    // Bitwise CRC-32, lowest bit first: it starts from all ones and is complemented when written.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    put_be32(png, ~crc);
}

std::string header_only(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // The explicit length keeps the three zero bytes; a plain literal would end after 08 06 and
    // leave IHDR short of its 13 bytes.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);   // 8-bit RGBA, deflate, no filter set, no interlace
    put_chunk(png, "IHDR", ihdr);
    return png;
}

void append_bytes(void *ctx, void *data, int size) { static_cast<std::string *>(ctx)->append((const char *)data, (size_t)size); }

void collect(void *ctx, const char *data, size_t size) { static_cast<std::string *>(ctx)->append(data, size); }

}  // namespace

HdTestImage hd_test_pattern(uint32_t width, uint32_t height, uint32_t seed) {
    HdTestImage img{width, height, std::vector<uint8_t>((size_t)width * height * 4)};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // Channels wrap at 256 and alpha stays within 192 to 255: pixel (1, 0) with seed 0 is
            // 7, 0, 5, 254.
            uint8_t *p = &img.rgba[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x * 7 + seed);
            p[1] = (uint8_t)(y * 13 + seed * 3);
            p[2] = (uint8_t)((x ^ y) * 5 + seed * 7);
            p[3] = (uint8_t)(255 - ((x + y + seed) & 63));
        }
    return img;
}

std::string hd_test_png(const HdTestImage &image) {
    std::string out;
    stbi_write_png_to_func(append_bytes, &out, (int)image.width, (int)image.height, 4, image.rgba.data(),
                           (int)image.width * 4);
    return out;
}

std::string hd_test_png_header(uint32_t width, uint32_t height) {
    std::string png = header_only(width, height);
    put_chunk(png, "IEND", "");
    return png;
}

std::string hd_test_png_with_idat(uint32_t width, uint32_t height, const std::string &idat) {
    std::string png = header_only(width, height);
    // The bytes go in as given, neither compressed nor checked, so a caller can put a broken
    // stream in a chunk whose length and CRC still match.
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", "");
    return png;
}

std::string hd_test_find_tool(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        // With an error_code, a directory that cannot be examined counts as a miss instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return "";
}

bool hd_test_run_tool(const std::string &name, const std::vector<std::string> &args, std::string *output) {
    const std::string bin = name.find('/') == std::string::npos ? hd_test_find_tool(name) : name;
    if (bin.empty()) return false;
    // The pointers borrow from bin and args, which must stay unchanged until the run ends.
    std::vector<const char *> argv{bin.c_str()};
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string text;
    PsxProcessOutput sink{collect, nullptr, &text};
    PsxProcessResult result{};
    char err[256];
    const bool ran = psx_process_run(argv.data(), 60000, &sink, &result, err, sizeof err) == 1;
    // Copied on failure too, so a caller can quote it in an error; when the tool is not found the
    // function has already returned and *output is untouched.
    if (output) *output = text;
    return ran && result.exit_code == 0;
}

void hd_test_write_file(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string hd_test_read(const std::filesystem::path &path) { return psx_test_read_file(path); }

bool hd_test_read_pam(const std::string &bytes, HdTestImage *out) {
    const size_t end = bytes.find("ENDHDR\n");
    if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return false;
    std::istringstream head(bytes.substr(3, end - 3));
    std::string key;
    uint32_t w = 0, h = 0, depth = 0;
    while (head >> key) {
        if (key == "WIDTH") head >> w;
        else if (key == "HEIGHT") head >> h;
        else if (key == "DEPTH") head >> depth;
        else head.ignore(1 << 20, '\n');
    }
    const size_t data = end + 7;
    // The size must match exactly, so cut-off or trailing data is refused before *out changes: 2 x
    // 2 needs 16 bytes after the header.
    if (depth != 4 || bytes.size() - data != (size_t)w * h * 4) return false;
    out->width = w;
    out->height = h;
    out->rgba.assign(bytes.begin() + (long)data, bytes.end());
    return true;
}

uint32_t hd_test_zlib_crc32(const std::string &bytes) {
    PsxTempDir dir;
    // The bytes travel in a file because a program argument cannot hold zero bytes.
    const std::filesystem::path in = dir.write("words.bin", bytes);
    std::string out;
    if (!hd_test_run_tool("python3", {"-c", "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))", in.string()},
                          &out))
        throw std::runtime_error("python3 zlib.crc32 failed: " + out);
    return (uint32_t)std::stoul(out);
}

HdTestRgb hd_test_load_rgb(const std::filesystem::path &path) {
    HdTestRgb img;
    int n = 0;
    // The last argument forces three channels whatever the file holds; n only receives the file's
    // own count.
    unsigned char *d = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (d) img.px.assign(d, d + (size_t)img.w * img.h * 3);
    stbi_image_free(d);
    return img;
}

HdTestImage hd_test_load_rgba(const std::filesystem::path &path) {
    HdTestImage img;
    int w = 0, h = 0, n = 0;
    unsigned char *d = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (d) img = HdTestImage{(uint32_t)w, (uint32_t)h, std::vector<uint8_t>(d, d + (size_t)w * h * 4)};
    stbi_image_free(d);
    return img;
}
