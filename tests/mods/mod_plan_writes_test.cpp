// The guarded writes of a plan: patches in their order, each form's bytes (literal, replace_from,
// sparse fields) with the values that are left out and the ones that cannot be encoded; fake
// built-in resolvers that write, write badly, or fail; and the checks between the writes of
// different packages: exact repeats, guards that clash, owned bytes that collide, targets that
// never meet.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mod_package_fixtures.h"
#include "mod_plan_fixture.h"

using namespace PSXZorvekV4;

namespace {

using Texts = std::vector<std::string>;
using Write = ModResolution::Write;

// The keys in `more` join the same patch table, so it may hold plain keys such as order or when. A
// new table, such as a sparse field, would have to come after all of them.
std::string literal(const std::string &feature, const std::string &address, const std::string &expected,
                    const std::string &replace, const std::string &more = "") {
    return plan_patch(feature, "main_exe", address, expected, "replace = \"" + replace + "\"\n" + more);
}

// Belongs to the last [[patch]] written before it, so the order in which a body is put together
// matters.
std::string field(const std::string &keys) { return "\n[[patch.fields]]\n" + keys; }

// "lui $t0, 0x1234" then "ori $t0, $t0, 0x5678", as the assembler encodes them.
const std::string &lui_ori_pair() {
    // Assembled once, on the first call, and kept. The result has sixteen hex digits, and each
    // instruction is stored lowest byte first, so its immediate stands in the first four of its
    // eight digits.
    static const std::string hex = mod_test_mips_hex("lui $t0, 0x1234;ori $t0, $t0, 0x5678");
    return hex;
}

class PlanWrites : public ModPlanTest {};

// Five patches, three writes: the one of the disabled feature and the one whose condition asks for
// "fast" while the mode is "slow" are left out. Of the rest, order -1 comes first although it is
// last in the manifest, and the two with order 5 keep their manifest order.
TEST_F(PlanWrites, PatchesStandInTheirSignedOrderAndManifestOrderAmongEquals) {
    disc_package("p", mod_test_feature("f", true) + mod_test_feature("off") +
                          mod_test_choice_option("f", "mode", "slow", {"slow", "fast"}) +
                          literal("f", "0x80010000", "00", "05", "order = 5\n") +
                          literal("f", "0x80010010", "00", "15", "order = 5\n") +
                          literal("off", "0x80010030", "00", "01") +
                          literal("f", "0x80010040", "00", "01", "when = { mode = \"fast\" }\n") +
                          literal("f", "0x80010020", "00", "ff", "order = -1\n"));
    const ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan_write_texts(plan),
              (Texts{"p/f main_exe@80010020 00>ff", "p/f main_exe@80010000 00>05", "p/f main_exe@80010010 00>15"}));
}

