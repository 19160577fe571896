# How the program that ships is optimized (the release and bench presets, so
# the Debian package and what bench/ measures): at -O2, as Debian's own
# builds are, across the whole program at link time, and with every function
# and object the program never reaches left out of the link. Nearly every
# page of the program's text is read in when it starts (the kernel maps the
# pages around each one touched), so what is not in the file costs neither
# memory nor page faults. -O3 everywhere made the file larger for the speed
# of a few loops, whose files keep it (conftrade_hot_sources below); -Os
# made it smaller still but painting and the load slower. The measurements
# behind the choice are in docs/performance.md.
option(CONFTRADE_SHIPPED_BUILD "Optimize as the program that ships is: -O2, link-time optimized, unused sections dropped" OFF)
if(CONFTRADE_SHIPPED_BUILD)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT ipo_supported OUTPUT ipo_output LANGUAGES CXX)
  if(ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    # A compiler without a link-time optimizer still builds the program,
    # only larger.
    message(WARNING "No link-time optimization with this compiler; the program is built without it: ${ipo_output}")
  endif()
  # In place of the build type's own level (-O3 for Release).
  foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    string(REGEX REPLACE "-O[0-3s]" "-O2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()

# conftrade_hot_sources(<folder> <file>...)
#
# The files whose loops the time of a large file or of a paint is spent in
# keep -O3 in the shipped build: its vectorized loops load a million lines a
# sixth faster and paint a screen a tenth faster than -O2 (bench/).
function(conftrade_hot_sources folder)
  if(CONFTRADE_SHIPPED_BUILD)
    list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/${folder}/)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTIES COMPILE_OPTIONS -O3)
  endif()
endfunction()
