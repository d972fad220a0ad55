# Writes the manual page zobekrun(1) from the tool's own help texts: the
# overview from "zobekrun --help", then one section per command (the commands
# listed there) from "zobekrun COMMAND --help", each shown as the tool prints
# it.
#
#   cmake -DZBK_TOOL=<zobekrun> -DZBK_OUT=<file> -DZBK_DATE=<YYYY-MM-DD>
#         -DZBK_VERSION=<x.y.z> -DZBK_DOCDIR=<doc dir under the prefix> -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

foreach(v ZBK_TOOL ZBK_OUT ZBK_DATE ZBK_VERSION ZBK_DOCDIR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "man_page: ${v} is not set")
  endif()
endforeach()

function(zbk_help out)
  execute_process(COMMAND ${ZBK_TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "man_page: '${ZBK_TOOL} ${ARGN}' failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff: backslashes escaped, a leading dot or quote protected, minus
# signs as such; lines kept as they are (no filling).
function(zbk_roff_block text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

zbk_help(overview --help)

# The commands: the lines "  NAME  summary" between "commands:" and the next
# blank line.
set(commands)
string(FIND "${overview}" "\ncommands:\n" at)
if(at GREATER -1)
  math(EXPR at "${at} + 11")
  string(SUBSTRING "${overview}" ${at} -1 rest)
  string(FIND "${rest}" "\n\n" end)
  string(SUBSTRING "${rest}" 0 ${end} listing)
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]* " names "\n${listing}")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    list(APPEND commands "${name}")
  endforeach()
endif()
if(NOT commands)
  message(FATAL_ERROR "man_page: no commands found in '${ZBK_TOOL} --help'")
endif()

set(page ".\\\" The manual page of zobekrun, written by the build from the tool's help texts.\n")
string(APPEND page ".TH ZOBEKRUN 1 \"${ZBK_DATE}\" \"zobekrun ${ZBK_VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nzobekrun \\- the host tool of the zobekrun EWMA run-length function module\n")
string(APPEND page ".SH SYNOPSIS\n")
foreach(c IN LISTS commands)
  string(APPEND page ".B zobekrun ${c}\n.RI [ options ] \" ...\"\n.br\n")
endforeach()
string(APPEND page ".B zobekrun\n.RB [ \\-\\-help | \\-\\-version ]\n")
zbk_roff_block("${overview}" block)
string(APPEND page ".SH DESCRIPTION\n${block}")
foreach(c IN LISTS commands)
  zbk_help(text ${c} --help)
  zbk_roff_block("${text}" block)
  string(TOUPPER "${c}" upper)
  string(APPEND page ".SH \"COMMAND ${upper}\"\n${block}")
endforeach()
string(REPLACE "-" "\\-" docdir "${ZBK_DOCDIR}")
string(APPEND page ".SH FILES\n.TP\n.I ${docdir}\nunder the installation prefix (the folder above the program's):\nthe user guide, README and licence\n")
string(APPEND page ".SH \"SEE ALSO\"\nThe user guide in\n.I ${docdir}\nunder the installation prefix;\n.B zobekrun info\nshows its full path.\n")
file(WRITE "${ZBK_OUT}" "${page}")
