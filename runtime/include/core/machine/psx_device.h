// The machine's device table: one entry per device. The scheduler, the bus, the DMA controller,
// machine reset and the machine snapshot loop over the one list in runtime/core/psx_devices.cpp
// (explicit, in catch-up order: static-library linking would drop self-registering objects).
//
// Every hook may be null when the device has no such part.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct CPUState;
struct PsxMachineConfig;

// A snapshot payload: its size now, and the write, the check and the read of exactly that many
// bytes. The rest is optional:
//   view      the payload in place, when the owner keeps it as one array (null when it has none
//             now): digests hash it and raw captures copy it instead of calling write;
//   capture   raw captures' own way to the bytes write gives (the VRAM mirror);
//   max_size  the most a blob may declare; null: up to the blob's limit while size() is
//             non-zero, else a blob's copy is skipped;
//   parts     the end offsets of the payload's parts, for digests that compare them; the count;
//   settle    brings the state to the current cycle before a snapshot is written.
struct PsxDeviceSnapshot {
    size_t (*size)(void);
    int (*write)(uint8_t *out, size_t size);
    int (*validate)(const uint8_t *in, size_t size, char *err, size_t err_size);
    int (*read)(const uint8_t *in, size_t size, char *err, size_t err_size);
    const uint8_t *(*view)(void);
    int (*capture)(uint8_t *out, size_t size);
    size_t (*max_size)(void);
    uint32_t (*parts)(uint32_t *ends, uint32_t max);
    void (*settle)(void);
};

enum : uint32_t {
    PSX_SECTION_REQUIRED = 1u << 0,   // every blob holds it (a device's own section always is)
    PSX_SECTION_OPTIONAL = 1u << 1,   // written only while size() is non-zero
    PSX_SECTION_IN_USE = 1u << 2,     // required while size() is non-zero on the loading machine
    PSX_SECTION_ONCE = 1u << 3,       // a blob holding it twice is refused
    PSX_SECTION_CLOCK = 1u << 4,      // written right after the clock's pending charges are folded in
};

// One section of the machine-state blob besides a device's own: a device's further sections
// (VRAM with the GPU, sound RAM and CD audio with the SPU) and the machine-wide ones of the
// core. Sections of the CPU context write and read it through write_cpu and read_cpu in place
// of hooks.write and hooks.read.
struct PsxSnapshotSection {
    uint32_t id;       // its id in the blob
    uint32_t flags;    // PSX_SECTION_*
    PsxDeviceSnapshot hooks;
    int (*write_cpu)(const CPUState *cpu, uint8_t *out, size_t size);
    int (*read_cpu)(CPUState *cpu, const uint8_t *in, size_t size, char *err, size_t err_size);
};

// A channel-2 linked-list walk as the device that receives it follows the list (the GPU front
// end): every entry may be null.
struct PsxDeviceListWalk {
    // A walk starts at list_start; after a snapshot restore it resumes there at node rank
    // (resumed 1), otherwise rank is -1.
    void (*begin)(uint32_t list_start, int32_t rank, int resumed);
    void (*header)(uint32_t address, uint32_t header);     // each node's header as read
    void (*node)(uint32_t address, uint32_t words);         // before a node's words are sent
    // The walk ended: completed (with its node and word counts), or cancelled or dropped by a
    // restore (completed 0).
    void (*end)(int completed, uint32_t nodes, uint32_t words);
};

// The unit a device sends (a CD sector) as the DMA history records it.
struct PsxDeviceDmaUnit {
    int32_t position;    // the unit's LBA
    int32_t size;        // bytes of the unit being sent
    int32_t read_pos;    // bytes of it already read
    uint8_t mode;
    uint8_t available;   // unread data remains
};

