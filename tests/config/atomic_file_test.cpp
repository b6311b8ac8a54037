#include "psx_atomic_file.h"
#include "psx_test_tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

size_t entries(const fs::path &dir) {
    return (size_t)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
    PsxTempDir dir;
    const fs::path file = dir.write("f.txt", "old contents that are longer");
    char err[256] = "";
    ASSERT_EQ(psx_atomic_write_file(file.string(), std::string("new"), err, sizeof err), 1) << err;
    EXPECT_EQ(psx_test_read_file(file), "new");
    EXPECT_EQ(entries(dir.path()), 1u);
    ASSERT_EQ(psx_atomic_write_file((dir.path() / "g.txt").string(), std::string(), err, sizeof err), 1);
    EXPECT_TRUE(fs::exists(dir.path() / "g.txt"));
    EXPECT_EQ(fs::file_size(dir.path() / "g.txt"), 0u);
}

TEST(AtomicFile, FailureKeepsTargetAndReports) {
    PsxTempDir dir;
    fs::create_directories(dir.path() / "target");
    char err[256] = "";
    // Renaming a file over a folder fails: the folder stays and the temporary is removed.
    EXPECT_EQ(psx_atomic_write_file((dir.path() / "target").string(), std::string("x"), err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("rename failed"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(dir.path() / "target"));
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_EQ(psx_atomic_write_file((dir.path() / "missing" / "f").string(), std::string("x"), err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("cannot create temporary file"), std::string::npos) << err;
    EXPECT_EQ(psx_atomic_write_file("", "x", 1, err, sizeof err), 0);
}

TEST(AtomicFile, ChunksLandInOrderWithThePermissionsGiven) {
    PsxTempDir dir;
    const fs::path file = dir.path() / "card";
    const PsxFileChunk chunks[3] = {{"ab", 2}, {nullptr, 0}, {"cde", 3}};
    char err[256] = "";
    ASSERT_EQ(psx_atomic_write_chunks(file.c_str(), chunks, 3, 0600, err, sizeof err), 1) << err;
    EXPECT_EQ(psx_test_read_file(file), "abcde");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, CreateNeverReplacesAnExistingFile) {
    PsxTempDir dir;
    const fs::path file = dir.write("f", "old");
    char err[256] = "";
    EXPECT_EQ(psx_atomic_create_file(file.c_str(), "new", 3, 0600, err, sizeof err), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(psx_test_read_file(file), "old");
    const fs::path fresh = dir.path() / "g";
    ASSERT_EQ(psx_atomic_create_file(fresh.c_str(), "new", 3, 0600, err, sizeof err), 1) << err;
    EXPECT_EQ(psx_test_read_file(fresh), "new");
    EXPECT_EQ(entries(dir.path()), 2u);
}

// How a rewritten file is named: the replacement lands in the file the name leads to, which
// keeps its permissions; a link stays a link (also a chain, a relative link and one whose file
// does not exist yet); nothing temporary is left in either folder.
struct NamedCase {
    const char *name;
    const char *link;     // where the name points ("" for a plain file, "ABS" the file's absolute path)
    const char *second;   // a second link on the way ("" for none)
    bool exists;          // the file at the end exists (mode 0640) before the write
};

class AtomicFileNamed : public ::testing::TestWithParam<NamedCase> {};

TEST_P(AtomicFileNamed, TheFileAtTheEndIsReplacedAndTheLinksStay) {
    const NamedCase &c = GetParam();
    using Write = int (*)(const char *, const char *);
    const struct {
        const char *how;
        Write write;
    } writers[] = {
        {"write_file", [](const char *path, const char *text) {
             char err[256];
             return psx_atomic_write_file(path, text, strlen(text), err, sizeof err);
         }},
        {"write_chunks", [](const char *path, const char *text) {
             char err[256];
             const PsxFileChunk chunk = {text, strlen(text)};
             return psx_atomic_write_chunks(path, &chunk, 1, 0640, err, sizeof err);
         }},
        {"replace_locked", [](const char *path, const char *text) {
             char err[256];
             const PsxFileChunk chunk = {text, strlen(text)};
             int fd = -1;
             const int ok = psx_atomic_replace_locked(path, &chunk, 1, 0640, &fd, err, sizeof err);
             if (fd >= 0) close(fd);
             return ok;
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.how);
        PsxTempDir dir;
        fs::create_directories(dir.path() / "game");
        fs::create_directories(dir.path() / "private");
        const fs::path name = dir.path() / "game" / "settings.toml";
        const fs::path end = dir.path() / "private" / "real.toml";
        if (c.exists) {
            dir.write("private/real.toml", "old");
            fs::permissions(end, fs::perms(0640));
        }
        if (*c.second) {
            fs::create_symlink(c.second, dir.path() / "game" / "hop");
            fs::create_symlink("hop", name);
        } else if (*c.link) {
            fs::create_symlink(std::strcmp(c.link, "ABS") == 0 ? end : fs::path(c.link), name);
        }
        const fs::path written = *c.link || *c.second ? end : name;
        if (!*c.link && !*c.second && c.exists) {
            fs::copy_file(end, name);
            fs::permissions(name, fs::perms(0640));
        }
        ASSERT_EQ(w.write(name.c_str(), "new"), 1);
        EXPECT_EQ(psx_test_read_file(written), "new");
        EXPECT_EQ(fs::is_symlink(name), *c.link || *c.second);
        struct stat st;
        ASSERT_EQ(stat(written.c_str(), &st), 0);
        if (c.exists) {
            EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions it had";
        }
        EXPECT_EQ(entries(dir.path() / "game"), *c.second ? 2u : 1u) << "nothing temporary";
        EXPECT_EQ(entries(dir.path() / "private"), *c.link || *c.second || c.exists ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, AtomicFileNamed, ::testing::Values(
    NamedCase{"plain_file", "", "", true},
    NamedCase{"absolute_link", "ABS", "", true},
    NamedCase{"relative_link", "../private/real.toml", "", true},
    NamedCase{"chain_of_two", "", "../private/real.toml", true},
    NamedCase{"link_to_a_file_not_there_yet", "../private/real.toml", "", false}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
