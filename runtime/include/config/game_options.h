// Persistent game options: settings the game keeps only in guest RAM, named by the schema
// "game_options.toml", saved to a values file at exit and offered back through a store hook.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

// One [[option]] entry of the schema.
struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0;  // 1 or 2 bytes
    uint32_t init_store_pc = 0;
    bool has_range = false;  // max was given
    int64_t min = 0;         // both fit 32 bits when has_range
    int64_t max = 0;
    bool operator==(const GameOption &) const = default;
};

// The schema in file order; empty without a file. Throws std::runtime_error (or the TOML
// library's exception) for a bad entry.
std::vector<GameOption> load_game_options(const std::filesystem::path &path);

// memcard_dir / "<id>.options" ("game" for an empty id). Throws std::runtime_error for an
// id that could name a file outside the folder (a path separator, "..", a NUL byte).
std::filesystem::path game_options_values_path(const std::filesystem::path &memcard_dir, const std::string &game_id);

// Hands the schema to game_options_configure: unranged options take the full i32 range.
void game_options_configure_schema(const std::filesystem::path &values_path, const std::vector<GameOption> &options);

}  // namespace PSXZorvekV4

// The option table (at most 32 entries) and its values file. Reads the file at once.
void game_options_configure(const char *values_path, const uint32_t *addrs, const uint8_t *sizes,
                            const char *const *names, const int32_t *mins, const int32_t *maxs, int count);
// The value to store at addr: the saved one for a loaded option, else `value`.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);
// Writes the values file from guest memory (atomically). Skipped when nothing was ever set,
// and when the file on disk was refused for a newer format, which must not be overwritten.
void game_options_save_now(void);
// JSON report for the debug server; writes at most size bytes including the terminator and
// returns the length of the full text (larger than size when cut).
int game_options_debug_json(char *out, int size);

// Module boundary for start-up: the schema without exceptions. 1, or 0 with the message in err.
int config_load_game_options(const std::filesystem::path &path, std::vector<PSXZorvekV4::GameOption> *out, char *err,
                             size_t err_size);
