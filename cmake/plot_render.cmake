# The picture renderer of `zobekrun plot` and `zobekrun rl-dist -o`: PNG and
# PDF drawn from the tool's SVG by librsvg on cairo, linked into the tool
# (Debian: librsvg2-dev and libcairo2-dev to build; librsvg2-2 and libcairo2
# at run time). ZOBEKRUN_PLOT_RENDER is AUTO (the default: the renderer
# wherever pkg-config finds librsvg-2.0, cairo, cairo-png and cairo-pdf, and
# never in a cross build, whose target has none of the build machine's
# libraries), ON (required: the configuration fails without it) or OFF (the
# tool writes SVG only). host/cli/plot_render.cpp alone sees the libraries,
# through ZBK_PLOT_RENDER.
set(ZOBEKRUN_PLOT_RENDER AUTO CACHE STRING "PNG and PDF pictures through librsvg and cairo: AUTO, ON or OFF")
set_property(CACHE ZOBEKRUN_PLOT_RENDER PROPERTY STRINGS AUTO ON OFF)

function(zbk_plot_render target)
  set(wanted ${ZOBEKRUN_PLOT_RENDER})
  if(NOT wanted MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "ZOBEKRUN_PLOT_RENDER is AUTO, ON or OFF, not '${wanted}'")
  endif()
  set(found OFF)
  if(wanted STREQUAL "ON" OR (wanted STREQUAL "AUTO" AND NOT CMAKE_CROSSCOMPILING))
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
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS ZBK_PLOT_RENDER=1)
    target_link_libraries(${target} PRIVATE PkgConfig::ZBK_RENDER)
    message(STATUS "zobekrun: plot pictures as SVG, PNG and PDF (librsvg ${ZBK_RENDER_librsvg-2.0_VERSION})")
  else()
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS ZBK_PLOT_RENDER=0)
    message(STATUS "zobekrun: plot pictures as SVG only (no librsvg and cairo)")
  endif()
  set(ZBK_PLOT_RENDER_BUILT ${found} PARENT_SCOPE)
endfunction()
