// The reachability readers and pumps, each in ns per call with its heap allocations per call
// (none are expected):
//   - the STUN answer parser on RFC 5769's IPv4 response;
//   - the SSDP LOCATION reader on a router's answer;
//   - the device description reader and the HTTP response split on 4 KiB and 64 KiB
//     descriptions whose WAN service stands last (ns_per_byte should stay flat: the readers are
//     linear, the 64 KiB one within 20x the 4 KiB one);
//   - a LAN beacon injected into a listener's table;
//   - the round-trip probe's pump answering one PING.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "psx_bench.h"
#include "znet_host_port.h"
#include "znet_lan_beacon.h"
#include "znet_rtt_probe.h"
#include "znet_stun.h"

namespace {

// Equal to bytes 8 to 19 of the response below. STUN matches an answer to its request by this ID,
// so the two tables must change together.
const uint8_t kTxid[12] = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
const uint8_t kRfc5769Ipv4[] = {
    0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87,
    0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91,
    0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b, 0xe7, 0xd7,
    0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};

// A running total: only the difference between two readings around the measured code is
// meaningful.
uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

// Runs op for every iteration: ns and allocations per call.
template <class F>
void per_call(benchmark::State &state, F op) {
    // Callers build their strings and sockets before calling per_call, so that setup stays out of
    // both the count and the time.
    const uint64_t before = allocations();
    const auto t0 = std::chrono::steady_clock::now();
    // One pair of clock reads spans the whole loop, so the clock's own cost is spread over all
    // iterations instead of weighing on each short call.
    for (auto _ : state) op();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    const double calls = (double)state.iterations();
    state.counters["ns_per_call"] = ns / calls;
    state.counters["allocs_per_call"] = (double)(allocations() - before) / calls;
}

// A description of about size bytes: many services that do not match, the WAN one last.
std::string description(size_t size) {
    // Blocks are added while one more still keeps the text under size, so the result falls short
    // by at most one block. For 4096, the 48-byte head, 19 blocks of 198 bytes and the 157-byte
    // tail give 3967 bytes.
    std::string xml = "<?xml version=\"1.0\"?><root><device><serviceList>";
    const std::string other = "<service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
                              "<serviceId>urn:upnp-org:serviceId:L3F</serviceId><controlURL>/l3f</controlURL>"
                              "<SCPDURL>/l3f.xml</SCPDURL></service>";
    // This also closes the elements opened in the head, so it has to come last. Its control URL is
    // relative and needs the description's own URL, which BM_DescriptionReaders passes along.
    const std::string wan = "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                            "<controlURL>ctl/IPConn</controlURL></service></serviceList></device></root>";
    while (xml.size() + other.size() + wan.size() < size) xml += other;
    return xml + wan;
}

void BM_StunParse(benchmark::State &state) {
    per_call(state, [] {
        uint32_t a = 0;
        uint16_t p = 0;
        benchmark::DoNotOptimize(znet_stun_parse_binding_response_ex(kRfc5769Ipv4, sizeof kRfc5769Ipv4, kTxid, &a, &p));
    });
}

void BM_SsdpLocation(benchmark::State &state) {
    // LOCATION is the last header, behind five others, so a reader going from the top passes them
    // all first.
    const std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:"
                               "InternetGatewayDevice:1\r\nUSN: uuid:1::upnp:rootdevice\r\nEXT:\r\nSERVER: x/1 UPnP/1.1\r\n"
                               "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n";
    char out[512];
    per_call(state, [&] { benchmark::DoNotOptimize(znet_hr_ssdp_location(answer.data(), answer.size(), out, sizeof out)); });
}

void BM_DescriptionReaders(benchmark::State &state) {
    // The size comes from the Arg values at the registration below; the body is built once,
    // outside the timing.
    const std::string body = description((size_t)state.range(0));
    // Content-Length is taken from the finished body, since description() returns somewhat less
    // than the requested size.
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
    char control[512], service[96];
    per_call(state, [&] {
        int status = 0;
        size_t offset = 0;
        znet_hr_http_split(response.data(), response.size(), &status, &offset);
        // The split has set offset to where the body starts, so the reader gets only the bytes
        // after the headers.
        benchmark::DoNotOptimize(znet_hr_igd_control_url(response.data() + offset, response.size() - offset,
                                                         "http://192.168.1.1:5000/rootDesc.xml", control,
                                                         sizeof control, service, sizeof service));
    });
    state.counters["bytes"] = (double)response.size();
    // Reads the counter that per_call has just stored, so it must come after that call. The
    // divisor includes the HTTP headers, not just the body.
    state.counters["ns_per_byte"] = state.counters["ns_per_call"] / (double)response.size();
}

void BM_BeaconInject(benchmark::State &state) {
    ZNetLanBeacon *listener = nullptr;
    // Opening needs a real UDP port; if that fails, the benchmark is reported as an error instead
    // of measuring nothing.
    if (znet_lan_beacon_listen_open(&listener, 48998) != 0) {
        state.SkipWithError("no listener socket");
        return;
    }
    const std::string beacon = "ZNETBC1\nANNOUNCE\nroom\n192.168.1.20:7777\nd1\nd2\nd3\npw=0 players=1 max=4 started=0\n";
    // The beacon is handed over directly, so no socket traffic is timed. The bytes are the same on
    // every call, so after the first one this measures a repeated announcement.
    per_call(state, [&] { benchmark::DoNotOptimize(znet_lan_beacon_listen_inject(listener, beacon.data(), beacon.size())); });
    znet_lan_beacon_close(&listener);
}

void BM_RttProbePump(benchmark::State &state) {
    ZNetRttProbe *probe = nullptr;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname then writes the chosen one back
    // into a.
    bind(fd, (sockaddr *)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    const std::string bind_text = "127.0.0.1:" + std::to_string(ntohs(a.sin_port) + 1);
    if (znet_rtt_probe_open(&probe, bind_text.c_str()) != 0) {
        close(fd);
        state.SkipWithError("no probe socket");
        return;
    }
    sockaddr_in to = a;
    // The port is converted to host order before adding one and back afterwards; adding to the
    // network-order value would change the wrong byte on a little-endian machine.
    to.sin_port = htons((uint16_t)(ntohs(a.sin_port) + 1));
    const char ping[] = "ZNETDJ1\nPING\n123456\n";
    char pong[256];
    per_call(state, [&] {
        // The length leaves out the string's terminating zero. The time per call covers this send
        // and the receive below as well as the pump.
        sendto(fd, ping, sizeof ping - 1, 0, (sockaddr *)&to, sizeof to);
        benchmark::DoNotOptimize(znet_rtt_probe_pump(probe, nullptr));
        // Takes the answer off the socket so that answers do not pile up over the iterations.
        // MSG_DONTWAIT makes it return at once when none is waiting, where a blocking receive
        // would hang the run.
        benchmark::DoNotOptimize(recv(fd, pong, sizeof pong, MSG_DONTWAIT));
    });
    znet_rtt_probe_close(&probe);
    close(fd);
}

}  // namespace

BENCHMARK(BM_StunParse);
BENCHMARK(BM_SsdpLocation);
// Both sizes run the same code, so their ns_per_byte counters can be compared directly.
BENCHMARK(BM_DescriptionReaders)->Arg(4096)->Arg(65536);
BENCHMARK(BM_BeaconInject);
BENCHMARK(BM_RttProbePump);
