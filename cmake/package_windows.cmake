# The Windows distribution archive through CPack (cpack -G ZIP in the build
# tree of preset "windows"):
#
#   zobekrun-<version>-win64.zip
#     zobekrun-<version>-win64/bin/zobekrun.exe      the tool
#     zobekrun-<version>-win64/bin/zobekrun.dll      the module, beside the tool
#     zobekrun-<version>-win64/include/zobekrun/     the host interface (host_abi.h, missing_value.h)
#     zobekrun-<version>-win64/README.md, LICENSE    and the user guide in guide/ when the tree has one
#
# Its files form the component "win64", outside a plain installation. The
# archive is the same bytes for the same sources: after packing, every entry
# gets the build instant as its time and fixed permissions, and loses the
# archiver's extra fields with the staging files' own times
# (package_windows_post.cmake); the binaries are linked without time stamps.

set(ZBK_WIN64_ROOT_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)
install(TARGETS zobekrun_cli RUNTIME DESTINATION bin COMPONENT win64 EXCLUDE_FROM_ALL)
install(FILES $<TARGET_FILE:zobekrun_module> DESTINATION bin COMPONENT win64 EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/include/zobekrun/host_abi.h ${PROJECT_SOURCE_DIR}/include/zobekrun/missing_value.h
        DESTINATION include/zobekrun COMPONENT win64 EXCLUDE_FROM_ALL)
install(FILES ${ZBK_WIN64_ROOT_FILES} DESTINATION . COMPONENT win64 EXCLUDE_FROM_ALL)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION guide COMPONENT win64 EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zobekrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The zobekrun authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zobekrun-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the archive's component, from this build tree.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};zobekrun;win64;/")
set(CPACK_ZBK_BUILD_EPOCH ${ZBK_BUILD_EPOCH})
set(CPACK_ZBK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_windows_post.cmake)
include(CPack)
