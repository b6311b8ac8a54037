// The format_version from which each newer manifest construct is accepted.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

struct GateRow {
    ManifestGate gate;
    uint32_t version;
    const char *message;  // when used earlier
};

constexpr GateRow kManifestGates[] = {
    {ManifestGate::replace_from, 2, "replace_from requires format_version 2"},
    {ManifestGate::constraints, 3, "constraints require format_version 3"},
    {ManifestGate::typed_mips_encodings, 3, "typed MIPS encodings and omit_when_default require format_version 3"},
    {ManifestGate::requires_feature_constraints, 4, "requires_feature constraints require format_version 4"},
    {ManifestGate::when_integer, 4, "when_integer requires format_version 4"},
    {ManifestGate::sparse_fields, 4, "sparse patch fields require format_version 4"},
    {ManifestGate::overlay_when_feature, 4, "overlay when_feature requires format_version 4"},
    {ManifestGate::resources, 5, "resources require format_version 5"},
    {ManifestGate::plugins, 5, "plugins require format_version 5"},
    {ManifestGate::feature_channel, 6, "per-feature channel requires format_version 6"},
    {ManifestGate::requirements, 7, "requirements require format_version 7"},
    {ManifestGate::verified_media, 8, "verified media requires format_version 8"},
    {ManifestGate::media_preparation, 9, "media preparation requires format_version 9 and a valid provider id"},
    {ManifestGate::source_bindings, 9, "source bindings require format_version 9"},
    {ManifestGate::conditional_resources, 10, "conditional resources require format_version 10"},
    {ManifestGate::resource_overlays, 10, "resource overlays require format_version 10"},
    {ManifestGate::feature_vsync, 11, "feature vsync requires format_version 11"},
    {ManifestGate::plugin_host_only, 11, "plugin netplay = \"host_only\" requires format_version 11"},
};

constexpr bool rows_follow_the_enumeration() {
    for (size_t i = 0; i < std::size(kManifestGates); i++)
        if ((size_t)kManifestGates[i].gate != i) return false;
    return true;
}
static_assert(rows_follow_the_enumeration() && std::size(kManifestGates) == (size_t)ManifestGate::plugin_host_only + 1,
              "one row per gate, in the enumeration's order");

}  // namespace

const char *manifest_gate_message(ManifestGate gate) { return kManifestGates[(size_t)gate].message; }

void require_format_version(const ManifestRead &read, ManifestGate gate) {
    if (read.package.format_version < kManifestGates[(size_t)gate].version) manifest_fail(manifest_gate_message(gate));
}

}  // namespace PSXZorvekV4
