#include "config_test_util.h"

#include <sstream>

toml::value config_test_doc(const std::string &text) {
    std::istringstream in(text);
    return toml::parse(in, "test.toml");
}
