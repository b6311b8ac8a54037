// The texture-pack installation check: one small tree per status line it can give, the edges of
// its search (names, game_ids, depth, the scan limit), image checks, buffer sizes, and that no
// tree changes under it. psx_texpack is the same check from the command line.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hd_test_images.h"
#include "psx_test_tempdir.h"
#include "texture_pack_install.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a small tree in a temporary directory with image() and pack(), runs the check
// through validate(), and compares the return value, the status line and the reported folder.
// Where a tree must stay unchanged, tree_state() is taken before and after and the two strings are
// compared. Most trees hold one good pack plus a single disturbance, so the status line can be
// traced to that disturbance. This key differs from the names pack() writes, so files named after
// it add to a pack and do not overwrite its images.
const std::string kKey = "texupload-C16-00000000DEADBEEF-32x16-0-0-32x16";   // a 32 x 16 region

// The bytes are PNG whatever the extension of the path, so a .webp name made here holds a PNG. The
// tests pass paths whose folders do not exist yet and rely on the write to create them.
void image(const fs::path &p, uint32_t w, uint32_t h) { hd_test_write_file(p, hd_test_png(hd_test_pattern(w, h, 7))); }

// A usable pack folder with `n` images of the key's region at scale 2.
void pack(const fs::path &dir, int n = 1) {
    for (int i = 0; i < n; i++) {
        char name[80];
        // The number is padded to 16 hex digits: i = 0 gives 00000000000000A0, a name that later
        // tests spell out. The whole name takes 50 characters, which fits the buffer.
        std::snprintf(name, sizeof name, "texupload-C16-%016X-32x16-0-0-32x16.png", 0xA0 + i);
        // 64 x 32 is twice the 32 x 16 region on both axes, which is what makes the image
        // acceptable.
        image(dir / "replacements" / name, 64, 32);
    }
}

// Everything a tree holds: each entry's path, kind, size, modification time and bytes.
std::string tree_state(const fs::path &root) {
    std::vector<std::string> rows;
    // The iterator does not descend into linked directories by default, so a link is one row and
    // its target is not listed through it. The root itself gets no row.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        struct stat st;
        // lstat describes a link itself and not its target, so replacing a link with a real file
        // would show up. Access time is left out of the row, since merely reading the tree may
        // change it.
        lstat(it->path().c_str(), &st);
        std::string row = it->path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) row += " " + hd_test_read(it->path());
        rows.push_back(row);
    }
    // Directory order is unspecified and may differ between two walks, so the rows are sorted
    // before they are joined.
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const auto &r : rows) all += r + "\n";
    return all;
}

struct Result {
    int usable;
    std::string status, installed;
};

Result validate(const std::string &selected, const char *target, size_t installed_size = 4096, size_t status_size = 1024) {
    // At least one byte is allocated so that data() points at real storage even for size zero. The
    // 'x' fill means an empty result can only come from a terminator the check wrote itself.
    std::vector<char> installed(std::max<size_t>(installed_size, 1), 'x'), status(std::max<size_t>(status_size, 1), 'x');
    // Size zero is passed as a null pointer for the installed path, but the status pointer stays
    // non-null even when its size is zero.
    const int r = gpu_hd_textures_validate_install(selected.c_str(), target, installed_size ? installed.data() : nullptr,
                                                   installed_size, status.data(), status_size);
    // A buffer of size zero is reported as an empty string and never read, because nothing could
    // have been written to it.
    return {r, status_size ? status.data() : "", installed_size ? installed.data() : ""};
}

// A null selected means an empty selection, while "" selects the tree itself. An empty status
// means the row asks only for the "Not installed - " prefix.
struct Case {
    const char *name;
    std::function<void(const fs::path &)> build;
    const char *selected;   // below the tree
    const char *target;
    std::string status;
    int usable;
};

// The line repeats the target as the caller spelled it, hyphen included, so this constant fits
// only rows whose target is ZKRN-41805.
const std::string kNotFound = "Not installed - Incompatible or unidentified pack: no target for ZKRN-41805. Select a "
                              "matching game-ID folder or a pack declaring game_ids in texture-pack.toml.";

