# Runs the include checker on the fixture tree and compares what it reports
# with the wrong includes the fixture holds: one of each kind (a layer
# including the layer above it, the host including the tool, an include/
# header including the source tree, a layer below the module including the
# host interface, and an indented "#  include"), and none of the allowed ones.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DZBK_ROOT=${ZBK_FIXTURE} -P ${ZBK_CHECKER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree with wrong includes:\n${err}")
endif()

string(REGEX MATCHALL "[^\n]*: [a-z]+ may not include [^\n]*" reported "${err}")
set(expected
  "ewma/wrong.h:1: ewma may not include zobekrun/host_abi.h"
  "host/wrong.cpp:1: host may not include host/cli/commands.h"
  "include/zobekrun/wrong.h:2: include may not include numeric/bits.h"
  "module/wrong.cpp:1: module may not include host/reference_host.h"
  "numeric/wrong.cpp:3: numeric may not include module/records.h"
  "platform/wrong.cpp:1: platform may not include numeric/exp.h")
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n  " reported_text "${reported}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "the checker reported\n  ${reported_text}\nexpected\n  ${expected_text}")
endif()
