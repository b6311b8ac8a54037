// Two ICE agents whose signals reach each other as the lobby carries them: each emitted signal
// is queued for the other side, kinds 1 and 3 turned into 2 and 4, and pump() polls both agents
// and delivers what is queued, on the calling thread.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "znet_ice_agent.h"

struct ZNetIcePipe {
    struct Side {
        ZNetIcePipe *pipe;
        int index;
    };
    Side sides[2] = {{this, 0}, {this, 1}};
    ZNetIceAgent *agents[2] = {nullptr, nullptr};
    std::deque<std::pair<int, ZNetIceSignal>> queued;
    std::vector<ZNetIceSignal> emitted[2];   // every signal each side emitted
    bool carry = true;                       // false: signals are recorded, not delivered

    ZNetIcePipe() = default;
    ZNetIcePipe(const ZNetIcePipe &) = delete;
    ZNetIcePipe &operator=(const ZNetIcePipe &) = delete;
    ~ZNetIcePipe() {
        for (ZNetIceAgent *a : agents) znet_ice_agent_destroy(a);
    }

    static void emit(const ZNetIceSignal *s, void *user) {
        Side *side = (Side *)user;
        side->pipe->emitted[side->index].push_back(*s);
        if (!side->pipe->carry) return;
        ZNetIceSignal in = *s;
        if (in.kind == ZNET_ICE_SIG_LOCAL_DESCRIPTION) in.kind = ZNET_ICE_SIG_REMOTE_DESCRIPTION;
        if (in.kind == ZNET_ICE_SIG_LOCAL_CANDIDATE) in.kind = ZNET_ICE_SIG_REMOTE_CANDIDATE;
        side->pipe->queued.push_back({1 - side->index, in});
    }

    ZNetIceAgent *make(int index, ZNetIceConfig config) {
        agents[index] = znet_ice_agent_create(&config, emit, &sides[index]);
        return agents[index];
    }

    void pump() {
        for (ZNetIceAgent *a : agents) znet_ice_agent_poll(a);
        while (!queued.empty()) {
            auto item = queued.front();
            queued.pop_front();
            znet_ice_agent_push_signal(agents[item.first], &item.second);
        }
    }

    int count(int index, uint32_t kind) const {
        int n = 0;
        for (const ZNetIceSignal &s : emitted[index]) n += s.kind == kind;
        return n;
    }

    std::string path(int index) {
        char type[16];
        znet_ice_agent_selected_info(agents[index], type, sizeof type, nullptr, 0, nullptr, 0);
        return type;
    }
};
