# Finds libchdr: the per-user build of tools/setup.d/libchdr.sh
# (${XDG_CACHE_HOME:-$HOME/.cache}/psxzorvek/deps/libchdr-VERSION), or the system's libchdr-dev.
# Defines Libchdr::Libchdr and Libchdr_VERSION; honours find_package's version argument.

set(_libchdr_hints "")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_libchdr_cache "$ENV{XDG_CACHE_HOME}/psxzorvek/deps")
else()
  set(_libchdr_cache "$ENV{HOME}/.cache/psxzorvek/deps")
endif()
file(GLOB _libchdr_prefixes LIST_DIRECTORIES true "${_libchdr_cache}/libchdr-*")
list(SORT _libchdr_prefixes COMPARE NATURAL ORDER DESCENDING)
foreach(_p IN LISTS _libchdr_prefixes)
  if(EXISTS "${_p}/.complete")
    list(APPEND _libchdr_hints "${_p}")
  endif()
endforeach()

find_path(Libchdr_INCLUDE_DIR libchdr/chd.h HINTS ${_libchdr_hints} PATH_SUFFIXES include)
find_library(Libchdr_LIBRARY NAMES chdr HINTS ${_libchdr_hints} PATH_SUFFIXES lib lib64)

set(Libchdr_VERSION "")
if(Libchdr_LIBRARY)
  get_filename_component(_libchdr_libdir "${Libchdr_LIBRARY}" DIRECTORY)
  find_file(_libchdr_pc libchdr.pc HINTS "${_libchdr_libdir}/pkgconfig" NO_DEFAULT_PATH)
  if(_libchdr_pc)
    file(STRINGS "${_libchdr_pc}" _libchdr_ver REGEX "^Version:")
    string(REGEX REPLACE "^Version:[ \t]*([0-9.]+).*" "\\1" Libchdr_VERSION "${_libchdr_ver}")
  endif()
  unset(_libchdr_pc CACHE)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libchdr
  REQUIRED_VARS Libchdr_LIBRARY Libchdr_INCLUDE_DIR
  VERSION_VAR Libchdr_VERSION)

if(Libchdr_FOUND AND NOT TARGET Libchdr::Libchdr)
  add_library(Libchdr::Libchdr UNKNOWN IMPORTED)
  set_target_properties(Libchdr::Libchdr PROPERTIES
    IMPORTED_LOCATION "${Libchdr_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libchdr_INCLUDE_DIR}")
endif()