TEST(TexturePackInstall, EveryStatusLineFromItsOwnTree) {
    // Scale rows are worked out against the 32 x 16 region: 96 x 32 is three times the width but
    // twice the height and is refused, while 96 x 48 is three times both and passes. The refused
    // one ends in .PNG and still gets as far as the scale check, so the extension's case does not
    // matter.
    const Case cases[] = {
        {"usable pack by its name", [](const fs::path &t) { pack(t / "ZKRN-41805", 2); }, "", "ZKRN-41805",
         "Installed - 2 validated images; target ZKRN-41805. Asset coverage depends on the pack.", 1},
        {"empty selection", [](const fs::path &) {}, nullptr, "ZKRN41805", "No texture pack installed", 0},
        {"missing folder", [](const fs::path &) {}, "gone", "ZKRN41805", "No texture pack installed - selected folder is missing.", 0},
        {"no qualifying folder", [](const fs::path &t) { pack(t / "ABCD-00001"); }, "", "ZKRN-41805", kNotFound, 0},
        {"two qualifying packs",
         [](const fs::path &t) {
             // Both folder names match the target ZKRN41805, as case and hyphens are ignored, so
             // there are two candidates and the check must not pick one.
             pack(t / "a" / "zkrn41805");
             pack(t / "b" / "ZKRN-41805");
         },
         "", "ZKRN41805", "Not installed - Several compatible packs found; select the desired pack folder.", 0},
        {"ambiguous names",
         [](const fs::path &t) {
             // Two files with the same key and different extensions leave it open which one
             // replaces the region.
             image(t / "ZKRN41805" / "replacements" / (kKey + ".png"), 64, 32);
             image(t / "ZKRN41805" / "replacements" / (kKey + ".webp"), 64, 32);
         },
         "ZKRN41805", "ZKRN41805", "", 0},
        {"pack notes",
         [](const fs::path &t) {
             // The pack is good without the config file, so the unknown option alone turns it
             // down.
             pack(t / "ZKRN41805");
             hd_test_write_file(t / "ZKRN41805" / "config.yaml", "NoSuchOption: true\n");
         },
         "ZKRN41805", "ZKRN41805", "Not installed - unsupported config.yaml option: NoSuchOption", 0},
        {"linked image",
         [](const fs::path &t) {
             pack(t / "ZKRN41805");
             fs::create_directories(t / "elsewhere");
             // The linked folder holds a real image, so what is refused is reaching it through a
             // link and not a link that leads nowhere.
             image(t / "elsewhere" / "a.png", 64, 32);
             fs::create_symlink(t / "elsewhere", t / "ZKRN41805" / "replacements" / "linked");
         },
         "ZKRN41805", "ZKRN41805", "", 0},
        {"bad image name",
         [](const fs::path &t) {
             pack(t / "ZKRN41805");
             image(t / "ZKRN41805" / "replacements" / "sub" / "hello.png", 64, 32);
         },
         "ZKRN41805", "ZKRN41805", "", 0},
        {"empty image",
         [](const fs::path &t) { hd_test_write_file(t / "ZKRN41805" / "replacements" / (kKey + ".png"), ""); },
         "ZKRN41805", "ZKRN41805", "Not installed - Replacement image exceeds installer limits.", 0},
        {"undecodable image",
         [](const fs::path &t) { hd_test_write_file(t / "ZKRN41805" / "replacements" / (kKey + ".png"), "not a picture"); },
         "ZKRN41805", "ZKRN41805", "", 0},
        {"wrong scale",
         [](const fs::path &t) { image(t / "ZKRN41805" / "replacements" / (kKey + ".PNG"), 96, 32); }, "ZKRN41805",
         "ZKRN41805", "Not installed - Replacement image has an incompatible scale: " + kKey + ".PNG", 0},
        {"factor three passes",
         [](const fs::path &t) { image(t / "ZKRN41805" / "replacements" / (kKey + ".png"), 96, 48); }, "ZKRN41805",
         "ZKRN41805", "Installed - 1 validated images; target ZKRN41805. Asset coverage depends on the pack.", 1},
        {"only a text file",
         [](const fs::path &t) { hd_test_write_file(t / "ZKRN41805" / "replacements" / "readme.txt", "hello"); },
         "ZKRN41805", "ZKRN41805", "No texture pack installed", 0},
        // The image walk would pass a .bmp over, but opening the pack already notes it.
        {"a bmp beside an image",
         [](const fs::path &t) {
             pack(t / "ZKRN41805");
             hd_test_write_file(t / "ZKRN41805" / "replacements" / (kKey + ".bmp"), "BM");
         },
         "ZKRN41805", "ZKRN41805", "Not installed - unsupported replacement image format", 0},
        {"alias adds an entry",
         [](const fs::path &t) {
             // The pack has one image, A0, and the alias makes the key above a second entry for
             // the same file, so two entries stand against one image.
             pack(t / "ZKRN41805");
             hd_test_write_file(t / "ZKRN41805" / "config.yaml",
                                "Aliases:\n  " + kKey + ": texupload-C16-00000000000000A0-32x16-0-0-32x16.png\n");
         },
         "ZKRN41805", "ZKRN41805", "Not installed - Incomplete or aliased pack: replacement/image counts differ.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PsxTempDir dir;
        // The tree sits one level below the temporary directory, and tree_state() covers just what
        // the row built.
        const fs::path tree = dir.path() / "tree";
        fs::create_directories(tree);
        c.build(tree);
        const std::string before = tree_state(tree);
        const Result r = validate(c.selected ? (tree / c.selected).string() : "", c.target);
        EXPECT_EQ(r.usable, c.usable) << r.status;
        if (!c.status.empty()) EXPECT_EQ(r.status, c.status);
        else EXPECT_EQ(r.status.rfind("Not installed - ", 0), 0u) << r.status;
        // The installed path must be filled exactly when the pack is usable; a refusal leaves it
        // empty.
        EXPECT_EQ(r.installed.empty(), !c.usable) << r.installed;
        EXPECT_EQ(tree_state(tree), before) << "the check changed the tree";
    }
}

// A pack that qualifies but cannot be opened reports the pack's own creation error. With no file
// descriptor left the pack cannot scan its replacements, which works as root too.
TEST(TexturePackInstall, PackThatCannotBeOpenedGivesTheCreationError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime opens descriptors of its own (a pipe to test memory) mid-call.
    GTEST_SKIP() << "needs a process with no descriptor to spare";
#endif
    PsxTempDir dir;
    pack(dir.path() / "ZKRN41805");
    // This has to come before the limit is lowered, because walking and reading the tree needs
    // descriptors.
    const std::string before = tree_state(dir.path());
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // A soft limit of zero makes each new open fail with EMFILE but leaves open descriptors
    // working. The hard limit is not touched, so the process may raise the soft one again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    // The pack folder itself is selected, so the error comes from scanning its replacements and
    // not from searching for it.
    const Result r = validate((dir.path() / "ZKRN41805").string(), "ZKRN41805");
    // The limit is restored before anything is checked, since tree_state() and the second
    // validate() both open files.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(r.usable, 0);
    EXPECT_EQ(r.status, "Not installed - cannot scan replacement directory: " + std::string(std::strerror(EMFILE)));
    EXPECT_EQ(r.installed, "");
    EXPECT_EQ(tree_state(dir.path()), before) << "the check changed the tree";
    EXPECT_EQ(validate((dir.path() / "ZKRN41805").string(), "ZKRN41805").usable, 1) << "the pack itself is sound";
}

// The rows whose text comes from elsewhere, with what they must say.
TEST(TexturePackInstall, FailureTextsNameTheirCause) {
    PsxTempDir dir;
    pack(dir.path() / "ZKRN41805");
    const fs::path r = dir.path() / "ZKRN41805" / "replacements";
    image(r / "sub" / "hello.png", 64, 32);
    // Only the file name is reported, without the "sub" folder. Each disturbance is removed before
    // the next is added, so every status has a single cause.
    EXPECT_EQ(validate(dir.path().string(), "ZKRN41805").status, "Not installed - Invalid replacement filename: hello.png");
    fs::remove(r / "sub" / "hello.png");
    hd_test_write_file(r / (kKey + ".jpg"), "not a picture");
    const std::string bad = validate(dir.path().string(), "ZKRN41805").status;
    EXPECT_EQ(bad.rfind("Not installed - Invalid image " + kKey + ".jpg: ", 0), 0u) << bad;
    // The text must go on after the colon; the prefix test alone would accept a line without the
    // decoder's reason.
    EXPECT_GT(bad.size(), ("Not installed - Invalid image " + kKey + ".jpg: ").size()) << "the decoder's message is missing";
    fs::remove(r / (kKey + ".jpg"));
    // x.png is not a valid replacement name either, so the expected text also shows that links are
    // refused before names are checked.
    fs::create_symlink(r / "texupload-C16-00000000000000A0-32x16-0-0-32x16.png", r / "x.png");
    EXPECT_EQ(validate(dir.path().string(), "ZKRN41805").status, "Not installed - Linked replacement files are not supported.");
    fs::remove(r / "x.png");
    image(r / (kKey + ".png"), 64, 32);
    image(r / (kKey + ".webp"), 64, 32);
    const Result amb = validate(dir.path().string(), "ZKRN41805");
    EXPECT_EQ(amb.usable, 0);
    EXPECT_NE(amb.status, "Not installed - ") << "an ambiguous pack needs its reason";
}

TEST(TexturePackInstall, GameIdsDecideOverTheFolderName) {
    PsxTempDir dir;
    // "Any Name" cannot match an ID, so only the list in the file can qualify this pack.
    pack(dir.path() / "packs" / "Any Name");
    hd_test_write_file(dir.path() / "packs" / "Any Name" / "texture-pack.toml",
                       "title = \"x\"\ngame_ids = [\"zkrn-41805\", \"ABCD-00001\"]\n");
    // Each target is spelled differently from its entry: ZKRN41805 has to match "zkrn-41805", and
    // abcd00001 has to match "ABCD-00001".
    for (const char *target : {"ZKRN41805", "abcd00001"}) {
        const Result r = validate((dir.path() / "packs").string(), target);
        EXPECT_EQ(r.usable, 1) << target << ": " << r.status;
        EXPECT_EQ(r.installed, (dir.path() / "packs" / "Any Name").string());
    }
    // A folder named like the target but whose file does not list it.
    pack(dir.path() / "other" / "ZKRN41805");
    hd_test_write_file(dir.path() / "other" / "ZKRN41805" / "texture-pack.toml", "game_ids = [\"ABCD-00001\"]\n");
    EXPECT_EQ(validate((dir.path() / "other").string(), "ZKRN41805").status,
              "Not installed - Incompatible or unidentified pack: no target for ZKRN41805. Select a matching game-ID folder "
              "or a pack declaring game_ids in texture-pack.toml.");
}

TEST(TexturePackInstall, BrokenSiblingFailsWithTheReadersMessage) {
    // Each row pairs a broken file with a piece of text that must appear in the status: a syntax
    // error, a missing list, wrong element types, a plain string in place of an array, and nesting
    // past the reader's limit.
    const struct {
        const char *toml, *contains;
    } broken[] = {
        {"game_ids = [\"ZKRN\"", "texture-pack.toml"},
        {"title = \"x\"\n", "game_ids is missing"},
        {"game_ids = [1, 2]\n", "not an array of strings"},
        {"game_ids = \"ZKRN41805\"\n", "not an array of strings"},
        {"a = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
         "[[[[[[[[\n", "nesting deeper than 128 levels"},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.toml);
        PsxTempDir dir;
        // This pack would be usable by itself, so the failure shows that an unreadable declaration
        // beside it is reported and not skipped.
        pack(dir.path() / "ZKRN41805");
        pack(dir.path() / "sibling");
        hd_test_write_file(dir.path() / "sibling" / "texture-pack.toml", b.toml);
        const Result r = validate(dir.path().string(), "ZKRN41805");
        EXPECT_EQ(r.usable, 0);
        EXPECT_EQ(r.status.rfind("Not installed - ", 0), 0u) << r.status;
        EXPECT_NE(r.status.find(b.contains), std::string::npos) << r.status;
    }
}

