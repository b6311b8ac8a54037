# Read by ctest before the tests (cmake/PsxTesting.cmake writes the variables before it): one test
# program's tests as shards of about psx_shard_size tests, counted from the list GoogleTest's
# discovery wrote at the program's build. A shard runs the cases GoogleTest gives its index when
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX are set; disabled tests are in no shard, as ctest skips
# them in the other mode.
if(NOT EXISTS "${psx_shard_listed}")
  add_test(${psx_shard_name}_NOT_BUILT ${psx_shard_name}_NOT_BUILT)
  return()
endif()
file(READ "${psx_shard_listed}" psx_shard_listing)
string(REGEX MATCHALL "\nadd_test[(]" psx_shard_cases "\n${psx_shard_listing}")
string(REGEX MATCHALL "PROPERTIES DISABLED TRUE" psx_shard_off "${psx_shard_listing}")
list(LENGTH psx_shard_cases psx_shard_count)
list(LENGTH psx_shard_off psx_shard_disabled)
math(EXPR psx_shard_count "${psx_shard_count} - ${psx_shard_disabled}")
math(EXPR psx_shard_total "(${psx_shard_count} + ${psx_shard_size} - 1) / ${psx_shard_size}")
set(psx_shard_index 0)
while(psx_shard_index LESS psx_shard_total)
  set(psx_shard_test ${psx_shard_name}.shard${psx_shard_index}of${psx_shard_total})
  # The cases of this shard: GoogleTest deals them out in turn.
  math(EXPR psx_shard_cases_here
       "(${psx_shard_count} - ${psx_shard_index} + ${psx_shard_total} - 1) / ${psx_shard_total}")
  set(psx_shard_env GTEST_TOTAL_SHARDS=${psx_shard_total} GTEST_SHARD_INDEX=${psx_shard_index} ${psx_shard_environment})
  add_test(${psx_shard_test} "${psx_shard_program}")
  # No COST: ctest takes a test's time of the runs before (or the ctest pass's, tools/test.sh)
  # only for a test without one, and a shard of few long tests would start after one of many
  # short ones.
  set_tests_properties(${psx_shard_test} PROPERTIES WORKING_DIRECTORY "${psx_shard_workdir}"
                       ENVIRONMENT "${psx_shard_env}")
  if(psx_shard_labels)
    set_tests_properties(${psx_shard_test} PROPERTIES LABELS "${psx_shard_labels}")
  endif()
  if(psx_shard_lock)
    set_tests_properties(${psx_shard_test} PROPERTIES RESOURCE_LOCK "${psx_shard_lock}" COST ${psx_shard_lock_cost})
  endif()
  if(psx_shard_timeout)
    # The program's timeout is each test's.
    math(EXPR psx_shard_seconds "${psx_shard_timeout} * ${psx_shard_cases_here}")
    set_tests_properties(${psx_shard_test} PROPERTIES TIMEOUT ${psx_shard_seconds})
  endif()
  math(EXPR psx_shard_index "${psx_shard_index} + 1")
endwhile()
