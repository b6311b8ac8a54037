// The netplay steps of the session start: the mods a netplay session may run, and the start of
// the session itself with its checks (disc, bind, input player, seats, fingerprint, cycle scale)
// and its failures. Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct PsxNetplayConfig;
struct PlayerInput;

// The display aspect code a title netplay profile takes: 2 for 21:9, 1 for 16:9, else 0 (also
// when either part is 0 or less).
uint32_t netplay_aspect_code(int num, int den);
// The commit of a netplay session's mods: under a title profile with the player's aspect, else
// the own-view features without content negotiation, else the room's plan when a room offers
// one and the player's own plan for a session without a room. False with error set.
bool netplay_commit_mods(const std::filesystem::path &disc, std::string *error);

// A configured input player other than 0 or 1: the first host player slot with a device, else 0.
int netplay_auto_input_player(const PlayerInput *players);
// A guest cycle scale other than 1 folded into the last 8 hex digits of the session fingerprint
// (a fingerprint not 64 characters long is replaced by a fixed one first), so that peers at
// different scales never match.
uint32_t netplay_cycle_scale_word(uint32_t scale, int batch);
void netplay_fold_cycle_scale(char *fingerprint, size_t size, uint32_t scale, int batch);

// What the netplay start asks of the session start.
struct HostNetplayStartInputs {
    std::filesystem::path disc;  // the disc the player chose; empty without one
    std::string game_serial;     // the title's serial
};
enum HostNetplayStartResult {
    HOST_NETPLAY_STARTED = 0,
    HOST_NETPLAY_FATAL = 1,      // refused after its line; the process ends with status 1
    HOST_NETPLAY_TO_LOBBY = 2,   // a session from the lobby failed to start: back to the lobby
};
// Completes cfg and starts the session; on a refusal nothing stays started and the mods are
// given back.
HostNetplayStartResult host_netplay_start(PsxNetplayConfig *cfg, const HostNetplayStartInputs &in);