// One patch form and what becomes of it. With errors expected the writes are empty; both lists are
// empty where a patch is left out without being an error, as when a default is omitted.
struct FormCase {
    const char *name;
    std::string body;  // beside feature f, on
    // Stored option values by id, as text. An empty map leaves the options at the defaults in the
    // manifest.
    std::map<std::string, std::string> values;
    std::function<void(ModPackage &)> edit;  // a record no manifest could hold, made after the scan
    Texts writes;
    Texts errors;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

class PlanPatchForms : public ModPlanTest, public ::testing::WithParamInterface<FormCase> {};

// The edit has to come after the scan, because it changes the record the scan put in the
// catalogue. For the same reason there must be no second scan before the resolve, so the test
// calls store.resolve itself.
TEST_P(PlanPatchForms, WriteTheirBytesOrSayWhyNot) {
    const FormCase &c = GetParam();
    disc_package("p", mod_test_feature("f", true) + c.body);
    scan();
    if (c.edit) c.edit(store.catalogue.at("p").at("1.0.0"));
    store.selections["p"].features["f"].values = c.values;
    // The error list is compared before ok, so a failing case shows its message and not just a
    // false flag.
    const ModResolution plan = store.resolve(kPlanGame, "", kPlanDisc, false);
    EXPECT_EQ(plan.errors, c.errors);
    EXPECT_EQ(plan.ok, c.errors.empty());
    EXPECT_EQ(plan_write_texts(plan), c.writes);
}

// Default 0 and maximum 100, so the value fits a u8 as the manifest stands. With the guard 00ff
// and offset 1, the default gives 0000 and so a real write.
const std::string kSpeed = plan_integer_option("f", "speed", 0, 100);
// Leaves room for a value above 255. With 300 and an addend of 2, the sum 302 is 0x012E, stored as
// 2e 01. At offset 2 of the guard 00112233 that gives 00112e01. The sparse case without the addend
// gives 2c 01.
const std::string kMedium = plan_integer_option("f", "speed", 0, 1000);
// The full range of a u32. 305419896 is 0x12345678 and is written as 78 56 34 12. 65538 is
// 0x00010002, so the MIPS encoding puts 1 into the lui and 2 into the ori, and the opcode and
// register bytes of both instructions stay as they are in the guard.
const std::string kWide = plan_integer_option("f", "speed", 0, 4294967295);

// The encoded value replaces bytes of the guard from its offset on, and the rest of the guard is
// copied, so the replacement is as long as the guard. Without an offset the encoding starts at the
// first byte.
std::string from(const std::string &keys, const std::string &expected = "00112233") {
    return plan_patch("f", "main_exe", "0x80010000", expected, "replace_from = { option = \"speed\", " + keys + " }\n");
}

// Raises the limit of the first option, the only one in these bodies. Without this the value would
// already be out of the option's range, and the encoder's own limit, such as 255 for a u8, would
// not be the one tested.
void widen_speed(ModPackage &p, int64_t max) { p.options[0].max = max; }

// A literal stands even when it equals its guard, but a value from an option is left out then.
// With omit_when_default only the default is left out: with default 5, the value 0 is written over
// a guard of 0000. A sparse patch drops each piece that equals its guard, and the whole patch when
// none is left: the default 0 plus an addend of 34 is 0x22, the guard's third byte. At speed 3 the
// predicates ge and le hold, gt and ne do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanPatchForms,
    ::testing::Values(FormCase{"a_literal_equal_to_its_guard_stands",
                               literal("f", "0x80010000", "0011", "0011"),
                               {},
                               {},
                               {"p/f main_exe@80010000 0011>0011"},
                               {}},
                      FormCase{"the_default_with_omit_when_default_writes_nothing",
                               kSpeed + from("encoding = \"u8\", offset = 1, omit_when_default = true", "00ff"),
                               {},
                               {},
                               {},
                               {}},
                      FormCase{"the_default_without_omit_when_default_is_written",
                               kSpeed + from("encoding = \"u8\", offset = 1", "00ff"),
                               {},
                               {},
                               {"p/f main_exe@80010000 00ff>0000"},
                               {}},
                      FormCase{"a_value_that_encodes_to_the_guard_is_left_out",
                               kSpeed + from("encoding = \"u8\", offset = 1", "0000"),
                               {},
                               {},
                               {},
                               {}},
                      FormCase{"with_omit_when_default_only_the_default_is_left_out",
                               plan_integer_option("f", "speed", 5, 100) +
                                   from("encoding = \"u8\", offset = 1, omit_when_default = true", "0000"),
                               {{"speed", "0"}},
                               {},
                               {"p/f main_exe@80010000 0000>0000"},
                               {}},
                      FormCase{"u16le_with_an_addend",
                               kMedium + from("encoding = \"u16le\", offset = 2, addend = 2"),
                               {{"speed", "300"}},
                               {},
                               {"p/f main_exe@80010000 00112233>00112e01"},
                               {}},
                      FormCase{"u32le",
                               kWide + from("encoding = \"u32le\""),
                               {{"speed", "305419896"}},
                               {},
                               {"p/f main_exe@80010000 00112233>78563412"},
                               {}},
                      FormCase{"u8_out_of_range",
                               kSpeed + from("encoding = \"u8\"", "00"),
                               {{"speed", "256"}},
                               [](ModPackage &p) { widen_speed(p, 256); },
                               {},
                               {"p/f: could not encode replace_from option speed"}},
                      FormCase{"mips_upper_half_1_lower_half_2",
                               kWide + from("encoding = \"mips_lui_ori_u32\"", lui_ori_pair()),
                               {{"speed", "65538"}},
                               {},
                               {"p/f main_exe@80010000 " + lui_ori_pair() + ">" + "0100" + lui_ori_pair().substr(4, 4) +
                                "0200" + lui_ori_pair().substr(12)},
                               {}},
                      FormCase{"mips_4294967296",
                               kWide + from("encoding = \"mips_lui_ori_u32\"", lui_ori_pair()),
                               {{"speed", "4294967296"}},
                               [](ModPackage &p) { widen_speed(p, 4294967296); },
                               {},
                               {"p/f: could not encode replace_from option speed"}},
                      FormCase{"an_addend_that_overflows",
                               kSpeed + from("encoding = \"u32le\""),
                               {{"speed", "1"}},
                               [](ModPackage &p) { p.patches[0].addend = std::numeric_limits<int64_t>::max(); },
                               {},
                               {"p/f: could not encode replace_from option speed"}},
                      FormCase{"a_negative_addend_that_overflows",
                               plan_integer_option("f", "speed", 0, 0) + from("encoding = \"u8\""),
                               {{"speed", "-1"}},
                               [](ModPackage &p) {
                                   // Lets the stored -1 pass the option's range, so that the
                                   // addition is reached.
                                   p.options[0].min = -1;
                                   // -1 plus the smallest int64_t lies below the type's range.
                                   // Signed overflow is undefined in C++, so the encoder has to
                                   // notice it before it adds; a wrapped sum would be no error to
                                   // rely on.
                                   p.patches[0].addend = std::numeric_limits<int64_t>::min();
                               },
                               {},
                               {"p/f: could not encode replace_from option speed"}},
                      FormCase{"a_value_below_zero",
                               kSpeed + from("encoding = \"u8\""),
                               {{"speed", "-1"}},
                               [](ModPackage &p) { p.options[0].min = -1; },
                               {},
                               {"p/f: could not encode replace_from option speed"}},
                      FormCase{"sparse_fields_sorted_by_offset",
                               kMedium + plan_patch("f", "main_exe", "0x80010000", "00112233", "") +
                                   field("offset = 2\noption = \"speed\"\nencoding = \"u16le\"\n") +
                                   field("offset = 0\nreplace = \"aa\"\n"),
                               {{"speed", "300"}},
                               {},
                               {"p/f main_exe@80010000 guard=00112233 0=aa 2=2c01"},
                               {}},
                      FormCase{"a_sparse_piece_equal_to_its_guard_is_left_out",
                               kSpeed + plan_patch("f", "main_exe", "0x80010000", "00112233", "") +
                                   field("offset = 0\nreplace = \"00\"\n") +
                                   field("offset = 2\noption = \"speed\"\nencoding = \"u8\"\n"),
                               {{"speed", "7"}},
                               {},
                               {"p/f main_exe@80010000 guard=00112233 2=07"},
                               {}},
                      FormCase{"a_sparse_patch_equal_to_its_guard_writes_nothing",
                               kSpeed + plan_patch("f", "main_exe", "0x80010000", "00112233", "") +
                                   field("offset = 1\nreplace = \"11\"\n") +
                                   field("offset = 2\noption = \"speed\"\nencoding = \"u8\"\naddend = 34\n"),
                               {},
                               {},
                               {},
                               {}},
                      FormCase{"a_sparse_mips_field_writes_both_immediates",
                               kWide + plan_patch("f", "main_exe", "0x80010000", lui_ori_pair(), "") +
                                   field("offset = 0\noption = \"speed\"\nencoding = \"mips_lui_ori_u32\"\n"),
                               {{"speed", "65538"}},
                               {},
                               {"p/f main_exe@80010000 guard=" + lui_ori_pair() + " 0=0100 4=0200"},
                               {}},
                      FormCase{"a_sparse_value_out_of_range",
                               kSpeed + plan_patch("f", "main_exe", "0x80010000", "0011", "") +
                                   field("offset = 1\noption = \"speed\"\nencoding = \"u8\"\n"),
                               {{"speed", "300"}},
                               [](ModPackage &p) { widen_speed(p, 300); },
                               {},
                               {"p/f: could not encode sparse field option speed"}},
                      FormCase{
                          "integer_predicates",
                          kSpeed +
                              literal("f", "0x80010000", "00", "01",
                                      "when_integer = { option = \"speed\", op = \"ge\", value = 3 }\n") +
                              literal("f", "0x80010010", "00", "02",
                                      "when_integer = { option = \"speed\", op = \"gt\", value = 3 }\n") +
                              literal("f", "0x80010020", "00", "03",
                                      "when_integer = { option = \"speed\", op = \"ne\", value = 3 }\n") +
                              literal("f", "0x80010030", "00", "04",
                                      "when_integer = { option = \"speed\", op = \"le\", value = 3 }\n"),
                          {{"speed", "3"}},
                          {},
                          {"p/f main_exe@80010000 00>01", "p/f main_exe@80010030 00>04"},
                          {}}),
    [](const auto &i) { return std::string(i.param.name); });

