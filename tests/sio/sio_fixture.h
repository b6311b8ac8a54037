// A fresh SIO0 port on a fresh interrupt controller, with helpers that exchange bytes the way a
// guest does: TX write, wait out the byte and the ACK, read RX, acknowledge.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "memcard.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_test_irq.h"
#include "psx_test_machine.h"
#include "sio.h"

constexpr uint32_t SIO_TX = 0x1F801040, SIO_STAT = 0x1F801044, SIO_MODE = 0x1F801048, SIO_CTRL = 0x1F80104A,
                   SIO_BAUD = 0x1F80104E;

struct SioExchange {
    uint8_t rx;
    bool ack;   // the byte was acknowledged (STAT bit 7 and interrupt 7)
};

class SioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_ctx));
        psx_irq_set_lines(0, 0);
        sio_set_legacy_cfg(0);
        const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
    }
    // One context for the process: machine reset touches the context attached by the last start.
    static inline CPUState s_ctx;

    // Select a port with TX enabled and the ACK interrupt on.
    void select(int port) { sio_write(SIO_CTRL, 0x1003 | (port ? 0x2000 : 0)); }
    void deselect(void) { sio_write(SIO_CTRL, 0); }

    SioExchange exchange(uint8_t byte) {
        sio_write(SIO_TX, byte);
        sio_advance(1088);
        const uint8_t rx = (uint8_t)sio_read(SIO_TX);
        sio_advance(170);
        const bool ack = (sio_peek_stat() & 0x80) && (i_stat & 0x80);
        psx_irq_set_stat(0);
        sio_write(SIO_CTRL, sio_peek_ctrl() | 0x10);
        return {rx, ack};
    }

    // Sends the bytes in one transfer on port; the answers, and the index of the last ACKed byte.
    std::vector<SioExchange> transfer(int port, const std::vector<uint8_t> &bytes, bool keep_selected = false) {
        select(port);
        std::vector<SioExchange> out;
        for (uint8_t b : bytes) out.push_back(exchange(b));
        if (!keep_selected) deselect();
        return out;
    }

    static std::vector<uint8_t> rx_of(const std::vector<SioExchange> &x) {
        std::vector<uint8_t> v;
        for (const SioExchange &e : x) v.push_back(e.rx);
        return v;
    }
    static std::vector<bool> ack_of(const std::vector<SioExchange> &x) {
        std::vector<bool> v;
        for (const SioExchange &e : x) v.push_back(e.ack);
        return v;
    }
    // Every byte acknowledged except the last, as a complete answer is.
    static std::vector<bool> acked_but_last(size_t n) {
        std::vector<bool> v(n, true);
        if (n) v.back() = false;
        return v;
    }
};
