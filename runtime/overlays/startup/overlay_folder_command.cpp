// The toolchain folder's compile command. The child runs it under /bin/sh -c, so every path is
// one single-quoted word: a path holding $, a backquote or a quote stays a literal argument.
#include "overlay_startup.h"

std::string overlay_shell_quote(const std::string &path) {
    std::string out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string overlay_folder_command(const OverlayFolderCommand &c, const char *tier) {
    const std::string t = tier ? tier : "gcc";
    auto q = [](const std::filesystem::path &p) { return overlay_shell_quote(p.string()); };
    std::string cmd = q(c.toolchain / "python" / "bin" / "python3") + " " + q(c.toolchain / "compile_overlays.py");
    cmd += " --captures " + q(c.captures);
    cmd += " --game-toml " + (c.config_path.empty() ? q("game.toml") : q(c.config_path));
    cmd += " --recompiler " + q(c.toolchain / "psxzorvek-game");
    cmd += " --runtime-include " + q(c.toolchain / "include");
    cmd += " --project-root " + q(c.toolchain);
    cmd += " --out-dir " + q(c.cache_root);
    if (c.cps) cmd += " --cps";
    cmd += " --compiler " + t;
    if (t == "gcc" && !c.compiler.empty()) cmd += " --gcc " + q(c.compiler);
    if (t == "tcc") cmd += " --tcc " + q(c.toolchain / "tcc" / "tcc");
    return cmd;
}
