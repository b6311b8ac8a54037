// The lobby connection's costs, each beside its floor: an idle pump round beside one recv that
// answers EAGAIN; a waiting-room pump round with the UDP and ICE round-trip probes open beside the
// same round in a room that runs neither; cutting, parsing and dispatching a 17806-byte "lobby_list" beside nlohmann's
// parse of the same text alone; a 12-member "lobby_update" with full match caps and 12 mods read
// into the room beside nlohmann's parse alone; a masked 9 KiB frame beside an unmasked one; the
// automatch probe's pump with a probe in flight beside one recvfrom answering EAGAIN. With the
// heap allocations per iteration (malloc and operator new).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"
#include "znet_clock.h"
#include "znet_ws.h"

namespace {

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

// The client adopted one end of a socket pair, upgraded; the other end stays silent.
struct Connected {
    int sv[2] = {-1, -1};
    Connected() {
        psx_lobby_disconnect();
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) std::abort();
        lc_rec().socket = sv[0];
        lc_rec().connected = 1;
        lc_rec().upgraded = 1;
    }
    ~Connected() {
        psx_lobby_disconnect();
        close(sv[1]);
    }
};

void BM_IdlePumpRound(benchmark::State &state) {
    Connected c;
    psx_lobby_pump();
    const uint64_t before = allocations();
    for (auto _ : state) psx_lobby_pump();
    state.counters["allocs_per_round"] = (double)(allocations() - before) / (double)state.iterations();
    if (!psx_lobby_connected()) state.SkipWithError("the pump disconnected");
}
BENCHMARK(BM_IdlePumpRound);

void BM_RecvEagain(benchmark::State &state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) std::abort();
    char buf[LC_RECEIVE_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(recv(sv[0], buf, sizeof buf, 0));
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_RecvEagain);

void feed(const std::string &text) { handle_server_json(text.data(), text.size()); }

// A guest in a two-seat room whose host is at 127.0.0.1:9; probes says whether the room lets the
// round-trip probes run (TURN credentials cached, no server input relay).
void waiting_room(benchmark::State &state, bool probes) {
    Connected c;
    std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p2");
    if (!probes) feed(R"({"op":"turn_credentials","ok":false,"error":"none in this room"})");
    if (probes)
        feed(R"({"op":"turn_credentials","ok":true,"stun_host":"127.0.0.1","stun_port":9,"turn_host":"127.0.0.1",)"
             R"("turn_port":9,"username":"0:p2","password":"x","ttl_secs":0})");
    feed(std::string(R"({"op":"joined","lobby_id":"L","host_player_id":"p1","host_endpoint":"127.0.0.1:9",)") +
         (probes ? "" : R"("match_caps":{"force_input_relay":true},)") +
         R"("slots":[{"slot":0,"player_id":"p1"},{"slot":1,"player_id":"p2"}]})");
    for (int i = 0; i < 64; ++i) psx_lobby_pump();   // the probes open and settle
    const uint64_t before = allocations();
    for (auto _ : state) psx_lobby_pump();
    state.counters["allocs_per_round"] = (double)(allocations() - before) / (double)state.iterations();
    if (!psx_lobby_connected() || !psx_lobby_in_lobby()) state.SkipWithError("the room was left");
    if ((lc_ice_rtt_peer()[0] != 0) != probes) state.SkipWithError("the ICE probe is not as the room says");
}
void BM_WaitingRoomPumpRoundWithProbes(benchmark::State &state) { waiting_room(state, true); }
void BM_WaitingRoomPumpRoundWithoutProbes(benchmark::State &state) { waiting_room(state, false); }
BENCHMARK(BM_WaitingRoomPumpRoundWithProbes);
BENCHMARK(BM_WaitingRoomPumpRoundWithoutProbes);

