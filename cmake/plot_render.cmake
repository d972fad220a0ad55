# The picture renderer of `zobekrun plot` and `zobekrun rl-dist -o`: PNG and
# PDF drawn from the tool's SVG by librsvg on cairo (Debian: librsvg2-dev and
# libcairo2-dev to build; librsvg2-2 and libcairo2 at run time).
#
# The renderer is a module of its own, zobekrun-render.so (host/cli/render/),
# beside the tool in the build tree and in <libdir>/zobekrun/ beside the
# EWMAARL module when installed; the tool loads it only for a PNG or PDF
# picture, so that no other command pays for the forty libraries it brings
# (their loading took a command's start from about 1.4 to 7.6 ms and its
# address space past 64 MiB).
#
# ZOBEKRUN_PLOT_RENDER is AUTO (the default: the renderer wherever pkg-config
# finds librsvg-2.0, cairo, cairo-png and cairo-pdf, and never in a cross
# build, whose target has none of the build machine's libraries), ON
# (required: the configuration fails without it) or OFF (the tool writes SVG
# only). host/cli/plot_render.cpp learns which through ZBK_PLOT_RENDER.
set(ZOBEKRUN_PLOT_RENDER AUTO CACHE STRING "PNG and PDF pictures through librsvg and cairo: AUTO, ON or OFF")
set_property(CACHE ZOBEKRUN_PLOT_RENDER PROPERTY STRINGS AUTO ON OFF)

function(zbk_plot_render tool_library)
  set(wanted ${ZOBEKRUN_PLOT_RENDER})
  if(NOT wanted MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "ZOBEKRUN_PLOT_RENDER is AUTO, ON or OFF, not '${wanted}'")
  endif()
  set(found OFF)
  if(wanted STREQUAL "ON" OR (wanted STREQUAL "AUTO" AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32))
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(ZBK_RENDER QUIET IMPORTED_TARGET librsvg-2.0 cairo cairo-png cairo-pdf)
    endif()
    if(ZBK_RENDER_FOUND)
      set(found ON)
    elseif(wanted STREQUAL "ON")
      message(FATAL_ERROR "ZOBEKRUN_PLOT_RENDER=ON needs pkg-config and librsvg-2.0, cairo, cairo-png and "
                          "cairo-pdf (Debian: pkgconf librsvg2-dev libcairo2-dev)")
    endif()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/host/cli/plot_render.cpp)
  if(found)
    add_library(zobekrun_render MODULE ${PROJECT_SOURCE_DIR}/host/cli/render/picture_renderer.cpp)
    set_target_properties(zobekrun_render PROPERTIES
      OUTPUT_NAME zobekrun-render PREFIX ""
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    target_include_directories(zobekrun_render PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(zobekrun_render PRIVATE PkgConfig::ZBK_RENDER)
    # Bound at load (the tool opens it when a picture is asked for, and a
    # missing symbol should show then, not half-way through a drawing).
    target_link_options(zobekrun_render PRIVATE "LINKER:--no-undefined" "LINKER:-z,now")
    add_dependencies(${tool_library} zobekrun_render)
    install(TARGETS zobekrun_render LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zobekrun COMPONENT runtime)
    if(CMAKE_STRIP AND CMAKE_BUILD_TYPE STREQUAL "Release")
      # Installed without symbols beyond its export and without .comment, as
      # the module and the tool are.
      install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/zobekrun/zobekrun-render.so\"
                      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT runtime)
    endif()
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS ZBK_PLOT_RENDER=1)
    message(STATUS "zobekrun: plot pictures as SVG, PNG and PDF (librsvg ${ZBK_RENDER_librsvg-2.0_VERSION})")
  else()
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS ZBK_PLOT_RENDER=0)
    message(STATUS "zobekrun: plot pictures as SVG only (no librsvg and cairo)")
  endif()
endfunction()
