# What an installation holds, and the Debian packages made from it.
#
#   bin/zobekrun                              the tool                  (runtime)
#   <libdir>/zobekrun/zobekrun.so             the module                (runtime)
#   share/man/man1/zobekrun.1.gz              the manual page           (runtime)
#   share/doc/zobekrun/                       README, LICENSE, guide    (runtime)
#   include/zobekrun/                         host interface, umbrella  (dev)
#   include/zobekrun/{numeric,ewma,charts}/   the library's headers     (dev)
#   include/zobekrun/host/                    the reference host        (dev)
#   <libdir>/libzobekrun.a                    the numerical library     (dev)
#   <libdir>/libzobekrun_host.a               the reference host        (dev)
#   <libdir>/cmake/zobekrun/                  find_package(zobekrun)    (dev)
#   <libdir>/pkgconfig/zobekrun.pc            pkg-config: the library   (dev)
#   <libdir>/pkgconfig/zobekrun-host.pc       pkg-config: the host      (dev)
#
# The tool finds the module through the library directory relative to its own
# (ZBK_MODULE_DIR_FROM_BIN), and names the documentation the same way
# (ZBK_DOC_DIR_FROM_BIN), so an installed tree can move as a whole: the
# Debian packages install it under /usr.

include(CMakePackageConfigHelpers)

# ---------------------------------------------------------------------------
# The build's own values for the tool: the module's place relative to bin/,
# the documentation's place, the commit and the build instant.
file(RELATIVE_PATH ZBK_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/zobekrun)
file(RELATIVE_PATH ZBK_DOC_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DOCDIR})
if(WIN32)
  set(ZBK_MODULE_FILE_NAME zobekrun.dll)
else()
  set(ZBK_MODULE_FILE_NAME zobekrun.so)
endif()
# The commit: HEAD of the checkout this tree is (not of one it lies in);
# "unknown" outside a checkout. Configuring runs again when HEAD moves.
set(ZBK_BUILD_COMMIT "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE git_out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" git_out "${git_out}")
    list(GET git_out 0 git_top)
    list(GET git_out 1 git_head)
    file(REAL_PATH "${git_top}" git_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
    if(git_top STREQUAL source_top AND git_head MATCHES "^[0-9a-f]+$")
      set(ZBK_BUILD_COMMIT "${git_head}")
    endif()
  endif()
endif()
set(ZBK_BUILD_INSTANT "${ZBK_T_YEAR}-${ZBK_T_MONTH}-${ZBK_T_DAY}T${ZBK_T_HOUR}:${ZBK_T_MINUTE}:${ZBK_T_SECOND}Z")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zobekrun_build_info.h.in ${ZBK_GENERATED_DIR}/zobekrun_build_info.h @ONLY)

