// Opening name-keyed packs: the root, the scan and its notes, duplicate names, links that lead
// out of the pack, the file limit, "config.yaml" options and aliases, and the note cap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "duckstation_texture_pack_internal.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// Builds small packs in temporary folders, opens them, and compares the entry count, the joined
// note text and the pack's own indexes with what the files should give. Opened makes the create
// call and keeps either the pack with its info or the error text, so files and config.yaml have to
// be in place before an Opened is constructed. These two names are in canonical form without an
// extension, which lets the tests use them both as file stems and as by_name keys.
const std::string kC16 = "texupload-C16-00000000DEADBEEF-16x16-0-0-16x16";
const std::string kPage = "texpage-P8-00000000000000AA-00000000000000BB-128x256-0-0-64x32-P0-255";

struct Opened {
    DuckTexturePack *pack = nullptr;
    std::string error;
    DuckTexturePackInfo info{};
    explicit Opened(const fs::path &root) : Opened(root.string()) {}
    explicit Opened(const std::string &root) {
        // "stale" shows up as the error if creation fails without writing a message. On success
        // error stays empty, and info is filled once, so it reflects the pack as it was right
        // after opening.
        char err[256] = "stale";
        if (duck_texture_pack_create(root.c_str(), &pack, err, sizeof err)) duck_texture_pack_get_info(pack, &info);
        else error = err;
    }
    ~Opened() { duck_texture_pack_destroy(pack); }
    // A pack without notes may give a null text, which becomes an empty string here; the copy also
    // stays usable after the pack is destroyed.
    std::string notes() const { return info.text ? info.text : ""; }
};

// The content is no real image, yet such files count as entries, so opening a pack goes by names
// and leaves decoding for later. Callers pass paths whose folders they have not made and rely on
// the helper to create them.
void touch(const fs::path &p) { hd_test_write_file(p, "img"); }

TEST(DuckTexturePack, RootAndItsReplacementsFolder) {
    PsxTempDir dir;
    touch(dir.path() / "replacements" / (kC16 + ".png"));
    {
        Opened root(dir.path());
        ASSERT_NE(root.pack, nullptr) << root.error;
        EXPECT_EQ(root.info.entries, 1u);
        EXPECT_EQ(fs::path(root.info.root), dir.path());
        EXPECT_EQ(root.pack->dumps_dir, dir.path() / "dumps");
    }
    // The replacements folder can itself be given as the root, and its name is recognised whatever
    // its case. The trailing slash matters too, because std::filesystem then reports an empty
    // filename for the path. In both cases the parent folder must come back as the root.
    fs::rename(dir.path() / "replacements", dir.path() / "RePlacements");
    {
        Opened folder(dir.path() / "RePlacements/");
        ASSERT_NE(folder.pack, nullptr) << folder.error;
        EXPECT_EQ(folder.info.entries, 1u);
        EXPECT_EQ(fs::path(folder.info.root), dir.path());
    }
    {
        // A root that does not exist is no error: it opens as an empty pack with default options
        // and revision 1. A root that exists but is a plain file is refused further down.
        Opened missing(dir.path() / "nowhere");
        ASSERT_NE(missing.pack, nullptr) << missing.error;
        EXPECT_EQ(missing.info.entries, 0u);
        DuckTexturePackConfig config;
        duck_texture_pack_get_config(missing.pack, &config);
        EXPECT_EQ(config.dump_texture_width_threshold, 16);
        EXPECT_EQ(config.dump_vram_write_force_alpha_channel, 1);
        EXPECT_EQ(config.reduce_palette_range, 1);
        EXPECT_EQ(duck_texture_pack_revision(missing.pack), 1u);
    }
    touch(dir.path() / "file");
    EXPECT_EQ(Opened(dir.path() / "file").error, "texture pack root is not a directory");
    // The std::string is spelled out because a bare literal would convert equally well to fs::path
    // and to std::string, which makes the constructor call ambiguous.
    EXPECT_EQ(Opened(std::string()).error, "texture pack root is unset");
    EXPECT_EQ(Opened(std::string("\xff")).error, "texture pack root is not valid UTF-8");
    // Starts from a non-null value to show that creation clears the out pointer even when it fails
    // at once, here with a null root and no error buffer.
    DuckTexturePack *pack = reinterpret_cast<DuckTexturePack *>(1);
    EXPECT_EQ(duck_texture_pack_create(nullptr, &pack, nullptr, 0), 0);
    EXPECT_EQ(pack, nullptr);
}

