// The fuzzer's bytes as a TOML file in a private project folder (its licence file marks the
// project root, so no loader looks above it), rewritten for every input and removed at exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path fuzz_toml_file(const char *name, const uint8_t *data, size_t size) {
    // Kept for the process (never destroyed), so that the removal at exit can still name it.
    static const std::filesystem::path *dir = [] {
        char tmpl[] = "/tmp/psxz-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        auto *d = new std::filesystem::path(tmpl);
        std::filesystem::create_directories(*d / "licenses");
        std::ofstream(*d / "licenses" / "psxzorvek-LICENSE") << "x";
        return d;
    }();
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*dir, ec);
    }) == 0;
    (void)removed_at_exit;
    const std::filesystem::path file = *dir / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    if (!out.flush()) std::abort();
    return file;
}
