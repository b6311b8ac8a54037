// The SPU's two rings: CD audio in (from the CD-ROM controller, drained one frame per sample)
// and mixed frames out (drained by the host audio pump). Both overwrite their oldest frames.
#include <cstring>
#include <memory>

#include "audio_trace.h"
#include "psx_clock.h"
#include "spu_internal.h"

namespace {

struct CdRing {
    std::unique_ptr<int16_t[]> frames;  // allocated on the first push
    // The positions count stereo frames, not samples. They are equal both when the ring is empty
    // and when it is full, so count is what tells the two apart.
    uint32_t read_pos, write_pos, count;
    uint64_t pushed, overflow, underflow;
};
CdRing s_cd;
SpuCdAudioObserver s_cd_observer;

int16_t s_out[SPU_OUT_RING_FRAMES * 2];
// The head is the index of the oldest frame; the next free slot is derived from head and count.
uint32_t s_out_head, s_out_count;
uint64_t s_out_drops;

void cd_alloc(void) {
    if (!s_cd.frames) s_cd.frames.reset(new int16_t[SPU_CD_RING_FRAMES * 2]());
}

}  // namespace

void spu_cd_audio_push(const int16_t *frames, int count) {
    // Precedes the argument check, so even an empty push brings the SPU up to date. Elapsed
    // samples are thus handled before the new frames join the ring.
    spu_catch_up();
    if (!frames || count <= 0) return;
    // The observer gets the whole batch, including frames that the trimming below discards.
    if (s_cd_observer) s_cd_observer(frames, count);
    cd_alloc();
    uint32_t n = (uint32_t)count;
    if (n > SPU_CD_RING_FRAMES) {
        s_cd.overflow += n - SPU_CD_RING_FRAMES;
        // A batch larger than the ring keeps its newest frames, as the earlier ones would be
        // overwritten anyway.
        frames += 2 * (size_t)(n - SPU_CD_RING_FRAMES);
        n = SPU_CD_RING_FRAMES;
    }
    if (s_cd.count + n > SPU_CD_RING_FRAMES) {
        // Makes room by advancing the read position over the oldest frames. In a ring of 8 holding
        // 6, pushing 4 gives an excess of 2, and the count ends at 8.
        const uint32_t excess = s_cd.count + n - SPU_CD_RING_FRAMES;
        s_cd.overflow += excess;
        s_cd.read_pos = (s_cd.read_pos + excess) % SPU_CD_RING_FRAMES;
        s_cd.count = SPU_CD_RING_FRAMES;
    } else {
        s_cd.count += n;
    }
    for (uint32_t left = n; left;) {
        // Each copy stops at the end of the storage, and since n is no more than the ring size,
        // two copies at most are needed. A frame is 4 bytes.
        const uint32_t run = left < SPU_CD_RING_FRAMES - s_cd.write_pos ? left : SPU_CD_RING_FRAMES - s_cd.write_pos;
        std::memcpy(&s_cd.frames[2 * (size_t)s_cd.write_pos], frames, run * 4);
        frames += 2 * (size_t)run;
        s_cd.write_pos = (s_cd.write_pos + run) % SPU_CD_RING_FRAMES;
        left -= run;
    }
    s_cd.pushed += n;
    // The copy loop has moved frames past the batch, so this steps back to its first kept frame.
    audio_trace_pcm(1, frames - 2 * (size_t)n, n);
    audio_trace_event(7, (uint32_t)psx_get_cycle_count(), s_cd.count);
}

// Held frames carry no meaning once the count is 0, so the storage is left as it is.
void spu_cd_audio_reset(void) {
    s_cd.read_pos = s_cd.write_pos = s_cd.count = 0;
    s_cd.pushed = s_cd.overflow = s_cd.underflow = 0;
}

void spu_set_cd_audio_observer(SpuCdAudioObserver fn) { s_cd_observer = fn; }

int spu_cd_ring_pop(int16_t *l, int16_t *r) {
    // On an empty ring the outputs are left untouched; the caller must test the result before
    // using them.
    if (!s_cd.count) return 0;
    *l = s_cd.frames[2 * (size_t)s_cd.read_pos];
    *r = s_cd.frames[2 * (size_t)s_cd.read_pos + 1];
    s_cd.read_pos = s_cd.read_pos + 1 == SPU_CD_RING_FRAMES ? 0 : s_cd.read_pos + 1;
    s_cd.count--;
    return 1;
}

