// Replacement images in memory: every refusal a file can reach, with its fixed text, from
// images made at test time (stb_image_write, cjpeg, cwebp, img2webp, ImageMagick and headers
// cut by hand); the pixels of each format equal what the reference decoders give (dwebp, stb);
// and the size limits at their edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "hd_test_images.h"
#include "psx_test_tempdir.h"
#include "texture_image_decode.h"

namespace {

// Each picture goes through run(), which calls the probe and then the decoder on the same bytes
// and budget and keeps both results, so a test can compare what the two say about one file.
// Refusals are table rows: a maker function builds the bytes, and the row holds the text expected
// from each call. The pixel tests encode a generated pattern with an outside tool, then compare
// the decoded RGBA with the source picture where the format is lossless, or with a second decoder.
// The limit tests call the functions directly because they need their own buffers and budgets.
constexpr uint64_t k64MiB = 0x4000000;

const uint8_t *bytes_of(const std::string &s) { return (const uint8_t *)s.data(); }

// Keeps the two calls' flags and messages apart, since a file can pass the probe and still fail to
// decode.
struct Outcome {
    bool probe_ok, decode_ok;
    std::string probe_error, decode_error;
    TextureImageProbe probe;
    DecodedTextureImage image;
};

// Value-initialising the outcome zeroes the probe record and image size, so the zeros expected
// after a refusal show that no half-filled record was left behind.
Outcome run(const std::string &file, uint64_t budget = k64MiB) {
    Outcome o{};
    std::string err;
    o.probe_ok = texture_image_probe(bytes_of(file), file.size(), budget, &o.probe, &err);
    o.probe_error = err;
    // Three bytes cannot be a whole RGBA pixel, so this content can never pass for a decoded
    // image. Without it, the check for an empty vector after a refusal would hold even if the
    // decoder never cleared its output.
    o.image.rgba.assign(3, 1);   // stale pixels must go
    o.decode_ok = texture_image_decode(bytes_of(file), file.size(), budget, &o.image, &err);
    o.decode_error = err;
    return o;
}

// The file a tool made from a PNG of the picture (input.png in dir).
std::string encode_with(const std::string &tool, std::vector<std::string> args, const HdTestImage &picture,
                        const PsxTempDir &dir, const std::string &out_name) {
    // The args are taken by value, so swapping the IN and OUT placeholders leaves the caller's
    // list untouched. Only an argument that equals the placeholder as a whole is replaced.
    const std::string in = dir.write("input.png", hd_test_png(picture)).string();
    const std::string out = (dir.path() / out_name).string();
    for (std::string &a : args) {
        if (a == "IN") a = in;
        if (a == "OUT") a = out;
    }
    std::string log;
    // ADD_FAILURE records the failure and carries on; the ASSERT macros return without a value and
    // so cannot be used in a function that returns a string.
    if (!hd_test_run_tool(tool, args, &log)) ADD_FAILURE() << tool << " failed: " << log;
    return hd_test_read(out);
}

// Builds a binary PPM for cjpeg by copying three of every four bytes, which drops alpha. A 2 x 2
// picture gives the 11-byte header "P6\n2 2\n255\n" and 12 bytes of colour.
std::string ppm_of(const HdTestImage &img) {
    std::string ppm = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
    for (size_t i = 0; i < img.rgba.size(); i += 4) ppm.append((const char *)&img.rgba[i], 3);
    return ppm;
}

std::vector<uint8_t> stb_pixels(const std::string &file) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb expand every image to RGBA. n receives the channel count stored in the
    // file, so the size below must use 4 and not n.
    stbi_uc *px = stbi_load_from_memory(bytes_of(file), (int)file.size(), &w, &h, &n, 4);
    std::vector<uint8_t> out;
    // The cast comes first so that the product is worked out in size_t and not in int. A null
    // result leaves the vector empty, and stbi_image_free accepts null.
    if (px) out.assign(px, px + (size_t)w * h * 4);
    stbi_image_free(px);
    return out;
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores. decode_text is compared in every row and must not be null.
struct RefusalCase {
    const char *name;
    std::string (*make)(const PsxTempDir &dir);
    const char *probe_text;    // null: the probe accepts the file
    const char *decode_text;
};

std::string one_byte(const PsxTempDir &) { return "\x89"; }
// The eight signature bytes are enough to select PNG, so the refusal is about the header and not
// about an unknown file type.
std::string png_signature_then_junk(const PsxTempDir &) { return std::string("\x89PNG\r\n\x1a\n", 8) + "not a chunk at all"; }
// The explicit length is needed because the fifth byte is zero; built from the bare literal, the
// string would end after four bytes.
std::string seven_byte_jpeg(const PsxTempDir &) { return std::string("\xFF\xD8\xFF\xE0\x00\x10J", 7); }
// A RIFF container of another kind: the tag at offset 8 is WAVE, so RIFF alone must not be taken
// for WebP.
std::string riff_wave(const PsxTempDir &) { return std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16); }
std::string riff_webp_junk(const PsxTempDir &) { return std::string("RIFF\x24\x00\x00\x00WEBPjunkjunkjunkjunk", 28); }
// One pixel over the side limit, yet only 8193 * 4 = 32772 bytes of RGBA, so the budget cannot be
// the reason for the refusal.
std::string wide_header(const PsxTempDir &) { return hd_test_png_header(8193, 1); }
// Both sides are within 8192, but 8192 * 2049 * 4 is 67141632 bytes, one row of 32768 bytes more
// than 64 MiB.
std::string tall_budget(const PsxTempDir &) { return hd_test_png_header(8192, 2049); }
std::string header_without_pixels(const PsxTempDir &) { return hd_test_png_header(16, 16); }
// The dimensions are good and the pixel data is not, so the fault shows only once the decoder
// inflates it.
std::string broken_pixels(const PsxTempDir &) { return hd_test_png_with_idat(16, 16, "this is no deflate stream"); }
std::string truncated_jpeg(const PsxTempDir &dir) {
    dir.write("in.ppm", ppm_of(hd_test_pattern(32, 32, 1)));
    std::string log;
    if (!hd_test_run_tool("cjpeg", {"-outfile", (dir.path() / "t.jpg").string(), (dir.path() / "in.ppm").string()}, &log))
        ADD_FAILURE() << log;
    const std::string jpg = hd_test_read(dir.path() / "t.jpg");
    return jpg.substr(0, 200);   // the frame header survives, the scan does not
}
std::string truncated_webp(const PsxTempDir &dir) {
    // Quality 80 without -lossless gives a lossy stream, whose frame size sits in its first bytes,
    // within the 40 that are kept.
    const std::string webp = encode_with("cwebp", {"-quiet", "-q", "80", "IN", "-o", "OUT"}, hd_test_pattern(64, 64, 2), dir,
                                         "t.webp");
    return webp.substr(0, 40);   // RIFF, VP8 chunk header and frame size only
}
std::string animated_webp(const PsxTempDir &dir) {
    // Two pictures give img2webp two frames. The probe has to notice the animation from the
    // container, since it must refuse the file with the same text as the decoder.
    const std::string a = dir.write("a.png", hd_test_png(hd_test_pattern(8, 8, 1))).string();
    const std::string b = dir.write("b.png", hd_test_png(hd_test_pattern(8, 8, 2))).string();
    const std::string out = (dir.path() / "anim.webp").string();
    std::string log;
    if (!hd_test_run_tool("img2webp", {"-lossless", a, b, "-o", out}, &log)) ADD_FAILURE() << log;
    return hd_test_read(out);
}

class ImageRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusal, GivesItsTextAndLeavesTheRecordsEmpty) {
    const RefusalCase &c = GetParam();
    PsxTempDir dir;
    // The makers return the file's bytes, so the directory is needed only while the maker runs its
    // tools, and run() works purely from memory.
    const Outcome o = run(c.make(dir));
    // A null probe_text marks a file whose header is good and whose pixels are not: the probe must
    // then succeed with an empty message while the decoder still refuses.
    if (c.probe_text) {
        EXPECT_FALSE(o.probe_ok);
        EXPECT_EQ(o.probe_error, c.probe_text);
        EXPECT_EQ(o.probe.width, 0u);
        EXPECT_EQ(o.probe.height, 0u);
        EXPECT_EQ(o.probe.format, 0);
    } else {
        EXPECT_TRUE(o.probe_ok) << o.probe_error;
        EXPECT_EQ(o.probe_error, "");
    }
    EXPECT_FALSE(o.decode_ok);
    EXPECT_EQ(o.decode_error, c.decode_text);
    EXPECT_EQ(o.image.width, 0u);
    EXPECT_TRUE(o.image.rgba.empty());
}

// The first eight rows fail in both calls with the same text; the last four pass the probe and
// fail on the payload. PNG and JPEG share one payload message, while WebP has its own.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageRefusal,
    ::testing::Values(
        RefusalCase{"one_byte", one_byte, "texture image must be PNG, JPEG, or WebP", "texture image must be PNG, JPEG, or WebP"},
        RefusalCase{"riff_wave", riff_wave, "texture image must be PNG, JPEG, or WebP", "texture image must be PNG, JPEG, or WebP"},
        RefusalCase{"png_header", png_signature_then_junk, "malformed PNG texture image header",
                    "malformed PNG texture image header"},
        RefusalCase{"seven_byte_jpeg", seven_byte_jpeg, "malformed JPEG texture image header",
                    "malformed JPEG texture image header"},
        RefusalCase{"webp_header", riff_webp_junk, "malformed WebP texture image header", "malformed WebP texture image header"},
        RefusalCase{"animated_webp", animated_webp, "animated WebP texture images are unsupported",
                    "animated WebP texture images are unsupported"},
        RefusalCase{"side_8193", wide_header, "texture image dimensions exceed 8192 pixels per side",
                    "texture image dimensions exceed 8192 pixels per side"},
        RefusalCase{"rgba_over_64_mib", tall_budget, "texture image exceeds decoded RGBA budget (maximum 64 MiB)",
                    "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        RefusalCase{"png_without_pixels", header_without_pixels, nullptr, "malformed PNG/JPEG texture image payload"},
        RefusalCase{"png_broken_pixels", broken_pixels, nullptr, "malformed PNG/JPEG texture image payload"},
        RefusalCase{"jpeg_truncated", truncated_jpeg, nullptr, "malformed PNG/JPEG texture image payload"},
        RefusalCase{"webp_truncated", truncated_webp, nullptr, "malformed WebP texture image payload"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(ImageLimits, EmptyAndOversizedBuffers) {
    // The starting text shows that a refusal replaces the caller's message and does not append to
    // it.
    std::string err = "stale";
    TextureImageProbe probe{};
    // A null pointer is refused even with a non-zero size, and a good pointer is refused with size
    // zero, both with the same text.
    EXPECT_FALSE(texture_image_probe(nullptr, 10, k64MiB, &probe, &err));
    EXPECT_EQ(err, "texture image is empty");
    const std::string png = hd_test_png(hd_test_pattern(2, 2, 0));
    EXPECT_FALSE(texture_image_probe(bytes_of(png), 0, k64MiB, &probe, &err));
    EXPECT_EQ(err, "texture image is empty");

    std::string big = png;
    // One byte over the limit on the encoded size. The picture itself needs only 2 * 2 * 4 = 16
    // bytes of RGBA, so the decoded budget plays no part here.
    big.resize(k64MiB + 1, '\0');
    DecodedTextureImage image;
    EXPECT_FALSE(texture_image_decode(bytes_of(big), big.size(), k64MiB, &image, &err));
    EXPECT_EQ(err, "texture image exceeds 64 MiB encoded limit");
    big.resize(k64MiB);   // exactly the limit: the PNG decodes, trailing bytes and all
    EXPECT_TRUE(texture_image_decode(bytes_of(big), big.size(), k64MiB, &image, &err)) << err;
    EXPECT_EQ(image.width, 2u);
}

TEST(ImageLimits, TheDecodedBudgetAtItsEdges) {
    const std::string exact = hd_test_png_header(8192, 2048);   // 0x4000000 bytes of RGBA
    const std::string over = hd_test_png_header(8192, 2049);
    // Only headers are needed, because the probe judges the size without pixels. The 32 MiB row is
    // half of what the exact image needs, so a caller can lower the limit, while the 1 TiB rows
    // show that it cannot raise it.
    struct Case {
        const std::string *file;
        uint64_t budget;
        bool ok;
    } cases[] = {
        {&exact, k64MiB, true},
        {&over, k64MiB, false},
        {&exact, 32u << 20, false},
        {&over, 1ull << 40, false},    // a larger budget is still 64 MiB
        {&exact, 1ull << 40, true},
    };
    for (const Case &c : cases) {
        TextureImageProbe probe{};
        std::string err;
        EXPECT_EQ(texture_image_probe(bytes_of(*c.file), c.file->size(), c.budget, &probe, &err), c.ok) << c.budget;
        if (c.ok) {
            EXPECT_EQ(probe.width, 8192u);
            EXPECT_EQ(probe.height, 2048u);
            EXPECT_EQ(probe.format, TEXTURE_IMAGE_PNG);
        } else {
            // The text names 64 MiB even when the caller's budget was 32 MiB, because it is fixed.
            EXPECT_EQ(err, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
        }
    }
    // The dimension check comes before the budget, even a budget of nothing.
    const std::string wide = hd_test_png_header(8193, 1);
    TextureImageProbe probe{};
    std::string err;
    // With a budget of zero this file breaks both rules, so the text shows which check ran first.
    EXPECT_FALSE(texture_image_probe(bytes_of(wide), wide.size(), 0, &probe, &err));
    EXPECT_EQ(err, "texture image dimensions exceed 8192 pixels per side");
}

TEST(ImagePixels, PngDecodesToItsOwnPixels) {
    const HdTestImage picture = hd_test_pattern(37, 21, 5);
    const Outcome o = run(hd_test_png(picture));
    ASSERT_TRUE(o.decode_ok) << o.decode_error;
    EXPECT_EQ(o.probe.format, TEXTURE_IMAGE_PNG);
    EXPECT_EQ(o.image.width, 37u);
    EXPECT_EQ(o.image.height, 21u);
    // PNG is lossless, so the source picture is the reference, alpha included: 37 * 21 * 4 = 3108
    // bytes.
    EXPECT_EQ(o.image.rgba, picture.rgba);
}

TEST(ImagePixels, PalettedPngWithTransparencyEqualsStb) {
    PsxTempDir dir;
    const std::string in = dir.write("in.png", hd_test_png(hd_test_pattern(24, 16, 9))).string();
    const std::string out = (dir.path() / "pal.png").string();
    std::string log;
    // Reducing to 16 colours changes the pixels, so the source picture is no reference any more
    // and stb's decode is used. The PNG8: prefix makes ImageMagick write a palette image.
    ASSERT_TRUE(hd_test_run_tool("/usr/bin/convert", {in, "-colors", "16", "PNG8:" + out}, &log)) << log;
    const std::string file = hd_test_read(out);
    // The signature (8), chunk length (4), chunk type (4), width (4), height (4) and bit depth (1)
    // fill bytes 0 to 24, so the colour type is byte 25, where 3 means indexed.
    ASSERT_EQ(file[25], 3) << "ImageMagick wrote no palette image";   // IHDR colour type
    const Outcome o = run(file);
    ASSERT_TRUE(o.decode_ok) << o.decode_error;
    EXPECT_EQ(o.image.rgba, stb_pixels(file));
}

TEST(ImagePixels, JpegEqualsStb) {
    PsxTempDir dir;
    const HdTestImage picture = hd_test_pattern(40, 24, 3);
    dir.write("in.ppm", ppm_of(picture));
    std::string log;
    ASSERT_TRUE(hd_test_run_tool("cjpeg", {"-quality", "90", "-outfile", (dir.path() / "p.jpg").string(),
                                          (dir.path() / "in.ppm").string()},
                                 &log))
        << log;
    const std::string file = hd_test_read(dir.path() / "p.jpg");
    const Outcome o = run(file);
    ASSERT_TRUE(o.decode_ok) << o.decode_error;
    EXPECT_EQ(o.probe.format, TEXTURE_IMAGE_JPEG);
    EXPECT_EQ(o.image.width, 40u);
    EXPECT_EQ(o.image.rgba, stb_pixels(file));
    // JPEG stores no alpha, so every fourth byte, starting at byte 3, must have been filled in as
    // opaque.
    for (size_t i = 3; i < o.image.rgba.size(); i += 4) ASSERT_EQ(o.image.rgba[i], 255);
}

// Lossless and lossy WebP against dwebp's own decode of the same file.
TEST(ImagePixels, WebpEqualsDwebp) {
    const HdTestImage picture = hd_test_pattern(33, 17, 11);
    // -exact keeps the colour of fully transparent pixels, which cwebp may otherwise change; the
    // comparison with the source picture depends on it.
    const std::vector<std::vector<std::string>> encodings = {
        {"-quiet", "-lossless", "-exact", "IN", "-o", "OUT"},
        {"-quiet", "-q", "75", "IN", "-o", "OUT"},
    };
    for (const auto &args : encodings) {
        PsxTempDir dir;
        const std::string file = encode_with("cwebp", args, picture, dir, "p.webp");
        std::string log;
        // -pam makes dwebp write alpha next to the colours, so all four channels can be compared.
        ASSERT_TRUE(hd_test_run_tool("dwebp", {"-quiet", (dir.path() / "p.webp").string(), "-pam", "-o",
                                              (dir.path() / "ref.pam").string()},
                                     &log))
            << log;
        HdTestImage ref;
        ASSERT_TRUE(hd_test_read_pam(hd_test_read(dir.path() / "ref.pam"), &ref));
        const Outcome o = run(file);
        ASSERT_TRUE(o.decode_ok) << o.decode_error;
        EXPECT_EQ(o.probe.format, TEXTURE_IMAGE_WEBP);
        EXPECT_EQ(o.image.width, ref.width);
        EXPECT_EQ(o.image.height, ref.height);
        EXPECT_EQ(o.image.rgba, ref.rgba) << args[1];
        // Only the lossless file can also match the source; for the lossy one, dwebp's output is
        // the sole reference.
        if (args[1] == "-lossless") {
            EXPECT_EQ(o.image.rgba, picture.rgba);
        }
    }
}

}  // namespace
