// What every debug command handler uses: the reply writers, the JSON field readers and escaping.
//
// A reply is one JSON object beginning {"id":<id>,"ok":...; failures use the template
// {"id":%d,"ok":false,"error":"%s"}. Lines are kept only while a command runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_log.h"

constexpr uint64_t DEBUG_REPLY_FIRST_CAPACITY = 65536;
constexpr uint64_t DEBUG_REPLY_MAX_CAPACITY = 64ull << 20;

// Appends text and "\n" to the reply (nothing unless a command runs; a line that would take the
// buffer past 64 MiB, or that cannot be stored, is dropped and earlier lines stay).
void debug_server_send_line(const char *text);
void debug_server_send_fmt(const char *fmt, ...) PSX_PRINTF(1, 2);
// The standard failure reply.
void debug_server_send_fail(int id, const char *message);
// A JSON array of "0x%08X" words at buf + *pos; stops adding words once *pos reaches size - 16
// and always closes the array.
void append_word_array(char *buf, uint64_t size, uint64_t *pos, const uint32_t *words, unsigned count);

// The integer after "key": (one opening quote skipped; strtol base 0), saturated to the i32
// range; def when absent or not a number (true and false read as def).
int json_get_int(const char *json, const char *key, int def);
// The text after "key": into out (at most out_size - 1 characters), or null when the key is
// absent. A bare decimal number comes back as "0x%llX" text, at most 0xFFFFFFFF.
char *json_get_str(const char *json, const char *key, char *out, size_t out_size);
// A 32-bit word written as hexadecimal text (optional "0x") or a bare decimal number; values
// beyond 32 bits read as 0xFFFFFFFF; def when absent or not a number.
uint32_t json_get_hex(const char *json, const char *key, uint32_t def);
// The same readers for values a command refuses when they are not what it asks for: 1 with the
// value in *out, 0 when the key is absent, -1 when the value is not of the kind. json_read_int
// takes a whole number only (nothing but its digits: no fraction, exponent or other text);
// json_read_hex takes text with at least one hexadecimal digit and says in *decimal (when given)
// whether the value was a bare decimal number.
int json_read_int(const char *json, const char *key, int *out);
int json_read_hex(const char *json, const char *key, uint32_t *out, bool *decimal);
// The escaped text of src (empty for null), always NUL-terminated within cap bytes.
void json_escape_string(char *out, uint64_t cap, const char *src);

// The reply buffer, for the transport. begin clears it and opens it for writing; end closes it.
void debug_server_reply_begin(void);
void debug_server_reply_end(void);
int debug_server_reply_open(void);               // 1 while a command runs
const char *debug_server_reply_data(uint64_t *len);
uint64_t debug_server_reply_capacity(void);
void debug_server_reply_release(void);           // frees the buffer
// Allocates the first 65536 bytes when there is no buffer yet; 0 when that fails.
int debug_server_reply_prepare(void);
