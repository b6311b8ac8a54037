// The host gamepad mapping of input.ini: which SDL gamepad buttons and axis halves press
// which console pad inputs, per-device mappings by joystick GUID, and the shared dead zones.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

struct PlayerInput;

enum PsxSourceKind : uint32_t { PSX_SOURCE_BUTTON = 1, PSX_SOURCE_AXIS_POS = 2, PSX_SOURCE_AXIS_NEG = 3 };

struct PsxInputSource {
    uint32_t kind;   // PsxSourceKind
    int32_t index;   // SDL gamepad button or axis number
    bool operator==(const PsxInputSource &o) const { return kind == o.kind && index == o.index; }
};

struct PsxButtonMap {
    uint16_t pad_bits;
    const char *key;
    std::vector<PsxInputSource> sources;
    uint16_t stick_dpad_bits;
};

constexpr int PSX_MAP_INPUTS = 24;
using PsxControllerMap = std::array<PsxButtonMap, PSX_MAP_INPUTS>;

extern PsxControllerMap controller_map;
extern std::unordered_map<std::string, PsxControllerMap> controller_maps_by_guid;

// input.ini in the executable's folder, then the key binds (psx_keybinds_init(argv0)).
void load_input_config(const char *argv0);
// The same with input.ini and keybinds.ini in dir.
void load_input_config_dir(const std::filesystem::path &dir);

std::vector<PsxInputSource> parse_source_list(const std::string &value);
void apply_sources_to_map(PsxControllerMap &map, const char *key, const char *value);
PsxControllerMap &controller_map_for(const PlayerInput &player);
// The mapping of a GUID text (any case); the default for an empty or unknown GUID.
PsxControllerMap &controller_map_for_guid(const char *guid);
