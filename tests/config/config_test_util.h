// Helpers shared by the configuration tests.
#pragma once
#include "config_toml.h"

#include <functional>
#include <string>

// Parses TOML text the way the loaders see a document (defined once: the parser's templates
// cost each file that would build them a good part of its compile time).
toml::value config_test_doc(const std::string &text);

// The message of the exception `f` throws, or "" when it returns.
inline std::string config_test_error(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

// Guest bytes read by the game-options module (stands in for the bus in these tests).
void config_test_set_guest_byte(uint32_t addr, uint8_t value);
void config_test_clear_guest(void);