TEST(TexturePackInstall, TheSearchFindsOnlyWhatItMayEnter) {
    PsxTempDir dir;
    const fs::path sel = dir.path() / "packs";
    // Selecting the pack's replacements folder takes the pack at once.
    pack(sel / "ZKRN-41805");
    // The trailing slash has to be tolerated, and the reported folder is the pack and not its
    // replacements folder.
    Result r = validate((sel / "ZKRN-41805" / "replacements").string() + "/", "ZKRN41805");
    EXPECT_EQ(r.usable, 1) << r.status;
    EXPECT_EQ(r.installed, (sel / "ZKRN-41805").string());
    fs::remove_all(sel);
    // Depth 3 is tested, depth 4 is not; links, "dumps" and "replacements" are not entered.
    pack(sel / "a" / "b" / "c" / "d" / "ZKRN41805");
    pack(sel / "x" / "dumps" / "ZKRN41805");
    fs::create_directories(dir.path() / "real");
    pack(dir.path() / "real" / "ZKRN41805");
    fs::create_symlink(dir.path() / "real", sel / "link");
    // All the packs out of reach are present together, so entering any one of them would change
    // this status.
    r = validate(sel.string(), "ZKRN41805");
    EXPECT_EQ(r.status.rfind("Not installed - Incompatible or unidentified pack", 0), 0u) << r.status;
    // Here the pack is at depth 3. The unreachable packs are still in place, and finding one of
    // them too would make the result ambiguous.
    pack(sel / "a" / "b" / "c" / "ZKRN41805");
    r = validate(sel.string(), "ZKRN41805");
    EXPECT_EQ(r.installed, (sel / "a" / "b" / "c" / "ZKRN41805").string()) << r.status;
    // More than 4096 entries before the pack: the scan stops.
    fs::remove_all(sel);
    // These 4100 files are more than the 4096 entries the scan allows, so it ends with the limit's
    // own line and not with a claim that no pack exists.
    for (int i = 0; i < 4100; i++) hd_test_write_file(sel / "aaa" / ("f" + std::to_string(i)), "");
    pack(sel / "zzz" / "ZKRN41805");
    EXPECT_EQ(validate(sel.string(), "ZKRN41805").status,
              "Not installed - Folder scan limit reached; select the pack folder itself.");
}

