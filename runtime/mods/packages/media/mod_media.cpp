// Loading donor media: the declared size and hash judged first, then the bytes read in the form
// the format asks for and hashed as they arrive, and published as one shared, immutable vector.
#include "mod_media.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "mod_media_read.h"
#include "mod_package.h"
#include "mod_package_files.h"
#include "psx_file_claim.h"
#include "psx_hex.h"

namespace PSXZorvekV4 {

// Must run before hash or append, which need a started hash context. The vector still has length 0
// afterwards, and load_file_donor uses that length as its read position.
void DonorBytes::start(uint64_t size) {
    reserve_large_buffer(bytes, (size_t)size);
    psx_sha256_init(&sha);
}

namespace {

constexpr uint64_t kN64RomMinBytes = 64;
constexpr uint64_t kN64RomMaxBytes = 67108864;
constexpr size_t kFileChunkBytes = size_t(1) << 20;

enum class RomOrder { big_endian, halfwords_swapped, words_reversed, unknown };

// Needs at least 4 readable bytes. The three patterns are one word, 80 37 12 40, in different
// orders: swapping each pair of 37 80 40 12 gives it, and so does reversing 40 12 37 80.
RomOrder rom_order(const uint8_t *b) {
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return RomOrder::big_endian;
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) return RomOrder::halfwords_swapped;
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) return RomOrder::words_reversed;
    return RomOrder::unknown;
}

// `length` is a multiple of 4.
void to_big_endian(uint8_t *p, size_t length, RomOrder order) {
    // Big-endian and unknown orders leave the bytes as they are.
    for (size_t i = 0; i < length; i += 4) {
        if (order == RomOrder::halfwords_swapped) {
            std::swap(p[i], p[i + 1]);
            std::swap(p[i + 2], p[i + 3]);
        } else if (order == RomOrder::words_reversed) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    }
}

// Closes the descriptor on every way out, including the exceptions donor_fail throws. Copying is
// deleted because two owners would close the same descriptor twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Retries a read interrupted by a signal. The result may be shorter than asked, 0 at the end of
// the file or negative on an error, so callers must check it.
ssize_t read_some(int fd, uint8_t *into, size_t length) {
    ssize_t n;
    do n = ::read(fd, into, length);
    while (n < 0 && errno == EINTR);
    return n;
}

// Finishes the hash context, so nothing more may be hashed into it afterwards.
std::string sha256_text(PsxSha256Ctx &sha) {
    uint8_t digest[32];
    psx_sha256_final(&sha, digest);
    return psx_hex_string(digest, sizeof digest);
}

// A "file" or "n64-rom" donor: the bytes as the file holds them, an N64 image turned into
// big-endian order as it is read.
void load_file_donor(const std::filesystem::path &file, uint64_t size, bool n64_rom, DonorBytes &donor) {
    if (std::filesystem::file_size(file) != size) donor_fail("donor file size does not match");
    // A size divisible by 4 means that no partial word is left over, unturned and unhashed, when
    // the loop ends.
    if (n64_rom && (size < kN64RomMinBytes || size > kN64RomMaxBytes || size % 4 != 0))
        donor_fail("invalid N64 ROM size");
    const FileDescriptor fd(psx_file_open_regular(file.c_str(), O_RDONLY));
    if (fd.get() < 0) donor_fail("cannot read complete donor file");
    donor.start(size);
    std::vector<uint8_t> &bytes = donor.bytes;
    // A plain file counts as big-endian from the start, which makes the turning below do nothing.
    RomOrder order = n64_rom ? RomOrder::unknown : RomOrder::big_endian;
    bool order_known = !n64_rom;
    size_t hashed = 0;
    while (bytes.size() < size) {
        const size_t at = bytes.size();
        // The vector grows by at most one chunk to make room for the read, then is cut back to the
        // bytes that arrived.
        bytes.resize(at + std::min<uint64_t>(kFileChunkBytes, size - at));
        const ssize_t n = read_some(fd.get(), bytes.data() + at, bytes.size() - at);
        // A result of 0 here means the file ended before the size it reported earlier.
        if (n <= 0) donor_fail("cannot read complete donor file");
        bytes.resize(at + (size_t)n);
        // A short first read may bring fewer than 4 bytes; nothing is turned or hashed until the
        // order can be judged.
        if (!order_known && bytes.size() >= 4) {
            order = rom_order(bytes.data());
            order_known = true;
        }
        if (!order_known) continue;
        // An N64 image is turned round a whole word at a time.
        const size_t ready = n64_rom ? bytes.size() & ~size_t(3) : bytes.size();
        // Turning comes before hashing, and once per word, since a second turn would undo the
        // first. If 10 bytes of an image have arrived, ready is 8 and the last 2 wait for the next
        // read.
        to_big_endian(bytes.data() + hashed, ready - hashed, order);
        donor.hash(bytes.data() + hashed, ready - hashed);
        hashed = ready;
    }
    uint8_t beyond;
    // One byte past the declared size must not exist, so a file that grew after its size was taken
    // is refused, as is a read error.
    if (read_some(fd.get(), &beyond, 1) != 0) donor_fail("cannot read complete donor file");
    if (order == RomOrder::unknown) donor_fail("unrecognized N64 ROM byte order");
}

}  // namespace

bool load_mod_media(const std::filesystem::path &file, const std::string &format, uint64_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error) {
    out.reset();
    if (error) error->clear();
    try {
        const uint64_t limit = format == "psx-mode2" ? kModMode2DonorMaxBytes : kModDonorMaxBytes;
        if (size < 1 || size > limit || !valid_lowercase_sha256(sha256)) donor_fail("invalid donor size or SHA-256");
        // Local to the call, so a failed load drops its partial bytes and out stays empty.
        DonorBytes donor;
        if (format == "psx-mode2")
            load_mode2_donor(file, size, donor);
        else if (format == "psx-disc")
            load_disc_donor(file, size, donor);
        else if (format == "file" || format == "n64-rom")
            load_file_donor(file, size, format == "n64-rom", donor);
        else
            donor_fail("unsupported donor media format");
        // Both sides are lowercase hex text, the declared one having been checked above, so a
        // plain comparison is enough.
        if (sha256_text(donor.sha) != sha256) donor_fail("donor SHA-256 does not match");
        // Moving the vector hands over its buffer without copying what may be hundreds of
        // megabytes.
        out = std::make_shared<const std::vector<uint8_t>>(std::move(donor.bytes));
        return true;
    } catch (const std::exception &e) {
        // Also reports exceptions from the library, such as a missing file in file_size or a
        // failed allocation.
        if (error) *error = e.what();
    }
    return false;
}

}  // namespace PSXZorvekV4
