// A BIOS module for the loader's tests. Variants (compile definitions) break one contract each.
#include "psx_bios_module.h"

#include "cpu_state.h"

#ifndef FAKE_ABI
// Exports the entry points a BIOS module loader looks up, with answers a test can recognise. The
// compile definitions change the reported ABI, hash or init result, drop a backend function or
// leave out the backend export. Init checks the tables it is handed before it keeps the host
// pointer.
#define FAKE_ABI PSX_BIOS_MODULE_ABI
#endif
#ifndef FAKE_HASH
#define FAKE_HASH PSX_BIOS_MODULE_CODEGEN_HASH
#endif
#ifndef FAKE_INIT_RESULT
#define FAKE_INIT_RESULT 1
#endif

namespace {

const PsxBiosModuleCallbacks *s_host = nullptr;

// The result marks the call and carries the low half of the target: 0xBFC01234 gives 0x600D1234.
void fake_dispatch(CPUState *cpu, uint32_t target) { cpu->gpr[R_V0] = 0x600D0000u | (target & 0xFFFF); }
[[maybe_unused]] void fake_dispatch_call(CPUState *cpu, uint32_t target, uint32_t return_address) {
    cpu->gpr[R_V0] = target;
    cpu->gpr[R_V1] = return_address;
}

const PsxBiosImage s_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 524288, 0x37157331u, 0, "", "SCPH1001", 0};
#ifdef FAKE_INCOMPLETE
// The null takes the place of fake_dispatch_call, which is then unreferenced and needs its
// maybe_unused.
const PsxBiosBackend s_backend = {&s_image, fake_dispatch, nullptr, nullptr, 0, nullptr, 0};
#else
const PsxBiosBackend s_backend = {&s_image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0};
#endif

}  // namespace

extern "C" {
__attribute__((visibility("default"))) uint32_t psx_bios_module_abi(void) { return FAKE_ABI; }
__attribute__((visibility("default"))) uint32_t psx_bios_module_codegen_hash(void) { return FAKE_HASH; }
__attribute__((visibility("default"))) int psx_bios_module_init(const OverlayServiceTable *services,
                                                                 const PsxBiosModuleCallbacks *host) {
    if (!services || !host || host->struct_size != PSX_BIOS_MODULE_CALLBACKS_SIZE || !host->g_psx_ram_mask ||
        !host->psx_mod_dispatch_guest_function)
        return 0;
    s_host = host;
    return FAKE_INIT_RESULT;
}
#ifndef FAKE_NO_BACKEND_EXPORT
__attribute__((visibility("default"))) const PsxBiosBackend *psx_bios_module_backend(void) { return &s_backend; }
#endif
}
