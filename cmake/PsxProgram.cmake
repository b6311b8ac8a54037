# The player-facing program and the demo package tools/run.sh plays: a copy of the program,
# a game.toml naming the demo's serial (no disc path) and the demo's ISO 9660 disc image
# (SYSTEM.CNF and the demo program, tests/guest/demo) in disc/ with a cue sheet naming it as its
# one data track, which the disc pickers offer. No BIOS file: the program boots the disc on its
# built-in kernel.
add_executable(psxzorvek ${PROJECT_SOURCE_DIR}/runtime/host/startup/main.cpp)
target_link_libraries(psxzorvek PRIVATE psx_runtime)
target_include_directories(psxzorvek PRIVATE ${PROJECT_SOURCE_DIR}/runtime/host/startup)

find_program(PSX_GENISOIMAGE genisoimage)
set(PSX_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(PSX_DEMO_SERIAL "ZKRN-99001")
set(psx_demo_boot "ZKRN_990.01")
set(psx_demo_stage ${CMAKE_BINARY_DIR}/demo_disc_root)
set(psx_demo_exe ${CMAKE_BINARY_DIR}/guest/demo.exe)
# Writes PATH only when CONTENT differs from what it holds: a file rewritten at every configure
# would remake the demo disc at every build.
function(psx_write_if_changed path content)
  file(WRITE ${path}.tmp "${content}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.tmp)
endfunction()
psx_write_if_changed(${CMAKE_BINARY_DIR}/demo_system.cnf
     "BOOT = cdrom:\\${psx_demo_boot};1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")
psx_write_if_changed(${CMAKE_BINARY_DIR}/demo.cue
     "FILE \"demo.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n")
psx_write_if_changed(${CMAKE_BINARY_DIR}/demo_game.toml
     "[game]\nname = \"PSXZorvek demo\"\nid = \"${PSX_DEMO_SERIAL}\"\nregion = \"NTSC-U\"\nexe = \"demo.exe\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n")
# The licence folder marks the package root: game.toml's paths are taken from there, not from
# the source tree around the build folder.
psx_write_if_changed(${CMAKE_BINARY_DIR}/demo_license.txt
     "PSXZorvek demo package: the program and the demo disc, built from this repository's sources.\n")
# The launcher's assets beside the program in bin/ and in the demo package: pictures drawn by
# tools/launcher_assets.py, the main font from Debian's fonts-lato (its licence beside it in the
# package's licenses/). Without the font the launcher draws with ImGui's built-in one.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_file(PSX_LATO_FONT Lato-Regular.ttf PATHS /usr/share/fonts/truetype/lato NO_DEFAULT_PATH)
find_file(PSX_LATO_LICENSE copyright PATHS /usr/share/doc/fonts-lato NO_DEFAULT_PATH)
set(psx_launcher_assets_stamp ${CMAKE_BINARY_DIR}/launcher_assets.stamp)
set(psx_launcher_font_commands)
foreach(dest ${CMAKE_BINARY_DIR}/bin/assets ${PSX_DEMO_DIR}/assets)
  list(APPEND psx_launcher_font_commands
       COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/launcher_assets.py ${dest})
  if(PSX_LATO_FONT)
    list(APPEND psx_launcher_font_commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}/fonts
         COMMAND ${CMAKE_COMMAND} -E copy ${PSX_LATO_FONT} ${dest}/fonts/LatoLatin-Regular.ttf)
  endif()
endforeach()
# The fonts merged into the main one: a Japanese subset cut from Debian's Noto Sans CJK (the
# characters of ImGui's Japanese range, by tools/launcher_fonts.py with pyftsubset), Noto Sans
# Symbols 2 and Symbola. A missing one is left out (the launcher skips it with one "[zui]" line).
find_file(PSX_NOTO_CJK NotoSansCJK-Regular.ttc PATHS /usr/share/fonts/opentype/noto NO_DEFAULT_PATH)
# Debian's python3-fonttools belongs to the system's interpreter.
find_program(PSX_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_file(PSX_NOTO_SYMBOLS2 NotoSansSymbols2-Regular.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
find_file(PSX_SYMBOLA Symbola_hint.ttf PATHS /usr/share/fonts/truetype/ancient-scripts NO_DEFAULT_PATH)
if(PSX_NOTO_CJK AND PSX_SYSTEM_PYTHON3)
  list(APPEND psx_launcher_font_commands
       COMMAND ${PSX_SYSTEM_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/launcher_fonts.py ${PSX_NOTO_CJK}
               ${CMAKE_BINARY_DIR}/NotoSansJP-Subset.ttf)
endif()
foreach(dest ${CMAKE_BINARY_DIR}/bin/assets ${PSX_DEMO_DIR}/assets)
  list(APPEND psx_launcher_font_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}/fonts)
  if(PSX_NOTO_CJK AND PSX_SYSTEM_PYTHON3)
    list(APPEND psx_launcher_font_commands
         COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/NotoSansJP-Subset.ttf ${dest}/fonts/NotoSansJP-Subset.ttf)
  endif()
  if(PSX_NOTO_SYMBOLS2)
    list(APPEND psx_launcher_font_commands
         COMMAND ${CMAKE_COMMAND} -E copy ${PSX_NOTO_SYMBOLS2} ${dest}/fonts/NotoSansSymbols2-Regular.ttf)
  endif()
  if(PSX_SYMBOLA)
    list(APPEND psx_launcher_font_commands COMMAND ${CMAKE_COMMAND} -E copy ${PSX_SYMBOLA} ${dest}/fonts/Symbola.ttf)
  endif()
endforeach()
foreach(pkg fonts-noto-cjk fonts-noto-core fonts-symbola)
  if(EXISTS /usr/share/doc/${pkg}/copyright)
    list(APPEND psx_launcher_font_commands
         COMMAND ${CMAKE_COMMAND} -E make_directory ${PSX_DEMO_DIR}/licenses
         COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/${pkg}/copyright ${PSX_DEMO_DIR}/licenses/${pkg}-LICENSE)
  endif()
endforeach()
if(PSX_LATO_FONT AND PSX_LATO_LICENSE)
  list(APPEND psx_launcher_font_commands
       COMMAND ${CMAKE_COMMAND} -E make_directory ${PSX_DEMO_DIR}/licenses
       COMMAND ${CMAKE_COMMAND} -E copy ${PSX_LATO_LICENSE} ${PSX_DEMO_DIR}/licenses/LatoLatin-Regular.ttf-LICENSE)
elseif(NOT PSX_LATO_FONT)
  message(WARNING "fonts-lato not found: the launcher's main font is not shipped (run tools/setup.sh)")
endif()
add_custom_command(OUTPUT ${psx_launcher_assets_stamp}
  ${psx_launcher_font_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${psx_launcher_assets_stamp}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/launcher_assets.py ${PROJECT_SOURCE_DIR}/tools/launcher_fonts.py
  COMMENT "Launcher assets" VERBATIM)
add_custom_target(psx_launcher_assets ALL DEPENDS ${psx_launcher_assets_stamp})

if(PSX_GENISOIMAGE)
  add_custom_command(OUTPUT ${PSX_DEMO_DIR}/disc/demo.iso ${PSX_DEMO_DIR}/disc/demo.cue ${PSX_DEMO_DIR}/game.toml
                            ${PSX_DEMO_DIR}/demo.exe
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${psx_demo_stage} ${PSX_DEMO_DIR}/disc ${PSX_DEMO_DIR}/bios
    COMMAND ${CMAKE_COMMAND} -E make_directory ${psx_demo_stage} ${PSX_DEMO_DIR}/disc ${PSX_DEMO_DIR}/licenses
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/demo_system.cnf ${psx_demo_stage}/SYSTEM.CNF
    COMMAND ${CMAKE_COMMAND} -E copy ${psx_demo_exe} ${psx_demo_stage}/${psx_demo_boot}
    COMMAND ${PSX_GENISOIMAGE} -quiet -iso-level 1 -V PSXZORVEK_DEMO -o ${PSX_DEMO_DIR}/disc/demo.iso ${psx_demo_stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/demo.cue ${PSX_DEMO_DIR}/disc/demo.cue
    COMMAND ${CMAKE_COMMAND} -E copy ${psx_demo_exe} ${PSX_DEMO_DIR}/demo.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/demo_game.toml ${PSX_DEMO_DIR}/game.toml
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/demo_license.txt ${PSX_DEMO_DIR}/licenses/psxzorvek-LICENSE
    DEPENDS ${psx_demo_exe} ${CMAKE_BINARY_DIR}/demo_system.cnf ${CMAKE_BINARY_DIR}/demo.cue
            ${CMAKE_BINARY_DIR}/demo_game.toml
            ${CMAKE_BINARY_DIR}/demo_license.txt
    COMMENT "Demo package disc and game.toml" VERBATIM)
  add_custom_command(OUTPUT ${PSX_DEMO_DIR}/psxzorvek
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:psxzorvek> ${PSX_DEMO_DIR}/psxzorvek
    DEPENDS psxzorvek
    COMMENT "Demo package program" VERBATIM)
  add_custom_target(psx_demo ALL DEPENDS ${PSX_DEMO_DIR}/psxzorvek ${PSX_DEMO_DIR}/disc/demo.iso
                    ${psx_launcher_assets_stamp})
  add_dependencies(psx_demo guest_demo)
else()
  message(WARNING "genisoimage not found: the demo package (build/demo) is not made")
endif()
