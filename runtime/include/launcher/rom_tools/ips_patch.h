// Room launcher/rom_tools (runtime/launcher/rom_tools): shared with the launcher model.
// The launcher's patch appliers: IPS (with run-length records), IPS32 and BPS version 1, over a
// source image and a whole patch already in memory. They read and write no files. On success
// (1) *out holds a new image the caller releases with free() and *out_len its length; on any
// refusal (0) both out-parameters are untouched, nothing the call allocated is left, and no
// image above ROM_PATCH_MAX_OUTPUT is ever allocated. The source is never written.
#pragma once
#include <cstdint>

// The cap on every file the launcher reads or makes: a larger result is refused.
constexpr uint64_t ROM_PATCH_MAX_OUTPUT = 512ull << 20;

// Format codes of ips_detect_format.
enum : int { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

// By magic: "BPS1" goes to the BPS applier, anything else to ips_apply (which refuses what is
// not "PATCH" or "IPS32").
int rom_patch_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
                    unsigned char **out, uint64_t *out_len);
int ips_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
              unsigned char **out, uint64_t *out_len);
int bps_apply(const unsigned char *source, uint64_t source_len, const unsigned char *patch, uint64_t patch_len,
              unsigned char **out, uint64_t *out_len);
int ips_detect_format(const unsigned char *patch, uint64_t patch_len);
