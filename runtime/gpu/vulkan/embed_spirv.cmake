# Writes OUT: for every SPIR-V file of SOURCES (comma-separated) "geo.vert.spv", a word array
# spv_geo_vert and its size in bytes spv_geo_vert_size.
string(REPLACE "," ";" sources "${SOURCES}")
set(text "// Generated from the shaders of runtime/gpu/vulkan/shaders; do not edit.\n#include <cstddef>\n#include <cstdint>\n")
foreach(src ${sources})
  get_filename_component(file ${src} NAME)
  string(REGEX REPLACE "\\.spv$" "" stem ${file})
  string(REPLACE "." "_" name "spv_${stem}")
  file(READ ${src} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  # Little-endian words: the bytes of each group of four in reverse order.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])" "0x\\4\\3\\2\\1u," words "${hex}")
  string(APPEND text "extern const uint32_t ${name}[] = {${words}};\nextern const size_t ${name}_size = ${bytes};\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
