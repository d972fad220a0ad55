# Writes the installed copies of the library's headers: the files the code
# includes, with every include of another of the tree's headers
# ("charts/run_length.h", "numeric/exp.h") named under the installed folder
# ("zobekrun/charts/run_length.h"), so that a program needs only
# <prefix>/include on its include path, and no generic name of the tree
# (normal.h, numeric/...) stands on the include path beside other
# libraries'. A copy is written only when its text changes.
#
#   cmake -DZBK_SOURCE_DIR=<tree> -DZBK_OUT_DIR=<dir> -DZBK_HEADERS=<a.h,b.h,...> -P installed_headers.cmake
#
# ZBK_HEADERS are paths below ZBK_SOURCE_DIR; the copy of include/zobekrun/X
# is ZBK_OUT_DIR/X, the copy of any other path P is ZBK_OUT_DIR/P.
cmake_minimum_required(VERSION 3.25)

foreach(v ZBK_SOURCE_DIR ZBK_OUT_DIR ZBK_HEADERS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "installed_headers: ${v} is not set")
  endif()
endforeach()

string(REPLACE "," ";" ZBK_HEADERS "${ZBK_HEADERS}")
foreach(header IN LISTS ZBK_HEADERS)
  string(REGEX REPLACE "^include/zobekrun/" "" target "${header}")
  file(READ "${ZBK_SOURCE_DIR}/${header}" text)
  string(REGEX REPLACE "(#[ \t]*include[ \t]*[\"<])(numeric|ewma|charts|host|platform)/" "\\1zobekrun/\\2/"
         text "${text}")
  set(out "${ZBK_OUT_DIR}/${target}")
  set(old "")
  if(EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${out}" "${text}")
  endif()
endforeach()
