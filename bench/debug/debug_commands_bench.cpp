// Machine-driving debug commands.
//  - BM_ReadRam8MiB: an 8 MiB read_ram end to end over loopback (request, the emulation thread's
//    poll running the handler, the 16 MiB reply read until close). Goal: under 100 ms.
//  - BM_ScreenshotFile640x480: screenshot_file of a 640 x 480 display, PNG written to the shots
//    folder. Goal: under 5 ms.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_debug_server.h"
#include "cpu_state.h"
#include "debug_server.h"
#include "debug_server_commands.h"
#include "debug_server_reply.h"
#include "gpu.h"
#include "psx_env.h"
#include "psx_install.h"
#include "psx_machine.h"

namespace {

// Measures two debug commands by different routes. The memory read goes through a real socket: a
// client thread sends the request while the benchmark thread polls, because the handler runs
// inside the poll. The screenshot calls its handler directly between reply begin and end, with no
// server started. Both check the reply after the timed loop, so a failed command is reported as an
// error and not as a fast time.
CPUState s_cpu;

void boot(uint32_t ram_bytes) {
    PsxMachineConfig cfg{};
    cfg.ram_bytes = ram_bytes;
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) {
        fprintf(stderr, "machine start: %s\n", err);
        exit(1);
    }
}

// Sends line and reads until close; the byte count of the reply.
size_t request(int port, const std::string &line) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    size_t got = 0;
    if (connect(fd, (sockaddr *)&a, sizeof a) == 0 && send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0) {
        // Static, so 1 MiB stays off the client thread's stack; this also means that only one
        // request may run at a time.
        static char buf[1 << 20];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got += (size_t)n;
    }
    close(fd);
    return got;
}

void BM_ReadRam8MiB(benchmark::State &state) {
    boot(0x800000);
    const int port = bench_debug_server::start();
    const std::string line = "{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":8388608}\n";
    size_t bytes = 0;
    for (auto _ : state) {
        // The client sets done after storing bytes, and the join comes before the next iteration,
        // so bytes is never written by two threads at once.
        std::atomic<bool> done{false};
        std::thread client([&] {
            bytes = request(port, line);
            done = true;
        });
        while (!done) debug_server_poll();
        client.join();
    }
    debug_server_shutdown();
    // Each RAM byte takes two hex digits, so 8388608 bytes need at least 16777216 characters. Only
    // the last iteration's count is tested.
    if (bytes < 2 * 8388608u) state.SkipWithError("short reply");
    state.counters["reply_bytes"] = (double)bytes;
}
BENCHMARK(BM_ReadRam8MiB)->Unit(benchmark::kMillisecond);

void BM_ScreenshotFile640x480(benchmark::State &state) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/psx-shot-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    setenv("PSX_STATE_DIR", dir, 1);
    psx_env_forget_all();
    boot(0);
    gpu_write_gp1(0x08000027);   // 640 x 480 interlaced
    gpu_write_gp1(0x03000000);   // display on
    uint16_t *vram = gpu_get_vram_ptr();
    // The 32-bit product wraps and its top 15 bits become the pixel, so neighbours differ widely
    // (i = 1 gives 20251, i = 2 gives 7735) and the PNG encoder gets no flat image.
    for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = (uint16_t)(i * 2654435761u >> 17);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // Looked up once, outside the timed loop.
    DebugServerHandler shot = debug_server_find_command("screenshot_file");
    for (auto _ : state) {
        debug_server_reply_begin();
        shot(1, "{\"path\":\"bench.png\"}");
        debug_server_reply_end();
    }
    uint64_t len = 0;
    const char *reply = debug_server_reply_data(&len);
    // The reply text must be examined before debug_server_reply_release() below.
    if (!reply || !strstr(reply, "\"ok\":true")) state.SkipWithError("screenshot refused");
    state.counters["width"] = info.width;
    state.counters["height"] = info.visible_height;
    debug_server_reply_release();
    std::filesystem::remove_all(dir);
    unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
}
BENCHMARK(BM_ScreenshotFile640x480)->Unit(benchmark::kMillisecond);

}  // namespace
