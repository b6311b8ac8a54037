/* What the MDEC guest program and its host test agree on: stream sizes, seeds and where the
   decoded pixels land in RAM; and, for the guest programs, the MDEC's and DMA's ports. */
#ifndef MDEC_GUEST_H
#define MDEC_GUEST_H

#define MDEC_COLOUR_MACROBLOCKS 4
#define MDEC_COLOUR_BLOCKS (6 * MDEC_COLOUR_MACROBLOCKS)
#define MDEC_MONO_BLOCKS 8
#define MDEC_COLOUR_SEED 0x2545F491u
#define MDEC_MONO_SEED 0x9E3779B9u
#define MDEC_CUT_WORDS 6

#define MDEC_OUT_RGB24 0x80120000u
#define MDEC_OUT_RGB15 0x80130000u
#define MDEC_OUT_MONO8 0x80140000u
#define MDEC_OUT_MONO4 0x80148000u

#ifdef KIT_H
#define MDEC_DATA  (*(volatile u32 *)0x1F801820)
#define MDEC_CTRL  (*(volatile u32 *)0x1F801824)
#define DMA_MADR(n) (*(volatile u32 *)(0x1F801080 + 16 * (n)))
#define DMA_BCR(n)  (*(volatile u32 *)(0x1F801084 + 16 * (n)))
#define DMA_CHCR(n) (*(volatile u32 *)(0x1F801088 + 16 * (n)))
#define DMA_DPCR    (*(volatile u32 *)0x1F8010F0)
#endif

#endif
