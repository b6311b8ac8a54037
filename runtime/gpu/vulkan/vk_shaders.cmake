# The Vulkan renderer's nine shaders: GLSL compiled to SPIR-V at build time, each module checked
# by spirv-val, then embedded as word arrays (spv_<name>_<stage> in vk_spirv.cpp).
find_program(PSX_GLSLANG glslangValidator REQUIRED)
find_program(PSX_SPIRV_VAL spirv-val REQUIRED)
set(psx_vk_shader_dir ${CMAKE_CURRENT_LIST_DIR}/shaders)
# The console's triangle walk is the OpenGL renderer's.
set(psx_vk_walk_dir ${CMAKE_CURRENT_LIST_DIR}/../gl/shaders)
set(psx_vk_spv_dir ${CMAKE_CURRENT_BINARY_DIR}/vulkan_spirv)
file(MAKE_DIRECTORY ${psx_vk_spv_dir})
set(psx_vk_spvs "")
foreach(stage geo.vert geo.frag tex.vert tex.frag blit.vert blit.frag pack.comp present.vert present.frag)
  set(out ${psx_vk_spv_dir}/${stage}.spv)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PSX_GLSLANG} -V --target-env vulkan1.1 -I${psx_vk_walk_dir} -o ${out} ${psx_vk_shader_dir}/${stage}
    COMMAND ${PSX_SPIRV_VAL} --target-env vulkan1.1 ${out}
    DEPENDS ${psx_vk_shader_dir}/${stage} ${psx_vk_shader_dir}/walk.glsl ${psx_vk_shader_dir}/blend_source.glsl ${psx_vk_walk_dir}/console_walk.glsl
    COMMENT "SPIR-V ${stage}")
  list(APPEND psx_vk_spvs ${out})
endforeach()
set(psx_vk_spirv_cpp ${psx_vk_spv_dir}/vk_spirv.cpp)
string(REPLACE ";" "," psx_vk_spv_list "${psx_vk_spvs}")
add_custom_command(OUTPUT ${psx_vk_spirv_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${psx_vk_spirv_cpp} "-DSOURCES=${psx_vk_spv_list}"
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_spirv.cmake
  DEPENDS ${psx_vk_spvs} ${CMAKE_CURRENT_LIST_DIR}/embed_spirv.cmake
  COMMENT "Embedding the SPIR-V modules" VERBATIM)
target_sources(psx_gpu_vulkan PRIVATE ${psx_vk_spirv_cpp})
