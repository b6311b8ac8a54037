// The module cache on the test machine: the ABI sweep and its marker, modules published while
// the game runs, the hash-mismatch warning, and modules that are never mapped (so that their
// constructors never run): no accepted manifest, writable by others, or a path leaving the root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "overlay_cache.h"
#include "overlay_fixture.h"
#include "overlay_loader.h"
#include "overlay_modules.h"
#include "overlay_posix.h"

namespace fs = std::filesystem;

namespace {

// Returns a copy, so a text already fetched is not changed by later loader calls.
std::string last_msg() { return overlay_loader_last_msg(); }

// Boots the machine anew for each test with a zeroed cpu. Every test makes its own OvCache, so no
// module or marker carries over from another one.
class OverlayCache : public ::testing::Test {
protected:
    void SetUp() override { ov_boot(&cpu); }
    CPUState cpu{};
};

TEST_F(OverlayCache, AbiSweepMarksAFolderOnlyWhenEveryModulePasses) {
    OvCache cache;
    const fs::path tier = cache.tier("gcc");
    cache.stage(tier, "000A0000_00000001", "good", "plain");
    const fs::path stale = cache.stage(tier, "000A0000_00000002", "abi34", "plain");
    const fs::path marker = tier / ".abi_00000023.ok";
    ov_init(cache);
    // Comparing find() with 0 makes this a prefix check; the text goes on after "in ".
    EXPECT_EQ(last_msg().find("abi preflight: rejected 1 stale DLL(s), kept 1 in "), 0u) << last_msg();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(overlay_cache_count(), 1);   // the stale module left the index, not the folder
    EXPECT_TRUE(fs::exists(stale));

    // The count of library opens shows whether a sweep ran. Two modules lie in the folder and no
    // marker was written, so the rescan opens both again.
    uint64_t opens = psx_overlay_posix_library_opens();
    overlay_loader_rescan();
    EXPECT_EQ(psx_overlay_posix_library_opens(), opens + 2) << "the sweep repeats";
    EXPECT_FALSE(fs::exists(marker));

    // Once the stale module is gone, every module left passes and the rescan writes the marker.
    fs::remove(stale);
    overlay_loader_rescan();
    EXPECT_TRUE(fs::exists(marker));
    // Read after the rescan that wrote the marker, since that one still had to open the module.
    opens = psx_overlay_posix_library_opens();
    overlay_loader_rescan();
    overlay_loader_rescan();
    EXPECT_EQ(psx_overlay_posix_library_opens(), opens) << "a marked folder is not swept";
    EXPECT_EQ(overlay_cache_count(), 1);
}

TEST_F(OverlayCache, ARescanReadsChangedManifests) {
    OvCache cache;
    // The manifest lies beside the module under the same name, with .ranges in place of the
    // module's extension.
    const fs::path so = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain");
    const fs::path ranges = fs::path(so).replace_extension(".ranges");
    ov_init(cache);
    ASSERT_EQ(overlay_cache_count(), 1);
    EXPECT_EQ(overlay_cache_entry(0)->function_count, kOvFunctions);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_cache_entry(0)->function_count, kOvFunctions);
    // Rewritten in place at once, the same size: the last F record's entry moves out of its range.
    std::string text = psx_test_read_file(ranges);
    const size_t last = text.rfind("F 800A009C");
    ASSERT_NE(last, std::string::npos);
    // Both strings are 10 characters long, so the file keeps its size and a check of the size
    // alone would miss the change.
    text.replace(last, 10, "F 800A00A4");
    std::ofstream(ranges, std::ios::binary | std::ios::trunc) << text;
    overlay_loader_rescan();
    // The module stays in the index; only its manifest is marked as not accepted.
    EXPECT_EQ(overlay_cache_entry(0)->manifest_indexed, 0) << "the changed manifest is rejected";
    // Replaced by another with fewer functions.
    std::string eight = text;
    // The inner find reaches the end of the F line and the outer one the end of the R line after
    // it; the + 1 takes that newline too. The offset found in text still fits because the
    // replacement kept the length. The record removed is the bad one, so the rest is valid again.
    eight.erase(last, eight.find('\n', eight.find('\n', last) + 1) + 1 - last);   // that F and its R
    std::ofstream(ranges.string() + ".tmp", std::ios::binary) << eight;
    // The new manifest is written under another name and then renamed over the old one, so the
    // path now leads to a different file rather than to a rewritten one.
    fs::rename(ranges.string() + ".tmp", ranges);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_cache_entry(0)->manifest_indexed, 1);
    EXPECT_EQ(overlay_cache_entry(0)->function_count, kOvFunctions - 1);
}