// A "lobby_list" of rooms and players, padded to exactly 17806 bytes.
std::string lobby_list(void) {
    std::string s = "{\"op\":\"lobby_list\",\"lobbies\":[";
    for (int i = 0; s.size() < 12000; ++i)
        s += (i ? "," : "") + std::string("{\"lobby_id\":\"l") + std::to_string(i) +
             "\",\"name\":\"Room of the players\",\"game_name\":\"Skarnwell\",\"game_version\":\"1.0.3\","
             "\"player_count\":1,\"max_slots\":2,\"has_password\":false,\"host_country\":\"NL\","
             "\"lan_endpoints\":[\"192.168.1.20:7000\"]}";
    s += "],\"players\":[";
    for (int i = 0; s.size() < 17600; ++i)
        s += (i ? "," : "") + std::string("{\"display_name\":\"player ") + std::to_string(i) +
             "\",\"country\":\"DE\",\"hosting\":false}";
    s += "],\"pad\":\"";
    s += std::string(17806 - s.size() - 2, 'x') + "\"}";
    return s;
}

void BM_LobbyListCutParseDispatch(benchmark::State &state) {
    Connected c;
    const std::string text = lobby_list();
    uint8_t frame[LC_RECEIVE_SIZE];
    const size_t size = znet_ws_frame(ZNET_WS_TEXT, text.data(), text.size(), 0, frame, sizeof frame);
    const uint64_t before = allocations();
    for (auto _ : state) {
        std::memcpy(lc_rec().receive, frame, size);
        lc_rec().receive_len = size;
        drain_ws_pending();
    }
    state.counters["allocs_per_message"] = (double)(allocations() - before) / (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    if (lc_rec().receive_len || psx_lobby_rejected_count()) state.SkipWithError("the message was not taken");
}
BENCHMARK(BM_LobbyListCutParseDispatch);

void BM_NlohmannParseLobbyList(benchmark::State &state) {
    const std::string text = lobby_list();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_NlohmannParseLobbyList);

// A full room: 8 seats and 4 spectators with their offers, and the caps of a modded match.
std::string lobby_update(void) {
    std::string s = "{\"op\":\"lobby_update\",\"host_player_id\":\"p0\",\"player_count\":8,\"max_slots\":8,"
                    "\"all_ready\":true,\"allow_spectators\":true,\"spectator_slot_base\":64,";
    auto member = [](int slot) {
        return "{\"slot\":" + std::to_string(slot) + ",\"player_id\":\"p" + std::to_string(slot) +
               "\",\"display_name\":\"Player of seat " + std::to_string(slot) +
               "\",\"ready\":true,\"bios_offer\":{\"v\":1,\"prefer\":\"openbios\",\"can_openbios\":true,"
               "\"can_scph1001\":true,\"retail_crc\":\"1234abcd\"},\"country\":\"NL\",\"account\":\"acc\","
               "\"memcard_offer\":{\"v\":1,\"has_card\":true,\"share\":true},\"path\":\"direct\"}";
    };
    s += "\"slots\":[";
    for (int i = 0; i < 8; ++i) s += (i ? "," : "") + member(i);
    s += "],\"spectators\":[";
    for (int i = 0; i < 4; ++i) s += (i ? "," : "") + member(64 + i);
    s += "]";
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.aspect_num = 16, caps.aspect_den = 9, caps.input_delay = 4, caps.input_prediction = 8;
    std::snprintf(caps.language, sizeof caps.language, "pt-BR");
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "scph1001");
    caps.session_bios_crc = 0x1234abcd;
    std::snprintf(caps.mod_plan_fp, sizeof caps.mod_plan_fp, "%s", std::string(64, 'c').c_str());
    caps.mod_pkg_count = 12;
    for (int i = 0; i < 12; ++i) {
        PsxLobbyModPkg &p = caps.mod_pkgs[i];
        std::snprintf(p.id, sizeof p.id, "org.skarnwell.mod%d", i);
        std::snprintf(p.ver, sizeof p.ver, "1.%d.0", i);
        std::snprintf(p.name, sizeof p.name, "A mod of the game number %d", i);
        std::snprintf(p.feats, sizeof p.feats, "widescreen=fov~90+hud~1,textures,music=track~%d", i);
        p.size = 1000000u + (uint32_t)i;
    }
    char text[LC_TEXT_MAX];
    if (!psx_lobby_encode_match_caps(text, sizeof text, &caps)) std::abort();
    const std::string encoded = text;   // {"v":1,"match_caps":{...}}
    return s + encoded.substr(6, encoded.size() - 7) + "}";
}

