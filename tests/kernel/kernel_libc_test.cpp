// The A0 table's C library and TTY calls, as the kernel_libc program makes them: each line is
// what the kernel's documented interface gives for those arguments.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace {

const char *const kExpected =
    "str abcdefgh 8 0 1\n"
    "cmp 1 1 0 0 -1 1\n"
    "ncpy 120 121 0 0\n"
    "find 4 7 1 11 6 6\n"
    "span 4 3 1\n"
    "tok one two three\n"
    "case Q q 1 a\n"
    "digit 7 11 35 9999999\n"
    "strtol -123 120 31 5 15\n"
    "strtoul 4294967295 1\n"
    "atoi 42 -7 8 16 0\n"
    "atob 99 rest\n"
    "abs 5 5 70000\n"
    "mem 90 97 1\n"
    "move 01017a\n"
    "move2 4b8\n"
    "mcmp 1 0 1 0\n"
    "chr 1 1\n"
    "........ZZ\n"
    "null 1 1\n"
    "rand 16838 5758 10113\n"
    "sort -8 -3 0 1 5 5 7 9 12\n"
    "search 7 1 7\n"
    "noheap 1\n"
    "kernel heap refused 1\n"
    "heap 1 1 1\n"
    "realloc kept 1\n"
    "calloc 1 1 1\n"
    "jmp 7 1\n"
    "[   42|42   |00042|+42| 42|ff|FF|0xff|10|010|4294967295]\n"
    "[0|0|0|     0|0x10]\n"
    "[str|ab|       r|l   |c|%|<NULL>|   7|x|9029|abc]\n"
    "abc\n"
    "count 3\n"
    "puts line\n"
    "<NULL>\n"
    "b0 too\n"
    "fd1\n"
    "done\n";

TEST(KernelLibc, EveryCallGivesItsDocumentedResult) {
    const PsxRunOutput r = kernel_psxrun({"--bios", kernel_guest_rom("kernel_libc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("guest exited with code 0"), std::string::npos) << r.err;
    const std::vector<std::string> got = kernel_lines(r.out), want = kernel_lines(kExpected);
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

}  // namespace
