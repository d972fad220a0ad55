# Writes the manual page zobekrun(1) from the tool's own help texts: the
# overview from "zobekrun --help", then one section per command (the commands
# listed there) from "zobekrun COMMAND --help", each shown as the tool prints
# it; then EXAMPLES (below, a chart designer's session), EXIT STATUS (per
# command: the paragraph of its help text that begins "exit status:", or the
# status every command shares), FILES and SEE ALSO.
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

# Running text as roff: escaped as a block, but filled.
function(zbk_roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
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
string(APPEND page ".SH NAME\nzobekrun \\- run lengths of EWMA, CUSUM and Shewhart control charts, with certified accuracy\n")
string(APPEND page ".SH SYNOPSIS\n")
foreach(c IN LISTS commands)
  string(APPEND page ".B zobekrun ${c}\n.RI [ options ] \" ...\"\n.br\n")
endforeach()
string(APPEND page ".B zobekrun\n.RB [ \\-\\-help | \\-\\-version ]\n")
zbk_roff_block("${overview}" block)
string(APPEND page ".SH DESCRIPTION\n${block}")
set(exit_status "")
foreach(c IN LISTS commands)
  zbk_help(text ${c} --help)
  zbk_roff_block("${text}" block)
  string(TOUPPER "${c}" upper)
  string(APPEND page ".SH \"COMMAND ${upper}\"\n${block}")
  # Its exit status: the paragraph of the help text that begins so.
  set(status "")
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "exit status:" at)
  if(at GREATER -1)
    math(EXPR at "${at} + 12")
    string(SUBSTRING "${text}" ${at} -1 status)
    string(FIND "${status}" "\n\n" end)
    if(end GREATER -1)
      string(SUBSTRING "${status}" 0 ${end} status)
    endif()
    string(REGEX REPLACE "[ \n]+" " " status "${status}")
    string(STRIP "${status}" status)
  endif()
  if(status STREQUAL "")
    set(status "0 done, 1 an error (said on standard error: for example the module cannot be loaded), 2 a usage error")
  endif()
  zbk_roff_text("${status}" status)
  string(REPLACE "-" "\\-" name "${c}")
  string(APPEND exit_status ".TP\n.B zobekrun ${name}\n${status}\n")
endforeach()

# A session of a chart designer: the limits for an in-control ARL, how fast
# the design detects shifts, the run-length quantiles, the module's value.
set(examples [=[
The limit width k of an EWMA chart with weight 0.1 whose in-control average run length (ARL0) is 370:
zobekrun design --arl0 370 --lambda 0.1
How fast that design detects shifts of the mean from 0 to 2 standard deviations, each ARL with its accuracy:
zobekrun profile --design 0.1:2.701 --shifts 0:2:0.25
The same as CSV (one row per value), for a spreadsheet:
zobekrun profile --design 0.1:2.701 --shifts 0:2:0.25 --format csv
The same as a picture, beside a CUSUM and a Shewhart chart matched to the same ARL0:
zobekrun plot --arl0 370 --chart ewma --lambda 0.1 --chart cusum --reference 0.5 --chart shewhart --rules 1 -o compare.svg
The median and the 90 % quantile of the run length at a shift of one standard deviation:
zobekrun rl-dist --quantile 0.5,0.9 1 0.1 2.701
The probability of a false alarm within the first 100 samples:
zobekrun rl-dist --upto 100 0 0.1 2.701
The module's 24-node value of one design (EWMAARL, as a host gets it), checked against the accurate engine:
zobekrun arl --rule 24 1 0.1 2.701
Many designs from a CSV file of lines delta,lambda,k:
zobekrun batch designs.csv
That EWMA chart run on the column value of a data file, its mean and standard deviation estimated from the first 100 observations, drawn with its limits and signals:
zobekrun monitor --lambda 0.1 --arl0 370 --phase1 100 --column value data.csv -o chart.svg
]=])
string(APPEND page ".SH EXAMPLES\n")
string(REGEX MATCHALL "[^\n]+\n[^\n]+\n" pairs "${examples}")
foreach(pair IN LISTS pairs)
  string(REGEX REPLACE "\n$" "" pair "${pair}")
  string(FIND "${pair}" "\n" nl)
  string(SUBSTRING "${pair}" 0 ${nl} what)
  math(EXPR nl "${nl} + 1")
  string(SUBSTRING "${pair}" ${nl} -1 command)
  zbk_roff_text("${what}" what)
  zbk_roff_block("$ ${command}" block)
  string(APPEND page ".PP\n${what}\n.PP\n.RS\n${block}.RE\n")
endforeach()

string(APPEND page ".SH \"EXIT STATUS\"\nEvery command exits with status 1, after a message, when its standard output\ncannot be written (a full disk, say); otherwise, by command:\n${exit_status}")
string(REPLACE "-" "\\-" docdir "${ZBK_DOCDIR}")
string(APPEND page ".SH FILES\n.TP\n.I ${docdir}/guide/guide.md\nunder the installation prefix (the folder above the program's):\nthe user guide (how to choose a chart, a glossary of the terms), beside the README and licence\n")
string(APPEND page ".SH \"SEE ALSO\"\nThe user guide,\n.IR ${docdir}/guide/guide.md ,\nunder the installation prefix;\n.B zobekrun info\nshows its full path.\n")
file(WRITE "${ZBK_OUT}" "${page}")
