/*
 * Makes back ends for BIOS images that run through the OpenBIOS dispatch functions.
 * psx_bios_interp_open reads a file and passes its bytes to psx_bios_interp_from_image, which
 * fills one static slot for each distinct image and returns a pointer into it. Slots are not
 * released, so the pointers stay valid for the whole run and the same image yields the same back
 * end. Registering and activating are left to the caller.
 */
#include "psx_bios_interp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "crc32.h"
#include "psx_dispatch.h"
#include "psx_hex.h"
#include "psx_kernel.h"
#include "psx_log.h"
#include "psx_sha256.h"

namespace {

// Physical shell entry given to the known models. Tagged images bring their own, and an
// unrecognised image keeps 0.
constexpr uint32_t kRetailShellEntry = 0x30000;

// The back end points to the image of its own slot, and the image to the slot's sha256 and id, so
// a filled slot must not be moved or copied.
struct InterpSlot {
    PsxBiosImage image;
    PsxBiosBackend backend;
    char sha256[65];
    char id[16];
};
InterpSlot s_slots[PSX_BIOS_INTERP_SLOTS];
uint32_t s_slot_count = 0;

// The top byte is cast before the shift because 0x80 or more shifted by 24 does not fit an int.
// Bytes 34 12 00 80 give 0x80001234.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" {

const PsxBiosBackend *psx_bios_interp_from_image(const uint8_t *bytes, size_t size, const char *name, char *err,
                                                 size_t err_size) {
    if (!name) name = "BIOS image";
    if (!bytes || size != PSX_BIOS_RETAIL_SIZE) {
        psx_fail(err, err_size, "%s is %zu bytes; a BIOS image is %u", name, size, (unsigned)PSX_BIOS_RETAIL_SIZE);
        return nullptr;
    }
    uint8_t digest[32];
    psx_sha256_compute(bytes, size, digest);
    char sha[65];
    psx_hex_encode(digest, sizeof digest, sha, sizeof sha);
    uint32_t crc = crc32_compute(bytes, size);
    // Looked up before the test for a full table, so an image seen earlier still works when no
    // slot is left. The SHA-256 settles equal CRCs.
    for (uint32_t i = 0; i < s_slot_count; i++)
        if (s_slots[i].image.crc32 == crc && std::strcmp(s_slots[i].sha256, sha) == 0) return &s_slots[i].backend;
    if (s_slot_count == PSX_BIOS_INTERP_SLOTS) {
        psx_fail(err, err_size, "%s: too many different BIOS images in one run", name);
        return nullptr;
    }

    InterpSlot &s = s_slots[s_slot_count];
    // Clears what an earlier use may have left; the fields not set below rely on being zero.
    s = InterpSlot{};
    std::memcpy(s.sha256, sha, sizeof s.sha256);
    uint32_t sum = 0;
    // The sum wraps modulo 2^32. The size test above guarantees whole words, so le32 stays inside
    // the buffer.
    for (size_t at = 0; at < size; at += 4) sum += le32(bytes + at);
    const PsxKnownBiosImage *known = psx_bios_known_image(crc, (uint32_t)size);
    const bool kit = std::memcmp(bytes + PSX_BIOS_DESC_OFFSET, PSX_BIOS_DESC_MAGIC, 8) == 0;
    const bool kernel = std::memcmp(bytes + PSX_BIOS_DESC_OFFSET, PSX_BIOS_KERNEL_MAGIC, 8) == 0;
    // A known CRC takes precedence over a descriptor tag.
    if (known) {
        snprintf(s.id, sizeof s.id, "%s", known->id);
        s.image.shell_entry_phys = kRetailShellEntry;
    } else if (kit || kernel) {
        snprintf(s.id, sizeof s.id, kit ? "KITROM" : "KERNEL");
        // The shell entry is stored as a physical address: 0x80030000 becomes 0x00030000. The
        // delivery return address keeps its segment bits.
        s.image.shell_entry_phys = le32(bytes + PSX_BIOS_DESC_SHELL) & 0x1FFFFFFFu;
        s.image.deliver_event_ret = le32(bytes + PSX_BIOS_DESC_DELIVER_RET);
        // The kernel tag alone is not enough; the content must also be recognised as the built-in
        // kernel.
        s.image.bundled = kernel && psx_kernel_is_builtin(bytes, size);
    } else {
        snprintf(s.id, sizeof s.id, "RETAIL");
        psx_log_warn("%s: CRC-32 %08X is no known BIOS model; running it anyway", name, crc);
    }
    s.image.size = (uint32_t)size;
    s.image.crc32 = crc;
    s.image.image_wordsum = sum;
    s.image.sha256 = s.sha256;
    s.image.image_id = s.id;
    s.backend.image = &s.image;
    s.backend.dispatch = OpenBIOS_psx_dispatch;
    s.backend.dispatch_call = OpenBIOS_psx_dispatch_call;
    // Counted last, so the lookups never meet a half-filled slot.
    s_slot_count++;
    return &s.backend;
}

// Compares addresses, not contents: a copy of a back end made here is not recognised.
int psx_bios_interp_runs(const PsxBiosBackend *b) {
    for (uint32_t i = 0; i < s_slot_count; i++)
        if (b == &s_slots[i].backend) return 1;
    return 0;
}

const PsxBiosBackend *psx_bios_interp_open(const char *bios_path, char *err, size_t err_size) {
    struct stat st;
    // Non-blocking open: a FIFO or device at the path must not stall; fstat refuses it.
    int fd = bios_path ? open(bios_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes
    // both.
    if (!f && fd >= 0) close(fd);
    // fstat works on the open handle, so the file checked is the file that gets read.
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f) fclose(f);
        psx_fail(err, err_size, "cannot read the BIOS file %s", bios_path ? bios_path : "(none)");
        return nullptr;
    }
    if ((uint64_t)st.st_size != PSX_BIOS_RETAIL_SIZE) {
        fclose(f);
        psx_fail(err, err_size, "%s is %llu bytes; a BIOS image is %u", bios_path, (unsigned long long)st.st_size,
                 (unsigned)PSX_BIOS_RETAIL_SIZE);
        return nullptr;
    }
    std::vector<uint8_t> bytes(PSX_BIOS_RETAIL_SIZE);
    bool ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    // The file can shrink after the size check, so a short read is still possible.
    if (!ok) {
        psx_fail(err, err_size, "cannot read the BIOS file %s", bios_path);
        return nullptr;
    }
    return psx_bios_interp_from_image(bytes.data(), bytes.size(), bios_path, err, err_size);
}

}  // extern "C"
