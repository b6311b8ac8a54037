/*
 * Keeps the list of BIOS back ends and the one in use. The list fills itself from the built-in
 * table on first use, before main at the latest; later registrations are appended, and lookups
 * walk it in order. Activation copies a back end's settings into shared globals and does not
 * require registration. Only pointers are stored, so a registered back end must stay in place for
 * as long as it is listed.
 */
#include "psx_bios_backend.h"

#include <cstring>

#include "bios_hle.h"

extern "C" {

const PsxKnownBiosImage psx_known_bios_images[PSX_BIOS_KNOWN_COUNT] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, PSX_BIOS_RETAIL_SIZE},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, PSX_BIOS_RETAIL_SIZE},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, PSX_BIOS_RETAIL_SIZE},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, PSX_BIOS_RETAIL_SIZE},
};

// Entries below the count are non-null. The lookups read each entry's image unchecked, so built-in
// entries must have one; psx_bios_register tests this for the others.
const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
uint32_t psx_bios_registry_count = 0;

const PsxBiosBackend *psx_bios_active = nullptr;

}  // extern "C"

namespace {

// Constant-initialised, so it already holds false when another file's static initialiser gets here
// first.
bool s_registry_seeded = false;
// A test's replacement for the built-in list; null: the built-in list. Both are read when
// seeding, never copied at initialisation, so that a call from another file's static
// initialiser still sees the built-in back ends.
const PsxBiosBackend *const *s_test_builtin = nullptr;
uint32_t s_test_builtin_count = 0;

void seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    const PsxBiosBackend *const *list = s_test_builtin ? s_test_builtin : psx_bios_builtin_registry;
    uint32_t count = s_test_builtin ? s_test_builtin_count : psx_bios_builtin_registry_count;
    uint32_t n = 0;
    // Null entries are skipped and the rest close up: {A, null, B} becomes A, B with a count of 2.
    for (uint32_t i = 0; i < count && i < PSX_BIOS_REGISTRY_MAX; i++)
        if (list[i]) psx_bios_registry[n++] = list[i];
    psx_bios_registry_count = n;
}

// Seeds at program start, before main.
struct RegistrySeeder {
    RegistrySeeder() { seed(); }
} s_seeder;

}  // namespace

extern "C" {

int psx_bios_register(const PsxBiosBackend *b) {
    // Seeding must come first: done later, it would overwrite the new entry from index 0 on.
    seed();
    if (!b || !b->image) return 0;
    // Registering the same pointer again succeeds without a second entry, even when the list is
    // full.
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == b) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = b;
    return 1;
}

// Counts what is listed now, including back ends registered after seeding.
uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend *psx_bios_find(const char *image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const char *id = psx_bios_registry[i]->image->image_id;
        // A back end without an id is passed over, so it can be listed but not found by name.
        if (id && std::strcmp(id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend *psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// Returns 0 and leaves the active back end alone when b or its image is null.
int psx_bios_activate(const PsxBiosBackend *b) {
    if (!b || !b->image) return 0;
    psx_bios_active = b;
    // A copy: later changes to the back end's own image do not show in the global.
    psx_bios_image = *b->image;
    const PsxKernelTables kernel = {b->kernel_bodies, b->kernel_body_count, b->kernel_patch_ranges,
                                    b->kernel_patch_range_count};
    psx_kernel_tables_set(&kernel);
    psx_dispatch_set_slots(b->dispatch, b->dispatch_call);
    psx_bios_hle_configure(0, 0);
    return 1;
}

// Activation asks only for an image, so this is the stricter test: both dispatch functions must be
// set, and a size or CRC of 0 marks an image that is not filled in.
int psx_bios_backend_usable(const PsxBiosBackend *b) {
    return b && b->image && b->dispatch && b->dispatch_call && b->image->size != 0 && b->image->crc32 != 0;
}

const PsxKnownBiosImage *psx_bios_known_image(uint32_t crc, uint32_t size) {
    if (size != PSX_BIOS_RETAIL_SIZE) return nullptr;
    for (const PsxKnownBiosImage &k : psx_known_bios_images)
        if (k.crc32 == crc && k.size == size) return &k;
    return nullptr;
}

}  // extern "C"

// Returns the registry and the active state to their start, then seeds from the given list; null
// brings back the built-in one. The seeded flag has to be cleared before the call to seed, which
// would otherwise return at once.
void psx_bios_registry_test_reset(const PsxBiosBackend *const *builtin, uint32_t count) {
    s_test_builtin = builtin;
    s_test_builtin_count = builtin ? count : 0;
    s_registry_seeded = false;
    std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
    psx_bios_registry_count = 0;
    psx_bios_active = nullptr;
    psx_dispatch_set_slots(nullptr, nullptr);
    psx_bios_image = PsxBiosImage{};
    psx_kernel_tables_set(nullptr);
    seed();
}
