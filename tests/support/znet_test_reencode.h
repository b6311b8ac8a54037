// Encodes a decoded netplay message again through the encoder of its type, for the round-trip
// property decode(encode(decode(x))) = decode(x) (the protocol test and its fuzz target).
// Rollback messages are tagged with their epoch (a message without one decodes as epoch 0).
#pragma once
#include <cstring>

#include "znet_protocol.h"

// The datagram's length, or -1 when the encoder refuses the message.
inline int znet_test_reencode(const ZNetMsg &m, uint32_t magic, uint8_t *out, int cap) {
    const uint32_t sid = m.session_id;
    const uint8_t slot = m.sender_slot;
    const uint32_t *w = m.rb_words;
    // Rollback types put their length in n and break, to be tagged after the switch; the others
    // return at once and get no tag. A rollback case that returned directly would lose its epoch
    // in the round trip.
    int n = -1;
    switch (m.type) {
    case ZNET_MSG_HELLO: return znet_proto_encode_hello(out, cap, magic, sid, slot, m.hello_seats, m.hello_delay);
    case ZNET_MSG_READY: return znet_proto_encode_ready(out, cap, magic, sid, slot);
    // No slot is passed here or for DELAY_SYNC, so m.sender_slot comes back equal only if the
    // decoder fills it the same way for every such message.
    case ZNET_MSG_START: return znet_proto_encode_start(out, cap, magic, sid, m.start_tick);
    case ZNET_MSG_INPUT:
        // The count picks the encoder: with ack_count 2 both entries of m.acks go along, with 0
        // the plain INPUT form below is used.
        if (m.ack_count)
            return znet_proto_encode_input_acks(out, cap, magic, sid, slot, m.epoch, m.ack_tick, m.frames, m.frame_count,
                                                m.acks, m.ack_count);
        return znet_proto_encode_input(out, cap, magic, sid, slot, m.epoch, m.ack_tick, m.frames, m.frame_count);
    case ZNET_MSG_DELAY_SYNC: return znet_proto_encode_delay_sync(out, cap, magic, sid, m.delay, m.delay_apply_tick);
    case ZNET_MSG_INPUT_CONFIRM:
        return znet_proto_encode_input_confirm(out, cap, magic, sid, slot, m.epoch, m.confirm_tick, m.confirm_digest);
    case ZNET_MSG_BYE: return znet_proto_encode_bye(out, cap, magic, sid, slot);
    case ZNET_MSG_STATE_BEGIN:
        return znet_proto_encode_state_begin(out, cap, magic, sid, slot, m.state_kind, m.state_value, m.transfer_id,
                                             m.state_size, m.state_checksum);
    case ZNET_MSG_STATE_CHUNK:
        return znet_proto_encode_state_chunk(out, cap, magic, sid, slot, m.transfer_id, m.chunk_offset, m.chunk_data,
                                             m.chunk_length);
    case ZNET_MSG_STATE_ACK:
        return znet_proto_encode_state_ack_ex(out, cap, magic, sid, slot, m.transfer_id, m.state_acked, m.state_flag);
    case ZNET_MSG_STATE_PROBE:
        return znet_proto_encode_state_probe_ex(out, cap, magic, sid, slot, m.state_kind, m.state_value, m.probe_size,
                                                m.probe_tag, m.state_flag);
    case ZNET_MSG_STATE_PROBE_REPLY:
        // The flag stands before size and tag here but after them in the probe above. Swapped
        // integer arguments can compile unnoticed, so check the order when editing.
        return znet_proto_encode_state_probe_reply(out, cap, magic, sid, slot, m.state_kind, m.state_value,
                                                   m.state_flag, m.probe_size, m.probe_tag);
    case ZNET_MSG_STATE_PROBE_DONE:
        return znet_proto_encode_state_probe_done(out, cap, magic, sid, slot, m.state_kind, m.state_value, m.probe_size,
                                                  m.probe_tag);
    case ZNET_MSG_SIO_MULTI_XFER:
        return znet_proto_encode_sio_multi_xfer(out, cap, magic, sid, slot, m.sio_byte, m.sio_word, m.sio_half0,
                                                m.sio_half1);
    case ZNET_MSG_MODSET: return znet_proto_encode_modset(out, cap, magic, sid, slot, m.text);
    case ZNET_MSG_MODSET_ACK: return znet_proto_encode_modset_ack(out, cap, magic, sid, slot, m.ack_status, m.ack_text);
    case ZNET_MSG_RB_SYNC:
        n = znet_proto_encode_rb_sync(out, cap, magic, sid, slot, w[0], w[1], w[2], w[3], m.rb_arg, m.rb_op, m.rb_flag);
        break;
    case ZNET_MSG_RB_SEAL_ROWS:
        n = znet_proto_encode_rb_seal_rows(out, cap, magic, sid, slot, w[0], w[1], w[2], m.rb_seat, m.rb_tick, m.rb_rows,
                                           m.rb_row_count);
        break;
    // BASELINE hands over the whole word array, while the other rollback types pick single words
    // or none.
    case ZNET_MSG_RB_BASELINE: n = znet_proto_encode_rb_baseline(out, cap, magic, sid, slot, w); break;
    case ZNET_MSG_RB_POST: n = znet_proto_encode_rb_post(out, cap, magic, sid, slot, w[0], w[1], w[2], w[3], m.rb_flag); break;
    case ZNET_MSG_RB_FRAME_COMMIT:
        n = znet_proto_encode_rb_frame_commit(out, cap, magic, sid, slot, m.rb_tick, m.rb_digest);
        break;
    case ZNET_MSG_RB_RESOLVED: n = znet_proto_encode_rb_resolved(out, cap, magic, sid, slot, m.rb_tick); break;
    // A type with no case here gives -1, the same answer as a refusal by an encoder.
    default: return -1;
    }
    // A refusal must not reach the tagging step, which takes n as the length so far. Epoch 0 is
    // tagged too, so the bytes may differ from a datagram that came without a tag although both
    // decode to epoch 0: compare messages, not datagrams.
    return n < 0 ? -1 : znet_proto_tag_rb_epoch(out, n, cap, m.epoch);
}

// What decoding the re-encoded message must give: the message itself, but for the one field the
// encoder fixes (HELLO's wire version, always 2).
inline ZNetMsg znet_test_round_trip_expectation(const ZNetMsg &m) {
    // memcpy takes the padding bytes along as well, which a member-wise copy need not do; that
    // matters to a caller that compares the two messages as raw bytes.
    ZNetMsg want;
    std::memcpy(&want, &m, sizeof want);
    if (want.type == ZNET_MSG_HELLO) want.hello_version = ZNET_PROTO_WIRE_VERSION;
    return want;
}
