// Guest TTY capture: the ring, the snapshot and the printed lines.
#include <gtest/gtest.h>

#include <string>

#include "guest_tty.h"

namespace {

// Feeds bytes to the guest TTY one at a time and compares what reaches stderr with what the ring
// keeps. Ring and pending line are global state, so each test resets them first.
std::string feed_and_capture(const std::string &bytes) {
    testing::internal::CaptureStderr();
    for (unsigned char c : bytes) psx_guest_tty_putchar(c);
    return testing::internal::GetCapturedStderr();
}

std::string snapshot(size_t size) {
    std::string out(size, '\0');
    size_t n = psx_guest_tty_snapshot(reinterpret_cast<uint8_t *>(out.data()), size, nullptr);
    out.resize(n);
    return out;
}

struct TtyCase {
    const char *name;
    std::string input;
    std::string printed;
};

class GuestTty : public ::testing::TestWithParam<TtyCase> {};

TEST_P(GuestTty, PrintsLines) {
    psx_guest_tty_reset();
    EXPECT_EQ(feed_and_capture(GetParam().input), GetParam().printed);
    EXPECT_EQ(snapshot(PSX_GUEST_TTY_RING), GetParam().input) << "the ring keeps every byte, CR included";
}

// Of the 300 x's, 256 are printed without waiting for a newline and the other 44 stay pending.
// After exactly 256 y's the CR must not produce an empty line.
INSTANTIATE_TEST_SUITE_P(Cases, GuestTty, ::testing::Values(
    TtyCase{"OneLine", "hello\n", "tty: hello\n"},
    TtyCase{"CrDropped", "a\r\nb\rc\n", "tty: a\ntty: bc\n"},
    TtyCase{"Unterminated", "partial", ""},
    TtyCase{"LongLineSplitsAt256", std::string(300, 'x'), "tty: " + std::string(256, 'x') + "\n"},
    TtyCase{"CrAfterFullLine", std::string(256, 'y') + "\rz\n", "tty: " + std::string(256, 'y') + "\ntty: z\n"}),
    [](const auto &i) { return std::string(i.param.name); });

// The ring is overfilled by 100 bytes, so exactly the first 100 are lost while total still counts
// them. A null buffer only asks for the size, and a short one gets the newest bytes.
TEST(GuestTtySnapshot, KeepsTheLast64KiBOldestFirst) {
    psx_guest_tty_reset();
    std::string all;
    for (uint32_t i = 0; i < PSX_GUEST_TTY_RING + 100; i++) all.push_back(char('a' + i % 26));
    feed_and_capture(all);
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 1u << 20, &total), (size_t)PSX_GUEST_TTY_RING);
    EXPECT_EQ(total, all.size());
    EXPECT_EQ(snapshot(1u << 20), all.substr(100));
    EXPECT_EQ(snapshot(10), all.substr(all.size() - 10));
    uint8_t none = 0xEE;
    EXPECT_EQ(psx_guest_tty_snapshot(&none, 0, nullptr), 0u);
    EXPECT_EQ(none, 0xEE);
}

}  // namespace
