// Version requirements and the ordered-integer test.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mod_version_rules.h"

using namespace PSXZorvekV4;

namespace {

// Checks how a version text is matched against a requirement, and how a constraint on the order of
// integer options is judged and reported. The first test walks a table of version pairs. The
// constraint tests combine the package from three_integer_options with a constraint from ordered
// and supply the option values through a callback, so one package serves for many sets of values.
TEST(ModVersionSatisfies, MatchesTheRequirementByItsLeadingCharacters) {
    const struct {
        const char *version, *requirement;
        bool met;
    } cases[] = {
        {"1.2.0", "*", true},
        {"1.2.0", "", true},
        {"1.2.0", ">=1.2.0", true},
        {"1.2.0", ">1.2.0", false},
        {"1.2.0", "<=1.2.0", true},
        {"1.2.0-rc.1", "<1.2.0", true},
        {"2.0.0", "^1.0.0", false},
        {"1.9.9", "^1.0.0", true},
        {"0.9.0", "^1.0.0", false},
        {"0.3.0", "^0.1.0", true},  // only the major number is held, also at 0
        {"0.1.0", "^0.2.0", false},
        {"1.2.0", "^abc", false},
        {"abc", "^1.0.0", false},
        {"1.2.0", "1.2.0", true},
        {"1.2.0", "=1.2.0", false},  // no "=" or "~" syntax: whole texts
        {"1.2.0", "~1.2.0", false},
        {"1.2.0", "1.2.0 || 2.0.0", false},
        {"beta", ">=alpha", true},      // invalid versions compare as text
        {"1.2.0", "< 2.0.0", false},    // a blank makes it text, where "1" sorts after " "
    };
    // A caret needs the same major number and a version no lower than the one named: 1.9.9 meets
    // ^1.0.0, 2.0.0 differs in major, and 0.1.0 is below 0.2.0. A pre-release sorts before its
    // release, so 1.2.0-rc.1 is less than 1.2.0.
    for (const auto &c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.met) << c.version << " against " << c.requirement;
}

// Labels differ from ids, so a message shows which of the two it was built from.
ModPackage three_integer_options() {
    ModPackage p;
    for (const char *id : {"a", "b", "d"}) {
        ModOption o;
        o.feature = "menus";
        o.id = id;
        o.label = std::string("Option ") + id;
        o.type = kModOptionInteger;
        p.options.push_back(o);
    }
    return p;
}

// The sequence in options is the order that gets checked, pair by neighbouring pair.
ModConstraint ordered(uint32_t direction) {
    ModConstraint c;
    c.feature = "menus";
    c.kind = kModConstraintOrderedInteger;
    c.direction = direction;
    c.options = {"a", "b", "d"};
    return c;
}

TEST(ModConstraintSatisfied, NamesTheFirstBrokenPairByLabel) {
    const ModPackage p = three_integer_options();
    // Nondecreasing accepts 1 then 3 and breaks at 3 then 2, so b and d are named. Nonincreasing
    // already breaks at 1 then 3, so a and b are named.
    std::map<std::string, std::string> values = {{"a", "1"}, {"b", "3"}, {"d", "2"}};
    // Captures by reference, so the values assigned further down are seen by the same callback.
    const auto value_of = [&](const std::string &id) { return values[id]; };
    std::string message;
    EXPECT_FALSE(constraint_satisfied(p, ordered(kModOrderNondecreasing), value_of, &message));
    EXPECT_EQ(message, "Option b must be less than or equal to Option d");
    EXPECT_FALSE(constraint_satisfied(p, ordered(kModOrderNonincreasing), value_of, &message));
    EXPECT_EQ(message, "Option a must be greater than or equal to Option b");

    // Equal neighbours satisfy both directions, and success leaves the message alone.
    values = {{"a", "1"}, {"b", "1"}, {"d", "1"}};
    message = "untouched";
    EXPECT_TRUE(constraint_satisfied(p, ordered(kModOrderNondecreasing), value_of, &message));
    EXPECT_TRUE(constraint_satisfied(p, ordered(kModOrderNonincreasing), value_of, &message));
    EXPECT_EQ(message, "untouched");
}

TEST(ModConstraintSatisfied, RefusesNonIntegersAndOtherKinds) {
    const ModPackage p = three_integer_options();
    for (const char *bad : {"01", "abc", "", "-0"}) {
        // Read as a number, "01" would fit between 1 and 5, so its refusal comes from the way it
        // is written.
        std::map<std::string, std::string> values = {{"a", "1"}, {"b", bad}, {"d", "5"}};
        std::string message;
        const auto value_of = [&](const std::string &id) { return values[id]; };
        EXPECT_FALSE(constraint_satisfied(p, ordered(kModOrderNondecreasing), value_of, &message)) << bad;
        EXPECT_EQ(message, "constraint references a non-integer value") << bad;
    }
    ModConstraint other = ordered(kModOrderNondecreasing);
    other.kind = kModConstraintRequiresFeature;
    std::string message = "untouched";
    // Three equal values would pass the order test, so the false result comes from the kind alone,
    // and no message is written for it.
    EXPECT_FALSE(constraint_satisfied(p, other, [](const std::string &) { return std::string("1"); }, &message));
    EXPECT_EQ(message, "untouched");
}

TEST(ModConstraintSatisfied, UsesTheBareIdOfAnUnknownOptionAndHoldsUnderTwoOptions) {
    const ModPackage p = three_integer_options();
    ModConstraint c = ordered(kModOrderNondecreasing);
    // No option in the package has the id zz, yet its value is still fetched and compared: 2 then
    // 1 breaks the order.
    c.options = {"a", "zz"};
    std::map<std::string, std::string> values = {{"a", "2"}, {"zz", "1"}};
    std::string message;
    EXPECT_FALSE(constraint_satisfied(p, c, [&](const std::string &id) { return values[id]; }, &message));
    EXPECT_EQ(message, "Option a must be less than or equal to zz");
    // A single option forms no pair, so even the non-integer "x" is accepted, and the message
    // pointer may be null here.
    c.options = {"a"};
    EXPECT_TRUE(constraint_satisfied(p, c, [](const std::string &) { return std::string("x"); }, nullptr));
}

}  // namespace
