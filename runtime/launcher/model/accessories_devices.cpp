// The virtual stylus, the Transfer Pak of each port, MSU-1 audio and the solar sensor.
#include <cstring>
#include <string>

#include "accessories.h"
#include "launcher_choices.h"
#include "launcher_model_internal.h"

namespace {

bool port_ok(const LauncherModel *m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

void inspect_tpak(LauncherModel *m, int port) {
    std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = 0;
    const char *rom = m->settings.tpak_rom[port], *save = m->settings.tpak_save[port];
    if (!m->host.tpak_inspect || !rom[0]) return;
    uint8_t record[sizeof m->tpak_info[port]] = {};
    if (!m->host.tpak_inspect(rom, save[0] ? save : nullptr, record, &m->host)) return;
    std::memcpy(m->tpak_info[port], record, sizeof record);
    m->tpak_inspected[port] = 1;
}

// Spaces and tabs off both ends, cut to size - 1 bytes.
void store_trimmed(char *dst, size_t size, const char *text) {
    std::string s = text ? text : "";
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    lm_copy(dst, size, b == std::string::npos ? "" : s.substr(b, e - b + 1).c_str());
}

bool solar(const LauncherModel *m) { return m && m->host.solar_offered; }

}  // namespace

int launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->host.virtual_stylus_offered ? 1 : 0; }

// Kept for the stylus switch of the settings page.
int launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
    if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
    if (!port_ok(m, port)) return;
    lm_copy(m->settings.tpak_rom[port], sizeof m->settings.tpak_rom[port], path);
    if (m->settings.tpak_rom[port][0]) m->settings.tpak_enabled[port] = 1;
    inspect_tpak(m, port);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
    if (!port_ok(m, port)) return;
    lm_copy(m->settings.tpak_save[port], sizeof m->settings.tpak_save[port], path);
    inspect_tpak(m, port);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_clear_tpak(LauncherModel *m, int port) {
    if (!port_ok(m, port)) return;
    m->settings.tpak_rom[port][0] = m->settings.tpak_save[port][0] = 0;
    m->settings.tpak_enabled[port] = 0;
    inspect_tpak(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel *m, int port) {
    if (!port_ok(m, port)) return 0;
    int on = m->settings.tpak_enabled[port];
    return on > 0 || (on == 0 && m->settings.tpak_rom[port][0]);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_toggle_tpak(LauncherModel *m, int port) {
    if (port_ok(m, port)) m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_toggle_msu1(LauncherModel *m) {
    if (m && m->host.msu1_offered) m->settings.msu1 = !m->settings.msu1;
}

// Kept for the MSU-1 folder picker of the accessory panels.
void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir) {
    if (m) lm_copy(m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_solar_zip(LauncherModel *m, const char *zip) {
    if (solar(m)) store_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, zip);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_solar_country(LauncherModel *m, const char *country) {
    if (solar(m)) store_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_solar_source(LauncherModel *m, int source) {
    if (solar(m)) m->settings.solar_source = source != 0;
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_solar_manual_step(LauncherModel *m, int step) {
    if (solar(m)) m->settings.solar_manual_step = lm_clamp(step, 0, 8);
}

// Kept for the accessory panels of the launcher's settings page.
void launcher_model_set_solar_full_sun(LauncherModel *m, int value) {
    if (solar(m)) m->settings.solar_full_sun = lm_clamp(value, 300, 1200);
}
