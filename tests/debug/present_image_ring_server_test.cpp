// present_image_ring_get and capture_mark over the debug server on loopback: thumbnails pushed by
// the test come back as PNG files that pngcheck accepts; a mark freezes the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "debug_server.h"
#include "debug_test_client.h"
#include "present_image_ring.h"
#include "psx_env.h"
#include "psx_test_tempdir.h"

namespace {

class PresentImageRingServer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_STATE_DIR", m_dir.path().c_str(), 1);
        unsetenv("PSX_PRESENT_IMAGE_RING");
        psx_env_forget_all();
        present_image_ring_reset_for_test();
        port = debug_test_free_port();
        ASSERT_GT(port, 0);
        testing::internal::CaptureStdout();
        debug_server_init(port);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        stop_pump();
        debug_server_shutdown();
        present_image_ring_reset_for_test();
        unsetenv("PSX_STATE_DIR");
        psx_env_forget_all();
    }
    void start_pump() {
        pumping = true;
        pump = std::thread([this] {
            while (pumping) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stop_pump() {
        pumping = false;
        if (pump.joinable()) pump.join();
    }
    std::string ask(const std::string &line) {
        std::string reply;
        EXPECT_TRUE(debug_test_request(port, line + "\n", &reply));
        return reply;
    }
    void push(uint32_t frame, uint8_t shade) {
        std::vector<uint8_t> img(160 * 120 * 4);
        for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(shade + i / 640);
        present_image_ring_push(frame, img.data(), 160, 120, 160 * 4, 0);
    }
    PsxTempDir m_dir;
    int port = -1;
    std::atomic<bool> pumping{false};
    std::thread pump;
};

TEST_F(PresentImageRingServer, HeldThumbnailsAreWrittenAsPngAndAMarkFreezesTheRing) {
    push(100, 10);
    push(101, 50);
    start_pump();
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","id":1,"frame":101,"path":"thumb.png"})"),
              "{\"id\":1,\"ok\":true,\"frame\":101,\"sequence\":-1,\"width\":160,\"height\":120}\n");
    const std::filesystem::path png = m_dir.path() / "shots" / "thumb.png";
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_EQ(std::system(("pngcheck -q " + png.string()).c_str()), 0);
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","id":2,"sequence":1,"frame":101,"path":"s.png"})"),
              "{\"id\":2,\"ok\":true,\"frame\":100,\"sequence\":1,\"width\":160,\"height\":120}\n")
        << "a sequence wins over a frame";
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","id":3,"frame":7,"path":"none.png"})"),
              "{\"id\":3,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "shots" / "none.png"));
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","id":4,"path":"x.png"})"),
              "{\"id\":4,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n");
    EXPECT_NE(ask(R"({"cmd":"capture_mark","id":5,"op":"mark"})").find("\"frozen\":1"), std::string::npos);
    stop_pump();
    push(102, 90);
    uint32_t lo, hi;
    int count;
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(hi, 101u) << "pushes after the mark change nothing";
    EXPECT_EQ(count, 2);
    start_pump();
    EXPECT_EQ(ask(R"({"cmd":"present_image_ring_get","id":6,"frame":102,"path":"late.png"})"),
              "{\"id\":6,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
    EXPECT_NE(ask(R"({"cmd":"capture_mark","id":7,"op":"release"})").find("\"frozen\":0"), std::string::npos);
    stop_pump();
    EXPECT_EQ(present_image_ring_frozen(), 0);
    push(103, 1);
    present_image_ring_span(&lo, &hi, &count);
    EXPECT_EQ(hi, 103u);
}

}  // namespace
