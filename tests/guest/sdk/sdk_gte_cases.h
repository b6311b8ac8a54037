/* The GTE suite's cases: registers written in order (0-31 data, 32-63 control), a command word
   (0: none, the case checks the moves themselves) and registers read back against the
   documented results. The depth cases put a projection's sums past both ends of the 44-bit
   accumulator: each addition wraps, the last one too, so SZ3 is the wrapped sum >> 12. */
#ifndef SDK_GTE_CASES_H
#define SDK_GTE_CASES_H

struct sdk_gte_reg {
    unsigned char reg;
    unsigned value;
};

struct sdk_gte_case {
    const char *name;
    struct sdk_gte_reg in[12];
    unsigned command;
    struct sdk_gte_reg want[16];
};

#define GTE_END {255, 0}
#define R_FLAG 63
#define DEPTH_COMMON {58, 0x100}, {59, 0x100}   /* H, DQA */

static const struct sdk_gte_case sdk_gte_cases[] = {
    {"rtps sf=1 depth wraps twice",   /* 2^43 - 4096 + 2^24 wraps, - 2^24 wraps back: far */
     {{35, 0x1000}, {36, 0x1000}, {39, 0x7FFFFFFF}, {0, 0x1000}, {1, 0xFFFFF000}, DEPTH_COMMON, GTE_END},
     0x4A180001,
     {{27, 0x7FFFFFFF}, {11, 0x7FFF}, {19, 0xFFFF}, {8, 0x10}, {24, 0x10000}, {14, 0}, {R_FLAG, 0x92440000}, GTE_END}},
    {"rtps sf=1 depth below -2^43",   /* -2^43 - 2^24 wraps to 2^43 - 2^24 */
     {{36, 0x1000}, {39, 0x80000000}, {1, 0xFFFFF000}, DEPTH_COMMON, GTE_END},
     0x4A180001,
     {{27, 0x7FFFF000}, {11, 0x7FFF}, {19, 0xFFFF}, {8, 0x10}, {R_FLAG, 0x82440000}, GTE_END}},
    {"rtps sf=0 depth above 2^43",   /* wraps negative: SZ3 0, the divide saturates */
     {{36, 0x1000}, {39, 0x7FFFFFFF}, {1, 0x1000}, DEPTH_COMMON, GTE_END},
     0x4A100001,
     {{27, 0x00FFF000}, {11, 0x7FFF}, {19, 0}, {8, 0x1000}, {24, 0x1FFFF00}, {R_FLAG, 0x90461000}, GTE_END}},
    {"rtpt sf=1 depths above 2^43",   /* V2's three sums wrap: the point clamps to -0x400 */
     {{33, 0x1000}, {34, 0x10000000}, {36, 0x1000}, {37, 0x7FFFFFFF}, {38, 0x7FFFFFFF}, {39, 0x7FFFFFFF},
      {1, 0xFFFFF000}, {3, 0xFFFFF000}, {5, 0x1000}, DEPTH_COMMON, GTE_END},
     0x4A280030,
     {{12, 0x007F007F}, {13, 0x007F007F}, {14, 0xFC00FC00}, {17, 0xFFFF}, {18, 0xFFFF}, {19, 0}, {8, 0x1000},
      {9, 0xFFFF8000}, {11, 0xFFFF8000}, {25, 0x80000FFF}, {27, 0x80000FFF}, {24, 0x1FFFF00}, {R_FLAG, 0xF1C6F000},
      GTE_END}},
    {"nclip",
     {{12, 0}, {13, 10}, {14, 10u << 16}, GTE_END},
     0x4B400006,
     {{24, 100}, {R_FLAG, 0}, GTE_END}},
    {"avsz3 negative",   /* ZSF3 -1: MAC0 -600, OTZ saturates to 0 */
     {{61, 0xFFFF}, {17, 100}, {18, 200}, {19, 300}, GTE_END},
     0x4B58002D,
     {{24, 0xFFFFFDA8}, {7, 0}, {R_FLAG, 0x80040000}, GTE_END}},
    {"moves: lzcr irgb sxyp h",   /* leading bits, the colour words, the SXY push, H read signed */
     {{30, 0x00F00000}, {28, 0x7FFF}, {12, 1}, {13, 2}, {14, 3}, {15, 4}, {58, 0x8000}, GTE_END},
     0,
     {{31, 8}, {9, 0xF80}, {11, 0xF80}, {29, 0x7FFF}, {12, 2}, {13, 3}, {14, 4}, {58, 0xFFFF8000}, GTE_END}},
};

#define SDK_GTE_CASES (int)(sizeof sdk_gte_cases / sizeof sdk_gte_cases[0])

#endif
