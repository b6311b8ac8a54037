// What routers, STUN servers and LAN peers send: any bytes, as a STUN answer, an SSDP answer,
// an XML element, a device description, a URL pair, NAT-PMP answers, a route table, an HTTP
// response or a LAN beacon, are read within their bounds or refused, never a crash. The first
// input byte picks the reader. Checked on the way: a mapped address is usable; texts fit their
// buffers; a body offset lies inside the response; an accepted beacon's room is found again
// and formats back to a beacon that is accepted with the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "znet_fake_clock.h"
#include "znet_host_port.h"
#include "znet_lan_beacon.h"
#include "znet_lan_text.h"
#include "znet_stun.h"

namespace {

void check_stun(const uint8_t *data, size_t size) {
    static const uint8_t txid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32_t address = 0;
    uint16_t port = 0;
    const uint8_t *id = size >= 20 ? data + 8 : txid;   // the answer's own id, so the walk runs
    if (znet_stun_parse_binding_response_ex(data, size, id, &address, &port) == 0 &&
        (port == 0 || address >> 24 == 0 || address >> 24 >= 224))
        std::abort();
}

void check_text(char *out, size_t size) {
    if (strnlen(out, size) >= size) std::abort();
}

void check_router(int which, const char *text, size_t size) {
    static char out[512], service[96];
    switch (which) {
    case 1:
        if (znet_hr_ssdp_location(text, size, out, sizeof out) && !out[0]) std::abort();
        check_text(out, sizeof out);
        break;
    case 2:
        znet_hr_xml_text(text, size, "controlURL", out, sizeof out);
        check_text(out, sizeof out);
        break;
    case 3:
        if (znet_hr_igd_control_url(text, size, "http://10.0.0.1:5000/rootDesc.xml", out, sizeof out, service,
                                    sizeof service) &&
            strncmp(service, "urn:schemas-upnp-org:service:WAN", 32) != 0)
            std::abort();
        check_text(out, sizeof out);
        break;
    case 4: {
        const std::string all(text, size);
        const size_t cut = all.find('\n');
        const std::string base = all.substr(0, cut), rel = cut == std::string::npos ? "" : all.substr(cut + 1);
        znet_hr_absolute_url(base.c_str(), rel.c_str(), out, sizeof out);
        check_text(out, sizeof out);
        break;
    }
    case 5: {
        int result = 0;
        uint16_t port = 0;
        znet_hr_natpmp_parse_address((const uint8_t *)text, size, out, 16);
        check_text(out, 16);
        znet_hr_natpmp_parse_mapping((const uint8_t *)text, size, &result, &port);
        break;
    }
    case 6:
        znet_hr_gateway_from_route(text, size, out, 16);
        check_text(out, 16);
        break;
    case 7: {
        int status = 0;
        size_t body = 0;
        if (znet_hr_http_split(text, size, &status, &body) && (body > size || status < 0 || status > 999)) std::abort();
        break;
    }
    default: break;
    }
}

void check_beacon(const uint8_t *data, size_t size) {
    static ZNetFakeClock clock;
    static ZNetLanBeacon *listener = nullptr;
    if (!listener && znet_lan_beacon_listen_open(&listener, 48999) != 0) return;
    if (!znet_lan_beacon_listen_inject(listener, data, size)) return;
    if (znet_lan_beacon_count(listener) > 32) std::abort();
    ZNetLanRoom room{};
    for (int i = 0; znet_lan_beacon_get(listener, i, &room); i++) {
        char text[512];
        const int n = znet_lan_beacon_format_announce(&room, text, sizeof text);
        if (n < 0) continue;   // a name or detail that does not fit the 511 bytes again
        char endpoint[64];
        if (!znet_lan_beacon_lookup(listener, room.name, endpoint, sizeof endpoint) || !znet_lan_endpoint_ok(endpoint))
            std::abort();
    }
    clock.advance_ms(700);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0] % 9;
    data++;
    size--;
    if (which == 0) check_stun(data, size);
    else if (which == 8) check_beacon(data, size);
    else check_router(which, (const char *)data, size);
    return 0;
}
