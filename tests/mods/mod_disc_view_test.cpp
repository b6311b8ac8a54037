// The mods' view of the disc as the image reader asks it: the plan's writes and overlays by
// sector kind and pass, the all-or-nothing guards of a sector and the end of the disc plan after
// a failed one, appended extents at the end of the image with their limits, appended audio
// tracks, and which disc the mods see.
#include <cstring>

#include "cd_sector_writer.h"
#include "disc_fixtures.h"
#include "fntrace.h"
#include "iso_reader.h"
#include "mod_disc_fixture.h"
#include "mod_runtime_disc.h"

using namespace PSXZorvekV4;

namespace {

constexpr uint32_t kLba = 5;

std::vector<uint8_t> user_bytes(uint8_t seed) {
    std::vector<uint8_t> u(2048);
    for (size_t i = 0; i < u.size(); i++) u[i] = (uint8_t)(seed + i * 7);
    return u;
}

// One sector of each kind at kLba: raw Mode 2 Form 1, Form 2, Mode 1, or cooked user data.
enum class Kind { form1, form2, mode1, cooked };
std::vector<uint8_t> sector_of(Kind kind, const std::vector<uint8_t> &user) {
    std::vector<uint8_t> s(kind == Kind::cooked ? 2048 : 2352);
    if (kind == Kind::form1) cd_test_write_mode2_form1(s.data(), kLba, user.data());
    if (kind == Kind::form2) cd_test_write_mode2_form1(s.data(), kLba, user.data(), 0x28);
    if (kind == Kind::mode1) cd_test_write_mode1(s.data(), kLba, user.data());
    if (kind == Kind::cooked) s = user;
    return s;
}

}  // namespace

// Raw writes land on every raw sector, user writes on the user area of a data sector (Mode 1 at
// 16 as well as Form 1 at 24) and on cooked reads; a Form 2 sector gets raw writes only, and the
// EDC and ECC stay as read.
TEST_F(ModDiscTest, PassesBySectorKind) {
    const std::vector<uint8_t> user = user_bytes(3);
    const uint64_t raw_at = (uint64_t)kLba * 2352 + 100, user_at = (uint64_t)kLba * 2048 + 10;
    struct Case {
        Kind kind;
        bool raw_applied;
        int user_offset;  // -1: no user pass
    } cases[] = {{Kind::form1, true, 24}, {Kind::form2, true, -1}, {Kind::mode1, true, 16}, {Kind::cooked, false, 0}};
    for (const Case &c : cases) {
        const std::vector<uint8_t> stock = sector_of(c.kind, user);
        ModResolution plan;
        plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_raw, raw_at, {(uint8_t)(stock.size() > 100 ? stock[100] : 0)}, {0xA1}));
        plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, user_at, {user[10]}, {0xB2}));
        install(plan);
        mod_runtime_enable_disc_patches();
        std::vector<uint8_t> s = stock;
        mod_runtime_patch_disc_sector(kLba, c.kind != Kind::cooked, s.data(), (uint32_t)s.size());
        std::vector<uint8_t> want = stock;
        if (c.raw_applied) want[100] = 0xA1;
        if (c.user_offset >= 0) want[(size_t)c.user_offset + 10] = 0xB2;
        EXPECT_EQ(s, want) << "kind " << (int)c.kind;
        EXPECT_FALSE(mod_disc_state().disc_plan_rejected);
    }
}

// Until the host enables the view the reader sees the plain image; the plan itself applies.
TEST_F(ModDiscTest, ReaderPatchesOnlyOnceEnabled) {
    const std::vector<uint8_t> user = user_bytes(9);
    ModResolution plan;
    plan.overlays.push_back(mod_disc_overlay(ModPatchTarget::disc_user, (uint64_t)kLba * 2048, {1, 2, 3}));
    install(plan);
    std::vector<uint8_t> s = user;
    mod_runtime_patch_disc_sector(kLba, 0, s.data(), 2048);
    EXPECT_EQ(s, user);
    patch_committed_disc_sector(kLba, 0, s.data(), 2048);
    EXPECT_EQ(s[2], 3);
}

