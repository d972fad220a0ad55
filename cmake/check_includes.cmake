# Checks every #include of the layer folders against the dependency graph
#
#   platform <- numeric <- ewma <- charts <- module <- host <- tool (host/cli)
#
# A file may include its own layer and the layers below it. include/ holds the
# host interface: zobekrun/missing_value.h is below every layer,
# the other zobekrun/ headers (the host interface proper) belong to the module
# level, and a header of include/ includes nothing but include/ (but for the
# library's umbrella header, zobekrun/zobekrun.h, which includes the library's
# public headers). Includes of
# other roots (system headers, generated headers, tests/) are not checked.
#
#   cmake -DZBK_ROOT=<tree> [-DZBK_STAMP=<file>] -P check_includes.cmake
#
# Prints one line per wrong include, "FILE:LINE: LAYER may not include PATH",
# and fails when there is any; otherwise writes the stamp file when given.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ZBK_ROOT)
  message(FATAL_ERROR "check_includes: ZBK_ROOT is not set")
endif()

# Rank of each layer; a file may include a path whose rank is not above its own.
set(rank_base 0)
set(rank_platform 1)
set(rank_numeric 2)
set(rank_ewma 3)
set(rank_charts 4)
set(rank_module 5)
set(rank_host 6)
set(rank_tool 7)

# The layer of a file, by its path relative to the root (empty: not checked).
function(zbk_file_layer rel out)
  if(rel MATCHES "^include/")
    set(layer include)
  elseif(rel MATCHES "^platform/")
    set(layer platform)
  elseif(rel MATCHES "^numeric/")
    set(layer numeric)
  elseif(rel MATCHES "^ewma/")
    set(layer ewma)
  elseif(rel MATCHES "^charts/")
    set(layer charts)
  elseif(rel MATCHES "^module/")
    set(layer module)
  elseif(rel MATCHES "^host/cli/")
    set(layer tool)
  elseif(rel MATCHES "^host/")
    set(layer host)
  else()
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The layer an include path names (empty: another root, not checked).
function(zbk_include_layer path out)
  if(path STREQUAL "zobekrun/missing_value.h")
    set(layer base)
  elseif(path MATCHES "^zobekrun/")
    set(layer module)
  elseif(path MATCHES "^platform/")
    set(layer platform)
  elseif(path MATCHES "^numeric/")
    set(layer numeric)
  elseif(path MATCHES "^ewma/")
    set(layer ewma)
  elseif(path MATCHES "^charts/")
    set(layer charts)
  elseif(path MATCHES "^module/")
    set(layer module)
  elseif(path MATCHES "^host/cli/")
    set(layer tool)
  elseif(path MATCHES "^host/")
    set(layer host)
  else()
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ZBK_ROOT}"
  "${ZBK_ROOT}/include/*" "${ZBK_ROOT}/platform/*" "${ZBK_ROOT}/numeric/*" "${ZBK_ROOT}/ewma/*" "${ZBK_ROOT}/charts/*"
  "${ZBK_ROOT}/module/*" "${ZBK_ROOT}/host/*")
list(FILTER files INCLUDE REGEX "\\.(h|hpp|c|cc|cpp|inc)$")
list(SORT files)

set(violations 0)
foreach(rel IN LISTS files)
  zbk_file_layer("${rel}" from)
  if(from STREQUAL "")
    continue()
  endif()
  file(STRINGS "${ZBK_ROOT}/${rel}" lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    zbk_include_layer("${path}" to)
    if(to STREQUAL "")
      continue()
    endif()
    if(rel STREQUAL "include/zobekrun/zobekrun.h")
      # The library's umbrella header: every public header of the library.
      continue()
    elseif(from STREQUAL "include")
      # The interface stands alone: only other headers of include/.
      if(path MATCHES "^zobekrun/")
        continue()
      endif()
    elseif(NOT rank_${to} GREATER rank_${from})
      continue()
    endif()
    message("${rel}:${line_number}: ${from} may not include ${path}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "check_includes: ${violations} include(s) against the layer graph "
                      "platform <- numeric <- ewma <- charts <- module <- host <- tool")
endif()
if(DEFINED ZBK_STAMP)
  file(WRITE "${ZBK_STAMP}" "")
endif()
