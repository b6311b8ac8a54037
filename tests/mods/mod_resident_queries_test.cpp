// What plug-ins read of resident packs, on packs made in memory: sector lookups, the event ring
// with its copied op texts and the events JSON (read back by Python's json.tool), and the digest
// check of guest memory ranges on a booted machine.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "mod_resident_pack.h"
#include "mod_runtime_fixture.h"
#include "psx_machine.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

// Files at these LBAs with these whole-sector sizes, each byte its file's index.
PSXResidentPack pack_of(std::vector<std::pair<uint32_t, uint32_t>> files) {
    PSXResidentPack pack;
    pack.blobs_separate = true;
    PSXResidentSink sink{&pack, {}, (uint32_t)files.size(), {}};
    for (size_t i = 0; i < files.size(); i++) {
        std::vector<uint8_t> bytes(files[i].second, (uint8_t)i);
        const uint32_t blob = resident_add_blob(sink, bytes.data(), (uint32_t)bytes.size(), nullptr, nullptr);
        pack.files.push_back({files[i].first, files[i].second, files[i].second, 1, blob});
    }
    resident_index_lba(pack);
    return pack;
}

std::string events_json(uint64_t lo, uint64_t hi, uint32_t max) {
    std::vector<char> buf(8 << 20);
    if (!psx_resident_events_json(buf.data(), (uint32_t)buf.size(), lo, hi, max)) return "<too large>";
    return buf.data();
}

// The "seq" numbers of the entries, in order.
std::vector<uint64_t> seqs(const std::string &json) {
    std::vector<uint64_t> out;
    for (size_t at = json.find("\"seq\":"); at != std::string::npos; at = json.find("\"seq\":", at + 1))
        out.push_back(std::strtoull(json.c_str() + at + 6, nullptr, 10));
    return out;
}

uint64_t total_events() {
    const std::string json = events_json(0, 0, 0);
    return std::strtoull(json.c_str() + std::strlen("{\"total\":"), nullptr, 10);
}

}  // namespace