// Built as a resolver would emit it, in the name of feature f of package p, the package whose
// resolver the tests register. The target stays at its default, which prints as main_exe. Nothing
// is checked here, so a write with a bad shape can be made too.
Write dense(uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    Write w;
    w.address = address;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package = "p";
    w.feature = "f";
    return w;
}

// A write with fields has an empty replacement; the two forms exclude each other. The fields are
// passed on in the order given, so cases can hand over overlapping or unsorted ones.
Write sparse(std::vector<uint8_t> expected, std::vector<Write::Field> fields) {
    Write w = dense(0x80010000, std::move(expected), {});
    w.fields = std::move(fields);
    return w;
}

// Package p has both a resolver and a patch at 0x80020000. Only the resolver's write may appear in
// the plan, while q, which has no resolver, keeps its patch.
TEST_F(PlanWrites, ABuiltInResolverWritesInsteadOfItsPackagesPatches) {
    // The resolver captures these by reference, so they are declared before it is registered and
    // read after the resolve has called it.
    Texts enabled;
    std::string mode_seen;
    ASSERT_TRUE(mod_register_builtin_resolver(
        "fake", [&](const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &context,
                    std::vector<Write> &writes, std::vector<std::string> &) {
            // The context lists all the enabled packages, not just the resolver's own: q is there
            // although its turn comes after p's.
            for (const auto &[id, p] : *context.packages) enabled.push_back(id + "@" + p->version);
            // Reads the stored value through the context; the check on the selection argument
            // below reads the same value the direct way. at() throws when an entry is missing,
            // which the plan would report as a failed resolver.
            mode_seen = context.selections->at("p").features.at("f").values.at("mode");
            EXPECT_EQ(package.id, "p");
            EXPECT_EQ(selection.features.at("f").values.at("mode"), "fast");
            // Returning true accepts what was pushed. The write names p/f itself, since the
            // resolver fills in the owner.
            writes.push_back(dense(0x80010000, {0x00}, {0x01}));
            return true;
        }));
    disc_package("p",
                 mod_test_feature("f", true) + mod_test_choice_option("f", "mode", "slow", {"slow", "fast"}) +
                     literal("f", "0x80020000", "00", "02"),
                 "resolver = \"builtin:fake\"\n");
    disc_package("q", mod_test_feature("g", true) + literal("g", "0x80030000", "00", "03"));
    store.selections["p"].features["f"].values["mode"] = "fast";
    const ModResolution plan = resolve_plan();
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan_write_texts(plan), (Texts{"p/f main_exe@80010000 00>01", "q/g main_exe@80030000 00>03"}));
    EXPECT_EQ(enabled, (Texts{"p@1.0.0", "q@1.0.0"}));
    EXPECT_EQ(mode_seen, "fast");
}

