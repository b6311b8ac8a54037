#include "host_dialog.h"

#include <unistd.h>

#include "psx_process.h"

namespace {

std::string s_tool_folder = "/usr/bin";

void keep_last_line(void *ctx, const char *text) {
    if (text && *text) *static_cast<std::string *>(ctx) = text;
}

std::string joined(const std::vector<std::string> &patterns) {
    std::string out;
    for (const std::string &p : patterns) out += (out.empty() ? "" : " ") + p;
    return out;
}

std::vector<std::string> zenity_arguments(const std::string &tool, const HostDialogRequest &req) {
    std::vector<std::string> args = {tool, "--file-selection", "--title=" + req.title};
    if (req.kind == HOST_DIALOG_SAVE) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    } else if (req.kind == HOST_DIALOG_FOLDER) {
        args.push_back("--directory");
    }
    if (!req.start_folder.empty())
        args.push_back("--filename=" + req.start_folder + (req.start_folder.back() == '/' ? "" : "/"));
    if (req.kind != HOST_DIALOG_FOLDER)
        for (const HostDialogFilter &f : req.filters) args.push_back("--file-filter=" + f.label + " | " + joined(f.patterns));
    return args;
}

std::vector<std::string> kdialog_arguments(const std::string &tool, const HostDialogRequest &req) {
    static const char *const kinds[] = {"--getopenfilename", "--getsavefilename", "--getexistingdirectory"};
    std::vector<std::string> args = {tool, "--title", req.title, kinds[req.kind],
                                     req.start_folder.empty() ? "." : req.start_folder};
    if (req.kind != HOST_DIALOG_FOLDER && !req.filters.empty()) {
        std::string filter;
        for (const HostDialogFilter &f : req.filters)
            filter += (filter.empty() ? "" : "\n") + joined(f.patterns) + "|" + f.label;
        args.push_back(filter);
    }
    return args;
}

}  // namespace

void host_dialog_set_tool_folder(const char *folder) { s_tool_folder = folder ? folder : "/usr/bin"; }

std::string host_dialog_tool(void) {
    for (const char *name : {"zenity", "kdialog"}) {
        const std::string path = s_tool_folder + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

std::vector<std::string> host_dialog_arguments(const std::string &tool, const HostDialogRequest &req) {
    const bool kdialog = tool.size() >= 7 && tool.compare(tool.size() - 7, 7, "kdialog") == 0;
    return kdialog ? kdialog_arguments(tool, req) : zenity_arguments(tool, req);
}

int host_dialog_run(const HostDialogRequest &req, std::string *chosen) {
    const std::string tool = host_dialog_tool();
    if (tool.empty()) return -1;
    const std::vector<std::string> args = host_dialog_arguments(tool, req);
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string last;
    PsxProcessOutput output = {nullptr, keep_last_line, &last};
    PsxProcessResult result;
    char err[256];
    // The player may take as long as they like: no time limit.
    if (!psx_process_run(argv.data(), 0, &output, &result, err, sizeof err)) return -1;
    // 0 chosen, 1 closed; anything else (127 not runnable, a signal) means no dialog was shown.
    if (result.signal != 0 || (result.exit_code != 0 && result.exit_code != 1)) return -1;
    while (!last.empty() && (last.back() == '\r' || last.back() == '\n')) last.pop_back();
    if (result.exit_code != 0 || last.empty()) return 0;
    *chosen = last;
    return 1;
}
