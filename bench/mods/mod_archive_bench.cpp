// Package archives. BM_ExtractOfA256MiBArchive walks a 256 MiB archive of mixed entries (text,
// binary tables, already-compressed bytes, all DEFLATE) in memory as the installer does: the
// central directory, every local header, the inflate and the CRC-32, no file written.
// BM_ZlibInflateOfTheSameStreams inflates the same streams with zlib alone into buffers of their
// size; both report the expanded bytes per second. BM_InstallOfA4096EntryArchive installs an
// archive of 4096 small files into a fresh mods root, the flush to disk included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "crc32.h"
#include "mod_package_manager.h"
#include "mod_zip_archive.h"
#include "psx_test_tempdir.h"

using namespace PSXZorvekV4;

namespace {

using Bytes = std::vector<unsigned char>;

// 2^20 bytes for each entry, and 256 of them make 268,435,456 bytes.
constexpr size_t kEntryBytes = size_t(1) << 20;
constexpr size_t kEntries = 256;  // 256 MiB expanded: the installer's limit itself

// Low byte first, as ZIP stores its numbers: 0x0102 becomes 02 01. Bits above the sixteenth are
// dropped.
void put16(Bytes &out, uint32_t v) {
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" mark of a local header.
void put32(Bytes &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Negative window bits give a bare DEFLATE stream without zlib's header and checksum, the form a
// ZIP entry holds. deflateBound sizes the buffer for the worst case, so a single Z_FINISH call can
// take the whole input; the result is then cut to the bytes written.
Bytes raw_deflate(const Bytes &data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<unsigned char *>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP archive of DEFLATE entries (method 8) or stored ones (method 0), as a ZIP writer lays it out.
struct ZipWriter {
    // Local headers and payloads grow here while the matching central records gather in directory,
    // which finish() appends behind them.
    Bytes bytes;
    Bytes directory;
    uint32_t count = 0;

    // Writes one entry's local header and central record in the same loop, since their fields
    // agree but for the extra ones of the central record. The CRC and the second size are those of
    // the expanded data, the first size that of the payload.
    void add(const std::string &name, const Bytes &data, bool deflate) {
        const Bytes payload = deflate ? raw_deflate(data) : data;
        const uint32_t crc = crc32_compute(data.data(), data.size());
        // Taken before anything is appended, so it points at this entry's local header; the
        // central record stores it.
        const uint32_t offset = (uint32_t)bytes.size();
        for (Bytes *out : {&bytes, &directory}) {
            const bool central = out == &directory;
            put32(*out, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(*out, 20);
            put16(*out, 20);
            put16(*out, 0);
            put16(*out, deflate ? 8 : 0);
            // DOS time and date in one word: the low half is time 0, the high half 0x0021 is month
            // 1, day 1 of 1980. A fixed stamp keeps the archive the same from run to run.
            put32(*out, 0x00210000);
            put32(*out, crc);
            put32(*out, (uint32_t)payload.size());
            put32(*out, (uint32_t)data.size());
            put16(*out, (uint32_t)name.size());
            put16(*out, 0);
            if (central) {
                for (int i = 0; i < 3; i++) put16(*out, 0);
                put32(*out, 0);
                put32(*out, offset);
            }
            out->insert(out->end(), name.begin(), name.end());
        }
        // The payload follows the local header and name only; the directory holds no data.
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        count++;
    }
    // Call once, after the last add(): it appends the directory and the end record to bytes
    // itself. The directory's start has to be noted before the append, and the entry count goes in
    // twice, for this disk and for the whole archive.
    Bytes finish() {
        const uint32_t at = (uint32_t)bytes.size();
        bytes.insert(bytes.end(), directory.begin(), directory.end());
        put32(bytes, 0x06054b50);
        put32(bytes, 0);
        put16(bytes, count);
        put16(bytes, count);
        put32(bytes, (uint32_t)directory.size());
        put32(bytes, at);
        put16(bytes, 0);
        return bytes;
    }
};

// Entry i: words (a third of them), a table of records (a third), or bytes that no longer
// compress (the rest).
Bytes entry_data(size_t i, size_t size) {
    // Content depends on the index and size alone, so every run compresses the same bytes.
    Bytes out;
    out.reserve(size);
    // The xorshift below would stay at zero forever if seeded with zero; an odd factor times a
    // nonzero i + 1 cannot give that for the indices used here.
    uint32_t x = 0x9E3779B9u * (uint32_t)(i + 1);
    const auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    static const char *const words[] = {"sector ", "overlay ", "package ", "feature ", "option ", "texture ",
                                        "model ", "sound\n", "the ", "of ", "and ", "stage "};
    while (out.size() < size) {
        if (i % 3 == 0) {
            const char *w = words[next() % 12];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (i % 3 == 1) {
            // Sixteen bytes: a running record number, two small varying values and a constant, so
            // the table compresses well but not to nothing.
            const uint32_t record[4] = {(uint32_t)out.size() / 16, next() & 0xFF, 0x3F800000u, next() & 0x0F0F};
            const auto *p = (const unsigned char *)record;
            out.insert(out.end(), p, p + sizeof record);
        } else {
            const uint32_t v = next();
            const auto *p = (const unsigned char *)&v;
            out.insert(out.end(), p, p + sizeof v);
        }
    }
    // The last piece may overshoot: entry 1 at 1061 bytes gets 67 records, 1072 bytes, and loses
    // the last 11.
    out.resize(size);
    return out;
}

// If the archive does not read, entries is left empty, which the zlib benchmark checks before it
// uses them.
struct MixedArchive {
    Bytes archive;
    std::vector<ArchiveEntry> entries;

    MixedArchive() {
        ZipWriter zip;
        for (size_t i = 0; i < kEntries; i++) zip.add("data/" + std::to_string(i) + ".bin", entry_data(i, kEntryBytes), true);
        archive = zip.finish();
        std::string err;
        if (!zip_read_entries(archive, entries, &err)) entries.clear();
    }
};

// Built on the first call and then shared unchanged by both benchmarks; they call it ahead of
// their loops, so the compression is never timed.
const MixedArchive &mixed_archive() {
    static const MixedArchive archive;
    return archive;
}

// The directory is read anew in every iteration because that is part of the cost measured; entries
// and scratch live outside the loop, so their storage can be reused.
void BM_ExtractOfA256MiBArchive(benchmark::State &state) {
    const MixedArchive &mixed = mixed_archive();
    std::vector<ArchiveEntry> entries;
    Bytes scratch;
    for (auto _ : state) {
        std::string err;
        if (!zip_read_entries(mixed.archive, entries, &err)) {
            state.SkipWithError(("the archive does not read: " + err).c_str());
            return;
        }
        for (const ArchiveEntry &entry : entries) {
            const unsigned char *data = nullptr;
            size_t size = 0;
            if (!zip_entry_data(mixed.archive, entry, scratch, &data, &size, &err)) {
                state.SkipWithError(("an entry does not extract: " + err).c_str());
                return;
            }
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kEntries * kEntryBytes));
}

void BM_ZlibInflateOfTheSameStreams(benchmark::State &state) {
    const MixedArchive &mixed = mixed_archive();
    if (mixed.entries.size() != kEntries) {
        state.SkipWithError("the archive does not read");
        return;
    }
    std::vector<std::pair<const unsigned char *, uInt>> streams;
    for (const ArchiveEntry &entry : mixed.entries) {
        const unsigned char *local = mixed.archive.data() + entry.local_header_offset;
        // A local header is 30 bytes, then the name and the extra field, whose lengths stand at
        // offsets 26 and 28. For "data/0.bin" the payload begins 30 + 10 + 0 = 40 bytes after the
        // header.
        const size_t payload = entry.local_header_offset + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
        streams.push_back({mixed.archive.data() + payload, entry.compressed_size});
    }
    // Every entry expands to exactly this size, so one buffer serves all the streams and each can
    // end within a single inflate call.
    Bytes out(kEntryBytes);
    for (auto _ : state) {
        for (const auto &[stream, size] : streams) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<unsigned char *>(stream);
            z.avail_in = size;
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("zlib refused a stream");
                return;
            }
            inflateEnd(&z);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Counts expanded bytes just as the extraction benchmark does, so the two rates compare
    // directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kEntries * kEntryBytes));
}

// An archive file of a package with 4095 files of 1 to 4 KiB beside its manifest, in 64 folders,
// half of them stored.
struct ManyEntryArchive {
    // Holds the archive file that path names, so it has to live as long as the path is used.
    PsxTempDir dir;
    std::string path;

    ManyEntryArchive() {
        ZipWriter zip;
        const std::string manifest = "format_version = 1\nid = \"many\"\nversion = \"1.0.0\"\nname = \"Many files\"\n\n"
                                     "[[target]]\ngame_id = \"*\"\n";
        zip.add("manifest.toml", Bytes(manifest.begin(), manifest.end()), true);
        // Entry 100 becomes "folder36/100.dat" with 1024 + 3700 % 3072 = 1652 bytes; even indices
        // are deflated, odd ones stored. With the manifest the count is 4096.
        for (size_t i = 0; i < 4095; i++)
            zip.add("folder" + std::to_string(i % 64) + "/" + std::to_string(i) + ".dat",
                    entry_data(i, 1024 + (i * 37) % 3072), i % 2 == 0);
        const Bytes bytes = zip.finish();
        path = dir.write("many.zip", std::string(bytes.begin(), bytes.end())).string();
    }
};

void BM_InstallOfA4096EntryArchive(benchmark::State &state) {
    static const ManyEntryArchive archive;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the folders can be deleted while the timer is paused, not at the
        // end of the scope, where it runs again.
        PsxTempDir *dir = new PsxTempDir;
        ModPackageManager store(dir->path() / ("mods" + std::to_string(round++)));
        state.ResumeTiming();
        std::string err;
        const bool ok = store.install_archive(archive.path, nullptr, nullptr, &err);
        state.PauseTiming();
        delete dir;  // the folders go outside the timing
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(("the archive does not install: " + err).c_str());
            return;
        }
    }
}

BENCHMARK(BM_ExtractOfA256MiBArchive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateOfTheSameStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallOfA4096EntryArchive)->Unit(benchmark::kMillisecond);

}  // namespace