// Overlays lay their bytes over every sector they touch; a write whose guard range leaves the
// buffer is neither checked nor applied.
TEST_F(ModDiscTest, OverlaysCrossSectorsWritesStayInside) {
    ModResolution plan;
    std::vector<uint8_t> payload(16);
    for (size_t i = 0; i < payload.size(); i++) payload[i] = (uint8_t)(0xC0 + i);
    plan.overlays.push_back(mod_disc_overlay(ModPatchTarget::disc_user, 6 * 2048 - 8, payload));
    plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, 7 * 2048 - 2, {9, 9, 9, 9}, {1, 1, 1, 1}));
    install(plan);
    std::vector<uint8_t> a(2048, 0), b(2048, 0), c(2048, 0);
    patch_committed_disc_sector(5, 0, a.data(), 2048);
    patch_committed_disc_sector(6, 0, b.data(), 2048);
    patch_committed_disc_sector(7, 0, c.data(), 2048);
    EXPECT_EQ(0, std::memcmp(a.data() + 2040, payload.data(), 8));
    EXPECT_EQ(0, std::memcmp(b.data(), payload.data() + 8, 8));
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(c, std::vector<uint8_t>(2048, 0));
    EXPECT_FALSE(mod_disc_state().disc_plan_rejected) << "the crossing write's guard was never checked";
}

// All guards of a sector are checked before its first write: the second failing leaves the first
// unapplied too, the line is printed once, and no later sector gets writes or overlays; appended
// extents still serve.
TEST_F(ModDiscTest, FailedGuardEndsTheDiscPlan) {
    ModResolution plan;
    plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, kLba * 2048 + 1, {0}, {0x11}));
    plan.writes.push_back(mod_disc_write(ModPatchTarget::disc_user, kLba * 2048 + 2, {0x77}, {0x22}));
    plan.overlays.push_back(mod_disc_overlay(ModPatchTarget::disc_user, 9 * 2048, {0x33}));
    const ModDiscImages img = mod_disc_make_images(dir.path(), {{"A.TXT", "a"}});
    ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
    mod_runtime_set_measured_disc_path(img.iso);
    install(plan, {{"ext", mod_disc_bodies(2, 0x40)}});
    uint32_t first = 0;
    activate([&] { ASSERT_EQ(psx_mod_append_disc_extent("ext", 0, 2, &first), 1); });
    mod_runtime_enable_disc_patches();

    std::vector<uint8_t> s(2048, 0);
    testing::internal::CaptureStderr();
    mod_runtime_patch_disc_sector(kLba, 0, s.data(), 2048);
    mod_runtime_patch_disc_sector(kLba, 0, s.data(), 2048);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, std::vector<uint8_t>(2048, 0));
    EXPECT_EQ(err, "psxzorvek: disc mod plan 5eed rejected at LBA 5+2 (expected-byte guard failed; disc overlay "
                   "disabled)\n");
    std::vector<uint8_t> later(2048, 0);
    mod_runtime_patch_disc_sector(9, 0, later.data(), 2048);
    EXPECT_EQ(later[0], 0);
    uint8_t ext[2048];
    ASSERT_EQ(mod_runtime_read_disc_extent(first + 1, 0, ext, sizeof ext), 1);
    EXPECT_EQ(ext[0], 0x41);
}