// Long after their last read (past the two seconds in which a manifest is read at every scan),
// a manifest changed in place, and one reached through a folder put in place of another, are
// read again.
TEST_F(OverlayCache, ARescanReadsManifestsChangedLongAfterTheirRead) {
    OvCache cache;
    const fs::path plain = fs::path(cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain"))
                               .replace_extension(".ranges");
    const fs::path seg = cache.tier("gcc", "seg-kseg1");
    cache.stage(seg, "000A0000_0000C0DF", "kseg1", "kseg1");
    ov_init(cache);
    ASSERT_EQ(overlay_cache_count(), 2);
    // Looks the entry up by segment on every call, so the test does not rely on index order or on
    // a pointer kept across a rescan. It returns null when no entry matches.
    auto entry = [](uint32_t segment) {
        for (int i = 0; i < overlay_cache_count(); i++)
            if (overlay_cache_entry(i)->segment == segment) return overlay_cache_entry(i);
        return static_cast<OverlayCacheEntry *>(nullptr);
    };
    // 2100 ms passes the two-second limit, so from here a change has to be noticed and is not
    // found merely because everything is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Two rescans with nothing changed come first, so the loader has settled on the old manifests
    // before they are altered.
    overlay_loader_rescan();
    overlay_loader_rescan();
    ASSERT_EQ(entry(0x80000000u)->function_count, kOvFunctions);
    ASSERT_EQ(entry(0xA0000000u)->function_count, kOvFunctions);

    std::string text = psx_test_read_file(plain);
    const size_t last = text.rfind("F 800A009C");
    ASSERT_NE(last, std::string::npos);
    text.replace(last, 10, "F 800A00A4");
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << text;
    // The old folder is moved aside and a new one is made under the same path. The manifest's path
    // stays the same while the folder and file behind it are others.
    fs::rename(seg, seg.parent_path() / "old-kseg1");
    cache.stage(cache.tier("gcc", "seg-kseg1"), "000A0000_0000C0DF", "kseg1", "kseg1");
    std::string fewer = psx_test_read_file(seg / "000A0000_0000C0DF.ranges");
    // Cuts from the last F line to the end of the text; the + 1 keeps the newline that ends the
    // record before it.
    fewer.erase(fewer.rfind("\nF ") + 1);   // the last F and its R
    std::ofstream(seg / "000A0000_0000C0DF.ranges", std::ios::binary | std::ios::trunc) << fewer;
    overlay_loader_rescan();
    EXPECT_EQ(entry(0x80000000u)->manifest_indexed, 0) << "the manifest changed in place is rejected";
    EXPECT_EQ(entry(0xA0000000u)->function_count, kOvFunctions - 1) << "the folder put in its place is read";
}

// A module is published in two steps: prepare checks it and returns a handle, or null on refusal,
// and the handle then goes to either commit or discard. Commit returns the number of functions it
// registered.
TEST_F(OverlayCache, PublishedModulesRegisterOnce) {
    OvCache cache;
    ov_init(cache);
    const fs::path so = cache.stage(cache.tier("gcc"), "000A0000_0000C0DE", "good", "plain");
    OverlayPreparedModule *p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr) << last_msg();
    EXPECT_EQ(overlay_loader_commit_published(p), kOvFunctions);
    p = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(p, nullptr) << last_msg();
    // Preparing a loaded module again still works; it is the commit that registers nothing, so the
    // candidates are not doubled.
    EXPECT_EQ(overlay_loader_commit_published(p), 0) << "already loaded";
    EXPECT_EQ(overlay_candidate_count(), kOvFunctions);

    // The name has '-' where a module name has '_', so it is refused by its form although the
    // module itself is good.
    const fs::path shape = cache.stage(cache.tier("gcc"), "000A0000-0000C0DE", "good", "plain");
    EXPECT_EQ(overlay_loader_prepare_published(shape.c_str()), nullptr);
    EXPECT_NE(last_msg().find("is not a module name"), std::string::npos) << last_msg();

    overlay_loader_set_load_freeze(1);
    const fs::path held = cache.stage(cache.tier("gcc"), "000A0000_0000C0DF", "good", "plain");
    p = overlay_loader_prepare_published(held.c_str());
    ASSERT_NE(p, nullptr);
    // The freeze acts at commit, not at prepare. This handle is spent even though nothing was
    // registered, so the module is prepared again after the thaw.
    EXPECT_EQ(overlay_loader_commit_published(p), 0) << "loads are frozen";
    overlay_loader_set_load_freeze(0);
    p = overlay_loader_prepare_published(held.c_str());
    ASSERT_NE(p, nullptr);
    // Discarding a prepared module must leave the candidates as they were.
    overlay_loader_discard_prepared(p);
    EXPECT_EQ(overlay_candidate_count(), kOvFunctions);
}

