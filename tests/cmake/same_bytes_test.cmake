# Runs one batch input through the Linux tool and through zobekrun.exe under
# Wine, and compares exit status, standard output and standard error byte for
# byte.
#   -DZBK_LINUX_TOOL=...  -DZBK_WINDOWS_TOOL=...  -DZBK_WINE_RUN=...
#   -DZBK_INPUT=...       -DZBK_WORK_DIR=...
foreach(v ZBK_LINUX_TOOL ZBK_WINDOWS_TOOL ZBK_WINE_RUN ZBK_INPUT ZBK_WORK_DIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${ZBK_WORK_DIR})

set(args batch --exact ${ZBK_INPUT})
execute_process(COMMAND ${ZBK_LINUX_TOOL} ${args}
  OUTPUT_FILE ${ZBK_WORK_DIR}/linux.out ERROR_FILE ${ZBK_WORK_DIR}/linux.err RESULT_VARIABLE linux_rc)
execute_process(COMMAND ${ZBK_WINE_RUN} ${ZBK_WINDOWS_TOOL} ${args}
  OUTPUT_FILE ${ZBK_WORK_DIR}/windows.out ERROR_FILE ${ZBK_WORK_DIR}/windows.err RESULT_VARIABLE windows_rc)

file(STRINGS ${ZBK_WORK_DIR}/linux.out rows)
list(LENGTH rows row_count)
if(row_count LESS 1000)
  message(FATAL_ERROR "the Linux tool wrote only ${row_count} lines (status ${linux_rc}); see ${ZBK_WORK_DIR}/linux.err")
endif()
if(NOT linux_rc STREQUAL windows_rc)
  message(FATAL_ERROR "exit status: Linux ${linux_rc}, Windows ${windows_rc}")
endif()
foreach(stream out err)
  file(SHA256 ${ZBK_WORK_DIR}/linux.${stream} linux_sum)
  file(SHA256 ${ZBK_WORK_DIR}/windows.${stream} windows_sum)
  if(NOT linux_sum STREQUAL windows_sum)
    message(FATAL_ERROR "standard ${stream} differs: compare ${ZBK_WORK_DIR}/linux.${stream} and ${ZBK_WORK_DIR}/windows.${stream}")
  endif()
endforeach()
message(STATUS "${row_count} lines, exit status ${linux_rc}: the same bytes from both tools")
