# Compiler options that keep the arithmetic exact: every result is a fixed
# sequence of rounded double operations, so no contraction into fused
# multiply-add, no fast-math of any kind and no -march=native.
add_library(zbk_flags INTERFACE)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC emits signalling comparisons (comisd) for <, >, <=, >= and quiet ones
  # (ucomisd) for ==, != : the fault convention relies on that. GCC 12's RTL
  # if-conversion breaks it: a comparison that only selects a value (x < c ?
  # 1 : 2, or a test between two returns) is rewritten with the quiet ucomisd,
  # so a NaN would pass without the invalid-operation fault. Turning the two
  # if-conversion passes off keeps every ordered comparison signalling.
  target_compile_options(zbk_flags INTERFACE -ffp-contract=off -fno-fast-math -fno-if-conversion -fno-if-conversion2 -Wall -Wextra)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang needs strict exception behaviour to emit signalling comparisons.
  target_compile_options(zbk_flags INTERFACE -ffp-contract=off -fno-fast-math -ffp-exception-behavior=strict -Wall -Wextra)
else()
  message(WARNING "zobekrun is tested with GCC; other compilers may not keep the comparison kinds")
endif()

# No build path enters the binaries.
target_compile_options(zbk_flags INTERFACE
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
