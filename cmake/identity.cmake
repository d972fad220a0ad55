# The module's identity values, fixed at configure time.
#
# Every value comes from the project version and from one build instant:
#   1. the environment variable SOURCE_DATE_EPOCH, when it is set;
#   2. otherwise the commit time of HEAD, when the source tree is a git checkout;
#   3. otherwise the time of configuring.
# All dates and times are that instant in UTC. So two builds of the same
# commit carry the same identity, and with the same compiler give the same
# module file byte for byte.
#
# Results:
#   ${ZBK_GENERATED_DIR}/zobekrun_identity.h   the values as C string macros
#   ZBK_ID_* CMake variables                   the same values, for other
#                                              products (the version resource)

include(${CMAKE_CURRENT_LIST_DIR}/utc_time.cmake)

set(ZBK_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZBK_GENERATED_DIR})

# ---------------------------------------------------------------------------
# The build instant.
set(ZBK_BUILD_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ZBK_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(ZBK_BUILD_EPOCH_SOURCE "SOURCE_DATE_EPOCH")
  if(NOT ZBK_BUILD_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH='${ZBK_BUILD_EPOCH}' is not a non-negative count of seconds")
  endif()
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only a checkout of this tree itself counts, not one it happens to lie in.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    RESULT_VARIABLE git_rc OUTPUT_VARIABLE git_top ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(git_time "")
    if(git_rc EQUAL 0)
      file(REAL_PATH "${git_top}" git_top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
      if(git_top STREQUAL source_top)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        RESULT_VARIABLE git_rc OUTPUT_VARIABLE git_time ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
      endif()
    endif()
    if(git_rc EQUAL 0 AND git_time MATCHES "^[0-9]+$")
      set(ZBK_BUILD_EPOCH "${git_time}")
      set(ZBK_BUILD_EPOCH_SOURCE "commit time of HEAD")
      # Configure again when HEAD moves, so the identity follows the commit.
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD --symbolic-full-name HEAD
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      RESULT_VARIABLE git_rc OUTPUT_VARIABLE git_paths ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(git_rc EQUAL 0)
        string(REPLACE "\n" ";" git_paths "${git_paths}")
        list(GET git_paths 0 head_file)
        set(watched ${head_file})
        list(LENGTH git_paths n)
        if(n GREATER 1)
          list(GET git_paths 1 head_ref)
          if(head_ref MATCHES "^refs/")
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${head_ref} --git-path packed-refs
                            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                            OUTPUT_VARIABLE ref_paths ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
            string(REPLACE "\n" ";" ref_paths "${ref_paths}")
            list(APPEND watched ${ref_paths})
          endif()
        endif()
        foreach(f IN LISTS watched)
          get_filename_component(f "${f}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
          if(EXISTS "${f}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${f}")
          endif()
        endforeach()
      endif()
    endif()
  endif()
endif()
if(ZBK_BUILD_EPOCH STREQUAL "")
  string(TIMESTAMP ZBK_BUILD_EPOCH "%s" UTC)
  set(ZBK_BUILD_EPOCH_SOURCE "time of configuring")
endif()
zbk_utc_fields(${ZBK_BUILD_EPOCH} ZBK_T)

# ---------------------------------------------------------------------------
# The chosen values: everything the module says about itself is set here.
zbk_pad2(zbk_minor2 ${PROJECT_VERSION_MINOR} "0")
zbk_pad2(zbk_patch2 ${PROJECT_VERSION_PATCH} "0")

set(ZBK_ID_MODULE_NAME "zobekrun")
# Release number: major, point, minor in two digits.
set(ZBK_ID_SHORT_RELEASE "${PROJECT_VERSION_MAJOR}.${zbk_minor2}")
# Release and maintenance designation: the release number, revision R00, and
# the maintenance level M<patch>.
set(ZBK_ID_DESIGNATION "${ZBK_ID_SHORT_RELEASE}R00M${zbk_patch2}")
# Build-tree tag, site/tree: the project and its release line.
set(ZBK_ID_BUILD_TREE "zobekrun/r${ZBK_ID_SHORT_RELEASE}")
set(ZBK_ID_PRODUCT_FAMILY "ZB")
set(ZBK_ID_OPAQUE_7 "ZBKM001")
set(ZBK_ID_OPAQUE_19 "ZBK.MOD.EWMAARL.001")
set(ZBK_ID_OPAQUE_26 "ZBK.MOD.EWMAARL.BUILD.0001")
if(WIN32)
  set(ZBK_ID_PLATFORM "WIN64")
else()
  set(ZBK_ID_PLATFORM "LIN64")
endif()
set(ZBK_ID_AUTHORS "The zobekrun authors")
set(ZBK_ID_COPYRIGHT "Copyright (C) ${ZBK_T_YEAR} ${ZBK_ID_AUTHORS}. Licensed under the Apache License, Version 2.0.")
# The level field at the end of the image information.
set(ZBK_ID_IMAGE_LEVEL "001")
# Version resource of the Windows module.
set(ZBK_ID_COMPANY_NAME "${ZBK_ID_AUTHORS}")
set(ZBK_ID_FILE_DESCRIPTION "${PROJECT_DESCRIPTION}")
set(ZBK_ID_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(ZBK_ID_FILE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(ZBK_ID_INTERNAL_NAME "${ZBK_ID_MODULE_NAME}")
set(ZBK_ID_ORIGINAL_FILENAME "zobekrun.dll")
set(ZBK_ID_PRODUCT_NAME "zobekrun")
set(ZBK_ID_PRODUCT_VERSION "${ZBK_ID_SHORT_RELEASE}")

# ---------------------------------------------------------------------------
# The dated values, all from the one instant.
set(ZBK_ID_BUILD_TIME "${ZBK_BUILD_EPOCH}")
# Month, day, two-digit year.
set(ZBK_ID_LONG_RELEASE "${ZBK_ID_DESIGNATION}${ZBK_T_MONTH}${ZBK_T_DAY}${ZBK_T_YEAR2}")
# Month, day, four-digit year.
set(ZBK_ID_RELEASE_ID "${ZBK_ID_DESIGNATION}${ZBK_T_MONTH}${ZBK_T_DAY}${ZBK_T_YEAR}")
# "Dec 22 2026", the day right-aligned in two places.
set(ZBK_ID_BUILD_DATE "${ZBK_T_MONTH_NAME} ${ZBK_T_DAY_BLANK} ${ZBK_T_YEAR}")
# "Tue Dec 22 16:22:57 UTC 2026"
set(ZBK_ID_BUILD_STAMP
    "${ZBK_T_WEEKDAY} ${ZBK_T_MONTH_NAME} ${ZBK_T_DAY_BLANK} ${ZBK_T_HOUR}:${ZBK_T_MINUTE}:${ZBK_T_SECOND} UTC ${ZBK_T_YEAR}")

# ---------------------------------------------------------------------------
# Every value in its form and length.
function(zbk_check_identity name length pattern)
  set(value "${${name}}")
  string(LENGTH "${value}" actual)
  if(NOT actual EQUAL length)
    message(FATAL_ERROR "identity value ${name}='${value}' has ${actual} characters, not ${length}")
  endif()
  if(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "identity value ${name}='${value}' is not of the form ${pattern}")
  endif()
endfunction()
zbk_check_identity(ZBK_ID_SHORT_RELEASE 4 "^[0-9]\\.[0-9][0-9]$")
zbk_check_identity(ZBK_ID_DESIGNATION 10 "^[ -~]+$")
zbk_check_identity(ZBK_ID_LONG_RELEASE 16 "[0-9][0-9][0-9][0-9][0-9][0-9]$")
zbk_check_identity(ZBK_ID_BUILD_DATE 11 "^[A-Z][a-z][a-z] [ 1-3][0-9] [0-9][0-9][0-9][0-9]$")
zbk_check_identity(ZBK_ID_RELEASE_ID 18 "[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
zbk_check_identity(ZBK_ID_BUILD_TREE 14 "^[^/]+/[^/]+$")
zbk_check_identity(ZBK_ID_PRODUCT_FAMILY 2 "^[ -~]+$")
zbk_check_identity(ZBK_ID_OPAQUE_7 7 "^[ -~]+$")
zbk_check_identity(ZBK_ID_OPAQUE_19 19 "^[ -~]+$")
zbk_check_identity(ZBK_ID_OPAQUE_26 26 "^[ -~]+$")
zbk_check_identity(ZBK_ID_PLATFORM 5 "^[ -~]+$")
zbk_check_identity(ZBK_ID_BUILD_STAMP 28
  "^[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] UTC [0-9][0-9][0-9][0-9]$")
zbk_check_identity(ZBK_ID_MODULE_NAME 8 "^[a-z]+$")
zbk_check_identity(ZBK_ID_IMAGE_LEVEL 3 "^[0-9]+$")
# The texts go into C string literals: printable, and no quote or backslash.
foreach(name ZBK_ID_DESIGNATION ZBK_ID_BUILD_TREE ZBK_ID_PRODUCT_FAMILY ZBK_ID_OPAQUE_7 ZBK_ID_OPAQUE_19
             ZBK_ID_OPAQUE_26 ZBK_ID_PLATFORM ZBK_ID_COPYRIGHT ZBK_ID_COMPANY_NAME ZBK_ID_FILE_DESCRIPTION
             ZBK_ID_PRODUCT_NAME)
  if(NOT "${${name}}" MATCHES "^[ -~]+$" OR "${${name}}" MATCHES "[\"\\]")
    message(FATAL_ERROR "identity value ${name}='${${name}}' must be printable text without quote or backslash")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/zobekrun_identity.h.in ${ZBK_GENERATED_DIR}/zobekrun_identity.h @ONLY)
message(STATUS "zobekrun identity: ${ZBK_ID_RELEASE_ID}, built ${ZBK_ID_BUILD_STAMP} (${ZBK_BUILD_EPOCH_SOURCE})")
