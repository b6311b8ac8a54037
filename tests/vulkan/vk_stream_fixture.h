// A Vulkan context on lavapipe without a window, its back-end table on a VRAM of its own, and
// the software rasteriser beside it as the oracle; the validation log must stay empty.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "psx_gpu_stream.h"
#include "sw_renderer.h"
#include "vk_internal.h"
#include "vk_validation.h"

inline constexpr size_t kWords = 1024 * 512;

class VkStream : public testing::Test {
  protected:
    void SetUp() override {
        vk_validation_log_clear();
        testing::internal::CaptureStdout();
        int ok = vk_renderer_init_headless(1);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out;
        table = vk_backend_get();
        ASSERT_NE(table, nullptr);
        vram.assign(kWords, 0);
        table->init(vram.data());
    }
    void TearDown() override {
        vk_renderer_shutdown();
        g_vkr.d = VkDrawState{};
        g_vkr.u = VkUploadQueue{};
        sw_renderer_init(nullptr);
        EXPECT_EQ(vk_validation_log(), "");
    }
    std::vector<uint16_t> read_vram() {
        std::vector<uint16_t> out(kWords);
        table->vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
    void apply_both(const GpuOp &op, std::vector<uint16_t> &ref) {
        if (op.cls != GCLASS_STATE) {
            sw_renderer_rebind_vram(ref.data());
            gpu_op_apply(SW_BACKEND, op);
            sw_renderer_rebind_vram(vram.data());
        }
        gpu_op_apply(*table, op);
    }
    const GpuBackend *table = nullptr;
    std::vector<uint16_t> vram;
};

