// The plug-in snapshot section: registrations and their refusals, the layout cookie and its
// legacy variants, a capture read back into its providers, captures whose sizes move, and a
// table of blobs built here byte by byte that validation and reading refuse without reaching
// any provider.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mod_runtime_fixture.h"
#include "psx_mod_snapshot.h"

using namespace PSXZorvekV4;

namespace {

// Two providers' state ("pkg-a": 4 bytes, "pkg-b": 6 bytes) and what their callbacks saw.
uint32_t s_a, s_b_size;
uint8_t s_b[6];
int s_reads, s_guard_validations, s_loaded_calls, s_size_calls;
int s_size_change_at;  // the size call from which "pkg-b" answers one byte more (0: never)

uint32_t a_size() { return 4; }
int a_write(uint8_t *p, uint32_t n) {
    std::memcpy(p, &s_a, n);
    return 1;
}
int four(const uint8_t *, uint32_t n) { return n == 4; }
void a_read(const uint8_t *p, uint32_t n) {
    std::memcpy(&s_a, p, n);
    s_reads++;
}
uint32_t b_size() { return s_b_size + (s_size_change_at && ++s_size_calls >= s_size_change_at ? 1 : 0); }
int b_write(uint8_t *p, uint32_t n) {
    std::memcpy(p, s_b, n < 6 ? n : 6);
    return 1;
}
int six(const uint8_t *, uint32_t n) { return n == 6; }
void b_read(const uint8_t *p, uint32_t n) {
    std::memcpy(s_b, p, n);
    s_reads++;
}
int guard_validate(const uint8_t *, uint32_t n) {
    s_guard_validations++;
    return n == 2;
}
void loaded(const uint8_t *, uint32_t) { s_loaded_calls++; }

const VAVUveSnapshotProvider kA = {11, a_size, a_write, four, a_read, nullptr};
const VAVUveSnapshotProvider kB = {12, b_size, b_write, six, b_read, nullptr};

struct Record {
    uint32_t layout;
    std::string name;
    std::string payload;
};

void put(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out += (char)(v >> (8 * i));
}

std::string blob(const std::vector<Record> &records, uint32_t version = 1, uint32_t reserved = 0, int count = -1) {
    std::string out = "MSNP";
    put(out, version);
    put(out, count < 0 ? (uint32_t)records.size() : (uint32_t)count);
    put(out, reserved);
    for (const Record &r : records) {
        put(out, r.layout);
        put(out, (uint32_t)r.name.size());
        put(out, (uint32_t)r.payload.size());
        out += r.name + r.payload;
    }
    return out;
}

const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// FNV-1a over each included entry's name, its zero byte and its layout, lowest byte first.
uint32_t cookie_of(const std::vector<std::pair<std::string, uint32_t>> &entries) {
    uint32_t h = 0x811C9DC5u;
    for (const auto &[name, layout] : entries) {
        for (size_t i = 0; i <= name.size(); i++) h = (h ^ (uint8_t)name.c_str()[i]) * 16777619u;
        for (int b = 0; b < 4; b++) h = (h ^ (uint8_t)(layout >> (8 * b))) * 16777619u;
    }
    return entries.empty() ? 0 : (h ? h : 1);
}

class ModSnapshot : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        s_a = 0xA1A2A3A4u;
        s_b_size = 6;
        std::memcpy(s_b, "bbbbbb", 6);
        s_reads = s_guard_validations = s_loaded_calls = s_size_calls = s_size_change_at = 0;
    }
    // The plan's packages are the active names.
    void activate(const std::vector<std::string> &packages) {
        ModResolution plan = mod_test_plan({});
        for (const std::string &id : packages) {
            auto p = std::make_shared<ModPackage>();
            p->id = id;
            plan.packages.push_back(p);
        }
        mod_runtime_install_plan_for_tests(plan, false);
    }
    void register_both() {
        ASSERT_EQ(psx_mod_register_snapshot_provider("pkg-b", &kB), 1);
        ASSERT_EQ(psx_mod_register_snapshot_provider("pkg-a", &kA), 1);
    }
    std::string capture() {
        uint8_t *out = nullptr;
        size_t n = 0;
        EXPECT_EQ(psx_mod_snapshot_capture(&out, &n), 1);
        std::string text(reinterpret_cast<const char *>(out), n);
        std::free(out);
        return text;
    }
};

