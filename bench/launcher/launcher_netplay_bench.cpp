// Window-less frames of the netplay pages at 1920 x 1080 over a fake lobby table (ImGui's draw
// lists built, nothing rendered): the themed LAN rooms page with 200 rooms and the operator new
// calls it makes a frame; the online lobby browser with 500 server chat lines and 200 players
// online against one without chat and players, as vs_without_chat (goal: within 3x).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "launcher_frame.h"
#include "launcher_model.h"
#include "launcher_pages.h"
#include "launcher_ui.h"
#include "launcher_ui_widgets.h"

namespace {

// Draws whole launcher frames through draw_ui while a table of fake callbacks supplies rooms,
// players and chat, and counts heap allocations by replacing the global operator new. Netplay ties
// together the ImGui context, theme, model and callback table. The callbacks ignore their user
// pointer and read the file-level counts, so a benchmark changes the load between frames just by
// assigning those. This counter is atomic because operator new may be called from any thread.
std::atomic<long> g_news{0};

}  // namespace

// The counting allocator pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    // Relaxed order is enough, since only the total matters. The standard array form of new
    // forwards here, so arrays are counted too.
    g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation, so at least one byte
    // is requested.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// Compilers may call this sized form instead of the plain one; both must reach free, because the
// memory came from malloc.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// How many records the fake table reports. They must stay within 200, 200 and 500, because the
// getters index the vectors without a range check.
int s_rooms, s_players, s_chat;

// The table's records, made once so that a frame measures the pages rather than the fake.
struct Records {
    std::vector<ZorvekLauncherCNetplayLobby> rooms;
    std::vector<ZorvekLauncherCNetplayOnlinePlayer> players;
    std::vector<ZorvekLauncherCNetplayChatMessage> chat;
    // The vectors are made at full size with zeroed records, so fields not set below stay zero.
    Records() : rooms(200), players(200), chat(500) {
        for (int i = 0; i < 200; ++i) {
            ZorvekLauncherCNetplayLobby &r = rooms[(size_t)i];
            std::snprintf(r.id, sizeof r.id, "lan:10.0.%d.%d:7777", i / 250, i % 250);
            std::snprintf(r.name, sizeof r.name, "Room number %d of the evening", i);
            r.players = 1;
            r.max_slots = 2;
            // Every third room reports -1 and the others a rising figure: room 3 gives -1, room 4
            // gives 24.
            r.latency_ms = i % 3 ? 20 + i : -1;
            r.has_password = i % 5 == 0;
            ZorvekLauncherCNetplayOnlinePlayer &p = players[(size_t)i];
            std::snprintf(p.name, sizeof p.name, "Player %d", i);
            std::snprintf(p.account_id, sizeof p.account_id, "acct-%d", i);
            p.in_lobby = i % 2;
            p.is_self = i == 0;
        }
        for (int i = 0; i < 500; ++i) {
            ZorvekLauncherCNetplayChatMessage &c = chat[(size_t)i];
            std::snprintf(c.sender, sizeof c.sender, "Player %d", i % 200);
            std::snprintf(c.account_id, sizeof c.account_id, "acct-%d", i % 200);
            std::snprintf(c.text, sizeof c.text, "line %d of the server chat, a few words long", i);
            c.sequence = i + 1;
        }
    }
};
const Records &records(void) {
    // Built on the first call and kept until exit, so the reference stays valid; that first call
    // also makes the allocations.
    static const Records r;
    return r;
}

int rooms(void *) { return s_rooms; }
int room(void *, int i, ZorvekLauncherCNetplayLobby *out) {
    *out = records().rooms[(size_t)i];
    return 1;
}
int players(void *) { return s_players; }
int player(void *, int i, ZorvekLauncherCNetplayOnlinePlayer *out) {
    *out = records().players[(size_t)i];
    return 1;
}
int chat_lines(void *) { return s_chat; }
int chat_line(void *, int i, ZorvekLauncherCNetplayChatMessage *out) {
    *out = records().chat[(size_t)i];
    return 1;
}
int send_line(void *, const char *) { return 0; }
int one(void *) { return 1; }