// A resolver and the exact errors it leaves. A resolver may fail by returning false, by throwing,
// or by returning true with a write of a bad shape.
struct ResolverCase {
    const char *name;
    ModBuiltinResolver resolver;
    Texts errors;
};

void PrintTo(const ResolverCase &c, std::ostream *os) { *os << c.name; }

class PlanFailingResolvers : public ModPlanTest, public ::testing::WithParamInterface<ResolverCase> {};

// Whatever the kind of failure, it is an error and not a diagnostic, as diagnostics are for
// clashes between packages, and the plan must come out with no contributions at all.
TEST_P(PlanFailingResolvers, LeaveAPlanWithoutContributions) {
    ASSERT_TRUE(mod_register_builtin_resolver("fake", GetParam().resolver));
    disc_package("p", mod_test_feature("f", true), "resolver = \"builtin:fake\"\n");
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, GetParam().errors);
    EXPECT_TRUE(plan.diagnostics.empty());
    expect_no_contributions(plan);
}

// Captures the write by value, because the resolver is called long after the argument is gone, and
// pushes a copy on each call.
ModBuiltinResolver emitting(Write w) {
    return [w](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &, std::vector<Write> &writes,
               std::vector<std::string> &) {
        writes.push_back(w);
        return true;
    };
}

// One message for every malformed write, whichever rule it breaks. It names the package and
// feature the write carries.
const Texts kInvalid{"p/f: resolver emitted invalid write"};

