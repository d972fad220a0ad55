# Calendar fields of a UTC instant, computed with integer arithmetic only, so
# that the result depends on nothing but the count of seconds: not on the
# locale, the time zone or the host's C library.
#
# zbk_utc_fields(<epoch> <prefix>) sets, in the caller's scope:
#   <prefix>_YEAR       four digits            "2026"
#   <prefix>_YEAR2      last two digits        "26"
#   <prefix>_MONTH      two digits             "12"
#   <prefix>_DAY        two digits, zero-padded "09"
#   <prefix>_DAY_BLANK  two places, blank-padded " 9"
#   <prefix>_MONTH_NAME three letters          "Dec"
#   <prefix>_WEEKDAY    three letters          "Tue"
#   <prefix>_HOUR, <prefix>_MINUTE, <prefix>_SECOND  two digits each
# The epoch must be a count of seconds from 1970-01-01 00:00:00 UTC, from 0 up
# to the last second of the year 9999.

function(zbk_pad2 out value fill)
  if(value LESS 10)
    set(${out} "${fill}${value}" PARENT_SCOPE)
  else()
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

function(zbk_utc_fields epoch prefix)
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "zbk_utc_fields: '${epoch}' is not a non-negative count of seconds")
  endif()
  if(epoch GREATER 253402300799)
    message(FATAL_ERROR "zbk_utc_fields: ${epoch} lies after the year 9999")
  endif()

  math(EXPR days "${epoch} / 86400")
  math(EXPR secs "${epoch} % 86400")
  math(EXPR hour "${secs} / 3600")
  math(EXPR minute "(${secs} % 3600) / 60")
  math(EXPR second "${secs} % 60")

  # Days since 1970-01-01 to the proleptic Gregorian civil date, counting in
  # 400-year eras that start on 1 March (the leap day then ends a year).
  math(EXPR z "${days} + 719468")
  math(EXPR era "${z} / 146097")
  math(EXPR doe "${z} - ${era} * 146097")
  math(EXPR yoe "(${doe} - ${doe} / 1460 + ${doe} / 36524 - ${doe} / 146096) / 365")
  math(EXPR doy "${doe} - (365 * ${yoe} + ${yoe} / 4 - ${yoe} / 100)")
  math(EXPR mp "(5 * ${doy} + 2) / 153")
  math(EXPR day "${doy} - (153 * ${mp} + 2) / 5 + 1")
  if(mp LESS 10)
    math(EXPR month "${mp} + 3")
  else()
    math(EXPR month "${mp} - 9")
  endif()
  math(EXPR year "${yoe} + ${era} * 400")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} + 1")
  endif()
  # 1970-01-01 was a Thursday.
  math(EXPR weekday "(${days} + 4) % 7")

  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR month_index "${month} - 1")
  list(GET month_names ${month_index} month_name)
  list(GET weekday_names ${weekday} weekday_name)

  zbk_pad2(month2 ${month} "0")
  zbk_pad2(day2 ${day} "0")
  zbk_pad2(day_blank ${day} " ")
  zbk_pad2(hour2 ${hour} "0")
  zbk_pad2(minute2 ${minute} "0")
  zbk_pad2(second2 ${second} "0")
  math(EXPR year2 "${year} % 100")
  zbk_pad2(year2 ${year2} "0")
  # Years before 1000 do not occur: the epoch starts in 1970.

  set(${prefix}_YEAR "${year}" PARENT_SCOPE)
  set(${prefix}_YEAR2 "${year2}" PARENT_SCOPE)
  set(${prefix}_MONTH "${month2}" PARENT_SCOPE)
  set(${prefix}_DAY "${day2}" PARENT_SCOPE)
  set(${prefix}_DAY_BLANK "${day_blank}" PARENT_SCOPE)
  set(${prefix}_MONTH_NAME "${month_name}" PARENT_SCOPE)
  set(${prefix}_WEEKDAY "${weekday_name}" PARENT_SCOPE)
  set(${prefix}_HOUR "${hour2}" PARENT_SCOPE)
  set(${prefix}_MINUTE "${minute2}" PARENT_SCOPE)
  set(${prefix}_SECOND "${second2}" PARENT_SCOPE)
endfunction()