void BM_LobbyUpdateParseDispatch(benchmark::State &state) {
    psx_lobby_disconnect();
    const std::string text = lobby_update();
    const uint64_t before = allocations();
    for (auto _ : state) handle_server_json(text.data(), text.size());
    state.counters["allocs_per_message"] = (double)(allocations() - before) / (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    if (psx_lobby_member_count() != 12 || psx_lobby_match_caps()->mod_pkg_count != 12)
        state.SkipWithError("the room was not read");
    psx_lobby_disconnect();
}
BENCHMARK(BM_LobbyUpdateParseDispatch);

void BM_NlohmannParseLobbyUpdate(benchmark::State &state) {
    const std::string text = lobby_update();
    const uint64_t before = allocations();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false));
    state.counters["allocs_per_message"] = (double)(allocations() - before) / (double)state.iterations();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_NlohmannParseLobbyUpdate);

void frame_9k(benchmark::State &state, int mask) {
    const std::string text(9216, 'm');
    static uint8_t out[9216 + ZNET_WS_HEADER_MAX];
    for (auto _ : state) {
        benchmark::DoNotOptimize(znet_ws_frame(ZNET_WS_TEXT, text.data(), text.size(), mask, out, sizeof out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
void BM_Frame9KiBMasked(benchmark::State &state) { frame_9k(state, 1); }
void BM_Frame9KiBUnmasked(benchmark::State &state) { frame_9k(state, 0); }
BENCHMARK(BM_Frame9KiBMasked);
BENCHMARK(BM_Frame9KiBUnmasked);

// The automatch probe in flight to a UDP socket that never answers, on a clock that stands
// still (it never times out): one pump of it beside one recvfrom answering EAGAIN.
struct UdpSilent {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    uint16_t port = 0;
    UdpSilent() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &len) != 0) std::abort();
        port = ntohs(a.sin_port);
    }
    ~UdpSilent() { close(fd); }
};

uint64_t still_now(void *) { return 5000000000ull; }
void still_sleep(void *, uint32_t) {}

void BM_AutomatchProbePump(benchmark::State &state) {
    ZNetTestClock still{nullptr, still_now, still_sleep};
    znet_os_set_test_clock(&still);
    psx_lobby_disconnect();
    UdpSilent target;
    feed(R"({"op":"automatch_rulesets_ok","rulesets":[{"id":"duel"}],"probe":{"endpoint":"127.0.0.1:)" +
         std::to_string(target.port) + R"("}})");
    psx_lobby_automatch_pump();
    const uint64_t before = allocations();
    for (auto _ : state) psx_lobby_automatch_pump();
    state.counters["allocs_per_round"] = (double)(allocations() - before) / (double)state.iterations();
    char datagram[64];
    if (recv(target.fd, datagram, sizeof datagram, 0) != 14) state.SkipWithError("no probe went out");
    psx_lobby_disconnect();
    znet_os_set_test_clock(nullptr);
}
BENCHMARK(BM_AutomatchProbePump);

void BM_UdpRecvfromEagain(benchmark::State &state) {
    UdpSilent s;
    uint8_t data[64];
    for (auto _ : state) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        benchmark::DoNotOptimize(recvfrom(s.fd, data, sizeof data, 0, (sockaddr *)&from, &len));
    }
}
BENCHMARK(BM_UdpRecvfromEagain);

}  // namespace
