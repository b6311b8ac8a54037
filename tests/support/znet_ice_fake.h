// An in-process ICE network for the netplay tests, standing behind the ICE agent's back-end
// table while the object lives. Its agents gather candidates of a chosen profile, find their
// peer by the ufrag of the description they are given ("fake<N>"), connect, stall or fail as the
// test says once both sides have gathered and hold each other's description, and carry
// datagrams between them with optional drops and delays (on the library clock). Like libnice it
// calls back from a thread of its own; settle() waits until every due event has been delivered.
// Deterministic: one thread, events in the order they arose, addresses derived from the
// agent's number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZNetIceFake {
public:
    enum Outcome { kConnect, kStall, kFail };
    // kNormal: a private host candidate, srflx from a public address with a STUN server, relay
    // with a TURN server. kOnlyPrivate: host candidates from 192.168/16 and 10/8 alone.
    // kOnlyRelay: the relay candidate alone.
    enum Candidates { kNormal, kOnlyPrivate, kOnlyRelay };

    // What one fake agent was configured with and asked to do.
    struct Info {
        int number = 0;   // 1, 2, ... in creation order; its ufrag is "fake<number>"
        std::string stun, turn, turn_user, bind;
        uint16_t stun_port = 0, turn_port = 0, local_port = 0;
        int controlling = 0;
        bool destroyed = false;
        int gathers = 0, sends = 0, remote_done = 0;
        std::vector<std::string> remote_descriptions, remote_candidates;
        uint32_t state = 0;
    };

    ZNetIceFake();
    ~ZNetIceFake();
    ZNetIceFake(const ZNetIceFake &) = delete;
    ZNetIceFake &operator=(const ZNetIceFake &) = delete;

    // Settings for connections made from now on.
    void set_outcome(Outcome outcome);
    void set_candidates(Candidates candidates);
    // The selected pair's type when neither side holds only relay candidates of its peer.
    void set_path(const char *type);
    // Every n-th datagram sent is lost (0: none).
    void set_drop_every(int n);
    // Datagrams arrive this long after they were sent.
    void set_delay_ms(uint64_t ms);
    // Host candidate lines added to every local description, to make it long.
    void set_extra_description_lines(int n);

    // Waits until every event due now has been delivered.
    void settle();
    int count() const;
    Info info(int number) const;
    // A datagram from the peer of agent number, delivered from the fake's thread.
    void inject(int number, const void *data, size_t size);
    // A state change of agent number, as the library would report it.
    void set_state(int number, uint32_t state);
};
