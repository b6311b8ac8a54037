// The eleven systems the launcher serves, one constant profile each. The other systems' button
// tables name the buttons only; their binds live with the pages that draw them.
#include <cstring>

#include "launcher_model_internal.h"

namespace {

// Describes each supported system as constant data and finds a description by its id. Most rows of
// kProfiles come from cartridge(), which fills the shared defaults; genesis(), n64() and
// with_screen_kinds() then add to its result, while psx() fills its own from zero. Profiles hold
// plain pointers to the tables here, which live as long as the program. Most counts are typed by
// hand beside their table, so the two must change together.
const LauncherButton kPsxButtons[24] = {
    {"Up", 0, 0},           {"Down", 1, 0},           {"Left", 2, 0},           {"Right", 3, 0},
    {"Triangle", 4, 0},     {"Circle", 5, 0},         {"Cross", 6, 0},          {"Square", 7, 0},
    {"L1", 8, 0},           {"L2", 9, 0},             {"R1", 10, 0},            {"R2", 11, 0},
    {"L3", 12, 0},          {"R3", 13, 0},            {"Start", 14, 0},         {"Select", 15, 0},
    {"L-Stick Up", 16, 0},  {"L-Stick Down", 17, 0},  {"L-Stick Left", 18, 0},  {"L-Stick Right", 19, 0},
    {"R-Stick Up", 20, 0},  {"R-Stick Down", 21, 0},  {"R-Stick Left", 22, 0},  {"R-Stick Right", 23, 0},
};

// Buttons of the other systems, up to 18, by position.
const LauncherButton kGenericButtons[18] = {
    {"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0},  {"Right", 3, 0},  {"A", 4, 0},  {"B", 5, 0},
    {"X", 6, 0},  {"Y", 7, 0},    {"L", 8, 0},     {"R", 9, 0},      {"Start", 10, 0}, {"Select", 11, 0},
    {"C-Up", 12, 0}, {"C-Down", 13, 0}, {"C-Left", 14, 0}, {"C-Right", 15, 0}, {"Z", 16, 0}, {"Stick", 17, 0},
};

// The 12 of the larger pad equals the button count genesis() passes to cartridge().
const LauncherPadMode kGenesisPadModes[2] = {{1, "3-button", 8}, {2, "6-button", 12}};

// The three panel lists end in null because psx() stores no count with them; dropping the null
// would let a reader run past the end.
const char *const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char *const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kPsxController[] = {"controller_config", nullptr};
// The sizes 7 and 5 are repeated in kProfiles, where with_screen_kinds() receives them.
const char *const kGbScreenKinds[7] = {"Raw", "DMG", "Pocket", "Light", "LCD", "CRT", "Composite"};
const char *const kGbaScreenKinds[5] = {"Raw", "LCD", "Color", "CRT", "Composite"};

// The pattern tables have no null at the end, so their count must be exact. "*.bin" occurs for
// four systems, so an extension alone does not tell which system a file belongs to.
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNesPatterns[] = {"*.nes"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};
const char *const kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};
// Shared by every profile, with neither a count nor a null end: a reader has to know that it holds
// two labels.
const char *const kRenderers[] = {"Software", "OpenGL"};

// `buttons` takes that many entries from the front of kGenericButtons: 8 ends at "Y", 10 adds "L"
// and "R", 12 adds "Start" and "Select". It must not exceed 18. The id also serves as the binds
// key.
LauncherSystemProfile cartridge(const char *id, const char *name, int players, int buttons,
                                const char *const *patterns, int pattern_count, const char *picker) {
    // Zeroes every field first, so whatever is not set below stays null or 0, disc_system
    // included.
    LauncherSystemProfile p{};
    p.id = id;
    p.display_name = name;
    p.binds_key = id;
    p.media_noun = "ROM";
    p.buttons = kGenericButtons;
    p.button_count = buttons;
    p.max_players = players;
    p.file_patterns = patterns;
    p.file_pattern_count = pattern_count;
    p.picker_label = picker;
    p.renderer_labels = kRenderers;
    return p;
}

// Sets everything itself, since the medium, button table and panels all differ from the cartridge
// defaults.
LauncherSystemProfile psx() {
    LauncherSystemProfile p{};
    p.id = "psx";
    p.display_name = "PLAYSTATION";
    p.binds_key = "psx";
    p.media_noun = "Disc";
    p.buttons = kPsxButtons;
    // Must equal the length of kPsxButtons.
    p.button_count = 24;
    p.pad_images[0] = "pad.tga";
    p.pad_images[1] = "pad_analog.tga";
    p.pad_images[2] = "pad_digital.tga";
    p.max_players = 8;
    // lm_persist_cart_rom returns early for a profile with this set, so no cartridge path is saved
    // for a disc game.
    p.disc_system = 1;
    p.panels_dashboard = kPsxDashboard;
    p.panels_settings = kPsxSettings;
    p.panels_controller = kPsxController;
    p.file_patterns = kPsxPatterns;
    p.file_pattern_count = 4;
    p.picker_label = "PlayStation disc (.cue .bin .car .chd)";
    p.renderer_labels = kRenderers;
    p.brand_image = "brand_psx.tga";
    // Fullscreen, fast-forward, volume up and down, FPS readout, rewind, save states and the
    // fast-forward toggle.
    p.hotkey_mask = 0x2C391u;
    p.fixed_sample_rate = 1;
    p.memcard_slots = 2;
    return p;
}

// Works on its own copy and returns it, so it can wrap a cartridge() call inside the table.
// Profiles not passed through it keep null and a count of 0.
LauncherSystemProfile with_screen_kinds(LauncherSystemProfile p, const char *const *kinds, int count) {
    p.screen_kinds = kinds;
    p.screen_kind_count = count;
    return p;
}

// Adds the choice of two pads; the button count of 12 covers the larger one.
LauncherSystemProfile genesis() {
    LauncherSystemProfile p = cartridge("genesis", "SEGA GENESIS", 4, 12, kGenesisPatterns, 4,
                                        "Sega Genesis ROM (.bin/.md/.gen/.smd)");
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = 2;
    p.ws_cells = 1;
    return p;
}

// The one profile that uses all 18 generic buttons, up to "Z" and "Stick".
LauncherSystemProfile n64() {
    LauncherSystemProfile p = cartridge("n64", "NINTENDO 64", 4, 18, kN64Patterns, 3, "N64 ROM (.z64 .n64 .v64)");
    p.pak_per_port = 1;
    return p;
}

// Ids must be unique and non-null, because the lookup compares each in turn and the first match
// wins. The last row has no file patterns and no picker label, so readers must accept null there.
const LauncherSystemProfile kProfiles[] = {
    psx(),
    cartridge("snes", "SUPER NINTENDO", 2, 12, kSnesPatterns, 4, "SNES ROM (.sfc .smc .fig .swc)"),
    n64(),
    genesis(),
    with_screen_kinds(cartridge("gba", "GAME BOY ADVANCE", 1, 10, kGbaPatterns, 3, "Game Boy Advance ROM (.gba)"),
                      kGbaScreenKinds, 5),
    cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", 4, 8, kNesPatterns, 1, "NES ROM (.nes)"),
    with_screen_kinds(cartridge("gbc", "GAME BOY COLOR", 1, 8, kGbPatterns, 3, "Game Boy Color ROM (.gbc/.gb)"),
                      kGbScreenKinds, 7),
    with_screen_kinds(cartridge("gb", "GAME BOY", 1, 8, kGbPatterns, 3, "Game Boy ROM (.gb/.gbc)"), kGbScreenKinds, 7),
    cartridge("nds", "NINTENDO DS", 1, 12, kNdsPatterns, 2, "Nintendo DS ROM (.nds .srl)"),
    cartridge("vb", "VIRTUAL BOY", 4, 14, kVbPatterns, 3, "Virtual Boy ROM (.vb .vboy .bin)"),
    cartridge("smsgg", "MASTER SYSTEM", 2, 12, nullptr, 0, nullptr),
};

}  // namespace

// The match is exact and case-sensitive: "gba" finds the fifth row, "GBA" finds nothing. `id` must
// not be null, as strcmp reads it.
const LauncherSystemProfile *lm_profile_by_id(const char *id) {
    for (const LauncherSystemProfile &p : kProfiles)
        if (std::strcmp(p.id, id) == 0) return &p;
    // An unknown id gives null, which callers have to test for; a found profile stays valid for
    // the whole run and is not to be freed.
    return nullptr;
}
