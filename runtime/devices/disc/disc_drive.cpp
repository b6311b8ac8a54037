#include "disc_drive.h"

#include <string>

#include "cd_subq.h"
#include "host_span.h"
#include "iso_reader.h"
#include "mod_disc_view.h"

namespace {

struct OfferedImage {
    IsoHandle *handle = nullptr;
    std::string path;
};
OfferedImage s_offered;

PsxModDiscView s_view_table;
const PsxModDiscView *s_view = nullptr;  // null: the plain image

uint32_t view_extent_start() { return s_view ? s_view->extent_start() : 0; }
uint32_t view_sector_count(uint32_t own) { return s_view ? s_view->sector_count(own) : own; }
int view_cdda_track_count() { return s_view ? s_view->cdda_track_count() : 0; }

}  // namespace

void psx_set_mod_disc_view(const PsxModDiscView *view) {
    if (view) s_view_table = *view;
    s_view = view ? &s_view_table : nullptr;
}

void iso_offer(IsoHandle *h, const char *path) {
    iso_close(s_offered.handle);
    s_offered = {};
    if (h && !path) iso_close(h);
    else if (h) s_offered = {h, path};
}

IsoHandle *iso_open(const char *path) {
    if (!path) return nullptr;
    if (s_offered.handle && s_offered.path == path) {
        IsoHandle *h = s_offered.handle;
        s_offered = {};
        return h;
    }
    auto *h = new PS1::ISOReader();
    if (!h->Open(path)) {
        delete h;
        return nullptr;
    }
    return h;
}

void iso_close(IsoHandle *h) {
    if (!h) return;
    h->Close();
    delete h;
}

static int read_patched(IsoHandle *h, int lba, char *dst, int len, int raw) {
    const int need = raw ? 2352 : 2048;
    if (!h || !dst || len < need) return 0;
    const uint64_t start = host_span_begin();
    uint8_t *bytes = reinterpret_cast<uint8_t *>(dst);
    bool ok = s_view && s_view->read_extent((uint32_t)lba, raw, bytes, (uint32_t)len) != 0;
    if (!ok) ok = raw ? h->ReadRawSector((uint32_t)lba, dst) : h->ReadSector((uint32_t)lba, dst);
    host_span_end(HOST_SPAN_DISC_READ, start, lba);
    if (!ok) return 0;
    if (s_view) s_view->patch_sector((uint32_t)lba, raw, bytes, (uint32_t)need);
    return 1;
}

int iso_read_sector(IsoHandle *h, int lba, char *dst, int len) { return read_patched(h, lba, dst, len, 0); }

int iso_read_raw_sector(IsoHandle *h, int lba, char *dst, int len) { return read_patched(h, lba, dst, len, 1); }

int iso_read_subq(IsoHandle *h, uint32_t lba, uint8_t q[12], int len, int *generated) {
    if (!h || !q || !generated || len < 12) return 0;
    const uint32_t e = view_extent_start();
    if (e == 0 || lba < e || lba >= view_sector_count(e)) {
        bool flag = false;
        if (!h->ReadSubChannelQ(lba, q, &flag)) return 0;
        *generated = flag ? 1 : 0;
        return 1;
    }
    cd_subq_build(q, false, h->TrackCount() + 1, lba - e, lba);
    *generated = 1;
    return 1;
}

const char *iso_read_error(IsoHandle *h) {
    static thread_local std::string s_text;
    s_text = h ? h->ReadError() : std::string();
    return s_text.c_str();
}

int iso_sector_count(IsoHandle *h) {
    if (!h) return 0;
    return (int)view_sector_count(h->GetSectorCount());
}

int iso_track_count(IsoHandle *h) {
    if (!h) return 1;
    return h->TrackCount() + (view_extent_start() != 0 ? 1 : 0);
}

int iso_track_start_lba(IsoHandle *h, int n) {
    if (!h) return 0;
    const uint32_t e = view_extent_start();
    if (e != 0 && n == h->TrackCount() + 1) return (int)e;
    return (int)h->TrackStartLBA(n);
}

int iso_track_pregap_lba(IsoHandle *h, int n) {
    if (!h) return 0;
    const uint32_t e = view_extent_start();
    if (e != 0 && n == h->TrackCount() + 1) return (int)e;
    return (int)h->TrackPregapLBA(n);
}

int iso_track_is_audio(IsoHandle *h, int n) { return h && h->TrackIsAudio(n) ? 1 : 0; }

int iso_cdda_track_count(IsoHandle *h) {
    const int k = view_cdda_track_count();
    return k ? k : iso_track_count(h);
}

int iso_cdda_track_start_lba(IsoHandle *h, int n) {
    if (view_cdda_track_count()) return (int)s_view->cdda_track_start(n);
    return iso_track_start_lba(h, n);
}

int iso_cdda_track_pregap_lba(IsoHandle *h, int n) {
    if (view_cdda_track_count()) return (int)s_view->cdda_track_start(n);
    return iso_track_pregap_lba(h, n);
}

int iso_cdda_track_is_audio(IsoHandle *h, int n) {
    const int k = view_cdda_track_count();
    if (k) return n > 1 && n <= k ? 1 : 0;
    return iso_track_is_audio(h, n);
}

int iso_cdda_sector_count(IsoHandle *h) {
    if (view_cdda_track_count()) return (int)s_view->cdda_track_start(0);
    return iso_sector_count(h);
}

int iso_read_cdda_sector(IsoHandle *h, int lba, char *dst, int len) {
    if (!h || !dst || len < 2352) return 0;
    if (!view_cdda_track_count()) return iso_read_raw_sector(h, lba, dst, len);
    int32_t source = 0;
    const int r = s_view->read_cdda_sector((uint32_t)lba, reinterpret_cast<uint8_t *>(dst), (uint32_t)len, &source);
    if (r == 1) return 1;
    if (r == 2) return h->ReadRawSector((uint32_t)source, dst) ? 1 : 0;
    return 0;
}
