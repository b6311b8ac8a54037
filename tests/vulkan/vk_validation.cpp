#include "vk_validation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
std::filesystem::path s_dir;

// The layer and its settings are named before the first instance is made; the settings file
// sits in a folder of this process's own, so programs running side by side keep apart.
class ValidationEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        s_dir = std::filesystem::current_path() / ("vk_validation." + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir);
        std::ofstream(s_dir / "vk_layer_settings.txt")
            << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
            << "khronos_validation.report_flags = error,warn\n"
            << "khronos_validation.log_filename = " << (s_dir / "log.txt").string() << "\n";
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_SETTINGS_PATH", s_dir.c_str(), 1);
    }
    void TearDown() override {
        std::string log = vk_validation_log();
        EXPECT_EQ(log, "") << "validation messages";
        std::error_code ec;
        std::filesystem::remove_all(s_dir, ec);
    }
};
[[maybe_unused]] testing::Environment *const s_env = testing::AddGlobalTestEnvironment(new ValidationEnvironment);
}  // namespace

std::string vk_validation_log(void) {
    std::ifstream in(s_dir / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void vk_validation_log_clear(void) {
    std::error_code ec;
    std::filesystem::resize_file(s_dir / "log.txt", 0, ec);
}
