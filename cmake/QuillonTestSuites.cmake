# Run after a test executable is linked (cmake -P, from qil_test): lists its GoogleTest cases
# and writes the CTest file that registers one test per test suite, "Suite.*", run in a process
# of its own with --gtest_filter=Suite.*. A failing suite's output (ctest --output-on-failure)
# names each failing case.
#   EXECUTABLE  the test executable          WORKING_DIR  the folder the tests run in
#   CTEST_FILE  the file written             LABELS       the tests' labels, separated by ","
#   SERIAL      TRUE: each test runs alone   TIMEOUT      seconds the listing may take
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n"
                      "${listing_errors}")
endif()

# A suite is a line at the start of a line ending in "."; the comments of typed and
# parameterised suites ("# TypeParam = ...", "# GetParam() = ...") are dropped first, as the
# cases' lines (indented) are.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" lines "${listing}")
string(REPLACE "," ";" labels "${LABELS}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  # Marked skipped only when every case of the suite was skipped: nothing passed and nothing
  # follows the list of skipped cases (a failure's list would).
  string(APPEND script
    "add_test([==[${suite}.*]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " LABELS [==[${labels}]==] RUN_SERIAL ${SERIAL}"
    " SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests\\.\n"
    "\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$]==])\n")
endforeach()
if(count EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
