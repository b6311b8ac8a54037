// The overlay_disc guest program run by psxrun on a disc image made here: it reads two overlays
// one after the other through the CD-ROM DMA to 0x800A0000 and runs each in the interpreter. The
// second load preserves the first (a history file and a "preserve-outgoing" line), the last
// snapshot is the store, and every file and line is JSON.
#include <gtest/gtest.h>

#include <cstring>

#include "capture_test_util.h"
#include "overlay_capture.h"
#include "overlay_fixture.h"
#include "psx_process.h"
#include "psx_test_psxrun.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 4096;

// The region object of the overlay's page as the store writes it: bytes and the ten words of the
// checksum it ran. The program calls it from interpreted code, which follows the call itself:
// no dispatch enters the overlay, so its dispatch lists are empty.
std::string overlay_region(const std::string &page_and_guard) {
    std::string executed;
    for (uint32_t w = 0; w < 10; w++) {
        char item[16];
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", w ? ", " : "", 0x800A0000u + 4 * w);
        executed += item;
    }
    return "  {\n    \"schema\": \"psxzorvek overlay capture v3\",\n    \"load_addr\": \"0x800A0000\",\n"
           "    \"size\": 4100,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" +
           cap_base64(page_and_guard) + "\",\n    \"executed_pcs\": [" + executed +
           "],\n    \"dispatch_entry_pcs\": [],\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [], "
           "\"kseg1\": []},\n    \"function_entry_pcs\": [],\n    \"seeds\": []\n  }";
}

bool make_iso(const fs::path &root, const fs::path &iso) {
    const std::string r = root.string(), o = iso.string();
    const char *argv[] = {"/usr/bin/genisoimage", "-quiet", "-V", "OVERLAYS", "-o", o.c_str(), r.c_str(), nullptr};
    PsxProcessResult res{};
    char err[256];
    return psx_process_run(argv, 60000, nullptr, &res, err, sizeof err) == 1 && res.exit_code == 0;
}

}  // namespace

TEST(OverlayCaptureGuest, TwoLoadsThroughTheDmaLeaveHistoryAddendumAndStore) {
    PsxTempDir dir;
    std::string a = psx_test_read_file(ov_fixture("overlay_guest.bin"));
    ASSERT_GE(a.size(), 0x28u);
    a.resize(2048, '\0');
    std::string b = a;
    std::memcpy(&b[0], "\x01\x00\x02\x24", 4);   // addiu v0, zero, 1: the second answers one more
    fs::create_directories(dir.path() / "root");
    dir.write("root/OVA.BIN", a);
    dir.write("root/OVB.BIN", b);
    ASSERT_TRUE(make_iso(dir.path() / "root", dir.path() / "disc.iso")) << "genisoimage failed";
    fs::create_directories(cap_store(dir).parent_path());

    const PsxRunOutput r = psx_test_psxrun(
        PSXRUN_BIN, {"--exe", OVERLAY_DISC_EXE, "--disc", (dir.path() / "disc.iso").string(), "--frames", "3000",
                     "--overlay-captures", cap_store(dir).string(), "--ram", psx_test_ram_arg(0x800A0000u, kPage + 4)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first=05397fb1\nsecond=05397fb2\n"), std::string::npos) << r.out;
    const std::vector<uint8_t> ram = psx_test_ram_dump(r.out, 0x800A0000u, kPage + 4);
    ASSERT_EQ(ram.size(), kPage + 4);
    const std::string after(ram.begin(), ram.end());
    const std::string before = a + after.substr(2048);

    // The first overlay, preserved before the second landed: a history file of its page alone.
    const auto history = cap_history(dir);
    const std::string preserved = "[\n" + overlay_region(before) + "\n]\n";
    const auto lines = cap_addendum_lines(dir);
    ASSERT_GE(lines.size(), 2u);
    std::string compact;
    ASSERT_TRUE(overlay_capture_json_compact(preserved, &compact));
    EXPECT_NE(lines[0].find("\"sequence\":1,\"reason\":\"preserve-outgoing\","), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind("{\"schema\":\"psxzorvek overlay capture addendum v1\",", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].find("\"captures\":")), "\"captures\":" + compact + "}");
    bool found = false;
    for (const fs::path &h : history) found = found || psx_test_read_file(h) == preserved;
    EXPECT_TRUE(found) << "the preserved page's history file";

    // The store: the last snapshot, with the second overlay's page among its regions.
    const std::string store = psx_test_read_file(cap_store(dir));
    EXPECT_NE(store.find(overlay_region(after)), std::string::npos);
    EXPECT_NE(lines.back().find("\"reason\":\"shutdown-or-manual\""), std::string::npos) << lines.back();
    EXPECT_TRUE(cap_json_ok(store));
    for (const fs::path &h : history) EXPECT_TRUE(cap_json_ok(psx_test_read_file(h))) << h;
    for (const std::string &line : lines) EXPECT_TRUE(cap_json_ok(line)) << line.substr(0, 200);
}
