// A declarative package's [[patch]] tables as guarded writes: the patches whose feature is on and
// whose conditions hold, in `order` (manifest order among equals), each written as its form says.
// A value taken from an option must be a canonical integer that, with its addend and without
// overflow, fits its encoding; otherwise the patch writes nothing and says so.
#include <algorithm>
#include <limits>

#include "mod_plan_build.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

using Bytes = std::vector<uint8_t>;
using Field = ModResolution::Write::Field;

bool integer_predicate_holds(const ModPackage &package, const ModSelection &selection, const ModPatch &patch) {
    if (!patch.has_when_integer) return true;
    int64_t v = 0;
    if (!parse_canonical_int64(effective_option_value(package, selection, patch.feature, patch.when_integer_option), v))
        return false;
    const int64_t w = patch.when_integer_value;
    switch (patch.when_integer_op) {
    case ModIntegerPredicateOp::eq: return v == w;
    case ModIntegerPredicateOp::ne: return v != w;
    case ModIntegerPredicateOp::lt: return v < w;
    case ModIntegerPredicateOp::le: return v <= w;
    case ModIntegerPredicateOp::gt: return v > w;
    case ModIntegerPredicateOp::ge: return v >= w;
    }
    return false;
}

// The option's text plus addend as an unsigned value of the encoding (the LUI/ORI pair takes 32
// bits).
bool encode_value(const std::string &text, int64_t addend, ModValueEncoding encoding, uint32_t &out) {
    int64_t v = 0;
    if (!parse_canonical_int64(text, v)) return false;
    if (addend > 0 ? v > std::numeric_limits<int64_t>::max() - addend
                   : v < std::numeric_limits<int64_t>::min() - addend)
        return false;
    v += addend;
    const int64_t max = encoding == ModValueEncoding::u8      ? 0xFF
                        : encoding == ModValueEncoding::u16le ? 0xFFFF
                                                              : 0xFFFFFFFF;
    if (v < 0 || v > max) return false;
    out = (uint32_t)v;
    return true;
}

Bytes little_endian(uint32_t value, uint32_t width) {
    Bytes out(width);
    for (uint32_t i = 0; i < width; i++) out[i] = (uint8_t)(value >> (8 * i));
    return out;
}

// In a LUI/ORI pair the LUI immediate (bytes 0 and 1) takes the upper half of the value and the ORI
// immediate (bytes 4 and 5) the lower half.
Bytes lui_immediate(uint32_t value) { return little_endian(value >> 16, 2); }
Bytes ori_immediate(uint32_t value) { return little_endian(value & 0xFFFF, 2); }

bool equals_guard(const Field &piece, const Bytes &guard) {
    return piece.offset <= guard.size() && piece.bytes.size() <= guard.size() - piece.offset &&
           std::equal(piece.bytes.begin(), piece.bytes.end(), guard.begin() + (ptrdiff_t)piece.offset);
}

// False when a dynamic field's value cannot be encoded.
bool sparse_pieces(const ModPackage &package, const ModSelection &selection, const ModPatch &patch,
                   std::vector<Field> &pieces, std::string &failed_option) {
    for (const ModPatchField &f : patch.fields) {
        const uint64_t at = (uint64_t)f.offset;
        if (!f.replace.empty()) {
            pieces.push_back({at, f.replace});
            continue;
        }
        uint32_t v = 0;
        if (!encode_value(effective_option_value(package, selection, patch.feature, f.option), f.addend, f.encoding,
                          v)) {
            failed_option = f.option;
            return false;
        }
        if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
            pieces.push_back({at, lui_immediate(v)});
            pieces.push_back({at + 4, ori_immediate(v)});
        } else {
            pieces.push_back({at, little_endian(v, value_encoding_width(f.encoding))});
        }
    }
    return true;
}

void append_sparse(ModResolution &plan, const ModPackage &package, const ModSelection &selection, const ModPatch &patch,
                   ModResolution::Write &write) {
    std::vector<Field> pieces;
    std::string option;
    if (!sparse_pieces(package, selection, patch, pieces, option)) {
        plan.errors.push_back(
            plan_feature_message(package.id, patch.feature, "could not encode sparse field option " + option));
        return;
    }
    // A piece that writes what the guard holds changes nothing.
    for (Field &piece : pieces)
        if (!equals_guard(piece, write.expected)) write.fields.push_back(std::move(piece));
    if (write.fields.empty()) return;
    std::stable_sort(write.fields.begin(), write.fields.end(),
                     [](const Field &a, const Field &b) { return a.offset < b.offset; });
    plan.writes.push_back(std::move(write));
}

void append_replace_from(ModResolution &plan, const ModPackage &package, const ModSelection &selection,
                         const ModPatch &patch, ModResolution::Write &write) {
    const std::string text = effective_option_value(package, selection, patch.feature, patch.replace_from_option);
    const ModOption *option = find_option(package, patch.feature, patch.replace_from_option);
    if (patch.omit_when_default && option && text == option->default_value) return;
    const bool mips = patch.encoding == ModValueEncoding::mips_lui_ori_u32;
    const uint64_t at = (uint64_t)patch.replace_from_offset;
    uint32_t v = 0;
    if (!encode_value(text, patch.addend, patch.encoding, v) || at > write.expected.size() ||
        value_encoding_width(patch.encoding) > write.expected.size() - at) {
        plan.errors.push_back(plan_feature_message(
            package.id, patch.feature, "could not encode replace_from option " + patch.replace_from_option));
        return;
    }
    write.replace = write.expected;
    const auto put = [&](uint64_t offset, const Bytes &bytes) {
        std::copy(bytes.begin(), bytes.end(), write.replace.begin() + (ptrdiff_t)offset);
    };
    if (mips) {
        put(at, lui_immediate(v));
        put(at + 4, ori_immediate(v));
    } else {
        put(at, little_endian(v, value_encoding_width(patch.encoding)));
    }
    // With omit_when_default the default alone is left out: another value that encodes to the
    // guard still stands as a write.
    if (write.replace == write.expected && !patch.omit_when_default) return;
    plan.writes.push_back(std::move(write));
}

}  // namespace

void append_patch_writes(ModResolution &plan, const ModPackage &package, const ModSelection &selection) {
    const auto holds = [&](const ModPatch &patch) { return integer_predicate_holds(package, selection, patch); };
    for (const ModPatch *patch : chosen_in_order(package, selection, package.patches, holds)) {
        ModResolution::Write write;
        write.target = patch->target;
        write.address = (uint64_t)patch->address_or_offset;
        write.expected = patch->expected;
        write.package = package.id;
        write.feature = patch->feature;
        if (!patch->fields.empty()) {
            append_sparse(plan, package, selection, *patch, write);
        } else if (!patch->replace_from_option.empty()) {
            append_replace_from(plan, package, selection, *patch, write);
        } else {
            // A literal write stands even where it equals its guard.
            write.replace = patch->replace;
            plan.writes.push_back(std::move(write));
        }
    }
}

}  // namespace PSXZorvekV4
