/* What the late-enabled DMA sample program and its host test agree on. */
#ifndef SPU_DMA_LATE_H
#define SPU_DMA_LATE_H

#define SPU_DMA_LATE_BLOCKS 717      /* BCR 0x02CD0004: 0x2CD blocks of 4 words, one ADPCM block each */
#define SPU_DMA_LATE_ADDR 0x1000     /* sound-RAM address of the sample */
#define SPU_DMA_LATE_PITCH 0x0800    /* 22050 source samples a second */

#endif
