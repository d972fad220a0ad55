# The UTC calendar fields of cmake/utc_time.cmake against dates worked out
# independently: epoch, then weekday, month, blank-padded day, zero-padded day,
# month number, year, two-digit year, time.
include(${ZBK_SOURCE_DIR}/cmake/utc_time.cmake)

set(cases
  "0|Thu|Jan| 1|01|01|1970|70|00:00:00"
  "86399|Thu|Jan| 1|01|01|1970|70|23:59:59"
  "86400|Fri|Jan| 2|02|01|1970|70|00:00:00"
  "951782400|Tue|Feb|29|29|02|2000|00|00:00:00"
  "951868800|Wed|Mar| 1|01|03|2000|00|00:00:00"
  "1000000000|Sun|Sep| 9|09|09|2001|01|01:46:40"
  "1234567890|Fri|Feb|13|13|02|2009|09|23:31:30"
  "1704067199|Sun|Dec|31|31|12|2023|23|23:59:59"
  "1709164800|Thu|Feb|29|29|02|2024|24|00:00:00"
  "1797956577|Tue|Dec|22|22|12|2026|26|16:22:57"
  "4107542400|Mon|Mar| 1|01|03|2100|00|00:00:00"
  "253402300799|Fri|Dec|31|31|12|9999|99|23:59:59")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 epoch)
  list(GET fields 1 weekday)
  list(GET fields 2 month_name)
  list(GET fields 3 day_blank)
  list(GET fields 4 day)
  list(GET fields 5 month)
  list(GET fields 6 year)
  list(GET fields 7 year2)
  list(GET fields 8 time)
  zbk_utc_fields(${epoch} T)
  set(got "${T_WEEKDAY}|${T_MONTH_NAME}|${T_DAY_BLANK}|${T_DAY}|${T_MONTH}|${T_YEAR}|${T_YEAR2}|${T_HOUR}:${T_MINUTE}:${T_SECOND}")
  set(want "${weekday}|${month_name}|${day_blank}|${day}|${month}|${year}|${year2}|${time}")
  if(NOT got STREQUAL want)
    message(SEND_ERROR "epoch ${epoch}: got '${got}', expected '${want}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} calendar case(s) wrong")
endif()