struct Netplay {
    ImGuiContext *ctx;
    LauncherUiTheme theme;
    ZorvekLauncherCNetplayCallbacks table{};
    // Declared after table and so destroyed before it, which keeps the model's np_callbacks
    // pointer valid for the model's whole life.
    std::unique_ptr<LauncherModel> m;

    Netplay() : ctx(ImGui::CreateContext()), theme(launcher_ui_theme_for_platform("psx")), m(new LauncherModel()) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.Fonts->AddFontDefault();
        io.DisplaySize = ImVec2(1920, 1080);
        lui_set_theme(&theme);
        table.list_count = rooms;
        table.list_get = room;
        table.online_count = players;
        table.online_get = player;
        table.server_chat_count = chat_lines;
        table.server_chat_get = chat_line;
        table.server_chat_send = send_line;
        table.connected = one;
        ZorvekLauncherCSettings settings{};
        ZorvekLauncherCGameInfo info{};
        info.system_name = "PLAYSTATION";
        info.netplay_offered = 1;
        info.netplay = &table;
        launcher_model_init(m.get(), &settings, &info, nullptr);
        m->np_available = 1;
        m->np_callbacks = &table;
        std::snprintf(m->np_player_name, sizeof m->np_player_name, "Nyla");
        // The first frame creates the windows and bakes glyphs, so that cost falls outside the
        // timed loops.
        frame();
    }
    ~Netplay() {
        // These flags are shared by the process; without the reset, full_network would carry over
        // into the next benchmark.
        lui_home_flags() = LuiHomeFlags{};
        ImGui::DestroyContext(ctx);
    }
    void frame() {
        // Set again for each frame, so that a view change made while drawing cannot move later
        // frames to another page.
        m->view = LAUNCHER_VIEW_NETPLAY;
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_ui(m.get(), &theme, 1920.0f);
        ImGui::Render();
    }
};

double frame_seconds(Netplay &n, int frames) {
    // One untimed frame absorbs a change of counts made just before the call; the result is the
    // mean of the frames after it.
    n.frame();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) n.frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_LauncherThemedRoomsPage200Rooms(benchmark::State &state) {
    s_rooms = 200;
    s_players = s_chat = 0;
    // Makes the records now, ahead of the baseline, so their allocations are not charged to the
    // frames.
    records();
    Netplay n;
    n.m->np_mode = 1;
    // Draws the chosen mode once before the count is read, so first-time allocations of that page
    // are left out.
    n.frame();
    const long news0 = g_news.load();
    long frames = 0;
    for (auto _ : state) {
        n.frame();
        ++frames;
    }
    state.counters["news_per_frame"] = (double)(g_news.load() - news0) / (double)frames;
}
BENCHMARK(BM_LauncherThemedRoomsPage200Rooms)->Unit(benchmark::kMicrosecond);

void BM_LauncherBrowserWithChatAndPlayers(benchmark::State &state) {
    // The rooms stay at 20 for both measurements, so the ratio reflects chat and players alone.
    s_rooms = 20;
    Netplay n;
    n.m->np_mode = 2;
    lui_home_flags().full_network = true;
    s_players = 200;
    s_chat = 500;
    // A few untimed frames let the page settle after the mode, flag and counts have changed.
    for (int i = 0; i < 5; ++i) n.frame();
    for (auto _ : state) n.frame();
    const double busy = frame_seconds(n, 200);
    // The same context and model go on with empty lists; 600 us busy against 300 us quiet would
    // give a ratio of 2.
    s_players = s_chat = 0;
    const double quiet = frame_seconds(n, 200);
    state.counters["vs_without_chat"] = busy / quiet;
    state.counters["busy_us"] = busy * 1e6;
    state.counters["quiet_us"] = quiet * 1e6;
}
BENCHMARK(BM_LauncherBrowserWithChatAndPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