// Extents begin at the image's sector count and grow it; a raw read builds sync and header; the
// last sector may be LBA 449849, not one more; bodies whose subheader copies differ are refused.
TEST_F(ModDiscTest, AppendedExtents) {
    const ModDiscImages img = mod_disc_make_images(dir.path(), {{"A.TXT", "a"}});
    ASSERT_FALSE(img.iso.empty()) << "genisoimage missing";
    const uint32_t own = (uint32_t)(img.cooked.size() / 2048);
    // The image's sector count reaches 300000 through a long gap before a one-sector track.
    disc_write(dir.path(), "tail.bin", std::string(2352, '\0'));
    const uint32_t gap = 300000 - own - 1;
    char pregap[64];
    std::snprintf(pregap, sizeof pregap, "    PREGAP %02u:%02u:%02u\n", gap / 4500, gap / 75 % 60, gap % 75);
    const std::filesystem::path far = disc_write(
        dir.path(), "far.cue",
        "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\nFILE \"tail.bin\" BINARY\n"
        "  TRACK 02 AUDIO\n" + std::string(pregap) + "    INDEX 01 00:00:00\n");

    std::vector<uint8_t> bodies = mod_disc_bodies(3, 0x50);
    std::vector<uint8_t> torn = mod_disc_bodies(2, 0);
    torn[kDiscBodyBytes + 5] = 1;
    install({}, {{"ext", bodies}, {"torn", torn}, {"big", std::vector<uint8_t>((size_t)151 * kDiscBodyBytes)}});
    mod_runtime_enable_disc_patches();

    mod_runtime_set_measured_disc_path(img.iso);
    uint32_t first = 7;
    activate([&] {
        EXPECT_EQ(psx_mod_append_disc_extent("torn", 0, 2, &first), 0);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(psx_mod_append_disc_extent("ext", 1, 3, &first), 0) << "resource too short from offset 1";
        EXPECT_EQ(psx_mod_append_disc_extent("nope", 0, 1, &first), 0);
        ASSERT_EQ(psx_mod_append_disc_extent("ext", 0, 2, &first), 1);
        EXPECT_EQ(first, own);
        ASSERT_EQ(psx_mod_append_disc_extent("ext", 2 * kDiscBodyBytes, 1, &first), 1);
        EXPECT_EQ(first, own + 2);
    });
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &first), 0) << "outside activation";
    EXPECT_EQ(mod_runtime_disc_extent_start(), own);
    EXPECT_EQ(mod_runtime_disc_sector_count(own), own + 3);
    uint8_t cooked[2048];
    ASSERT_EQ(mod_runtime_read_disc_extent(own + 2, 0, cooked, sizeof cooked), 1);
    EXPECT_EQ(cooked[0], 0x52);
    EXPECT_EQ(mod_runtime_read_disc_extent(own + 3, 0, cooked, sizeof cooked), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(own, 1, cooked, sizeof cooked), 0) << "short raw buffer";

    mod_disc_clear_appended();
    mod_runtime_set_measured_disc_path(far);
    activate([&] { ASSERT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &first), 1); });
    ASSERT_EQ(first, 300000u);
    uint8_t raw[2352];
    ASSERT_EQ(mod_runtime_read_disc_extent(300000, 1, raw, sizeof raw), 1);
    const uint8_t head[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x66, 0x42, 0x00, 0x02};
    EXPECT_EQ(0, std::memcmp(raw, head, 16));
    EXPECT_EQ(0, std::memcmp(raw + 16, bodies.data(), kDiscBodyBytes));

    // The extent stretched (its bytes are never read here) so that 150 more end at LBA 449849.
    mod_disc_state().disc_extents.back().sector_count = 449850 - 150 - 300000;
    activate([&] {
        ASSERT_EQ(psx_mod_append_disc_extent("big", 0, 150, &first), 1);
        EXPECT_EQ(first + 150 - 1, 449849u);
        EXPECT_EQ(psx_mod_append_disc_extent("big", 0, 1, &first), 0);
    });
}

// An image of 99 tracks accepts no extent.
TEST_F(ModDiscTest, NinetyNineTrackImageTakesNoExtent) {
    std::string cue = "FILE \"t.bin\" BINARY\n";
    for (int n = 1; n <= 99; n++) {
        char t[96];
        std::snprintf(t, sizeof t, "  TRACK %02d %s\n    INDEX 01 00:00:%02d\n", n, n == 1 ? "MODE2/2352" : "AUDIO",
                      n - 1 < 75 ? n - 1 : 0);
        if (n > 75) std::snprintf(t, sizeof t, "  TRACK %02d AUDIO\n    INDEX 01 00:01:%02d\n", n, n - 76);
        cue += t;
    }
    disc_write(dir.path(), "t.bin", std::string((size_t)120 * 2352, '\0'));
    const std::filesystem::path image = disc_write(dir.path(), "t.cue", cue);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(image.string()));
    ASSERT_EQ(reader.TrackCount(), 99);
    mod_runtime_set_measured_disc_path(image);
    install({}, {{"ext", mod_disc_bodies(1, 0)}});
    uint32_t first = 0;
    activate([&] { EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &first), 0); });
    EXPECT_TRUE(mod_disc_state().disc_extents.empty());
}

