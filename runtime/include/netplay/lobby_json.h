// Room netplay/lobby (runtime/netplay/lobby): reading a lobby message, by the lobby client and by
// automatch. One JSON object of at most 16 levels, parsed whole without exceptions; members are
// taken from the object itself, never from text nested inside it.
#pragma once
#include <cstddef>

#include <nlohmann/json.hpp>

// The message as an object, or a discarded value when it is not one JSON object of at most
// 16 levels.
nlohmann::json lc_json_parse(const char *text, size_t length);
// The string member cut to capacity - 1 bytes: 1. A missing member empties out: 0. A member of
// another type leaves out as it was: 0.
int lc_json_str(const nlohmann::json &object, const char *key, char *out, size_t capacity);
// Members read by their type: an integer that fits 32 bits, else the default; 1 only for true;
// true 1, false 0, anything else the default.
int lc_json_int(const nlohmann::json &object, const char *key, int fallback);
int lc_json_true(const nlohmann::json &object, const char *key);
int lc_json_bool(const nlohmann::json &object, const char *key, int fallback);
// The object member, or null when it is missing or no object.
const nlohmann::json *lc_json_object(const nlohmann::json &object, const char *key);
