// Netplay datagrams: any bytes are decoded or refused, never a crash, and a decoded message
// holds the round-trip property: encoded again through the encoder of its type it decodes to
// the same message, and encoding that again gives the same bytes. The first input byte picks the
// form of the rest: even, a datagram as received; odd, a datagram without its checksum, which
// is computed here, so that mutations reach the checks behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "znet_protocol.h"
#include "znet_test_reencode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    std::vector<uint8_t> datagram(data + 1, data + size);
    if (data[0] & 1) {
        const uint32_t h = znet_checksum(datagram.data(), datagram.size());
        for (int i = 0; i < 4; i++) datagram.push_back((uint8_t)(h >> (8 * i)));
    }
    static ZNetMsg m, back, again;
    if (znet_proto_decode(datagram.data(), (int)datagram.size(), ZNET_PROTO_MAGIC, &m) != 0) return 0;

    uint8_t out[ZNET_PROTO_MAX_DATAGRAM], out2[ZNET_PROTO_MAX_DATAGRAM];
    const int n = znet_test_reencode(m, ZNET_PROTO_MAGIC, out, sizeof out);
    if (n < 0) std::abort();   // every decoded message can be sent
    if (znet_proto_decode(out, n, ZNET_PROTO_MAGIC, &back) != 0) std::abort();
    const ZNetMsg want = znet_test_round_trip_expectation(m);
    if (std::memcmp(&back, &want, sizeof want) != 0) std::abort();

    const int n2 = znet_test_reencode(back, ZNET_PROTO_MAGIC, out2, sizeof out2);
    if (n2 != n || std::memcmp(out, out2, (size_t)n) != 0) std::abort();
    if (znet_proto_decode(out2, n2, ZNET_PROTO_MAGIC, &again) != 0) std::abort();
    return 0;
}