// A valid write has a guard that is not empty and either a replacement of the guard's length or
// fields, not both. Fields must be non-empty, ascending, apart from each other and inside the
// guard. {0, {5, 6}} covers bytes 0 and 1, so a field at 1 overlaps it; two bytes at 1 end at 3,
// past a guard of two. The largest uint64_t plus one byte wraps to 0, so a check of offset plus
// size alone would let that field through.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanFailingResolvers,
    ::testing::Values(
        ResolverCase{"false_without_a_message",
                     [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                        std::vector<Write> &, std::vector<std::string> &) { return false; },
                     {"p: built-in resolver failed"}},
        ResolverCase{"false_with_its_own_message",
                     [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                        std::vector<Write> &, std::vector<std::string> &errors) {
                         // A resolver that gives its own reason gets no general message added; the
                         // list holds this line alone.
                         errors.push_back("p: the table is not there");
                         return false;
                     },
                     {"p: the table is not there"}},
        ResolverCase{"a_throw",
                     [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                        std::vector<Write> &, std::vector<std::string> &) -> bool { throw std::runtime_error("lost"); },
                     {"p: built-in resolver failed"}},
        ResolverCase{"a_replacement_shorter_than_its_guard", emitting(dense(0x80010000, {0, 1}, {2})), kInvalid},
        ResolverCase{"an_empty_guard", emitting(dense(0x80010000, {}, {})), kInvalid},
        ResolverCase{"fields_beside_a_replacement", emitting([] {
                         // The single field is valid and the replacement has the guard's length,
                         // so the only thing wrong is that both are present.
                         Write w = sparse({0, 1}, {{0, {5}}});
                         w.replace = {2, 3};
                         return w;
                     }()),
                     kInvalid},
        ResolverCase{"an_empty_field", emitting(sparse({0, 1}, {{0, {}}})), kInvalid},
        ResolverCase{"overlapping_fields", emitting(sparse({0, 1, 2}, {{0, {5, 6}}, {1, {7}}})), kInvalid},
        ResolverCase{"fields_out_of_order", emitting(sparse({0, 1, 2}, {{2, {5}}, {0, {7}}})), kInvalid},
        ResolverCase{"a_field_past_the_guard", emitting(sparse({0, 1}, {{1, {5, 6}}})), kInvalid},
        ResolverCase{"a_field_far_past_the_guard", emitting(sparse({0, 1}, {{~uint64_t(0), {5}}})), kInvalid}),
    [](const auto &i) { return std::string(i.param.name); });

// The error of package a is already in the list when p's resolver fails without a word. So it is
// not enough to ask whether the list is empty; what counts is whether the resolver itself added
// something.
TEST_F(PlanWrites, AResolverFailingSilentlyIsNamedBesideEarlierProblems) {
    ASSERT_TRUE(mod_register_builtin_resolver(
        "fake", [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &, std::vector<Write> &,
                   std::vector<std::string> &) { return false; }));
    disc_package("a", mod_test_feature("f", true) + plan_plugin("f", "absent.plugin"));
    disc_package("p", mod_test_feature("f", true), "resolver = \"builtin:fake\"\n");
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, (Texts{"a/f: trusted plugin is unavailable: absent.plugin", "p: built-in resolver failed"}));
    expect_no_contributions(plan);
}

// Two packages that differ only in their bodies. A diagnostic's text is its message, the range,
// and then the two owners, the later one first. Writes and diagnostics are never both expected,
// since a clash empties the plan.
struct ClashCase {
    const char *name;
    std::string a, b;  // bodies beside feature f, on, of packages a and b
    Texts writes;
    Texts diagnostics;
};

void PrintTo(const ClashCase &c, std::ostream *os) { *os << c.name; }

class PlanWriteClashes : public ModPlanTest, public ::testing::WithParamInterface<ClashCase> {};

// For these cases the errors must be the diagnostics' messages in the same order, with nothing
// added, so a caller that shows only the errors misses no clash.
TEST_P(PlanWriteClashes, AreRefusedAtTheFirstDifferingByte) {
    const ClashCase &c = GetParam();
    disc_package("a", mod_test_feature("f", true) + c.a);
    disc_package("b", mod_test_feature("f", true) + c.b);
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan_diagnostic_texts(plan), c.diagnostics);
    Texts messages;
    for (const auto &d : plan.diagnostics) messages.push_back(d.message);
    EXPECT_EQ(plan.errors, messages);
    EXPECT_EQ(plan.ok, c.diagnostics.empty());
    EXPECT_EQ(plan_write_texts(plan), c.writes);
}

