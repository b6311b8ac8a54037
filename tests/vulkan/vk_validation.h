// Every test program that makes a real Vulkan context runs it under the Khronos validation
// layer, its messages going to a log file of the program's own; any message fails the test.
#pragma once
#include <string>

// The validation log's text so far (empty when the layer said nothing).
std::string vk_validation_log(void);
// Forgets what the layer said so far (a test starts from an empty log).
void vk_validation_log_clear(void);
