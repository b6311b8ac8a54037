// Memory cards: two 131,072-byte raw card images (1024 sectors of 128 bytes) bound to files,
// written back whole and atomically whenever the guest changes a sector. A card file is the
// raw image, optionally followed by up to 131,072 extension bytes that are kept and written back.
// Results: 0 success, -1 failure, -2 refused write.
#pragma once
#include <cstddef>
#include <cstdint>

enum { MEMCARD_SIZE = 131072, MEMCARD_SECTOR = 128, MEMCARD_SECTORS = 1024, MEMCARD_PATH_MAX = 512 };

struct MemcardSlotConfig {
    const char *path;   // null or empty: "<dir>/card<N>.mcd"
    int enabled;
};

struct PsxMemcardSummary {
    int32_t exists, valid, used_blocks, total_blocks;
    uint8_t used[15];
    int64_t mtime, size;
};

typedef int (*MemcardExtensionDecode)(int slot, const uint8_t *image, const uint8_t *ext, uint32_t length);
typedef int (*MemcardExtensionEncode)(int slot, const uint8_t *image, uint8_t *out, uint32_t capacity);

void memcard_init_slots(const char *dir, const MemcardSlotConfig *slots);
int memcard_is_present(int slot);
int memcard_read_sector(int slot, int sector, uint8_t out[MEMCARD_SECTOR]);
int memcard_write_sector(int slot, int sector, const uint8_t in[MEMCARD_SECTOR]);
int memcard_flush(int slot);
void memcard_flush_all(void);
int memcard_last_flush_result(int slot);

void memcard_format(uint8_t image[MEMCARD_SIZE]);
int memcard_format_file(const char *path);             // replaces any file
int zorvekui_memcard_format_file(const char *path);    // never replaces a file
int memcard_summary_path(const char *path, PsxMemcardSummary *summary);

void memcard_set_extension_codec(MemcardExtensionDecode decode, MemcardExtensionEncode encode);
int memcard_extension_codec_active(void);

int memcard_export_raw(int slot, uint8_t *dst);
int memcard_import_raw(int slot, const uint8_t *src);
int memcard_rebind_dir(const char *dir);
int memcard_rebind_path(int slot, const char *path);
int memcard_reload_bound(void);

int memcard_debug_info(int slot, const char **path, uint8_t first_two[2], int *present, int *dirty);
size_t memcard_debug_read_buffer(int slot, size_t offset, size_t length, uint8_t *dst);