TEST_F(OverlayCache, NothingIsMappedBeforeItsChecksPass) {
    PsxTempDir outside;
    const fs::path marker = outside.path() / "constructor-ran";
    // The fixture module's constructor creates this file, so its presence shows that a module was
    // mapped. It lies outside every cache, where no staging can touch it.
    setenv("OVERLAY_FIXTURE_MARKER", marker.c_str(), 1);
    struct Case {
        const char *what;
        const char *manifest;
        fs::perms file_mode, folder_mode;
        const char *message;
    };
    // Mode 0755: group and others may read and enter but not write. The cases add one write bit to
    // it, on the module or on its folder.
    const fs::perms rwx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec;
    const Case cases[] = {
        {"no manifest", "", rwx, rwx, "no/empty manifest "},
        {"group-writable module", "plain", rwx | fs::perms::group_write, rwx, "others may write it"},
        {"world-writable folder", "plain", rwx, rwx | fs::perms::others_write, "others may write it"},
    };
    for (const Case &c : cases) {
        OvCache cache;
        const fs::path tier = cache.tier("gcc");
        const fs::path so = cache.stage(tier, "000A0000_0000C0DE", "marker", c.manifest);
        fs::permissions(so, c.file_mode);
        fs::permissions(tier, c.folder_mode);
        ov_init(cache);
        // The same module is tried through the direct load and then through publishing; both must
        // refuse it, and the marker check after them covers both.
        EXPECT_EQ(load_one_dll_impl(fs::canonical(so).c_str(), nullptr), 0) << c.what;
        EXPECT_NE(last_msg().find(c.message), std::string::npos) << c.what << ": " << last_msg();
        EXPECT_EQ(overlay_loader_prepare_published(so.c_str()), nullptr) << c.what;
        EXPECT_FALSE(fs::exists(marker)) << c.what;
        fs::permissions(tier, rwx);
    }
    // A published path that leaves the root through a link.
    OvCache cache;
    ov_init(cache);
    const fs::path target = cache.stage(outside.path(), "000A0000_0000C0DE", "marker", "plain");
    // The link has a valid module name and lies in the right folder; only its target is outside
    // the root. So the path has to be resolved before it is judged.
    const fs::path link = cache.tier("gcc") / "000A0000_0000C0DE.so";
    fs::create_symlink(target, link);
    EXPECT_EQ(overlay_loader_prepare_published(link.c_str()), nullptr);
    EXPECT_NE(last_msg().find("lies outside the cache root"), std::string::npos) << last_msg();
    EXPECT_EQ(load_one_dll_impl(link.c_str(), nullptr), 0);
    overlay_loader_rescan();
    EXPECT_EQ(overlay_cache_count(), 0) << "a link is not indexed";
    EXPECT_FALSE(fs::exists(marker));

    // The fixture's constructor does run once every check passed.
    const fs::path good = cache.stage(cache.tier("gcc"), "000A0000_0000C0DF", "marker", "plain");
    // The control for the checks above: without a run that does create the marker, its absence
    // would prove nothing.
    EXPECT_EQ(load_one_dll_impl(fs::canonical(good).c_str(), nullptr), kOvFunctions) << last_msg();
    EXPECT_TRUE(fs::exists(marker));
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    unsetenv("OVERLAY_FIXTURE_MARKER");
}

TEST_F(OverlayCache, HashMismatchWarnsWhenTheCacheIsEmpty) {
    OvCache cache;
    // The module is sound but lies in a folder whose name differs from the one this build reads.
    // The build's own folder has no modules, which is the case the warning is for.
    const fs::path other = cache.root() / kOvGame / "gcc" / "linux-x64" / "cg17_00000000_gc00c0ffee_f0";
    cache.stage(other, "000A0000_0000C0DE", "good", "plain");
    EXPECT_EQ(ov_init(cache).find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg18_3d3adb8c_gc00c0ffee_f0 but "
                                  "shards exist under gcc/cg17_00000000_gc00c0ffee_f0."),
              0u)
        << last_msg();
}

TEST_F(OverlayCache, IdentityThatWouldLeaveTheCacheIsRefused) {
    OvCache cache;
    // The ids are empty, climb out, contain a separator, name the parent folder or exceed 63
    // characters. Root and config hash stay the same, so only the id differs between the calls.
    for (const char *id : {"", "../x", "a/b", "..", "this-game-id-is-longer-than-sixty-three-characters-which-is-the-limit"}) {
        overlay_loader_init(cache.root().c_str(), id, kOvConfigHash);
        EXPECT_NE(last_msg().find("does not name one cache folder"), std::string::npos) << id;
    }
}

}  // namespace
