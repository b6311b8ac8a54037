// The memory-card exchange at session start: one guest's card 1 uploaded into the host's card 2
// (with guest memory cards on), then the host's two cards mirrored to every guest whose own
// differ. Main thread.
#include <cstring>

#include "memcard.h"
#include "netplay_barriers_internal.h"
#include "psx_netplay.h"
#include "znet_protocol.h"

namespace {

static_assert(kCardBlobBytes == 4 + 2 * MEMCARD_SIZE && kCardUploadBytes == 4 + MEMCARD_SIZE);

// The blobs are built in place: the exchange allocates nothing.
uint8_t g_card_blob[kCardBlobBytes];
uint8_t g_upload_blob[kCardUploadBytes];

int uploader_seat(void) {
    int ports[3];
    const int valid = np_session_port_map(ports);
    return np_card_uploader_seat(valid, ports, psx_netplay_host_spectates());
}

bool transport_idle(ZNetSession *session) {
    return !znet_session_state_busy(session) &&
           !znet_session_state_take_ready(session, nullptr, nullptr, nullptr, nullptr);
}

// This guest's card 1 to the host; 4 zero bytes tell it to keep its own cards.
void send_upload(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    const int seat = psx_netplay_local_slot();
    uint32_t size = 4;
    std::memset(g_upload_blob, 0, 4);
    if (memcard_is_present(0) && memcard_export_raw(0, g_upload_blob + 4) == 0) {
        g_upload_blob[0] = 1;
        size = kCardUploadBytes;
    } else {
        np_bar_line("psxzorvek: netplay MEMCARD upload — local slot-1 export failed; telling host to use its own cards");
    }
    if (znet_session_state_begin(session, kXferCardUpload, (uint8_t)seat, g_upload_blob, size) != 0) return;
    b.card_upload_sent = 1;
    b.stage = kBarrierMcUpload;
    np_bar_line("psxzorvek: netplay MEMCARD upload — sending local slot-1 card to host (%u bytes)", size);
}

}  // namespace

const uint8_t *np_mc_blob(void) { return g_card_blob; }

int np_mc_blob_crc(uint32_t *size, uint32_t *checksum) {
    std::memset(g_card_blob, 0, 4);
    for (int slot = 0; slot < 2; ++slot) {
        uint8_t *image = g_card_blob + 4 + (size_t)slot * MEMCARD_SIZE;
        if (!memcard_is_present(slot)) {
            std::memset(image, 0, MEMCARD_SIZE);
            continue;
        }
        if (memcard_export_raw(slot, image) != 0) return 0;
        g_card_blob[slot] = 1;
    }
    *size = kCardBlobBytes;
    *checksum = znet_checksum(g_card_blob, kCardBlobBytes);
    return 1;
}

int np_mc_import_blob(const uint8_t *data, uint32_t size) {
    if (size < kCardBlobBytes) return 0;
    for (int slot = 0; slot < 2; ++slot)
        if (data[slot] && memcard_import_raw(slot, data + 4 + (size_t)slot * MEMCARD_SIZE) != 0) return 0;
    return 1;
}

void np_mc_take_upload(int seat, uint32_t tag, const uint8_t *data, uint32_t size) {
    NetplayBarrier &b = np_barrier();
    // Only the expected uploader's own card is taken: the seat is the transport's sender, and the
    // tag must name it.
    if (!b.guest_memcard || seat != uploader_seat() || tag != (uint32_t)seat) {
        np_bar_line("psxzorvek: netplay ignoring MEMCARD upload from seat %d tagged seat %u (guest_memcard=%d)", seat,
                    tag, (int)b.guest_memcard);
        return;
    }
    if (data[0] && size >= kCardUploadBytes) {
        np_enter_host_card_sandbox();
        if (memcard_import_raw(1, data + 4) == 0)
            np_bar_line("psxzorvek: netplay MEMCARD upload — seat %d card installed as slot 2 (%u bytes)", seat, size);
        else
            np_bar_line("psxzorvek: netplay MEMCARD upload — slot-2 import failed; using host cards");
    } else {
        np_bar_line("psxzorvek: netplay MEMCARD upload — seat %d has no card; using host cards", seat);
    }
    b.guest_card_done = 1;
}

void np_bar_start_card_exchange(ZNetSession *session) {
    NetplayBarrier &b = np_barrier();
    if (b.stage != kBarrierNone || !transport_idle(session)) return;
    if (b.guest_memcard && !b.card_upload_sent && !psx_netplay_is_host() && psx_netplay_local_slot() == uploader_seat())
        return send_upload(session);
    if (!psx_netplay_is_host() || !b.guest_card_done || b.cards_settled || b.card_probe_sent) return;
    uint32_t size = 0, crc = 0;
    if (!np_mc_blob_crc(&size, &crc) || znet_session_state_probe(session, kXferCards, 0, size, crc) != 0) {
        b.cards_settled = 1;
        return;
    }
    b.card_probe_sent = 1;
    b.stage = kBarrierMcProbe;
}
