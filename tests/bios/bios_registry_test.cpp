// The back-end registry, activation, dispatch and the known-image table.
#include <gtest/gtest.h>

#include <cstring>

#include "bios_hle.h"
#include "cpu_state.h"
#include "psx_bios_backend.h"

namespace {

// A plain dispatch adds 1 and a call adds 100, so one total shows how often each ran: 101 means
// one of each.
int s_dispatched = 0;
void count_dispatch(CPUState *, uint32_t) { s_dispatched++; }
void count_call(CPUState *, uint32_t, uint32_t) { s_dispatched += 100; }

// The values are positional, so their order has to follow the fields of PsxBiosImage. Only the id,
// the bundled flag and the CRC differ between the test images.
PsxBiosImage image(const char *id, int bundled, uint32_t crc) {
    return PsxBiosImage{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 524288, crc, 7, "", id, bundled};
}

// Eight images fill the registry, "I" serves as the one too many, and "J" is the only bundled one.
// The array is not const because the activation test gives the first image an anchor for a while.
PsxBiosImage s_images[10] = {image("A", 0, 1), image("B", 0, 2), image("C", 0, 3), image("D", 0, 4),
                             image("E", 0, 5), image("F", 0, 6), image("G", 0, 7), image("H", 0, 8),
                             image("I", 0, 9), image("J", 1, 10)};
const PsxKernelBody kBodies[2] = {{0x500, 0x500, 0x520}, {0x600, 0x600, 0x640}};
const PsxKernelPatchRange kRanges[1] = {{0x510, 0x514}};
PsxBiosBackend s_backends[10];
// Passed with a count of 0 it means an empty registry. A null pointer means something else: the
// built-in list.
const PsxBiosBackend *const s_empty[1] = {nullptr};

// Asked from this file's static initialiser, which runs before the library's own.
const PsxBiosBackend *const s_bundled_at_static_init = psx_bios_bundled();

class BiosRegistry : public ::testing::Test {
protected:
    // The back ends are rebuilt for each test, so changes to them do not carry over. Only the last
    // one gets kernel tables, which lets the activation test tell its tables from the null ones of
    // the back end active before it.
    void SetUp() override {
        for (int i = 0; i < 10; i++)
            s_backends[i] = PsxBiosBackend{&s_images[i], count_dispatch, count_call, nullptr, 0, nullptr, 0};
        s_backends[9].kernel_bodies = kBodies;
        s_backends[9].kernel_body_count = 2;
        s_backends[9].kernel_patch_ranges = kRanges;
        s_backends[9].kernel_patch_range_count = 1;
        s_dispatched = 0;
    }
    // The registry keeps pointers to this file's objects, so the built-in list is put back after
    // each test.
    void TearDown() override { psx_bios_registry_test_reset(nullptr, 0); }
};

// The pointer was taken before main ran. A registry filled only by its own static initialiser
// could still have been empty then and would have given null.
TEST_F(BiosRegistry, CallsBeforeStaticInitialisationSeeTheBuiltInList) {
    EXPECT_EQ(s_bundled_at_static_init, &OpenBIOS_psx_bios_backend);
}

// The built-in entry can be found and is the bundled one, yet it is neither selectable nor usable:
// being registered does not mean that it can run. Ids are matched with case, so "openbios" finds
// nothing.
TEST_F(BiosRegistry, BuiltInOpenBiosIsSeededButNotUsable) {
    psx_bios_registry_test_reset(nullptr, 0);
    ASSERT_EQ(psx_bios_registry_seeded_count(), 1u);
    const PsxBiosBackend *ob = psx_bios_find("OPENBIOS");
    ASSERT_EQ(ob, &OpenBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("openbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), ob);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(ob->image->size, 524288u);
    EXPECT_EQ(ob->image->kbless_ram_lo, 0x500u);
    EXPECT_EQ(ob->image->kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(ob->image->kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(ob->image->shell_entry_phys, 0x30000u);
    EXPECT_EQ(ob->image->deliver_event_ret, 0u);
    EXPECT_EQ(psx_bios_backend_usable(ob), 0) << "no translated kernel and no ROM in this build";
}

TEST_F(BiosRegistry, EmptyBuiltInList) {
    psx_bios_registry_test_reset(s_empty, 0);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 0u);
    EXPECT_EQ(psx_bios_bundled(), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

// Nulls are dropped while the list is copied, so the two real entries land in slots 0 and 1. The
// bundled back end is chosen by its flag and not by its position, which is why slot 1 wins here.
TEST_F(BiosRegistry, NullEntriesLeaveNoGaps) {
    const PsxBiosBackend *list[5] = {nullptr, &s_backends[0], nullptr, &s_backends[9], nullptr};
    psx_bios_registry_test_reset(list, 5);
    ASSERT_EQ(psx_bios_registry_seeded_count(), 2u);
    EXPECT_EQ(psx_bios_registry[0], &s_backends[0]);
    EXPECT_EQ(psx_bios_registry[1], &s_backends[9]);
    EXPECT_EQ(psx_bios_bundled(), &s_backends[9]);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
}

// Registering the same pointer again succeeds without using a slot. That check comes before the
// capacity check: with eight entries a ninth back end gets 0, but a repeat of the fourth still
// gets 1.
TEST_F(BiosRegistry, RegisterRefusesNullDuplicatesOnceAndStopsAtEight) {
    psx_bios_registry_test_reset(s_empty, 0);
    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    EXPECT_EQ(psx_bios_register(&s_backends[0]), 1);
    EXPECT_EQ(psx_bios_register(&s_backends[0]), 1);
    EXPECT_EQ(psx_bios_registry_count, 1u);
    for (int i = 1; i < 8; i++) EXPECT_EQ(psx_bios_register(&s_backends[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_count, 8u);
    EXPECT_EQ(psx_bios_register(&s_backends[8]), 0) << "ninth";
    EXPECT_EQ(psx_bios_registry_count, 8u);
    EXPECT_EQ(psx_bios_register(&s_backends[3]), 1) << "already registered";
    EXPECT_EQ(psx_bios_find("D"), &s_backends[3]);
    EXPECT_EQ(psx_bios_find("I"), nullptr);
}

TEST_F(BiosRegistry, ActivationCopiesDescriptorAndTablesAndTurnsShortcutsOff) {
    psx_bios_registry_test_reset(s_empty, 0);
    CPUState cpu{};
    // With no active back end both dispatch calls must return quietly and leave the counter at 0.
    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80010000u, 0x80020000u);
    EXPECT_EQ(s_dispatched, 0) << "no active back end: nothing runs";

    // A null back end or one without an image is refused, and the active pointer stays null.
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    EXPECT_EQ(psx_bios_active, nullptr);

    // Call emulation needs an anchor, and the shared image has none by default. It is set here so
    // that the hook really gets installed, and cleared at the end because s_images outlives the
    // test.
    s_images[0].deliver_event_ret = 0xBFC00400;
    ASSERT_EQ(psx_bios_activate(&s_backends[0]), 1);
    psx_bios_hle_configure(1, 1);
    ASSERT_NE(g_psx_bios_hle_hook, nullptr);
    // Switching back ends has to clear the hook and both shortcuts, since the hook was set up for
    // the previous image and its anchor address.
    ASSERT_EQ(psx_bios_activate(&s_backends[9]), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    // The descriptor is compared by content because activation copies it, while the kernel tables
    // below are compared by address: they are borrowed, so they must live as long as the back end
    // is active.
    EXPECT_EQ(std::memcmp(&psx_bios_image, &s_images[9], sizeof psx_bios_image), 0);
    EXPECT_EQ(psx_kernel_tables()->bodies, kBodies);
    EXPECT_EQ(psx_kernel_tables()->body_count, 2u);
    EXPECT_EQ(psx_kernel_tables()->patch_ranges, kRanges);
    EXPECT_EQ(psx_kernel_tables()->patch_range_count, 1u);

    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80010000u, 0x80020000u);
    EXPECT_EQ(s_dispatched, 101);
    s_images[0].deliver_event_ret = 0;
}

// A null id means that the pair must not match.
struct KnownCase {
    uint32_t crc, size;
    const char *id;
};

// The first CRC appears again with one byte more and with half the size, and both must fail: a
// matching CRC alone does not identify an image.
TEST(BiosKnownImages, MatchNeedsSizeAndCrc) {
    const KnownCase cases[] = {
        {0x37157331u, 524288, "SCPH1001"}, {0xFF3EEB8Cu, 524288, "SCPH5500"}, {0x8D8CB7E4u, 524288, "SCPH5501"},
        {0xD786F0B9u, 524288, "SCPH5552"}, {0x37157331u, 524289, nullptr},   {0x37157331u, 262144, nullptr},
        {0x12345678u, 524288, nullptr},
    };
    for (const KnownCase &c : cases) {
        const PsxKnownBiosImage *k = psx_bios_known_image(c.crc, c.size);
        if (!c.id) {
            EXPECT_EQ(k, nullptr) << std::hex << c.crc << " " << std::dec << c.size;
            continue;
        }
        ASSERT_NE(k, nullptr) << c.id;
        EXPECT_STREQ(k->id, c.id);
    }
}

}  // namespace
