#include "znet_ice_fake.h"

#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "znet_ice_backend.h"
#include "znet_ice_text.h"
#include "znet_lock.h"
#include "znet_platform.h"

struct ZNetIceBackendAgent {
    ZNetIceFake::Info info;
    const ZNetIceBackendCallbacks *callbacks = nullptr;
    void *user = nullptr;
    bool gathered = false, connected = false;
    int peer = 0;                  // the number in the remote description's ufrag
    std::set<std::string> remote_types;
    std::string path;              // the selected pair's type once connected
};

namespace {

enum EventKind { kState, kCandidate, kGatheringDone };
struct Event {
    int number;
    EventKind kind;
    uint32_t state;
    std::string line;
};

// Datagrams travel through a fixed ring, so that carrying one allocates nothing.
struct Wire {
    int to;
    uint64_t due_ms;
    size_t size;
    uint8_t data[4096];
};
constexpr size_t kWireSlots = 512;
// How long the thread stays awake for more datagrams after the last, giving way meanwhile: a
// sender that finds it asleep pays a wake-up, a system call and a thread switch.
constexpr auto kIdleSpin = std::chrono::microseconds(50);

struct Net {
    std::mutex m;
    std::condition_variable wake, idle;
    bool stop = false;
    bool sleeping = false;   // the thread waits for work: only then is it woken
    int idle_waiters = 0;    // callers waiting for the thread: only then is idle signalled
    int delivering = 0;
    std::vector<std::unique_ptr<ZNetIceBackendAgent>> agents;
    std::deque<Event> events;
    std::vector<Wire> wire = std::vector<Wire>(kWireSlots);
    size_t wire_read = 0, wire_count = 0;
    std::atomic<uint64_t> queued{0};   // datagrams ever queued, read by the thread while it spins
    uint64_t sent = 0;
    ZNetIceFake::Outcome outcome = ZNetIceFake::kConnect;
    ZNetIceFake::Candidates candidates = ZNetIceFake::kNormal;
    std::string path = "host";
    int drop_every = 0, extra_lines = 0;
    uint64_t delay_ms = 0;
    std::thread thread;
};
Net *s_net = nullptr;

// Signals only whoever waits: carrying a datagram makes no system call it can avoid.
void signal_idle(Net &n) {
    if (n.idle_waiters) n.idle.notify_all();
}
template <class P>
void wait_idle(Net &n, std::unique_lock<std::mutex> &g, P pred) {
    n.idle_waiters++;
    n.idle.wait(g, pred);
    n.idle_waiters--;
}

ZNetIceBackendAgent *agent(int number) {
    return number >= 1 && number <= (int)s_net->agents.size() ? s_net->agents[number - 1].get() : nullptr;
}

ZNetIceBackendAgent *alive(int number) {
    ZNetIceBackendAgent *a = agent(number);
    return a && !a->info.destroyed ? a : nullptr;
}

std::vector<std::string> local_lines(const ZNetIceBackendAgent *a) {
    const int n = a->info.number;
    char line[200];
    std::vector<std::string> out;
    if (s_net->candidates != ZNetIceFake::kOnlyRelay) {
        snprintf(line, sizeof line, "a=candidate:1 1 UDP 2130706431 192.168.7.%d %d typ host", n, 5000 + n);
        out.push_back(line);
    }
    if (s_net->candidates == ZNetIceFake::kOnlyPrivate) {
        snprintf(line, sizeof line, "a=candidate:4 1 UDP 2130706175 10.7.0.%d %d typ host", n, 5000 + n);
        out.push_back(line);
    }
    if (s_net->candidates == ZNetIceFake::kNormal && !a->info.stun.empty()) {
        snprintf(line, sizeof line, "a=candidate:2 1 UDP 1694498815 203.0.113.%d %d typ srflx raddr 192.168.7.%d rport %d",
                 n, 6000 + n, n, 5000 + n);
        out.push_back(line);
    }
    if (!a->info.turn.empty()) {
        snprintf(line, sizeof line, "a=candidate:3 1 UDP 16777215 198.51.100.%d %d typ relay raddr 0.0.0.0 rport 0", n,
                 7000 + n);
        out.push_back(line);
    }
    return out;
}

void note_remote_type(ZNetIceBackendAgent *a, const char *line) {
    const char *type = znet_ice_candidate_type(line);
    if (type) a->remote_types.insert(type);
}

bool only_relay(const ZNetIceBackendAgent *a) {
    return a->remote_types.size() == 1 && *a->remote_types.begin() == "relay";
}

void push_state(int number, uint32_t state) { s_net->events.push_back({number, kState, state, {}}); }

// Both sides gathered and hold each other's description: the network's outcome follows.
void try_connect(ZNetIceBackendAgent *a) {
    ZNetIceBackendAgent *p = alive(a->peer);
    if (!p || a->connected || p->connected || !a->gathered || !p->gathered || p->peer != a->info.number) return;
    a->connected = p->connected = true;
    const std::string path = only_relay(a) || only_relay(p) ? "relay" : s_net->path;
    a->path = p->path = path;
    for (ZNetIceBackendAgent *x : {a, p}) {
        push_state(x->info.number, 2);
        if (s_net->outcome == ZNetIceFake::kConnect) {
            push_state(x->info.number, 3);
            push_state(x->info.number, 4);
        } else if (s_net->outcome == ZNetIceFake::kFail) {
            push_state(x->info.number, 5);
        }
    }
}

void deliver(ZNetIceBackendAgent *a, const Event &e) {
    switch (e.kind) {
    case kState:
        a->callbacks->state_changed(a, e.state, a->user);
        break;
    case kCandidate:
        a->callbacks->local_candidate(a, e.line.c_str(), a->user);
        break;
    case kGatheringDone:
        a->callbacks->gathering_done(a, a->user);
        break;
    }
}

// A datagram sent without a delay is due at once, and nothing reads the clock for it.
bool wire_due(const Wire &w, uint64_t *now) {
    if (w.due_ms == 0) return true;
    if (*now == 0) *now = znet_os_monotonic_ms();
    return w.due_ms <= *now;
}

// The due datagrams at the head of the ring that go to one agent, delivered outside the lock in
// one pass: senders append behind them meanwhile, and their slots stay put until it ends.
bool deliver_datagrams(std::unique_lock<std::mutex> &g) {
    Net &n = *s_net;
    uint64_t now = 0;
    if (n.wire_count == 0 || !wire_due(n.wire[n.wire_read], &now)) return false;
    const int to = n.wire[n.wire_read].to;
    size_t run = 1;
    while (run < n.wire_count) {
        const Wire &w = n.wire[(n.wire_read + run) % kWireSlots];
        if (w.to != to || !wire_due(w, &now)) break;
        run++;
    }
    ZNetIceBackendAgent *a = alive(to);
    if (a) {
        n.delivering = to;
        g.unlock();
        for (size_t i = 0; i < run; i++) {
            const Wire &w = n.wire[(n.wire_read + i) % kWireSlots];
            a->callbacks->received(a, w.data, w.size, a->user);
        }
        znet_lock_spinning(g);
        n.delivering = 0;
    }
    n.wire_read = (n.wire_read + run) % kWireSlots;
    n.wire_count -= run;
    signal_idle(n);
    return true;
}

// The next due event or run of datagrams, delivered outside the lock; false when none is due.
bool deliver_one(std::unique_lock<std::mutex> &g) {
    Net &n = *s_net;
    if (n.events.empty()) return deliver_datagrams(g);
    Event e = std::move(n.events.front());
    n.events.pop_front();
    ZNetIceBackendAgent *a = alive(e.number);
    if (!a) return true;
    if (e.kind == kState) a->info.state = e.state;
    n.delivering = e.number;
    g.unlock();
    deliver(a, e);
    g.lock();
    n.delivering = 0;
    signal_idle(n);
    return true;
}

// Waits a while outside the lock for a datagram to be queued, yielding the processor meanwhile
// (on a busy machine a pure spin takes it from the threads it waits for).
void spin_for_datagram(std::unique_lock<std::mutex> &g) {
    Net &n = *s_net;
    const uint64_t seen = n.queued.load(std::memory_order_relaxed);
    g.unlock();
    const auto end = std::chrono::steady_clock::now() + kIdleSpin;
    while (n.queued.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    znet_lock_spinning(g);
}

// Idle, the thread spins once, then looks again under the lock (whatever came meanwhile), and
// only then sleeps.
void serve() {
    std::unique_lock<std::mutex> g(s_net->m);
    bool spun = false;
    while (!s_net->stop) {
        if (deliver_one(g)) {
            spun = false;
            continue;
        }
        signal_idle(*s_net);
        if (!spun) {
            spun = true;
            spin_for_datagram(g);
            continue;
        }
        s_net->sleeping = true;
        s_net->wake.wait(g);
        s_net->sleeping = false;
        spun = false;
    }
}

// Queues one datagram; the caller holds the net's lock and lets it go before it wakes the thread
// (when this says so), so that the thread does not wake into a held lock.
bool queue_datagram(std::unique_lock<std::mutex> &g, int to, const void *data, size_t size) {
    Net &n = *s_net;
    wait_idle(n, g, [&] { return n.wire_count < kWireSlots; });
    Wire &w = n.wire[(n.wire_read + n.wire_count) % kWireSlots];
    w.to = to;
    w.due_ms = n.delay_ms ? znet_os_monotonic_ms() + n.delay_ms : 0;
    w.size = size < sizeof w.data ? size : sizeof w.data;
    memcpy(w.data, data, w.size);
    n.wire_count++;
    n.queued.fetch_add(1, std::memory_order_relaxed);
    const bool wake = n.sleeping;
    n.sleeping = false;   // one wake-up per sleep: later senders find it on its way
    return wake;
}

void wake_after(std::unique_lock<std::mutex> &g, bool wake) {
    g.unlock();
    if (wake) s_net->wake.notify_one();
}

ZNetIceBackendAgent *fake_create(const ZNetIceBackendConfig *c, const ZNetIceBackendCallbacks *callbacks, void *user) {
    std::lock_guard<std::mutex> g(s_net->m);
    auto a = std::make_unique<ZNetIceBackendAgent>();
    a->info.number = (int)s_net->agents.size() + 1;
    a->info.stun = c->stun_host ? c->stun_host : "";
    a->info.stun_port = c->stun_port;
    a->info.turn = c->turn_host ? c->turn_host : "";
    a->info.turn_port = c->turn_port;
    a->info.turn_user = c->turn_user ? c->turn_user : "";
    a->info.bind = c->bind_address ? c->bind_address : "";
    a->info.local_port = c->local_port;
    a->info.controlling = c->controlling;
    a->callbacks = callbacks;
    a->user = user;
    s_net->agents.push_back(std::move(a));
    return s_net->agents.back().get();
}

// Nothing of this agent is delivered once destroy returns.
void fake_destroy(ZNetIceBackendAgent *a) {
    std::unique_lock<std::mutex> g(s_net->m);
    a->info.destroyed = true;
    wait_idle(*s_net, g, [&] { return s_net->delivering != a->info.number; });
}

int fake_gather(ZNetIceBackendAgent *a) {
    std::lock_guard<std::mutex> g(s_net->m);
    a->info.gathers++;
    if (a->gathered) return 0;
    a->gathered = true;
    const int n = a->info.number;
    push_state(n, 1);
    for (const std::string &line : local_lines(a)) s_net->events.push_back({n, kCandidate, 0, line});
    s_net->events.push_back({n, kGatheringDone, 0, {}});
    try_connect(a);
    s_net->wake.notify_one();
    return 0;
}

int fake_local_description(ZNetIceBackendAgent *a, char *out, size_t size) {
    std::lock_guard<std::mutex> g(s_net->m);
    std::vector<std::string> lines = a->gathered ? local_lines(a) : std::vector<std::string>{};
    for (int i = 0; i < s_net->extra_lines; i++)
        lines.push_back("a=candidate:" + std::to_string(10 + i) + " 1 UDP 2130706431 192.168.8." +
                        std::to_string(i % 250 + 1) + " " + std::to_string(4000 + i) + " typ host");
    std::vector<const char *> ptrs;
    for (const std::string &l : lines) ptrs.push_back(l.c_str());
    const std::string ufrag = "fake" + std::to_string(a->info.number);
    return znet_ice_description_write(out, size, ufrag.c_str(), "fakepasswordfakepassword", ptrs.data(), ptrs.size());
}

int fake_set_remote_description(ZNetIceBackendAgent *a, const char *text) {
    static ZNetIceDescription d;
    std::lock_guard<std::mutex> g(s_net->m);
    a->info.remote_descriptions.push_back(text);
    if (znet_ice_description_read(text, &d) != 0 || strncmp(d.ufrag, "fake", 4) != 0) return -1;
    a->peer = atoi(d.ufrag + 4);
    for (uint32_t i = 0; i < d.candidate_count; i++) note_remote_type(a, d.candidates[i]);
    try_connect(a);
    s_net->wake.notify_one();
    return 0;
}

int fake_add_remote_candidate(ZNetIceBackendAgent *a, const char *line) {
    std::lock_guard<std::mutex> g(s_net->m);
    a->info.remote_candidates.push_back(line);
    char normal[ZNET_ICE_LINE_MAX + 1];
    if (znet_ice_candidate_line(line, strlen(line), normal, sizeof normal) != 0) return -1;
    note_remote_type(a, normal);
    return 0;
}

int fake_set_remote_gathering_done(ZNetIceBackendAgent *a) {
    std::lock_guard<std::mutex> g(s_net->m);
    a->info.remote_done++;
    return 0;
}

int fake_send(ZNetIceBackendAgent *a, const void *data, size_t size) {
    std::unique_lock<std::mutex> g(s_net->m, std::defer_lock);
    znet_lock_spinning(g);
    a->info.sends++;
    ZNetIceBackendAgent *p = alive(a->peer);
    if (!a->connected || !p) return -1;
    s_net->sent++;
    if (s_net->drop_every > 0 && s_net->sent % (uint64_t)s_net->drop_every == 0) return (int)size;
    wake_after(g, queue_datagram(g, p->info.number, data, size));
    return (int)size;
}

void pair_line(int number, const std::string &type, char *out, size_t size) {
    snprintf(out, size, "a=candidate:1 1 UDP 2130706431 10.1.0.%d %d typ %s", number, 5000 + number, type.c_str());
}

int fake_selected_candidates(ZNetIceBackendAgent *a, char *local, size_t local_size, char *remote, size_t remote_size) {
    std::lock_guard<std::mutex> g(s_net->m);
    if (!a->connected || a->info.state < 3 || a->info.state > 4) return -1;
    pair_line(a->info.number, a->path, local, local_size);
    pair_line(a->peer, a->path, remote, remote_size);
    return 0;
}

int fake_selected_addresses(ZNetIceBackendAgent *a, char *local, size_t local_size, char *remote, size_t remote_size) {
    std::lock_guard<std::mutex> g(s_net->m);
    if (!a->connected || a->info.state < 3 || a->info.state > 4) return -1;
    snprintf(local, local_size, "10.1.0.%d:%d", a->info.number, 5000 + a->info.number);
    snprintf(remote, remote_size, "10.1.0.%d:%d", a->peer, 5000 + a->peer);
    return 0;
}

const ZNetIceBackend kFake = {fake_create,
                              fake_destroy,
                              fake_gather,
                              fake_local_description,
                              fake_set_remote_description,
                              fake_add_remote_candidate,
                              fake_set_remote_gathering_done,
                              fake_send,
                              fake_selected_candidates,
                              fake_selected_addresses};

}  // namespace

ZNetIceFake::ZNetIceFake() {
    s_net = new Net;
    s_net->thread = std::thread(serve);
    znet_ice_backend_set(&kFake);
}

ZNetIceFake::~ZNetIceFake() {
    znet_ice_backend_set(nullptr);
    {
        std::lock_guard<std::mutex> g(s_net->m);
        s_net->stop = true;
        s_net->wake.notify_one();
    }
    s_net->thread.join();
    delete s_net;
    s_net = nullptr;
}

#define ZNET_FAKE_SET(field, value)                 \
    do {                                            \
        std::lock_guard<std::mutex> g(s_net->m);    \
        s_net->field = value;                       \
    } while (0)

void ZNetIceFake::set_outcome(Outcome outcome) { ZNET_FAKE_SET(outcome, outcome); }
void ZNetIceFake::set_candidates(Candidates candidates) { ZNET_FAKE_SET(candidates, candidates); }
void ZNetIceFake::set_path(const char *type) { ZNET_FAKE_SET(path, type); }
void ZNetIceFake::set_drop_every(int n) { ZNET_FAKE_SET(drop_every, n); }
void ZNetIceFake::set_delay_ms(uint64_t ms) { ZNET_FAKE_SET(delay_ms, ms); }
void ZNetIceFake::set_extra_description_lines(int n) { ZNET_FAKE_SET(extra_lines, n); }

void ZNetIceFake::settle() {
    std::unique_lock<std::mutex> g(s_net->m);
    s_net->wake.notify_one();
    wait_idle(*s_net, g, [] {
        uint64_t now = 0;
        const bool due = s_net->wire_count > 0 && wire_due(s_net->wire[s_net->wire_read], &now);
        return s_net->events.empty() && !due && s_net->delivering == 0;
    });
}

int ZNetIceFake::count() const {
    std::lock_guard<std::mutex> g(s_net->m);
    return (int)s_net->agents.size();
}

ZNetIceFake::Info ZNetIceFake::info(int number) const {
    std::lock_guard<std::mutex> g(s_net->m);
    ZNetIceBackendAgent *a = agent(number);
    return a ? a->info : Info{};
}

void ZNetIceFake::inject(int number, const void *data, size_t size) {
    std::unique_lock<std::mutex> g(s_net->m);
    wake_after(g, queue_datagram(g, number, data, size));
}

void ZNetIceFake::set_state(int number, uint32_t state) {
    std::lock_guard<std::mutex> g(s_net->m);
    push_state(number, state);
    s_net->wake.notify_one();
}
