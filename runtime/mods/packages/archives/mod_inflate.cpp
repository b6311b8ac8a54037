// DEFLATE entries through zlib's raw inflate, held to the promised size.
#include "mod_inflate.h"

#include <climits>
#include <cstring>
#include <exception>
#include <zlib.h>

namespace PSXZorvekV4 {
namespace {

constexpr unsigned long long kMostBytesPerInputByte = 1032;

// zlib counts in 32-bit units; a longer buffer is handed over in pieces.
uInt piece(unsigned long long left) { return left > UINT_MAX ? UINT_MAX : (uInt)left; }

// Runs the stream into the buffers already set in `z` (refilled from the two counters as zlib
// empties them) until it ends, fails or stops for want of room or input.
int run(z_stream &z, unsigned long long &in_left, unsigned long long &out_left) {
    for (;;) {
        if (z.avail_in == 0 && in_left > 0) {
            z.avail_in = piece(in_left);
            in_left -= z.avail_in;
        }
        if (z.avail_out == 0 && out_left > 0) {
            z.avail_out = piece(out_left);
            out_left -= z.avail_out;
        }
        const int rc = inflate(&z, Z_FINISH);
        if (rc != Z_OK && rc != Z_BUF_ERROR) return rc;
        // Z_OK or Z_BUF_ERROR: zlib stopped for want of input or room; go on while more of
        // either is left to hand over.
        if ((z.avail_in == 0 && in_left > 0) || (z.avail_out == 0 && out_left > 0)) continue;
        return Z_BUF_ERROR;
    }
}

}  // namespace

bool inflate_deflate(const unsigned char *data, unsigned long long size, unsigned long long expected_size,
                     std::vector<unsigned char> &out) {
    // No stream expands more than 1032 times (a length-258 match in two bits): a promise beyond
    // that is refused before its buffer is taken.
    if (expected_size / kMostBytesPerInputByte > size) return false;
    try {
        out.resize((size_t)expected_size);
    } catch (const std::exception &) {
        return false;
    }
    if ((unsigned long long)out.size() != expected_size) return false;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // zlib refuses a null buffer even when it is empty: a zero-size entry still names a byte.
    unsigned char nothing = 0;
    z.next_in = size ? const_cast<unsigned char *>(data) : &nothing;
    z.next_out = expected_size ? out.data() : &nothing;
    unsigned long long in_left = size;
    unsigned long long out_left = expected_size;
    int rc = run(z, in_left, out_left);
    if (rc == Z_BUF_ERROR && z.avail_out == 0 && out_left == 0) {
        // The buffer is full: the stream must end now without another byte. One byte of room
        // tells a last block that still has its end code to read from a stream with more.
        unsigned char extra = 0;
        z.next_out = &extra;
        z.avail_out = 1;
        rc = run(z, in_left, out_left);
    }
    const bool ok = rc == Z_STREAM_END && (unsigned long long)z.total_out == expected_size;
    inflateEnd(&z);
    return ok;
}

}  // namespace PSXZorvekV4
