// The three forms of a [[patch]]: a literal replacement, a value taken from an integer option
// (replace_from), or sparse fields, each literal or taken from an option. Positions inside the
// guard are non-negative 64-bit numbers; sums with widths are taken unsigned, so none wraps.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

// Reads what a patch writes and proves that it stays inside the guard, the expected bytes already
// stored in the patch. read_patch_form picks the one form present and passes control to its
// reader; the two option-driven forms share the option lookup, the width test and the LUI/ORI
// test. Option values are not fixed here: the whole range of the option is tested against the
// encoding, so that a later choice of the player cannot fail to fit. The package's options and the
// patch's feature, target, address and guard must be in place first.
constexpr uint32_t kMipsOpLui = 0x0F;
constexpr uint32_t kMipsOpOri = 0x0D;

// Builds a little-endian word: the bytes 34 12 08 3C give 0x3C081234. There is no bounds check
// here, so the caller must know that four bytes follow the position.
uint32_t guard_word(const std::vector<uint8_t> &guard, uint64_t at) {
    return (uint32_t)guard[at] | (uint32_t)guard[at + 1] << 8 | (uint32_t)guard[at + 2] << 16 |
           (uint32_t)guard[at + 3] << 24;
}

// The 8 guard bytes at `at` are "lui rN, hi" then "ori rN, rN, lo" with N not 0: the pair whose
// two immediates a typed MIPS value replaces.
bool linked_lui_ori(const std::vector<uint8_t> &guard, uint64_t at) {
    // This test cannot be left to fits_guard, since a sparse typed field is checked here before
    // its width is compared with the guard.
    if (at + 8 > guard.size()) return false;
    const uint32_t lui = guard_word(guard, at);
    const uint32_t ori = guard_word(guard, at + 4);
    // Bits 16 to 20 name the register that LUI loads. For 0x3C081234 that is register 8, and the
    // top six bits give 0x0F, the LUI opcode.
    const uint32_t reg = lui >> 16 & 31;
    // ORI must read and write the register LUI loaded, or the two halves would not form one value.
    // 0x3C081234 followed by 0x35085678 passes with register 8 in all three places. Register 0 is
    // refused because on MIPS it stays zero whatever is written to it.
    return lui >> 26 == kMipsOpLui && (lui >> 21 & 31) == 0 && reg != 0 && ori >> 26 == kMipsOpOri &&
           (ori >> 21 & 31) == reg && (ori >> 16 & 31) == reg;
}

bool fits_guard(int64_t offset, uint64_t width, const std::vector<uint8_t> &guard) {
    // The offset must be known to be non-negative: -1 would turn into the largest unsigned number,
    // and adding a width of 4 would wrap to 3 and pass. With a guard of 8 bytes, offset 6 takes a
    // width of 2 but not of 4.
    return (uint64_t)offset + width <= guard.size();
}

const ModOption *same_feature_integer_option(const ModPackage &p, const std::string &feature,
                                             const std::string &option) {
    const ModOption *o = find_option(p, feature, option);
    // An unknown option and one of another type both give null, so callers report them with one
    // message.
    return o && o->type == kModOptionInteger ? o : nullptr;
}

void read_literal(const toml::value &entry, ModPatch &patch) {
    // The guard is already parsed at this point; equal lengths mean that the replacement covers
    // exactly the bytes that were checked.
    if (!parse_hex_bytes(required_string(entry, "replace"), patch.replace) || patch.replace.empty() ||
        patch.replace.size() != patch.expected.size())
        manifest_fail("patch expected/replace must be equal-length non-empty hex");
}

void read_replace_from(const ManifestRead &read, const toml::value &entry, ModPatch &patch) {
    require_format_version(read, ManifestGate::replace_from);
    const toml::value &from = toml::find(entry, "replace_from");
    refuse_unknown_keys(from, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    patch.replace_from_option = required_string(from, "option");
    const std::string encoding = required_string(from, "encoding");
    patch.replace_from_offset = lenient_integer(from, "offset", 0);
    if (patch.replace_from_offset < 0) manifest_fail("replace_from offset must not be negative");
    patch.addend = lenient_integer(from, "addend", 0);
    patch.omit_when_default = lenient_bool(from, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.encoding)) manifest_fail("replace_from encoding is unsupported");
    const bool mips = patch.encoding == ModValueEncoding::mips_lui_ori_u32;
    // These two features came with a later format than replace_from itself, so they have a gate of
    // their own, which can be asked just after the encoding is known.
    if (mips || patch.omit_when_default) require_format_version(read, ManifestGate::typed_mips_encodings);
    const ModOption *option = same_feature_integer_option(read.package, patch.feature, patch.replace_from_option);
    if (!option) manifest_fail("replace_from must reference a same-feature integer option");
    if (!fits_guard(patch.replace_from_offset, value_encoding_width(patch.encoding), patch.expected))
        manifest_fail("replace_from value exceeds expected byte range");
    // The smallest and largest values the option allows matter here, shifted by the addend, not
    // its default alone.
    if (!option_range_fits_encoding(*option, patch.encoding, patch.addend))
        manifest_fail("replace_from option range/addend does not fit encoding");
    if (!mips) return;
    // In this form the guard has to be the instruction pair and nothing else. A pair inside a
    // longer guard can be written as a sparse field instead.
    if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_offset != 0 ||
        patch.addend != 0 || patch.address_or_offset % 4 != 0)
        manifest_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                      "zero without an addend");
    if (!linked_lui_ori(patch.expected, 0)) manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Byte ranges [first, first + count) of the guard that a field writes: a typed MIPS field only