void spu_cd_ring_note_underflow(void) {
    // An empty ring counts as an underflow only once audio has been pushed since the last reset,
    // so silence before playback adds nothing.
    if (s_cd.pushed) s_cd.underflow++;
}

uint64_t spu_cd_push_frames(void) { return s_cd.pushed; }
uint64_t spu_cd_overflow_frames(void) { return s_cd.overflow; }
uint64_t spu_cd_underflow_frames(void) { return s_cd.underflow; }
uint32_t spu_cd_frames_held(void) { return s_cd.count; }

// A 4-byte count plus 4 bytes per frame: 3 held frames take 16 bytes. The buffer given to the
// write function must have this size.
uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * s_cd.count; }

void spu_cd_snapshot_write(uint8_t *buffer) {
    for (int k = 0; k < 4; k++) buffer[k] = (uint8_t)(s_cd.count >> (8 * k));
    uint8_t *p = buffer + 4;
    for (uint32_t i = 0; i < s_cd.count; i++) {
        // Frames are written oldest first, so the bytes depend on what the ring holds and not on
        // where it starts.
        const size_t at = 2 * (size_t)((s_cd.read_pos + i) % SPU_CD_RING_FRAMES);
        for (int c = 0; c < 2; c++) {
            const uint16_t s = (uint16_t)s_cd.frames[at + c];
            *p++ = (uint8_t)s;
            *p++ = (uint8_t)(s >> 8);
        }
    }
}

int spu_cd_snapshot_read(const uint8_t *buffer, uint32_t size) {
    if (!buffer || size < 4) return 0;
    const uint32_t n = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | (uint32_t)buffer[3] << 24;
    // Everything is checked before the ring is touched, so a rejected snapshot leaves it
    // unchanged. The size must match exactly.
    if (n > SPU_CD_RING_FRAMES || size != 4 + 4 * (size_t)n) return 0;
    if (n) cd_alloc();
    const uint8_t *p = buffer + 4;
    for (size_t i = 0; i < 2 * (size_t)n; i++, p += 2) s_cd.frames[i] = (int16_t)(uint16_t)(p[0] | p[1] << 8);
    s_cd.read_pos = 0;
    s_cd.count = n;
    // A full ring wraps this to 0, equal to read_pos, and the count marks it as full.
    s_cd.write_pos = n % SPU_CD_RING_FRAMES;
    return 1;
}

void spu_output_append(const int16_t *frames, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at;
        if (s_out_count < SPU_OUT_RING_FRAMES) {
            at = (s_out_head + s_out_count++) % SPU_OUT_RING_FRAMES;
        } else {
            // When the ring is full, the oldest frame's slot is also the next one to write, so the
            // head moves on and one drop is counted.
            at = s_out_head;
            s_out_head = (s_out_head + 1) % SPU_OUT_RING_FRAMES;
            s_out_drops++;
        }
        s_out[2 * at] = frames[2 * i];
        s_out[2 * at + 1] = frames[2 * i + 1];
    }
}

uint32_t spu_output_available(void) { return s_out_count; }

uint32_t spu_output_pop(int16_t *buffer, uint32_t max) {
    const uint32_t n = max < s_out_count ? max : s_out_count;
    // A null buffer consumes nothing; the frames stay queued.
    if (!buffer) return 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t at = (s_out_head + i) % SPU_OUT_RING_FRAMES;
        buffer[2 * i] = s_out[2 * at];
        buffer[2 * i + 1] = s_out[2 * at + 1];
    }
    s_out_head = (s_out_head + n) % SPU_OUT_RING_FRAMES;
    s_out_count -= n;
    return n;
}

// Discards the oldest frames on request. These are not added to s_out_drops, which counts frames
// lost to overwriting.
void spu_output_drop(uint32_t n) {
    if (n > s_out_count) n = s_out_count;
    s_out_head = (s_out_head + n) % SPU_OUT_RING_FRAMES;
    s_out_count -= n;
}

void spu_output_flush(void) { s_out_head = s_out_count = 0; }
uint64_t spu_output_overflow_drops(void) { return s_out_drops; }

void spu_rings_reset(void) {
    spu_cd_audio_reset();
    spu_output_flush();
    // Flushing alone keeps the drop counter, so a full reset clears it separately.
    s_out_drops = 0;
}