// The file holding a sector and the read's end inside it; none below every file or past one.
TEST(ResidentQueries, FindLba) {
    const PSXResidentPack pack = pack_of({{100, 4096}, {20, 2048}, {102, 2048}});
    struct Case {
        uint32_t lba, count;
        int file;        // -1: none
        uint32_t offset;
    } cases[] = {{20, 2048, 1, 0},   {101, 2048, 0, 2048}, {101, 2049, -1, 0}, {19, 1, -1, 0},
                 {100, 4096, 0, 0},  {102, 2048, 2, 0},    {103, 0, 2, 2048},  {104, 0, -1, 0},
                 {21, 0, 1, 2048},   {50, 1, -1, 0},       {0xFFFFFFFFu, 0, -1, 0}};
    for (const Case &c : cases) {
        uint32_t file = 77;
        const uint8_t *p = psx_resident_find_lba(&pack, c.lba, c.count, &file);
        if (c.file < 0) {
            EXPECT_EQ(p, nullptr) << c.lba << "+" << c.count;
            EXPECT_EQ(file, 77u);
            continue;
        }
        ASSERT_NE(p, nullptr) << c.lba << "+" << c.count;
        EXPECT_EQ(file, (uint32_t)c.file) << c.lba;
        EXPECT_EQ(p, psx_resident_file(&pack, file, nullptr, nullptr) + c.offset) << c.lba;
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, 20, 1, nullptr), nullptr);
    const PSXResidentPack empty;
    EXPECT_EQ(psx_resident_find_lba(&empty, 0, 0, nullptr), nullptr);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);
    EXPECT_EQ(psx_resident_derived(&pack, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// The ring keeps the newest 8192 events with copied op texts; the frame filter and the maximum
// keep the newest entries, written oldest first; the JSON parses.
TEST(ResidentQueries, EventRing) {
    const uint64_t start = total_events();
    const uint64_t frame = 0x7000000000ull + start;
    psx_frame_count_set(frame);
    for (int i = 0; i < 8193; i++) {
        char op[80];
        std::snprintf(op, sizeof op, "read-%d-%s", i, std::string(70, 'x').c_str());   // cut at 63 bytes
        EXPECT_EQ(psx_resident_record(op, i - 1, (uint32_t)i, 2048, (uint32_t)i % 2), (uint32_t)i % 2);
        std::memset(op, '#', sizeof op - 1);   // the ring holds its own copy
    }
    std::string json = events_json(0, ~0ull, 8192);
    const uint64_t total = start + 8193;
    EXPECT_EQ(json.rfind("{\"total\":" + std::to_string(total) + ",\"capacity\":8192,\"entries\":[{\"seq\":" +
                             std::to_string(total - 8192) + ",",
                         0),
              0u)
        << json.substr(0, 200);
    char want[200];
    std::snprintf(want, sizeof want, "{\"seq\":%llu,\"frame\":%llu,", (unsigned long long)(total - 1),
                  (unsigned long long)frame);
    const size_t last = json.rfind(want);
    ASSERT_NE(last, std::string::npos);
    const std::string op = std::string("read-8192-") + std::string(53, 'x');
    EXPECT_NE(json.find("\"op\":\"" + op + "\",\"file\":8191,\"lba\":8192,\"bytes\":2048,\"served\":0}]}", last),
              std::string::npos)
        << json.substr(last);
    if (start == 0) {
        EXPECT_NE(json.find("\"entries\":[{\"seq\":1,"), std::string::npos);
    }
    PsxTempDir dir;
    const std::filesystem::path file = dir.write("events.json", json);
    EXPECT_EQ(std::system(("python3 -m json.tool " + file.string() + " >/dev/null").c_str()), 0);

    psx_frame_count_set(frame + 10);
    psx_resident_record("", -5, 1, 2, 7);
    psx_resident_record("second", 0, 0, 0, 0);
    psx_resident_record(nullptr, 0, 0, 0, 0);
    psx_frame_count_set(frame + 11);
    psx_resident_record("later", 0, 0, 0, 0);
    json = events_json(frame + 10, frame + 10, 2);
    EXPECT_EQ(seqs(json), (std::vector<uint64_t>{total + 1, total + 2})) << json;
    EXPECT_LT(json.find("\"op\":\"second\""), json.find("\"op\":\"?\"")) << json;
    json = events_json(frame + 10, frame + 10, 8);
    EXPECT_EQ(seqs(json), (std::vector<uint64_t>{total, total + 1, total + 2})) << json;
    EXPECT_NE(json.find("\"op\":\"?\",\"file\":-5,\"lba\":1,\"bytes\":2,\"served\":1}"), std::string::npos) << json;
    EXPECT_EQ(events_json(frame + 10, frame + 10, 0),
              "{\"total\":" + std::to_string(total + 4) + ",\"capacity\":8192,\"entries\":[]}");
    char small[8];
    EXPECT_EQ(psx_resident_events_json(small, sizeof small, 0, ~0ull, 1), 0);
    psx_frame_count_set(0);
}

class ResidentGuest : public ModRuntimeTest {};

// The digest of the ranges' bytes in order; a range whose end lies below its start, no range and
// upper-case digits answer 0.
TEST_F(ResidentGuest, RangesMatch) {
    const char *abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";   // SHA-256 of "abc"
    psx_mod_write_byte(0x80030000u, 'a');
    psx_mod_write_byte(0x80030001u, 'b');
    psx_mod_write_byte(0x80040000u, 'c');
    const PSXResidentGuestRange split[] = {{0x80030000u, 0x80030002u}, {0x80050000u, 0x80050000u},
                                           {0x80040000u, 0x80040001u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 3, abc), 1);
    std::string upper = abc;
    for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 3, upper.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 2, abc), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(split, 0, abc), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, abc), 0);
    const PSXResidentGuestRange backwards[] = {{0x80030002u, 0x80030000u}, {0x80030000u, 0x80030003u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 2, abc), 0);
}
