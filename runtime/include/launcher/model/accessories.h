// The launcher's console accessories, cartridge saves and game passwords: the virtual stylus,
// the Transfer Pak of each controller port, the cartridge's battery save (SRAM), MSU-1 audio,
// the solar sensor, the light gun and password saves. Each acts only when the game information
// offers it, so on the PlayStation they are inert. A null model does nothing and answers 0.
#pragma once

struct LauncherModel;

int launcher_model_virtual_stylus_available(const LauncherModel *model);
int launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);

// Ports 0..3 below launcher_model_pak_ports; any other port is ignored.
void launcher_model_set_tpak_rom(LauncherModel *model, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *model, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *model, int port);
int launcher_model_tpak_enabled(const LauncherModel *model, int port);
void launcher_model_toggle_tpak(LauncherModel *model, int port);

// The game's save file: the current one is kept as "<save>.bak" first; every file is replaced
// whole (a crash leaves the old file or the new one).
void launcher_model_import_sram(LauncherModel *model, const char *source);
void launcher_model_clear_sram(LauncherModel *model);

void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *dir);

void launcher_model_set_solar_zip(LauncherModel *model, const char *zip);          // trimmed, 15 bytes
void launcher_model_set_solar_country(LauncherModel *model, const char *country);  // trimmed, 7 bytes
void launcher_model_set_solar_source(LauncherModel *model, int source);            // 0 live, 1 a fixed level
void launcher_model_set_solar_manual_step(LauncherModel *model, int step);         // 0..8
void launcher_model_set_solar_full_sun(LauncherModel *model, int value);           // 300..1200

// In the settings record when the host keeps light-gun settings there, else in the binds file.
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);

// password_text from the password save's record ("1234-5678-1234"), else the text file's line.
void launcher_model_password_reload(LauncherModel *model);
// Twelve digits 1..8 (blanks, tabs, line ends and '-' between them) into the save's record, or
// the text into the password text file; then reloads. A refused text writes nothing.
void launcher_model_password_commit(LauncherModel *model, const char *text);
