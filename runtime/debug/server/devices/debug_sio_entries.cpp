/*
 * Turns one recorded SIO interrupt or one transferred byte into a JSON object and appends it to
 * the caller's DebugPieces through element(). Neither function keeps state, so the caller decides
 * which entries are listed and in what order.
 */
#include "debug_sio_entries.h"

void debug_sio_irq_element(DebugPieces &out, const SioIrqEntry &e) {
    // Source 1 prints as card, 2 as pad and any other value as unknown. The mask on ctrl holds it
    // to the four digits that %04X pads to.
    out.element("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
                "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\","
                "\"i_stat_after\":\"0x%08X\"}",
                e.seq, e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown", e.slot, e.delay, e.byte_seq, e.mc_state,
                e.device, e.ctrl & 0xFFFFu, e.func, e.ram_7514, e.istat_before, e.istat_after);
}

void debug_sio_byte_element(DebugPieces &out, const SioTraceEntry &e) {
    out.element("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
                "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,"
                "\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                e.seq, e.tx, e.rx, e.mc_before, e.mc_after, e.dev_before, e.dev_after, e.ctrl, e.func, e.card_abort,
                e.countdown, e.in_exception, e.ram_7514, e.sr, e.parked_state[0], e.parked_state[1]);
}
