# The layer check on every build: cmake/check_includes.cmake runs over the
# layer folders whenever one of their files changes (the glob is checked again
# at each build, so a new file is seen too), and a wrong include fails the
# build.
function(zbk_layer_check)
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE checked CONFIGURE_DEPENDS
    ${root}/include/*.h ${root}/platform/*.h ${root}/platform/*.cpp ${root}/numeric/*.h ${root}/numeric/*.cpp
    ${root}/ewma/*.h ${root}/ewma/*.cpp ${root}/charts/*.h ${root}/charts/*.cpp
    ${root}/module/*.h ${root}/module/*.cpp ${root}/host/*.h ${root}/host/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DZBK_ROOT=${root} -DZBK_STAMP=${stamp} -P ${root}/cmake/check_includes.cmake
    DEPENDS ${checked} ${root}/cmake/check_includes.cmake
    COMMENT "Checking the includes against the layer graph"
    VERBATIM)
  add_custom_target(zobekrun_layer_check ALL DEPENDS ${stamp})
  # The libraries build only after the check, so a wrong include stops the
  # build before its compile errors (or its silent success) would.
  foreach(layer zobekrun_platform zobekrun_numeric zobekrun_ewma zobekrun_charts zobekrun_module_lib zobekrun_host)
    add_dependencies(${layer} zobekrun_layer_check)
  endforeach()
endfunction()
