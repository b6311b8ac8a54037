// The session's disc: the configured disc, one remembered from an earlier run, one picked
// from the multi-disc roster, one found near the executable, or one the player picks. Every
// candidate is normalised to the file really mounted and validated (content check, image
// opens, boot serial). Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PSXZorvekV4 {
class DiscImage;
}

// Mod overrides of the disc speed; -1 when not set.
extern int32_t g_mod_disc_speed_divisor;
extern int32_t g_mod_disc_instant_rate;

struct DiscImageCheck {
    bool opened = false;
    bool header_found = false;
    bool serial_ok = false;
    std::string message;
};

// Start-up: the serial of each roster disc (empty entries skipped). Discovery tries the
// serials in roster order.
void disc_serials_assign(const std::vector<std::filesystem::path> &roster, const std::vector<std::string> &serials);

std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &path);
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path &stored, const std::filesystem::path &base);
std::filesystem::path session_disc_path(const std::filesystem::path &stock);
int32_t roster_index_for_disc(const std::vector<std::filesystem::path> &roster, const std::filesystem::path &disc);
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path> &roster, int selection,
                                            const std::filesystem::path &current);
std::string region_label_from_serial(const std::string &serial);
std::string expected_serial_for_disc(const std::filesystem::path &disc, const std::string &game_serial);
DiscImageCheck validate_disc_image(const std::filesystem::path &disc, const std::string &game_serial);
// True when the disc may be launched; warns as a side effect. image, when given, is the disc's
// open image, read instead of opening the disc again.
bool validate_disc_for_launch(const std::filesystem::path &disc, const std::string &game_serial,
                              PSXZorvekV4::DiscImage *image = nullptr);
// The best image near the executable whose boot serial is the game's or a roster disc's.
std::filesystem::path sk_discover_game_disc_near(const std::filesystem::path &exe_dir, const std::string &game_serial,
                                                 std::string &matched_serial);
// The disc for the session (argument, configured, "disc.cfg", dialog), or empty. Each candidate
// is resolved and opened once; the accepted one's open image goes to *image when given, for the
// session start to read and mount.
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path &configured, const char *disc_arg,
                                               const std::string &game_serial, const char *argv0,
                                               std::unique_ptr<PSXZorvekV4::DiscImage> *image = nullptr);
// Offered to mods: 1 accepted, 0 rejected.
int32_t psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
// Each session, before mods activate.
void psx_mod_disc_speed_reset(void);
