// The desktop's own file dialogs: /usr/bin/zenity, else /usr/bin/kdialog, run with an argument
// vector (nothing passes through a shell). Open, save and folder dialogs with a title, a start
// folder and filters. Main thread; every dialog blocks until the player closes it.
#pragma once
#include <string>
#include <vector>

enum HostDialogKind { HOST_DIALOG_OPEN, HOST_DIALOG_SAVE, HOST_DIALOG_FOLDER };

struct HostDialogFilter {
    std::string label;                  // "Disc images"
    std::vector<std::string> patterns;  // {"*.cue", "*.chd"}
};

struct HostDialogRequest {
    HostDialogKind kind = HOST_DIALOG_OPEN;
    std::string title;
    std::string start_folder;  // "" the dialog's own
    std::vector<HostDialogFilter> filters;
};

// The tool's path ("" when neither is installed).
std::string host_dialog_tool(void);
// The argument vector the request runs with tool ("/usr/bin/zenity" or "/usr/bin/kdialog").
std::vector<std::string> host_dialog_arguments(const std::string &tool, const HostDialogRequest &req);
// 1 chosen (*chosen is the tool's answer), 0 cancelled or nothing chosen (exit 1, or exit 0
// without an answer), -1 no tool, it could not start, or it ended otherwise (127, a signal).
int host_dialog_run(const HostDialogRequest &req, std::string *chosen);
// Tests: looks the tools up in this folder instead of /usr/bin (null restores it).
void host_dialog_set_tool_folder(const char *folder);
