# psx_add_test(NAME SOURCES... [LIBS...] [LABELS...] [ENVIRONMENT...] [RESOURCE_LOCK NAME])
# One GoogleTest executable, discovered into ctest. Tests labelled "slow" still run in CI.
function(psx_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} psx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(props "")
  if(T_LABELS OR T_ENVIRONMENT OR T_RESOURCE_LOCK)
    set(props PROPERTIES)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
  list(JOIN T_ENVIRONMENT " " env)
  set_property(GLOBAL APPEND PROPERTY PSX_GTEST_PROGRAMS "$<TARGET_FILE:${name}>\t${CMAKE_CURRENT_BINARY_DIR}\t${env}")
endfunction()

# Writes <build>/gtest_programs.txt: every test program of psx_add_test, one
# "PROGRAM<tab>WORKDIR<tab>ENVIRONMENT" a line (the folder ctest runs it in and its variables,
# space-separated), for the CI's pass that runs each program whole.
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
