// Thumbnails of the most recent presented images (RGB565, 120 rows, 1..720 wide, 600 of them),
// tagged with the caller's frame number and a running sequence number, so that diagnostics can
// ask afterwards what the player saw at a frame. The debug server fetches them and freezes the
// ring while a capture mark is held. The pool is demand-zero: a ring nothing pushes to costs no
// resident memory. One thread: the writer and the readers are the emulator thread.
#pragma once
#include <cstdint>

enum { PRESENT_IMAGE_RING_SLOTS = 600, PRESENT_IMAGE_THUMB_H = 120, PRESENT_IMAGE_THUMB_MAX_W = 720 };

// The thumbnail width of a width x height image: 0 for an empty one, else 1..720.
int present_image_ring_thumb_w(int width, int height);
// 1 when a push would be stored: not frozen, and the ring on ("PSX_PRESENT_IMAGE_RING" not
// starting with "0") with its pool.
int present_image_ring_accepting(void);
// A thumbnail-sized image, 4 bytes a pixel (R, G, B, ignored); ignored unless height is 120.
void present_image_ring_push(uint32_t frame, const uint8_t *pixels, int width, int height, int row_pitch_bytes,
                             int bottom_up);
// A full image of 0xAARRGGBB pixels, box-averaged down (or up) to thumbnail size.
void present_image_ring_push_argb(uint32_t frame, const uint32_t *pixels, int width, int height, int row_pitch_pixels);
int present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
void present_image_ring_span(uint32_t *oldest_frame, uint32_t *newest_frame, int *count);
void present_image_ring_sequence_span(uint32_t *oldest_sequence, uint32_t *newest_sequence);
// A stored thumbnail as newly allocated RGB bytes (the caller frees them with free()).
int present_image_ring_get_rgb(uint32_t frame, uint8_t **pixels, int *width, int *height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **pixels, int *width, int *height,
                                        uint32_t *frame);

// One row of R, G, B, x pixels to RGB565, in groups of 16 and 8 with a single-pixel tail, and the
// per-pixel rule it must equal.
void present_image_ring_convert_row(uint16_t *out, const uint8_t *pixels, int width);
void present_image_ring_convert_row_scalar(uint16_t *out, const uint8_t *pixels, int width);

// Tests only: undecided, unfrozen and empty again (the environment is read anew).
void present_image_ring_reset_for_test(void);
