// A plan's identity: the canonical text that lists, line by line, everything in a plan that
// changes the game, and the fingerprint made from it. Two plans with one text behave the same;
// the mod runtime compares fingerprints where plans must agree (saved states, netplay peers).
//
// Every line ends with one line feed. Strings are copied as they stand, but for a backslash,
// written "\\", and the control bytes 0x00-0x1F and 0x7F, written "\x" and two lowercase hex
// digits: a value holding a line feed cannot pass for the lines that follow it. Numbers of
// addresses and offsets are lowercase hex without "0x" or leading zeros, sizes plain decimal,
// byte strings two lowercase hex digits per byte (hex_bytes).
//
// The text, in this order:
//   source_disc=<disc SHA-256 given to resolve, possibly empty>
//   per package with a feature that is not host-only, in plan order:
//     <id>@<version>
//     per such feature: feature:<id>=enabled|disabled, then feature:<id>:<option>=<value> for
//     each of its options (the stored value, else the default; listed also while it is off)
//   per write:    <target>@<address>:<expected>><replace>:<package>:<feature>
//                 sparse_<target>@<address>:guard=<expected>:owned=<offset>=<bytes>,...:<package>:<feature>
//   per overlay:  disc_raw_overlay|disc_user_overlay@<offset>:<sha256>:<expected_sha256>:<package>:<feature>
//   per derived disc: derived_disc:<kind>:<patch_sha256>:<output_size>:<output_sha256>:<package>
//   per plug-in that is not netplay host-only: plugin:<id>:<package>:<feature>
//   per resource: resource:<package>:<feature>:<id>=<format>:<byte count>:<sha256> for loaded
//                 media, else =<path>
// No state; any thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mod_package.h"
#include "mod_resolution.h"
#include "mod_selection.h"

namespace PSXZorvekV4 {

// "main_exe", "disc_raw", "disc_user" ("unknown" for another value).
const char *plan_target_name(ModPatchTarget target);

// Two lowercase hex digits per byte, no separators; nothing for no bytes.
std::string hex_bytes(const std::vector<uint8_t> &bytes);

// The 64 lowercase hex digits of the SHA-256 of the bytes.
std::string fingerprint_text(std::string_view text);

std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources, const std::string &source_disc);

}  // namespace PSXZorvekV4
