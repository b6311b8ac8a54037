// The launcher's agreed match turned into the session's netplay start parameters. Main thread.
#pragma once
#include "psx_netplay.h"
#include "zorvek_launcher_netplay.h"

// Copies the launch record's fields over cfg (the command line's parameters stay for the rest),
// with the session's seat and player counts from the record's, the local slot and the title's
// players, and prints the launch line.
void host_netplay_config_from_launch(const ZorvekLauncherCNetplayLaunch &launch, int title_players,
                                     PsxNetplayConfig *cfg);

#include <filesystem>

#include "user_settings.h"
#include "zorvek_launcher_records.h"

// The BIOS of a match whose players settled one: 1 with its file in *bios (the bundled choice
// for OpenBIOS), 0 when none is settled or no launch is pending. -1 when the settled retail
// image has no validated dump here: the pending launch is forgotten. The player's [bios]
// preference is read, never changed.
int host_netplay_session_bios(const ZorvekLauncherCSettings &record, const PSXZorvekV4::UserSettings &settings,
                              const char *argv0, std::filesystem::path *bios);
