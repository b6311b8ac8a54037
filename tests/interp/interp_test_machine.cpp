#include "interp_test_machine.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

#include "psx_clock.h"
#include "psx_cpu_context.h"
#include "psx_dirty_dispatch.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "psx_test_tempdir.h"

extern char **environ;

namespace {

int run_tool(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

InterpMachine *s_machine;

void rec(char kind, int width, uint32_t address, uint32_t value) {
    if (s_machine) s_machine->log.push_back({kind, width, address, value});
}
void w32(uint32_t a, uint32_t v) { rec('w', 32, a, v); psx_write_word(a, v); }
void w16(uint32_t a, uint32_t v) { rec('w', 16, a, v); psx_write_half(a, v); }
void w8(uint32_t a, uint32_t v) { rec('w', 8, a, v); psx_write_byte(a, v); }
uint32_t r32(uint32_t a) { uint32_t v = psx_read_word(a); rec('r', 32, a, v); return v; }
uint32_t r16(uint32_t a) { uint32_t v = psx_read_half(a); rec('r', 16, a, v); return v; }
uint32_t r8(uint32_t a) { uint32_t v = psx_read_byte(a); rec('r', 8, a, v); return v; }

}  // namespace

std::vector<uint32_t> interp_assemble(const std::string &source, uint32_t base) {
    PsxTempDir dir;
    std::string text = "\t.set noreorder\n\t.set noat\n\t.text\n\t.globl _start\n_start:\n" + source +
                       "\n\t.word 0xFFFFFFFF\n";  // end marker: the section is padded after it
    std::filesystem::path src = dir.write("code.S", text);
    std::filesystem::path obj = dir.path() / "code.o", elf = dir.path() / "code.elf", bin = dir.path() / "code.bin";
    char ttext[32];
    snprintf(ttext, sizeof ttext, "-Wl,-Ttext=0x%08X", base);
    std::vector<std::string> cc = {PSX_TEST_MIPS_GCC, "-c", "-EL", "-march=r3000", "-mno-abicalls", "-fno-pic", "-msoft-float",
                                   "-o", obj.string(), src.string()};
    std::vector<std::string> ld = {PSX_TEST_MIPS_GCC, "-EL", "-nostdlib", "-static", "-no-pie",
                                   "-Wl,--build-id=none", "-Wl,-e,_start", ttext, "-o", elf.string(), obj.string()};
    std::vector<std::string> oc = {PSX_TEST_MIPS_OBJCOPY, "-O", "binary", "-j", ".text", elf.string(), bin.string()};
    if (run_tool(cc) != 0 || run_tool(ld) != 0 || run_tool(oc) != 0) {
        ADD_FAILURE() << "cannot assemble:\n" << text;
        return {};
    }
    std::string bytes = psx_test_read_file(bin);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    while (!words.empty() && words.back() != 0xFFFFFFFFu) words.pop_back();
    if (!words.empty()) words.pop_back();
    return words;
}

InterpMachine::InterpMachine() {
    psx_test_boot(&cpu);
    cpu.write_word = w32;
    cpu.write_half = w16;
    cpu.write_byte = w8;
    cpu.read_word = r32;
    cpu.read_half = r16;
    cpu.read_byte = r8;
    s_machine = this;
}

InterpMachine::~InterpMachine() { s_machine = nullptr; }

uint32_t InterpMachine::load(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) psx_host_write_word(address + 4 * (uint32_t)i, words[i]);
    return address + 4 * (uint32_t)words.size();
}

uint32_t InterpMachine::peek(uint32_t address) const { return psx_peek_word_untraced(address); }
void InterpMachine::poke(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }

int InterpMachine::run(uint32_t pc, uint32_t lo, uint32_t hi, int max_steps) {
    int steps = 0;
    while (steps < max_steps && pc >= lo && pc < hi) {
        uint32_t next;
        g_unsupported.seen = 0;
        int r = exec_one_fetched(&cpu, pc, fetch_word(pc), &next);
        steps++;
        if (g_unsupported.seen) break;
        pc = r ? cpu.pc : next;
    }
    cpu.pc = pc;
    return steps;
}

void interp_use_bus_callbacks(CPUState &cpu) {
    cpu.write_word = psx_write_word;
    cpu.write_half = psx_write_half;
    cpu.write_byte = psx_write_byte;
    cpu.read_word = psx_read_word;
    cpu.read_half = psx_read_half;
    cpu.read_byte = psx_read_byte;
}
