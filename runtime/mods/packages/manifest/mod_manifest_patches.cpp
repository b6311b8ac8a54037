// The manifest's [[patch]] tables: guarded byte replacements in the main executable or on the
// disc, with the limits that keep each one inside the guest address space or one disc sector.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

// Builds one ModPatch per patch table and appends it to the package in manifest order. read_patch
// reads the owning feature, the target and the guard first, because read_patch_form relies on
// them, and then tests the placement and reads the conditions. The length tested by
// check_placement is that of the guard, which the forms have been held to by then. Features and
// options must already be in the package, since both the forms and the conditions look them up.
constexpr uint64_t kGuestAddressSpace = uint64_t(1) << 32;  // also the number of sectors a runtime index holds
constexpr uint64_t kRawSectorBytes = 2352;
constexpr uint64_t kUserSectorBytes = 2048;

void read_target(const toml::value &entry, ModPatch &patch) {
    const std::string target = required_string(entry, "target");
    if (target == "main_exe") patch.target = ModPatchTarget::main_exe;
    else if (target == "disc_raw" || target == "disc") patch.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user") patch.target = ModPatchTarget::disc_user;
    else manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    if (patch.target == ModPatchTarget::main_exe) {
        // An executable patch is placed by address and a disc patch by offset, so the target must
        // be known before the position can be read.
        patch.address_or_offset = required_integer(entry, "address");
        if (patch.address_or_offset < 0) manifest_fail("patch address is negative");
    } else {
        patch.address_or_offset = required_integer(entry, "offset");
        if (patch.address_or_offset < 0) manifest_fail("patch offset is negative");
    }
}

void check_placement(const ModPatch &patch) {
    // read_target has refused negative positions, so the cast keeps the value.
    const uint64_t at = (uint64_t)patch.address_or_offset;
    const uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The end may equal the limit: 4 bytes at 0xFFFFFFFC end exactly there and pass, 5 bytes
        // do not. Testing the start first keeps the sum far from wrapping.
        if (at >= kGuestAddressSpace || at + length > kGuestAddressSpace)
            manifest_fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorBytes : kUserSectorBytes;
    // For disc_user, offset 4090 lies at byte 2042 of its sector, so 6 bytes end at 2048 and pass,
    // while 7 would run into the next sector.
    if (at % sector + length > sector) manifest_fail("disc patch may not cross a sector boundary");
    if (at / sector >= kGuestAddressSpace) manifest_fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const ManifestRead &read, const toml::value &entry, ModPatch &patch) {
    require_format_version(read, ManifestGate::when_integer);
    const toml::value &when = toml::find(entry, "when_integer");
    refuse_unknown_keys(when, {"option", "op", "value"}, "when_integer");
    patch.has_when_integer = true;
    patch.when_integer_option = required_string(when, "option");
    if (!parse_integer_predicate_op(required_string(when, "op"), patch.when_integer_op))
        manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required_integer(when, "value");
    const ModOption *o = find_option(read.package, patch.feature, patch.when_integer_option);
    if (!o || o->type != kModOptionInteger) manifest_fail("when_integer must reference a same-feature integer option");
    const int64_t value = patch.when_integer_value;
    // The bounds are inclusive. This test must precede the step test below, which needs a value
    // not below the minimum.
    if (value < o->min || value > o->max) manifest_fail("when_integer value is outside option bounds");
    const bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // With minimum -10 and step 5, the value 0 lies 10 above the minimum and can be selected,
    // while 2 lies 12 above and cannot. The subtraction is unsigned because the distance between
    // two 64-bit bounds may exceed the signed range. The ordering operators skip this test, as a
    // limit between two selectable values still divides them.
    if (equality && ((uint64_t)value - (uint64_t)o->min) % (uint64_t)o->step != 0)
        manifest_fail("when_integer equality value is not selectable");
}

ModPatch read_patch(const ManifestRead &read, const toml::value &entry, int64_t index) {
    const ModPackage &p = read.package;
    ModPatch patch;
    patch.feature = entry_feature(read, entry);
    if (!find_feature(p, patch.feature)) manifest_fail("patch references unknown feature");
    read_target(entry, patch);
    if (!parse_hex_bytes(required_string(entry, "expected"), patch.expected) || patch.expected.empty())
        manifest_fail("patch expected must be non-empty hex");
    read_patch_form(read, entry, patch);
    check_placement(patch);
    // The default is the entry's position, and an explicit order elsewhere does not shift it: if
    // the second of three entries sets 10, the orders are 0, 10 and 2.
    patch.order = lenient_integer(entry, "order", index);
    read_conditions(entry, p.options, patch.feature, patch.conditions, "patch");
    // The full set of conditions stays in the patch; this also fills the single-condition fields,
    // so it has to follow read_conditions.
    copy_first_condition(patch.conditions, patch.when_option, patch.when_value);
    if (manifest_key(entry, "when_integer")) read_when_integer(read, entry, patch);
    return patch;
}

}  // namespace

void read_patches(ManifestRead &read) {
    int64_t index = 0;
    // The index advances for each entry, whether or not that entry gives its own order.
    for (const toml::value &entry : manifest_entries(read.doc, "patch"))
        read.package.patches.push_back(read_patch(read, entry, index++));
}

}  // namespace PSXZorvekV4
