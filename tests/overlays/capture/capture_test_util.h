// Helpers of the capture tests: a fresh capture on a booted test machine with a private store,
// evidence marks set by hand, base64 and the JSON check of python3.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_test_tempdir.h"

// Boots the test machine, starts the game, and resets the capture onto dir/store/overlay_captures.json
// with capture enabled and (when history) the history on.
void cap_start(CPUState *cpu, const PsxTempDir &dir, bool history);
std::filesystem::path cap_store(const PsxTempDir &dir);
// The interpreter ran the word at RAM offset off (dispatched there when entry, under KSEG0).
void cap_mark_executed(uint32_t off, bool entry = false);
std::string cap_base64(const std::string &bytes);
std::string cap_base64_decode(const std::string &text);
// Files of the history folder, sorted by name.
std::vector<std::filesystem::path> cap_history(const PsxTempDir &dir);
std::vector<std::string> cap_addendum_lines(const PsxTempDir &dir);
// 1 when python3 -m json.tool accepts the text.
bool cap_json_ok(const std::string &text);
// The value of "key": "..." in text (the first one), empty when none.
std::string cap_string_field(const std::string &text, const std::string &key);