// Ranges are half open and cover the first byte that differs. Guards 00112233 at 0x80010000 and
// 2244 at 0x80010002 agree on 22 and part at 0x80010003, 33 against 44. Replacements ffaa2233 and
// ffbb2233 agree on the first byte and part on the second. An exact repeat is kept once, under a's
// name. Offsets print in hex: 2352, where the second raw sector starts, is 0x930. The same number
// in another target is another place, so even different guards there are no clash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanWriteClashes,
    ::testing::Values(
        ClashCase{"identical_writes_stand_once",
                  literal("f", "0x80010000", "00112233", "44556677"),
                  literal("f", "0x80010000", "00112233", "44556677"),
                  {"a/f main_exe@80010000 00112233>44556677"},
                  {}},
        ClashCase{"overlapping_guards_that_differ",
                  literal("f", "0x80010000", "00112233", "00112299"),
                  literal("f", "0x80010002", "2244", "2244"),
                  {},
                  {"b/f has an incompatible guard at main_exe:0x80010003-0x80010004 with a/f | "
                   "main_exe:0x80010003-0x80010004 | b/f | a/f"}},
        ClashCase{
            "owned_bytes_that_differ",
            literal("f", "0x80010000", "00112233", "ffaa2233"),
            literal("f", "0x80010000", "00112233", "ffbb2233"),
            {},
            {"b/f collides at main_exe:0x80010001-0x80010002 with a/f | main_exe:0x80010001-0x80010002 | b/f | a/f"}},
        ClashCase{"owned_bytes_that_agree_stand",
                  plan_patch("f", "main_exe", "0x80010000", "00112233", "") + field("offset = 1\nreplace = \"aa\"\n"),
                  literal("f", "0x80010000", "00112233", "00aa2233"),
                  {"a/f main_exe@80010000 guard=00112233 1=aa", "b/f main_exe@80010000 00112233>00aa2233"},
                  {}},
        ClashCase{"a_guard_beside_owned_bytes_of_the_other",
                  plan_patch("f", "main_exe", "0x80010000", "00112233", "") + field("offset = 1\nreplace = \"aa\"\n"),
                  literal("f", "0x80010002", "22", "cc"),
                  {"a/f main_exe@80010000 guard=00112233 1=aa", "b/f main_exe@80010002 22>cc"},
                  {}},
        ClashCase{"the_first_byte_of_the_second_raw_sector",
                  plan_patch("f", "disc_raw", "2352", "00", "replace = \"01\"\n"),
                  plan_patch("f", "disc_raw", "2352", "00", "replace = \"02\"\n"),
                  {},
                  {"b/f collides at disc_raw:0x930-0x931 with a/f | disc_raw:0x930-0x931 | b/f | a/f"}},
        ClashCase{"different_targets_never_meet",
                  literal("f", "2352", "00", "01"),
                  plan_patch("f", "disc_raw", "2352", "ff", "replace = \"02\"\n") +
                      plan_patch("f", "disc_user", "2352", "ee", "replace = \"03\"\n"),
                  {"a/f main_exe@930 00>01", "b/f disc_raw@930 ff>02", "b/f disc_user@930 ee>03"},
                  {}}),
    [](const auto &i) { return std::string(i.param.name); });

// The clashes are still looked for after the missing plug-in was noted, and the search goes on
// past the first: b's one-byte write expects 22 where a expects 11, and its other write puts bb
// where a puts aa. The two writes of b also disagree on the guard at 0x80010001, but no diagnostic
// names b twice, because only writes of different packages are compared.
TEST_F(PlanWrites, EveryProblemAfterTheChecksIsListed) {
    disc_package("a", mod_test_feature("f", true) + literal("f", "0x80010000", "0011", "aa11"));
    disc_package("b", mod_test_feature("f", true) + literal("f", "0x80010001", "22", "22") +
                          literal("f", "0x80010000", "0011", "bb11") + plan_plugin("f", "absent.plugin"));
    const ModResolution plan = resolve_plan();
    EXPECT_EQ(plan.errors, (Texts{"b/f: trusted plugin is unavailable: absent.plugin",
                                  "b/f has an incompatible guard at main_exe:0x80010001-0x80010002 with a/f",
                                  "b/f collides at main_exe:0x80010000-0x80010001 with a/f"}));
    // Three errors but two diagnostics: the missing plug-in is an error without a range, so it has
    // no diagnostic.
    EXPECT_EQ(plan.diagnostics.size(), 2u);
    expect_no_contributions(plan);
}

}  // namespace
