# The guest test kit: MIPS R3000 programs built from source with Debian's mipsel cross
# tools, written as PS-X EXE files and embedded in the kit's boot ROM.
find_program(PSX_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(PSX_MIPS_OBJDUMP mipsel-linux-gnu-objdump REQUIRED)
find_program(PSX_MIPS_NM mipsel-linux-gnu-nm REQUIRED)
find_program(PSX_MIPS_AS mipsel-linux-gnu-as REQUIRED)

set(PSX_GUEST_KIT_DIR ${PROJECT_SOURCE_DIR}/tests/guest/kit)
set(PSX_KERNEL_DIR ${PROJECT_SOURCE_DIR}/runtime/bios/kernel)
set(PSX_GUEST_OUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(PSX_KERNEL_CODE_BIN ${PSX_GUEST_OUT_DIR}/kernel_code.bin)
set(PSX_GUEST_FLAGS -EL -march=r3000 -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding
    -fno-builtin -msoft-float -O2 -Wall -Wextra -no-pie -static -Wl,--build-id=none
    -I${PSX_GUEST_KIT_DIR})
file(MAKE_DIRECTORY ${PSX_GUEST_OUT_DIR})

# psx_add_guest_program(NAME [NO_ROM] [KERNEL] SOURCES...)
# Builds ${PSX_GUEST_OUT_DIR}/NAME.elf, NAME.bin and NAME.exe (linked at 0x80010000 with the
# kit's start-up code and BIOS call stubs) and the ROM NAME.rom (the boot ROM with NAME.exe
# embedded). Target guest_NAME; the paths are in PSX_GUEST_<NAME>_EXE / _ROM / _ELF.
# NO_ROM: a program too large for the ROM, run with psxrun --exe only.
# KERNEL: the ROM is the built-in kernel with NAME.exe embedded instead of the kit's boot ROM.
# LINK, START: another linker script and start-up file than the kit's guest.ld and crt0.S.
# GAME_TOML: a template of the program's game.toml (see guest_game_toml.cmake), written from
# the linked ELF's symbols as NAME.toml; its path is in PSX_GUEST_<NAME>_TOML.
function(psx_add_guest_program name)
  cmake_parse_arguments(G "NO_ROM;KERNEL" "LINK;START;GAME_TOML" "SOURCES;DEFINES" ${ARGN})
  set(defines "")
  foreach(d ${G_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  set(srcs "")
  set(headers "")
  foreach(s ${G_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
    # The headers beside a source are its own (the kit's are listed below).
    get_filename_component(dir ${abs} DIRECTORY)
    file(GLOB near CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND headers ${near})
  endforeach()
  set(link ${PSX_GUEST_KIT_DIR}/guest.ld)
  set(start ${PSX_GUEST_KIT_DIR}/crt0.S)
  if(G_LINK)
    get_filename_component(link ${G_LINK} ABSOLUTE)
  endif()
  if(G_START)
    get_filename_component(start ${G_START} ABSOLUTE)
  endif()
  set(kit_srcs ${start} ${PSX_GUEST_KIT_DIR}/kit_bios.S ${PSX_GUEST_KIT_DIR}/kit.c)
  # Programs of the kit's own are marked so, and runners boot the kit's ROM for them; those
  # built for the kernel (KERNEL, or making its calls through kernel/kcalls.S) are not.
  set(kit_mark --kit)
  if(G_KERNEL OR "${G_SOURCES}" MATCHES "kcalls\\.S")
    set(kit_mark "")
  endif()
  set(out ${PSX_GUEST_OUT_DIR}/${name})
  set(outputs ${out}.elf ${out}.bin ${out}.exe)
  set(rom_command "")
  set(rom_code ${PSX_GUEST_OUT_DIR}/bootcode.bin)
  if(G_KERNEL)
    list(APPEND outputs ${out}.rom)
    set(rom_code ${PSX_KERNEL_CODE_BIN})
    set(rom_command COMMAND psx_mkrom --kernel ${rom_code} ${out}.exe ${out}.rom)
  elseif(NOT G_NO_ROM)
    list(APPEND outputs ${out}.rom)
    set(rom_command COMMAND psx_mkrom ${rom_code} ${out}.exe ${out}.rom)
  endif()
  set(toml_command "")
  set(toml_in "")
  if(G_GAME_TOML)
    get_filename_component(toml_in ${G_GAME_TOML} ABSOLUTE)
    list(APPEND outputs ${out}.toml)
    set(toml_command COMMAND ${CMAKE_COMMAND} -DNM=${PSX_MIPS_NM} -DELF=${out}.elf -DBIN=${out}.bin
                     -DIN=${toml_in} -DOUT=${out}.toml -P ${PROJECT_SOURCE_DIR}/cmake/guest_game_toml.cmake)
    list(APPEND toml_in ${PROJECT_SOURCE_DIR}/cmake/guest_game_toml.cmake ${PROJECT_SOURCE_DIR}/cmake/le_word.cmake)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${PSX_MIPS_GCC} ${PSX_GUEST_FLAGS} ${defines} -T ${link} -o ${out}.elf ${kit_srcs} ${srcs}
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}.elf ${out}.bin
    COMMAND psx_mkexe ${out}.elf ${out}.exe ${kit_mark}
    ${rom_command}
    ${toml_command}
    DEPENDS ${srcs} ${headers} ${kit_srcs} ${toml_in} ${link} ${PSX_GUEST_KIT_DIR}/kit.h ${PSX_GUEST_KIT_DIR}/kit_cdrom.h
            ${rom_code} psx_mkexe psx_mkrom
    COMMENT "Guest program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${outputs})
  string(TOUPPER ${name} up)
  set(PSX_GUEST_${up}_ELF ${out}.elf PARENT_SCOPE)
  set(PSX_GUEST_${up}_EXE ${out}.exe PARENT_SCOPE)
  set(PSX_GUEST_${up}_ROM ${out}.rom PARENT_SCOPE)
  set(PSX_GUEST_${up}_TOML ${out}.toml PARENT_SCOPE)
endfunction()

# The boot ROM's code at 0xBFC00000 as a raw binary for psx_mkrom (bootcode.bin), and the
# boot ROM without an embedded EXE, which boots the disc in the drive (bootrom.bin).
function(psx_add_guest_bootrom)
  set(out ${PSX_GUEST_OUT_DIR}/bootrom)
  set(code ${PSX_GUEST_OUT_DIR}/bootcode.bin)
  set(srcs ${PSX_GUEST_KIT_DIR}/bootrom.S ${PSX_GUEST_KIT_DIR}/bootrom_disc.c ${PSX_GUEST_KIT_DIR}/bootrom_calls.c)
  add_custom_command(
    OUTPUT ${out}.elf ${code} ${out}.bin
    COMMAND ${PSX_MIPS_GCC} ${PSX_GUEST_FLAGS} -fno-tree-loop-distribute-patterns -T ${PSX_GUEST_KIT_DIR}/bootrom.ld
            -o ${out}.elf ${srcs}
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}.elf ${code}
    COMMAND psx_mkrom ${code} ${out}.bin
    DEPENDS ${srcs} ${PSX_GUEST_KIT_DIR}/bootrom.ld ${PSX_GUEST_KIT_DIR}/kit_abi.h ${PSX_GUEST_KIT_DIR}/kit_cdrom.h
            psx_mkrom
    COMMENT "Guest boot ROM"
    VERBATIM)
  add_custom_target(guest_bootrom ALL DEPENDS ${code} ${out}.bin)
endfunction()

# The built-in kernel (runtime/bios/kernel): its ELF, the code part of its ROM
# (${PSX_KERNEL_CODE_BIN}, which the runtime embeds) and the 524288-byte ROM kernel.rom that
# boots the disc. Target guest_kernel.
function(psx_add_kernel_rom)
  file(GLOB srcs CONFIGURE_DEPENDS ${PSX_KERNEL_DIR}/*.c ${PSX_KERNEL_DIR}/*.S)
  file(GLOB headers CONFIGURE_DEPENDS ${PSX_KERNEL_DIR}/*.h)
  set(out ${PSX_GUEST_OUT_DIR}/kernel)
  add_custom_command(
    OUTPUT ${out}.elf ${PSX_KERNEL_CODE_BIN} ${out}.rom
    COMMAND ${PSX_MIPS_GCC} ${PSX_GUEST_FLAGS} -I${PSX_KERNEL_DIR} -mno-check-zero-division
            -fno-tree-loop-distribute-patterns -T ${PSX_KERNEL_DIR}/kernel.ld -o ${out}.elf ${srcs}
    COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${out}.elf ${PSX_KERNEL_CODE_BIN}
    COMMAND psx_mkrom --kernel ${PSX_KERNEL_CODE_BIN} ${out}.rom
    DEPENDS ${srcs} ${headers} ${PSX_KERNEL_DIR}/kernel.ld ${PSX_GUEST_KIT_DIR}/kit_abi.h psx_mkrom
    COMMENT "Built-in kernel"
    VERBATIM)
  add_custom_target(guest_kernel ALL DEPENDS ${PSX_KERNEL_CODE_BIN} ${out}.rom)
endfunction()

# psx_add_mips_words(TARGET SOURCE NAMESPACE)
# Assembles SOURCE (labelled MIPS instructions) with the cross assembler and gives TARGET a
# generated header named after SOURCE (foo.S -> foo.h) with one constexpr uint32_t per label.
function(psx_add_mips_words target source ns)
  get_filename_component(abs ${source} ABSOLUTE)
  get_filename_component(stem ${source} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_words)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(
    OUTPUT ${dir}/${stem}.h
    COMMAND ${PSX_MIPS_AS} -EL -march=r3000 -o ${dir}/${stem}.o ${abs}
    COMMAND ${CMAKE_COMMAND} -DNM=${PSX_MIPS_NM} -DOBJCOPY=${PSX_MIPS_OBJCOPY} -DOBJ=${dir}/${stem}.o
            -DOUT=${dir}/${stem}.h -DNAMESPACE=${ns} -P ${PROJECT_SOURCE_DIR}/cmake/mips_words_header.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/mips_words_header.cmake ${PROJECT_SOURCE_DIR}/cmake/le_word.cmake
    COMMENT "Instruction words of ${source}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${stem}.h)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
