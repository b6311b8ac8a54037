// Overlay capture: the regions the CD-ROM DMA loads, the evidence of code a new load is about to
// overwrite, and snapshots of RAM and evidence published as the capture store, its history of
// distinct snapshots and the addendum log of history lines. The DMA hooks, the region table and
// the live evidence are the main thread's; commits from any thread are serialised.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    OVERLAY_CAPTURE_PATH_MAX = 767,
    OVERLAY_CAPTURE_MAX_REGIONS = 4096,
    OVERLAY_CAPTURE_PAGE = 4096,
};

// RAM and evidence as one snapshot holds them (or the live ones, for a synchronous write).
struct OverlayCaptureView {
    const uint8_t *ram;
    uint32_t ram_size;
    const uint8_t *dispatch_pc;    // one bit per RAM word
    const uint8_t *dispatch_seg;   // three planes: kuseg, kseg0, kseg1
    const uint8_t *exec_pc;
    const uint32_t *exec_pages;    // one bit per page: the pages written out
    uint32_t word_count;           // words of exec_pages
};

// A snapshot taken off the live machine, owned by whoever holds it (the preserve queue, the
// autocapture's job, a synchronous writer).
struct OverlayCaptureSnapshot {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *dispatch_pc;
    uint8_t *dispatch_seg;
    uint8_t *exec_pc;
    uint32_t *exec_pages;
    uint32_t word_count;
    uint64_t result;               // signature of the commit, 0 not written
    uint64_t sequence;
    uint64_t next_attempt_frame;   // autocapture: no retry before this host frame
    uint32_t attempts;             // autocapture: failed writes
    OverlayCaptureSnapshot *next;  // preserve queue
    uint32_t preserve_attempts;
};

extern "C" {

// The store path: null or empty is "overlay_captures.json"; refused (0, with a message) above
// 767 bytes. Starts the preserve writer.
int overlay_capture_set_path(const char *path);
const char *overlay_capture_path(void);
void overlay_capture_set_enabled(int on);
// History on or off, the immutable copies' folder (null or empty: none), the game id of the
// history names; a new session tag and history sequence 0.
void overlay_capture_configure_history(int on, const char *immutable_dir, const char *game_id);

// The DMA hooks (RAM offsets as the DMA passes them).
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const void *bytes);
void overlay_capture_before_dma(uint32_t addr, uint32_t len);

// A "shutdown-or-manual" snapshot of all executed pages now (nothing while capture is inactive).
void overlay_capture_write_json(void);
int overlay_capture_count(void);
int overlay_capture_active(void);
// CRC-32 of [addr, addr + size) filled from the recorded regions (zeros elsewhere); 0 when the
// buffer cannot be had.
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size);
// Shutdown: the preserve writer finishes its queue and stops.
void overlay_capture_wait_pending(void);

// Shared with the autocapture. A snapshot whose written pages are the executed ones of [a, b)
// widened by a page each side, holding the RAM and evidence those pages need (all of them for
// [0, RAM size)); null when memory is short.
OverlayCaptureSnapshot *overlay_capture_snapshot_create(uint32_t a, uint32_t b);
void overlay_capture_snapshot_free(OverlayCaptureSnapshot *s);
// Writes and commits a view under reason and sequence: the signature, 0 on failure.
uint64_t overlay_capture_commit_view(const OverlayCaptureView *view, const char *reason, uint64_t sequence);
uint64_t overlay_capture_commit_snapshot(OverlayCaptureSnapshot *s, const char *reason);
uint64_t overlay_capture_next_sequence(void);
// The evidence of pages [first, last] cleared (a new capture epoch for them).
void overlay_capture_clear_evidence(uint32_t first_page, uint32_t last_page);
// The preserve writer: 1 when it runs; a queued snapshot belongs to it (0: not queued).
int overlay_capture_preserve_start(void);
int overlay_capture_preserve_queue(OverlayCaptureSnapshot *s);

// Tests: the capture's switches, region table, history state and latest-commit sequence as at
// program start (the writer stopped first).
void overlay_capture_reset_for_test(void);

}  // extern "C"

// The capture JSON of a view (the store's and every history file's form), and its signature.
#include <string>
std::string overlay_capture_json(const OverlayCaptureView &view);
uint64_t overlay_capture_signature(const void *data, size_t size);
// The capture JSON with the white space outside string literals removed; false when it ends
// inside a literal.
bool overlay_capture_json_compact(const std::string &in, std::string *out);
// The executed-page bitmap of [a, b) from an exec-pc bitmap (widened: one page more each side).
void overlay_capture_exec_pages(const uint8_t *exec_pc, uint32_t ram_size, uint32_t a, uint32_t b, bool widened,
                                uint32_t *pages, uint32_t word_count);