TEST(DuckTexturePack, ScanSkipsWhatItCannotUseWithNotes) {
    PsxTempDir dir;
    const fs::path r = dir.path() / "replacements";
    touch(r / "readme.txt");                                   // no prefix: ignored silently
    // The prefix is matched with its case, so this file is passed over in silence like readme.txt.
    touch(r / "Texupload-x.png");
    touch(r / (kC16 + ".txt"));                                // "unsupported replacement image format"
    touch(r / "vram-write-0000-16x16.png");                    // "invalid or unsupported replacement filename"
    touch(r / "texupload-nonsense.png");
    fs::path deep = r;
    // Sixteen nested folders put the kC16 file at depth 16, next to a further folder "d" at the
    // same depth. Each of the two adds a nesting note, but just the file is taken, which is why
    // one entry results.
    for (int i = 0; i < 16; i++) deep /= "d";
    touch(deep / (kC16 + ".webp"));                            // depth 16: noted, still taken
    touch(deep / "d" / (kPage + ".png"));                      // inside a folder at depth 16: not entered
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.info.entries, 1u);
    // Five notes: one for the image format, two for file names and two for nesting. The readme and
    // the capital-T name add nothing to the count.
    EXPECT_EQ(p.info.ignored, 5u) << p.notes();
    const std::string notes = p.notes();
    EXPECT_NE(notes.find("unsupported replacement image format"), std::string::npos);
    EXPECT_NE(notes.find("invalid or unsupported replacement filename; invalid or unsupported replacement filename"),
              std::string::npos);
    EXPECT_NE(notes.find("replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels"), std::string::npos);
}

TEST(DuckTexturePack, NamesThatMeanTheSameKeyGiveOneAmbiguousEntryFromTheFirstPath) {
    PsxTempDir dir;
    const fs::path r = dir.path() / "replacements";
    touch(r / "b" / "texupload-C16-00000000deadbeef-16x16-0-0-16x16.png");     // hex case
    touch(r / "a" / "texupload-C16-00000000DEADBEEF-016x16-0-00-16x16.jpg");   // leading zeros, extension
    touch(r / "texupload-C16-00000000DEADBEEF-16x16-0-0-16x16.webp");
    touch(r / (kPage + ".png"));
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.info.entries, 2u);
    EXPECT_EQ(p.info.ambiguous, 1u);
    // The files were written with "b" first, yet "a" supplies the entry, so the path order decides
    // and not the order of creation. All three spellings reduce to kC16, the key used for this
    // lookup.
    const duck_pack::Entry &e = p.pack->entries.at(p.pack->by_name.at(kC16));
    EXPECT_TRUE(e.ambiguous);
    EXPECT_EQ(fs::path(e.path).parent_path().filename(), "a");
    // The outer index is the key's format, 2 for C16. The list holds one entry although three
    // files named this hash, so duplicates do not reach the lookup used for uploads.
    EXPECT_EQ(p.pack->by_upload_hash[2].at(0xDEADBEEF).size(), 1u);
    // Pages are grouped by format and then by region size packed as width << 16 | height, here
    // 64x32. The 128x256 in the name is the source size and takes no part in this key.
    const duck_pack::PageGroup &group = p.pack->by_page_rect[1].at(64ull << 16 | 32);
    EXPECT_EQ(group.width, 64u);
    EXPECT_EQ(group.by_texture_hash.at(0xAA).size(), 1u);
}