TEST_F(ModSnapshot, AnEmptyRegistryOrInactivePackagesCaptureNothing) {
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t n = 7;
    EXPECT_EQ(psx_mod_snapshot_capture(&out, &n), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 1);
    EXPECT_EQ(psx_mod_snapshot_capture(nullptr, &n), 0);

    register_both();
    activate({"other"});
    EXPECT_EQ(capture(), "");
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    activate({"pkg-a"});
    mod_runtime_install_plan_for_tests(mod_runtime_plan(), true);
    EXPECT_EQ(capture(), "") << "a netplay view plan keeps no plug-in state";
}

TEST_F(ModSnapshot, ACaptureIsSortedByNameAndReadsBackIntoItsProviders) {
    register_both();
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("pkg-a", loaded), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("pkg-b", loaded), 1);
    activate({"pkg-a", "pkg-b"});
    const std::string taken = capture();
    EXPECT_EQ(taken, blob({{11, "pkg-a", std::string("\xA4\xA3\xA2\xA1", 4)}, {12, "pkg-b", "bbbbbb"}}));
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), cookie_of({{"pkg-a", 11}, {"pkg-b", 12}}));

    s_a = 0;
    std::memcpy(s_b, "xxxxxx", 6);
    ASSERT_EQ(psx_mod_snapshot_validate(bytes(taken), taken.size()), 1);
    EXPECT_EQ(psx_mod_snapshot_read(bytes(taken), taken.size()), 1);
    EXPECT_EQ(s_a, 0xA1A2A3A4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s_b), 6), "bbbbbb");
    psx_mod_snapshot_notify_loaded(bytes(taken), taken.size());
    EXPECT_EQ(s_loaded_calls, 1) << "two observers sharing one callback hear one load once";
    psx_mod_snapshot_notify_loaded(nullptr, 5);
    EXPECT_EQ(s_loaded_calls, 1);
}

TEST_F(ModSnapshot, ASizeThatMovesDuringOrAfterTheWriteFailsTheCapture) {
    register_both();
    activate({"pkg-a", "pkg-b"});
    for (int at : {2, 3}) {  // the write pass's size call, the check after the write
        SCOPED_TRACE(at);
        s_size_calls = 0;
        s_size_change_at = at;
        uint8_t *out = reinterpret_cast<uint8_t *>(1);
        size_t n = 7;
        EXPECT_EQ(psx_mod_snapshot_capture(&out, &n), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
}

TEST_F(ModSnapshot, MalformedBlobsAreRefusedAndReachNoProvider) {
    register_both();
    ASSERT_EQ(psx_mod_register_snapshot_provider("pkg-c", &kA), 1);  // registered, never active
    ASSERT_EQ(psx_mod_register_snapshot_guard("pkg-0-guard", nullptr, 5, guard_validate), 1);
    activate({"pkg-a", "pkg-b", "pkg-0-guard"});
    const Record a{11, "pkg-a", "AAAA"}, b{12, "pkg-b", "BBBBBB"};
    const std::string good = blob({a, b});
    std::string big = good;
    big.resize(16777217, '\0');
    struct Case {
        const char *what;
        std::string blob;
    };
    const Case cases[] = {
        {"count 0", blob({a, b}, 1, 0, 0)},
        {"version 2", blob({a, b}, 2)},
        {"reserved 1", blob({a, b}, 1, 1)},
        {"15 bytes", good.substr(0, 15)},
        {"16777217 bytes", big},
        {"a trailing byte", good + "x"},
        {"descending names", blob({b, a})},
        {"a name twice", blob({a, a, b})},
        {"an active provider missing", blob({a})},
        {"an inactive provider", blob({a, b, {11, "pkg-c", "CCCC"}})},
        {"an unregistered name", blob({a, b, {11, "pkg-d", "DDDD"}})},
        {"another layout", blob({{12, "pkg-a", "AAAA"}, b})},
        {"a payload past the end", good.substr(0, good.size() - 1)},
        {"a name past the end", blob({a, {12, "pkg-b", ""}}).substr(0, 16 + 12 + 5 + 4 + 12 + 2)},
        {"a name of 97 bytes", blob({a, b, {11, std::string(97, 'z'), ""}})},
        {"a payload its provider refuses", blob({{11, "pkg-a", "AAA"}, b})},
        {"a guard's payload it refuses", blob({{5, "pkg-0-guard", "g"}, a, b})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(psx_mod_snapshot_validate(bytes(c.blob), c.blob.size()), 0);
        if (std::string(c.what).find("refuses") == std::string::npos) {
            EXPECT_EQ(psx_mod_snapshot_read(bytes(c.blob), c.blob.size()), 0);
        }
        EXPECT_EQ(s_reads, 0);
    }
    EXPECT_EQ(psx_mod_snapshot_validate(nullptr, 16), 0);

    // A guard's record of its legacy layout is taken and validated, never read.
    const std::string legacy = blob({{5, "pkg-0-guard", "gg"}, a, b});
    s_guard_validations = 0;
    EXPECT_EQ(psx_mod_snapshot_validate(bytes(legacy), legacy.size()), 1);
    EXPECT_EQ(s_guard_validations, 1);
    EXPECT_EQ(psx_mod_snapshot_read(bytes(legacy), legacy.size()), 1);
    EXPECT_EQ(s_reads, 2) << "the two providers, not the guard";
}

TEST_F(ModSnapshot, LegacyGuardsWidenTheCookiesAStoredStateMayCarry) {
    ASSERT_EQ(psx_mod_register_snapshot_provider("pkg-a", &kA), 1);
    activate({"pkg-a"});
    const uint32_t current = cookie_of({{"pkg-a", 11}});
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(current), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(current + 1), 0);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 0) << "without legacy guards only the current cookie";

    ASSERT_EQ(psx_mod_register_snapshot_guard("old-x", nullptr, 3, guard_validate), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("old-y", nullptr, 4, guard_validate), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("plain", nullptr, 0, nullptr), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), current) << "guards stay out of the current cookie";
    const std::vector<uint32_t> variants = {current, cookie_of({{"old-x", 3}, {"pkg-a", 11}}),
                                            cookie_of({{"old-y", 4}, {"pkg-a", 11}}),
                                            cookie_of({{"old-x", 3}, {"old-y", 4}, {"pkg-a", 11}})};
    for (uint32_t v : variants) EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(v), 1) << std::hex << v;
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie_of({{"old-x", 3}})), 0);
}

