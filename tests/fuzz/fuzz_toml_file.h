// The fuzzer's bytes as a TOML file in a private project folder (its licence file marks the
// project root, so no loader looks above it), rewritten for every input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path fuzz_toml_file(const char *name, const uint8_t *data, size_t size) {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/psxz-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        const std::filesystem::path d = tmpl;
        std::filesystem::create_directories(d / "licenses");
        std::ofstream(d / "licenses" / "psxzorvek-LICENSE") << "x";
        return d;
    }();
    const std::filesystem::path file = dir / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    if (!out.flush()) std::abort();
    return file;
}