// A pack is outside input: a link must not make it read a file elsewhere.
TEST(DuckTexturePack, LinksThatLeaveThePackAreSkippedWithNotes) {
    PsxTempDir dir, outside;
    const fs::path r = dir.path() / "replacements";
    touch(outside.path() / "secret.png");
    touch(r / "inside" / "real.png");
    // The link has a perfectly valid name, so what gets it refused is where it leads, not how it
    // is spelled.
    fs::create_symlink(outside.path() / "secret.png", r / (kC16 + ".png"));
    fs::create_symlink(r / "inside" / "real.png", r / (kPage + ".png"));         // stays inside: kept
    fs::create_directory_symlink(outside.path(), r / "away");
    // The first alias tries to reach the outside file through the linked folder "away". Its path
    // looks harmless as text, so the check has to follow links. The second alias stays inside and
    // is accepted.
    hd_test_write_file(dir.path() / "config.yaml",
                       "Aliases:\n"
                       "  texupload-C16-0000000000000001-16x16-0-0-16x16: away/secret.png\n"
                       "  texupload-C16-0000000000000002-16x16-0-0-16x16: inside/real.png\n");
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.notes(), "replacement link leaves the pack; unsupported alias path");
    // The two entries are the page link that stays inside the pack and the second alias. real.png
    // itself has no known prefix and counts for nothing.
    EXPECT_EQ(p.info.entries, 2u);
    EXPECT_EQ(p.pack->by_name.count(kPage), 1u);
    EXPECT_EQ(p.pack->by_name.count(kC16), 0u);
    EXPECT_EQ(p.pack->by_name.count("texupload-C16-0000000000000002-16x16-0-0-16x16"), 1u);
}

TEST(DuckTexturePack, TheFileLimitFailsCreation) {
    PsxTempDir dir;
    const fs::path r = dir.path() / "replacements";
    // Hard links keep the disk use down; a file takes only so many, so each folder has its own.
    for (int i = 0; i < 262145; i++) {
        // i / 4096 runs from 0 to 64, which gives 64 full folders and a last one holding the
        // single link for i = 262144. The link names alone are thus one above the limit, and they
        // count although none of them is a valid replacement name.
        const fs::path folder = r / std::to_string(i / 4096);
        // The link target has to exist before the first link in each folder is made.
        if (i % 4096 == 0) touch(folder / "one.png");
        fs::create_hard_link(folder / "one.png", folder / ("texupload-" + std::to_string(i) + ".png"));
    }
    // Passing the limit fails the whole creation with an error, unlike the skipped files
    // elsewhere, which leave a note and a usable pack.
    EXPECT_EQ(Opened(dir.path()).error, "texture replacement file limit (262144) exceeded");
}

