// Compiled BIOS modules: loading and its refusals, and acquisition through a stand-in builder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bios_test_util.h"
#include "psx_bios_module.h"
#include "psx_env.h"
#include "psx_hex.h"
#include "psx_sha256.h"
#include "psx_test_tempdir.h"

namespace fs = std::filesystem;

namespace {

// Builds the path of one prebuilt test library; the variant picks which defect, if any, it has.
std::string module(const char *variant) { return std::string(FAKE_BIOS_MODULE_DIR "/fake_bios_module_") + variant + ".so"; }

// RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
// load it. A handle that is returned still adds a reference, which dlclose gives back; without
// that the query itself would keep the library resident.
bool loaded(const std::string &path) {
    void *h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

std::string sha256_text(const std::string &bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    return psx_hex_string(d, sizeof d);
}

// Records each progress report in call order, so a test can compare the whole sequence. SetUp
// empties it, since it outlives a single test.
std::vector<std::pair<float, std::string>> s_progress;
void on_progress(void *, float f, const char *text) { s_progress.emplace_back(f, text); }

// Fills registry slots. The registry takes a repeated pointer as already registered, so filling it
// needs separate objects; all eight copies share this one image and its id, which does not stop
// them from taking slots of their own.
PsxBiosImage s_filler_image{0, 0, 0, 0, 0, 524288, 99, 0, "", "FILL", 0};
PsxBiosBackend s_filler{&s_filler_image, nullptr, nullptr, nullptr, 0, nullptr, 0};
PsxBiosBackend s_fillers[8];

// Gives each test a fresh registry, a temporary base folder, a dump whose CRC matches SCPH1001,
// and the path where a compiled module for that dump is expected. Nothing exists at that path
// until a test calls place_cached or a build writes it.
class BiosModule : public ::testing::Test {
protected:
    PsxTempDir dir;
    std::string base, dump, cached;

    void SetUp() override {
        psx_bios_registry_test_reset(nullptr, 0);
        s_progress.clear();
        psx_bios_module_set_progress(on_progress, nullptr);
        base = dir.path().string();
        dump = dir.write("SCPH1001.BIN", bios_test_as_string(bios_test_image_with_crc(524288, 0x37157331u, 1))).string();
        char path[1400];
        // The cache path comes from the code under test, so place_cached and the sidecar checks
        // follow its folder layout without repeating it. KnownIdsAndCachePath pins the layout
        // itself.
        ASSERT_EQ(psx_bios_module_cache_path(base.c_str(), "SCPH1001", 0x37157331u, path, sizeof path), 1);
        cached = path;
    }
    // The variable is removed before psx_env_forget_all runs, so that the one-second limit of the
    // build tests cannot carry over into a later test.
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        unsetenv("PSX_BIOS_BUILD_TIMEOUT");
        psx_env_forget_all();
        psx_bios_registry_test_reset(nullptr, 0);
    }
    // The toolchain: a stand-in Python that runs the build script with the shell.
    void toolchain(const std::string &script_body, bool python_executable = true) {
        // The python3 written here is a shell script that hands its arguments to /bin/sh, so the
        // .py file below is really shell code. No Python is needed to run these tests.
        fs::create_directories(dir.path() / "overlay_toolchain/python/bin");
        auto py = dir.write("overlay_toolchain/python/bin/python3", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
        // Without the execute bit the builder process cannot start, which is what the CannotStart
        // case needs.
        fs::permissions(py, python_executable ? fs::perms::owner_all : fs::perms::owner_read);
        // The common opening walks the arguments and keeps the one after --out as $out, for
        // script_body to use. It leaves the builder_ran marker before the body runs, so even a
        // build that fails or hangs is seen to have started.
        dir.write("overlay_toolchain/bios_module_build.py",
                  "out=''\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=\"$2\"; shift; done\n"
                  "echo ran > '" + base + "/builder_ran'\n" + script_body);
        // An empty file is enough, as these tests never run it; RefusalsBeforeAnyBuild shows that
        // removing it makes the toolchain count as unsupported.
        dir.write("overlay_toolchain/psxzorvek-bios", "");
    }
    // Puts a module and its sidecar where acquisition looks for them. The bad sidecar is 64 zeros:
    // it has the form of a SHA-256 text but does not match the bytes, so it tests the comparison
    // and not the parsing.
    void place_cached(const char *variant, bool good_sidecar) {
        fs::create_directories(fs::path(cached).parent_path());
        std::string bytes = psx_test_read_file(module(variant));
        ASSERT_FALSE(bytes.empty());
        // The temporary folder's write takes names relative to its root, so the absolute cache
        // path is converted first.
        dir.write(fs::relative(cached, dir.path()).string(), bytes);
        dir.write(fs::relative(cached + ".sha256", dir.path()).string(),
                  (good_sidecar ? sha256_text(bytes) : std::string(64, '0')) + "\n");
    }
    bool builder_ran() const { return fs::exists(dir.path() / "builder_ran"); }
    // Uses the fixture's dump unless a path is given. err is overwritten on each call, so a
    // message from an earlier refusal cannot satisfy a later check.
    const PsxBiosBackend *acquire(std::string *err, int build_allowed = 1, const std::string *path = nullptr) {
        char e[256] = "";
        const PsxBiosBackend *b = psx_bios_module_acquire((path ? *path : dump).c_str(), base.c_str(), build_allowed, e, sizeof e);
        *err = e;
        return b;
    }
};

// A successful builder script. Its output mixes lines that move the progress with ones that must
// not: the blank line and the "note:" line have no entry in the sequence expected by
// OutcomeOfTheBuilder, while "something else" is passed through with no position.
const char *kBuildOk =
    "echo 'dump: reading 524288 bytes'\necho 'emit: 908 functions'\necho '   '\n"
    "echo 'note: opcode 0x2F ignored'\necho 'compile: unit 1 of 4'\necho 'something else'\n"
    "echo 'self-check: ok'\ncp '" FAKE_BIOS_MODULE_DIR "/fake_bios_module_good.so' \"$out\"\n"
    "echo PSX_BIOS_MODULE_PUBLISHED\n";

// The known id is a display form with a hyphen, "SCPH-1001", while the cache path uses the stem
// "SCPH1001". A size one byte off finds no id even though the CRC matches.
TEST_F(BiosModule, KnownIdsAndCachePath) {
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288), "SCPH-1001");
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 524289), nullptr);
    char buf[1400];
    ASSERT_EQ(psx_bios_module_cache_path("/b", "SCPH1001", 0x37157331u, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/b/cache/bios/linux-x64/bm2_3d3adb8c_f0/SCPH1001_37157331.so");
    // A buffer of 20 bytes cannot hold the path, and the call returns 0 instead of reporting a
    // shortened path as success. An empty base or a null stem is refused the same way.
    EXPECT_EQ(psx_bios_module_cache_path("/b", "SCPH1001", 0x37157331u, buf, 20), 0);
    EXPECT_EQ(psx_bios_module_cache_path("", "SCPH1001", 1, buf, sizeof buf), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/b", nullptr, 1, buf, sizeof buf), 0);
}

// Loading also registers the module, but the built-in back end stays the bundled one. Activation
// then routes dispatch into the library: the value in R_V0 carries the low half of the address
// 0x80001234, and R_V1 receives the third argument, which shows that both entry points are wired
// with their arguments in order.
TEST_F(BiosModule, GoodModuleLoadsAndRegisters) {
    char err[256] = "";
    const PsxBiosBackend *b = psx_bios_module_load(module("good").c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(psx_bios_find("SCPH1001"), b);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend) << "built-in first";
    EXPECT_NE(std::string(psx_bios_module_last_message()).find("(SCPH1001, CRC 37157331)"), std::string::npos);
    ASSERT_EQ(psx_bios_activate(b), 1);
    CPUState cpu{};
    psx_dispatch(&cpu, 0x80001234u);
    EXPECT_EQ(cpu.gpr[R_V0], 0x600D1234u);
    psx_dispatch_call(&cpu, 0x80002000u, 0x80003000u);
    EXPECT_EQ(cpu.gpr[R_V1], 0x80003000u);
}

// dlopen searches the library path for a name without a slash, so a bare file name has to be
// turned into a path before it is opened.
TEST_F(BiosModule, BarePathLoadsTheFileThatWasChecked) {
    dir.write("bare.so", psx_test_read_file(module("good")));
    fs::path was = fs::current_path();
    fs::current_path(dir.path());
    char err[256] = "";
    const PsxBiosBackend *b = psx_bios_module_load("bare.so", err, sizeof err);
    // The working directory belongs to the whole process and is restored before the assertion, so
    // a failure cannot leave later tests inside a temporary folder.
    fs::current_path(was);
    ASSERT_NE(b, nullptr) << err << " (a bare name must not send the loader to the library search path)";
    EXPECT_EQ(b->image->crc32, 0x37157331u);
}

// message is only the required start of the error, because the dlopen text goes on with details
// from the system.
struct RefusalCase {
    const char *name;
    const char *variant;   // null: a file that is not a library
    const char *message;
};

class BiosModuleRefusal : public BiosModule, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BiosModuleRefusal, RefusedWithItsMessageAndUnloaded) {
    const RefusalCase &c = GetParam();
    std::string path = c.variant ? module(c.variant) : dir.write("junk.so", "not an ELF file").string();
    char err[256] = "";
    EXPECT_EQ(psx_bios_module_load(path.c_str(), err, sizeof err), nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(err).rfind(c.message, 0), 0u) << err;
    // A refusal after dlopen has to close the library again and must leave no trace in the
    // registry, whose single entry is the built-in back end.
    EXPECT_FALSE(loaded(path));
    EXPECT_EQ(psx_bios_registry_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosModuleRefusal, ::testing::Values(
    RefusalCase{"WrongAbi", "abi3", "ABI tag 00000003 != host 00000002"},
    RefusalCase{"WrongHash", "hash", "codegen hash 12345678 != host 3d3adb8c"},
    RefusalCase{"MissingExport", "noexport", "not a BIOS module (exports missing)"},
    RefusalCase{"InitRefuses", "initfail", "module init refused the callback tables"},
    RefusalCase{"Incomplete", "incomplete", "module descriptor incomplete"},
    RefusalCase{"NotALibrary", nullptr, "dlopen failed ("}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(BiosModule, MissingFileAndFullRegistry) {
    char err[256] = "";
    EXPECT_EQ(psx_bios_module_load((base + "/none.so").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "module file missing");
    // The built-in back end already holds one of the eight slots, so seven fillers fit and the
    // last is turned away; the count below confirms it.
    for (PsxBiosBackend &f : s_fillers) {
        f = s_filler;
        psx_bios_register(&f);
    }
    ASSERT_EQ(psx_bios_registry_count, 8u);
    // Another test in this process may have the good module loaded. A copy is a separate file to
    // the loader, so the later check on it speaks for this load alone.
    std::string copy = dir.write("copy.so", psx_test_read_file(module("good"))).string();
    EXPECT_EQ(psx_bios_module_load(copy.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "backend registry full");
    EXPECT_FALSE(loaded(copy));
}

// One builder run. A null message means success; otherwise it is the exact error text, and
// python_executable set to false keeps the builder from starting at all.
struct BuildCase {
    const char *name;
    std::string script;
    bool python_executable;
    const char *message;   // null: success
};

class BiosModuleBuild : public BiosModule, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BiosModuleBuild, OutcomeOfTheBuilder) {
    const BuildCase &c = GetParam();
    toolchain(c.script, c.python_executable);
    // One second applies to every case, but only the script that sleeps for 30 can run into it.
    // The environment has to be forgotten after the change, or a value read earlier could stay in
    // use.
    setenv("PSX_BIOS_BUILD_TIMEOUT", "1", 1);
    psx_env_forget_all();
    std::string err;
    testing::internal::CaptureStdout();
    const PsxBiosBackend *b = acquire(&err);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("psx_bios_module: building SCPH1001 backend from " + dump), std::string::npos) << log;
    std::string tc = base + "/overlay_toolchain";
    // The expected text stops after "--compiler ", so the test does not depend on which compiler
    // the machine has.
    std::string command = "psx_bios_module: \"" + tc + "/python/bin/python3\" \"" + tc + "/bios_module_build.py\" --dump \"" +
                          dump + "\" --toolchain \"" + tc + "\" --stem SCPH1001 --out \"" + cached +
                          "\" --flavor 0 --arch-abi linux-x64 --compiler ";
    EXPECT_NE(log.find(command), std::string::npos) << "paths quoted, other values bare:\n" << log;
    // The first report comes before the outcome is known, so even the case whose builder cannot
    // start has it.
    ASSERT_FALSE(s_progress.empty());
    EXPECT_EQ(s_progress[0], std::make_pair(0.02f, std::string("Starting the BIOS build\xE2\x80\xA6")));
    if (c.message) {
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(err, c.message);
        // A sidecar vouches for a cached module, so a failed build must not leave one behind.
        EXPECT_FALSE(fs::exists(cached + ".sha256"));
        return;
    }
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, 0x37157331u);
    EXPECT_EQ(psx_test_read_file(cached + ".sha256"), sha256_text(psx_test_read_file(cached)) + "\n");
    // The whole sequence is compared, so an extra, lost or reordered report fails too. A position
    // of -1 goes with text that says nothing about how far the build is.
    std::vector<std::pair<float, std::string>> want = {
        {0.02f, "Starting the BIOS build\xE2\x80\xA6"},
        {0.05f, "dump: reading 524288 bytes"},
        {0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {-1.0f, "something else"},
        {0.90f, "Checking the built backend\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."},
    };
    EXPECT_EQ(s_progress, want);
    EXPECT_NE(log.find("emit: 908 functions\n"), std::string::npos) << "builder output is echoed";
    // The second call returns the pointer from the first, since the module is in the registry by
    // then.
    std::string again_err;
    EXPECT_EQ(acquire(&again_err), b) << "already registered";
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosModuleBuild, ::testing::Values(
    BuildCase{"Builds", kBuildOk, true, nullptr},
    BuildCase{"SuccessWithoutModule", "echo done\n", true, "builder reported success but wrote no module"},
    BuildCase{"Fails", "echo 'compile: error'\nexit 3\n", true, "bios_module_build.py exited 3 (see log above)"},
    BuildCase{"CannotStart", "", false, "bios_module_build.py exited -1 (see log above)"},
    BuildCase{"Hangs", "sleep 30\n", true,
              "bios_module_build.py did not finish within 1 s and was stopped (see log above)"}),
    [](const auto &i) { return std::string(i.param.name); });

// rebuilt says whether the builder has to run again; the same flag decides whether a rejection
// must be logged.
struct CacheCase {
    const char *name;
    const char *variant;
    bool good_sidecar;
    bool rebuilt;
};

class BiosModuleCache : public BiosModule, public ::testing::WithParamInterface<CacheCase> {};

// The toolchain is in place, so a rejected module is replaced and each case ends with a usable
// back end. Only the marker and the log tell a cache hit from a rebuild.
TEST_P(BiosModuleCache, CachedModuleIsCheckedBeforeUse) {
    const CacheCase &c = GetParam();
    toolchain(kBuildOk);
    place_cached(c.variant, c.good_sidecar);
    // This holds for all three cases, the foreign sidecar and the wrong ABI included: the query
    // does not vouch for the module, and the checks happen when it is acquired.
    EXPECT_EQ(psx_bios_module_is_cached(dump.c_str(), base.c_str()), 1);
    std::string err;
    testing::internal::CaptureStdout();
    const PsxBiosBackend *b = acquire(&err);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(builder_ran(), c.rebuilt);
    EXPECT_EQ(log.find("psx_bios_module: cached module " + cached + " rejected: ") != std::string::npos, c.rebuilt)
        << log;
    EXPECT_EQ(psx_test_read_file(cached + ".sha256"), sha256_text(psx_test_read_file(cached)) + "\n");
}

// The last case has a sidecar that matches its bytes and is still rebuilt, so a correct hash does
// not replace the loader's own ABI check.
INSTANTIATE_TEST_SUITE_P(Cases, BiosModuleCache, ::testing::Values(
    CacheCase{"MatchingSidecarLoads", "good", true, false},
    CacheCase{"ForeignSidecarRebuilds", "good", false, true},
    CacheCase{"WrongAbiRebuilds", "abi3", true, true}),
    [](const auto &i) { return std::string(i.param.name); });

// The toolchain is complete at first, so the early refusals come from the image or from
// build_allowed. The marker is checked after them, to prove that none of them started the builder.
TEST_F(BiosModule, RefusalsBeforeAnyBuild) {
    toolchain(kBuildOk);
    std::string err;
    std::string unknown = dir.write("other.bin", bios_test_as_string(bios_test_image_with_crc(524288, 0x11111111u, 2))).string();
    std::string odd_size = dir.write("odd.bin", std::string(524289, 'x')).string();
    std::string missing = base + "/none.bin";
    EXPECT_EQ(acquire(&err, 1, &unknown), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    EXPECT_EQ(acquire(&err, 1, &odd_size), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    EXPECT_EQ(acquire(&err, 1, &missing), nullptr);
    EXPECT_EQ(err, "cannot read the BIOS file");
    std::string fifo = base + "/fifo.bin";
    const int waited = bios_test_fifo_needed_a_writer(fifo, [&] {
        EXPECT_EQ(psx_bios_module_is_cached(fifo.c_str(), base.c_str()), 0);
        EXPECT_EQ(acquire(&err, 1, &fifo), nullptr);
    });
    EXPECT_EQ(waited, 0) << "a FIFO is refused without waiting for a writer";
    EXPECT_EQ(err, "cannot read the BIOS file");
    // With builds not allowed, a known dump with no cached module reports "not built yet", which a
    // caller can tell apart from an image it cannot use.
    EXPECT_EQ(acquire(&err, 0), nullptr);
    EXPECT_EQ(err, "not built yet");
    EXPECT_FALSE(builder_ran());

    fs::remove(dir.path() / "overlay_toolchain/psxzorvek-bios");
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 0);
    EXPECT_EQ(acquire(&err), nullptr);
    EXPECT_EQ(err, "no overlay toolchain beside the executable (or no compiler)");

    // A non-null list with a count of 0 empties the registry, while a null list would bring back
    // the built-in entry. The toolchain is still incomplete here, yet the error names the back
    // end, so that check comes first.
    const PsxBiosBackend *const none[1] = {nullptr};
    psx_bios_registry_test_reset(none, 0);
    EXPECT_EQ(acquire(&err), nullptr);
    EXPECT_EQ(err, "no bundled backend (setup host)");
}

// The file name is right but the folder carries another codegen hash, deadbeef instead of
// 3d3adb8c, so modules made by a different code generator stay out of use without being opened.
TEST_F(BiosModule, ModuleOfAnotherCodegenFolderIsIgnored) {
    fs::path other = dir.path() / "cache/bios/linux-x64/bm2_deadbeef_f0/SCPH1001_37157331.so";
    fs::create_directories(other.parent_path());
    fs::copy_file(module("good"), other);
    EXPECT_EQ(psx_bios_module_is_cached(dump.c_str(), base.c_str()), 0);
    toolchain(kBuildOk);
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 1);
}

}  // namespace
