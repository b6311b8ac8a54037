// The one-key INI editor: a table of before/after files, the size cap and the line key match.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "launcher_ini_writer.h"
#include "psx_test_tempdir.h"

namespace {

// Runs the one-key editor on a real file and compares the whole result, so lines that should stay
// untouched are checked along with the edited one. Each table row gets its own temporary
// directory. A second test shows that a file above the size cap is not written at all.
struct KvCase {
    // A null before means that no file exists; a null value is written as an empty one.
    const char *what, *before, *section, *key, *value, *after;
};

TEST(LauncherIniWriter, EditsOneKeyAndKeepsTheRest) {
    // An edited line is rewritten as "key = value" with the caller's spelling, which drops its
    // indentation and comment sign. Names match without regard to case but only in full, so
    // Controls leaves ControlsP2 alone. A new section gets a blank line before it unless the file
    // already ends with one.
    const KvCase cases[] = {
        {"missing file: two lines", nullptr, "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
        {"empty file: two lines", "", "KeyMap", "Reset", "Ctrl+R", "[KeyMap]\nReset = Ctrl+R\n"},
        {"live entry replaced", "[A]\nx = 1\ny = 2\n", "A", "x", "9", "[A]\nx = 9\ny = 2\n"},
        {"commented entry uncommented in place", "[Controller.ab]\nName = Pad\n#  Deadzone = 5\nNameCustom = 0\n",
         "Controller.ab", "Deadzone", "12", "[Controller.ab]\nName = Pad\nDeadzone = 12\nNameCustom = 0\n"},
        {"live entry wins over a comment", "[A]\n# k = old\nk = 1\n", "A", "k", "2", "[A]\n# k = old\nk = 2\n"},
        {"new key before two blank lines", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3",
         "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
        {"CR LF written as LF", "[A]\r\nx = 1\r\n[B]\r\ny = 2\r\n", "B", "y", "5", "[A]\nx = 1\n[B]\ny = 5\n"},
        {"lower-case header is the section", "[keymap]\nRewind = F8\n", "KeyMap", "Rewind", "None",
         "[keymap]\nRewind = None\n"},
        {"one more letter is another section", "[KeyMapX]\nRewind = F8\n", "KeyMap", "Rewind", "F7",
         "[KeyMapX]\nRewind = F8\n\n[KeyMap]\nRewind = F7\n"},
        {"prefix key never matches a longer key", "[GamepadMap]\nControlsP2 = B\n", "GamepadMap", "Controls", "A",
         "[GamepadMap]\nControlsP2 = B\nControls = A\n"},
        {"key with blanks before '='", "[A]\n  Key\t  = 1\n", "A", "key", "2", "[A]\nkey = 2\n"},
        {"section ending the file", "[A]\nx = 1\n[B]", "B", "y", "2", "[A]\nx = 1\n[B]\ny = 2\n"},
        {"section missing after a blank last line", "[A]\nx = 1\n\n", "B", "y", "2", "[A]\nx = 1\n\n[B]\ny = 2\n"},
        {"last line without LF", "[A]\nx = 1", "A", "x", nullptr, "[A]\nx = \n"},
        {"only the first section of a name", "[A]\nx = 1\n[A]\nx = 2\n", "A", "x", "3", "[A]\nx = 3\n[A]\nx = 2\n"},
    };
    for (const KvCase &c : cases) {
        PsxTempDir dir;
        const auto path = dir.path() / "config.ini";
        if (c.before) dir.write("config.ini", c.before);
        launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value);
        EXPECT_EQ(psx_test_read_file(path), c.after) << c.what;
    }
}

TEST(LauncherIniWriter, LeavesAFileAboveTheCapAsItWas) {
    PsxTempDir dir;
    const auto path = dir.write("config.ini", "[KeyMap]\nReset = Ctrl+R\n");
    // Growing the file this way leaves a hole after the 24 bytes of text, so 512 MiB plus 4096
    // bytes takes hardly any disk space.
    ASSERT_EQ(truncate(path.c_str(), (512ll << 20) + 4096), 0);
    struct stat before{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    launcher_ini_kv_write(path.c_str(), "KeyMap", "Reset", "F1");
    struct stat after{};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    // A new file renamed over the old one would change the inode; writing the contents out in
    // place would fill the hole and raise the block count.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "still sparse";
    char head[32] = {};
    const int fd = open(path.c_str(), O_RDONLY);
    // Reads the 24 bytes of text; the zeroed rest of the buffer ends the string.
    ASSERT_GE(pread(fd, head, 24, 0), 0);
    close(fd);
    EXPECT_STREQ(head, "[KeyMap]\nReset = Ctrl+R\n");
}

}  // namespace
