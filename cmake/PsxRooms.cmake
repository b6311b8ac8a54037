# Rooms: every runtime library (one per layer, runtime/layers.txt) is made of rooms, one folder
# per subsystem or area (runtime/<layer>/<room>/). A room is an object library whose folder is a
# private include directory of its own: its internal headers are reachable from its own files
# only. The headers other rooms include live in runtime/include/<layer>/<room>/, all of which
# are public (psx_shared_headers). A test that needs a room's internals links the room's
# psx_<layer>_<room>_internals_for_tests, never the folder by its path.

# The folders of runtime/include that hold headers, each one an include directory: headers are
# included by their bare names, which are unique across the tree.
file(GLOB_RECURSE psx_shared_header_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/include/*.h)
set(PSX_SHARED_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/runtime/include)
foreach(header ${psx_shared_header_files})
  get_filename_component(folder ${header} DIRECTORY)
  list(APPEND PSX_SHARED_INCLUDE_DIRS ${folder})
endforeach()
list(REMOVE_DUPLICATES PSX_SHARED_INCLUDE_DIRS)
add_library(psx_shared_headers INTERFACE)
target_include_directories(psx_shared_headers INTERFACE ${PSX_SHARED_INCLUDE_DIRS})

# psx_add_layer(LIBRARY [ROOMS room...] [LIBS lib...] [EXCLUDE file...])
#   The layer's static library LIBRARY, from the current folder: the sources at its top (the
#   layer's own room, e.g. its install step, with the top folder as its private include
#   directory) and the objects of every room of ROOMS (the subfolders of that name). LIBS are
#   what the layer's files use: the library and every room link them publicly. EXCLUDE names
#   sources that belong to a program rather than the library (e.g. a main.cpp).
#   A room's object library is LIBRARY_<room>, e.g. psx_devices_spu; extra settings of one room
#   (definitions, include folders of generated files) go on that target. Tests reach the top
#   folder's internals through LIBRARY_internals_for_tests, a room's through
#   LIBRARY_<room>_internals_for_tests.
function(psx_add_layer library)
  cmake_parse_arguments(L "" "" "ROOMS;LIBS;EXCLUDE" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB top CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  if(L_EXCLUDE)
    list(REMOVE_ITEM top ${L_EXCLUDE})
  endif()
  add_library(${library} STATIC ${top})
  target_include_directories(${library} PRIVATE ${folder})
  target_link_libraries(${library} PUBLIC psx_shared_headers ${L_LIBS})
  add_library(${library}_internals_for_tests INTERFACE)
  target_include_directories(${library}_internals_for_tests INTERFACE ${folder})
  foreach(room ${L_ROOMS})
    set(target ${library}_${room})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/${room}/*.cpp ${folder}/${room}/*.c ${folder}/${room}/*.S)
    if(L_EXCLUDE)
      list(REMOVE_ITEM sources ${L_EXCLUDE})
    endif()
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PRIVATE ${folder}/${room})
    target_link_libraries(${target} PUBLIC psx_shared_headers ${L_LIBS})
    target_sources(${library} PRIVATE $<TARGET_OBJECTS:${target}>)
    add_library(${target}_internals_for_tests INTERFACE)
    target_include_directories(${target}_internals_for_tests INTERFACE ${folder}/${room})
  endforeach()
endfunction()

# psx_add_room_folders(TARGET FOLDER SUB...)
#   A room, or a layer's top folder, that holds more than one folder's worth keeps its parts in
#   subfolders of FOLDER: each SUB's sources join TARGET, and its folder joins the include path of
#   TARGET and of TARGET_internals_for_tests, so that includes by bare name find every part's
#   headers as before.
function(psx_add_room_folders target folder)
  foreach(sub ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/${sub}/*.cpp ${folder}/${sub}/*.c)
    target_sources(${target} PRIVATE ${sources})
    target_include_directories(${target} PRIVATE ${folder}/${sub})
    target_include_directories(${target}_internals_for_tests INTERFACE ${folder}/${sub})
  endforeach()
endfunction()
