// Whole-file reads under the package size limit, and safe package-relative names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mod_package_files.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

// A file of `size` bytes that takes no room on the disk.
std::filesystem::path sparse_file(const PsxTempDir &dir, const char *name, off_t size) {
    const std::filesystem::path path = dir.path() / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
}

TEST(ModReadFile, Accepts256MiBAndRefusesOneByteMore) {
    PsxTempDir dir;
    std::vector<unsigned char> bytes;
    std::string err = "untouched";
    ASSERT_TRUE(read_file(sparse_file(dir, "limit.bin", 268435456), bytes, &err));
    EXPECT_EQ(bytes.size(), 268435456u);
    EXPECT_EQ(err, "untouched");
    std::vector<unsigned char>().swap(bytes);
    EXPECT_FALSE(read_file(sparse_file(dir, "over.bin", 268435457), bytes, &err));
    EXPECT_EQ(err, "archive is too large");
    EXPECT_TRUE(bytes.empty());
}

TEST(ModReadFile, ReadsSmallAndEmptyFilesWhole) {
    PsxTempDir dir;
    std::vector<unsigned char> bytes = {9};
    ASSERT_TRUE(read_file(dir.write("empty.bin", ""), bytes, nullptr));
    EXPECT_TRUE(bytes.empty());
    const std::string text("ab\0c", 4);
    const std::filesystem::path file = dir.write("data.bin", text);
    std::filesystem::create_symlink(file, dir.path() / "link.bin");
    ASSERT_TRUE(read_file(dir.path() / "link.bin", bytes, nullptr));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
}

TEST(ModReadFile, OpensOnlyRegularFiles) {
    PsxTempDir dir;
    std::vector<unsigned char> bytes;
    std::string err;
    const std::filesystem::path missing = dir.path() / "missing.bin";
    EXPECT_FALSE(read_file(missing, bytes, &err));
    EXPECT_EQ(err, "cannot open " + missing.string());
    EXPECT_FALSE(read_file(dir.path(), bytes, &err));
    EXPECT_EQ(err, "cannot open " + dir.path().string());

    // A FIFO is refused without being opened for reading in earnest: what the test put in it
    // is still there afterwards.
    const std::filesystem::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, "abc", 3), 3);
    EXPECT_FALSE(read_file(fifo, bytes, &err));
    EXPECT_EQ(err, "cannot open " + fifo.string());
    char back[4] = {};
    EXPECT_EQ(read(held, back, sizeof back), 3);
    EXPECT_STREQ(back, "abc");
    close(held);
}

TEST(ModSafeArchiveName, KeepsNamesInsideThePackage) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"data/file.bin", true},
        {"./a", true},
        {"a/../b", true},
        {"a//b", true},
        {"a\\b", true},
        {"D", true},
        {"1:x", true},
        {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
        {"", false},
        {"../x", false},
        {"..\\x", false},
        {"a/..", false},
        {"a\\..", false},
        {"a/b/..", false},  // normalises to "a/", whose last component is empty
        {"a/.", false},
        {"a/../..", false},
        {"a\\..\\..\\b", false},
        {".", false},
        {"a/", false},
        {"a\\", false},
        {"/x", false},
        {"\\x", false},
        {"D:x", false},
        {"z:", false},
    };
    for (const auto &c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
}

}  // namespace
