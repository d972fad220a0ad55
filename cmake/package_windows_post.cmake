# Run by CPack after packing the Windows archive: rewrites it so that its
# bytes depend on its contents alone (tools/normalise_zip.py), the build
# instant as every entry's time.
find_program(ZBK_PYTHON python3 REQUIRED)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${ZBK_PYTHON} ${CPACK_ZBK_SOURCE_DIR}/tools/normalise_zip.py ${archive} ${CPACK_ZBK_BUILD_EPOCH}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "normalising ${archive} failed (${rc})")
  endif()
endforeach()
