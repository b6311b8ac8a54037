# cmake -DOUT=file.cpp -DSOURCES=a.vert,b.frag -P embed_glsl.cmake
# Writes each shader as a C string named glsl_<file name with '.' as '_'>.
string(REPLACE "," ";" SOURCES "${SOURCES}")
set(text "// Generated from runtime/gpu/gl/shaders by embed_glsl.cmake.\n")
foreach(src IN LISTS SOURCES)
  get_filename_component(name ${src} NAME)
  string(REPLACE "." "_" name ${name})
  file(READ ${src} body)
  string(APPEND text "extern const char glsl_${name}[];\nconst char glsl_${name}[] = R\"glsl(${body})glsl\";\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