// the immediate halves of its two instructions.
struct CoveredBytes {
    // The second slot serves the typed MIPS pair; other fields leave its count at 0, which marks
    // it as unused.
    uint64_t first[2];
    uint64_t count[2];
};

CoveredBytes covered_bytes(const ModPatchField &field) {
    const uint64_t at = (uint64_t)field.offset;
    // A non-empty replace marks a literal field. read_field refuses empty literals, so the
    // encoding below is consulted for option-driven fields alone.
    if (!field.replace.empty()) return {{at, 0}, {field.replace.size(), 0}};
    // In little-endian code the immediate is the low half of each word. A typed field at offset 0
    // therefore covers bytes 0-1 and 4-5, and leaves 2-3 and 6-7, which hold the opcodes and
    // registers.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) return {{at, at + 4}, {2, 2}};
    return {{at, 0}, {value_encoding_width(field.encoding), 0}};
}

bool fields_overlap(const ModPatchField &a, const ModPatchField &b) {
    const CoveredBytes x = covered_bytes(a);
    const CoveredBytes y = covered_bytes(b);
    // Each used range of one field is compared with each of the other. The ranges exclude their
    // end, so [4, 6) and [6, 8) touch without overlapping, while [4, 6) and [5, 7) overlap.
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            if (x.count[i] && y.count[j] && x.first[i] < y.first[j] + y.count[j] && y.first[j] < x.first[i] + x.count[i])
                return true;
    return false;
}

void read_dynamic_field(const ManifestRead &read, const toml::value &table, const ModPatch &patch,
                        ModPatchField &field) {
    // A field with nothing but an addend already counts as dynamic, so the missing keys are
    // reported here in the reader's own words, not by the TOML library.
    if (!manifest_key(table, "option") || !manifest_key(table, "encoding"))
        manifest_fail("sparse dynamic field requires option and encoding");
    field.option = required_string(table, "option");
    if (!parse_value_encoding(required_string(table, "encoding"), field.encoding))
        manifest_fail("sparse dynamic field encoding is unsupported");
    field.addend = lenient_integer(table, "addend", 0);
    const ModOption *option = same_feature_integer_option(read.package, patch.feature, field.option);
    if (!option) manifest_fail("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(*option, field.encoding, field.addend))
        manifest_fail("sparse dynamic field option range/addend does not fit encoding");
    // Alignment is judged at the field's address, not the patch's: a patch at 0x80010002 may hold
    // a pair at field offset 2, since the sum 0x80010004 is a multiple of 4.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32 &&
        (patch.target != ModPatchTarget::main_exe || field.addend != 0 ||
         ((uint64_t)patch.address_or_offset + (uint64_t)field.offset) % 4 != 0 ||
         !linked_lui_ori(patch.expected, (uint64_t)field.offset)))
        manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
}

ModPatchField read_field(const ManifestRead &read, const toml::value &table, const ModPatch &patch) {
    refuse_unknown_keys(table, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
    ModPatchField field;
    field.offset = lenient_integer(table, "offset", 0);
    if (field.offset < 0) manifest_fail("sparse patch field offset must not be negative");
    const bool literal = manifest_key(table, "replace") != nullptr;
    const bool dynamic = manifest_key(table, "option") || manifest_key(table, "encoding") || manifest_key(table, "addend");
    // The flags are equal when a field has both kinds of keys, or just an offset; either way it
    // would be unclear what to write.
    if (literal == dynamic) manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
    uint64_t width = 0;
    if (literal) {
        if (!parse_hex_bytes(required_string(table, "replace"), field.replace) || field.replace.empty())
            manifest_fail("sparse patch literal field must be non-empty hex");
        width = field.replace.size();
    } else {
        read_dynamic_field(read, table, patch, field);
        width = value_encoding_width(field.encoding);
    }
    // One test serves both kinds, after the width is known. The negative offsets refused above
    // would defeat its unsigned sum.
    if (!fits_guard(field.offset, width, patch.expected)) manifest_fail("sparse patch field exceeds expected guard");
    return field;
}

void read_fields(const ManifestRead &read, const toml::value &entry, ModPatch &patch) {
    require_format_version(read, ManifestGate::sparse_fields);
    const auto &tables = required_entries(entry, "fields");
    if (tables.empty()) manifest_fail("sparse patch fields must not be empty");
    for (const toml::value &table : tables) {
        const ModPatchField field = read_field(read, table, patch);
        // Comparing with the fields accepted so far reaches each pair once, so fields may be
        // listed in any order of offset.
        for (const ModPatchField &earlier : patch.fields)
            if (fields_overlap(earlier, field)) manifest_fail("sparse patch fields overlap");
        patch.fields.push_back(field);
    }
}

}  // namespace

void read_patch_form(const ManifestRead &read, const toml::value &entry, ModPatch &patch) {
    const bool literal = manifest_key(entry, "replace") != nullptr;
    const bool from_option = manifest_key(entry, "replace_from") != nullptr;
    const bool sparse = manifest_key(entry, "fields") != nullptr;
    // The flags add up as 0 or 1 each: a sum of 0 means nothing to write, and 2 or 3 means
    // competing forms.
    if (literal + from_option + sparse != 1)
        manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (literal) read_literal(entry, patch);
    else if (from_option) read_replace_from(read, entry, patch);
    else read_fields(read, entry, patch);
}

}  // namespace PSXZorvekV4