// One DMA channel as the controller sees the device. Words in RAM are little-endian.
struct PsxDeviceDma {
    int8_t channel;                                                         // 0..6, or -1 for none
    int (*to_device_ready)(void) = nullptr;                                 // RAM -> device may move a word
    void (*to_device_word)(uint32_t word) = nullptr;
    uint32_t (*to_device_words)(const uint8_t *words, uint32_t count) = nullptr;   // words taken
    int (*from_device_ready)(void) = nullptr;                               // device -> RAM has a word
    uint32_t (*from_device_word)(void) = nullptr;
    uint32_t (*unit_words)(void) = nullptr;                                 // words of one unit (a CD sector)
    void (*to_device_source)(uint32_t address) = nullptr;                   // RAM address of the next word
    int32_t (*unit_position)(void) = nullptr;                               // CD: the Setloc LBA, < 0 unknown
    void (*transfer_start)(uint32_t address) = nullptr;                     // diagnostics of a job
    void (*transfer_end)(uint32_t address, uint32_t words) = nullptr;
    // A block transfer moved words between RAM at start and the device (diagnostics).
    void (*block_moved)(int to_device, uint32_t start, uint32_t words) = nullptr;
    void (*unit_state)(PsxDeviceDmaUnit *out) = nullptr;                    // CD: the sector being sent
    int (*load_in_progress)(void) = nullptr;                                // CD: a data load is running
    const PsxDeviceListWalk *list_walk = nullptr;                           // channel 2's linked-list walk
};

struct PsxDevice {
    const char *name;
    void (*reset)(void);                        // power-on values; called by psx_machine_reset

    // Physical I/O range [io_base, io_base + io_size). width is 1, 2 or 4 bytes; the value
    // read is returned in the low bits (the bus masks it), and a narrow write passes only the
    // stored bits: the bus never reads a register back to merge bytes.
    uint32_t io_base, io_size;
    uint32_t (*io_read)(uint32_t phys, int width);
    void (*io_write)(uint32_t phys, uint32_t value, int width);

    // Scheduler: cycles to the device's next internal event (0xFFFFFFFF: none), and the step
    // that moves it on. cycles_to_irq answers how far the next interrupt in irq_mask lies;
    // cycles_to_observable is the idle-skip variant (defaults to cycles_to_irq when null).
    uint32_t (*cycles_to_event)(void);
    uint32_t (*cycles_to_irq)(uint32_t irq_mask);
    uint32_t (*cycles_to_observable)(uint32_t irq_mask);
    void (*advance)(uint32_t cycles);

    PsxDeviceDma dma[2];
    PsxDeviceSnapshot snapshot;

    // 1 when reading the device's registers never moves any device's next event (no FIFO
    // pops, no acknowledges): the scheduler then keeps its deadline across such reads.
    int reads_keep_events = 0;

    // What the machine start, the interrupt controller and the VBlank delivery ask of the
    // device (each may be null, meaning nothing to do).
    // Machine start, after the reset and the BIOS load: what the start record names for the
    // device (the disc in the drive).
    void (*start)(const PsxMachineConfig *cfg) = nullptr;
    // Each VBlank, after IRQ 0 is raised and the frame counter advanced (the GPU's frame step).
    void (*vblank)(void) = nullptr;
    // Work the device defers to a safe point (the GPU's present under netplay), and dropping
    // it after a snapshot restore.
    void (*deferred_flush)(void) = nullptr;
    void (*deferred_drop)(void) = nullptr;
    // 1 while that work waits for its safe point (null: never).
    int (*deferred_waiting)(void) = nullptr;
    // An I_STAT read: the device's pending countdowns brought up to now first (the SIO).
    void (*irq_status_read)(void) = nullptr;
    // 1 while an I_STAT read would move the device (a countdown runs); null with
    // irq_status_read set means always.
    int (*irq_status_read_due)(void) = nullptr;
    // An I_MASK write, with the mask before and after (the memory card's hand-off).
    void (*irq_mask_written)(uint32_t before, uint32_t after) = nullptr;
    // A transfer protocol the VBlank waits for while it makes progress (the memory card):
    // transfer_busy says the protocol runs, transfer_seq moves while it does.
    int (*transfer_busy)(void) = nullptr;
    uint32_t (*transfer_seq)(void) = nullptr;

    // Machine-state blob: the section the snapshot quartet fills (0: none), and the further
    // sections the device owns.
    uint32_t section_id = 0;
    const PsxSnapshotSection *sections = nullptr;
    uint32_t section_count = 0;
};

// Open bus for a width or offset a device does not answer: counted, reads give 0.
uint32_t psx_bus_open_read(void);
void psx_bus_open_write(void);

// Bit position of the addressed part of an aligned word, and the mask of a width.
static inline uint32_t psx_io_shift(uint32_t phys, int width) {
    return width == 4 ? 0 : (phys & (width == 2 ? 2u : 3u)) << 3;
}
static inline uint32_t psx_io_width_mask(int width) {
    return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
}

}  // extern "C"