TEST(DuckTexturePack, ConfigOptionsAndLimits) {
    PsxTempDir dir;
    hd_test_write_file(dir.path() / "config.yaml",
                       "# options\n"
                       "DumpC16Textures: Yes\n"
                       "ReducePaletteRange: off\n"
                       "DumpTexturePages: maybe\n"
                       "MaxVRAMWriteSplits: 3 # a comment\n"
                       "DumpTextureWidthThreshold: 70000\n"
                       "DumpTextureHeightThreshold: '40'\n"
                       "\"MaxVRAMWriteCoalesceWidth\": 64\n"
                       "MaxVRAMWriteCoalesceHeight: 0x40\n"
                       "ConvertCopiesToWrites: \"true #\"\n"
                       "ReplacementScaleLinearFilter: 1\r\n"
                       "MaxHashCacheEntries: 100000\n"
                       "MaxReplacementCacheVRAMUsage: 200\n"
                       "MaxHashCacheVRAMUsageMB: 0\n"
                       "MaxVRAMWriteSplits: 5\n"
                       "MaxHashCacheEntries: -1\n"
                       "Unknown: 1\n"
                       "no colon here\n"
                       "  Nested: 1\n" +
                           std::string(5000, 'x') + ": 1\n" + "#" + std::string(5000, 'y') + "\n");
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    DuckTexturePackConfig c;
    duck_texture_pack_get_config(p.pack, &c);
    EXPECT_EQ(c.dump_c16_textures, 1);
    EXPECT_EQ(c.reduce_palette_range, 0);
    EXPECT_EQ(c.dump_texture_pages, 0);
    EXPECT_EQ(c.max_vram_write_splits, 5);                     // the later line wins
    // 70000 is refused, so the default of 16 stays in force; a refused value never replaces the
    // one already there.
    EXPECT_EQ(c.dump_texture_width_threshold, 16);
    EXPECT_EQ(c.dump_texture_height_threshold, 40);
    EXPECT_EQ(c.max_vram_write_coalesce_width, 64);
    // Hexadecimal is not accepted. Had 0x40 been read as a number, this would be 64.
    EXPECT_EQ(c.max_vram_write_coalesce_height, 0);
    EXPECT_EQ(c.convert_copies_to_writes, 0);                  // "true #" inside quotes is no boolean
    EXPECT_EQ(duck_texture_pack_linear_filter(p.pack), 1);
    // Oversized limits are cut down without a note: 100000 ends at 4096 entries, and the 200 for
    // the replacement cache gives a budget of 64 MiB. The later -1 is refused with a note and
    // changes nothing, while 0 is a valid limit and gives an empty snapshot budget.
    EXPECT_EQ(p.pack->hash_cache_limit, 4096u);
    EXPECT_EQ(p.pack->worker.budget, 64ull << 20);
    EXPECT_EQ(p.pack->snapshot_budget, 0u);
    // Notes come in the order of the lines. Two lines exceed the length limit but one note
    // appears, because the long comment line is dropped in silence.
    EXPECT_EQ(p.notes(),
              "invalid config.yaml boolean: DumpTexturePages; invalid config.yaml integer: DumpTextureWidthThreshold; "
              "invalid config.yaml integer: MaxVRAMWriteCoalesceHeight; invalid config.yaml boolean: ConvertCopiesToWrites; "
              "invalid config.yaml cache limit: MaxHashCacheEntries; unsupported config.yaml option: Unknown; "
              "unsupported config.yaml syntax; unsupported nested config.yaml option: Nested; oversized config.yaml line");
    EXPECT_EQ(duck_texture_pack_linear_filter(nullptr), 0);
    duck_texture_pack_get_config(nullptr, &c);
    EXPECT_EQ(c.reduce_palette_range, 0);
}

TEST(DuckTexturePack, ConfigOverOneMebibyteIsNotRead) {
    PsxTempDir dir;
    // The option line has 22 bytes, so the file is 22 bytes over 1 MiB. The option comes first in
    // the file and still must not take effect, which shows that the file is refused as a whole and
    // not read up to the limit.
    hd_test_write_file(dir.path() / "config.yaml", "DumpC16Textures: true\n" + std::string(1 << 20, '#'));
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.notes(), "config.yaml exceeds 1 MiB");
    EXPECT_EQ(p.pack->config.dump_c16_textures, 0);
}

