/* Several devices busy at once, frame by frame: each VBlank it draws a moving rectangle by DMA
   channel 2, keys an SPU voice on now and then and reads its envelope and position back, polls
   the pad on port 1 through SIO, asks the CD-ROM drive for its status, and folds all of it with
   the root counters into a checksum that it prints as "f=<n> crc=<x>". It exits after FRAMES
   frames. A state file of the save-state tests was written from this program mid-run and holds
   its RAM: after a change here (or in the kit) that file must be made again. */
#include "../cdrom/cdrom_guest.h"
#include "../gpu/gpu_guest.h"
#include "../sio/sio_guest.h"
#include "../spu/spu_guest.h"

#define T1_COUNT (*(volatile u32 *)0x1F801110)
#define T2_COUNT (*(volatile u32 *)0x1F801120)
#define T2_MODE  (*(volatile u32 *)0x1F801124)

#define FRAMES 60

static u16 block[16];
static u32 packet[4];
static const u8 k_poll[] = {0x01, 0x42, 0x00, 0x00, 0x00};

static u32 crc32_step(u32 crc, u32 word) {
    int i;
    crc ^= word;
    for (i = 0; i < 32; i++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return crc;
}

static void put_dec(u32 v) {
    char buf[12];
    int n = 0;
    do {
        buf[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) kit_putchar(buf[--n]);
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

/* Two ADPCM blocks of a ramp at 0x1000, the second looping back to the first. */
static void upload_voice_data(void) {
    int i;
    block[0] = 0x0400;                  /* shift 0, filter 0; loop start */
    block[8] = 0x0300;                  /* loop end, repeat */
    for (i = 1; i < 8; i++) {
        block[i] = (u16)(0x1111u * (u32)i);
        block[8 + i] = (u16)(0xFEDCu - 0x0101u * (u32)i);
    }
    spu_upload_port(0x1000, block, 16);
}

static void key_on_voice(u32 f) {
    SPU_VOICE(0, V_VOL_L) = 0x3000;
    SPU_VOICE(0, V_VOL_R) = 0x2000;
    SPU_VOICE(0, V_PITCH) = (u16)(0x0400 + (f & 7) * 0x100);
    SPU_VOICE(0, V_START) = 0x1000 >> 3;
    SPU_VOICE(0, V_ADSR_LO) = 0x28FF;
    SPU_VOICE(0, V_ADSR_HI) = 0x8FC0;
    SPU_REG(0x1D88) = 1;                /* key on, voice 0 */
}

static u32 poll_pad(void) {
    u32 b[5];
    int i;
    sio_select(0);
    for (i = 0; i < 5; i++) b[i] = sio_xchg(k_poll[i]);
    sio_deselect();
    return b[1] | b[3] << 16 | (b[4] & 0xFF) << 24;
}

static u32 drive_status(void) {
    struct cd_answer a;
    cd_command(0x01, 0, 0);             /* Getstat */
    cd_wait(&a);
    return (u32)a.type | (u32)a.bytes[0] << 8 | (u32)a.count << 16;
}

int main(void) {
    u32 f, crc = 0xFFFFFFFFu;
    I_MASK = 0;
    DMA_DPCR = 0x00000800u;            /* channel 2 on */
    T2_MODE = 0x0200;                   /* system clock / 8 */
    gp1(0x03000000);                    /* display on */
    gpu_draw_env(0, 0, 1023, 511, 0, 0);
    SPU_CNT = 0x8000;
    SPU_REG(0x1D80) = 0x3FFF;
    SPU_REG(0x1D82) = 0x3FFF;
    upload_voice_data();
    cd_init_registers();
    for (f = 1; f <= FRAMES; f++) {
        wait_vblank();
        crc = crc32_step(crc, T1_COUNT & 0xFFFF);
        crc = crc32_step(crc, T2_COUNT & 0xFFFF);
        if (f % 8 == 1) key_on_voice(f);
        crc = crc32_step(crc, SPU_VOICE(0, V_ENVX) | (u32)SPU_VOICE(0, V_REPEAT) << 16);
        crc = crc32_step(crc, SPU_STAT);
        gpu_fill(0, 0, 320, 240, 0);
        packet[0] = 0x60000000u | rgb(f & 255, (f * 3) & 255, 128);
        packet[1] = xy((int)(f * 7 % 300), (int)(f * 5 % 220));
        packet[2] = xy(16, 16);
        dma2_block(packet, 1, 3);
        crc = crc32_step(crc, poll_pad());
        crc = crc32_step(crc, drive_status());
        kit_puts("f=");
        put_dec(f);
        kit_puts(" crc=");
        kit_put_hex(crc);
        kit_putchar('\n');
    }
    kit_exit(0);
}
