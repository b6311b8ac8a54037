// A running two-seat netplay session fed hostile datagrams: any bytes are handled or refused,
// never a crash, and the session keeps working. Two sessions on an in-memory transport and the
// test clock link and admit a few ticks, and the host begins sending a state blob; then each
// record of the input reaches the guest as a datagram from the host (or, control bit 5, the host
// as one from the guest), and both pump and try the next tick after each.
// A record: u16 body length, a control byte, the body. The body gets the session's magic and
// session id (unless control bit 4), the id of the host's transfer in bytes 14-17 (control bit
// 6) and its FNV-1a-32 trailer (unless control bit 0), so that mutations reach the handlers and
// the transfer's chunks, acknowledgements and probes; control bits 1-3 advance the clock by that
// many times 3 ms. A blob the guest completes under the host's id must be the host's blob.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "znet_fake_clock.h"
#include "znet_session_harness.h"
#include "znet_session_record.h"

namespace {

constexpr uint32_t kSid = 77;

// One direction of the in-memory link.
struct Queue {
    std::deque<std::vector<uint8_t>> datagrams;
};

int queue_send(void *q, const void *data, size_t length) {
    if (length > ZNET_PROTO_MAX_DATAGRAM) std::abort();   // nothing is ever sent above 1200 bytes
    ((Queue *)q)->datagrams.emplace_back((const uint8_t *)data, (const uint8_t *)data + length);
    return (int)length;
}

int queue_recv(void *q, void *buffer, size_t capacity) {
    Queue *queue = (Queue *)q;
    if (queue->datagrams.empty()) return 0;
    std::vector<uint8_t> d = std::move(queue->datagrams.front());
    queue->datagrams.pop_front();
    const size_t n = d.size() < capacity ? d.size() : capacity;
    if (n) memcpy(buffer, d.data(), n);
    return (int)n;
}

// Each side sends into the other's queue and reads its own.
struct Wire {
    Queue to_host, to_guest;
    ZNetTestSeat host, guest;
};

struct Endpoint {
    Queue *in, *out;
};

int endpoint_send(void *e, const void *data, size_t length) { return queue_send(((Endpoint *)e)->out, data, length); }

int endpoint_recv(void *e, void *buffer, size_t capacity) { return queue_recv(((Endpoint *)e)->in, buffer, capacity); }

void link(ZNetSession *s, Endpoint *e) {
    znet_transport_start_ice(&s->transport, endpoint_send, endpoint_recv, e);
    s->state = ZNET_LINK_UP;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    ZNetFakeClock clock;
    Wire w;
    Endpoint host_end{&w.to_host, &w.to_guest}, guest_end{&w.to_guest, &w.to_host};
    if (!w.host.create(2, 0, 2, 0, kSid) || !w.guest.create(2, 1, 2, 0, kSid)) std::abort();
    link(w.host.session, &host_end);
    link(w.guest.session, &guest_end);
    for (int i = 0; i < 400 && w.guest.ticks.size() < 8; i++) {
        w.host.step();
        w.guest.step();
        clock.advance_ms(1);
    }
    if (w.guest.ticks.size() < 8) std::abort();   // the pair must link and run before the input
    std::vector<uint8_t> blob(60000);
    for (size_t i = 0; i < blob.size(); i++) blob[i] = (uint8_t)(i * 131 + (i >> 9));
    if (znet_session_state_begin(w.host.session, 2, 1, blob.data(), (uint32_t)blob.size()) != 0) std::abort();
    const uint32_t xfer_id = w.host.session->xfer.out.id;

    size_t at = 0;
    while (at + 3 <= size) {
        const size_t length = (size_t)data[at] | (size_t)data[at + 1] << 8;
        const uint8_t control = data[at + 2];
        at += 3;
        if (length > size - at) break;
        std::vector<uint8_t> d(data + at, data + at + length);
        at += length;
        if (!(control & 0x10) && d.size() >= 10) {
            const uint32_t magic = ZNET_PROTO_MAGIC;
            for (int i = 0; i < 4; i++) d[i] = (uint8_t)(magic >> (8 * i));
            for (int i = 0; i < 4; i++) d[6 + i] = (uint8_t)(kSid >> (8 * i));
        }
        if ((control & 0x40) && d.size() >= 18)
            for (int i = 0; i < 4; i++) d[14 + i] = (uint8_t)(xfer_id >> (8 * i));
        if (!(control & 1)) {
            const uint32_t h = znet_checksum(d.data(), d.size());
            for (int i = 0; i < 4; i++) d.push_back((uint8_t)(h >> (8 * i)));
        }
        (control & 0x20 ? w.to_host : w.to_guest).datagrams.push_back(d);
        w.guest.step();
        w.host.step();
        clock.advance_ms(3u * ((control >> 1) & 7));
        const ZNetXferIn &in = w.guest.session->xfer.in[0];
        if (in.active && in.complete && in.id == xfer_id &&
            (in.size != blob.size() || memcmp(in.blob, blob.data(), blob.size()) != 0))
            std::abort();
    }
    return 0;
}
