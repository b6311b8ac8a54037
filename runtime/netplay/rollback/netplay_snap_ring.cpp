// Machine snapshots in the rollback ring: the raw capture with the saver's telemetry, the restore
// of a held tick after its header check, and the optional audit file of each saved blob's
// sections. Main thread.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "netplay_rb_internal.h"
#include "psx_machine_snapshot.h"
#include "psx_netplay.h"

namespace {

const uint32_t kTelemetryEvery = 64;
// Offsets 0 to 252 in steps of 4 give 64 candidate starts. The section limit is exclusive: a chain
// needs at least 6 sections to be accepted.
const int kAuditMaxOffset = 252, kAuditMinSections = 5;
const uint64_t kAuditInlineBytes = 4096;
const int32_t kAuditTagNoInline = 16;

FILE *s_audit;
// Set on the first attempt whatever its outcome, so an unset variable or a failed open is not
// tried again for each snapshot.
bool s_audit_read;

// Built from single bytes, so the address needs no alignment and the result does not depend on the
// host's byte order. The casts come before the shifts to keep a high top byte out of a signed
// shift.
uint32_t word32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t word64(const uint8_t *p) { return word32(p) | (uint64_t)word32(p + 4) << 32; }

// Sections {i32 tag, 4 bytes, u64 length, bytes} from off: their count when they end exactly at
// the blob's end, else 0.
int walk_sections(const uint8_t *blob, uint64_t size, uint64_t off) {
    int n = 0;
    while (off + 16 <= size) {
        const int32_t tag = (int32_t)word32(blob + off);
        const uint64_t len = word64(blob + off + 8);
        // The length is compared with the size first because the sum could wrap: a length of 2^64
        // - 1 would turn off + 16 + len into off + 15 and pass the last test.
        if (tag <= 0 || len > size || off + 16 + len > size) return 0;
        off += 16 + len;
        ++n;
    }
    // Sections of 4 and 0 bytes starting at 8 end at 8 + 20 + 16 = 44: a blob of 44 bytes counts
    // 2, one of 45 counts 0.
    return off == size ? n : 0;
}

FILE *audit_file(void) {
    if (s_audit_read) return s_audit;
    s_audit_read = true;
    const char *dir = std::getenv("PSX_RB_SNAP_AUDIT");
    if (!dir || !*dir) return nullptr;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/snap-audit-p%d.txt", dir, psx_netplay_local_slot());
    s_audit = std::fopen(path, "w");
    if (!s_audit) rb_log("psxzorvek: rb snap audit %s could not be opened", path);
    return s_audit;
}

}  // namespace

void netplay_snap_audit_note(uint32_t tick, const uint8_t *blob, uint64_t size) {
    FILE *f = audit_file();
    if (!f || !blob) return;
    int start = -1;
    // The lowest offset with a valid chain wins, and a blob without one writes no line.
    for (int off = 0; off <= kAuditMaxOffset && start < 0; off += 4)
        if (walk_sections(blob, size, (uint64_t)off) > kAuditMinSections) start = off;
    if (start < 0) return;
    std::fprintf(f, "%c %u", rb_resimulating() ? 'R' : 'L', tick);
    // Needs no length checks of its own, since walk_sections has already followed this same chain
    // to the blob's end.
    for (uint64_t off = (uint64_t)start; off + 16 <= size;) {
        const int32_t tag = (int32_t)word32(blob + off);
        const uint64_t len = word64(blob + off + 8);
        const uint8_t *bytes = blob + off + 16;
        std::fprintf(f, " %x:%08lx", (unsigned)tag, crc32(0L, bytes, (uInt)len));
        if (len <= kAuditInlineBytes && tag != kAuditTagNoInline) {
            std::fputc('=', f);
            for (uint64_t i = 0; i < len; ++i) std::fprintf(f, "%02x", bytes[i]);
        }
        off += 16 + len;
    }
    std::fputc('\n', f);
    // Flushed per snapshot so that the lines written so far survive a crash.
    std::fflush(f);
}

int netplay_snap_ring_save(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry) {
    if (!ring || !cpu) return 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (!psx_capture_ring_save(ring, tick, cpu, bios, entry)) return 0;
    // Taken before the telemetry and the audit, so their cost does not show in the reported times.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(ring, tick, &size);
    RbGlue &g = rb_glue();
    // Failed captures have returned by now and are not counted. The averages run over all saves
    // since the counters were last reset, not over the last 64.
    g.tele_n++;
    g.tele_ms += ms;
    g.tele_bytes += size;
    g.tele_dirty_rows += boot_state_last_vram_dirty_rows();
    if (boot_state_last_vram_incremental()) g.tele_incr++;
    if (g.tele_n % kTelemetryEvery == 0)
        rb_log("psxzorvek: rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
               "(avg_dirty=%.1f incr%%=%.0f)",
               g.tele_n, ms, g.tele_ms / g.tele_n, (size_t)size, (double)g.tele_bytes / g.tele_n,
               boot_state_last_vram_dirty_rows(), boot_state_last_vram_incremental(),
               (double)g.tele_dirty_rows / g.tele_n, g.tele_incr * 100.0 / g.tele_n);
    netplay_snap_audit_note(tick, blob, size);
    return 1;
}

int netplay_snap_ring_load(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry) {
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(ring, tick, &size);
    return netplay_snap_blob_load(blob, size, tick, cpu, bios, entry);
}

// Also serves blobs that do not come from the ring. The tick is used only in the refusal line and
// is not compared with the blob.
int netplay_snap_blob_load(const uint8_t *blob, uint64_t size, uint32_t tick, CPUState *cpu, uint32_t bios,
                           uint32_t entry) {
    if (!blob || !size || !cpu) return 0;
    // A blob that is not this machine's changes nothing.
    char reasons[256] = "";
    // Must stay ahead of the load, which is what writes to the machine.
    if (!boot_state_check_buffer(blob, (size_t)size, bios, entry, reasons, sizeof reasons)) {
        rb_log("psxzorvek: rb snap tick=%u refused: %s", tick, reasons[0] ? reasons : "header");
        return 0;
    }
    return boot_state_load_buffer(blob, (size_t)size, bios, entry, cpu);
}
