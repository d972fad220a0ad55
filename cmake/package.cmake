# Debian packages through CPack (cpack -G DEB in the build tree):
#   zobekrun_<version>_amd64.deb       the tool, the module, the manual page, the docs
#   zobekrun-dev_<version>_amd64.deb   headers, static libraries, CMake and pkg-config files
# Both carry the licence as the Debian copyright file, the changelog (as a
# native package's: changelog.gz, the version having no Debian revision) and
# lintian's overrides of packaging/lintian/, each tag there with its reason.
# The runtime package's Depends come from dpkg-shlibdeps (SHLIBDEPS below):
# the libraries the tool and the module link, whatever they are.

set(ZBK_DEB_DOC_DIR ${PROJECT_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${ZBK_DEB_DOC_DIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${ZBK_DEB_DOC_DIR}/copyright COPYONLY)
# The changelog compressed without a time stamp (-n), so the package is the
# same for the same sources.
add_custom_command(OUTPUT ${ZBK_DEB_DOC_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${ZBK_DEB_DOC_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(zobekrun_deb_changelog ALL DEPENDS ${ZBK_DEB_DOC_DIR}/changelog.gz)
foreach(component runtime dev)
  if(component STREQUAL "runtime")
    set(doc_dir ${CMAKE_INSTALL_DOCDIR})
    set(package zobekrun)
  else()
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zobekrun-dev)
    set(package zobekrun-dev)
  endif()
  install(FILES ${ZBK_DEB_DOC_DIR}/copyright ${ZBK_DEB_DOC_DIR}/changelog.gz
          DESTINATION ${doc_dir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zobekrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The zobekrun authors")
set(CPACK_PACKAGE_CONTACT "The zobekrun authors <zobekrun@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The packages install under /usr; the tool finds its module and documentation
# relative to itself, so the configured prefix does not enter them.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zobekrun)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The zobekrun tool answers a control-chart designer's questions for
EWMA, CUSUM and Shewhart charts: which limits give an in-control average
run length, how fast a design detects a shift, the run-length distribution
and its quantiles, each value with its accuracy. It is built around a
function module for a host statistical system, whose EWMAARL gives the
same bits on every machine, and loads it the way a host does.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME zobekrun-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zobekrun (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Development files of zobekrun: the headers of the host interface and of
the numerical library (under zobekrun/), the static numerical library and
reference host, and their CMake and pkg-config files.")
include(CPack)