TEST(TexturePackInstall, BuffersTooSmall) {
    PsxTempDir dir;
    pack(dir.path() / "ZKRN41805");
    // "/ZKRN41805" alone is 10 characters, leaving no room for a terminator, so the path cannot
    // fit. The check fails and does not hand back a shortened path.
    Result r = validate((dir.path() / "ZKRN41805").string(), "ZKRN41805", 10);
    EXPECT_EQ(r.usable, 0);
    EXPECT_EQ(r.status, "Not installed - Selected path is too long.");
    EXPECT_EQ(r.installed, "");
    r = validate((dir.path() / "ZKRN41805").string(), "ZKRN41805", 0);
    EXPECT_EQ(r.status, "Not installed - Selected path is too long.");
    // Eight bytes hold "Install" and its terminator. A cut status line does not affect the
    // verdict, unlike a path that does not fit.
    r = validate((dir.path() / "ZKRN41805").string(), "ZKRN41805", 4096, 8);
    EXPECT_EQ(r.usable, 1);
    EXPECT_EQ(r.status, "Install");
    // Null target, null buffers and zero sizes together must simply give 0.
    EXPECT_EQ(gpu_hd_textures_validate_install((dir.path() / "ZKRN41805").string().c_str(), nullptr, nullptr, 0, nullptr, 0), 0);
}

TEST(TexturePackInstall, CommandLineToolPrintsTheStatusLine) {
    PsxTempDir dir;
    pack(dir.path() / "ZKRN41805");
    std::string out;
    // The tool's success follows the verdict: it succeeds for a usable pack and fails below for a
    // target that no folder matches. The printed target keeps the hyphen from the command line
    // although the folder has none.
    EXPECT_TRUE(hd_test_run_tool(PSX_TEXPACK_BIN, {"validate", dir.path().string(), "ZKRN-41805"}, &out));
    EXPECT_EQ(out, "Installed - 1 validated images; target ZKRN-41805. Asset coverage depends on the pack.\n");
    EXPECT_FALSE(hd_test_run_tool(PSX_TEXPACK_BIN, {"validate", dir.path().string(), "ABCD00001"}, &out));
    EXPECT_EQ(out.rfind("Not installed - Incompatible or unidentified pack: no target for ABCD00001.", 0), 0u) << out;
}

}  // namespace
