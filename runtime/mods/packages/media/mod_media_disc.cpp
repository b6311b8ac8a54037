// Donor discs through the disc reader: the data track as 2336-byte raw sector bodies
// ("psx-mode2", which keeps the subheaders that XA media need) or as 2048-byte user data
// ("psx-disc", from raw or cooked images alike).
#include <cstring>

#include "iso_reader.h"
#include "mod_media_read.h"

namespace PSXZorvekV4 {
namespace {

// Sectors from LBA 0 up to the pregap of track 2, or the whole image with one track.
uint64_t data_track_sectors(const PS1::ISOReader &reader) {
    return reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
}

bool track_one_is_data_from_lba_zero(const PS1::ISOReader &reader) {
    return !reader.TrackIsAudio(1) && reader.TrackStartLBA(1) == 0;
}

// The user data of one sector: from a raw sector by its mode byte (the Form is not looked at),
// else from an image that holds cooked sectors only.
void read_donor_sector(PS1::ISOReader &reader, uint32_t lba, uint8_t out[kDonorUserBytes]) {
    uint8_t raw[kDonorRawSectorBytes];
    if (!reader.ReadRawSector(lba, raw)) {
        if (!reader.ReadSector(lba, out)) donor_fail("cannot read donor volume sector");
        return;
    }
    if (raw[15] == 1)
        std::memcpy(out, raw + 16, kDonorUserBytes);
    else if (raw[15] == 2)
        std::memcpy(out, raw + 24, kDonorUserBytes);
    else
        donor_fail("donor volume contains a non-data sector");
}

}  // namespace

void load_mode2_donor(const std::filesystem::path &file, uint64_t size, DonorBytes &donor) {
    PS1::ISOReader reader;
    if (!reader.Open(file.string())) donor_fail("cannot open Mode-2 donor disc");
    const uint64_t sectors = data_track_sectors(reader);
    if (!track_one_is_data_from_lba_zero(reader) || sectors < kDonorMinSectors ||
        size != sectors * kDonorMode2BodyBytes)
        donor_fail("Mode-2 donor data-track size does not match");
    donor.start(size);
    uint8_t raw[kDonorRawSectorBytes];
    for (uint32_t lba = 0; lba < sectors; lba++) {
        if (!reader.ReadRawSector(lba, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
            donor_fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        donor.append(raw + 16, kDonorMode2BodyBytes);
    }
    const uint8_t *descriptor =
        donor.bytes.data() + (size_t)kDonorDescriptorLba * kDonorMode2BodyBytes + kDonorBodyUserOffset;
    if (!is_primary_volume_descriptor(descriptor) || !volume_covers(descriptor, sectors) ||
        !has_2048_byte_blocks(descriptor))
        donor_fail("Mode-2 donor has an invalid ISO9660 volume");
}

void load_disc_donor(const std::filesystem::path &file, uint64_t size, DonorBytes &donor) {
    PS1::ISOReader reader;
    if (!reader.Open(file.string())) donor_fail("cannot open donor disc");
    uint8_t user[kDonorUserBytes];
    read_donor_sector(reader, kDonorDescriptorLba, user);
    if (!is_primary_volume_descriptor(user) || !has_2048_byte_blocks(user))
        donor_fail("donor disc is not a 2048-byte ISO9660 volume");
    const uint64_t sectors = data_track_sectors(reader);
    if (!track_one_is_data_from_lba_zero(reader) || !volume_covers(user, sectors) || sectors < kDonorMinSectors ||
        size != sectors * kDonorUserBytes)
        donor_fail("donor data-track size does not match");
    donor.start(size);
    for (uint32_t lba = 0; lba < sectors; lba++) {
        read_donor_sector(reader, lba, user);
        donor.append(user, kDonorUserBytes);
    }
}

}  // namespace PSXZorvekV4