// A config.yaml that is no file at all is named for what it is, not for a size it does not have.
TEST(DuckTexturePack, ConfigThatIsNoRegularFileSaysSo) {
    // Each kind would go wrong in its own way if it were simply opened and read: a plain open of a
    // fifo waits for a writer, and /dev/zero never ends. The type therefore has to be known before
    // any reading. An ASSERT_EQ inside a lambda leaves that lambda alone, and it needs the void
    // return type.
    const struct {
        const char *name;
        void (*make)(const fs::path &);
    } cases[] = {
        {"folder", [](const fs::path &p) { fs::create_directories(p / "sub"); }},
        {"fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PsxTempDir dir;
        c.make(dir.path() / "config.yaml");
        Opened p(dir.path());
        ASSERT_NE(p.pack, nullptr) << p.error;
        EXPECT_EQ(p.notes(), "config.yaml is not a regular file");
    }
}

TEST(DuckTexturePack, AliasesMapNamesToFilesInsideThePack) {
    PsxTempDir dir;
    const fs::path r = dir.path() / "replacements";
    touch(r / "sub" / "file.png");
    touch(r / "other.bmp");
    touch(r / (kC16 + ".png"));
    const std::string n1 = "texupload-C16-0000000000000001-16x16-0-0-16x16";
    const std::string n2 = "texupload-C16-0000000000000002-16x16-0-0-16x16.png";
    const std::string n3 = "texupload-C16-0000000000000003-16x16-0-0-16x16";
    const std::string n4 = "texupload-C16-0000000000000004-16x16-0-0-16x16";
    // A block value counts when its line is indented deeper than the key, as for n2; under n3 it
    // is at the same depth and the alias is refused. The path with ".." is refused although it
    // would lead back into the pack. A top-level option ends the Aliases section, so the n4 line
    // after DumpC16Textures is reported as a nested option.
    hd_test_write_file(dir.path() / "config.yaml",
                       "Aliases:\n"
                       "  " + n1 + ": sub/file.png\n"
                       "  " + n2 + ": |\n"
                       "    sub/file.png\n"
                       "  " + n3 + ": |-\n"
                       "  sub/file.png\n"
                       "  " + n4 + ": ../replacements/sub/file.png\n"
                       "  " + n4 + ": /etc/file.png\n"
                       "  " + n4 + ": C:/file.png\n"
                       "  " + n4 + ": other.bmp\n"
                       "  " + n4 + ": \"\"\n"
                       "  " + n4 + ": sub/missing.png\n"
                       "  " + kC16 + ": sub/file.png\n"      // a file gives this name already
                       "  not-a-name: sub/file.png\n"
                       "DumpC16Textures: true\n"
                       "  " + n4 + ": sub/file.png\n"
                       "Aliases:\n"
                       "  " + n4 + ": >\n");
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.info.entries, 3u);
    // Alias targets are resolved from the replacements folder, not from the pack root where
    // config.yaml lies.
    EXPECT_EQ(p.pack->entries.at(p.pack->by_name.at(n1)).path, (r / "sub/file.png").string());
    // The alias name was written with ".png"; cutting those 4 characters gives the canonical key
    // under which the entry is stored.
    EXPECT_EQ(p.pack->by_name.count(n2.substr(0, n2.size() - 4)), 1u);
    EXPECT_EQ(p.pack->by_name.count(n3), 0u);
    EXPECT_EQ(p.pack->by_name.count(n4), 0u);
    // The real file wins over the alias of the same name, and the notes show that this passes
    // without a message.
    EXPECT_EQ(p.pack->entries.at(p.pack->by_name.at(kC16)).path, (r / (kC16 + ".png")).string());
    EXPECT_EQ(p.pack->config.dump_c16_textures, 1);
    // "C:/file.png" is a relative path here; its folder does not exist.
    EXPECT_EQ(p.notes(),
              "unsupported alias block; unsupported alias path; unsupported alias path; alias target missing; "
              "unsupported alias path; unsupported alias path; alias target missing; invalid alias key; "
              "unsupported nested config.yaml option: " + n4 + "; unsupported alias block");
}

TEST(DuckTexturePack, NotesStopGrowingButKeepCounting) {
    PsxTempDir dir;
    std::string yaml;
    for (int i = 0; i < 500; i++) yaml += "Unknown" + std::to_string(i) + ": 1\n";
    hd_test_write_file(dir.path() / "config.yaml", yaml);
    Opened p(dir.path());
    ASSERT_NE(p.pack, nullptr) << p.error;
    EXPECT_EQ(p.info.ignored, 500u);
    EXPECT_GE(p.notes().size(), 2048u);
    // The last note added may carry the text past 2048. The longest one here has 42 characters
    // plus 2 for the separator, so a margin of 64 is enough, while 500 uncapped notes would take
    // over 20000.
    EXPECT_LT(p.notes().size(), 2048u + 64u);
    EXPECT_EQ(p.notes().find("Unknown499"), std::string::npos);
}

}  // namespace
