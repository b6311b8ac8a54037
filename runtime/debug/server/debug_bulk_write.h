// write_bulk's request reader and writer: up to 1024 bytes of main RAM in one request.
#pragma once

// Parses "addr" (hex text, or a plain decimal number) and "hex" (2 to 2048 hex digits) from the
// request line and stores the bytes through the host store path. Null on success, else one of
// "missing or invalid hex string", "missing or invalid addr", "bad addr",
// "hex must contain 1 to 1024 complete bytes", "write outside contiguous main RAM", "bad hex";
// nothing is written on a refusal.
const char *debug_bulk_write(const char *request);
