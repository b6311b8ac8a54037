// Raw DEFLATE streams (no zlib or gzip wrapper) of archive entries, expanded into a buffer of the
// size the archive promised. zlib does the decoding; this layer holds it to that size. No state;
// any thread.
#pragma once
#include <vector>

namespace PSXZorvekV4 {

// True when `data` (`size` bytes) is one complete raw DEFLATE stream that expands to exactly
// `expected_size` bytes, which are then in `out`: `out` is sized once to `expected_size` and never
// grows, so a stream that would produce more fails as soon as the buffer is full, and one that
// ends short of it fails too. Input after the final block is ignored; input that runs out before
// it fails. False on any fault, `out` then holding anything.
//
// zlib is stricter than RFC 1951 only on streams no encoder writes (incomplete Huffman codes other
// than a single distance code, more than 286 length or 30 distance codes): those fail. A block
// without distance codes decodes while it uses none.
bool inflate_deflate(const unsigned char *data, unsigned long long size, unsigned long long expected_size,
                     std::vector<unsigned char> &out);

}  // namespace PSXZorvekV4