TEST_F(ModSnapshot, RegistrationsRefuseBadNamesRecordsAndFullTables) {
    for (const std::string &name : {std::string(97, 'a'), std::string("Pkg"), std::string("a/b"), std::string(".a"),
                                    std::string("a."), std::string("")}) {
        EXPECT_EQ(psx_mod_register_snapshot_provider(name.c_str(), &kA), 0) << name;
        EXPECT_EQ(psx_mod_register_snapshot_loaded_observer(name.c_str(), loaded), 0) << name;
    }
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(96, 'a').c_str(), &kA), 1);
    VAVUveSnapshotProvider zero = kA;
    zero.layout = 0;
    EXPECT_EQ(psx_mod_register_snapshot_provider("zero", &zero), 0);
    VAVUveSnapshotProvider unread = kA;
    unread.read = nullptr;
    EXPECT_EQ(psx_mod_register_snapshot_provider("unread", &unread), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("none", nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("half", nullptr, 3, nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("half", nullptr, 0, guard_validate), 0);

    ASSERT_EQ(psx_mod_register_snapshot_provider("taken", &kA), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("taken", nullptr, 0, nullptr), 0) << "one name space for both kinds";
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(psx_mod_register_snapshot_guard(("legacy-" + std::to_string(i)).c_str(), nullptr, 9, guard_validate), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("legacy-8", nullptr, 9, guard_validate), 0) << "the 9th legacy guard";
    EXPECT_EQ(psx_mod_register_snapshot_guard("legacy-8", nullptr, 0, nullptr), 1);
    for (int i = 11; i < 64; i++) ASSERT_EQ(psx_mod_register_snapshot_provider(("p-" + std::to_string(i)).c_str(), &kA), 1);
    EXPECT_EQ(psx_mod_register_snapshot_provider("p-64", &kA), 0) << "the 65th entry";

    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("seen", loaded), 1);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("seen", loaded), 0);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("empty", nullptr), 0);
    for (int i = 1; i < 64; i++)
        ASSERT_EQ(psx_mod_register_snapshot_loaded_observer(("o-" + std::to_string(i)).c_str(), loaded), 1);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("o-64", loaded), 0) << "the 65th observer";
}

}  // namespace
