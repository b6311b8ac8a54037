// Name-keyed pack text: the input's first line is parsed as a replacement file name (an accepted
// name must format back to a name that parses to the same key), and the whole input becomes a
// pack's config.yaml, which must open the pack with options inside their limits and a note text
// that stopped growing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "duckstation_texture_pack_internal.h"

namespace {

std::string s_root;

void remove_root(void) {
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
}

const std::string &root(void) {
    if (!s_root.empty()) return s_root;
    char tmpl[] = "/tmp/psxz-fuzz-duck-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    s_root = tmpl;
    std::atexit(remove_root);
    std::filesystem::create_directories(s_root + "/replacements/sub");
    std::ofstream(s_root + "/replacements/sub/file.png") << "x";
    return s_root;
}

void check_name(const std::string &name) {
    DuckTextureKey key, again;
    if (!duck_texture_parse_name(name.c_str(), &key)) return;
    char text[192];
    if (duck_texture_format_name(&key, text, sizeof text) != 1) std::abort();
    if (duck_texture_parse_name(text, &again) != 1 || std::memcmp(&key, &again, offsetof(DuckTextureKey, palette_max) + 1))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input((const char *)data, size);
    check_name(input.substr(0, input.find('\n')));
    {
        std::ofstream out(root() + "/config.yaml", std::ios::binary | std::ios::trunc);
        out.write(input.data(), (std::streamsize)input.size());
    }
    DuckTexturePack *pack = nullptr;
    char error[256];
    if (!duck_texture_pack_create(root().c_str(), &pack, error, sizeof error)) std::abort();
    if (pack->hash_cache_limit > 4096 || pack->snapshot_budget > (64u << 20) || pack->worker.budget > (64u << 20) ||
        pack->notes.size() > 2048 + 4096 || pack->entries.size() > 1024)
        std::abort();
    duck_texture_pack_destroy(pack);
    return 0;
}