# ---------------------------------------------------------------------------
# The installed headers: the host interface, the umbrella header and the
# library's own headers, the very files the code includes, copied with their
# includes of each other named "zobekrun/..." (installed_headers.cmake), so
# that <prefix>/include alone is on a program's include path.
file(GLOB ZBK_INTERFACE_HEADERS RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/include/zobekrun/*.h)
set(ZBK_INSTALLED_HEADERS ${ZBK_INTERFACE_HEADERS}
  numeric/bits.h numeric/fp_limits.h numeric/exp.h numeric/erf.h numeric/normal_cdf.h numeric/pow.h
  numeric/vec.h numeric/gauss_legendre.h numeric/lin_solve.h numeric/lin_logdet.h
  numeric/normal/tails.h numeric/normal/quantile.h numeric/normal/mixture.h numeric/normal/mixture_quantile.h
  numeric/normal/cdf_difference.h numeric/normal/inverse_gaussian.h
  ewma/ewma_arl.h charts/arl_engine.h charts/run_length.h
  charts/chart.h charts/ewma.h charts/cusum.h charts/shewhart.h charts/monitor.h
  host/reference_host.h host/dynlib.h host/fault_guard.h host/guarded.h)
set(ZBK_INSTALLED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/installed-include)
set(zbk_header_sources)
set(zbk_header_copies)
foreach(header IN LISTS ZBK_INSTALLED_HEADERS)
  string(REGEX REPLACE "^include/zobekrun/" "" copy "${header}")
  list(APPEND zbk_header_sources ${PROJECT_SOURCE_DIR}/${header})
  list(APPEND zbk_header_copies ${ZBK_INSTALLED_INCLUDE_DIR}/zobekrun/${copy})
endforeach()
string(JOIN "," zbk_header_list ${ZBK_INSTALLED_HEADERS})
add_custom_command(OUTPUT ${ZBK_INSTALLED_INCLUDE_DIR}/headers.stamp
  BYPRODUCTS ${zbk_header_copies}
  COMMAND ${CMAKE_COMMAND} -DZBK_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DZBK_OUT_DIR=${ZBK_INSTALLED_INCLUDE_DIR}/zobekrun
          "-DZBK_HEADERS=${zbk_header_list}" -P ${CMAKE_CURRENT_LIST_DIR}/installed_headers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${ZBK_INSTALLED_INCLUDE_DIR}/headers.stamp
  DEPENDS ${zbk_header_sources} ${CMAKE_CURRENT_LIST_DIR}/installed_headers.cmake
  COMMENT "Writing the installed copies of the headers"
  VERBATIM)
add_custom_target(zobekrun_installed_headers ALL DEPENDS ${ZBK_INSTALLED_INCLUDE_DIR}/headers.stamp)

# ---------------------------------------------------------------------------
# Libraries for C++ programs. They hold the same objects as the layers, built
# with the exact-arithmetic options; those options are no part of their usage
# requirements, so a consumer compiles its own code with its own flags.
add_library(zobekrun_library STATIC
  $<TARGET_OBJECTS:zobekrun_platform> $<TARGET_OBJECTS:zobekrun_numeric> $<TARGET_OBJECTS:zobekrun_ewma>
  $<TARGET_OBJECTS:zobekrun_charts>)
set_target_properties(zobekrun_library PROPERTIES OUTPUT_NAME zobekrun EXPORT_NAME numeric
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# A program includes "zobekrun/...": installed, <prefix>/include is the one
# folder on its path; in a build (a subproject), the installed copies of the
# headers written below, then the tree itself, whose own files include
# "numeric/...", "charts/..." and "zobekrun/...".
target_include_directories(zobekrun_library INTERFACE
  $<BUILD_INTERFACE:${ZBK_INSTALLED_INCLUDE_DIR}>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_dependencies(zobekrun_library zobekrun_installed_headers)
if(NOT WIN32)
  target_link_libraries(zobekrun_library INTERFACE m)
endif()
# Built on the system BLAS, the library needs it in every program that links
# it: the package finds it again, the pkg-config file names it.
set(ZBK_CONFIG_DEPENDENCIES "")
set(ZBK_PC_BLAS "")
if(ZOBEKRUN_SYSTEM_BLAS)
  target_link_libraries(zobekrun_library INTERFACE BLAS::BLAS)
  set(ZBK_CONFIG_DEPENDENCIES "set(BLA_VENDOR ${BLA_VENDOR})\nfind_dependency(BLAS)")
  # As -l flags: a library's full path would tie the file to this machine's
  # folders (the multi-arch one among them); the linker finds it by name.
  foreach(lib IN LISTS BLAS_LIBRARIES)
    if(lib MATCHES "/lib([^/]+)\\.(so|a)(\\.[0-9.]+)?$")
      list(APPEND ZBK_PC_BLAS "-l${CMAKE_MATCH_1}")
    else()
      list(APPEND ZBK_PC_BLAS "${lib}")
    endif()
  endforeach()
  string(JOIN " " ZBK_PC_BLAS ${ZBK_PC_BLAS})
endif()
add_library(zobekrun::numeric ALIAS zobekrun_library)

add_library(zobekrun_host_library STATIC $<TARGET_OBJECTS:zobekrun_host>)
set_target_properties(zobekrun_host_library PROPERTIES OUTPUT_NAME zobekrun_host EXPORT_NAME host
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
# Its headers: "zobekrun/host/...", as the library's.
target_include_directories(zobekrun_host_library INTERFACE
  $<BUILD_INTERFACE:${ZBK_INSTALLED_INCLUDE_DIR}>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(zobekrun_host_library INTERFACE zobekrun_library Threads::Threads ${CMAKE_DL_LIBS})
add_library(zobekrun::host ALIAS zobekrun_host_library)

# ---------------------------------------------------------------------------
# Runtime: the tool, the module, the manual page, the documentation.
if(TARGET zobekrun_cli)
  install(TARGETS zobekrun_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(TARGETS zobekrun_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zobekrun COMPONENT runtime
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/zobekrun COMPONENT runtime)
if(NOT WIN32 AND CMAKE_STRIP AND CMAKE_BUILD_TYPE STREQUAL "Release")
  # The installed module carries no symbol table beyond its two exports (the
  # build tree's keeps it, for the tests that read it); it and the tool carry
  # no .comment section (the compiler's version strings), as Debian strips
  # its binaries.
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/zobekrun/$<TARGET_FILE_NAME:zobekrun_module>\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT runtime)
  if(TARGET zobekrun_cli)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zobekrun_cli>\"
                    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT runtime)
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide COMPONENT runtime)
endif()

# The manual page, from the tool's own --help texts (of a tool this machine
# runs: not in a cross build), installed compressed as man-db reads it; gzip
# without a name or time stamp (-n), so the page is the same bytes for the
# same sources.
if(TARGET zobekrun_cli AND NOT CMAKE_CROSSCOMPILING)
  set(ZBK_MAN_PAGE ${PROJECT_BINARY_DIR}/zobekrun.1)
  add_custom_command(OUTPUT ${ZBK_MAN_PAGE} ${ZBK_MAN_PAGE}.gz
    COMMAND ${CMAKE_COMMAND} -DZBK_TOOL=$<TARGET_FILE:zobekrun_cli> -DZBK_OUT=${ZBK_MAN_PAGE}
            "-DZBK_DATE=${ZBK_T_YEAR}-${ZBK_T_MONTH}-${ZBK_T_DAY}" -DZBK_VERSION=${PROJECT_VERSION}
            -DZBK_DOCDIR=${CMAKE_INSTALL_DOCDIR} -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    COMMAND gzip -9nc ${ZBK_MAN_PAGE} > ${ZBK_MAN_PAGE}.gz
    DEPENDS zobekrun_cli ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    COMMENT "Writing the manual page zobekrun(1)"
    VERBATIM)
  add_custom_target(zobekrun_man ALL DEPENDS ${ZBK_MAN_PAGE}.gz)
  install(FILES ${ZBK_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()

# ---------------------------------------------------------------------------
# Development: headers, libraries, CMake package, pkg-config.
# The headers: the host interface and the library's umbrella header, then
# the library's own headers, under include/zobekrun/ by their folders, as the
# installed copies written above (a program includes "zobekrun/zobekrun.h",
# or one header such as "zobekrun/charts/cusum.h", with <prefix>/include on
# its path). Headers that serve only the library's inside and its tests are
# not installed.
foreach(header IN LISTS ZBK_INSTALLED_HEADERS)
  string(REGEX REPLACE "^include/zobekrun/" "" header "${header}")
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${ZBK_INSTALLED_INCLUDE_DIR}/zobekrun/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zobekrun/${folder} COMPONENT dev)
endforeach()
install(TARGETS zobekrun_library zobekrun_host_library EXPORT zobekrunTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(NOT WIN32 AND CMAKE_STRIP AND CMAKE_BUILD_TYPE STREQUAL "Release")
  # The static libraries as Debian ships them: no debugging sections, no
  # .comment, deterministic archive headers (the symbols stay: they are what
  # a program links).
  foreach(lib zobekrun_library zobekrun_host_library)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                    --enable-deterministic-archives
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${lib}>\"
                    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT dev)
  endforeach()
endif()

set(ZBK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zobekrun)
install(EXPORT zobekrunTargets NAMESPACE zobekrun:: DESTINATION ${ZBK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zobekrunConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zobekrunConfig.cmake INSTALL_DESTINATION ${ZBK_CMAKE_DIR})
# Same major version: compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zobekrunConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zobekrunConfig.cmake ${PROJECT_BINARY_DIR}/zobekrunConfigVersion.cmake
        DESTINATION ${ZBK_CMAKE_DIR} COMPONENT dev)

# pkg-config, relocatable: the prefix is found from the file's own place.
file(RELATIVE_PATH ZBK_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZBK_PC_PREFIX_FROM_PCDIR "${ZBK_PC_PREFIX_FROM_PCDIR}")
foreach(pc zobekrun zobekrun-host)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/package_windows.cmake)
endif()
