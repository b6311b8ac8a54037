// Host-side diagnostic rings: timed spans of host work, one stamp per host frame, and the host
// microsecond clock. Any thread may write; readers never block writers (a slot taken by someone
// else is skipped: the entry is lost but still counted).
#pragma once
#include <cstdint>

extern "C" {

enum HostSpanKind {
    HOST_SPAN_NONE = 0,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_OVERLAY_DISPATCH = 13,
    HOST_SPAN_MOD_WORK = 14,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16,
};

enum { HOST_SPAN_CAPACITY = 65536, HOST_FRAME_STAMP_CAPACITY = 131072, HOST_SPAN_MIN_US = 50 };

struct HostSpan {
    uint64_t start_us;
    uint32_t duration_us;    // clamped to 4294967295
    uint32_t frame;          // frame of the last host_frame_stamp
    uint32_t argument;
    uint16_t kind;
    uint16_t on_main_thread; // 1 when written by the thread that last stamped a frame
};

// Microseconds since the first call in the process (CLOCK_MONOTONIC).
uint64_t host_clock_us(void);

uint64_t host_span_begin(void);                                           // host_clock_us()
void host_span_end(int kind, uint64_t start_us, int argument);           // records spans of 50 us or more
void host_span_record(int kind, uint64_t start_us, uint64_t duration_us, int argument);
uint64_t host_span_total(void);
// 1 with the entry of sequence number seq; 0 when not yet written, overwritten or being written.
int host_span_get(uint64_t seq, HostSpan *out);
const char *host_span_kind_name(unsigned kind);   // "?" for an unknown kind

// One stamp per host frame, with the process's page faults and kilobytes read so far. 1 when
// stored, 0 when its slot was busy (the stamp is counted all the same).
int host_frame_stamp(int frame, int a, int b);
uint64_t host_frame_stamp_total(void);
// Every out-pointer may be null.
int host_frame_stamp_get(uint64_t seq, uint32_t *frame, uint64_t *time_us, uint32_t *a, uint32_t *b,
                         uint32_t *page_faults, uint32_t *read_kb);

}  // extern "C"