// Appended audio tracks replace the disc's layout: a resource track plays its bytes, a disc track
// is remapped to the image; a bad source fails the whole call and keeps the list; disabled, every
// audio service answers 0.
TEST_F(ModDiscTest, AppendedAudioTracks) {
    const DiscSet &set = disc_set();
    ASSERT_FALSE(set.iso.empty()) << "genisoimage missing";
    mod_runtime_set_measured_disc_path(set.multi_cue);
    std::vector<uint8_t> pcm((size_t)10 * 2352);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (uint8_t)(i / 2352 + 1);
    install({}, {{"song", pcm}});
    uint32_t starts[2] = {}, counts[2] = {};
    const VAVUveCddaTrackSource good[2] = {{"song", 0, 10, 0}, {nullptr, 0, 0, 3}};
    const VAVUveCddaTrackSource bad[2] = {{nullptr, 0, 0, 2}, {"song", 0, 1, 2}};
    const VAVUveCddaTrackSource no_resource_count[1] = {{nullptr, 0, 5, 2}};
    const VAVUveCddaTrackSource data_track[1] = {{nullptr, 0, 0, 1}};
    uint32_t t3_length = 0;
    activate([&] {
        ASSERT_EQ(psx_mod_append_cdda_tracks(good, 2, starts, counts), 1);
        EXPECT_EQ(starts[1], 160u);
        t3_length = counts[1];
        EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 2, starts, counts), 0);
        EXPECT_EQ(starts[0], 0u);
        EXPECT_EQ(psx_mod_append_cdda_tracks(no_resource_count, 1, starts, counts), 0);
        EXPECT_EQ(psx_mod_append_cdda_tracks(data_track, 1, starts, counts), 0);
    });
    ASSERT_EQ(mod_disc_state().cdda_tracks.size(), 2u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0) << "disabled";
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 0u);
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
    EXPECT_EQ(mod_runtime_cdda_track_start(3), 160u);
    EXPECT_EQ(mod_runtime_cdda_track_start(4), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 160 + t3_length);
    uint8_t buf[2352];
    int32_t source = -1;
    ASSERT_EQ(mod_runtime_read_cdda_sector(153, buf, sizeof buf, &source), 1);
    EXPECT_EQ(buf[0], 4);
    ASSERT_EQ(mod_runtime_read_cdda_sector(165, buf, sizeof buf, &source), 2);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(set.multi_cue.string()));
    EXPECT_EQ((uint32_t)source, 165 - 160 + reader.TrackStartLBA(3));
    EXPECT_EQ(t3_length, reader.GetSectorCount() - reader.TrackStartLBA(3));
    EXPECT_EQ(mod_runtime_read_cdda_sector(149, buf, sizeof buf, &source), 0);
    EXPECT_EQ(mod_runtime_read_cdda_sector(153, buf, 2351, &source), 0);
}

// The 99th appended track is refused, and the list stays at 98.
TEST_F(ModDiscTest, NinetyNinthAudioTrackRefused) {
    install({}, {{"song", std::vector<uint8_t>(2352)}});
    std::vector<VAVUveCddaTrackSource> src(98, VAVUveCddaTrackSource{"song", 0, 1, 0});
    std::vector<uint32_t> starts(98), counts(98);
    activate([&] {
        ASSERT_EQ(psx_mod_append_cdda_tracks(src.data(), 98, starts.data(), counts.data()), 1);
        EXPECT_EQ(psx_mod_append_cdda_tracks(src.data(), 1, starts.data(), counts.data()), 0);
    });
    EXPECT_EQ(mod_disc_state().cdda_tracks.size(), 98u);
    EXPECT_EQ(starts[97], 150u + 97);
}

// The mods see the derived disc where the host mounts the player's own, the host's disc
// otherwise, and without a resolver the derived disc or the player's.
TEST_F(ModDiscTest, MountedDiscAsModsSeeIt) {
    const std::filesystem::path player = dir.write("player.bin", "p"), other = dir.write("other.bin", "o");
    static std::string s_answer;
    mod_runtime_set_measured_disc_path(player);
    EXPECT_EQ(mounted_disc_path(), player);
    mod_runtime_effective_disc_path() = dir.path() / "derived.bin";
    EXPECT_EQ(mounted_disc_path(), dir.path() / "derived.bin");
    mod_runtime_set_mounted_disc_resolver([] { return s_answer.c_str(); }, [] { return 2; });
    s_answer = (dir.path() / "." / "player.bin").string();
    EXPECT_EQ(mounted_disc_path(), dir.path() / "derived.bin");
    s_answer = other.string();
    EXPECT_EQ(mounted_disc_path(), other);
    s_answer.clear();
    EXPECT_TRUE(mounted_disc_path().empty());
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
}

// A disc-change provider is taken only from an activation callback of an active plan, and
// answers only once the game has started.
TEST_F(ModDiscTest, DiscRequestProvider) {
    static int s_calls;
    s_calls = 0;
    auto provider = [](int32_t *disc) {
        s_calls++;
        *disc = 2;
        return 1;
    };
    install({});
    int32_t disc = 9;
    psx_mod_set_disc_request_provider(provider);
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "registered outside activation";
    EXPECT_EQ(disc, 0);
    activate([&] { psx_mod_set_disc_request_provider(provider); });
    fntrace_set_game_started(0);
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "before the game started";
    fntrace_set_game_started(1);
    EXPECT_EQ(mod_runtime_disc_request(&disc), 1);
    EXPECT_EQ(disc, 2);
    EXPECT_EQ(s_calls, 1);
    install({});
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "a new plan forgets the provider";
    fntrace_set_game_started(0);
}
