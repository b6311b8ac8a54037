// Host prompts: the open-file dialog used when a BIOS or disc is missing, and the warning and
// information boxes. Headless and hidden-window runs never wait for the player: the prompt
// says on standard error which option to give, and boxes only log.
//
// The dialog is /usr/bin/zenity (else /usr/bin/kdialog) run with an argument vector. Message
// boxes are SDL3's once the program has its video system up (tests install their own with
// host_prompt_set_message_box); before that the standard-error line is all there is.
// Main thread.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct HostFileFilter {
    std::string label;     // "PS1 Disc Images (*.cue;*.bin)"
    std::string patterns;  // "*.cue;*.bin"
};

enum HostBoxKind { HOST_BOX_WARNING, HOST_BOX_INFORMATION };

// 1 when the player chose a file (out set), else 0 (out unchanged). option names the
// command-line option the headless message suggests ("--bios").
int pick_runtime_file(const std::string &title, const std::vector<HostFileFilter> &filters, std::filesystem::path &out,
                      const char *option);
// "%s: %s\n" on standard error, then a warning box unless headless or hidden.
void launcher_warning(const std::string &title, const std::string &text);
// The same with an information box.
void launcher_information(const std::string &title, const std::string &text);

// The box drawer (blocks until closed); null: none in this build.
typedef void (*HostMessageBoxFn)(HostBoxKind kind, const char *title, const char *text);
void host_prompt_set_message_box(HostMessageBoxFn fn);

// The dialog runner: fills out and returns 1 when a file was chosen. Tests install a fake;
// null restores the zenity/kdialog runner.
typedef int (*HostFilePickerFn)(const std::string &title, const std::vector<HostFileFilter> &filters,
                                std::filesystem::path &out);
void host_prompt_set_file_picker(HostFilePickerFn fn);
