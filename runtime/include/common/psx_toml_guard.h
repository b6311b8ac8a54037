// Bounds on TOML text from outside, checked before the library (toml11) parses it: the
// configuration loaders and the texture-pack installation check use them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace PSXZorvekV4 {

// Bounds on the TOML the loaders let the library see. Its parser recurses once per level of
// nesting (tables of a header, the parts of a dotted key and open arrays and inline tables,
// added up), and its time grows with the square of a dotted key's parts, of an array's values
// and of an inline table's keys; within these bounds a hostile file of the largest size parses
// in seconds. Real files stay below ten levels, a few hundred values and a few tens of kilobytes.
constexpr uintmax_t kConfigTomlMaxBytes = 1u << 20;
constexpr int kConfigTomlMaxDepth = 128;
constexpr int kConfigTomlMaxArrayValues = 8192;
constexpr int kConfigTomlMaxInlineKeys = 256;

// Why the library must not parse `text`: "invalid UTF-8 at line N", "nesting deeper than 128
// levels at line N", "an array of more than 8192 values at line N" or "an inline table of more
// than 256 keys at line N"; empty when it may. Strings and comments are skipped as TOML reads them.
std::string config_toml_refusal(std::string_view text);

}  // namespace PSXZorvekV4
