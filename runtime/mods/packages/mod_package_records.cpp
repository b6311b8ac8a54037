// The manifest texts of the package enumerations and the lookups inside one package.
#include <string>

#include "mod_package.h"

namespace PSXZorvekV4 {
namespace {

template <class Enum>
struct NamedValue {
    const char *text;
    Enum value;
};

// In the order of the enumerations.
constexpr NamedValue<ModChannel> kChannels[] = {
    {"stable", ModChannel::stable}, {"experimental", ModChannel::experimental}, {"developer", ModChannel::developer}};
constexpr NamedValue<ModValueEncoding> kEncodings[] = {{"u8", ModValueEncoding::u8},
                                                       {"u16le", ModValueEncoding::u16le},
                                                       {"u32le", ModValueEncoding::u32le},
                                                       {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32}};
constexpr NamedValue<ModIntegerPredicateOp> kPredicateOps[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
    {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};

template <class Enum, size_t N>
bool look_up(const NamedValue<Enum> (&table)[N], const std::string &text, Enum &out) {
    for (const NamedValue<Enum> &row : table) {
        if (text == row.text) {
            out = row.value;
            return true;
        }
    }
    return false;
}

}  // namespace

// Kept for the launcher's mod list, which names each feature's channel.
const char *mod_channel_name(ModChannel channel) {
    for (const NamedValue<ModChannel> &row : kChannels)
        if (row.value == channel) return row.text;
    return "stable";
}

bool mod_channel_from_name(const std::string &name, ModChannel &out) { return look_up(kChannels, name, out); }

bool parse_value_encoding(const std::string &text, ModValueEncoding &out) { return look_up(kEncodings, text, out); }
bool parse_integer_predicate_op(const std::string &text, ModIntegerPredicateOp &out) {
    return look_up(kPredicateOps, text, out);
}

uint32_t value_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 8;
}

const ModFeature *find_feature(const ModPackage &package, const std::string &feature_id) {
    for (const ModFeature &f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

const ModOption *find_option(const ModPackage &package, const std::string &feature_id, const std::string &option_id) {
    for (const ModOption &o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

const ModResource *find_resource(const ModPackage &package, const std::string &feature_id,
                                 const std::string &resource_id) {
    for (const ModResource &r : package.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

}  // namespace PSXZorvekV4
