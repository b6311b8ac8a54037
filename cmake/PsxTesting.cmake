# Tests and the programs they start keep their files in a home of their own in the build tree:
# HOME, the XDG folders and the state folder (PSX_STATE_DIR) point into build/test-home, so no
# test writes into the user's state folder (~/.local/state/psxzorvek) or anywhere in HOME. ctest
# sets them for every test it runs (test_environment.cmake, read before the tests; the state
# folder starts empty at each run), the CI's whole-program pass takes the same variables from
# gtest_programs.txt, and before and after the suite ctest runs tools/user_folders_check.py,
# which fails the run when a test is given, or could find, a folder of the user's (it tells of
# what other programs of the user wrote meanwhile). A test program started outside ctest points
# them there itself (tests/support/psx_test_home.cpp).
set(PSX_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(PSX_TEST_ENVIRONMENT
    HOME=${PSX_TEST_HOME}
    PSX_STATE_DIR=${PSX_TEST_HOME}/state
    XDG_STATE_HOME=${PSX_TEST_HOME}/.local/state
    XDG_CACHE_HOME=${PSX_TEST_HOME}/.cache
    XDG_CONFIG_HOME=${PSX_TEST_HOME}/.config
    XDG_DATA_HOME=${PSX_TEST_HOME}/.local/share)
set(psx_env_script "file(REMOVE_RECURSE \"${PSX_TEST_HOME}/state\")\n")
foreach(assignment ${PSX_TEST_ENVIRONMENT})
  string(FIND "${assignment}" "=" eq)
  string(SUBSTRING "${assignment}" 0 ${eq} var)
  math(EXPR rest "${eq} + 1")
  string(SUBSTRING "${assignment}" ${rest} -1 value)
  string(APPEND psx_env_script "file(MAKE_DIRECTORY \"${value}\")\nset(ENV{${var}} \"${value}\")\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/test_environment.cmake
     "# The tests' own home (cmake/PsxTesting.cmake), read by ctest before any test runs.\n${psx_env_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/test_environment.cmake)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The command prefix of a test that runs on an X display: an Xvfb of its own, which takes a free
# display number itself, so that such tests run side by side without a lock. Server arguments as
# xvfb-run's: COMMAND ${PSX_ON_DISPLAY} -s "-screen 0 1920x1080x24" program args...
set(PSX_ON_DISPLAY ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/on_display.py)
set(psx_user_folders_check "\"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/tools/user_folders_check.py\"")
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
     "# Written by cmake/PsxTesting.cmake: before and after the tests, that every test runs with a\n"
     "# home of its own; the user's own folders are recorded before and compared after.\n"
     "set(CTEST_CUSTOM_PRE_TEST [[${psx_user_folders_check} snapshot \"${CMAKE_BINARY_DIR}/user_folders_before.json\" --build \"${CMAKE_BINARY_DIR}\"]])\n"
     "set(CTEST_CUSTOM_POST_TEST [[${psx_user_folders_check} check \"${CMAKE_BINARY_DIR}/user_folders_before.json\" --build \"${CMAKE_BINARY_DIR}\"]])\n")

# The test programs' own start (tests/support/psx_test_home.cpp), compiled once for all of them:
# the test home's path is its only define, so the programs' own objects do not carry the build
# folder's path and a second clone's build takes them from the compiler cache.
add_library(psx_test_home OBJECT ${PROJECT_SOURCE_DIR}/tests/support/psx_test_home.cpp)
target_compile_definitions(psx_test_home PRIVATE PSX_TEST_HOME_DIR="${PSX_TEST_HOME}")

# PSX_TEST_SHARD_SIZE 0: ctest runs each test of a program in a process of its own. N: ctest runs
# each program in shards of about N tests (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX),
# named PROGRAM.shardIofN by their index from 0; the sanitized pass runs them so (tools/test.sh),
# where a process's start and its suite's fixtures cost more than most tests. The tests are listed
# as in the other mode, so switching relinks nothing.
set(PSX_TEST_SHARD_SIZE 0 CACHE STRING "Tests per ctest entry of a test program (0: one test each)")

# Replaces the include file that gtest_discover_tests just added with one that registers the
# program's discovered tests as shards (cmake/PsxTestShards.cmake, at each ctest start).
function(psx_add_test_shards name)
  cmake_parse_arguments(S "" "RESOURCE_LOCK;TIMEOUT;SHARD_SIZE" "LABELS;ENVIRONMENT" ${ARGN})
  set(size ${PSX_TEST_SHARD_SIZE})
  if(S_SHARD_SIZE AND S_SHARD_SIZE LESS size)
    set(size ${S_SHARD_SIZE})
  endif()
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes discovered)
  if(NOT discovered MATCHES "/${name}\\[[0-9]+\\]_include\\.cmake$")
    message(FATAL_ERROR "psx_add_test(${name}): GoogleTest's discovery file is not where it was (${discovered})")
  endif()
  string(REGEX REPLACE "_include\\.cmake$" "_tests.cmake" listed "${discovered}")
  set(shards_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake)
  file(GENERATE OUTPUT ${shards_file} CONTENT
       "set(psx_shard_program [==[$<TARGET_FILE:${name}>]==])
set(psx_shard_name [==[${name}]==])
set(psx_shard_listed [==[${listed}]==])
set(psx_shard_size [==[${size}]==])
set(psx_shard_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(psx_shard_labels [==[${S_LABELS}]==])
set(psx_shard_lock [==[${S_RESOURCE_LOCK}]==])
set(psx_shard_lock_cost [==[${PSX_LOCKED_TEST_COST}]==])
set(psx_shard_timeout [==[${S_TIMEOUT}]==])
set(psx_shard_environment [==[${S_ENVIRONMENT}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/PsxTestShards.cmake]==])
")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes} ${shards_file})
endfunction()

# psx_add_test(NAME SOURCES... [LIBS...] [LABELS...] [ENVIRONMENT...] [RESOURCE_LOCK NAME] [TIMEOUT SECONDS]
#              [SHARD_SIZE N])
# One GoogleTest executable, discovered into ctest. Tests labelled "slow" still run in CI. TIMEOUT
# replaces ctest's --timeout for the program's tests. SHARD_SIZE: at most N of its tests a shard
# when the program runs in shards, for a program whose tests each play a guest in processes of
# their own for many seconds, so that no shard plays several of them one after another while the
# other cores wait.
function(psx_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT;SHARD_SIZE" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:psx_test_home>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} psx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM psx_test_pch)
  set(props "")
  if(T_LABELS OR T_ENVIRONMENT OR T_RESOURCE_LOCK OR T_TIMEOUT)
    set(props PROPERTIES)
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT "${T_TIMEOUT}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    # Discovery writes each list element as an argument of its own, so a property takes one
    # value here: the first variable goes in ENVIRONMENT, a second in ENVIRONMENT_MODIFICATION.
    list(LENGTH T_ENVIRONMENT n)
    if(n GREATER 2)
      message(FATAL_ERROR "psx_add_test(${name}): at most two ENVIRONMENT variables")
    endif()
    list(GET T_ENVIRONMENT 0 first)
    list(APPEND props ENVIRONMENT "${first}")
    if(n EQUAL 2)
      list(GET T_ENVIRONMENT 1 second)
      string(FIND "${second}" "=" eq)
      string(SUBSTRING "${second}" 0 ${eq} var)
      math(EXPR rest "${eq} + 1")
      string(SUBSTRING "${second}" ${rest} -1 value)
      list(APPEND props ENVIRONMENT_MODIFICATION "${var}=set:${value}")
    endif()
  endif()
  # NO_PRETTY_VALUES: a value-parameterized test is named by its instance name or index alone.
  # Otherwise a named instance's ctest name carries the printed bytes of its parameter, pointers
  # included, so the name changed at every build and ctest never found the test's time of the
  # run before to start the longest tests first.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${props})
  if(PSX_TEST_SHARD_SIZE)
    psx_add_test_shards(${name} LABELS ${T_LABELS} ENVIRONMENT ${T_ENVIRONMENT} RESOURCE_LOCK ${T_RESOURCE_LOCK}
                        TIMEOUT ${T_TIMEOUT} SHARD_SIZE ${T_SHARD_SIZE})
  endif()
  list(JOIN PSX_TEST_ENVIRONMENT " " env)
  if(T_ENVIRONMENT)
    list(JOIN T_ENVIRONMENT " " own)
    string(APPEND env " ${own}")
  endif()
  set_property(GLOBAL APPEND PROPERTY PSX_GTEST_PROGRAMS "$<TARGET_FILE:${name}>\t${CMAKE_CURRENT_BINARY_DIR}\t${env}")
endfunction()

# Tests that hold a RESOURCE_LOCK run one after another: those of the calling folder are given the
# highest COST, so that ctest starts the next of them as soon as the last ends, beside the other
# tests, instead of all at the end of the run, where their times of the runs before put them.
# Shards of programs with a lock get theirs in cmake/PsxTestShards.cmake.
function(psx_start_locked_tests_first)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} RESOURCE_LOCK lock)
    if(lock)
      set_tests_properties(${test} PROPERTIES COST ${PSX_LOCKED_TEST_COST})
    endif()
  endforeach()
endfunction()
set(PSX_LOCKED_TEST_COST 100000)

# Writes <build>/gtest_programs.txt: every test program of psx_add_test, one
# "PROGRAM<tab>WORKDIR<tab>ENVIRONMENT" a line (the folder ctest runs it in and its variables,
# the tests' own home first, space-separated), for the CI's pass that runs each program whole.
function(psx_write_test_program_list)
  get_property(programs GLOBAL PROPERTY PSX_GTEST_PROGRAMS)
  list(JOIN programs "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/gtest_programs.txt CONTENT "${text}\n")
endfunction()

# psx_add_benchmark(NAME SOURCES... [LIBS...])
# A Google Benchmark program in bench/, built by default and run by hand. ctest runs it
# once with a minimal time (label "bench") so that a broken benchmark is noticed: its main
# (bench/support) exits 1 when a benchmark ends with an error other than an expected skip.
function(psx_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} psx_bench_main benchmark::benchmark)
  add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
endfunction()
